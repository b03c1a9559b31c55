// Matrices: determinants, the adjugate, standardisation, inversion and the
// rectangle transform.
#include <cmath>

#include "matrix/matrix.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr double kSingular = 1e-14;

// The 3 x 3 determinant of m without row r and column c.
double Minor(const MATRIX *m, int r, int c) {
  double e[9];
  int k = 0;
  for (int i = 0; i < 4; ++i) {
    if (i == r) continue;
    for (int j = 0; j < 4; ++j)
      if (j != c) e[k++] = m->m[i][j];
  }
  return dDeter3x3_MATRIX(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8]);
}

}  // namespace

double dDeter3x3_MATRIX(double a1, double a2, double a3, double b1, double b2, double b3, double c1, double c2,
                        double c3) {
  return a1 * (b2 * c3 - b3 * c2) - b1 * (a2 * c3 - a3 * c2) + c1 * (a2 * b3 - a3 * b2);
}

double dDeterminant_MATRIX(const MATRIX *m) {
  Assert_SYS(m != nullptr);
  return ((m->m[0][0] * Minor(m, 0, 0) - m->m[0][1] * Minor(m, 0, 1)) + m->m[0][2] * Minor(m, 0, 2)) -
         m->m[0][3] * Minor(m, 0, 3);
}

void Adjoint_MATRIX(const MATRIX *m, MATRIX *adj) {
  Assert_SYS(m != nullptr && adj != nullptr && adj != m);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double minor = Minor(m, r, c);
      adj->m[c][r] = (r + c) % 2 == 0 ? minor : -minor;
    }
}

void Standardize_MATRIX(const MATRIX *m, MATRIX *out) {
  Assert_SYS(m != nullptr && out != nullptr);
  double d = out->m[3][3];
  if (std::fabs(d) > kSingular) ConstMul_MATRIX(m, 1.0 / d, out);
}

int16_t sInvert_MATRIX(const MATRIX *m, MATRIX *inv) {
  TRACE_FRAME();
  Assert_SYS(m != nullptr && inv != nullptr && inv != m);
  // A normal matrix inverts element by element, unless a zero on its
  // diagonal makes it singular: that one goes the general way, which
  // reports it instead of answering infinities as an inverse.
  if (sIsNormal_MATRIX(m) && m->m[0][0] != 0.0 && m->m[1][1] != 0.0 && m->m[2][2] != 0.0) {
    SetEmpty_MATRIX(inv);
    inv->m[0][0] = 1.0 / m->m[0][0];
    inv->m[1][1] = 1.0 / m->m[1][1];
    inv->m[2][2] = 1.0 / m->m[2][2];
    inv->m[3][0] = -(m->m[3][0] / m->m[0][0]);
    inv->m[3][1] = -(m->m[3][1] / m->m[1][1]);
    inv->m[3][2] = -(m->m[3][2] / m->m[2][2]);
    return 0;
  }
  Adjoint_MATRIX(m, inv);
  // det(adj m) = det(m)^3: a cheap way to the determinant once the
  // adjugate is there, and a stricter test of a near-singular matrix.
  double d = dDeterminant_MATRIX(inv);
  if (!(std::fabs(d) >= kSingular)) return 1;
  ConstMul_MATRIX(inv, 1.0 / d, inv);
  Standardize_MATRIX(inv, inv);
  return 0;
}

int16_t sMakeDConv_MATRIX(const double *src, const double *dst, uint16_t mode, MATRIX *m) {
  Assert_SYS(src != nullptr && dst != nullptr && m != nullptr && mode <= 2);
  SetEmpty_MATRIX(m);
  // An empty side stands for a tiny one, so that the scales stay finite.
  auto side = [](double a, double b) { return b - a == 0.0 ? 1e-6 : b - a; };
  const double sw = side(src[0], src[2]), sh = side(src[1], src[3]);
  const double dw = side(dst[0], dst[2]), dh = side(dst[1], dst[3]);
  double sx = dw / sw, sy = dh / sh;
  if (mode != 0) {
    // One scale for both axes, the smaller; each axis keeps its own sign.
    const double s = std::fmin(std::fabs(sx), std::fabs(sy));
    sx = std::copysign(s, sx);
    sy = std::copysign(s, sy);
  }
  m->m[0][0] = sx;
  m->m[1][1] = sy;
  if (mode == 2) {
    m->m[3][0] = (dw * 0.5 + dst[0]) - (sw * 0.5 + src[0]) * sx;
    m->m[3][1] = (dh * 0.5 + dst[1]) - (sh * 0.5 + src[1]) * sy;
  } else {
    m->m[3][0] = dst[0] - sx * src[0];
    m->m[3][1] = dst[1] - sy * src[1];
  }
  return 0;
}
