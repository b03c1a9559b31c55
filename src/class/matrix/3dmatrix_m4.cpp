// Matrices: the 3-D point transforms, the 2-D to 3-D array transforms and
// the choice among them.
#include <cmath>
#include <cstdint>

#include "matrix/matrix.h"
#include "matrix/matrix_point.h"
#include "sys/sys.h"

namespace {

using matrix_point::AnyDummy;
using matrix_point::kDummy;
using matrix_point::Load;
using matrix_point::Pair;
using matrix_point::Store;
using matrix_point::UsableWeight;

bool HasDummy(const double *p) { return p[0] == kDummy || p[1] == kDummy || p[2] == kDummy; }

void Dummies(double *out) { out[0] = out[1] = out[2] = kDummy; }

// Stores the 3-D points (a, z) and (b, z) at o.
void StoreTwo(double *o, Pair a, Pair b, double z) {
  Store(o, a);
  Store(o + 2, Pair{z, b[0]});
  Store(o + 4, Pair{b[1], z});
}

// Runs an array transform two points at a time: two(p, o) transforms the
// 2-D points p[0..3] into the 3-D points o[0..5], or returns false, having
// written nothing, for a pair that one (the transform of a single point)
// must do point by point: a dummy, a bad weight, an odd last point.  Loads
// and stores then go a register pair at a time and the arithmetic of the
// two points overlaps.
template <typename One, typename Two>
void EachPoint2D3D(const double *in, double *out, int32_t n, const One &one, const Two &two) {
  for (int32_t pairs = n / 2; pairs > 0; --pairs, in += 4, out += 6) {
    if (two(in, out)) [[likely]]
      continue;
    one(in, out);
    one(in + 2, out + 3);
  }
  if (n % 2 != 0) one(in, out);
}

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
  EachPoint2D3D(
      in, out, n,
      [](const double *p, double *o) {
        const double x = p[0], y = p[1];
        o[0] = x;
        o[1] = y;
        o[2] = 0.0;
      },
      [](const double *p, double *o) {
        StoreTwo(o, Load(p), Load(p + 2), 0.0);
        return true;
      });
}

void _2D_3D_N_NORM_MATRIX(const MATRIX *m, const double *in, double *out, int32_t n) {
  Assert_SYS(m != nullptr && in != nullptr && out != nullptr && n >= 1);
  const double sx = m->m[0][0], sy = m->m[1][1], tx = m->m[3][0], ty = m->m[3][1], tz = m->m[3][2];
  const auto one = [=](const double *p, double *o) {
    const double x = p[0], y = p[1];
    if (x == kDummy || y == kDummy) return Dummies(o);
    o[0] = sx * x + tx;
    o[1] = sy * y + ty;
    o[2] = tz;
  };
  const Pair scale = {sx, sy}, shift = {tx, ty};
  EachPoint2D3D(in, out, n, one, [=](const double *p, double *o) {
    const Pair a = Load(p), b = Load(p + 2);
    if (AnyDummy(a, b)) return false;
    StoreTwo(o, a * scale + shift, b * scale + shift, tz);
    return true;
  });
}

void _2D_3D_N_FULL_MATRIX(const MATRIX *m, const double *in, double *out, int32_t n) {
  Assert_SYS(m != nullptr && in != nullptr && out != nullptr && n >= 1);
  const double(*e)[4] = m->m;
  const auto one = [e](const double *p, double *o) {
    const double x = p[0], y = p[1];
    const double w = e[1][3] * y + e[0][3] * x + e[3][3];
    if (x == kDummy || y == kDummy || !UsableWeight(w)) return Dummies(o);
    const double r = 1.0 / w;
    o[0] = (e[0][0] * x + e[1][0] * y + e[3][0]) * r;
    o[1] = (e[1][1] * y + e[0][1] * x + e[3][1]) * r;
    o[2] = (e[1][2] * y + e[0][2] * x + e[3][2]) * r;
  };
  // Two points: the x of both in one pair, the y in another, the six sums
  // and the two divisions done on pairs.
  EachPoint2D3D(in, out, n, one, [=](const double *p, double *o) {
    const Pair a = Load(p), b = Load(p + 2);
    const Pair x = {a[0], b[0]}, y = {a[1], b[1]};
    const Pair w = e[1][3] * y + e[0][3] * x + e[3][3];
    if (AnyDummy(a, b) || !UsableWeight(w[0]) || !UsableWeight(w[1])) return false;
    const Pair r = 1.0 / w;
    const Pair ox = (e[0][0] * x + e[1][0] * y + e[3][0]) * r;
    const Pair oy = (e[1][1] * y + e[0][1] * x + e[3][1]) * r;
    const Pair oz = (e[1][2] * y + e[0][2] * x + e[3][2]) * r;
    Store(o, Pair{ox[0], oy[0]});
    Store(o + 2, Pair{oz[0], ox[1]});
    Store(o + 4, Pair{oy[1], oz[1]});
    return true;
  });
}

PFN_2D_3D_N_MATRIX pGet_2D_3D_N_MATRIX(const MATRIX *m) {
  Assert_SYS(m != nullptr);
  if (sIsEmpty_MATRIX(m)) return _2D_3D_N_DIRECT_MATRIX;
  if (sIsNormal_MATRIX(m)) return _2D_3D_N_NORM_MATRIX;
  return _2D_3D_N_FULL_MATRIX;
}
