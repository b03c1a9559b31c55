// Snapshots drawn into XPD drawing targets.

#include "agg/agg.h"
#include "agg/agg_render.h"
#include "agu/agu.h"
#include "ap/ap.h"
#include "ipj/ipj_class.h"
#include "itr/itr_image.h"
#include "port/draw/draw_xpd.h"
#include "snpsht/snpsht_local.h"
#include "sys/sys.h"
#include "trace.h"

namespace snpsht {

namespace {

// The contour interval that asks for none.
constexpr double kNoContour = -1e32;

}  // namespace

// The picture is the aggregate's one layer, a colour grid read through the
// grid driver with white as its dummy, so white leaves the target's
// background; the aggregate re-projects it when the target is in another
// coordinate system.
int16_t SnapShot::sRenderXPD(port::draw::Xpd *target, IIPJ *targetIPJ) {
  TRACE_FRAME();
  Check();
  Assert_SYS(target != nullptr && targetIPJ != nullptr);
  if (sMakeAggregate() != 0) return 1;
  return sRenderXPD_AGG(agg_, image_, target, targetIPJ->hIPJ()) == 0 ? 0 : 1;
}

int16_t SnapShot::sMakeAggregate() {
  if (agg_) return 0;
  AGG *agg = hCreat_AGG(ap_);
  if (!agg) return 1;
  if (sLayerIMG_AGU(agg, image_, kAutoZones_ITR, "", kNoContour, 0) != 0) {
    Destr_AGG(agg);
    return 1;
  }
  agg_ = agg;
  return 0;
}

}  // namespace snpsht
