// The picture as an object type of the platform: its image and activation
// for the browser, and its row of the GUI helpers' object-type table.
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

template <typename Function>
void (*Entry(Function *function))() {
  return reinterpret_cast<void (*)()>(function);
}

// Every program that links the maps library hands the picture's functions
// to the GUI helpers' table as it starts, before its process attach
// registers the table.
struct Registrar {
  Registrar() {
    const ObjectTypeFunctions_GUI row = {"PIC",
                                         Entry(&hCreatS_PIC),
                                         Entry(&sSerial_PIC),
                                         Entry(&Destr_PIC),
                                         Entry(&sCopy_PIC),
                                         Entry(&hCreat_PIC),
                                         Entry(&fTestHandle_PIC),
                                         Entry(&sGenDisplayText_PIC),
                                         Entry(&sGenImage_PIC),
                                         Entry(&sActivate_PIC)};
    SetObjectTypeFunctions_GUI(row);
  }
} g_registrar;

}  // namespace

// Referenced by the library's link options so that every program that links
// the maps library keeps the registrar above.
extern "C" void ZovLinkMapsLibrary() {}
