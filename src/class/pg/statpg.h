// Statistics of a pager: every valid element of the grid into a statistics
// accumulator, block by block in a sample loop.  It sits above the pager
// with the accumulator, in the images library.
#pragma once
#include <cstdint>

struct PG;
struct ST;

// Adds every valid element to the accumulator, which is not reset first.
// An accumulator without a base gets the pager's first valid element
// (dBase_PG) as its base.  The type's dummy marks an empty cell and is
// passed over uncounted; NaN and the infinities count as dummies.  0, or 1
// on a stop request (the accumulator then holds the blobs done), an
// accumulator that cannot be made or grow, or a block that cannot be
// locked (21204).
int16_t sStatistics_PG(PG *pager, ST *target);
// The first valid element in linear block order (blob by blob, block by
// block, each in memory order), NaN and the infinities not counted as
// valid; the double dummy when there is none, or when a block cannot be
// locked (21204 then stays on the error stack).
double dBase_PG(PG *pager);
