// The browser's object-type functions as rows of the program's object-type
// table.
#include "objtypes.h"

#include "c_meta.h"
#include "gs/gs_string.h"
#include "ipj/ipj.h"
#include "meta/meta.h"
#include "pply/pply.h"
#include "sys/sys.h"

void SetImage_CMETA(IMAGE_GUI *image, int32_t icon, const char *text) {
  image->icon = hLoadIcon_GUI(icon);
  if (image->text && image->textSize > 0) strcpy_GS(image->text, text, image->textSize);
}

void AttachObjectTypes_CMETA() {
  // Coordinate systems: their own functions from the coordinate-system
  // library, the image and activation from here.
  ObjectTypeFunctions_GUI row = {"IPJ",
                                 pObjectFunction_IPJ(kObjCreateS),
                                 pObjectFunction_IPJ(kObjSerial),
                                 pObjectFunction_IPJ(kObjDestroy),
                                 pObjectFunction_IPJ(kObjCopy),
                                 pObjectFunction_IPJ(kObjCreate),
                                 pObjectFunction_IPJ(kObjTest),
                                 pObjectFunction_IPJ(kObjText),
                                 SlotAdapter_META<kObjImage, &sGenImage_IPJ>(),
                                 SlotAdapter_META<kObjActivate, &sActivate_IPJ>()};
  SetObjectTypeFunctions_GUI(row);
  row = ObjectTypeFunctions_GUI{};
  row.type = "DOCU";
  row.sGenImage = SlotAdapter_META<kObjImage, &sGenImage_DOCU>();
  row.sActivate = SlotAdapter_META<kObjActivate, &sActivate_DOCU>();
  SetObjectTypeFunctions_GUI(row);
  row = ObjectTypeFunctions_GUI{};
  row.type = "ID";
  row.sGenImage = SlotAdapter_META<kObjImage, &sGenImage_ID>();
  SetObjectTypeFunctions_GUI(row);
  row = ObjectTypeFunctions_GUI{};
  row.type = "META";
  row.sGenImage = SlotAdapter_META<kObjImage, &sGenImage_META>();
  row.sActivate = SlotAdapter_META<kObjActivate, &sActivate_META>();
  SetObjectTypeFunctions_GUI(row);
  row = {"PPLY",
         SlotAdapter_META<kObjCreateS, &hCreatS_PPLY>(),
         SlotAdapter_META<kObjSerial, &sSerial_PPLY>(),
         SlotAdapter_META<kObjDestroy, &Destr_PPLY>(),
         SlotAdapter_META<kObjCopy, &sCopy_PPLY>(),
         SlotAdapter_META<kObjCreate, &hCreat_PPLY>(),
         SlotEntry_META<kObjTest>(&fTestHandle_PPLY),
         SlotAdapter_META<kObjText, &sGenDisplayText_PPLY>(),
         SlotAdapter_META<kObjImage, &sGenImage_PPLY>(),
         SlotAdapter_META<kObjActivate, &sActivate_PPLY>()};
  SetObjectTypeFunctions_GUI(row);
}

namespace {

// Every program that holds the browser hands its object types to the GUI
// helpers' table as it starts, before its process attach registers the
// table: the helpers sit below the browser and reach it only through the
// functions handed in here.
struct Registrar {
  Registrar() { AttachObjectTypes_CMETA(); }
} g_registrar;

}  // namespace

// Referenced by the library's link options so that every program that links
// the browser library keeps the registrar above.
extern "C" void ZovLinkBrowserLibrary() {}
