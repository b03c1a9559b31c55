// Generic record sort (part of gs.h).
#pragma once
#include <cstdint>

// ---------------------------------------------------------------- record sort
// Orders two records: above zero when a orders after b, below zero when
// before, zero when they are equal.  user is the pointer given to sSort_GS.
using SortCompare_GS = int16_t (*)(const void *a, const void *b, void *user);

// Sorts count records of size bytes (1 to 16384) from base in place: a
// non-recursive quicksort with median-of-three pivots and insertion sort for
// ranges of fewer than eight records; it allocates nothing and is not
// stable.  Returns 0 when sorted, 1 when its fixed stack of 25 pending
// ranges ran out (the array is then partly sorted; only arrays of hundreds
// of millions of records can need that many).
int16_t sSort_GS(void *base, int16_t size, int32_t count, SortCompare_GS compare, void *user);
// Exchanges the bytes of two records; a size of 0 or less does nothing.
void Swap_GS(void *a, void *b, int16_t size);
