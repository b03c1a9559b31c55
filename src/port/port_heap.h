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

// Memory that an allocator carves itself: bytes (whole stretches of
// kStretchBytes) of fresh zeroed memory starting on a stretch boundary and
// marked for huge pages, so that the system can back each stretch with one
// huge page: its first touch costs one fault instead of one per page, and
// blocks spread over it cost one translation entry instead of one per page.
// Null when memory is short.  UnmapStretches gives it back.
constexpr size_t kStretchBytes = size_t{2} << 20;
unsigned char *MapStretches(size_t bytes);
void UnmapStretches(void *at, size_t bytes);
// The leak checker of a sanitized build looks for pointers to heap blocks in
// the heap, and stretches are not: stretches whose memory holds such
// pointers are shown to it after they are mapped (ScanStretches) and taken
// back before they are given back (UnscanStretches), so that a block that
// only they point to is not reported as leaked.  Nothing in other builds.
void ScanStretches(void *at, size_t bytes);
void UnscanStretches(void *at, size_t bytes);

}  // namespace port
