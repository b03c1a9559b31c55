// Warps: converting points forwards, and backwards through the exact
// inverse of the linear and logarithmic types.
#include <algorithm>
#include <cmath>

#include "ap/ap.h"
#include "trace.h"
#include "warp/warp_local.h"

using namespace warp_local;

namespace {

// Affine types: both outputs from the unconverted point.  The loop is kept
// free of calls so that it vectorises.
void Affine(const WARP_RECORD &r, double *x, double *y, int32_t n) {
  // The coefficients go into locals so the loop reads no memory but the two arrays.
  const double x0 = r.Xcoef[0], x1 = r.Xcoef[1], x2 = r.Xcoef[2];
  const double y0 = r.Ycoef[0], y1 = r.Ycoef[1], y2 = r.Ycoef[2];
  for (int32_t i = 0; i < n; ++i) {
    const double u = x[i], v = y[i];
    // Both outputs are computed for every point and only chosen afterwards, so the loop has no
    // branch; a point such as (kDummy, 5) keeps both values.
    const bool hole = u == kDummy || v == kDummy;
    const double nu = x0 + x1 * u + x2 * v;
    const double nv = y0 + y1 * u + y2 * v;
    x[i] = hole ? u : nu;
    y[i] = hole ? v : nv;
  }
}

// Holding the value to [1e-32, 1e32] keeps zero and negative input finite: 0 gives -32, and 1e40
// gives 32.
double Log10Held(double value) { return std::log10(std::clamp(value, 1.0e-32, 1.0e32)); }

// The image of one point under the quadrilateral mapping: false when the
// two output lines are parallel.
bool Quad(const WARP_RECORD &r, double &x, double &y) {
  double d[4];
  // This is the signed distance of the point from each input edge, as the line value over the
  // edge's norm.
  for (int k = 0; k < 4; ++k) d[k] = (r.Ai[k] * x + r.Bi[k] * y + r.Ci[k]) / r.ABi[k];
  double a1, b1, c1, a2, b2, c2;
  // On input edge 0 the point lies on output edge 0, so that edge is the first line.
  if (d[0] == 0.0) {
    a1 = r.Ao[0], b1 = r.Bo[0], c1 = r.Co[0];
  } else {
    // Otherwise the first line is L2 - t L0 = 0 on the output edges: the points whose distances
    // from output edges 2 and 0 stand in the ratio d[2] / d[0] of the input point.
    const double t = ((1.0 / d[0]) / r.ABo[0]) * r.ABo[2] * d[2];
    a1 = r.Ao[2] - r.Ao[0] * t, b1 = r.Bo[2] - r.Bo[0] * t, c1 = r.Co[2] - r.Co[0] * t;
  }
  if (d[1] == 0.0) {
    a2 = r.Ao[1], b2 = r.Bo[1], c2 = r.Co[1];
  } else {
    // The second line does the same for edges 1 and 3.
    const double s = ((1.0 / d[1]) / r.ABo[1]) * r.ABo[3] * d[3];
    a2 = r.Ao[3] - r.Ao[1] * s, b2 = r.Bo[3] - r.Bo[1] * s, c2 = r.Co[3] - r.Co[1] * s;
  }
  // The image is where the two lines meet, by Cramer's rule on a1 x + b1 y = -c1 and a2 x + b2 y =
  // -c2.
  const double det = b2 * a1 - a2 * b1;
  if (det == 0.0) return false;
  x = (c2 * b1 - b2 * c1) / det;
  y = (-1.0 / det) * (c2 * a1 - a2 * c1);
  return true;
}

}  // namespace

int16_t sConvertXYZ_WARP(WARP *warp, double *x, double *y, double *z) {
  Assert_SYS(x != nullptr && y != nullptr && z != nullptr);
  return sConvertArrayXYZ_WARP(warp, x, y, z, 1);
}

int16_t sConvertArrayXYZ_WARP(WARP *warp, double *x, double *y, double *z, int32_t n) {
  TRACE_FRAME();
  AssertWarp(warp);
  Assert_SYS(n >= 0);
  Assert_SYS(n == 0 || (x != nullptr && y != nullptr));
  const WARP_RECORD &r = warp->record;
  switch (warp->Type) {
  case warp_type::TRANS1:
  case warp_type::TRANS2:
  case warp_type::TRANS3:
    Affine(r, x, y, n);
    return 0;
  case warp_type::MATRIX:
    Assert_SYS(warp->matrixTransform != nullptr);
    for (int32_t i = 0; i < n; ++i) {
      if (x[i] == kDummy || y[i] == kDummy) continue;
      // A missing or dummy z goes in as 0 and is not written back.
      const bool hasZ = z != nullptr && z[i] != kDummy;
      const double in[3] = {x[i], y[i], hasZ ? z[i] : 0.0};
      double out[3];
      warp->matrixTransform(&r.Matrix, in, out);
      x[i] = out[0];
      y[i] = out[1];
      if (hasZ) z[i] = out[2];
    }
    return 0;
  case warp_type::LOG:
    for (int32_t i = 0; i < n; ++i) {
      if (x[i] == kDummy || y[i] == kDummy) continue;
      if (r.Xi[0] != 0.0) x[i] = Log10Held(x[i]);
      if (r.Yi[0] != 0.0) y[i] = Log10Held(y[i]);
    }
    return 0;
  case warp_type::QUAD:
    for (int32_t i = 0; i < n; ++i) {
      if (x[i] == kDummy || y[i] == kDummy) continue;
      // The first point without an image stops the loop: points before it are already converted,
      // and those after it are untouched.
      if (!Quad(r, x[i], y[i])) {
        RegistErr_AP(warp->ap, 21714, "sConvertArrayXYZ_WARP");
        return 1;
      }
    }
    return 0;
  case warp_type::MULTIPOINT:
  case warp_type::MULTIPOINT_Y:
    // X and Y as a whole through the networks; Z is left alone.
    return sConvertXYZMPntWARP(warp, x, y, n);
  default:  // NONE and codes no warp has: unchanged
    return 0;
  }
}

int16_t sInvertArrayXYZ_WARP(WARP *warp, double *x, double *y, double * /*z*/, int32_t n) {
  TRACE_FRAME();
  AssertWarp(warp);
  Assert_SYS(n >= 0);
  Assert_SYS(n == 0 || (x != nullptr && y != nullptr));
  const WARP_RECORD &r = warp->record;
  auto refuse = [warp]() -> int16_t {
    RegistErr_AP(warp->ap, 21760, "sInvertArrayXYZ_WARP");
    return 1;
  };
  switch (warp->Type) {
  case warp_type::MATRIX:
  case warp_type::QUAD:
  case warp_type::MULTIPOINT:
  case warp_type::MULTIPOINT_Y:
    return refuse();
  case warp_type::TRANS1:
  case warp_type::TRANS2:
  case warp_type::TRANS3: {
    // This is the negative of the usual determinant, and the signs below are folded to match: for
    // a plain shift (Xcoef 1, 0; Ycoef 0, 1) det is -1 and x becomes x - Xcoef[0].
    const double det = r.Ycoef[1] * r.Xcoef[2] - r.Ycoef[2] * r.Xcoef[1];
    if (det == 0.0 || !std::isfinite(det)) return refuse();
    const double inverse = 1.0 / det;
    for (int32_t i = 0; i < n; ++i) {
      if (x[i] == kDummy || y[i] == kDummy) continue;
      const double dx = x[i] - r.Xcoef[0], dy = y[i] - r.Ycoef[0];
      x[i] = (r.Xcoef[2] * dy - r.Ycoef[2] * dx) * inverse;
      y[i] = -(inverse * (r.Xcoef[1] * dy - r.Ycoef[1] * dx));
    }
    return 0;
  }
  case warp_type::LOG:
    for (int32_t i = 0; i < n; ++i) {
      if (x[i] == kDummy || y[i] == kDummy) continue;
      // The input is held to the log limits before the power, so 40 gives 1e32 rather than
      // overflowing.
      if (r.Xi[0] != 0.0) x[i] = std::pow(10.0, std::clamp(x[i], warp->logLower, warp->logUpper));
      if (r.Yi[0] != 0.0) y[i] = std::pow(10.0, std::clamp(y[i], warp->logLower, warp->logUpper));
    }
    return 0;
  default:
    return 0;
  }
}
