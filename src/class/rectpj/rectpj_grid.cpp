// The output grid of a re-projected raster: the projected extent of the
// source's cell centres, widened by a margin, on a cell size of three
// significant digits (or the caller's), snapped to multiples of the cell.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ipj/ipj.h"
#include "pj/clippj.h"
#include "pj/pj.h"
#include "rectpj/rectpj.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr double kDummy = -1.0e32;
constexpr double kLargestEstimate = 500000.0;
constexpr int16_t kGeographic = 1;

bool Usable(double v) { return v != kDummy && std::isfinite(v); }

// The source point of a pole of the target; false when it does not convert.
bool PoleInside(PJ *inverse, double latitude, double xs0, double ys0, double xs1, double ys1, bool *inside) {
  double x = 0.0, y = latitude;
  if (sConvertXY_PJ(inverse, &x, &y) != 0) return false;
  *inside = Usable(x) && Usable(y) && xs0 <= x && x <= xs1 && ys0 <= y && y <= ys1;
  return true;
}

// Three significant digits of m, truncated.
double ThreeDigits(double m) {
  const double e = std::floor(std::log10(m));
  return std::floor(m * std::pow(10.0, -e) * 100.0) * 0.01 * std::pow(10.0, e);
}

}  // namespace

int16_t NiceGrid(double xmin, double ymin, double xmax, double ymax, double cx, double cy, double *X0, double *Y0,
                 int32_t *NX, int32_t *NY) {
  Assert_SYS(xmin < xmax && ymin < ymax);
  Assert_SYS(cx > 0.0 && cy > 0.0);
  const double rx = 1.0 / cx, ry = 1.0 / cy;
  const double x0 = std::floor(xmin * rx + 0.001) * cx, y0 = std::floor(ymin * ry + 0.001) * cy;
  const double x1 = std::ceil(xmax * rx - 0.001) * cx, y1 = std::ceil(ymax * ry - 0.001) * cy;
  const double nx = std::trunc((x1 - x0) * rx + 0.001) + 1.0, ny = std::trunc((y1 - y0) * ry + 0.001) + 1.0;
  // Counted in double, so that a cell size far below the extent cannot
  // wrap the 32-bit counts.
  if (!(nx >= 1.0 && nx <= INT32_MAX && ny >= 1.0 && ny <= INT32_MAX)) return 1;
  *X0 = x0;
  *Y0 = y0;
  *NX = static_cast<int32_t>(nx);
  *NY = static_cast<int32_t>(ny);
  return 0;
}

int16_t sChooseGrid_RECTPJ(PJ *forward, PJ *inverse, int16_t variant, const RECTPJ_GRID *source, double cx, double cy,
                           double margin, RECTPJ_GRID *grid, double extent[4]) {
  TRACE_FRAME();
  Assert_SYS(forward && inverse && source && grid);
  Assert_SYS(variant == RECTPJ_GRID_PJIMG || variant == RECTPJ_GRID_RECTPJ);
  Assert_SYS((cx == kDummy && cy == kDummy) || (cx > 0.0 && cy > 0.0));
  const double xs0 = source->x0, ys0 = source->y0;
  const double xs1 = source->x0 + (source->nx - 1.0) * source->dx;
  const double ys1 = source->y0 + (source->ny - 1.0) * source->dy;

  double xmin = xs0, ymin = ys0, xmax = xs1, ymax = ys1;
  if (variant == RECTPJ_GRID_PJIMG) {
    if (sProjBoundingRect_PJ(forward, &xmin, &ymin, &xmax, &ymax, 1.0e32, 1) != 0) return 1;
  } else {
    double resolution = (source->dx + source->dy) * 0.5;
    if (sProjBoundingRectRes_PJ(forward, &xmin, &ymin, &xmax, &ymax, &resolution, 1.0e32, 0) != 0) return 1;
    if (xmin == xmax || ymin == ymax) {
      // A source of one cell has no width or height to measure the
      // projected cell by; its own cell, projected, gives it.
      if (!(resolution > 0.0)) {
        double cell[4] = {xs0 - source->dx * 0.5, ys0 - source->dy * 0.5, xs0 + source->dx * 0.5,
                          ys0 + source->dy * 0.5};
        resolution = (source->dx + source->dy) * 0.5;
        if (sProjBoundingRectRes_PJ(forward, &cell[0], &cell[1], &cell[2], &cell[3], &resolution, 1.0e32, 0) != 0)
          return 1;
      }
      if (xmin == xmax) {
        xmin -= resolution * 0.5;
        xmax += resolution * 0.5;
      }
      if (ymin == ymax) {
        ymin -= resolution * 0.5;
        ymax += resolution * 0.5;
      }
    }
  }
  if (!Usable(xmin) || !Usable(ymin) || !Usable(xmax) || !Usable(ymax) || !(xmin < xmax) || !(ymin < ymax)) return 1;

  if (sGetProjInfo_PJ(forward, 1) == kGeographic) {
    bool inside = false;
    if (!PoleInside(inverse, 90.0, xs0, ys0, xs1, ys1, &inside)) return 1;
    if (inside) ymax = 90.0;
    if (!PoleInside(inverse, -90.0, xs0, ys0, xs1, ys1, &inside)) return 1;
    if (inside) ymin = -90.0;
  }
  const double w = xmax - xmin, h = ymax - ymin;

  // The size a grid of about as many cells as the source would have.
  const double n = (source->nx + 1.0) * (source->ny + 1.0);
  const double nxe = std::trunc(std::sqrt(n / h * w)), nye = std::trunc(std::sqrt(n / w * h));
  if (!(nxe >= 1.0 && nxe <= kLargestEstimate && nye >= 1.0 && nye <= kLargestEstimate)) return 1;

  if (cx == kDummy) {
    if (variant == RECTPJ_GRID_PJIMG) Assert_SYS(source->dx > 0.0);
    double c = ThreeDigits(std::min(w / nxe, h / nye));
    if (std::fabs(c - source->dx) / source->dx < 0.05) c = source->dx;
    if (!(c > 0.0) || !std::isfinite(c)) return 1;
    cx = cy = c;
  }

  RECTPJ_GRID chosen{0.0, 0.0, cx, cy, 0, 0};
  if (NiceGrid(xmin - margin * w, ymin - margin * h, xmax + margin * w, ymax + margin * h, cx, cy, &chosen.x0,
               &chosen.y0, &chosen.nx, &chosen.ny) != 0)
    return 1;
  *grid = chosen;
  if (extent) {
    extent[0] = xmin;
    extent[1] = ymin;
    extent[2] = xmax;
    extent[3] = ymax;
  }
  return 0;
}
