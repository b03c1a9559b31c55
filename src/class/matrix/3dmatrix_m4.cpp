// Matrices: the 3-D point transforms and the choice among them.
#include "matrix/matrix.h"
#include "sys/sys.h"

namespace {

constexpr double kDummy = -1.0e32;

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
  const double r = 1.0 / (e[1][3] * y + e[2][3] * z + e[0][3] * x + e[3][3]);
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
