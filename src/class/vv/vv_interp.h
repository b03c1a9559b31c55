// vv_interp: ordering, interpolation and gap filling of numeric vectors.
// Every algorithm works on doubles: a vector of another numeric type goes
// through a Double work copy on the same application object and comes back
// converted (dummies stay dummies).  An element is missing when it is its
// type's dummy; a NaN counts as a value.
//
// Statuses are 0 for success and 1 for failure with records on the calling
// thread's error stack; broken preconditions are fatal assertions.
#pragma once
#include <cstdint>

struct VV;

// ---------------------------------------------------------------- order
// Order codes of Order_VV.
constexpr int32_t kOrderNone_VV = 0;
constexpr int32_t kOrderIncreasing_VV = 1;
constexpr int32_t kOrderDecreasing_VV = 2;

// Direction of a numeric vector from its neighbouring pairs; pairs with a
// dummy are skipped and an unordered pair (NaN) counts as equal.  order is
// 0 when the direction changes (the scan stops there), when nothing could
// be compared or when every compared pair is equal; repeat is 1 when a
// compared pair was equal.  1 (both outputs 0) when no cursor could be had.
int16_t Order_VV(VV *vv, int32_t *order, int16_t *repeat);

// ---------------------------------------------------------------- interpolation by method
// Kernel codes of sSpline_VV.
constexpr int32_t kSplineLinear_VV = 0;
constexpr int32_t kSplineCubic_VV = 1;
constexpr int32_t kSplineAkima_VV = 2;
constexpr int32_t kSplineNearest_VV = 3;

// Evaluates the function given by the points (x[j], y[j]) at the n
// positions k * dx + x0 into out (resized to n).  X must be strictly
// increasing (20332) and neither vector may hold dummies (20333); dx must
// be positive and finite (20335).  Positions further than ext beyond the
// data, and positions inside an interval wider than gap (gap > 0) that lie
// further than ext from both its ends, get the dummy.  Empty data give n
// dummies.  A failed check leaves out as it was.
int16_t sSpline_VV(VV *x, VV *y, VV *out, int32_t n, double x0, double dx, double gap, double ext,
                   int32_t method);

// ---------------------------------------------------------------- gap filling
// Fills the dummies of a vector in place by linear prediction with
// maximum-entropy filters, predicting every gap from both sides and
// blending the two.
//   edge   0 leaves the dummies before the first and after the last value,
//          1 predicts them from one side, 2 treats the vector as circular
//   roll   1 linear, 2 smooth roll-offs and blends
//   fill   value a limited prediction relaxes to; the dummy means the mean
//          of the values
//   limit  points predicted from each side of a gap (0: all); the rest of
//          the gap is fill
//   length largest filter length (0: 32, at most 256)
//   points largest number of known points per filter (0: twice length, at
//          most 256; a negative count fails with 20336)
// A vector without values is left as it is.
int16_t sPredict_VV(VV *vv, int16_t edge, int16_t roll, double fill, int32_t limit, int32_t length,
                    int32_t points);

// Gap-filling methods of sInterp_VV.
constexpr int32_t kInterpNearest_VV = 1;
constexpr int32_t kInterpLinear_VV = 2;
constexpr int32_t kInterpCubic_VV = 3;
constexpr int32_t kInterpAkima_VV = 4;
constexpr int32_t kInterpPredict_VV = 5;

// Fills the dummy gaps of a vector, with the element index as abscissa.
// method: 1 nearest, 2 linear, 3 cubic spline, 4 Akima, 5 prediction;
// another code leaves the inner gaps.  edge says what becomes of the
// dummies before the first and after the last value: 0 dummy, 1 the
// method's own continuation, 2 constant, 3 linear.  A vector without values
// becomes all zeros when edge is not 0.
int16_t sInterp_VV(VV *vv, int32_t method, int32_t edge);
// With a gap limit (0: none): an inner gap whose neighbours are more than
// gapLimit positions apart is filled only within extension positions of
// either end; the spline methods also stop extension positions beyond the
// data.  Methods 1, 2 and 5 ignore both.
int16_t sInterpGap_VV(VV *vv, int32_t method, int32_t edge, int32_t gapLimit, int32_t extension);
