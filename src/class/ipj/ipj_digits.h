// The tolerant comparison of doubles on which comparisons of coordinate
// systems and warps rest: equality to a number of significant digits.
#pragma once
#include <cstdint>

// true when a and b agree to digits significant decimal digits (0 to 17;
// 0 means exact equality): each is rounded to that many digits and then to
// the mantissa bits those digits need, and the results must be equal.  Two
// dummies agree at any count; a NaN agrees with nothing.  No trace frame.
bool fCompDouble_IPJ(double a, double b, int32_t digits);
