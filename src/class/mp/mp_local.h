// Inside the memory pool: the control block, heap slots, size buckets and
// the layout of a block.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "ap/ap.h"
#include "mp/mp.h"
#include "port/port_heap.h"
#include "sync/sync.h"
#include "sys/sys.h"
#include "trac/trac.h"

constexpr int32_t kSlotCountMP = 64;
constexpr int32_t kBucketCountMP = 18;
constexpr int32_t kBucketBaseMP = 4096;
constexpr int32_t kNoBucketWordMP = 0xFFFF;
constexpr int32_t kSlotValueBaseMP = 1000;
constexpr int32_t kSizeSettingMP = 2147483647;
constexpr int32_t kStackStepMP = 256;  // bucket stack growth, in entries

// Sizes, after rounding up to a multiple of 8.
constexpr int64_t kLargeLimitMP = 16777215;   // with kNoLarge_MP
constexpr int64_t kSizeLimitMP = 167772150;   // always

// A block: [pad][header][data area][trailer].  The header and the trailer
// are the same seven words; the pad keeps the data area aligned to 16 bytes
// and is not part of the guarded layout, whose size is data area + 56.
struct BlockWordsMP {
  int32_t index;   // tracker index of the block's entry
  int32_t total;   // data area + 56
  int32_t size;    // requested size
  int32_t bucket;  // low 16 bits: bucket index, 0xFFFF none; high 16 bits zero
  int32_t owner;   // heap slot whose heap holds the block
  int32_t number;  // allocation number
  int32_t latest;  // heap slot of the thread of the latest allocation
};
static_assert(sizeof(BlockWordsMP) == 28, "guard words must be seven 32-bit words");

constexpr int32_t kGuardBytesMP = 56;
constexpr size_t kPadBytesMP = 4;
constexpr size_t kHeadBytesMP = kPadBytesMP + sizeof(BlockWordsMP);
constexpr size_t kExtraBytesMP = kHeadBytesMP + sizeof(BlockWordsMP);
static_assert(kHeadBytesMP % 16 == 0, "the data area must stay aligned to 16 bytes");

inline unsigned char *BlockStartMP(void *data) { return static_cast<unsigned char *>(data) - kHeadBytesMP; }
inline void *DataOfMP(void *start) { return static_cast<unsigned char *>(start) + kHeadBytesMP; }
inline BlockWordsMP *HeaderMP(void *data) {
  return reinterpret_cast<BlockWordsMP *>(static_cast<unsigned char *>(data) - sizeof(BlockWordsMP));
}
inline BlockWordsMP *TrailerMP(void *data, int32_t area) {
  return reinterpret_cast<BlockWordsMP *>(static_cast<unsigned char *>(data) + area);
}

// Small blocks (data areas up to kSmallAreaMP bytes) are carved from spans:
// 64 KiB regions aligned to their size that hold blocks of one data-area
// size only and belong to one heap slot.  A freed small block stays in its
// span, filled with 0xCC, on its slot's list for its size, so that its
// header is always readable: a second free finds the fill instead of guard
// words.  A process-wide map from address to span tells a small block of a
// pool from any other pointer without reading the pointed-to memory.
constexpr int32_t kSmallAreaMP = 1024;
constexpr int32_t kSmallClassesMP = kSmallAreaMP / 8;
constexpr size_t kSpanBytesMP = 65536;
constexpr size_t kSpanHeadBytesMP = 64;

struct SpanMP {
  SpanMP *next;   // the slot's spans, for the pool's destruction
  MP *pool;
  int32_t area;   // data area of its blocks
  int32_t stride; // bytes from one block to the next
};
static_assert(sizeof(SpanMP) <= kSpanHeadBytesMP, "span header too large");

// A lock taken by one atomic exchange and released by one store: the small
// blocks' lists are held for a few instructions only.
class SpinLockMP {
public:
  void lock() {
    while (taken_.exchange(1, std::memory_order_acquire) != 0)
      while (taken_.load(std::memory_order_relaxed) != 0) std::this_thread::yield();
  }
  void unlock() { taken_.store(0, std::memory_order_release); }

private:
  std::atomic<uint32_t> taken_{0};
};

// The free lists and the spans of one heap slot, under the slot's lock.
struct SmallCacheMP {
  SpinLockMP lock;
  unsigned char *free[kSmallClassesMP];  // freed blocks, linked through their data areas
  unsigned char *bump[kSmallClassesMP];  // unused part of the latest span of the size
  unsigned char *end[kSmallClassesMP];
  SpanMP *spans;
  std::atomic<int32_t> live;  // small blocks handed out; changed under the lock
};

// The span that holds the address, or null when no pool's span does.
SpanMP *SpanOfMP(const void *address);
// A new span of the pool for blocks of the data area, or null.
SpanMP *NewSpanMP(MP *pool, int32_t area);
// Forgets and frees the span.
void DropSpanMP(SpanMP *span);
inline int32_t SpanStrideMP(int32_t area) {
  return static_cast<int32_t>((static_cast<size_t>(area) + kExtraBytesMP + 15) & ~size_t{15});
}

// One cache line per slot: the counters of threads in different slots are
// updated at every allocation and must not share a line.
struct alignas(64) HeapSlotMP {
  std::atomic<port::Heap *> heap;   // null: no heap yet
  int32_t threads;                  // threads assigned, under the table lock
  std::atomic<int32_t> live;        // live heap blocks (small ones: cache->live)
  std::atomic<int32_t> counter;     // allocations made by the slot's threads
  SmallCacheMP *cache;              // made with the heap
};

struct BucketMP {
  int32_t capacity;
  int32_t count;
  void **stack;  // a block of the pool
  SYNC *lock;
};

// The heap blocks (those that are not small) handed out to callers, with
// the size of their data areas.  A pointer is checked here before its guard words are read, so that a block
// freed twice, a pointer into the middle of a block or one that the pool
// never handed out is reported instead of read.
class LiveSetMP {
public:
  // False when there is no memory to record the block.
  bool Insert(const void *data, int32_t area);
  // Removes the block; false when it is not live.
  bool Take(const void *data, int32_t *area);
  bool Find(const void *data, int32_t *area);

private:
  static constexpr int32_t kShards = 64;
  struct alignas(64) Shard {
    std::mutex lock;
    std::unordered_map<uintptr_t, int32_t> areas;
  };
  Shard &ShardOf(const void *data);
  Shard shards_[kShards];
};

struct MP {
  AP *ap;
  port::Heap *controlHeap;
  int32_t sizeSetting;
  int32_t slotCount;
  HeapSlotMP *slots;  // inside slotTable, aligned to its cache lines
  void *slotTable;
  SYSTLS *threadSlot;
  SYNC *tableLock;
  ITRAC *tracker;
  BucketMP buckets[kBucketCountMP];
  int16_t noBucket;
  LiveSetMP *live;
  uint32_t tag;
};

inline void AssertPoolMP(const MP *pool) {
  Assert_SYS(pool != nullptr);
  Assert_SYS(pool->tag == kTag_MP);
}

inline int64_t RoundSizeMP(int32_t size) { return (static_cast<int64_t>(size == 0 ? 1 : size) + 7) & ~int64_t{7}; }

// Internal operations.
int32_t iBucketMP(int64_t size);
void *lAttachThreadHeapMP(void *context);
void DetachThreadHeapMP(void *value, void *context);
void SetLowFragmentationMP(port::Heap *heap);
int16_t sAddToBucketMP(MP *pool, void *data, int32_t bucket);
void *pPopBucketMP(MP *pool, int32_t bucket);
int16_t sAddResourceMP(void *context, void *value, void *userData, const char *function,
                       const char *file, int32_t line, int32_t count, const char *const *names,
                       const int32_t *lines);
// Checks the guard words and the tail of a block whose data area is known.
void CheckBlockMP(void *data, int32_t area, const char *function);
// Removes the block's tracker entry and returns it to its heap.
void ReleaseBlockMP(MP *pool, void *data, int32_t area, const char *function);

// A block's address as the Long that the reports show.
int32_t AddressLongMP(const void *pointer);
