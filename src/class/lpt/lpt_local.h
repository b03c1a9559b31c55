// What the line-pattern module's files share beyond its public header.
#pragma once
#include <cstdint>

struct LPT;

// lAddLine_LPT with the scaling of the values to an absolute sum of 1 done
// only when scale is set: a stream's values are already the table's, and
// scaling them again could move them by a rounding step on every read.
int32_t lAddLineEx_LPT(LPT *lpt, const char *name, int32_t number, int32_t cls, int32_t count, const double *values,
                       int16_t scale);

// Makes room for at least patterns entries in the pattern table and values
// line-pattern values (never shrinking either), so that a reader that knows
// how much follows sizes the arrays once instead of growing and moving them
// step by step; 0, or 1 when the pool has no room (the arrays keep what they
// hold).
int16_t sReserve_LPT(LPT *lpt, int32_t patterns, int32_t values);
