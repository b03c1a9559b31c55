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

// The metadata store calls an image or activation function as
// int16_t (void *object, void *record); a typed one is handed in through
// an adapter of exactly that type, since a call through a pointer of
// another function type is undefined.
template <auto Function>
struct Untyped;
template <typename Object, typename Record, int16_t (*Function)(Object *, Record *)>
struct Untyped<Function> {
  static int16_t Call(void *object, void *record) {
    return Function(static_cast<Object *>(object), static_cast<Record *>(record));
  }
};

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
                                 Entry(&Untyped<&sGenImage_IPJ>::Call),
                                 Entry(&Untyped<&sActivate_IPJ>::Call)};
  SetObjectTypeFunctions_GUI(row);
  row = ObjectTypeFunctions_GUI{};
  row.type = "DOCU";
  row.sGenImage = Entry(&Untyped<&sGenImage_DOCU>::Call);
  row.sActivate = Entry(&Untyped<&sActivate_DOCU>::Call);
  SetObjectTypeFunctions_GUI(row);
  row = ObjectTypeFunctions_GUI{};
  row.type = "ID";
  row.sGenImage = Entry(&Untyped<&sGenImage_ID>::Call);
  SetObjectTypeFunctions_GUI(row);
  row = ObjectTypeFunctions_GUI{};
  row.type = "META";
  row.sGenImage = Entry(&Untyped<&sGenImage_META>::Call);
  row.sActivate = Entry(&Untyped<&sActivate_META>::Call);
  SetObjectTypeFunctions_GUI(row);
  row = {"PPLY",
         Entry(&hCreatS_PPLY),
         Entry(&sSerial_PPLY),
         Entry(&Destr_PPLY),
         Entry(&sCopy_PPLY),
         Entry(&hCreat_PPLY),
         Entry(&fTestHandle_PPLY),
         Entry(&sGenDisplayText_PPLY),
         Entry(&Untyped<&sGenImage_PPLY>::Call),
         Entry(&Untyped<&sActivate_PPLY>::Call)};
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
