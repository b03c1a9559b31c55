// Inside the memory pool: the control block, heap slots, size buckets and
// the layout of a block.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include <sanitizer/asan_interface.h>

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

// Under the address sanitizer the data area of a free small block is
// poisoned, so that a write through a stale pointer is reported where it
// happens instead of corrupting the free list that runs through the data
// areas.  Without the sanitizer both are empty.
inline void PoisonFreeAreaMP(void *data, int32_t area) {
  ASAN_POISON_MEMORY_REGION(data, static_cast<size_t>(area));
  static_cast<void>(data);
  static_cast<void>(area);
}
inline void UnpoisonAreaMP(void *data, size_t bytes) {
  ASAN_UNPOISON_MEMORY_REGION(data, bytes);
  static_cast<void>(data);
  static_cast<void>(bytes);
}

// Small blocks (data areas up to kSmallAreaMP bytes) are carved from spans:
// 64 KiB regions aligned to their size that hold blocks of one data-area
// size only and belong to one thread cache.  A freed small block stays in
// its span, filled with 0xCC, on a free list, so that its header is always
// readable: a second free finds the fill instead of guard words.  A
// process-wide map from address to span tells a small block of a pool from
// any other pointer without reading the pointed-to memory.
constexpr int32_t kSmallAreaMP = 2048;
constexpr int32_t kSmallClassesMP = kSmallAreaMP / 8;
constexpr size_t kSpanBytesMP = 65536;
constexpr size_t kSpanHeadBytesMP = 128;

struct ThreadCacheMP;

// A span is filled block by block as its blocks are first carved, so that a
// new span costs only the pages that its blocks reach; the part not carved
// yet holds no block, and a pointer into it is refused.
//
// Each size has one current span in its cache, whose free blocks make the
// cache's free list of the size, the one that allocations pop.  The other
// spans of the size keep their free blocks on lists of their own; those
// with free blocks wait on the size's list of partial spans, the span that
// last gained a free block first, and the next of them becomes current when
// the current one has no block left.  A span that is not current and whose
// carved blocks are all free goes back to the spans of the process, so
// that the blocks of a size stay packed on few spans whatever ran before;
// only one such span of each size stays with a cache that has an owner,
// for the size's next span, so that a size whose blocks fill a span and a
// little more does not give a span back and carve a new one over and over.
//
// The first blocks of each size come from shared spans of their cache,
// which hold blocks of many sizes packed one after the other: a size that
// is asked for only a few times then costs no page of its own.  A shared
// span records the size of each of its blocks in a table of one byte per
// 16 bytes of the span (the block's size class plus one at the place of
// its data area, 0 elsewhere), which lies after the span's header.  A size
// opens spans of its own once its blocks in shared spans reach
// kSharedBytesMP.  Freed blocks of shared spans go onto the free list of
// their size in the cache, and shared spans live as long as their cache.
struct SpanMP {
  SpanMP *next;          // the spans of its cache, for release and the pool's destruction
  SpanMP *prev;
  MP *pool;
  ThreadCacheMP *cache;  // the cache whose free lists take its blocks back
  int32_t area;          // data area of its blocks; 0: a shared span
  int32_t stride;        // bytes from one block to the next
  uint64_t divisor;      // 2^64 / stride rounded up: n is a multiple of the stride when n * divisor < divisor
  std::atomic<uint32_t> carved;  // offset of the end of the blocks carved so far; the owner writes
  int32_t freeCount;     // blocks on its own free list (none while it is current)
  unsigned char *free;   // its own free list, linked through the data areas
  SpanMP *partialNext;   // the partial spans of its size in its cache
  SpanMP *partialPrev;
};
static_assert(sizeof(SpanMP) <= kSpanHeadBytesMP, "span header too large");
static_assert(kSpanHeadBytesMP % 16 == 0, "blocks of a span must stay aligned");

constexpr size_t kSharedTableBytesMP = kSpanBytesMP / 16;
constexpr size_t kSharedFirstMP = kSpanHeadBytesMP + kSharedTableBytesMP;  // offset of the first block
constexpr int32_t kSharedAreaLimitMP = kSmallAreaMP - 8;  // largest data area in shared spans
constexpr uint32_t kSharedBytesMP = 4096;
static_assert(kSharedFirstMP % 16 == 0, "blocks of a shared span must stay aligned");
static_assert(kSharedAreaLimitMP / 8 <= 255, "a size class plus one must fit a byte");

inline std::atomic<uint8_t> *SharedTableMP(const SpanMP *span) {
  return reinterpret_cast<std::atomic<uint8_t> *>(reinterpret_cast<uintptr_t>(span) + kSpanHeadBytesMP);
}
inline SpanMP *SpanOfStartMP(const void *start) {
  return reinterpret_cast<SpanMP *>(reinterpret_cast<uintptr_t>(start) & ~uintptr_t{kSpanBytesMP - 1});
}

// The map from address to span has two levels: the top one is indexed by
// the address bits above 32, the second by the bits 16 to 31.
constexpr int kSpanLowBitsMP = 16;                     // inside a span
constexpr int kSpanMidBitsMP = 16;                     // second level
constexpr size_t kSpanTopEntriesMP = size_t{1} << 17;  // addresses below 2^49
static_assert(kSpanBytesMP == size_t{1} << kSpanLowBitsMP, "a span is one second-level entry");
using SpanMidTableMP = std::atomic<SpanMP *>;
extern std::atomic<SpanMidTableMP *> g_spanTopMP[kSpanTopEntriesMP];

// The span that holds the address, or null when no pool's span does: two
// loads and no lock, on the path of every free.
inline SpanMP *SpanOfMP(const void *address) {
  const auto a = reinterpret_cast<uintptr_t>(address);
  const size_t top = a >> (kSpanLowBitsMP + kSpanMidBitsMP);
  if (top >= kSpanTopEntriesMP) return nullptr;
  SpanMidTableMP *mid = g_spanTopMP[top].load(std::memory_order_acquire);
  if (!mid) return nullptr;
  return mid[(a >> kSpanLowBitsMP) & ((size_t{1} << kSpanMidBitsMP) - 1)].load(std::memory_order_acquire);
}
// A new span of the pool's cache for blocks of the data area, or null; a
// data area of 0 makes a shared span, with its table of sizes cleared.
SpanMP *NewSpanMP(MP *pool, ThreadCacheMP *cache, int32_t area);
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
  std::atomic<int32_t> live;        // live heap blocks (small ones: in the thread caches)
  std::atomic<int32_t> counter;     // allocations made by the slot's threads
};

// A lock held for a few instructions at a time: taken by one atomic
// exchange and released by one store, so that threads passing each other
// on it never sleep in the kernel.  A waiting thread yields its processor
// after a short spin.  Not recursive.
class SpinLockMP {
public:
  void Lock() {
    while (taken_.exchange(1, std::memory_order_acquire) != 0) {
      for (int spins = 0; taken_.load(std::memory_order_relaxed) != 0; ++spins) {
        if (spins >= 16) std::this_thread::yield();
#if defined(__x86_64__) || defined(__i386__)
        else __builtin_ia32_pause();
#endif
      }
    }
  }
  void Unlock() { taken_.store(0, std::memory_order_release); }

private:
  std::atomic<uint32_t> taken_{0};
};

class SpinGuardMP {
public:
  explicit SpinGuardMP(SpinLockMP &lock) : lock_(lock) { lock_.Lock(); }
  ~SpinGuardMP() { lock_.Unlock(); }
  SpinGuardMP(const SpinGuardMP &) = delete;
  SpinGuardMP &operator=(const SpinGuardMP &) = delete;

private:
  SpinLockMP &lock_;
};

// The small blocks of one thread: free lists per size and the spans they
// are carved from, used by the owning thread alone and without a lock.  A
// thread that frees a block of another thread's cache pushes it onto that
// cache's stack of returned blocks of its size (a lock-free stack of many
// writers), which the owner takes over whole and puts back into the spans
// of the blocks when its free list runs dry.  A thread that ends or leaves
// the platform gives its cache back to the pool: the blocks waiting in it
// go back to their spans, spans left wholly free go back to the process,
// and the cache, with the spans that still hold live blocks, waits for the
// next thread of the same heap slot.  While it waits, other threads free
// its blocks into their spans under its orphan lock.  An owner whose live
// blocks fall to a small share of the most it held gives back the same
// way, and keeps the cache.  Caches live as long as the pool.
struct ThreadCacheMP {
  std::atomic<unsigned char *> returned[kSmallClassesMP];  // blocks freed by other threads, per size
  alignas(64) std::atomic<int32_t> returnedCount;          // how many, ever
  alignas(64) MP *pool;
  int32_t slot;                // heap slot of the owning thread
  // The owning thread's mark, set and cleared under the pool's cache lock
  // and the orphan lock; null: the cache has no owner and waits for the
  // next thread of its slot.
  std::atomic<const void *> ownerMark;
  SpinLockMP orphanLock;       // held by a thread that works on the cache while it has no owner
  ThreadCacheMP *next;         // the pool's caches, under its cache lock
  std::atomic<int32_t> taken;  // blocks handed out minus those freed by the owner; owner writes
  int32_t nextNumber;          // allocation numbers of the slot taken in a run
  int32_t endNumber;
  int32_t spareCount;          // tracker indexes kept for new blocks
  int32_t spare[64];
  unsigned char *free[kSmallClassesMP];  // freed blocks of the current span and of shared spans, per size
  SpanMP *current[kSmallClassesMP];      // the current span of each size, or null
  SpanMP *partial[kSmallClassesMP];      // spans of each size with free blocks, not current
  SpanMP *empty[kSmallClassesMP];        // a span of each size whose blocks are all free, kept by an owner
  uint32_t shared[kSmallClassesMP];      // bytes of the size's blocks carved in shared spans
  unsigned char *sharedBump;             // unused part of the latest shared span
  unsigned char *sharedEnd;
  SpanMP *spans;
  int32_t peakLive;            // the most blocks live at once since the cache was last flushed
  int32_t trimBelow;           // the owner's free that takes `taken` under it trims the cache
};

// Small blocks of the cache that are live: exact when no thread works on it.
inline int32_t CacheLiveMP(const ThreadCacheMP &cache) {
  return cache.taken.load(std::memory_order_relaxed) - cache.returnedCount.load(std::memory_order_relaxed);
}

// A size bucket: its stack of cached blocks under its own lock.  The lock is
// held only around a push or a pop (and the growth of the stack, which
// takes no bucket), so it is a spin lock.
struct BucketMP {
  int32_t capacity;
  int32_t count;
  void **stack;  // a block of the pool
  SpinLockMP lock;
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

  LiveSetMP() = default;
  ~LiveSetMP();
  LiveSetMP(const LiveSetMP &) = delete;
  LiveSetMP &operator=(const LiveSetMP &) = delete;

private:
  static constexpr int32_t kShards = 64;
  // Each shard is a table with open addressing: addresses (0: empty slot)
  // and data areas, found by linear probing from the address's hash and
  // kept without holes when one is taken out, so that nothing is allocated
  // per block.  It doubles when half full.  A slot keeps the bits of the
  // hash that place it, so that moving or rehashing entries computes none.
  struct Slot {
    uintptr_t address;
    int32_t area;
    uint32_t hash;
  };
  struct alignas(64) Shard {
    SpinLockMP lock;
    uint32_t count = 0;
    uint32_t mask = 0;  // slots - 1, 0 before the first insertion
    Slot *slots = nullptr;
  };
  static uint64_t Mix(uintptr_t address) {
    return (static_cast<uint64_t>(address) >> 4) * 0x9E3779B97F4A7C15ull;
  }
  // The top bits of the hash choose the shard, the bits below them the slot
  // where the address's probe starts.
  Shard &ShardOf(uint64_t mixed) { return shards_[mixed >> 58]; }
  static uint32_t SlotHash(uint64_t mixed) { return static_cast<uint32_t>(mixed >> 20); }
  static bool Grow(Shard &shard);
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
  SYNC *cacheLock;          // the list of thread caches and their owners
  ThreadCacheMP *caches;
  uint64_t serial;          // tells a pool from an earlier one at the same address
  // Tracker indexes of the blocks of spans given back to the process, for
  // new blocks of any cache: the tracker never grows for blocks that
  // replace freed ones.  A set of bits of the C heap, bit i for index i;
  // new blocks take the lowest indexes in it, so that the tracker entries
  // of the blocks in use stay packed at the start of the tracker whatever
  // ran before, instead of scattered over all the entries it ever had.
  SpinLockMP spareLock;
  uint64_t *spareBits;
  int32_t spareWords;              // words of spareBits
  int32_t spareLow;                // no word below it holds a bit
  std::atomic<int32_t> spareCount; // bits set
  MP *nextPool;             // the pools that exist, under their lock
  uint32_t tag;
};

inline void AssertPoolMP(const MP *pool) {
  AssertTag_SYS(pool, kTag_MP);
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
// Removes the tracker entry of a heap block (never a small one: those go
// back to their caches) and returns the block to its heap.
void ReleaseBlockMP(MP *pool, void *data, int32_t area, const char *function);

// The calling thread gives back its cache of the pool (it leaves the
// platform).
void LeaveCacheMP(MP *pool);
// Adds the pool to the pools that exist, and takes it out: a thread that
// ends gives its caches back only to pools that still exist.
void EnlistPoolMP(MP *pool);
void DelistPoolMP(MP *pool);
// Destroys the pool's caches and their spans, with whatever they hold.
void DestroyCachesMP(MP *pool);
// Live small blocks of the caches of a heap slot; the caller holds the
// cache lock.
int32_t SlotCacheLiveMP(MP *pool, int32_t slot);
// The spans that the pool's caches hold, shared ones included; the spans
// of blocks of one size each that caches without an owner hold (those
// spans still hold live blocks); the caches, and those with an owner.
// Exact when no thread allocates or frees.
struct SpanCountsMP {
  int32_t spans;
  int32_t orphanSpans;
  int32_t caches;
  int32_t ownedCaches;
};
SpanCountsMP SpanCountsOfMP(MP *pool);

// A block's address as the Long that the reports show.
int32_t AddressLongMP(const void *pointer);
