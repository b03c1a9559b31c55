// mm: the seam tests and tools use to look into a manager and to move its
// LRU clock.  Nothing in the product calls it.
#pragma once
#include <cstdint>

struct MM;

// The sizes a manager was made with, what it holds and how far its tables
// have grown: chunks of 1024 blobs made, memory blobs ever used; and the
// views of freed blobs kept mapped.
struct MMSIZES_MM {
  uint32_t memoryMegs;
  uint32_t memoryBlobs;
  uint32_t maxBlobs;
  uint32_t allocated;
  uint32_t lru;
  uint32_t blobChunks;
  uint32_t memoryUsed;
  uint32_t freedViews;
};
void GetSizes_MM(MM *mm, MMSIZES_MM *sizes);

// Sets the LRU clock, the stamp the next unlock counts from.
void SetLRUClock_MM(MM *mm, uint32_t value);
