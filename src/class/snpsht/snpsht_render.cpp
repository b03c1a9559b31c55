// Snapshots drawn into XPD drawing targets.
#include <cstring>
#include <memory>

#include "agg/agg.h"
#include "agg/agg_render.h"
#include "agu/agu.h"
#include "ap/ap.h"
#include "ipj/ipj_class.h"
#include "itr/itr_image.h"
#include "port/draw/draw_codec.h"
#include "port/draw/draw_xpd.h"
#include "snpsht/snpsht_local.h"
#include "sys/sys.h"
#include "trace.h"

namespace snpsht {

namespace {

// The contour interval that asks for none.
constexpr double kNoContour = -1e32;

}  // namespace

// A target in the snapshot's own coordinate system (or either without a
// system) gets the picture as it is, scaled over the snapshot's extents; a
// target in another system gets it re-projected through the aggregate.
// White, the picture's dummy colour, is left transparent either way.
int16_t SnapShot::sRenderXPD(port::draw::Xpd *target, IIPJ *targetIPJ) {
  TRACE_FRAME();
  Check();
  Assert_SYS(target != nullptr && targetIPJ != nullptr);
  ::IPJ *own = ipj_->hIPJ(), *other = targetIPJ->hIPJ();
  if (fEmpty_IPJ(own) || fEmpty_IPJ(other) || fCompare_IPJ(own, other, 0) == 1) return sDrawPicture(target);
  return sDrawAggregate(target, targetIPJ);
}

int16_t SnapShot::sDrawPicture(port::draw::Xpd *target) {
  auto refuse = [&](const char *reason) -> int16_t {
    RegistErr_AP(ap_, 10000, "ISnapShot::sRenderXPD");
    SetParmS_AP(ap_, "%1", "Drawing a snapshot");
    SetParmS_AP(ap_, "%2", reason);
    return 1;
  };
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

// The picture is the aggregate's one layer, a colour grid read through the
// grid driver with white as its dummy; the aggregate is made once and kept
// with its layer's cache.
int16_t SnapShot::sDrawAggregate(port::draw::Xpd *target, IIPJ *targetIPJ) {
  if (!agg_) {
    AGG *agg = hCreat_AGG(ap_);
    if (!agg) return 1;
    if (sLayerIMG_AGU(agg, image_, kAutoZones_ITR, "", kNoContour, 0) != 0) {
      Destr_AGG(agg);
      return 1;
    }
    agg_ = agg;
  }
  return sRenderXPD_AGG(agg_, image_, target, targetIPJ->hIPJ()) == 0 ? 0 : 1;
}

}  // namespace snpsht
