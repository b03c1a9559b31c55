// What the line-pattern module's files share beyond its public header.
#pragma once
#include <cstdint>

struct LPT;

// lAddLine_LPT with the scaling of the values to an absolute sum of 1 done
// only when scale is set: values a table wrote are already scaled, and
// scaling them again could move them by a rounding step on every read.
int32_t lAddLineEx_LPT(LPT *lpt, const char *name, int32_t number, int32_t cls, int32_t count, const double *values,
                       int16_t scale);
// A line pattern read from a stream whose values are already scaled (the
// stream reader tells): lAddLineEx_LPT without scaling, the
// name a 32-byte name field (its text ends at its first zero, at most 31
// bytes; the bytes after it are not kept) and the values given as their
// stream bytes (count little-endian doubles, which are the host's), at any
// alignment, so a reader passes both in place.
int32_t lAddStreamLine_LPT(LPT *lpt, const char *name, int32_t number, int32_t cls, int32_t count,
                           const void *values);

// Makes room for at least patterns entries in the pattern table and values
// line-pattern values (never shrinking either), so that a reader that knows
// how much follows sizes the arrays once instead of growing and moving them
// step by step; 0, or 1 when the pool has no room (the arrays keep what they
// hold).
int16_t sReserve_LPT(LPT *lpt, int32_t patterns, int32_t values);
