// Matrices: the 2-D point transforms and the choice among them.
#include "matrix/matrix.h"
#include "matrix/matrix_point.h"
#include "sys/sys.h"

namespace {

using matrix_point::AnyDummy;
using matrix_point::kDummies;
using matrix_point::kDummy;
using matrix_point::Load;
using matrix_point::Pair;
using matrix_point::Store;
using matrix_point::UsableWeight;

}  // namespace

void _2D_2D_DIRECT_MATRIX(const MATRIX *m, const double *in, double *out) {
  Assert_SYS(m != nullptr && in != nullptr && out != nullptr);
  const double x = in[0], y = in[1];
  out[0] = x;
  out[1] = y;
}

// Called once per point through a pointer, so the body is kept short: the
// point is one register pair, both dummy tests one compare, and x and y are
// scaled and moved together.
void _2D_2D_NORM_MATRIX(const MATRIX *m, const double *in, double *out) {
  Assert_SYS(m != nullptr);
  Assert_SYS(in != nullptr);
  Assert_SYS(out != nullptr);
  const Pair p = Load(in);
  if (AnyDummy(p)) [[unlikely]] {
    Store(out, kDummies);
    return;
  }
  Store(out, p * Pair{m->m[0][0], m->m[1][1]} + Load(m->m[3]));
}

void _2D_2D_FULL_MATRIX(const MATRIX *m, const double *in, double *out) {
  Assert_SYS(m != nullptr && in != nullptr && out != nullptr);
  const double(*e)[4] = m->m;
  const double x = in[0], y = in[1];
  const double w = e[0][3] * x + e[1][3] * y + e[3][3];
  if (x == kDummy || y == kDummy || !UsableWeight(w)) {
    out[0] = out[1] = kDummy;
    return;
  }
  const double r = 1.0 / w;
  out[0] = (e[0][0] * x + e[1][0] * y + e[3][0]) * r;
  out[1] = (e[0][1] * x + e[1][1] * y + e[3][1]) * r;
}

PFN_2D_2D_MATRIX pGet_2D_2D_MATRIX(const MATRIX *m) {
  Assert_SYS(m != nullptr);
  if (sIsEmpty_MATRIX(m)) return _2D_2D_DIRECT_MATRIX;
  if (sIsNormal_MATRIX(m)) return _2D_2D_NORM_MATRIX;
  return _2D_2D_FULL_MATRIX;
}
