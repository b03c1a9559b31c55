// Spans of small blocks and the process-wide map from address to span.
//
// The map has two levels: the top one is indexed by the address bits above
// 32, the second by the bits 16 to 31, so that finding the span of an
// address is two loads and no lock.  Entries change under one lock, only
// when a span is made or dropped.
#include <cstdlib>
#include <cstring>
#include <mutex>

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

size_t TopIndex(uintptr_t address) { return address >> (kLowBits + kMidBits); }
size_t MidIndex(uintptr_t address) { return (address >> kLowBits) & (kMidEntries - 1); }

}  // namespace

std::atomic<SpanMidTableMP *> g_spanTopMP[kSpanTopEntriesMP];

SpanMP *NewSpanMP(MP *pool, ThreadCacheMP *cache, int32_t area) {
  void *memory = std::aligned_alloc(kSpanBytesMP, kSpanBytesMP);
  if (!memory) return nullptr;
  auto a = reinterpret_cast<uintptr_t>(memory);
  size_t top = TopIndex(a);
  if (top >= kTopEntries) {
    std::free(memory);
    return nullptr;
  }
  auto *span = static_cast<SpanMP *>(memory);
  const int32_t stride = SpanStrideMP(area);
  *span = SpanMP{nullptr, pool, cache, area, stride, ~uint64_t{0} / static_cast<uint64_t>(stride) + 1};
  // Blocks are carved from the span already filled, as freed blocks are.
  std::memset(static_cast<unsigned char *>(memory) + kSpanHeadBytesMP, 0xCC, kSpanBytesMP - kSpanHeadBytesMP);
  std::lock_guard<std::mutex> guard(MapLock());
  MidTable *mid = g_top[top].load(std::memory_order_relaxed);
  if (!mid) {
    // Zeroed pages cost nothing until a span lands in them.
    mid = static_cast<MidTable *>(std::calloc(kMidEntries, sizeof(MidTable)));
    if (!mid) {
      std::free(memory);
      return nullptr;
    }
    g_top[top].store(mid, std::memory_order_release);
  }
  mid[MidIndex(a)].store(span, std::memory_order_release);
  return span;
}

void DropSpanMP(SpanMP *span) {
  auto a = reinterpret_cast<uintptr_t>(span);
  {
    std::lock_guard<std::mutex> guard(MapLock());
    g_top[TopIndex(a)].load(std::memory_order_relaxed)[MidIndex(a)].store(nullptr,
                                                                         std::memory_order_release);
  }
  std::free(span);
}
