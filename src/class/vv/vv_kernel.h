// The interpolation kernels behind sSpline_VV, and the filter estimator
// behind sPredict_VV, open to the module and its tests.
//
// A kernel evaluates the data points (X[j], Y[j]), j = 0..m-1, read through
// the cursors x and y, at the positions k * dx + x0, k = 0..n-1, and writes
// them in order through out.  All three cursors are on Double vectors; X and
// Y have the same length m >= 1, X is strictly increasing, neither holds
// dummies, and out's vector holds at least n elements.  Positions outside
// [X[0] - E - t, X[m-1] + E + t], E = ext * 1.0001 and t the kernel's
// tolerance, get the dummy; with gap > 0, so do positions inside an
// interval wider than gap that lie further than E + t from both its ends.
#pragma once
#include <cstdint>

struct VVV;

// Straight segments; the end segments continue beyond the data.  t = dx/1000.
int16_t sLinearVV(VVV *x, VVV *y, VVV *out, int32_t n, double x0, double dx, double gap, double ext);
// The nearer point's value (a tie takes the right-hand one).  t = 0.
int16_t sNearestVV(VVV *x, VVV *y, VVV *out, int32_t n, double x0, double dx, double gap, double ext);
// Akima's spline, continued by added points whose increments halve.  t = 0.
// Fewer than 3 points: the linear kernel.
int16_t sAkimaVV(VVV *x, VVV *y, VVV *out, int32_t n, double x0, double dx, double gap, double ext);
// The cubic spline whose end slopes are those of the parabolas through the
// three end points.  t = dx * 1e-6.  Fewer than 3 points: the linear kernel.
// 1 when its work vectors cannot be had.
int16_t sCubicVV(VVV *x, VVV *y, VVV *out, int32_t n, double x0, double dx, double gap, double ext);
// The spline's coefficients for m >= 3 points: on interval i,
// y = Y[i] + u * (b[i] + u * (c[i] + u * d[i])), u = x - X[i]; b[m-1] is the
// slope at the last point.  b, c and d are cursors on memory-based Double
// vectors of length m.
int16_t sCubicCoefVV(VVV *x, VVV *y, VVV *b, VVV *c, VVV *d);

// Burg's maximum-entropy estimate of the prediction-error filter a[0..order-1]
// (a[0] = 1) of the n points in f, with b a copy of them (both are used up);
// refl[1..order-1] receives the reflection coefficients, refl[0] = -1.
void sMemcoefPredVV(int32_t n, double *f, double *b, int32_t order, double *a, double *refl);
