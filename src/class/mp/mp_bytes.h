// Blocks whose size is computed in 64 bits (counts times sizes of buffers
// and caches): the pool hands out 32-bit sizes only.
#pragma once
#include <cstdint>

#include "mp/mp.h"

// A block of the given size, or null: a size outside 1..2^31 - 1 is refused
// with 20051 naming it ("%1") and the largest size ("%2"), as the pool
// refuses a block it cannot hand out; otherwise as IAlloc_MP.
void *pAllocBytes_MP(MP *pool, int64_t bytes, const char *function, const char *file, int32_t line);
