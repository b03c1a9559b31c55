// Projected bounding rectangles and volumes.
#include "pj/clippj.h"

#include <algorithm>
#include <cmath>

#include "ap/ap.h"
#include "ipj/ipj.h"
#include "pj/pj.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr double kDummy = -1.0e32;
constexpr double kStartMin = 1.0e32;
constexpr double kStartMax = -9.0e31;
constexpr int kSteps = 64;
constexpr int32_t kRobinson = 23;

void AssertTransform(const PJ *pj) { AssertTag_SYS(pj, kTag_PJ); }

struct Box {
  double *minX, *minY, *maxX, *maxY;
  void Start() {
    *minX = *minY = kStartMin;
    *maxX = *maxY = kStartMax;
  }
  void Extend(double x, double y) {
    *minX = std::min(*minX, x);
    *maxX = std::max(*maxX, x);
    *minY = std::min(*minY, y);
    *maxY = std::max(*maxY, y);
  }
  bool Holds() const { return *minX != kStartMin; }
};

// One walk: samples (x0 + i dx, y0 + i dy) for i = 1 to 64; accepted
// samples extend the box, and a rejection ends the walk once the box holds
// a point.  last gets the last accepted projected point; false when none
// was accepted.
bool Walk(PJ *pj, PJ *reverse, double tolerance, Box &box, double x0, double y0, double dx, double dy,
          double last[2]) {
  bool any = false;
  for (int i = 1; i <= kSteps; ++i) {
    double x = x0 + i * dx, y = y0 + i * dy;
    if (fAcceptPointPJ(pj, reverse, tolerance, &x, &y)) {
      box.Extend(x, y);
      last[0] = x;
      last[1] = y;
      any = true;
    } else if (box.Holds()) {
      break;
    }
  }
  return any;
}

}  // namespace

int16_t fAcceptPointPJ(PJ *forward, PJ *reverse, double tolerance, double *x, double *y) {
  TRACE_FRAME();
  AP *ap = forward->ap;
  const int16_t records = sNumErrors_AP(ap);
  double px = *x, py = *y, ex = kDummy, ey = kDummy;
  if (sConvertXYErr_PJ(forward, reverse, &px, &py, &ex, &ey) != 0) {
    sClearErrTo_AP(ap, records);
    return 0;
  }
  // A point the transform could not place would stretch the box to the
  // dummy.
  if (px == kDummy || py == kDummy || !std::isfinite(px) || !std::isfinite(py)) return 0;
  if (tolerance < ex || tolerance < ey) return 0;
  *x = px;
  *y = py;
  return 1;
}

int16_t sProjBoundingRect_PJ(PJ *pj, double *minX, double *minY, double *maxX, double *maxY, double tolerance,
                             uint8_t report) {
  return sProjBoundingRect3_PJ(pj, minX, minY, maxX, maxY, tolerance, report);
}

int16_t sProjBoundingRect3_PJ(PJ *pj, double *minX, double *minY, double *maxX, double *maxY, double tolerance,
                              uint8_t report) {
  TRACE_FRAME();
  AssertTransform(pj);
  Assert_SYS(minX && minY && maxX && maxY);
  AP *ap = pj->ap;
  // A line: its two ends, sorted.
  if (*minX == *maxX || *minY == *maxY) {
    if (sConvertXY_PJ(pj, minX, minY) != 0 || sConvertXY_PJ(pj, maxX, maxY) != 0) return 1;
    if (*minX > *maxX) std::swap(*minX, *maxX);
    if (*minY > *maxY) std::swap(*minY, *maxY);
    return 0;
  }
  if (*maxX < *minX || *maxY < *minY || *minX == kDummy || *minY == kDummy) {
    if (report) {
      RegistErr_AP(ap, 21752, "sProjBoundingRect3_PJ");
      SetParmR_AP(ap, "%1", *minX);
      SetParmR_AP(ap, "%2", *maxX);
      SetParmR_AP(ap, "%3", *minY);
      SetParmR_AP(ap, "%4", *maxY);
    }
    return 1;
  }
  PJ *reverse = hCreatFromIPJ_PJ(ap, pj->output, pj->input);
  if (!reverse) return 1;
  const double width = *maxX - *minX, height = *maxY - *minY;
  const double stepX = width * 0.0078125, stepY = height * 0.0078125;
  if (tolerance == kDummy || tolerance <= 0.0) tolerance = 5e-05 * std::min(width, height);
  if (eProjType_IPJ(pj->input) == kRobinson || eProjType_IPJ(pj->output) == kRobinson) tolerance = 1e32;
  const double cx = (*minX + *maxX) * 0.5, cy = (*minY + *maxY) * 0.5;
  Box box{minX, minY, maxX, maxY};
  box.Start();
  double x = cx, y = cy;
  if (fAcceptPointPJ(pj, reverse, tolerance, &x, &y)) box.Extend(x, y);

  int16_t status = 1;
  double last[2] = {0, 0};
  // The input edge through the last accepted point of a centre walk, or
  // the rectangle's own edge when the walk accepted none; false when the
  // point does not convert back.
  auto edge = [&](bool any, double fallback, bool alongX, double *out) {
    if (!any) {
      *out = fallback;
      return true;
    }
    double bx = last[0], by = last[1];
    if (sConvertXY_PJ(reverse, &bx, &by) != 0) return false;
    *out = alongX ? bx : by;
    return true;
  };
  auto walk = [&](double x0, double y0, double dx, double dy) {
    return Walk(pj, reverse, tolerance, box, x0, y0, dx, dy, last);
  };
  do {
    // West, east, south and north from the centre; each centre walk fixes
    // the edge line that the next two walk along.
    double xw = 0, xe = 0, ys = 0, yn = 0;
    if (!edge(walk(cx, cy, -stepX, 0.0), cx - kSteps * stepX, true, &xw)) break;
    walk(xw, cy, 0.0, -stepY);
    walk(xw, cy, 0.0, stepY);
    if (!edge(walk(cx, cy, stepX, 0.0), cx + kSteps * stepX, true, &xe)) break;
    walk(xe, cy, 0.0, -stepY);
    walk(xe, cy, 0.0, stepY);
    if (!edge(walk(cx, cy, 0.0, -stepY), cy - kSteps * stepY, false, &ys)) break;
    walk(cx, ys, -stepX, 0.0);
    walk(cx, ys, stepX, 0.0);
    if (!edge(walk(cx, cy, 0.0, stepY), cy + kSteps * stepY, false, &yn)) break;
    walk(cx, yn, -stepX, 0.0);
    walk(cx, yn, stepX, 0.0);
    if (!box.Holds() || *maxX <= *minX || *maxY <= *minY) {
      if (report) RegistErr_AP(ap, 21754, "sProjBoundingRect3_PJ");
      break;
    }
    status = 0;
  } while (false);
  Destr_PJ(reverse);
  return status;
}

int16_t sProjBoundingRectRes_PJ(PJ *pj, double *minX, double *minY, double *maxX, double *maxY, double *resolution,
                                double tolerance, uint8_t report) {
  TRACE_FRAME();
  AssertTransform(pj);
  Assert_SYS(minX && minY && maxX && maxY && resolution);
  const double res = *resolution;
  if (!(res > 0.0) && res != kDummy) {
    RegistErr_AP(pj->ap, 21753, "sProjBoundingRectRes_PJ");
    SetParmR_AP(pj->ap, "%1", res);
    return 1;
  }
  const double w0 = *maxX - *minX, h0 = *maxY - *minY;
  if (sProjBoundingRect_PJ(pj, minX, minY, maxX, maxY, tolerance, report) != 0) return 1;
  if (res == kDummy) return 0;
  const double w1 = *maxX - *minX, h1 = *maxY - *minY;
  const double rx = w0 != 0.0 ? w1 / (w0 / res) : 0.0;
  const double ry = h0 != 0.0 ? h1 / (h0 / res) : 0.0;
  *resolution = (rx + ry) * 0.5;
  return 0;
}

int16_t sProjBoundingVolume_PJ(PJ *pj, double volume[6]) {
  TRACE_FRAME();
  AssertTransform(pj);
  Assert_SYS(volume != nullptr);
  double x[8], y[8], z[8];
  for (int i = 0; i < 8; ++i) {
    x[i] = volume[(i & 1) ? 3 : 0];
    y[i] = volume[(i & 2) ? 4 : 1];
    z[i] = volume[(i & 4) ? 5 : 2];
  }
  if (sConvertArrayXYZ_PJ(pj, x, y, z, 8) != 0) return 1;
  double box[6] = {kStartMin, kStartMin, kStartMin, kStartMax, kStartMax, kStartMax};
  for (int i = 0; i < 8; ++i) {
    if (x[i] == kDummy || y[i] == kDummy || z[i] == kDummy) continue;
    const double p[3] = {x[i], y[i], z[i]};
    for (int k = 0; k < 3; ++k) {
      box[k] = std::min(box[k], p[k]);
      box[k + 3] = std::max(box[k + 3], p[k]);
    }
  }
  std::copy(box, box + 6, volume);
  // No usable corner leaves no box: a failure, not an inverted success.
  if (box[0] == kStartMin) {
    RegistErr_AP(pj->ap, 21754, "sProjBoundingVolume_PJ");
    return 1;
  }
  return 0;
}
