// Warps: fitting to control points, fitted creation, copying and the
// inverse warp.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ap/ap.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "tr/tr.h"
#include "trace.h"
#include "warp/warp_local.h"

using namespace warp_local;

namespace {

// Keeps the first n points in Xi, Yi, Xo, Yo.
void Store(WARP_RECORD &r, const WARP_POINT *points, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    r.Xi[k] = points[k].xi;
    r.Yi[k] = points[k].yi;
    r.Xo[k] = points[k].xo;
    r.Yo[k] = points[k].yo;
  }
}

// Each of the fitted types needs its number of points; fewer is reported
// with the message that names the type's need.
bool Needs(WARP *warp, int32_t n, int32_t need, int16_t error) {
  if (n >= need) return true;
  RegistErr_AP(warp->ap, error, "sInitWARP");
  return false;
}

bool EnoughPoints(WARP *warp, int32_t n) {
  switch (warp->Type) {
  case warp_type::TRANS1:
    return Needs(warp, n, 1, 21711);
  case warp_type::TRANS2:
    return Needs(warp, n, 2, 21712);
  case warp_type::TRANS3:
    return Needs(warp, n, 3, 21713);
  case warp_type::QUAD:
    return Needs(warp, n, 4, 21714);
  default:
    return true;
  }
}

int16_t FitShift(WARP *warp, const WARP_POINT *p) {
  WARP_RECORD &r = warp->record;
  Store(r, p, 1);
  r.Xcoef[0] = p[0].xo - p[0].xi, r.Xcoef[1] = 1.0, r.Xcoef[2] = 0.0;
  r.Ycoef[0] = p[0].yo - p[0].yi, r.Ycoef[1] = 0.0, r.Ycoef[2] = 1.0;
  return 0;
}

int16_t FitRotation(WARP *warp, const WARP_POINT *p) {
  WARP_RECORD &r = warp->record;
  Store(r, p, 2);
  const double dx = p[1].xi - p[0].xi, dy = p[1].yi - p[0].yi;
  const double dX = p[1].xo - p[0].xo, dY = p[1].yo - p[0].yo;
  if (dx == 0.0 && dy == 0.0) {
    RegistErr_AP(warp->ap, 21712, "sInitWARP");
    return 1;
  }
  const double s = std::sqrt((dX * dX + dY * dY) / (dx * dx + dy * dy));
  // The negative of the turn from the input segment to the output segment.
  const double theta = std::atan2(dy * dX - dx * dY, dx * dX + dy * dY);
  r.Xcoef[1] = s * std::cos(theta);
  r.Xcoef[2] = s * std::sin(theta);
  r.Ycoef[1] = -s * std::sin(theta);
  r.Ycoef[2] = s * std::cos(theta);
  const double x0 = p[0].xi, y0 = p[0].yi;
  r.Xcoef[0] = (x0 - (r.Xcoef[1] * x0 + r.Xcoef[2] * y0)) + (p[0].xo - x0);
  r.Ycoef[0] = (y0 - (r.Ycoef[1] * x0 + r.Ycoef[2] * y0)) + (p[0].yo - y0);
  return 0;
}

// One first-order trend of an output coordinate (offset of xo or yo in the
// point) into three coefficients.  1 when the trend cannot be made (its own
// record) or solved (21748 alone on the stack).
int16_t FitPlane(WARP *warp, const WARP_POINT *p, int32_t n, double WARP_POINT::*output, double *coefficients) {
  TR *trend = hCreat_TR(warp->ap, 1);
  if (!trend) return 1;
  for (int32_t k = 0; k < n; ++k) Next_TR(trend, p[k].xi, p[k].yi, p[k].*output);
  int16_t status = sCoef_TR(trend, coefficients);
  Destr_TR(trend);
  if (status != 0) {
    ClearErr_AP(warp->ap);
    RegistErr_AP(warp->ap, 21748, "sInitWARP");
    return 1;
  }
  return 0;
}

int16_t FitAffine(WARP *warp, const WARP_POINT *p, int32_t n) {
  WARP_RECORD &r = warp->record;
  Store(r, p, 3);
  if (FitPlane(warp, p, n, &WARP_POINT::xo, r.Xcoef) != 0) return 1;
  return FitPlane(warp, p, n, &WARP_POINT::yo, r.Ycoef);
}

// The lines through consecutive corners: a x + b y + c = 0 and the norms.
bool EdgeLines(const double *x, const double *y, double *a, double *b, double *c, double *norm) {
  for (int k = 0; k < 4; ++k) {
    const int j = (k + 1) % 4;
    a[k] = y[j] - y[k];
    b[k] = x[k] - x[j];
    c[k] = x[j] * y[k] - y[j] * x[k];
    norm[k] = std::sqrt(a[k] * a[k] + b[k] * b[k]);
    if (norm[k] == 0.0) return false;
  }
  return true;
}

int16_t FitQuad(WARP *warp, const WARP_POINT *p) {
  WARP_RECORD &r = warp->record;
  Store(r, p, 4);
  if (!EdgeLines(r.Xi, r.Yi, r.Ai, r.Bi, r.Ci, r.ABi) || !EdgeLines(r.Xo, r.Yo, r.Ao, r.Bo, r.Co, r.ABo)) {
    RegistErr_AP(warp->ap, 21727, "sInitWARP");
    return 1;
  }
  return 0;
}

// A flag of a log warp as an integer: the stored double truncated, any
// value that does not fit a 16-bit flag kept as set.
int16_t LogFlag(double value) {
  if (!(value == value) || value == 0.0) return 0;
  const double whole = std::trunc(value);
  if (std::fabs(whole) > 32767.0) return 1;
  return static_cast<int16_t>(whole);
}

}  // namespace

int16_t sInitWARP(WARP *warp, int32_t n, const WARP_POINT *points) {
  TRACE_FRAME();
  AssertWarp(warp);
  Assert_SYS(n >= 0 && (points != nullptr || n == 0));
  if (!EnoughPoints(warp, n)) return 1;
  switch (warp->Type) {
  case warp_type::TRANS1:
    return FitShift(warp, points);
  case warp_type::TRANS2:
    return FitRotation(warp, points);
  case warp_type::TRANS3:
    return FitAffine(warp, points, n);
  case warp_type::QUAD:
    return FitQuad(warp, points);
  case warp_type::MULTIPOINT:
  case warp_type::MULTIPOINT_Y:
    return FitMultipoint(warp, n, points);
  case warp_type::LOG:
    SetLogLimits(warp);
    return 0;
  case warp_type::MATRIX:
    // The matrix is the warp's own; its transform is chosen so that the
    // warp converts whatever matrix it holds.
    warp->matrixTransform = pGet_3D_3D_MATRIX(&warp->record.Matrix);
    return 0;
  default:
    return 0;
  }
}

WARP *hCreat_WARP(AP *ap, int32_t type, int32_t n, const WARP_POINT *points) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && type != warp_type::LOG && n >= 0);
  Assert_SYS(type == warp_type::NONE || points != nullptr);
  WARP *warp = hCreatWARP(ap);
  if (!warp) return nullptr;
  warp->Type = type;
  if (type != warp_type::NONE && sInitWARP(warp, n, points) != 0) {
    Destr_WARP(warp);
    return nullptr;
  }
  return warp;
}

int16_t sCopy_WARP(WARP *destination, WARP *source) {
  TRACE_FRAME();
  AssertWarp(destination);
  AssertWarp(source);
  if (destination == source) return 0;
  const int32_t type = source->Type;
  ClearWARP(destination);
  destination->Type = type;
  if (IsMultipoint(type)) {
    // The networks as they are: a refit would give the same nodes.
    if (CopyNetworks(destination, source) != 0) {
      ClearWARP(destination);
      return 1;
    }
  } else {
    // The stored points of the fitted types are at most four.
    WARP_POINT points[4];
    int32_t ignored = 0, n = 0;
    sGet_WARP(source, &ignored, &n, points, 4);
    if (sInitWARP(destination, n, points) != 0) return 1;
  }
  destination->matrixTransform = type == warp_type::MATRIX ? pGet_3D_3D_MATRIX(&source->record.Matrix) : nullptr;
  // The record verbatim: a least-squares fit over more than its stored
  // points keeps its coefficients.
  destination->record = source->record;
  return sExtCopy_SR(&destination->stream, &source->stream) == 0 ? 0 : 1;
}

WARP *hCreatInverse_WARP(WARP *warp) {
  TRACE_FRAME();
  AssertWarp(warp);
  const WARP_RECORD &r = warp->record;
  switch (warp->Type) {
  case warp_type::NONE:
  case warp_type::TRANS1:
  case warp_type::TRANS2:
  case warp_type::TRANS3:
  case warp_type::QUAD: {
    // The stored points reversed: a TRANS3 inverse is the exact affine
    // warp through its three stored points.
    WARP_POINT points[4];
    for (int32_t k = 0; k < warp->Type; ++k) points[k] = {r.Xo[k], r.Yo[k], r.Xi[k], r.Yi[k]};
    return hCreat_WARP(warp->ap, warp->Type, warp->Type, points);
  }
  case warp_type::LOG:
    return hCreatLog_WARP(warp->ap, LogFlag(r.Xi[0]), LogFlag(r.Yi[0]));
  case warp_type::MATRIX: {
    MATRIX inverse;
    if (sInvert_MATRIX(&r.Matrix, &inverse) != 0) {
      RegistErr_AP(warp->ap, 21760, "hCreatInverse_WARP");
      return nullptr;
    }
    return hCreatMatrix_WARP(warp->ap, &inverse);
  }
  case warp_type::MULTIPOINT:
  case warp_type::MULTIPOINT_Y: {
    // The control points without the boundary, input and output traded,
    // fitted afresh.
    int32_t n = 0;
    WARP_POINT *points = nullptr;
    if (sLoadMultiPoints_WARP(warp, &n, &points) != 0) return nullptr;
    for (int32_t k = 0; k < n; ++k) points[k] = {points[k].xo, points[k].yo, points[k].xi, points[k].yi};
    WARP *inverse = hCreat_WARP(warp->ap, warp->Type, n, points);
    Free_MP(warp->pool, points);
    return inverse;
  }
  default:
    return nullptr;
  }
}

int16_t sCalcMPntBoundsWARP(WARP *warp, const WARP_POINT *points, int32_t n, double x[6], double y[6]) {
  TRACE_FRAME();
  AssertWarp(warp);
  Assert_SYS(IsMultipoint(warp->Type) && n >= 2 && points != nullptr && x != nullptr && y != nullptr);
  double xmin = 1.0e32, ymin = 1.0e32, xmax = -9.0e31, ymax = -9.0e31;
  for (int32_t k = 0; k < n; ++k) {
    xmin = std::min(xmin, points[k].xi);
    xmax = std::max(xmax, points[k].xi);
    ymin = std::min(ymin, points[k].yi);
    ymax = std::max(ymax, points[k].yi);
  }
  const double cx = (xmin + xmax) * 0.5, cy = (ymin + ymax) * 0.5;
  const double size = std::max(xmax - xmin, ymax - ymin);
  const double pi = std::acos(-1.0);
  for (int i = 0; i < 6; ++i) {
    x[i] = cx + size * std::sin(i * pi / 3.0);
    y[i] = cy + size * std::cos(i * pi / 3.0);
  }
  return 0;
}
