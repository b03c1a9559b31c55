// Generic record sort: quicksort with median-of-three pivots, insertion sort
// for short ranges and an explicit stack of pending ranges, so that it needs
// no allocation and no recursion.
#include <cstring>

#include "gs/gs.h"
#include "sys/sys.h"

namespace {

constexpr int32_t kLargestRecord = 16384;
constexpr int kStackEntries = 50;  // 25 pending ranges, first and last each
// Ranges with last - first below this are sorted by insertion.
constexpr int64_t kInsertionSpan = 7;

// Exchanges two records that do not overlap, a block at a time.
void Exchange(unsigned char *a, unsigned char *b, size_t size) {
  if (a == b) return;
  unsigned char block[64];
  while (size > 0) {
    size_t n = size < sizeof block ? size : sizeof block;
    std::memcpy(block, a, n);
    std::memcpy(a, b, n);
    std::memcpy(b, block, n);
    a += n;
    b += n;
    size -= n;
  }
}

}  // namespace

void Swap_GS(void *a, void *b, int16_t size) {
  TRACE_FRAME();
  if (size <= 0) return;
  auto *x = static_cast<unsigned char *>(a);
  auto *y = static_cast<unsigned char *>(b);
  auto n = static_cast<size_t>(size);
  if (x + n <= y || y + n <= x) {
    Exchange(x, y, n);
    return;
  }
  // Overlapping records: exchange byte by byte, as the caller's layout says.
  for (size_t k = 0; k < n; ++k) {
    unsigned char t = x[k];
    x[k] = y[k];
    y[k] = t;
  }
}

int16_t sSort_GS(void *base, int16_t size, int32_t count, SortCompare_GS compare, void *user) {
  TRACE_FRAME();
  Assert_SYS(base != nullptr);
  Assert_SYS(compare != nullptr);
  Assert_SYS(size >= 1 && size <= kLargestRecord);
  Assert_SYS(count >= 0);
  if (count == 0) return 0;

  const auto n = static_cast<size_t>(size);
  auto *records = static_cast<unsigned char *>(base);
  // Positions count from 1.
  auto at = [records, n](int64_t position) { return records + static_cast<size_t>(position - 1) * n; };
  alignas(16) unsigned char work[kLargestRecord];
  int64_t stack[kStackEntries];
  int top = 0;
  int64_t l = 1;
  int64_t r = count;
  for (;;) {
    if (r - l < kInsertionSpan) {
      for (int64_t j = l + 1; j <= r; ++j) {
        std::memcpy(work, at(j), n);
        int64_t i = j - 1;
        for (; i >= 1 && compare(at(i), work, user) > 0; --i) std::memcpy(at(i + 1), at(i), n);
        std::memcpy(at(i + 1), work, n);
      }
      if (top == 0) return 0;
      r = stack[--top];
      l = stack[--top];
      continue;
    }
    // Median of records l, (l + r) / 2 and r goes to l as the pivot, with
    // one record not after it at l + 1 and one not before it at r.
    int64_t k = l + (r - l) / 2;
    Exchange(at(k), at(l + 1), n);
    if (compare(at(l + 1), at(r), user) > 0) Exchange(at(l + 1), at(r), n);
    if (compare(at(l), at(r), user) > 0) Exchange(at(l), at(r), n);
    if (compare(at(l + 1), at(l), user) > 0) Exchange(at(l + 1), at(l), n);
    std::memcpy(work, at(l), n);
    int64_t i = l + 1;
    int64_t j = r;
    // Records l + 1 and r stop the scans; the bounds keep them inside the
    // range even when the comparison contradicts itself.
    for (;;) {
      do ++i; while (i < r && compare(at(i), work, user) < 0);
      do --j; while (j > l && compare(at(j), work, user) > 0);
      if (j < i) break;
      Exchange(at(i), at(j), n);
    }
    std::memcpy(at(l), at(j), n);
    std::memcpy(at(j), work, n);
    // The larger part waits on the stack; the smaller is sorted first, which
    // bounds the depth by the logarithm of the count.
    if (top + 2 > kStackEntries) return 1;
    if (r - i + 1 >= j - l) {
      stack[top++] = i;
      stack[top++] = r;
      r = j - 1;
    } else {
      stack[top++] = l;
      stack[top++] = j - 1;
      l = i;
    }
  }
}
