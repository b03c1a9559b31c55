// Snapshots drawn into XPD drawing targets.
#include <cstring>
#include <memory>

#include "ap/ap.h"
#include "ipj/ipj_class.h"
#include "port/draw/draw_codec.h"
#include "port/draw/draw_xpd.h"
#include "snpsht/snpsht_local.h"
#include "sys/sys.h"
#include "trace.h"

namespace snpsht {

// The picture goes over the snapshot's extents as the target shows them,
// its dummy colour (white) left transparent.  Only a target in the
// snapshot's own coordinate system (or one without a system) is drawn: a
// target in another system is refused with 10000 rather than drawn in the
// wrong place.
int16_t SnapShot::sRenderXPD(port::draw::Xpd *target, IIPJ *targetIPJ) {
  TRACE_FRAME();
  Check();
  Assert_SYS(target != nullptr && targetIPJ != nullptr);
  auto refuse = [&](const char *reason) -> int16_t {
    RegistErr_AP(ap_, 10000, "ISnapShot::sRenderXPD");
    SetParmS_AP(ap_, "%1", "Drawing a snapshot");
    SetParmS_AP(ap_, "%2", reason);
    return 1;
  };
  ::IPJ *own = ipj_->hIPJ(), *other = targetIPJ->hIPJ();
  if (!fEmpty_IPJ(own) && !fEmpty_IPJ(other) && fCompare_IPJ(own, other, 0) != 1)
    return refuse("the target is in another coordinate system");
  char file[kNameSize_SNPSHT];
  PngFile(file);
  std::unique_ptr<port::draw::Bitmap> picture;
  if (port::draw::LoadImageFile(file, &picture) != port::draw::Status::Ok || !picture)
    return refuse("its picture cannot be read");
  for (int32_t y = 0; y < picture->Height(); ++y) {
    uint8_t *pixel = picture->Row(y);
    for (int32_t x = 0; x < picture->Width(); ++x, pixel += 4)
      if (pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255) pixel[3] = 0;
  }
  return target->sDrawBitmap(extents_, *picture, 0, 1.0) == 0 ? 0 : refuse("the target refused the picture");
}

}  // namespace snpsht
