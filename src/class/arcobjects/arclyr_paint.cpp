// The arithmetic of painting a layer document: the rotation of a requested
// coordinate system, where the layer falls in the image, the resolution.
#include <cmath>

#include "arcobjects/arclyr.h"
#include "gs/gs_convert.h"
#include "ipj/ipj.h"
#include "ipj/ipj_digits.h"
#include "sys/sys.h"
#include "warp/warp.h"

namespace {

constexpr int32_t kDigits = 13;

bool Same(double a, double b) { return fCompDouble_IPJ(a, b, kDigits); }
bool Unit(double v) { return v >= -1.0 && v <= 1.0; }

}  // namespace

bool PaintRotation_ARCLYR(const WARP *forward, const IPJ_ORIENTATION &orientation, double *theta) {
  Assert_SYS(theta != nullptr);
  *theta = 0;
  if (forward) {
    // Only a pure rotation can be handed to the drawing: X' = c x + s y,
    // Y' = -s x + c y.
    const double *xc = forward->record.Xcoef, *yc = forward->record.Ycoef;
    if (forward->Type != warp_type::TRANS2 || !Unit(xc[1]) || !Unit(yc[2]) || !Unit(yc[1]) || !Unit(xc[2]) ||
        !Same(xc[1], yc[2]) || !Same(-yc[1], xc[2]))
      return true;
    *theta = std::asin(xc[2]);
    if (!Same(std::cos(*theta), xc[1])) return true;
  }
  if (orientation.type == IPJ_ORIENT_DEFAULT) return false;
  if (orientation.type != IPJ_ORIENT_PLAN) return true;
  if (!Same(orientation.parameters[0], 0.0)) *theta += orientation.parameters[0] * M_PI / 180.0;
  return false;
}

void PaintDeviceRect_ARCLYR(int32_t width, int32_t height, const double extent[4], const double layer[4],
                            int32_t rect[4]) {
  Assert_SYS(extent != nullptr && layer != nullptr && rect != nullptr);
  const double k = width / (extent[2] - extent[0]);
  rect[0] = lDoubletoLong_GS((layer[0] - extent[0]) * k);
  rect[1] = lDoubletoLong_GS(-(layer[3] - extent[3]) * k);
  rect[2] = lDoubletoLong_GS(width + (layer[2] - extent[2]) * k);
  rect[3] = lDoubletoLong_GS(height - (layer[1] - extent[1]) * k);
}

int32_t lPaintResolution_ARCLYR(double resolution) {
  const int32_t whole = lDoubletoLong_GS(resolution);
  return whole > 1 ? whole : 1;
}
