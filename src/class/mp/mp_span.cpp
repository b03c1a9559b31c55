// Spans of small blocks and the process-wide map from address to span.
//
// The map has two levels: the top one is indexed by the address bits above
// 32, the second by the bits 16 to 31, so that finding the span of an
// address is two loads and no lock.  Entries change under one lock, only
// when a span is made or dropped.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "mp/mp_local.h"

namespace {

constexpr int kLowBits = kSpanLowBitsMP;
constexpr int kMidBits = kSpanMidBitsMP;
constexpr size_t kTopEntries = kSpanTopEntriesMP;
constexpr size_t kMidEntries = size_t{1} << kMidBits;

using MidTable = SpanMidTableMP;
auto &g_top = g_spanTopMP;

std::mutex &MapLock() {
  static std::mutex lock;
  return lock;
}

// Span memory is taken from regions of 64 spans, aligned to a span, and
// spans that a destroyed pool gives back wait on a free list for the next
// span of any pool: a new span costs no call into the heap and no system
// call, and only the pages that its blocks reach.  Regions stay for the
// life of the process.  Both under the map lock.
constexpr size_t kRegionSpans = 64;
struct FreeSpan {
  FreeSpan *next;
};
FreeSpan *g_freeSpans = nullptr;
unsigned char *g_regionNext = nullptr;
unsigned char *g_regionEnd = nullptr;

void *TakeSpanMemory() {
  if (FreeSpan *span = g_freeSpans) {
    g_freeSpans = span->next;
    return span;
  }
  if (g_regionNext == g_regionEnd) {
    auto *region = static_cast<unsigned char *>(std::aligned_alloc(kSpanBytesMP, kSpanBytesMP * kRegionSpans));
    if (!region) return nullptr;
    g_regionNext = region;
    g_regionEnd = region + kSpanBytesMP * kRegionSpans;
  }
  void *memory = g_regionNext;
  g_regionNext += kSpanBytesMP;
  return memory;
}

size_t TopIndex(uintptr_t address) { return address >> (kLowBits + kMidBits); }
size_t MidIndex(uintptr_t address) { return (address >> kLowBits) & (kMidEntries - 1); }

}  // namespace

std::atomic<SpanMidTableMP *> g_spanTopMP[kSpanTopEntriesMP];

SpanMP *NewSpanMP(MP *pool, ThreadCacheMP *cache, int32_t area) {
  std::lock_guard<std::mutex> guard(MapLock());
  void *memory = TakeSpanMemory();
  if (!memory) return nullptr;
  auto a = reinterpret_cast<uintptr_t>(memory);
  size_t top = TopIndex(a);
  if (top >= kTopEntries) {
    g_freeSpans = new (memory) FreeSpan{g_freeSpans};
    return nullptr;
  }
  MidTable *mid = g_top[top].load(std::memory_order_relaxed);
  if (!mid) {
    // Zeroed pages cost nothing until a span lands in them.
    mid = static_cast<MidTable *>(std::calloc(kMidEntries, sizeof(MidTable)));
    if (!mid) {
      g_freeSpans = new (memory) FreeSpan{g_freeSpans};
      return nullptr;
    }
    g_top[top].store(mid, std::memory_order_release);
  }
  SpanMP *span;
  if (area == 0) {
    // The table of sizes; the memory may have held a span before.
    std::memset(static_cast<unsigned char *>(memory) + kSpanHeadBytesMP, 0, kSharedTableBytesMP);
    span = new (memory) SpanMP{nullptr, nullptr, pool, cache, 0, 0, 0, static_cast<uint32_t>(kSharedFirstMP),
                               0, nullptr, nullptr, nullptr};
  } else {
    const int32_t stride = SpanStrideMP(area);
    span = new (memory) SpanMP{nullptr, nullptr, pool, cache, area, stride,
                               ~uint64_t{0} / static_cast<uint64_t>(stride) + 1,
                               static_cast<uint32_t>(kSpanHeadBytesMP), 0, nullptr, nullptr, nullptr};
  }
  mid[MidIndex(a)].store(span, std::memory_order_release);
  return span;
}

void DropSpanMP(SpanMP *span) {
  auto a = reinterpret_cast<uintptr_t>(span);
  std::lock_guard<std::mutex> guard(MapLock());
  g_top[TopIndex(a)].load(std::memory_order_relaxed)[MidIndex(a)].store(nullptr, std::memory_order_release);
  span->~SpanMP();
  // Free blocks of the span were poisoned; the memory goes to a new span.
  UnpoisonAreaMP(span, kSpanBytesMP);
  g_freeSpans = new (static_cast<void *>(span)) FreeSpan{g_freeSpans};
}
