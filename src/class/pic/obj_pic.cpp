// The picture as an object type of the platform: its image and activation
// for the browser, and its row of the GUI helpers' object-type table.
#include "meta/meta.h"
#include "pic/pic.h"
#include "sys/sys.h"
#include "trace.h"
#include "objimage.h"
#include "zovutil.h"

int16_t sLoadImagesPIC(PIC *pic) {
  AssertTag_SYS(pic, kTag_PIC);
  return pic->images[0] && pic->images[1] ? 0 : 1;
}

int16_t sGenImage_PIC(PIC *pic, IMAGE_GUI *image) {
  TRACE_FRAME();
  Assert_SYS(pic != nullptr && image != nullptr);
  // Images that cannot be had leave the record as it was.
  if (sLoadImagesPIC(pic) != 0) return 0;
  image->bitmap = pic->images[0];
  image->mask = pic->images[1];
  return 0;
}

int16_t sActivate_PIC(PIC *pic, ACTIVATE_GUI *record) {
  Assert_SYS(pic != nullptr && record != nullptr);
  return 0;
}

namespace {

// Every program that links the maps library hands the picture's functions
// to the GUI helpers' table as it starts, before its process attach
// registers the table.
struct Registrar {
  Registrar() {
    const ObjectTypeFunctions_GUI row = {"PIC",
                                         SlotAdapter_META<kObjCreateS, &hCreatS_PIC>(),
                                         SlotAdapter_META<kObjSerial, &sSerial_PIC>(),
                                         SlotAdapter_META<kObjDestroy, &Destr_PIC>(),
                                         SlotAdapter_META<kObjCopy, &sCopy_PIC>(),
                                         SlotAdapter_META<kObjCreate, &hCreat_PIC>(),
                                         SlotEntry_META<kObjTest>(&fTestHandle_PIC),
                                         SlotAdapter_META<kObjText, &sGenDisplayText_PIC>(),
                                         SlotAdapter_META<kObjImage, &sGenImage_PIC>(),
                                         SlotAdapter_META<kObjActivate, &sActivate_PIC>()};
    SetObjectTypeFunctions_GUI(row);
  }
} g_registrar;

}  // namespace

// Referenced by the library's link options so that every program that links
// the maps library keeps the registrar above.
extern "C" void ZovLinkMapsLibrary() {}
