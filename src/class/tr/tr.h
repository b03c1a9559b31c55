// tr: trend surfaces.  A bivariate polynomial z = f(x, y) of order 0 to 3
// is fitted to scattered points by least squares; points are folded into
// running sums of the normal equations as they arrive, so none is stored.
// Coefficient i multiplies term i of
//   order 0: 1
//   order 1: 1, x, y
//   order 2: 1, x, y, x^2, xy, y^2
//   order 3: 1, x, y, x^2, xy, y^2, x^3, x^2y, xy^2, y^3
// One thread at a time per object.
#pragma once
#include <cstdint>

struct AP;
struct TR;

// Not the text "TR  " in memory order: the number is fixed.
constexpr uint32_t kTag_TR = 0x54522020;
constexpr int32_t kMaxCoefficients_TR = 10;

// The number of coefficients of an order (1, 3, 6, 10).
int32_t lTerms_TR(int32_t order);

// A new trend of order 0..3 (another order is a fatal assertion), or null
// with error 20301 when memory cannot be had.
TR *hCreat_TR(AP *ap, int32_t order);
void Destr_TR(TR *trend);
// Adds one point; a z equal to the double dummy, or to the float dummy
// widened to double, is ignored.  x and y are used as given.
void Next_TR(TR *trend, double x, double y, double z);
// Writes the coefficients (an array of at least lTerms_TR(order) doubles).
// The first solve is kept: later points do not change what later calls
// return.  Without points every coefficient is 0.  1, without an error
// record, when the surface is not determined (fewer points than terms, or
// normal equations that the solver finds singular or too near it, as for
// collinear points at order 1) or no work memory could be had: out and the
// object are then unchanged.  The fit is made on coordinates centred on
// the points' mean and scaled by their spread, so that points far from the
// origin keep their precision; far from the origin the surface's values
// are better taken from rValue_TR than from the plain coefficients.
int16_t sCoef_TR(TR *trend, double *out);
// The value at (x, y) of the surface that sCoef_TR holds, evaluated in the
// centred form it was fitted in; the double dummy before a solve.
double rValue_TR(TR *trend, double x, double y);
