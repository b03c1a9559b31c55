// Matrices: setting, classifying, comparing, scaling and multiplying.
#include "matrix/matrix.h"

#include <cmath>
#include <cstring>

#include "sys/sys.h"
#include "trace.h"

namespace {

// The empty matrix, which every setter starts from.
constexpr MATRIX kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Elements that a normal matrix may hold: the diagonal of rows 0-2 and the
// whole of row 3.
constexpr bool kNormalFree[4][4] = {
    {true, false, false, false}, {false, true, false, false}, {false, false, true, false}, {true, true, true, true}};

// The tolerance is absolute, not relative, so two elements near 1e12 that differ by 1e-6 are
// already unequal.
constexpr double kEqualTolerance = 1e-9;

}  // namespace

void SetEmpty_MATRIX(MATRIX *m) {
  Assert_SYS(m != nullptr);
  *m = kIdentity;
}

void SetScale_MATRIX(MATRIX *m, double sx, double sy, double sz) {
  Assert_SYS(m != nullptr);
  *m = kIdentity;
  m->m[0][0] = sx;
  m->m[1][1] = sy;
  m->m[2][2] = sz;
}

void SetTran_MATRIX(MATRIX *m, double tx, double ty, double tz) {
  Assert_SYS(m != nullptr);
  *m = kIdentity;
  m->m[3][0] = tx;
  m->m[3][1] = ty;
  m->m[3][2] = tz;
}

void SetRotation_MATRIX(MATRIX *m, double ax, double ay, double az) {
  TRACE_FRAME();
  Assert_SYS(m != nullptr);
  // Degrees become radians before the sines and cosines. For example, az = 90 with ax = ay = 0
  // gives m[0][1] = -1 and m[1][0] = 1, which turns the row point (1, 0, 0) into (0, -1, 0).
  constexpr double kOver180 = 1.0 / 180.0;
  const double pi = M_PI;
  ax = ax * kOver180 * pi;
  ay = ay * kOver180 * pi;
  az = az * kOver180 * pi;
  const double cx = std::cos(ax), sx = std::sin(ax);
  const double cy = std::cos(ay), sy = std::sin(ay);
  const double cz = std::cos(az), sz = std::sin(az);
  *m = kIdentity;
  m->m[0][0] = cz * cy - sz * sy * sx;
  m->m[0][1] = -sz * cy - cz * sy * sx;
  m->m[0][2] = -sy * cx;
  m->m[1][0] = sz * cx;
  m->m[1][1] = cz * cx;
  m->m[1][2] = -sx;
  m->m[2][0] = sz * cy * sx + cz * sy;
  m->m[2][1] = sx * cz * cy - sz * sy;
  m->m[2][2] = cx * cy;
}

int16_t sIsNormal_MATRIX(const MATRIX *m) {
  Assert_SYS(m != nullptr);
  // The test is exact, so an off-diagonal 1e-300 makes the matrix full; -0.0 still passes as zero.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!kNormalFree[r][c] && m->m[r][c] != 0.0) return 0;
  return 1;
}

int16_t sEqual_MATRIX(const MATRIX *a, const MATRIX *b) {
  Assert_SYS(a != nullptr && b != nullptr);
  // The comparison is a negated <=, so a NaN element never counts as equal.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!(std::fabs(a->m[r][c] - b->m[r][c]) <= kEqualTolerance)) return 0;
  return 1;
}

// Because of the tolerance, a translation of 1e-10 still counts as empty, and the choosers then
// pick the copying forms.
int16_t sIsEmpty_MATRIX(const MATRIX *m) { return sEqual_MATRIX(m, &kIdentity); }

void ConstMul_MATRIX(const MATRIX *src, double factor, MATRIX *dst) {
  Assert_SYS(src != nullptr && dst != nullptr);
  // Each element is read just before the same element is written, which is why dst may be src.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) dst->m[r][c] = src->m[r][c] * factor;
}

void Multiply_MATRIX(const MATRIX *a, const MATRIX *b, MATRIX *c) {
  Assert_SYS(a != nullptr && b != nullptr && c != nullptr);
  Assert_SYS(c != a && c != b);
  const double(*x)[4] = a->m;
  const double(*y)[4] = b->m;
  // Row i of c is row i of a times b, and all of a's rows are read while c is written, which is
  // why c must not alias a or b.
  for (int i = 0; i < 4; ++i) {
    c->m[i][0] = x[i][0] * y[0][0] + x[i][1] * y[1][0] + x[i][2] * y[2][0] + x[i][3] * y[3][0];
    c->m[i][1] = x[i][0] * y[0][1] + x[i][1] * y[1][1] + x[i][2] * y[2][1] + x[i][3] * y[3][1];
    c->m[i][2] = x[i][0] * y[0][2] + x[i][1] * y[1][2] + x[i][2] * y[2][2] + x[i][3] * y[3][2];
    c->m[i][3] = x[i][0] * y[0][3] + x[i][1] * y[1][3] + x[i][2] * y[2][3] + x[i][3] * y[3][3];
  }
}
