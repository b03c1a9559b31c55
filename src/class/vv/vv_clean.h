// Dummy removal and regular resampling of typed vectors, in place.
//
// Statuses are 16-bit: 0 success, 1 failure with the failing service's
// records on the error stack.  Null or wrong-tagged vectors are fatal
// assertions.
#pragma once
#include <cstdint>

struct VV;

// Removes empty strings from a string vector (a numeric one is a fatal
// assertion).
int16_t sRemoveEmptyStringVV(VV *vv);
// Removes dummies (empty strings from a string vector), keeping the order
// of the rest.
int16_t sRemoveDummy_VV(VV *vv);
// Over the shortest length, removes every position at which any of the
// vectors holds a dummy; every vector ends with the same length.
int16_t sRemoveDummy2_VV(VV *a, VV *b);
int16_t sRemoveDummy3_VV(VV *a, VV *b, VV *c);

// Resamples a vector of samples at x0 + k * dx onto x0' + j * dx' for
// j = 0 .. n' - 1 (n' < 0: as many as fit before the last input sample),
// linearly between samples; outside the input and next to dummies the
// result is the dummy.  Undefined starts are 0, undefined increments 1.
// mode is 0 or 1 (the same).  Increments not above 0 fail with 20371 /
// 20372, results beyond 2147483647 elements with 20348; the vector is then
// unchanged.
int16_t sResample_VV(VV *vv, double x0, double dx, double x0New, double dxNew, int32_t nNew, int16_t mode);
// The same for samples of width elements each.
int16_t sResampleVV(VV *vv, int32_t width, double x0, double dx, double x0New, double dxNew, int32_t nNew,
                    int16_t mode);
