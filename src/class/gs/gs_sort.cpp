// Generic record sort: quicksort with median-of-three pivots, insertion sort
// for short ranges and an explicit stack of pending ranges, so that it needs
// no allocation and no recursion.
//
// Median-of-three alone degrades to quadratic time on some orders (reversed
// and organ-pipe input among them).  Two guards bound the work at n log n
// without touching the partition step itself:
// - a partition whose smaller part holds less than an eighth of its range
//   is unbalanced; the parts of a large unbalanced partition get a few
//   records exchanged at their quarter points, which breaks the pattern
//   that fooled the pivot choice;
// - once a range has seen an unbalanced partition, its parts take their
//   three pivot candidates from the quarter points instead of the ends, so
//   that orders which fool the ends (organ pipes, rotations) stop doing so;
// - every range carries a budget of unbalanced partitions (the logarithm of
//   the count); a range that has used it up is finished by heapsort.
// An array made of a few monotonic runs (sorted, reversed, organ pipes,
// sorted with a few records appended) is sorted by reversing its descending
// runs and merging the runs in place instead: the scan that finds the runs
// gives up after a few dozen comparisons on any other input.  The merge
// splits each pair of runs around a binary-searched point and rotates, and
// merges through the work buffer once the smaller side fits in it, so it
// still allocates nothing.
// A balanced partition that moved no record hints at presorted input: both
// parts are then tried with an insertion sort that gives up after a few
// moves.
// A range whose pivot equals the record before the range takes the records
// equal to the pivot out in one pass, so that many equal keys cost linear
// time.
#include <algorithm>
#include <bit>
#include <cstring>

#include "gs/gs.h"
#include "sys/sys.h"

namespace {

constexpr int32_t kLargestRecord = 16384;
constexpr int kStackEntries = 50;  // 25 pending ranges, first and last each
// Ranges with last - first below this are sorted by insertion.
constexpr int64_t kInsertionSpan = 7;
// Ranges shorter than this are left to the plain steps when unbalanced: the
// cost of a bad pivot there is small and bounded.
constexpr int64_t kPatternBreakLength = 64;
// Moves a trial insertion sort may make before it gives up.
constexpr int64_t kTrialMoves = 8;
// Arrays with at most this many monotonic runs are merged, not partitioned.
constexpr int kMergeRuns = 16;
// Pending merges of the in-place merge; each halves its range, so this
// covers any 32-bit count.
constexpr int kMergeStack = 64;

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

// Record moves of a size known at compile time (the common key and index
// records), so that the compiler turns them into plain loads and stores.
template <size_t N>
struct FixedMoves {
  size_t size() const { return N; }
  void Copy(unsigned char *to, const unsigned char *from) const { std::memcpy(to, from, N); }
  void Swap(unsigned char *a, unsigned char *b) const {
    unsigned char t[N];
    std::memcpy(t, a, N);
    std::memcpy(a, b, N);
    std::memcpy(b, t, N);
  }
};

struct AnyMoves {
  size_t n;
  size_t size() const { return n; }
  void Copy(unsigned char *to, const unsigned char *from) const { std::memcpy(to, from, n); }
  void Swap(unsigned char *a, unsigned char *b) const { Exchange(a, b, n); }
};

template <class Moves>
class RecordSort {
 public:
  RecordSort(unsigned char *records, Moves moves, SortCompare_GS compare, void *user,
             unsigned char *work)
      : records_(records), moves_(moves), compare_(compare), user_(user), work_(work) {}

  int16_t Run(int64_t count);

 private:
  // Positions count from 1.
  unsigned char *At(int64_t position) const {
    return records_ + static_cast<size_t>(position - 1) * moves_.size();
  }
  int16_t Compare(const unsigned char *a, const unsigned char *b) const {
    return compare_(a, b, user_);
  }
  void InsertionSort(int64_t l, int64_t r);
  bool TrialInsertionSort(int64_t l, int64_t r);
  void BreakPattern(int64_t l, int64_t r);
  void Reverse(int64_t l, int64_t r);
  bool MergeFewRuns(int64_t count);
  void SwapBlocks(int64_t a, int64_t b, int64_t n);
  void Rotate(int64_t a, int64_t m, int64_t b);
  void BufferedMerge(int64_t a, int64_t m, int64_t b);
  void MergeInPlace(int64_t a, int64_t m, int64_t b);
  void SiftDown(int64_t l, int64_t root, int64_t length);
  void HeapSort(int64_t l, int64_t r);

  unsigned char *records_;
  Moves moves_;
  SortCompare_GS compare_;
  void *user_;
  unsigned char *work_;
  static constexpr size_t kWorkBytes = kLargestRecord;
};

// Insertion of each record into the sorted records before it; the scan goes
// no lower than position 1.
template <class Moves>
void RecordSort<Moves>::InsertionSort(int64_t l, int64_t r) {
  for (int64_t j = l + 1; j <= r; ++j) {
    moves_.Copy(work_, At(j));
    int64_t i = j - 1;
    for (; i >= 1 && Compare(At(i), work_) > 0; --i) moves_.Copy(At(i + 1), At(i));
    moves_.Copy(At(i + 1), work_);
  }
}

// Insertion sort of l..r that stops once it has moved more than a few
// records; true when the range is sorted.
template <class Moves>
bool RecordSort<Moves>::TrialInsertionSort(int64_t l, int64_t r) {
  int64_t moved = 0;
  for (int64_t j = l + 1; j <= r; ++j) {
    if (Compare(At(j - 1), At(j)) <= 0) continue;
    moves_.Copy(work_, At(j));
    int64_t i = j - 1;
    do {
      moves_.Copy(At(i + 1), At(i));
      --i;
    } while (i >= l && Compare(At(i), work_) > 0);
    moves_.Copy(At(i + 1), work_);
    moved += j - i - 1;
    if (moved > kTrialMoves) return false;
  }
  return true;
}

// Exchanges records at the quarter points of l..r with others, so that the
// next median of three sees a different sample.
template <class Moves>
void RecordSort<Moves>::BreakPattern(int64_t l, int64_t r) {
  int64_t length = r - l + 1;
  if (length < kPatternBreakLength) return;
  int64_t quarter = length / 4;
  moves_.Swap(At(l), At(l + quarter));
  moves_.Swap(At(r), At(r - quarter));
  moves_.Swap(At(l + 1), At(l + quarter + 1));
  moves_.Swap(At(l + 2), At(l + quarter + 2));
  moves_.Swap(At(r - 1), At(r - quarter - 1));
  moves_.Swap(At(r - 2), At(r - quarter - 2));
}

template <class Moves>
void RecordSort<Moves>::Reverse(int64_t l, int64_t r) {
  for (int64_t i = l, j = r; i < j; ++i, --j) moves_.Swap(At(i), At(j));
}

// Exchanges the n records from a with the n records from b (the blocks do
// not overlap).
template <class Moves>
void RecordSort<Moves>::SwapBlocks(int64_t a, int64_t b, int64_t n) {
  for (int64_t k = 0; k < n; ++k) moves_.Swap(At(a + k), At(b + k));
}

// Turns the records a..m-1, m..b-1 into m..b-1, a..m-1 by exchanging
// blocks of equal length; each record moves about once.
template <class Moves>
void RecordSort<Moves>::Rotate(int64_t a, int64_t m, int64_t b) {
  int64_t i = m - a;
  int64_t j = b - m;
  while (i != j) {
    if (i > j) {
      SwapBlocks(m - i, m, j);
      i -= j;
    } else {
      SwapBlocks(m - i, m + j - i, i);
      j -= i;
    }
  }
  SwapBlocks(m - i, m, i);
}

// Merges the sorted records a..m-1 and m..b-1 through the work buffer; the
// smaller side fits in it.  Of two equal records the left one goes first.
template <class Moves>
void RecordSort<Moves>::BufferedMerge(int64_t a, int64_t m, int64_t b) {
  const size_t size = moves_.size();
  auto buffered = [&](int64_t k) { return work_ + static_cast<size_t>(k) * size; };
  if (m - a <= b - m) {
    const int64_t n = m - a;
    std::memcpy(work_, At(a), static_cast<size_t>(n) * size);
    int64_t left = 0;
    int64_t right = m;
    int64_t out = a;
    while (left < n && right < b) {
      if (Compare(At(right), buffered(left)) < 0) moves_.Copy(At(out++), At(right++));
      else moves_.Copy(At(out++), buffered(left++));
    }
    if (left < n) std::memcpy(At(out), buffered(left), static_cast<size_t>(n - left) * size);
  } else {
    const int64_t n = b - m;
    std::memcpy(work_, At(m), static_cast<size_t>(n) * size);
    int64_t left = m - 1;
    int64_t right = n - 1;
    int64_t out = b - 1;
    while (left >= a && right >= 0) {
      if (Compare(At(left), buffered(right)) > 0) moves_.Copy(At(out--), At(left--));
      else moves_.Copy(At(out--), buffered(right--));
    }
    if (right >= 0) std::memcpy(At(a), work_, static_cast<size_t>(right + 1) * size);
  }
}

// Merges the sorted records a..m-1 and m..b-1 (positions from 1, b past
// the end) in place: the middle of the whole range splits both sides at a
// binary-searched point, the inner blocks are rotated, and the two halves
// are merged the same way, until the smaller side of a merge fits in the
// work buffer.
template <class Moves>
void RecordSort<Moves>::MergeInPlace(int64_t a, int64_t m, int64_t b) {
  const auto bufferRecords = static_cast<int64_t>(kWorkBytes / moves_.size());
  int64_t stack[kMergeStack][3];
  int top = 0;
  for (;;) {
    if (a < m && m < b) {
      if (std::min(m - a, b - m) <= bufferRecords) {
        BufferedMerge(a, m, b);
      } else {
        const int64_t mid = a + (b - a) / 2;
        const int64_t n = mid + m;
        int64_t start;
        int64_t r;
        if (m > mid) {
          start = n - b;
          r = mid;
        } else {
          start = a;
          r = m;
        }
        const int64_t p = n - 1;
        while (start < r) {
          const int64_t c = start + (r - start) / 2;
          if (Compare(At(p - c), At(c)) >= 0) start = c + 1;
          else r = c;
        }
        const int64_t end = n - start;
        if (start < m && m < end) Rotate(start, m, end);
        // Both halves are merged; one waits while the other goes on.
        if (top < kMergeStack) {
          stack[top][0] = mid;
          stack[top][1] = end;
          stack[top][2] = b;
          ++top;
          m = start;
          b = mid;
          continue;
        }
        // Out of stack entries (cannot happen: each level halves the
        // range): finish by insertion, which is slow but sound.
        InsertionSort(a, b - 1);
      }
    }
    if (top == 0) return;
    --top;
    a = stack[top][0];
    m = stack[top][1];
    b = stack[top][2];
  }
}

// Sorts the array by merging when it consists of at most kMergeRuns
// monotonic runs; descending runs are reversed as they are found.  False
// when there are more runs (the array is then a permutation of the input).
template <class Moves>
bool RecordSort<Moves>::MergeFewRuns(int64_t count) {
  int64_t starts[kMergeRuns + 1];
  int runs = 0;
  for (int64_t i = 1; i <= count;) {
    if (runs == kMergeRuns) return false;
    starts[runs++] = i;
    int64_t j = i;
    if (j < count && Compare(At(j), At(j + 1)) > 0) {
      do ++j; while (j < count && Compare(At(j), At(j + 1)) > 0);
      Reverse(i, j);
    } else {
      while (j < count && Compare(At(j), At(j + 1)) <= 0) ++j;
    }
    i = j + 1;
  }
  starts[runs] = count + 1;
  while (runs > 1) {
    int merged = 0;
    for (int k = 0; k < runs; k += 2) {
      if (k + 1 < runs) MergeInPlace(starts[k], starts[k + 1], starts[k + 2]);
      starts[merged++] = starts[k];
    }
    starts[merged] = count + 1;
    runs = merged;
  }
  return true;
}

// Restores the heap of length records starting at position l below root
// (heap indices count from 0); the root record is in the work buffer.
template <class Moves>
void RecordSort<Moves>::SiftDown(int64_t l, int64_t root, int64_t length) {
  int64_t hole = root;
  for (;;) {
    int64_t child = 2 * hole + 1;
    if (child >= length) break;
    if (child + 1 < length && Compare(At(l + child + 1), At(l + child)) > 0) ++child;
    if (Compare(At(l + child), work_) <= 0) break;
    moves_.Copy(At(l + hole), At(l + child));
    hole = child;
  }
  moves_.Copy(At(l + hole), work_);
}

template <class Moves>
void RecordSort<Moves>::HeapSort(int64_t l, int64_t r) {
  int64_t length = r - l + 1;
  for (int64_t root = length / 2; root-- > 0;) {
    moves_.Copy(work_, At(l + root));
    SiftDown(l, root, length);
  }
  for (int64_t last = length - 1; last > 0; --last) {
    moves_.Copy(work_, At(l + last));
    moves_.Copy(At(l + last), At(l));
    SiftDown(l, 0, last);
  }
}

template <class Moves>
int16_t RecordSort<Moves>::Run(int64_t count) {
  int64_t stack[kStackEntries];
  int budgets[kStackEntries / 2];
  int top = 0;
  int64_t l = 1;
  int64_t r = count;
  const int fullBudget = std::bit_width(static_cast<uint64_t>(count));
  // A budget below the full one marks a range that has seen an unbalanced
  // partition.
  int budget = fullBudget;
  auto pop = [&]() {
    if (top == 0) return false;
    r = stack[--top];
    l = stack[--top];
    budget = budgets[top / 2];
    return true;
  };
  if (count >= kPatternBreakLength && MergeFewRuns(count)) return 0;
  for (;;) {
    if (r - l < kInsertionSpan) {
      InsertionSort(l, r);
      if (!pop()) return 0;
      continue;
    }
    if (budget <= 0) {
      HeapSort(l, r);
      if (!pop()) return 0;
      continue;
    }
    // Median of records l, (l + r) / 2 and r goes to l as the pivot, with
    // one record not after it at l + 1 and one not before it at r.
    int64_t k = l + (r - l) / 2;
    if (budget < fullBudget && r - l + 1 >= kPatternBreakLength) {
      int64_t quarter = (r - l + 1) / 4;
      moves_.Swap(At(l), At(l + quarter));
      moves_.Swap(At(r), At(r - quarter));
    }
    moves_.Swap(At(k), At(l + 1));
    if (Compare(At(l + 1), At(r)) > 0) moves_.Swap(At(l + 1), At(r));
    if (Compare(At(l), At(r)) > 0) moves_.Swap(At(l), At(r));
    if (Compare(At(l + 1), At(l)) > 0) moves_.Swap(At(l + 1), At(l));
    moves_.Copy(work_, At(l));
    // The record before a range that is not the first orders before none
    // of the range's records.  When it equals the pivot, every record not
    // after the pivot equals it: those go to the front and are done, and
    // only the records after the pivot are left (long runs of equal keys
    // then cost one pass).
    if (l > 1 && Compare(At(l - 1), work_) >= 0) {
      int64_t i = l + 1;
      int64_t j = r;
      for (;;) {
        while (i <= j && Compare(At(i), work_) <= 0) ++i;
        while (i <= j && Compare(At(j), work_) > 0) --j;
        if (i > j) break;
        moves_.Swap(At(i), At(j));
        ++i;
        --j;
      }
      if (i > r) {
        if (!pop()) return 0;
        continue;
      }
      l = i;
      continue;
    }
    int64_t i = l + 1;
    int64_t j = r;
    bool exchanged = false;
    // Records l + 1 and r stop the scans; the bounds keep them inside the
    // range even when the comparison contradicts itself.
    for (;;) {
      do ++i; while (i < r && Compare(At(i), work_) < 0);
      do --j; while (j > l && Compare(At(j), work_) > 0);
      if (j < i) break;
      moves_.Swap(At(i), At(j));
      exchanged = true;
    }
    moves_.Copy(At(l), At(j));
    moves_.Copy(At(j), work_);

    int64_t length = r - l + 1;
    int64_t left = j - l;
    int64_t right = r - i + 1;
    bool unbalanced = (left < right ? left : right) < length / 8;
    bool leftDone = false;
    bool rightDone = false;
    if (unbalanced) {
      --budget;
      BreakPattern(l, j - 1);
      BreakPattern(i, r);
    } else if (!exchanged) {
      leftDone = TrialInsertionSort(l, j - 1);
      rightDone = TrialInsertionSort(i, r);
    }
    if (leftDone && rightDone) {
      if (!pop()) return 0;
      continue;
    }
    if (leftDone || rightDone) {
      if (leftDone) l = i;
      else r = j - 1;
      continue;
    }
    // The larger part waits on the stack; the smaller is sorted first, which
    // bounds the depth by the logarithm of the count.
    if (top + 2 > kStackEntries) return 1;
    budgets[top / 2] = budget;
    if (right >= left) {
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

template <class Moves>
int16_t SortWith(unsigned char *records, Moves moves, int32_t count, SortCompare_GS compare,
                 void *user, unsigned char *work) {
  return RecordSort<Moves>(records, moves, compare, user, work).Run(count);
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

  auto *records = static_cast<unsigned char *>(base);
  alignas(16) unsigned char work[kLargestRecord];
  switch (size) {
    case 4: return SortWith(records, FixedMoves<4>(), count, compare, user, work);
    case 8: return SortWith(records, FixedMoves<8>(), count, compare, user, work);
    case 16: return SortWith(records, FixedMoves<16>(), count, compare, user, work);
    default:
      return SortWith(records, AnyMoves{static_cast<size_t>(size)}, count, compare, user, work);
  }
}
