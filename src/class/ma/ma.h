// ma: managed memory blocks, growable arrays of fixed-size elements.
//
// An array starts in its manager form: element i is the 4096-byte block
// i mod 16 of a blob of the memory manager, locked to be used and unlocked
// afterwards (marked modified when written).  It can be moved once into one
// block of the memory pool (its memory form), where every element keeps a
// given number of bytes and locking is plain address arithmetic.  An array
// has no lock of its own: callers serialise their use of one array.
#pragma once
#include <cstdint>

struct AP;
struct MA;

constexpr uint32_t kTag_MA = 0x4D412020;

// A new array of count elements, or null with an error record (20042 for a
// count of 0, 20051 for too many blobs, or the manager's or pool's error).
MA *hCreat_MA(AP *ap, uint32_t count);
void Destr_MA(MA *array);
// 0 success, 1 failure with an error record; elements that stay keep their
// contents, new ones are not cleared.
int16_t ReDim_MA(MA *array, uint32_t count);
// Moves the array into one pool block keeping the first elementSize
// (1 to 4096) bytes of every element; 0 success, 1 failure (the array
// stays as it was).
int16_t sMakeMemBased_MA(MA *array, uint32_t elementSize);
// The address of the array's element-base field (memory form only): it
// follows the elements when ReDim_MA moves them.
void **pGetMemoryStorage_MA(MA *array);
// The address of element i (i below the count).
void *pLockElem_MA(MA *array, uint32_t i);
void UnLockElem_MA(MA *array, uint32_t i, int16_t modified);
