// The colour transform as an object type of the platform: its picture in the
// browser, its (empty) activation, and its row of the GUI helpers'
// object-type table.
#include "gs/gs_string.h"
#include "itr/itr_local.h"
#include "meta/meta.h"
#include "objimage.h"
#include "trace.h"
#include "zovutil.h"

int16_t sGenImage_ITR(ITR *itr, IMAGE_GUI *image) {
  TRACE_FRAME();
  Assert_SYS(itr != nullptr && image != nullptr);
  image->icon = hLoadIcon_GUI(kIconColourTransform_GUI);
  if (image->text && image->textSize > 0) strcpy_GS(image->text, "colour transform", image->textSize);
  return 0;
}

int16_t sActivate_ITR(ITR *, ACTIVATE_GUI *) { return 0; }

namespace {

// The metadata store calls every function of the table through the one
// pointer type of its slot (meta.h); each typed function goes in through an
// adapter of exactly that type, since a call through a pointer of another
// function type is undefined.
void *CreateFromStream(IBF *file) { return hCreatS_ITR(file); }
int16_t Write(void *itr, IBF *file) { return sSerial_ITR(static_cast<ITR *>(itr), file); }
void Destroy(void *itr) { Destr_ITR(static_cast<ITR *>(itr)); }
int16_t Copy(void *destination, void *source) {
  return sCopy_ITR(static_cast<ITR *>(destination), static_cast<ITR *>(source));
}
void *Create(AP *ap) { return hCreat_ITR(ap); }
int16_t Test(const void *handle) { return fTestHandle_ITR(handle); }
int16_t Text(void *itr, char *text, int32_t size) { return sGenDisplayText_ITR(static_cast<ITR *>(itr), text, size); }
int16_t Image(void *itr, void *image) { return sGenImage_ITR(static_cast<ITR *>(itr), static_cast<IMAGE_GUI *>(image)); }
int16_t Activate(void *itr, void *record) {
  return sActivate_ITR(static_cast<ITR *>(itr), static_cast<ACTIVATE_GUI *>(record));
}

// Every program that links the images library hands the transform's
// functions to the GUI helpers' table as it starts, before its process
// attach registers the table.
struct Registrar {
  Registrar() {
    const ObjectTypeFunctions_GUI row = {"ITR",
                                         SlotEntry_META<kObjCreateS>(&CreateFromStream),
                                         SlotEntry_META<kObjSerial>(&Write),
                                         SlotEntry_META<kObjDestroy>(&Destroy),
                                         SlotEntry_META<kObjCopy>(&Copy),
                                         SlotEntry_META<kObjCreate>(&Create),
                                         SlotEntry_META<kObjTest>(&Test),
                                         SlotEntry_META<kObjText>(&Text),
                                         SlotEntry_META<kObjImage>(&Image),
                                         SlotEntry_META<kObjActivate>(&Activate)};
    SetObjectTypeFunctions_GUI(row);
  }
} g_registrar;

}  // namespace

// Referenced by the library's link options so that every program that links
// the images library keeps the registrar above.
extern "C" void ZovLinkImagesLibrary() {}
