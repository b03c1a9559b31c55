// Matrices: the 3-D point transforms, the 2-D to 3-D array transforms and
// the choice among them.
#include <cmath>

#include "matrix/matrix.h"
#include "matrix/matrix_point.h"
#include "sys/sys.h"

namespace {

using matrix_point::kDummy;
using matrix_point::UsableWeight;

bool HasDummy(const double *p) { return p[0] == kDummy || p[1] == kDummy || p[2] == kDummy; }

void Dummies(double *out) { out[0] = out[1] = out[2] = kDummy; }

}  // namespace

void _3D_3D_DIRECT_MATRIX(const MATRIX *m, const double *in, double *out) {
  Assert_SYS(m != nullptr && in != nullptr && out != nullptr);
  double x = in[0], y = in[1], z = in[2];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void _3D_3D_NORM_MATRIX(const MATRIX *m, const double *in, double *out) {
  Assert_SYS(m != nullptr && in != nullptr && out != nullptr);
  if (HasDummy(in)) return Dummies(out);
  const double(*e)[4] = m->m;
  double x = in[0], y = in[1], z = in[2];
  out[0] = e[0][0] * x + e[3][0];
  out[1] = e[1][1] * y + e[3][1];
  out[2] = e[2][2] * z + e[3][2];
}

void _3D_3D_FULL_MATRIX(const MATRIX *m, const double *in, double *out) {
  Assert_SYS(m != nullptr && in != nullptr && out != nullptr);
  if (HasDummy(in)) return Dummies(out);
  const double(*e)[4] = m->m;
  const double x = in[0], y = in[1], z = in[2];
  const double w = e[1][3] * y + e[2][3] * z + e[0][3] * x + e[3][3];
  if (!UsableWeight(w)) return Dummies(out);
  const double r = 1.0 / w;
  out[0] = (e[0][0] * x + e[1][0] * y + e[2][0] * z + e[3][0]) * r;
  out[1] = (e[1][1] * y + e[2][1] * z + e[0][1] * x + e[3][1]) * r;
  out[2] = (e[1][2] * y + e[2][2] * z + e[0][2] * x + e[3][2]) * r;
}

PFN_3D_3D_MATRIX pGet_3D_3D_MATRIX(const MATRIX *m) {
  Assert_SYS(m != nullptr);
  if (sIsEmpty_MATRIX(m)) return _3D_3D_DIRECT_MATRIX;
  if (sIsNormal_MATRIX(m)) return _3D_3D_NORM_MATRIX;
  return _3D_3D_FULL_MATRIX;
}

void _2D_3D_N_DIRECT_MATRIX(const MATRIX *m, const double *in, double *out, int32_t n) {
  Assert_SYS(m != nullptr && in != nullptr && out != nullptr && n >= 1);
  for (int32_t i = 0; i < n; ++i, in += 2, out += 3) {
    const double x = in[0], y = in[1];
    out[0] = x;
    out[1] = y;
    out[2] = 0.0;
  }
}

void _2D_3D_N_NORM_MATRIX(const MATRIX *m, const double *in, double *out, int32_t n) {
  Assert_SYS(m != nullptr && in != nullptr && out != nullptr && n >= 1);
  const double sx = m->m[0][0], sy = m->m[1][1], tx = m->m[3][0], ty = m->m[3][1], tz = m->m[3][2];
  for (int32_t i = 0; i < n; ++i, in += 2, out += 3) {
    const double x = in[0], y = in[1];
    if (x == kDummy || y == kDummy) {
      Dummies(out);
      continue;
    }
    out[0] = sx * x + tx;
    out[1] = sy * y + ty;
    out[2] = tz;
  }
}

void _2D_3D_N_FULL_MATRIX(const MATRIX *m, const double *in, double *out, int32_t n) {
  Assert_SYS(m != nullptr && in != nullptr && out != nullptr && n >= 1);
  const double(*e)[4] = m->m;
  for (int32_t i = 0; i < n; ++i, in += 2, out += 3) {
    const double x = in[0], y = in[1];
    const double w = e[1][3] * y + e[0][3] * x + e[3][3];
    if (x == kDummy || y == kDummy || !UsableWeight(w)) {
      Dummies(out);
      continue;
    }
    const double r = 1.0 / w;
    out[0] = (e[0][0] * x + e[1][0] * y + e[3][0]) * r;
    out[1] = (e[1][1] * y + e[0][1] * x + e[3][1]) * r;
    out[2] = (e[1][2] * y + e[0][2] * x + e[3][2]) * r;
  }
}

PFN_2D_3D_N_MATRIX pGet_2D_3D_N_MATRIX(const MATRIX *m) {
  Assert_SYS(m != nullptr);
  if (sIsEmpty_MATRIX(m)) return _2D_3D_N_DIRECT_MATRIX;
  if (sIsNormal_MATRIX(m)) return _2D_3D_N_NORM_MATRIX;
  return _2D_3D_N_FULL_MATRIX;
}
