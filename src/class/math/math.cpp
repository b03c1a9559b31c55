// Complex arithmetic, sign transfer and remainder.
#include "math/math.h"

#include <cmath>

#include "sys/sys.h"
#include "trace.h"

void ComplexAdd_MATH(double re1, double im1, double re2, double im2, double *re, double *im) {
  TRACE_FRAME();
  Assert_SYS(re != nullptr && im != nullptr);
  *re = re1 + re2;
  *im = im1 + im2;
}

void ComplexMul_MATH(double re1, double im1, double re2, double im2, double *re, double *im) {
  TRACE_FRAME();
  Assert_SYS(re != nullptr && im != nullptr);
  *re = re1 * re2 - im1 * im2;
  *im = im2 * re1 + re2 * im1;
}

void ComplexDiv_MATH(double re1, double im1, double re2, double im2, double *re, double *im) {
  TRACE_FRAME();
  Assert_SYS(re != nullptr && im != nullptr);
  if (re2 == 0.0 && im2 == 0.0) {
    *re = kDummy_MATH;
    *im = kDummy_MATH;
    return;
  }
  double k = 1.0 / (re2 * re2 + im2 * im2);
  *re = (re1 * re2 + im1 * im2) * k;
  *im = (re2 * im1 - im2 * re1) * k;
}

double rSign_MATH(const double *a, const double *b) {
  // Both tests are written so that an unordered operand takes the
  // negating branch; a zero a of either sign passes unchanged.
  double value = *a;
  if (!(value >= 0.0)) value = -value;
  if (!(*b >= 0.0)) value = -value;
  return value;
}

double rMod_MATH(const double *a, const double *b) {
  double q = *a / *b;
  if (q >= 0.0) return *a - std::floor(q) * *b;
  return *a - -std::floor(-q) * *b;
}
