// math: complex arithmetic on pairs of doubles, transfer of sign and a
// truncating floating-point remainder, for the projection methods.  No
// state; results go to the caller's doubles.
#pragma once

// The double dummy, both parts of a quotient by zero.
constexpr double kDummy_MATH = -1.0e32;

// The complex operations assert that both outputs are given (fatal).
void ComplexAdd_MATH(double re1, double im1, double re2, double im2, double *re, double *im);
void ComplexMul_MATH(double re1, double im1, double re2, double im2, double *re, double *im);
// (re1 + i im1) / (re2 + i im2); a divisor of exactly (0, 0) gives the dummy
// in both parts.
void ComplexDiv_MATH(double re1, double im1, double re2, double im2, double *re, double *im);

// |a| when b >= 0 (a zero b of either sign counts as positive), else -|a|.
// An operand that is not a number takes the negating branch.
double rSign_MATH(const double *a, const double *b);
// a - t.b with t = a / b truncated towards zero: the result has the sign of
// a, or is 0.  b = 0 gives a value that is not finite.
double rMod_MATH(const double *a, const double *b);
