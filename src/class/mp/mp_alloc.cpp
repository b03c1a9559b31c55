// Allocating, checking, freeing and resizing blocks, and the size buckets.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <mutex>
#include <new>

#include "gs/gs.h"

#include "mp/mp_bytes.h"
#include "mp/mp_local.h"

namespace {

constexpr const char *kInvalidSize = "Invalid Block [Size]";
constexpr const char *kOverflowInfo = "Block Overflow [Info]";
constexpr const char *kOverflowExtra = "Block Overflow [Extra]";
constexpr const char *kBucketOverflow = "Bucket Block Overflow [Info]";

int32_t ThreadSlotMP(MP *pool) {
  auto value = reinterpret_cast<intptr_t>(pGetTLS_SYS(pool->threadSlot));
  intptr_t slot = value - kSlotValueBaseMP;
  Assert_SYS(slot >= 0 && slot < kSlotCountMP);
  Assert_SYS(pool->slots[slot].heap.load() != nullptr);
  return static_cast<int32_t>(slot);
}

bool IsBucketSize(int64_t n) {
  return n == 4096 || n == 8192 || n == 16384 || n == 32768 || n == 65536;
}

void RegisterMemoryError(MP *pool, int32_t area) {
  RegistErr_AP(pool->ap, 20048, "IAlloc_MP");
  SetParmL_AP(pool->ap, "%1", area + kGuardBytesMP);
  SetParmS_AP(pool->ap, "%2", "exceeded");
}

// The guard words of a block, header and trailer alike.
void WriteGuards(void *data, int32_t area, const BlockWordsMP &words) {
  *HeaderMP(data) = words;
  *TrailerMP(data, area) = words;
}

bool IsSmall(int32_t area, int32_t bucket) { return bucket == kNoBucketWordMP && area <= kSmallAreaMP; }

// ------------------------------------------------------------ thread caches
// The calling thread's caches, one per pool it allocates from: found by the
// pool's address and serial number, so that a pool made at the address of
// a destroyed one is not taken for it.
struct CacheRefMP {
  const MP *pool;
  uint64_t serial;
  ThreadCacheMP *cache;
};
constexpr int32_t kCacheRefsMP = 4;
thread_local CacheRefMP t_cacheRefsMP[kCacheRefsMP];
// Marks the caches the calling thread owns: its address tells one thread
// from another while both run.
thread_local char t_ownerMarkMP;

// Gives the calling thread's caches back to their pools when it ends.
struct CacheExitMP {
  ~CacheExitMP();
};
thread_local CacheExitMP t_cacheExitMP;

// The pools that exist.
std::mutex g_poolsLock;
MP *g_pools = nullptr;
std::atomic<uint64_t> g_poolSerial{0};

bool PoolExists(const MP *pool, uint64_t serial) {
  for (const MP *p = g_pools; p; p = p->nextPool)
    if (p == pool) return p->serial == serial;
  return false;
}

inline ThreadCacheMP *FindCache(const MP *pool) {
  for (const CacheRefMP &ref : t_cacheRefsMP)
    if (ref.pool == pool && ref.serial == pool->serial) return ref.cache;
  return nullptr;
}

void FlushCache(ThreadCacheMP &cache);

// The cache loses its owner; the next thread of its slot takes it over.
// What waits in it goes back to its spans first, and the spans left wholly
// free go back to the process.
void OrphanCache(MP *pool, ThreadCacheMP *cache) {
  Lock_SYNC(pool->cacheLock);
  {
    SpinGuardMP guard(cache->orphanLock);
    // Before the blocks that other threads returned are taken: a thread that
    // returns one after this sees no owner and settles it itself.
    cache->ownerMark.store(nullptr, std::memory_order_seq_cst);
    FlushCache(*cache);
  }
  Unlock_SYNC(pool->cacheLock);
}

CacheExitMP::~CacheExitMP() {
  std::lock_guard<std::mutex> guard(g_poolsLock);
  for (CacheRefMP &ref : t_cacheRefsMP) {
    if (ref.pool && PoolExists(ref.pool, ref.serial)) OrphanCache(const_cast<MP *>(ref.pool), ref.cache);
    ref = CacheRefMP{nullptr, 0, nullptr};
  }
}

// The calling thread's cache of the pool, made or taken over now: an
// orphaned cache of the thread's heap slot first.
ThreadCacheMP *AttachCache(MP *pool, int32_t slot) {
  // Makes sure the caches are given back when the thread ends.
  CacheExitMP *exit = &t_cacheExitMP;
  static_cast<void>(exit);
  ThreadCacheMP *cache = nullptr;
  Lock_SYNC(pool->cacheLock);
  for (ThreadCacheMP *c = pool->caches; c && !cache; c = c->next)
    if (!c->ownerMark.load(std::memory_order_relaxed) && c->slot == slot) cache = c;
  if (!cache) {
    cache = new (std::nothrow) ThreadCacheMP{};
    if (cache) {
      cache->pool = pool;
      cache->slot = slot;
      cache->trimBelow = INT32_MIN;
      cache->next = pool->caches;
      pool->caches = cache;
    }
  }
  if (cache) {
    SpinGuardMP guard(cache->orphanLock);
    cache->ownerMark.store(&t_ownerMarkMP, std::memory_order_seq_cst);
  }
  Unlock_SYNC(pool->cacheLock);
  if (!cache) return nullptr;
  std::lock_guard<std::mutex> guard(g_poolsLock);
  CacheRefMP *free = nullptr;
  for (CacheRefMP &ref : t_cacheRefsMP) {
    if (ref.pool && !PoolExists(ref.pool, ref.serial)) ref = CacheRefMP{nullptr, 0, nullptr};
    if (!ref.pool && !free) free = &ref;
  }
  if (!free) {
    // Every place is taken by a pool that exists: the oldest cache goes
    // back to its pool.
    free = &t_cacheRefsMP[kCacheRefsMP - 1];
    OrphanCache(const_cast<MP *>(free->pool), free->cache);
  }
  std::memmove(&t_cacheRefsMP[1], &t_cacheRefsMP[0],
               static_cast<size_t>(free - t_cacheRefsMP) * sizeof(CacheRefMP));
  t_cacheRefsMP[0] = CacheRefMP{pool, pool->serial, cache};
  return cache;
}

// The next allocation number of the cache's slot.  A cache takes numbers
// from its slot's counter in runs, so that an allocation costs no atomic
// operation: a thread alone in its slot numbers its allocations 1, 2, 3...
// as one counter would, and threads sharing a slot get numbers of their
// own runs.
constexpr int32_t kNumberRunMP = 64;
int32_t NextNumber(MP *pool, ThreadCacheMP &cache) {
  if (cache.nextNumber == cache.endNumber) {
    const int32_t first =
        pool->slots[cache.slot].counter.fetch_add(kNumberRunMP, std::memory_order_relaxed) + 1;
    cache.nextNumber = first;
    cache.endNumber = first + kNumberRunMP;
  }
  return cache.nextNumber++;
}

// ------------------------------------------------------------ spans of a cache
// What follows runs on the cache's owning thread, or on a thread that holds
// the orphan lock of a cache without owner.

// Links a free block in front of next; its data area stays poisoned.
void LinkBlock(unsigned char *block, unsigned char *next, int32_t area) {
  UnpoisonAreaMP(DataOfMP(block), sizeof next);
  std::memcpy(DataOfMP(block), &next, sizeof next);
  PoisonFreeAreaMP(DataOfMP(block), area);
}

// The free block after this one.
unsigned char *NextBlock(unsigned char *block) {
  unsigned char *next;
  UnpoisonAreaMP(DataOfMP(block), sizeof next);
  std::memcpy(&next, DataOfMP(block), sizeof next);
  PoisonFreeAreaMP(DataOfMP(block), static_cast<int32_t>(sizeof next));
  return next;
}

void LinkSpan(ThreadCacheMP &cache, SpanMP *span) {
  span->prev = nullptr;
  span->next = cache.spans;
  if (cache.spans) cache.spans->prev = span;
  cache.spans = span;
}

void UnlinkSpan(ThreadCacheMP &cache, SpanMP *span) {
  if (span->prev) span->prev->next = span->next;
  else cache.spans = span->next;
  if (span->next) span->next->prev = span->prev;
}

void PushPartial(ThreadCacheMP &cache, int32_t k, SpanMP *span) {
  span->partialPrev = nullptr;
  span->partialNext = cache.partial[k];
  if (cache.partial[k]) cache.partial[k]->partialPrev = span;
  cache.partial[k] = span;
}

void UnlinkPartial(ThreadCacheMP &cache, int32_t k, SpanMP *span) {
  if (span->partialPrev) span->partialPrev->partialNext = span->partialNext;
  else cache.partial[k] = span->partialNext;
  if (span->partialNext) span->partialNext->partialPrev = span->partialPrev;
  span->partialNext = span->partialPrev = nullptr;
}

// Keeps tracker indexes for new blocks of the pool.  Without memory for
// them the indexes are forgotten: the tracker then grows instead.
void GiveSpareIndexes(MP *pool, const int32_t *indexes, int32_t count) {
  if (count == 0) return;
  const int32_t most = *std::max_element(indexes, indexes + count);
  SpinGuardMP guard(pool->spareLock);
  const int32_t words = most / 64 + 1;
  if (words > pool->spareWords) {
    const int32_t grown = std::max({pool->spareWords * 2, words, 256});
    void *bits = std::realloc(pool->spareBits, sizeof(uint64_t) * static_cast<size_t>(grown));
    if (!bits) return;
    pool->spareBits = static_cast<uint64_t *>(bits);
    std::memset(pool->spareBits + pool->spareWords, 0,
                sizeof(uint64_t) * static_cast<size_t>(grown - pool->spareWords));
    pool->spareWords = grown;
  }
  int32_t added = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t index = indexes[i];
    uint64_t &word = pool->spareBits[index / 64];
    const uint64_t bit = uint64_t{1} << (index % 64);
    added += (word & bit) == 0;
    word |= bit;
    pool->spareLow = std::min(pool->spareLow, index / 64);
  }
  pool->spareCount.store(pool->spareCount.load(std::memory_order_relaxed) + added, std::memory_order_relaxed);
}

// A tracker index, emptied and not in use, for a new small block of the
// cache, or -1 when the pool keeps none.  The cache takes the pool's lowest
// ones a batch at a time, and hands them out lowest first.
int32_t TakeSpareIndex(MP *pool, ThreadCacheMP &cache) {
  constexpr auto kBatch = static_cast<int32_t>(sizeof cache.spare / sizeof cache.spare[0]);
  if (cache.spareCount == 0) {
    if (pool->spareCount.load(std::memory_order_relaxed) == 0) return -1;
    SpinGuardMP guard(pool->spareLock);
    int32_t count = 0;
    int32_t w = pool->spareLow;
    for (; w < pool->spareWords; ++w) {
      uint64_t word = pool->spareBits[w];
      while (word && count < kBatch) {
        cache.spare[count++] = w * 64 + std::countr_zero(word);
        word &= word - 1;
      }
      pool->spareBits[w] = word;
      if (count == kBatch) break;
    }
    pool->spareLow = w;
    if (count == 0) return -1;
    pool->spareCount.store(pool->spareCount.load(std::memory_order_relaxed) - count, std::memory_order_relaxed);
    // The cache hands out from the end of the batch: the lowest goes there.
    std::reverse(cache.spare, cache.spare + count);
    cache.spareCount = count;
  }
  return cache.spare[--cache.spareCount];
}

// The tracker indexes that the blocks of a span whose blocks are all free
// kept go to the pool's spare indexes.
void GiveSpanIndexes(ThreadCacheMP &cache, SpanMP *span) {
  int32_t indexes[kSpanBytesMP / 64];
  int32_t count = 0;
  auto *base = reinterpret_cast<unsigned char *>(span);
  const uint32_t carved = span->carved.load(std::memory_order_relaxed);
  const auto stride = static_cast<uint32_t>(span->stride);
  for (uint32_t at = kSpanHeadBytesMP; at + stride <= carved; at += stride) {
    const int32_t index = HeaderMP(DataOfMP(base + at))->index;
    if (index >= 0) indexes[count++] = index;
  }
  GiveSpareIndexes(cache.pool, indexes, count);
}

// Gives a span whose blocks are all free back to the process, and its
// tracker indexes to the pool.
void ReleaseSpan(ThreadCacheMP &cache, SpanMP *span) {
  GiveSpanIndexes(cache, span);
  UnlinkSpan(cache, span);
  DropSpanMP(span);
}

// A span whose blocks are all free, kept for the next span of its size,
// hands them out again from its start, in address order, and not in the
// order they were freed.  They keep their tracker indexes while none is
// above the next spare index of the cache, so that a span emptied and
// filled again and again costs no more than its free list.  Otherwise its
// indexes go to the pool and the span is carved anew: its blocks take the
// lowest spare indexes, as a new span's would, and the tracker entries of
// a thread's live blocks stay together after a busy past.
void EmptySpan(ThreadCacheMP &cache, SpanMP *span) {
  const auto stride = static_cast<uint32_t>(span->stride);
  const uint32_t carved = span->carved.load(std::memory_order_relaxed);
  auto *base = reinterpret_cast<unsigned char *>(span);
  const int32_t nextSpare = cache.spareCount ? cache.spare[cache.spareCount - 1] : INT32_MAX;
  bool above = false;
  unsigned char *next = nullptr;
  for (uint32_t at = carved; at > kSpanHeadBytesMP;) {
    at -= stride;
    above |= HeaderMP(DataOfMP(base + at))->index > nextSpare;
    LinkBlock(base + at, next, span->area);
    next = base + at;
  }
  span->free = next;
  if (!above) return;
  GiveSpanIndexes(cache, span);
  UnpoisonAreaMP(base + kSpanHeadBytesMP, carved - kSpanHeadBytesMP);
  span->carved.store(static_cast<uint32_t>(kSpanHeadBytesMP), std::memory_order_relaxed);
  span->free = nullptr;
  span->freeCount = 0;
}

// A free block of a span of size class k that is not the current one goes
// onto the span's own list; the span waits among the partial spans of its
// size, or goes back to the process once all its blocks are free.
[[gnu::noinline]] void FreeToSpan(ThreadCacheMP &cache, SpanMP *span, unsigned char *block, int32_t k) {
  LinkBlock(block, span->free, span->area);
  span->free = block;
  const auto carvedBlocks =
      static_cast<int32_t>((span->carved.load(std::memory_order_relaxed) - kSpanHeadBytesMP) /
                           static_cast<uint32_t>(span->stride));
  ++span->freeCount;
  if (span->freeCount == carvedBlocks) {
    if (span->freeCount > 1) UnlinkPartial(cache, k, span);
    // A cache without owner keeps none.
    if (!cache.empty[k] && cache.ownerMark.load(std::memory_order_relaxed)) {
      EmptySpan(cache, span);
      cache.empty[k] = span;
    } else {
      ReleaseSpan(cache, span);
    }
  } else if (span->freeCount == 1) {
    PushPartial(cache, k, span);
  }
}

// A free block, filled, goes back to the cache: onto the free list of its
// size when it lies in a shared span or the current span of its size, else
// onto its span's own list.
void PutBack(ThreadCacheMP &cache, unsigned char *block, int32_t k) {
  SpanMP *span = SpanOfStartMP(block);
  if (span->area == 0 || cache.current[k] == span) {
    LinkBlock(block, cache.free[k], (k + 1) * 8);
    cache.free[k] = block;
    return;
  }
  FreeToSpan(cache, span, block, k);
}

// The blocks of size class k that other threads returned go back to the
// cache.
void DrainReturned(ThreadCacheMP &cache, int32_t k) {
  unsigned char *block = cache.returned[k].exchange(nullptr, std::memory_order_seq_cst);
  while (block) {
    unsigned char *next = NextBlock(block);
    PutBack(cache, block, k);
    block = next;
  }
}

// The span becomes the current one of its size: its free blocks make the
// size's free list, which is empty.
void MakeCurrent(ThreadCacheMP &cache, int32_t k, SpanMP *span) {
  cache.current[k] = span;
  cache.free[k] = span->free;
  span->free = nullptr;
  span->freeCount = 0;
}

// The cache, which has just lost its owner or is trimmed, keeps no current
// span: every free block goes back to its span (those of shared spans stay
// on the free lists of their sizes), spans left wholly free go back to the
// process, and the spare tracker indexes to the pool.
void FlushCache(ThreadCacheMP &cache) {
  for (int32_t k = 0; k < kSmallClassesMP; ++k) {
    DrainReturned(cache, k);
    unsigned char *block = cache.free[k];
    cache.free[k] = nullptr;
    cache.current[k] = nullptr;
    while (block) {
      unsigned char *next = NextBlock(block);
      PutBack(cache, block, k);
      block = next;
    }
    // Last: the span kept for the size may be one that the blocks put back
    // left wholly free.
    if (SpanMP *span = cache.empty[k]) {
      cache.empty[k] = nullptr;
      ReleaseSpan(cache, span);
    }
  }
  GiveSpareIndexes(cache.pool, cache.spare, cache.spareCount);
  cache.spareCount = 0;
  cache.peakLive = CacheLiveMP(cache);
  cache.trimBelow = INT32_MIN;
}

// The owner's cache is trimmed once its live blocks fall below an eighth
// of the most it held since it was last flushed, when that was at least
// kTrimFromMP: it is flushed as when its thread leaves, and its next
// blocks come from spans carved anew, lowest first, with the lowest
// tracker indexes, as a new thread's would.  Without it, a thread that
// once held many blocks at a time (in a busy phase, while others freed
// them) hands its next ones out from free lists that run in the order of
// those frees, spread over every span and tracker entry it reached, and
// any later work of the thread runs slower for it.
//
// The most live blocks are seen on the allocations that miss the free
// list.  The fall is seen on the owner's frees, as a count of blocks
// handed out under which `taken` falls, one compare on the path of a
// free; or, when other threads freed the blocks, at the owner's next
// allocation that misses the free list.
constexpr int32_t kTrimFromMP = 4096;

void NoteLiveBlocks(ThreadCacheMP &cache) {
  const int32_t live = CacheLiveMP(cache);
  cache.peakLive = std::max(cache.peakLive, live);
  if (cache.peakLive < kTrimFromMP) return;
  const int32_t floor = cache.peakLive / 8;
  if (live < floor) {
    FlushCache(cache);
    return;
  }
  const int64_t below = int64_t{cache.taken.load(std::memory_order_relaxed)} - (live - floor);
  cache.trimBelow = static_cast<int32_t>(std::max<int64_t>(below, INT32_MIN));
}

// The owner frees the block and trims the cache.
[[gnu::noinline]] void TrimCache(ThreadCacheMP &cache, unsigned char *block, int32_t k) {
  PutBack(cache, block, k);
  FlushCache(cache);
}

// A new block of size class k carved from the cache's latest shared span,
// or from a new one when it has no room; null when no span can be made.
unsigned char *CarveShared(MP *pool, ThreadCacheMP &cache, int32_t k, size_t stride) {
  if (!cache.sharedBump || static_cast<size_t>(cache.sharedEnd - cache.sharedBump) < stride) {
    SpanMP *span = NewSpanMP(pool, &cache, 0);
    if (!span) return nullptr;
    LinkSpan(cache, span);
    cache.sharedBump = reinterpret_cast<unsigned char *>(span) + kSharedFirstMP;
    cache.sharedEnd = reinterpret_cast<unsigned char *>(span) + kSpanBytesMP;
  }
  unsigned char *start = cache.sharedBump;
  cache.sharedBump += stride;
  cache.shared[k] += static_cast<uint32_t>(stride);
  SpanMP *span = SpanOfStartMP(start);
  const auto offset = static_cast<size_t>(start + kHeadBytesMP - reinterpret_cast<unsigned char *>(span));
  SharedTableMP(span)[offset / 16].store(static_cast<uint8_t>(k + 1), std::memory_order_relaxed);
  span->carved.store(static_cast<uint32_t>(cache.sharedBump - reinterpret_cast<unsigned char *>(span)),
                     std::memory_order_release);
  return start;
}

// A small block for the owner of the cache: from the free list of its size,
// after that from the blocks other threads returned, from the room left in
// the current span of its size, from the partial spans of its size (the
// one that last gained a free block first), from the empty span kept for
// the size, from a shared span while the size has few blocks, and last
// from a new span.
void *TakeSmallBlock(MP *pool, ThreadCacheMP &cache, int32_t area) {
  NoteLiveBlocks(cache);
  const int32_t k = area / 8 - 1;
  const auto stride = static_cast<uint32_t>(SpanStrideMP(area));
  unsigned char *start = nullptr;
  for (;;) {
    start = cache.free[k];
    if (start) {
      UnpoisonAreaMP(DataOfMP(start), static_cast<size_t>(area));
      std::memcpy(&cache.free[k], DataOfMP(start), sizeof(unsigned char *));
      cache.taken.store(cache.taken.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      return start;
    }
    if (cache.returned[k].load(std::memory_order_relaxed)) {
      DrainReturned(cache, k);
      if (cache.free[k]) continue;
    }
    if (SpanMP *current = cache.current[k]) {
      const uint32_t carved = current->carved.load(std::memory_order_relaxed);
      if (carved + stride <= kSpanBytesMP) {
        start = reinterpret_cast<unsigned char *>(current) + carved;
        current->carved.store(carved + stride, std::memory_order_relaxed);
        break;
      }
    }
    if (SpanMP *span = cache.partial[k]) {
      UnlinkPartial(cache, k, span);
      MakeCurrent(cache, k, span);
      continue;
    }
    if (SpanMP *span = cache.empty[k]) {
      cache.empty[k] = nullptr;
      MakeCurrent(cache, k, span);
      continue;
    }
    if (area <= kSharedAreaLimitMP && cache.shared[k] < kSharedBytesMP) {
      start = CarveShared(pool, cache, k, stride);
      if (!start) return nullptr;
      break;
    }
    // Every block of the current span is out: a new one takes its place,
    // with its first block carved at once (a span holds a block from the
    // start, so that it goes back when its blocks are all free).
    SpanMP *span = NewSpanMP(pool, &cache, area);
    if (!span) return nullptr;
    LinkSpan(cache, span);
    cache.current[k] = span;
    start = reinterpret_cast<unsigned char *>(span) + kSpanHeadBytesMP;
    span->carved.store(static_cast<uint32_t>(kSpanHeadBytesMP) + stride, std::memory_order_relaxed);
    break;
  }
  // A block carved for the first time is filled as freed blocks are.
  std::memset(start, 0xCC, static_cast<size_t>(area) + kExtraBytesMP);
  cache.taken.store(cache.taken.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  return start;
}

[[gnu::noinline]] void ReturnSmallBlock(ThreadCacheMP &owner, unsigned char *block, int32_t area);

// Fills a released small block with 0xCC, all but the index word of its
// header, which keeps the block's tracker index for its next use, and gives
// it back to the cache of its span: when that is the calling thread's, onto
// the free list of its size or its span's own list, else onto the cache's
// stack of returned blocks.  The total size word holds the fill, so a
// second free is still told apart.
[[gnu::always_inline]] inline void GiveSmallBlock(SpanMP *span, void *start, int32_t area, int32_t index) {
  std::memset(start, 0xCC, static_cast<size_t>(area) + kExtraBytesMP);
  HeaderMP(DataOfMP(start))->index = index;
  ThreadCacheMP &owner = *span->cache;
  auto *block = static_cast<unsigned char *>(start);
  if (owner.ownerMark.load(std::memory_order_relaxed) == &t_ownerMarkMP) {
    const int32_t k = area / 8 - 1;
    const int32_t taken = owner.taken.load(std::memory_order_relaxed) - 1;
    owner.taken.store(taken, std::memory_order_relaxed);
    if (taken < owner.trimBelow) [[unlikely]] {
      TrimCache(owner, block, k);
      return;
    }
    if (span->area == 0 || owner.current[k] == span) [[likely]] {
      std::memcpy(DataOfMP(block), &owner.free[k], sizeof(unsigned char *));
      PoisonFreeAreaMP(DataOfMP(block), area);
      owner.free[k] = block;
      return;
    }
    FreeToSpan(owner, span, block, k);
    return;
  }
  ReturnSmallBlock(owner, block, area);
}

// A small block of a cache without owner goes back to its span at once;
// false when the cache has found an owner meanwhile.
bool FreeOrphanBlock(ThreadCacheMP &owner, unsigned char *block, int32_t area) {
  SpinGuardMP guard(owner.orphanLock);
  if (owner.ownerMark.load(std::memory_order_relaxed)) return false;
  PutBack(owner, block, area / 8 - 1);
  owner.returnedCount.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// Blocks returned to a cache that lost its owner while they were on their
// way go back to their spans.
[[gnu::noinline]] void SettleOrphan(ThreadCacheMP &owner) {
  SpinGuardMP guard(owner.orphanLock);
  if (owner.ownerMark.load(std::memory_order_relaxed)) return;
  for (int32_t k = 0; k < kSmallClassesMP; ++k)
    if (owner.returned[k].load(std::memory_order_relaxed)) DrainReturned(owner, k);
}

// A small block freed by a thread other than its cache's owner goes onto
// the cache's stack of returned blocks, or back to its span when the cache
// has no owner.
void ReturnSmallBlock(ThreadCacheMP &owner, unsigned char *block, int32_t area) {
  if (!owner.ownerMark.load(std::memory_order_seq_cst) && FreeOrphanBlock(owner, block, area)) return;
  std::atomic<unsigned char *> &returned = owner.returned[area / 8 - 1];
  unsigned char *head = returned.load(std::memory_order_relaxed);
  // The block is poisoned before it is published: once the exchange
  // succeeds, its owner may take it and hand it out at any moment.
  do {
    UnpoisonAreaMP(DataOfMP(block), sizeof head);
    std::memcpy(DataOfMP(block), &head, sizeof head);
    PoisonFreeAreaMP(DataOfMP(block), area);
  } while (!returned.compare_exchange_weak(head, block, std::memory_order_seq_cst, std::memory_order_relaxed));
  owner.returnedCount.fetch_add(1, std::memory_order_relaxed);
  // The owner left after the first look: what it took back when it left
  // may not have held this block.
  if (!owner.ownerMark.load(std::memory_order_seq_cst)) SettleOrphan(owner);
}

// Fills the data area of a new heap or bucket block with 0xCC, or only its
// tail past size when the caller overwrites the rest (kNoFill_MP).
void FillAreaMP(void *data, int32_t size, int32_t area, bool fill) {
  const int32_t from = fill ? 0 : size;
  std::memset(static_cast<unsigned char *>(data) + from, 0xCC, static_cast<size_t>(area - from));
}

// A new block from the calling thread's heap, or null with error 20048.
void *NewBlock(MP *pool, ThreadCacheMP *cache, int32_t slot, int32_t area, int32_t size, int32_t bucket,
               int32_t number, const char *function, const char *file, int32_t line, bool fill) {
  HeapSlotMP &heapSlot = pool->slots[slot];
  void *start = nullptr;
  void *data = nullptr;
  const bool small = IsSmall(area, bucket);
  if (small) {
    start = TakeSmallBlock(pool, *cache, area);
    data = start ? DataOfMP(start) : nullptr;
  } else {
    start = port::HeapAlloc(heapSlot.heap.load(), static_cast<size_t>(area) + kExtraBytesMP);
    data = start ? DataOfMP(start) : nullptr;
    if (data && !pool->live->Insert(data, area)) {
      port::HeapFree(heapSlot.heap.load(), start);
      data = nullptr;
    }
  }
  if (!data) {
    RegisterMemoryError(pool, area);
    return nullptr;
  }
  int32_t index = -1;
  if (small) {
    // A small block that was handed out before kept its tracker index in
    // its header when it was freed: its entry is filled again, and its user
    // data, the heap slot of the block's cache, is still right.  A fresh
    // block's header holds the span's fill, a negative index.
    index = HeaderMP(data)->index;
    if (index >= 0 && !pool->tracker->bRefill(index, start, function, file, line, nullptr))
      BlockAbortMP(kInvalidSize, "IAlloc_MP", data);
    // Otherwise an index that a block of a span given back kept, with the
    // heap slot of this block's cache.
    if (index < 0) {
      index = TakeSpareIndex(pool, *cache);
      if (index >= 0 && !pool->tracker->bRefill(index, start, function, file, line, &slot)) index = -1;
    }
  } else {
    heapSlot.live.fetch_add(1, std::memory_order_relaxed);
  }
  if (index < 0) pool->tracker->lAdd(&index, start, function, file, line, &slot);
  std::memset(start, 0, kPadBytesMP);
  WriteGuards(data, area, BlockWordsMP{index, area + kGuardBytesMP, size, bucket & 0xFFFF, slot, number, slot});
  if (small) {
    // A small block comes 0xCC-filled from its span or from its free list,
    // where only the link to the next free block covers the fill.
    std::memset(data, 0xCC, sizeof(unsigned char *));
  } else {
    FillAreaMP(data, size, area, fill);
  }
  return data;
}

// A block from a bucket made the caller's: its guards are checked first.
void *ReuseBlock(MP *pool, void *data, int32_t slot, int32_t area, int32_t size, int32_t number,
                 const char *function, const char *file, int32_t line, bool fill) {
  BlockWordsMP *header = HeaderMP(data);
  BlockWordsMP *trailer = TrailerMP(data, area);
  if (trailer->index != header->index || trailer->total != header->total ||
      (trailer->bucket & 0xFFFF) != (header->bucket & 0xFFFF) || trailer->owner != header->owner ||
      header->total != area + kGuardBytesMP)
    BlockAbortMP(kBucketOverflow, "IAlloc_MP", data);
  if (!pool->live->Insert(data, area)) {
    ReleaseBlockMP(pool, data, area, "IAlloc_MP");
    RegisterMemoryError(pool, area);
    return nullptr;
  }
  pool->tracker->Set(header->index, BlockStartMP(data), function, file, line, nullptr);
  header->size = size;
  header->number = number;
  header->latest = slot;
  FillAreaMP(data, size, area, fill);
  trailer->size = size;
  trailer->number = number;
  trailer->latest = slot;
  return data;
}

[[gnu::always_inline]] inline void CheckBlock(void *data, int32_t area, const char *function);

// Checks the block and returns it to its bucket or its heap.
void FreeCheckedMP(MP *pool, void *data, int32_t area) {
  CheckBlock(data, area, "Free_MP");
  int32_t bucket = HeaderMP(data)->bucket & 0xFFFF;
  if (!pool->noBucket && bucket != kNoBucketWordMP && sAddToBucketMP(pool, data, bucket) == 0) return;
  ReleaseBlockMP(pool, data, area, "Free_MP");
}

// A block of a shared span: the pointer must be the data area of a block
// that the span's table of sizes lists.  Returns that block's data area.
[[gnu::noinline]] int32_t CheckSharedBlockMP(const SpanMP *span, void *data, const char *function) {
  const auto offset = static_cast<uint32_t>(static_cast<unsigned char *>(data) -
                                            reinterpret_cast<const unsigned char *>(span));
  if (offset < kSharedFirstMP + kHeadBytesMP || offset % 16 != 0 ||
      offset >= span->carved.load(std::memory_order_acquire))
    BlockAbortMP(kInvalidSize, function, data);
  const uint8_t k = SharedTableMP(span)[offset / 16].load(std::memory_order_relaxed);
  if (k == 0 || HeaderMP(data)->total <= kGuardBytesMP) BlockAbortMP(kInvalidSize, function, data);
  return int32_t{k} * 8;
}

// Checks that the pointer is the data area of one of the span's blocks
// whose total size word is positive (a freed block holds the fill), and
// returns the block's data area.
[[gnu::always_inline]] inline int32_t CheckSpanBlockMP(const SpanMP *span, void *data, const char *function) {
  if (span->area == 0) [[unlikely]]
    return CheckSharedBlockMP(span, data, function);
  const auto offset = static_cast<uint32_t>(static_cast<unsigned char *>(data) -
                                            reinterpret_cast<const unsigned char *>(span));
  if (offset < kSpanHeadBytesMP + kHeadBytesMP ||
      uint64_t{offset - static_cast<uint32_t>(kSpanHeadBytesMP + kHeadBytesMP)} * span->divisor >= span->divisor ||
      offset >= span->carved.load(std::memory_order_relaxed) || HeaderMP(data)->total <= kGuardBytesMP)
    BlockAbortMP(kInvalidSize, function, data);
  return span->area;
}

// The data area of a block that the caller hands in: a small block is known
// by its span, any other by the live heap blocks.
int32_t FindLiveAreaMP(MP *pool, void *data, const char *function) {
  const SpanMP *span = SpanOfMP(data);
  if (span && span->pool == pool) return CheckSpanBlockMP(span, data, function);
  int32_t area = 0;
  if (!pool->live->Find(data, &area)) BlockAbortMP(kInvalidSize, function, data);
  return area;
}

// A block that is not small, or a pointer that is no block of the pool.
[[gnu::noinline]] void FreeHeapBlockMP(MP *pool, void *block) {
  // The caller found no span of the pool at the address.
  int32_t area = 0;
  if (!pool->live->Take(block, &area)) BlockAbortMP(kInvalidSize, "Free_MP", block);
  FreeCheckedMP(pool, block, area);
}

// The checks of CheckBlockMP, inlined on the path of every small free.
[[gnu::always_inline]] inline void CheckBlock(void *data, int32_t area, const char *function) {
  const BlockWordsMP *header = HeaderMP(data);
  if (header->total <= kGuardBytesMP) BlockAbortMP(kInvalidSize, function, data);
  // The trailer is found by the data area recorded when the block was handed
  // out, never by the header that it is to check.
  const BlockWordsMP *trailer = TrailerMP(data, area);
  const int32_t bucket = header->bucket & 0xFFFF;
  if (trailer->index != header->index || trailer->total != header->total ||
      trailer->size != header->size || (trailer->bucket & 0xFFFF) != bucket ||
      trailer->owner != header->owner || trailer->number != header->number ||
      trailer->latest != header->latest)
    BlockAbortMP(kOverflowInfo, function, data);
  if (header->total != area + kGuardBytesMP || header->size < 0 || header->size > area ||
      (bucket != kNoBucketWordMP && (bucket >= kBucketCountMP || area != (kBucketBaseMP << bucket))))
    BlockAbortMP(kOverflowInfo, function, data);
  const auto *bytes = static_cast<const unsigned char *>(data);
  int32_t i = header->size;
  for (; i < area && (i & 7) != 0; ++i)
    if (bytes[i] != 0xCC) BlockAbortMP(kOverflowExtra, function, data);
  // The data area ends on a multiple of 8 bytes.
  for (; i < area; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (word != 0xCCCCCCCCCCCCCCCCull) BlockAbortMP(kOverflowExtra, function, data);
  }
}

}  // namespace

void LeaveCacheMP(MP *pool) {
  for (int32_t i = 0; i < kCacheRefsMP; ++i) {
    CacheRefMP &ref = t_cacheRefsMP[i];
    if (ref.pool != pool || ref.serial != pool->serial) continue;
    OrphanCache(pool, ref.cache);
    std::memmove(&t_cacheRefsMP[i], &t_cacheRefsMP[i + 1],
                 static_cast<size_t>(kCacheRefsMP - 1 - i) * sizeof(CacheRefMP));
    t_cacheRefsMP[kCacheRefsMP - 1] = CacheRefMP{nullptr, 0, nullptr};
    return;
  }
}

void EnlistPoolMP(MP *pool) {
  pool->serial = g_poolSerial.fetch_add(1) + 1;
  std::lock_guard<std::mutex> guard(g_poolsLock);
  pool->nextPool = g_pools;
  g_pools = pool;
}

void DelistPoolMP(MP *pool) {
  std::lock_guard<std::mutex> guard(g_poolsLock);
  for (MP **link = &g_pools; *link; link = &(*link)->nextPool) {
    if (*link == pool) {
      *link = pool->nextPool;
      return;
    }
  }
}

void DestroyCachesMP(MP *pool) {
  LeaveCacheMP(pool);
  for (ThreadCacheMP *cache = pool->caches; cache;) {
    ThreadCacheMP *next = cache->next;
    for (SpanMP *span = cache->spans; span;) {
      SpanMP *following = span->next;
      DropSpanMP(span);
      span = following;
    }
    delete cache;
    cache = next;
  }
  pool->caches = nullptr;
}

int32_t SlotCacheLiveMP(MP *pool, int32_t slot) {
  int32_t live = 0;
  for (const ThreadCacheMP *cache = pool->caches; cache; cache = cache->next)
    if (cache->slot == slot) live += CacheLiveMP(*cache);
  return live;
}

SpanCountsMP SpanCountsOfMP(MP *pool) {
  SpanCountsMP counts{0, 0, 0, 0};
  Lock_SYNC(pool->cacheLock);
  for (ThreadCacheMP *cache = pool->caches; cache; cache = cache->next) {
    SpinGuardMP guard(cache->orphanLock);
    const bool owned = cache->ownerMark.load(std::memory_order_relaxed) != nullptr;
    for (const SpanMP *span = cache->spans; span; span = span->next) {
      ++counts.spans;
      if (!owned && span->area != 0) ++counts.orphanSpans;
    }
    ++counts.caches;
    if (owned) ++counts.ownedCaches;
  }
  Unlock_SYNC(pool->cacheLock);
  return counts;
}

int32_t iBucketMP(int64_t size) {
  Assert_SYS(size <= (int64_t{1} << 30));
  int32_t k = 0;
  while (k < kBucketCountMP && size > (int64_t{kBucketBaseMP} << k)) ++k;
  return k;
}

namespace {

// A small block of the cache's free list that kept its tracker index when
// it was freed, made the caller's: the path of most allocations.
[[gnu::always_inline]] inline void *ReuseSmallBlock(MP *pool, ThreadCacheMP &cache, unsigned char *start,
                                                    int32_t area, int32_t size, const char *function,
                                                    const char *file, int32_t line) {
  void *data = DataOfMP(start);
  const int32_t index = HeaderMP(data)->index;
  UnpoisonAreaMP(data, static_cast<size_t>(area));
  std::memcpy(&cache.free[area / 8 - 1], data, sizeof(unsigned char *));
  cache.taken.store(cache.taken.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  const int32_t slot = cache.slot;
  const int32_t number = NextNumber(pool, cache);
  // The entry keeps its user data, the heap slot of the block's cache.
  if (!pool->tracker->bRefill(index, start, function, file, line, nullptr))
    BlockAbortMP(kInvalidSize, "IAlloc_MP", data);
  std::memset(start, 0, kPadBytesMP);
  WriteGuards(data, area, BlockWordsMP{index, area + kGuardBytesMP, size, kNoBucketWordMP, slot, number, slot});
  // Only the link to the next free block covered the fill of the data area.
  std::memset(data, 0xCC, sizeof(unsigned char *));
  return data;
}

// Every other allocation, and every refusal.
[[gnu::noinline]] void *AllocateMP(MP *pool, int32_t size, const char *function, const char *file,
                                   int32_t line, int32_t flags) {
  if (size < 0) {
    RegistErr_AP(pool->ap, 20080, "IAlloc_MP");
    SetParmL_AP(pool->ap, "%1", size);
    return nullptr;
  }
  const int64_t n = RoundSizeMP(size);
  if (((flags & kNoLarge_MP) && n > kLargeLimitMP) || n > kSizeLimitMP) {
    // The rounded size of the largest requests no longer fits a Long.
    char rounded[32];
    snprintf_GS(rounded, sizeof rounded, "%I64d", n);
    RegistErr_AP(pool->ap, 20051, "IAlloc_MP");
    SetParmS_AP(pool->ap, "%1", rounded);
    SetParmL_AP(pool->ap, "%2", static_cast<int32_t>(kLargeLimitMP));
    return nullptr;
  }
  int32_t bucket = kNoBucketWordMP;
  int32_t area = static_cast<int32_t>(n);
  void *cached = nullptr;
  if (!(flags & kNoBucket_MP) && ((flags & kBucket_MP) || IsBucketSize(n))) {
    // The five sizes that always take a bucket are its own sizes.
    bucket = (flags & kBucket_MP) ? iBucketMP(n) : std::countr_zero(static_cast<uint64_t>(n)) - 12;
    area = kBucketBaseMP << bucket;
    cached = pPopBucketMP(pool, bucket);
  }
  ThreadCacheMP *cache = FindCache(pool);
  if (!cache) {
    cache = AttachCache(pool, ThreadSlotMP(pool));
    if (!cache) {
      if (cached) static_cast<void>(sAddToBucketMP(pool, cached, bucket));
      RegisterMemoryError(pool, area);
      return nullptr;
    }
  }
  const int32_t slot = cache->slot;
  const int32_t number = NextNumber(pool, *cache);
  const bool fill = !(flags & kNoFill_MP);
  if (cached) return ReuseBlock(pool, cached, slot, area, size, number, function, file, line, fill);
  return NewBlock(pool, cache, slot, area, size, bucket, number, function, file, line, fill);
}

}  // namespace

void *IAlloc_MP(MP *pool, int32_t size, const char *function, const char *file, int32_t line,
                int32_t flags) {
  TRACE_FRAME();
  AssertPoolMP(pool);
  // Sizes up to that of small blocks never go to a bucket unless asked to.
  if (static_cast<uint32_t>(size) <= static_cast<uint32_t>(kSmallAreaMP) && !(flags & kBucket_MP)) {
    if (ThreadCacheMP *cache = FindCache(pool)) {
      const auto area = static_cast<int32_t>(RoundSizeMP(size));
      unsigned char *start = cache->free[area / 8 - 1];
      if (start && HeaderMP(DataOfMP(start))->index >= 0)
        return ReuseSmallBlock(pool, *cache, start, area, size, function, file, line);
    }
  }
  return AllocateMP(pool, size, function, file, line, flags);
}

void *pAllocBytes_MP(MP *pool, int64_t bytes, const char *function, const char *file, int32_t line) {
  AssertPoolMP(pool);
  if (bytes <= 0 || bytes > INT32_MAX) {
    char text[32];
    snprintf_GS(text, sizeof text, "%I64d", bytes);
    RegistErr_AP(pool->ap, 20051, function);
    SetParmS_AP(pool->ap, "%1", text);
    SetParmL_AP(pool->ap, "%2", INT32_MAX);
    return nullptr;
  }
  return IAlloc_MP(pool, static_cast<int32_t>(bytes), function, file, line, 0);
}

void CheckBlockMP(void *data, int32_t area, const char *function) { CheckBlock(data, area, function); }

void ReleaseBlockMP(MP *pool, void *data, int32_t area, const char *function) {
  void *start = BlockStartMP(data);
  void *entry = nullptr;
  int32_t owner = -1;
  pool->tracker->DelIndex(HeaderMP(data)->index, &entry, &owner);
  // An entry of another block means a damaged index: the process ends here.
  if (entry != start) BlockAbortMP(kInvalidSize, function, data);
  Assert_SYS(owner >= 0 && owner < kSlotCountMP);
  HeapSlotMP &slot = pool->slots[owner];
  port::Heap *heap = slot.heap.load(std::memory_order_relaxed);
  Assert_SYS(heap != nullptr);
  slot.live.fetch_sub(1, std::memory_order_relaxed);
  std::memset(start, 0xCC, static_cast<size_t>(area) + kExtraBytesMP);
  port::HeapFree(heap, start);
}

void Free_MP(MP *pool, void *block) {
  TRACE_FRAME();
  AssertPoolMP(pool);
  Assert_SYS(block != nullptr);
  SpanMP *span = SpanOfMP(block);
  if (!span || span->pool != pool) [[unlikely]] {
    FreeHeapBlockMP(pool, block);
    return;
  }
  // A small block: never in a bucket (the checks hold its bucket word to
  // its data area), so it goes straight back to its cache.
  const int32_t area = CheckSpanBlockMP(span, block, "Free_MP");
  CheckBlock(block, area, "Free_MP");
  void *start = BlockStartMP(block);
  void *entry = nullptr;
  const int32_t index = HeaderMP(block)->index;
  pool->tracker->Vacate(index, &entry, nullptr);
  if (entry != start) BlockAbortMP(kInvalidSize, "Free_MP", block);
  GiveSmallBlock(span, start, area, index);
}

int16_t IRealloc_MP(MP *pool, void **block, int32_t size, int32_t flags) {
  TRACE_FRAME();
  AssertPoolMP(pool);
  Assert_SYS(block != nullptr);
  Assert_SYS(*block != nullptr);
  Assert_SYS(size >= 0);
  void *data = *block;
  const int32_t area = FindLiveAreaMP(pool, data, "IRealloc_MP");
  CheckBlockMP(data, area, "IRealloc_MP");
  BlockWordsMP *header = HeaderMP(data);
  void *entry = nullptr;
  const char *function = nullptr;
  const char *file = nullptr;
  int32_t line = 0;
  pool->tracker->Get(header->index, &entry, &function, &file, &line, nullptr);
  if (entry != BlockStartMP(data)) BlockAbortMP(kInvalidSize, "IRealloc_MP", data);
  const int64_t n = RoundSizeMP(size);
  if (n == area) {
    header->size = size;
    TrailerMP(data, area)->size = size;
    std::memset(static_cast<unsigned char *>(data) + size, 0xCC, static_cast<size_t>(area - size));
    return 0;
  }
  if ((header->bucket & 0xFFFF) != kNoBucketWordMP) flags |= kBucket_MP;
  void *moved = IAlloc_MP(pool, size, function, file, line, flags);
  if (!moved) return 1;
  std::memcpy(moved, data, static_cast<size_t>(std::min(size, header->size)));
  Free_MP(pool, data);
  *block = moved;
  return 0;
}

int32_t lBucketSize_MP(int32_t size) {
  if (size < 0 || size > kSizeLimitMP) return size;
  const int64_t area = int64_t{kBucketBaseMP} << iBucketMP(RoundSizeMP(size));
  return area > kSizeLimitMP ? size : static_cast<int32_t>(area);
}

int32_t lSize_MP(MP *pool, const void *block) {
  TRACE_FRAME();
  AssertPoolMP(pool);
  if (!block) return 0;
  return HeaderMP(const_cast<void *>(block))->size;
}

namespace {

// Grows the full stack of the bucket, whose lock the caller holds, and
// pushes the block; 1 when there is no memory for it.  The stack grows by
// 256 entries, as a block of the pool that never enters a bucket itself.
[[gnu::noinline]] int16_t GrowAndPushMP(MP *pool, BucketMP &b, void *data) {
  const int32_t bytes = (b.capacity + kStackStepMP) * static_cast<int32_t>(sizeof(void *));
  void *stack = b.stack;
  bool grown;
  if (!stack) {
    stack = IAlloc_MP(pool, bytes, "sAddToBucketMP", "", 0, kNoBucket_MP);
    grown = stack != nullptr;
  } else {
    grown = IRealloc_MP(pool, &stack, bytes, kNoBucket_MP) == 0;
  }
  if (!grown) return 1;
  b.stack = static_cast<void **>(stack);
  b.capacity += kStackStepMP;
  b.stack[b.count++] = data;
  return 0;
}

}  // namespace

int16_t sAddToBucketMP(MP *pool, void *data, int32_t bucket) {
  BucketMP &b = pool->buckets[bucket];
  SpinGuardMP guard(b.lock);
  if (b.count < b.capacity) [[likely]] {
    b.stack[b.count++] = data;
    return 0;
  }
  return GrowAndPushMP(pool, b, data);
}

void *pPopBucketMP(MP *pool, int32_t bucket) {
  BucketMP &b = pool->buckets[bucket];
  SpinGuardMP guard(b.lock);
  void *data = b.count > 0 ? b.stack[--b.count] : nullptr;
  return data;
}
