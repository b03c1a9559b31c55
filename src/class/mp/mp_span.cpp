// Spans of small blocks and the process-wide map from address to span.
//
// The map has two levels: the top one is indexed by the address bits above
// 32, the second by the bits 16 to 31, so that finding the span of an
// address is two loads and no lock.  Entries change under one lock, only
// when a span is made or dropped.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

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

// Span memory is taken from regions of 64 spans, mappings of their own on a
// huge-page boundary, marked for huge pages.  Every span of a region that
// no cache holds, never used or given back, is a bit of its region's mask,
// and a new span of any pool takes the free span of lowest address: the
// spans in use stay packed in the fewest regions whatever ran before, where
// a list in the order spans came back would scatter a thread's next spans
// over all the memory a busier past left.  Huge pages lessen what is left
// of that spread: the blocks of a thread that once had many still spread
// over deeper spans, but a huge page takes one translation entry where
// small pages take hundreds.  A region's first blocks also cost one fault
// instead of one per page.  A new span costs no call into the heap and no
// system call while a region has room.  Regions stay for the life of the
// process.  All under the map lock.
constexpr size_t kRegionSpans = 64;
constexpr size_t kRegionBytes = kSpanBytesMP * kRegionSpans;
static_assert(kRegionBytes % port::kStretchBytes == 0, "a region must be whole huge pages");
struct Region {
  unsigned char *base;
  uint64_t free;  // bit i: the span at base + i spans is free
};
// By address.  Made at first use, as pools may be made before this file's
// statics are, and never destroyed, as threads may give spans back while
// the process ends.
std::vector<Region> &Regions() {
  static auto *regions = new std::vector<Region>;
  return *regions;
}

void *TakeSpanMemory() {
  std::vector<Region> &regions = Regions();
  for (Region &region : regions) {
    if (!region.free) continue;
    const int i = std::countr_zero(region.free);
    region.free &= region.free - 1;
    return region.base + kSpanBytesMP * static_cast<size_t>(i);
  }
  unsigned char *base = port::MapStretches(kRegionBytes);
  if (!base) return nullptr;
  // Callers keep pointers to their blocks in pool blocks.
  port::ScanStretches(base, kRegionBytes);
  try {
    const Region region{base, ~uint64_t{1}};
    regions.insert(std::upper_bound(regions.begin(), regions.end(), region,
                                    [](const Region &x, const Region &y) { return x.base < y.base; }),
                   region);
  } catch (const std::bad_alloc &) {
    port::UnscanStretches(base, kRegionBytes);
    port::UnmapStretches(base, kRegionBytes);
    return nullptr;
  }
  return base;
}

void GiveSpanMemory(void *memory) {
  auto *at = static_cast<unsigned char *>(memory);
  std::vector<Region> &regions = Regions();
  auto region = std::upper_bound(regions.begin(), regions.end(), at,
                                 [](const unsigned char *a, const Region &r) { return a < r.base; });
  Assert_SYS(region != regions.begin());
  --region;
  const auto i = static_cast<size_t>(at - region->base) / kSpanBytesMP;
  Assert_SYS(i < kRegionSpans);
  region->free |= uint64_t{1} << i;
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
    GiveSpanMemory(memory);
    return nullptr;
  }
  MidTable *mid = g_top[top].load(std::memory_order_relaxed);
  if (!mid) {
    // Zeroed pages cost nothing until a span lands in them.
    mid = static_cast<MidTable *>(std::calloc(kMidEntries, sizeof(MidTable)));
    if (!mid) {
      GiveSpanMemory(memory);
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
  GiveSpanMemory(span);
}
