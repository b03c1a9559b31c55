// The browser's object-type functions as rows of the program's object-type
// table.
#include "objtypes.h"

#include "c_meta.h"
#include "gs/gs_string.h"
#include "ipj/ipj.h"
#include "meta/meta.h"
#include "pply/pply.h"
#include "sys/sys.h"

namespace {

template <typename Function>
void (*Entry(Function *function))() {
  return reinterpret_cast<void (*)()>(function);
}

}  // namespace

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
                                 Entry(&sGenImage_IPJ),
                                 Entry(&sActivate_IPJ)};
  SetObjectTypeFunctions_GUI(row);
  row = ObjectTypeFunctions_GUI{};
  row.type = "DOCU";
  row.sGenImage = Entry(&sGenImage_DOCU);
  row.sActivate = Entry(&sActivate_DOCU);
  SetObjectTypeFunctions_GUI(row);
  row = ObjectTypeFunctions_GUI{};
  row.type = "ID";
  row.sGenImage = Entry(&sGenImage_ID);
  SetObjectTypeFunctions_GUI(row);
  row = ObjectTypeFunctions_GUI{};
  row.type = "META";
  row.sGenImage = Entry(&sGenImage_META);
  row.sActivate = Entry(&sActivate_META);
  SetObjectTypeFunctions_GUI(row);
  row = {"PPLY",
         Entry(&hCreatS_PPLY),
         Entry(&sSerial_PPLY),
         Entry(&Destr_PPLY),
         Entry(&sCopy_PPLY),
         Entry(&hCreat_PPLY),
         Entry(&fTestHandle_PPLY),
         Entry(&sGenDisplayText_PPLY),
         Entry(&sGenImage_PPLY),
         Entry(&sActivate_PPLY)};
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
