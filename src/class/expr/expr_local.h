// The kernels of the numeric, date and time functions, shared by the scalar
// and vector forms, and the forms' entry points.
#pragma once
#include <cmath>
#include <cstdint>

#include "expr/expr.h"
#include "gs/gs.h"

namespace expr {

constexpr double D = GS_R8DM;

// A double truncated towards zero into 32 bits; false for NaN, infinities
// and values outside the 32-bit range (the dummy among them).
inline bool Trunc32(double x, int32_t *value) {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return false;
  *value = static_cast<int32_t>(x);
  return true;
}
inline bool Trunc16(double x, int32_t *value) { return Trunc32(x, value) && *value >= -32768 && *value <= 32767; }
inline double LongResult(int32_t value) { return value == GS_S4DM ? D : value; }

inline double ABS(double x) { return std::fabs(x); }
inline double MIN(double a, double b) { return a < b ? a : b; }
inline double MAX(double a, double b) { return a > b ? a : b; }
inline double DIV(double a, double b) {
  int32_t ia, ib;
  if (!Trunc32(a, &ia) || !Trunc32(b, &ib) || ib == 0 || (ia == INT32_MIN && ib == -1)) return D;
  return ia / ib;
}
inline double SIGN(double a, double b) { return a > 0 ? std::fabs(b) : -std::fabs(b); }
inline double CEIL(double x) { return std::ceil(x); }
inline double FLOOR(double x) { return std::floor(x); }
// The whole part plus one away from zero when the fraction is above one
// half: 2.5 gives 2, 2.6 gives 3, -2.7 gives -3.
inline double ROUND(double x) {
  double whole = std::trunc(x);
  if (std::fabs(x - whole) > 0.5) whole += x > 0 ? 1.0 : -1.0;
  return whole;
}
inline double SQRT(double x) { return x < 0 ? D : std::sqrt(x); }
inline double LOG(double x) { return x <= 0 ? D : std::log(x); }
inline double LOG10(double x) { return x <= 0 ? D : std::log10(x); }
inline double Finite(double r) { return std::isfinite(r) ? r : D; }
inline double EXP(double x) { return Finite(std::exp(x)); }
inline double EXP10(double x) { return Finite(std::pow(10.0, x)); }
inline double POW(double a, double b) { return Finite(std::pow(a, b)); }

inline bool Huge(double x) { return x > 1.0e18 || x < -1.0e18; }
inline double SIN(double x) {
  if (Huge(x)) return D;
  double r = std::sin(x);
  return std::isnan(r) ? D : r;
}
inline double COS(double x) {
  if (Huge(x)) return D;
  double r = std::cos(x);
  return std::isnan(r) ? D : r;
}
inline double TAN(double x) { return Huge(x) ? D : Finite(std::tan(x)); }
inline double Hyperbolic(double r) { return r < -9.0e31 || r > 1.0e32 ? D : r; }
inline double SINH(double x) { return Hyperbolic(std::sinh(x)); }
inline double COSH(double x) { return Hyperbolic(std::cosh(x)); }
inline double TANH(double x) { return Hyperbolic(std::tanh(x)); }
inline double ASIN(double x) { return x < -1 || x > 1 ? D : std::asin(x); }
inline double ACOS(double x) { return x < -1 || x > 1 ? D : std::acos(x); }
inline double ATAN(double x) { return std::atan(x); }
inline double ATAN2(double a, double b) { return std::atan2(a, b); }

// Degree forms: the direct functions take degrees, the inverse ones give
// degrees (a dummy stays the dummy).
inline double Degrees(double r) { return r == D ? D : r / kDegree_EXPR; }
inline double SIN_DEG(double x) { return SIN(x * kDegree_EXPR); }
inline double SINH_DEG(double x) { return SINH(x * kDegree_EXPR); }
inline double COS_DEG(double x) { return COS(x * kDegree_EXPR); }
inline double COSH_DEG(double x) { return COSH(x * kDegree_EXPR); }
inline double TAN_DEG(double x) { return TAN(x * kDegree_EXPR); }
inline double TANH_DEG(double x) { return TANH(x * kDegree_EXPR); }
inline double ASIN_DEG(double x) { return Degrees(ASIN(x)); }
inline double ACOS_DEG(double x) { return Degrees(ACOS(x)); }
inline double ATAN_DEG(double x) { return Degrees(ATAN(x)); }
inline double ATAN2_DEG(double a, double b) { return Degrees(ATAN2(a, b)); }

// A dummy bound is no bound; the upper bound wins when both apply.  Selects
// rather than branches: half the values of a typical clip fall outside.
inline double CLIP(double x, double lo, double hi) {
  double r = ((lo != D) & (x < lo)) ? lo : x;
  r = ((hi != D) & (x > hi)) ? hi : r;
  return x == D ? D : r;
}
inline double WINDOW(double x, double lo, double hi) {
  const bool out = (x == D) | ((hi != D) & (x > hi)) | ((lo != D) & (x < lo));
  return out ? D : x;
}

// Dates and times (out of line: they go through the date services).
double DATE(double y, double m, double d);
double DATE_FROM_LONG(double j);
double DATE_TO_LONG(double date);
double DATE_YEAR(double date);
double DATE_MONTH(double date);
double DATE_DAY(double date);
double TIME(double h, double m, double s);
double TIME_FROM_LONG(double s);
double TIME_TO_LONG(double t);
double TIME_FROM_SECONDS(double s);
double TIME_TO_SECONDS(double t);
double TIME_HOUR(double t);
double TIME_MIN(double t);
double TIME_SEC(double t);

// ---------------------------------------------------------------- vector loops
// Selected elements with a dummy argument get the dummy; the others the
// kernel's value.  Unselected elements keep their result.

// Calls body(i) for every selected element, in order.  The selected indices
// of each run of elements are gathered first, without a branch, so that a
// mask of mixed flags costs no mispredicted branch per element.
template <typename Body>
inline void ForSelected(const int32_t *mask, int32_t n, Body body) {
  constexpr int32_t kRun = 256;
  int32_t picked[kRun];
  for (int32_t first = 0; first < n; first += kRun) {
    const int32_t end = n - first < kRun ? n : first + kRun;
    int32_t count = 0;
    for (int32_t i = first; i < end; ++i) {
      picked[count] = i;
      count += mask[i] != 0;
    }
    for (int32_t k = 0; k < count; ++k) body(picked[k]);
  }
}
template <double (*F)(double)>
void Vector1(const double *a, int32_t, double *out, int32_t, const int32_t *mask, int32_t n) {
  if (mask) {
    ForSelected(mask, n, [&](int32_t i) { out[i] = a[i] == D ? D : F(a[i]); });
  } else {
    for (int32_t i = 0; i < n; ++i) out[i] = a[i] == D ? D : F(a[i]);
  }
}

template <double (*F)(double, double)>
void Vector2(const double *a, int32_t, const double *b, int32_t, double *out, int32_t, const int32_t *mask, int32_t n) {
  if (mask) {
    ForSelected(mask, n, [&](int32_t i) { out[i] = ((a[i] == D) | (b[i] == D)) ? D : F(a[i], b[i]); });
  } else {
    for (int32_t i = 0; i < n; ++i) out[i] = ((a[i] == D) | (b[i] == D)) ? D : F(a[i], b[i]);
  }
}

template <double (*F)(double, double, double)>
void Vector3(const double *a, int32_t, const double *b, int32_t, const double *c, int32_t, double *out, int32_t,
             const int32_t *mask, int32_t n) {
  if (mask) {
    ForSelected(mask, n,
                [&](int32_t i) { out[i] = ((a[i] == D) | (b[i] == D) | (c[i] == D)) ? D : F(a[i], b[i], c[i]); });
  } else {
    for (int32_t i = 0; i < n; ++i) out[i] = ((a[i] == D) | (b[i] == D) | (c[i] == D)) ? D : F(a[i], b[i], c[i]);
  }
}

// Range tests: only the first argument's dummy makes the dummy; the kernel
// treats dummy bounds itself.
template <double (*F)(double, double, double)>
void VectorRange(const double *a, int32_t, const double *b, int32_t, const double *c, int32_t, double *out, int32_t,
                 const int32_t *mask, int32_t n) {
  if (mask) {
    ForSelected(mask, n, [&](int32_t i) { out[i] = F(a[i], b[i], c[i]); });
  } else {
    for (int32_t i = 0; i < n; ++i) out[i] = F(a[i], b[i], c[i]);
  }
}

// DIV and CLIP (expr_vector.cpp), SIN and ATAN2 (expr_trig.cpp) run their
// vector loops in SIMD registers: 4 lanes with AVX2, 2 with SSE2, 1
// (element by element) without.  Tests lower the limit to reach the
// narrower loops on any processor.
int32_t SimdLanes();
void LimitSimdLanes(int32_t lanes);

// True when out[0, n) overlaps arg[0, n) without being the same array: such
// a call takes the element-by-element loop, whose order of reads and writes
// the caller may rely on.
inline bool Skewed(const double *out, const double *arg, int32_t n) {
  const auto o = reinterpret_cast<uintptr_t>(out), a = reinterpret_cast<uintptr_t>(arg);
  const uintptr_t bytes = static_cast<uintptr_t>(n) * sizeof(double);
  return o != a && o < a + bytes && a < o + bytes;
}

template <>
void Vector1<SIN>(const double *a, int32_t, double *out, int32_t, const int32_t *mask, int32_t n);
template <>
void Vector2<ATAN2>(const double *a, int32_t, const double *b, int32_t, double *out, int32_t, const int32_t *mask,
                    int32_t n);
template <>
void Vector2<DIV>(const double *a, int32_t, const double *b, int32_t, double *out, int32_t, const int32_t *mask,
                  int32_t n);
template <>
void VectorRange<CLIP>(const double *a, int32_t, const double *b, int32_t, const double *c, int32_t, double *out,
                       int32_t, const int32_t *mask, int32_t n);

// ---------------------------------------------------------------- string and table forms
double STRLEN(const char *s);
void SUBSTR(char *out, int32_t outSize, const char *s, double start, double count);
double FINDSTR(const char *s, const char *sub);
double FINDROW(MT *set, const char *table, const char *field, const char *value);
void TABLELOOKUP(MT *set, char *out, int32_t outSize, const char *table, const char *field, double row);

void VectorSTRLEN(const char *s, int32_t ws, double *out, int32_t wOut, const int32_t *mask, int32_t n);
void VectorSUBSTR(const char *s, int32_t ws, const double *start, int32_t wStart, const double *count, int32_t wCount,
                  char *out, int32_t wOut, const int32_t *mask, int32_t n);
void VectorFINDSTR(const char *s, int32_t ws, const char *sub, int32_t wSub, double *out, int32_t wOut,
                   const int32_t *mask, int32_t n);
void VectorFINDROW(MT *set, const char *table, int32_t wTable, const char *field, int32_t wField, const char *value,
                   int32_t wValue, double *out, int32_t wOut, const int32_t *mask, int32_t n);
void VectorTABLELOOKUP(MT *set, const char *table, int32_t wTable, const char *field, int32_t wField,
                       const double *row, int32_t wRow, char *out, int32_t wOut, const int32_t *mask, int32_t n);

}  // namespace expr
