// Portability layer: private heaps.
//
// A private heap hands out blocks of its own and, when destroyed, releases
// every block it still holds.  Blocks are aligned to 16 bytes.  A heap made
// with serialisation may be used by several threads at once; one made
// without it belongs to one user at a time, who does the locking.
#pragma once
#include <cstddef>

namespace port {

struct Heap;

// Null when the heap cannot be made.
Heap *HeapCreate(bool serialised);
// Releases the heap and every block it still holds.
void HeapDestroy(Heap *heap);
// A block of at least size bytes, aligned to 16, or null.
void *HeapAlloc(Heap *heap, size_t size);
// Moves or resizes a block, keeping its first bytes; null (and the block
// unchanged) when the heap cannot supply the new size.
void *HeapReAlloc(Heap *heap, void *block, size_t size);
// Returns a block of this heap; null does nothing.
void HeapFree(Heap *heap, void *block);
// Number of blocks the heap holds.
size_t HeapBlockCount(Heap *heap);

}  // namespace port
