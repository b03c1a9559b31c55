// In-place sorting of blocked vectors and index orders.
//
// The sort is a quicksort over the vector's blocks: the pivot is the middle
// of three elements (the two ends of the range and one picked by a fixed
// linear congruential sequence, so that the same input always gives the
// same output), ranges of fewer than eight elements are finished by
// insertion, and the larger part of a partition waits on a small stack
// while the smaller one goes on.  Elements are reached through four lock
// slots (ends, pivot and the two scans), so no more than four blocks are
// locked at a time; a range that lies inside one block is sorted on that
// block's memory directly.  After an unbalanced partition a few elements of
// each part change places, which breaks the patterns (reversed and
// organ-pipe input among them) that fool the middle of three.  Every range
// carries a budget of unbalanced partitions; a range that has used it up is
// finished by heapsort, which keeps adversarial inputs at n log n.
// Numeric vectors under the default order are sorted as a plain array of
// their type (a blocked vector through a copy), by radix on a key of the
// value's order when long enough; the default order places every NaN as
// the dummy of its type; the working arrays of these sorts come from the
// platform's movable memory, whose large blocks keep their pages for the
// next call;
// index sorts by the default order count 8- and 16-bit values and sort
// (value key, index) pairs of wider ones, so that equal values keep their
// index order.  Strings of up to 32 bytes, by value or index, are sorted as
// (packed key, index) entries in the same way.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "ap/ap.h"
#include "gs/gs.h"
#include "ma/ma.h"
#include "mp/mp.h"
#include "port/port_gmem.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_local.h"
#include "vv/vvv.h"

namespace {

constexpr int32_t kInsertionSpan = 7;       // high - low below this: insertion
constexpr int32_t kIndirectElement = 512;   // elements this large sort through an index
constexpr int32_t kProgressLength = 100000;
constexpr int kStackPairs = 64;

// A block the memory manager could not load; caught at the sort's edge.
struct BlockFailure {};

// The working arrays of one sort call: one block of the platform's movable
// memory, locked while the call runs.  Large blocks are mappings of whole
// huge pages, and the last large block freed is kept with its pages for the
// next one: a sort repeated on large vectors finds its arrays already
// faulted in, where arrays of the C++ heap, given back to the system as
// soon as they are freed, cost a fault per page on every call (tens of
// microseconds a page on a virtual machine).  Null when the memory cannot
// be had; the caller then takes a path that needs less.
class Scratch {
 public:
  Scratch() = default;
  explicit Scratch(size_t bytes) { Reset(bytes); }
  ~Scratch() { Release(); }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;

  // A block of bytes instead of the one held; false when there is none.
  bool Reset(size_t bytes) {
    Release();
    handle_ = port::MemAlloc(0, bytes);
    if (handle_) data_ = static_cast<unsigned char *>(port::MemLock(handle_));
    return data_ != nullptr;
  }
  explicit operator bool() const { return data_ != nullptr; }
  // The array of T that starts offset bytes into the block (a multiple of
  // alignof(T); the block itself is aligned to 16).
  template <typename T>
  T *At(size_t offset) const {
    return reinterpret_cast<T *>(data_ + offset);
  }

 private:
  void Release() {
    if (data_) port::MemUnlock(handle_);
    if (handle_) port::MemFree(handle_);
    handle_ = nullptr;
    data_ = nullptr;
  }
  port::MemHandle handle_ = nullptr;
  unsigned char *data_ = nullptr;
};

// Bytes of n elements of T, rounded up to 16 so that the next array of a
// scratch block is aligned.
template <typename T>
size_t ArrayBytes(int64_t n) {
  return (static_cast<size_t>(n) * sizeof(T) + 15) & ~size_t{15};
}

// Elements through four lock slots.  A pointer stays valid until its slot
// is used for another block.  kSize is the element size when known at
// compile time (0: the vector's).
template <int32_t kSize>
class BlockAccess {
 public:
  static constexpr bool kBlocked = true;
  static constexpr int32_t kElementSize = kSize;
  explicit BlockAccess(VV *vv)
      : ma_(vv->ma), perBlock_(vv->perBlock), size_(kSize ? kSize : vv->elementSize),
        shift_(std::has_single_bit(static_cast<uint32_t>(vv->perBlock)) ? std::countr_zero(static_cast<uint32_t>(vv->perBlock)) : -1) {}
  ~BlockAccess() { ReleaseAll(); }
  BlockAccess(const BlockAccess &) = delete;
  BlockAccess &operator=(const BlockAccess &) = delete;

  int32_t Size() const { return kSize ? kSize : size_; }
  int32_t BlockOf(int32_t i) const { return shift_ >= 0 ? i >> shift_ : i / perBlock_; }
  [[gnu::always_inline]] unsigned char *At(int32_t i, int slot) {
    int32_t block = BlockOf(i);
    Slot &s = slots_[slot];
    if (__builtin_expect(s.block != block, 0)) Lock(s, block);
    return s.base + static_cast<size_t>(i - block * perBlock_) * Size();
  }
  // Element i and how many elements from it on (forward) or down to it
  // (backward) lie in its block.
  unsigned char *Forward(int32_t i, int slot, int32_t *room) {
    unsigned char *p = At(i, slot);
    *room = perBlock_ - (i - BlockOf(i) * perBlock_);
    return p;
  }
  unsigned char *Backward(int32_t i, int slot, int32_t *room) {
    unsigned char *p = At(i, slot);
    *room = i - BlockOf(i) * perBlock_ + 1;
    return p;
  }
  // The start of block b and the index of its first element, locked in
  // slot 0 with the others released.
  unsigned char *Pin(int32_t block) {
    ReleaseAll();
    Lock(slots_[0], block);
    return slots_[0].base;
  }
  int32_t FirstOf(int32_t block) const { return block * perBlock_; }
  void ReleaseAll() {
    for (Slot &s : slots_) Release(s);
  }

 private:
  struct Slot {
    int32_t block = -1;
    unsigned char *base = nullptr;
  };
  void Release(Slot &s) {
    if (s.block >= 0) UnLockElem_MA(ma_, static_cast<uint32_t>(s.block), 1);
    s.block = -1;
    s.base = nullptr;
  }
  [[gnu::noinline]] void Lock(Slot &s, int32_t block) {
    Release(s);
    auto *data = static_cast<unsigned char *>(pLockElem_MA(ma_, static_cast<uint32_t>(block)));
    if (!data) throw BlockFailure{};
    s.block = block;
    s.base = data;
  }
  MA *ma_;
  int32_t perBlock_;
  int32_t size_;
  int shift_;
  Slot slots_[4];
};

// Elements of one contiguous area whose first element has index origin.
template <int32_t kSize>
class FlatAccess {
 public:
  static constexpr bool kBlocked = false;
  FlatAccess(unsigned char *base, int32_t origin, int32_t size) : base_(base), origin_(origin), size_(size) {}
  int32_t Size() const { return kSize ? kSize : size_; }
  unsigned char *At(int32_t i, int) const { return base_ + static_cast<size_t>(i - origin_) * Size(); }
  unsigned char *Forward(int32_t i, int, int32_t *room) const {
    *room = 0x7FFFFFFF;
    return At(i, 0);
  }
  unsigned char *Backward(int32_t i, int, int32_t *room) const {
    *room = i - origin_ + 1;
    return At(i, 0);
  }

 private:
  unsigned char *base_;
  int32_t origin_;
  int32_t size_;
};

// What a sort call shares between its block-wise and flat parts.
struct SortState {
  AP *ap;
  int32_t size;
  unsigned char *value;  // one element: the partition value or the key inserted
  int32_t s = 0;         // pivot sequence
  int64_t comparisons = 0;
  bool progress = false;
  int64_t reported = 0;
  int32_t level = 0;
  bool cancelled = false;
  bool runOff = false;
};

// ---------------------------------------------------------------- comparisons
struct CallerOrder {
  VV_COMPARE f;
  GS_TYPE type;
  const VV_COMPARE_OPTIONS *low;
  const VV_COMPARE_OPTIONS *high;
  int16_t Low(const void *a, const void *b) const { return f(a, b, type, low); }
  int16_t High(const void *a, const void *b) const { return f(a, b, type, high); }
  bool LowBefore(const void *a, const void *b) const { return Low(a, b) < 0; }
  bool LowAfter(const void *a, const void *b) const { return Low(a, b) > 0; }
  bool HighAfter(const void *a, const void *b) const { return High(a, b) > 0; }
};

// The default order's place of a value: a NaN, which no comparison of
// values can place, sorts as the dummy of its type, so that every NaN sits
// with the dummies and all other values keep their order around them.
template <typename T>
T Placed(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    if (v != v) return std::is_same_v<T, float> ? GS_R4DM : GS_R8DM;
  }
  return v;
}

// The element at p in its default-order place.
template <typename T>
T LoadPlaced(const void *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return Placed(v);
}

// The default order of numeric elements on their values (ascending or
// descending); neighbours in this order never compare above 0 by
// iCompare_VV.
template <typename T, bool kDescending>
struct ValueOrder {
  static int16_t Order(const void *a, const void *b) {
    T x = LoadPlaced<T>(a), y = LoadPlaced<T>(b);
    if (kDescending) std::swap(x, y);
    return static_cast<int16_t>((y < x) - (x < y));
  }
  int16_t Low(const void *a, const void *b) const { return Order(a, b); }
  int16_t High(const void *a, const void *b) const { return Order(a, b); }
  // Order(a, b) < 0 is a before b: one comparison of the values.
  static bool Before(const void *a, const void *b) {
    T x = LoadPlaced<T>(a), y = LoadPlaced<T>(b);
    return kDescending ? y < x : x < y;
  }
  bool LowBefore(const void *a, const void *b) const { return Before(a, b); }
  bool LowAfter(const void *a, const void *b) const { return Before(b, a); }
  bool HighAfter(const void *a, const void *b) const { return Before(b, a); }
};

// Cancel and progress once per further million comparisons; false when
// cancelled.
bool Progress(SortState &st) {
  if (!st.progress) return true;
  int64_t millions = st.comparisons / 1000000;
  if (millions <= st.reported) return true;
  st.reported = millions;
  if (bCheckStop_AP(st.ap, st.level)) {
    st.cancelled = true;
    return false;
  }
  char text[64];
  std::snprintf(text, sizeof text, "Sorting: %ldM comparisons.", static_cast<long>(millions));
  ProgName_AP(st.ap, st.level, text, 2);
  return true;
}

// ---------------------------------------------------------------- the sort
template <class Access, class Cmp>
class Sorter {
 public:
  Sorter(Access &access, const Cmp &cmp, SortState &st) : a_(access), cmp_(cmp), st_(st) {}

  // Sorts 0..length - 1: ranges already in order, or strictly reversed, of
  // at least 64 elements are settled by one scan.
  int16_t RunAll(int32_t length, int budget) {
    if (length >= 64 && Presorted(0, length - 1)) return 0;
    return Run(0, length - 1, budget);
  }

  // Sorts low..high; 0, or 1 when cancelled or when a scan ran off its
  // range (st_ says which).
  int16_t Run(int32_t low, int32_t high, int budget);

 private:
  int16_t Lo(const unsigned char *x, const unsigned char *y) {
    ++st_.comparisons;
    return cmp_.Low(x, y);
  }
  int16_t Hi(const unsigned char *x, const unsigned char *y) {
    ++st_.comparisons;
    return cmp_.High(x, y);
  }
  void Copy(unsigned char *to, const unsigned char *from) { std::memcpy(to, from, a_.Size()); }
  void Swap(int32_t i, int slotI, int32_t j, int slotJ) {
    if (i == j) return;
    unsigned char *x = a_.At(i, slotI);
    unsigned char *y = a_.At(j, slotJ);
    unsigned char t[kIndirectElement];
    std::memcpy(t, x, a_.Size());
    std::memcpy(x, y, a_.Size());
    std::memcpy(y, t, a_.Size());
  }
  // The first element after i (up to high) that does not compare below
  // the value, or high + 1 when there is none.
  int32_t ScanUp(int32_t i, int32_t high, const unsigned char *value) {
    const int32_t size = a_.Size();
    int64_t compared = 0;
    for (;;) {
      if (++i > high) break;
      int32_t room;
      const unsigned char *p = a_.Forward(i, 0, &room);
      int32_t limit = high - i + 1 < room ? high - i + 1 : room;
      int32_t k = 0;
      for (; k < limit; ++k, p += size) {
        ++compared;
        if (!cmp_.LowBefore(p, value)) break;
      }
      if (k < limit) {
        i += k;
        break;
      }
      i += limit - 1;
    }
    st_.comparisons += compared;
    return i;
  }
  // The first element before j (down to low + 1) that does not compare
  // above the value, or low when there is none.
  int32_t ScanDown(int32_t j, int32_t low, const unsigned char *value) {
    const int32_t size = a_.Size();
    int64_t compared = 0;
    for (;;) {
      if (--j <= low) break;
      int32_t room;
      const unsigned char *p = a_.Backward(j, 1, &room);
      int32_t limit = j - low < room ? j - low : room;
      int32_t k = 0;
      for (; k < limit; ++k, p -= size) {
        ++compared;
        if (!cmp_.HighAfter(p, value)) break;
      }
      if (k < limit) {
        j -= k;
        break;
      }
      j -= limit - 1;
    }
    st_.comparisons += compared;
    return j;
  }
  // After an unbalanced partition: elements at the quarter points of a
  // part change places with its ends, so that the next pivot choice sees a
  // different sample (orders such as reversed input otherwise keep fooling
  // the middle of three).
  void BreakPattern(int32_t low, int32_t high) {
    int32_t length = high - low + 1;
    if (length < 64) return;
    int32_t quarter = length / 4;
    Swap(low, 2, low + quarter, 3);
    Swap(high, 2, high - quarter, 3);
  }
  void Insertion(int32_t low, int32_t high);
  // True when low..high is already in order, or was strictly descending
  // and has been reversed; the scan stops at the first pair that is
  // neither.
  bool Presorted(int32_t low, int32_t high) {
    int64_t compared = 1;
    bool descending = cmp_.LowAfter(a_.At(low, 0), a_.At(low + 1, 1));
    int32_t i = low + 1;
    for (; i < high; ++i) {
      ++compared;
      bool after = cmp_.LowAfter(a_.At(i, 0), a_.At(i + 1, 1));
      if (descending ? !after : after) break;
    }
    st_.comparisons += compared;
    if (i < high) return false;
    if (descending)
      for (int32_t x = low, y = high; x < y; ++x, --y) Swap(x, 0, y, 1);
    return true;
  }
  void HeapSort(int32_t low, int32_t high);
  void SiftDown(int32_t low, int32_t root, int32_t length);
  bool Checkpoint();

  Access &a_;
  Cmp cmp_;
  SortState &st_;
};

// After every partition and pop: cancel and progress once per further
// million comparisons.
template <class Access, class Cmp>
bool Sorter<Access, Cmp>::Checkpoint() {
  return Progress(st_);
}

// Straight insertion; equal elements are not moved past each other.
template <class Access, class Cmp>
void Sorter<Access, Cmp>::Insertion(int32_t low, int32_t high) {
  alignas(16) unsigned char key[kIndirectElement];
  int64_t compared = 0;
  for (int32_t k = low + 1; k <= high; ++k) {
    Copy(key, a_.At(k, 0));
    int32_t m = k - 1;
    for (; m >= low; --m) {
      const unsigned char *at = a_.At(m, 0);
      ++compared;
      if (!cmp_.LowAfter(at, key)) break;
      Copy(a_.At(m + 1, 1), at);
    }
    if (m + 1 != k) Copy(a_.At(m + 1, 1), key);
  }
  st_.comparisons += compared;
}

template <class Access, class Cmp>
void Sorter<Access, Cmp>::SiftDown(int32_t low, int32_t root, int32_t length) {
  int32_t hole = root;
  for (;;) {
    int32_t child = 2 * hole + 1;
    if (child >= length || child < 0) break;
    if (child + 1 < length && Lo(a_.At(low + child + 1, 2), a_.At(low + child, 1)) > 0) ++child;
    if (Lo(a_.At(low + child, 1), st_.value) <= 0) break;
    Copy(a_.At(low + hole, 0), a_.At(low + child, 1));
    hole = child;
  }
  Copy(a_.At(low + hole, 0), st_.value);
}

template <class Access, class Cmp>
void Sorter<Access, Cmp>::HeapSort(int32_t low, int32_t high) {
  int32_t length = high - low + 1;
  for (int32_t root = length / 2; root-- > 0;) {
    Copy(st_.value, a_.At(low + root, 3));
    SiftDown(low, root, length);
  }
  for (int32_t last = length - 1; last > 0; --last) {
    Copy(st_.value, a_.At(low + last, 3));
    Copy(a_.At(low + last, 3), a_.At(low, 2));
    SiftDown(low, 0, last);
  }
}

template <class Access, class Cmp>
int16_t Sorter<Access, Cmp>::Run(int32_t low, int32_t high, int budget) {
  int32_t stack[2 * kStackPairs];
  int budgets[kStackPairs];
  int count = 0;
  auto pop = [&]() {
    if (count == 0) return false;
    count -= 2;
    low = stack[count];
    high = stack[count + 1];
    budget = budgets[count / 2];
    return true;
  };
  for (;;) {
    bool finished = false;
    if (high - low < kInsertionSpan) {
      Insertion(low, high);
      finished = true;
    } else if constexpr (Access::kBlocked) {
      int32_t block = a_.BlockOf(low);
      if (block == a_.BlockOf(high)) {
        // The whole range lies in one block: sort it on the block's memory.
        using Flat = FlatAccess<Access::kElementSize>;
        Flat flat(a_.Pin(block), a_.FirstOf(block), a_.Size());
        Sorter<Flat, Cmp> inner(flat, cmp_, st_);
        int16_t status = inner.Run(low, high, budget);
        a_.ReleaseAll();
        if (status != 0) return status;
        finished = true;
      }
    }
    if (!finished && budget <= 0) {
      HeapSort(low, high);
      finished = true;
    }
    if (finished) {
      if (!pop()) return 0;
      if (!Checkpoint()) return 1;
      continue;
    }
    // Partition around the middle of a[low], a[low + 1] (after it took the
    // picked element) and a[high].
    st_.s = (st_.s * 211 + 1663) % 7875;
    int32_t size = high - low + 1;
    auto p = low + static_cast<int32_t>(size * static_cast<double>(st_.s) * (1 / 7875.0));
    if (p > high) p = high;
    Swap(p, 2, low + 1, 1);
    if (Lo(a_.At(low + 1, 1), a_.At(high, 3)) > 0) Swap(low + 1, 1, high, 3);
    if (Lo(a_.At(low, 2), a_.At(high, 3)) > 0) Swap(low, 2, high, 3);
    if (Lo(a_.At(low + 1, 1), a_.At(low, 2)) > 0) Swap(low + 1, 1, low, 2);
    Copy(st_.value, a_.At(low, 2));
    int32_t i = low + 1, j = high;
    const unsigned char *value = st_.value;
    for (;;) {
      i = ScanUp(i, high, value);
      j = ScanDown(j, low, value);
      if (i > high || j <= low) {
        st_.runOff = true;
        return 1;
      }
      if (j < i) break;
      Swap(i, 0, j, 1);
    }
    Copy(a_.At(low, 2), a_.At(j, 1));
    Copy(a_.At(j, 1), st_.value);
    int32_t left = j - low, right = high - i + 1;
    if ((left < right ? left : right) < size / 8) {
      --budget;
      BreakPattern(low, j - 1);
      BreakPattern(i, high);
    }
    if (count + 2 > 2 * kStackPairs) {
      // Cannot happen (the smaller part always goes first); finish the
      // range by heapsort rather than overflow.
      HeapSort(low, high);
      if (!pop()) return 0;
      continue;
    }
    budgets[count / 2] = budget;
    if (right < left) {
      stack[count] = low;
      stack[count + 1] = j - 1;
      low = i;
    } else {
      stack[count] = i;
      stack[count + 1] = high;
      high = j - 1;
    }
    count += 2;
    if (!Checkpoint()) return 1;
  }
}

// ---------------------------------------------------------------- typed sort
// Numeric values under the default order, and index keys, are sorted as a
// plain array of their C++ type: a quicksort that takes the middle of three
// (of three triples on large ranges) at fixed positions, moves the keys
// equal to the pivot to the left in one pass when the range's left
// neighbour equals the pivot (so that many equal keys cost one partition),
// finishes a range that a partition found in order by a short insertion
// pass, and, after an unbalanced partition, swaps a few fixed elements of
// each part and spends one of the range's budget of such partitions; a
// range that has spent it is finished by heapsort.  No choice depends on
// anything but the data, so the same input gives the same output.
// Comparisons are counted per pass (a partition of n keys as n), which is
// what progress and cancel go by.
constexpr ptrdiff_t kTypedInsertion = 24;
constexpr ptrdiff_t kTypedNinther = 128;
constexpr ptrdiff_t kPartialMoves = 8;

template <typename T, class Less>
class TypedSorter {
 public:
  TypedSorter(Less less, SortState &st) : less_(less), st_(st) {}

  // Sorts a..end - 1; false when cancelled.
  bool Sort(T *a, T *end) {
    int budget = std::bit_width(static_cast<uint64_t>(end - a));
    return Loop(a, end, budget, true);
  }

 private:
  void Sort2(T *x, T *y) {
    if (less_(*y, *x)) std::swap(*x, *y);
  }
  void Sort3(T *x, T *y, T *z) {
    Sort2(x, y);
    Sort2(y, z);
    Sort2(x, y);
  }
  // Insertion; with guarded false, a[-1] is not after any key of the range
  // and bounds the backward scans.
  template <bool kGuarded>
  void Insertion(T *a, T *end) {
    st_.comparisons += 2 * (end - a);
    if (a == end) return;
    for (T *cur = a + 1; cur != end; ++cur) {
      T *sift = cur, *prev = cur - 1;
      if (less_(*sift, *prev)) {
        T key = *sift;
        do {
          *sift-- = *prev;
        } while ((!kGuarded || sift != a) && less_(key, *--prev));
        *sift = key;
      }
    }
  }
  // Insertion that gives up after a few moves; true when a..end - 1 is now
  // in order.
  bool PartialInsertion(T *a, T *end) {
    st_.comparisons += end - a;
    if (a == end) return true;
    ptrdiff_t moves = 0;
    for (T *cur = a + 1; cur != end; ++cur) {
      T *sift = cur, *prev = cur - 1;
      if (less_(*sift, *prev)) {
        T key = *sift;
        do {
          *sift-- = *prev;
        } while (sift != a && less_(key, *--prev));
        *sift = key;
        moves += cur - sift;
        if (moves > kPartialMoves) return false;
      }
    }
    return true;
  }
  // Partition around *a: keys before it to the left, the others to the
  // right.  a[end - 1] is not before the pivot (the middle of three put it
  // there), which bounds the first scan.  Returns the pivot's place and
  // whether no key had to move.
  std::pair<T *, bool> PartitionRight(T *a, T *end) {
    T pivot = *a;
    T *first = a, *last = end;
    while (less_(*++first, pivot)) {
    }
    if (first - 1 == a) {
      while (first < last && !less_(*--last, pivot)) {
      }
    } else {
      while (!less_(*--last, pivot)) {
      }
    }
    bool inOrder = first >= last;
    while (first < last) {
      std::swap(*first, *last);
      while (less_(*++first, pivot)) {
      }
      while (!less_(*--last, pivot)) {
      }
    }
    T *place = first - 1;
    *a = *place;
    *place = pivot;
    return {place, inOrder};
  }
  // Partition around *a with the keys equal to it on the left; used when
  // the left neighbour of the range equals the pivot, so that the left part
  // is all equal keys and is done.  Returns the last of them.
  T *PartitionLeft(T *a, T *end) {
    T pivot = *a;
    T *first = a, *last = end;
    while (less_(pivot, *--last)) {
    }
    if (last + 1 == end) {
      while (first < last && !less_(pivot, *++first)) {
      }
    } else {
      while (!less_(pivot, *++first)) {
      }
    }
    while (first < last) {
      std::swap(*first, *last);
      while (less_(pivot, *--last)) {
      }
      while (!less_(pivot, *++first)) {
      }
    }
    *a = *last;
    *last = pivot;
    return last;
  }
  void HeapSort(T *a, T *end) {
    ptrdiff_t n = end - a;
    st_.comparisons += 2 * n * std::bit_width(static_cast<uint64_t>(n));
    std::make_heap(a, end, less_);
    std::sort_heap(a, end, less_);
  }
  // Swaps fixed elements of a part of an unbalanced partition so that the
  // next pivot sees a different sample.
  static void Shuffle(T *a, ptrdiff_t n) {
    if (n < kTypedInsertion) return;
    ptrdiff_t q = n / 4;
    std::swap(a[0], a[q]);
    std::swap(a[n - 1], a[n - q]);
    if (n > kTypedNinther) {
      std::swap(a[1], a[q + 1]);
      std::swap(a[2], a[q + 2]);
      std::swap(a[n - 2], a[n - q - 1]);
      std::swap(a[n - 3], a[n - q - 2]);
    }
  }

  bool Loop(T *a, T *end, int budget, bool leftmost) {
    for (;;) {
      ptrdiff_t size = end - a;
      if (size < kTypedInsertion) {
        if (leftmost) Insertion<true>(a, end);
        else Insertion<false>(a, end);
        return Progress(st_);
      }
      ptrdiff_t half = size / 2;
      if (size > kTypedNinther) {
        Sort3(a, a + half, end - 1);
        Sort3(a + 1, a + half - 1, end - 2);
        Sort3(a + 2, a + half + 1, end - 3);
        Sort3(a + half - 1, a + half, a + half + 1);
        std::swap(*a, a[half]);
        st_.comparisons += 12;
      } else {
        Sort3(a + half, a, end - 1);
        st_.comparisons += 3;
      }
      st_.comparisons += size;
      if (!leftmost && !less_(a[-1], *a)) {
        a = PartitionLeft(a, end) + 1;
        if (!Progress(st_)) return false;
        continue;
      }
      auto [place, inOrder] = PartitionRight(a, end);
      ptrdiff_t left = place - a, right = end - (place + 1);
      if (left < size / 8 || right < size / 8) {
        if (--budget <= 0) {
          HeapSort(a, end);
          return Progress(st_);
        }
        Shuffle(a, left);
        Shuffle(place + 1, right);
      } else if (inOrder && PartialInsertion(a, place) && PartialInsertion(place + 1, end)) {
        return Progress(st_);
      }
      if (!Progress(st_)) return false;
      // The smaller part first, so that nesting stays below log2 n.
      if (left < right) {
        if (!Loop(a, place, budget, leftmost)) return false;
        a = place + 1;
        leftmost = false;
      } else {
        if (!Loop(place + 1, end, budget, false)) return false;
        end = place;
      }
    }
  }

  Less less_;
  SortState &st_;
};

template <typename T, bool kDescending>
struct TypedLess {
  bool operator()(const T &x, const T &y) const {
    if constexpr (std::is_floating_point_v<T>) {
      return kDescending ? Placed(y) < Placed(x) : Placed(x) < Placed(y);
    } else {
      return kDescending ? y < x : x < y;
    }
  }
};

// The value as an unsigned integer of its width whose order is the default
// order's: signed integers offset by the sign bit; floating-point values
// with the sign bit set inverted and the others given the sign bit (so -0
// comes just before +0), NaN as the dummy.  Descending inverts the key.
template <typename T>
using RadixKeyType = std::conditional_t<sizeof(T) == 1, uint8_t,
                     std::conditional_t<sizeof(T) == 2, uint16_t,
                     std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

template <typename T, bool kDescending>
RadixKeyType<T> RadixKey(T v) {
  using K = RadixKeyType<T>;
  constexpr K sign = K{1} << (8 * sizeof(T) - 1);
  K k;
  if constexpr (std::is_floating_point_v<T>) {
    v = Placed(v);
    std::memcpy(&k, &v, sizeof k);
    k = (k & sign) ? static_cast<K>(~k) : static_cast<K>(k | sign);
  } else {
    std::memcpy(&k, &v, sizeof k);
    if constexpr (std::is_signed_v<T>) k = static_cast<K>(k ^ sign);
  }
  return kDescending ? static_cast<K>(~k) : k;
}

// Each block of vv (or its one memory area) in turn, f(elements, first
// index, count), until f returns false; modified: the blocks are written
// back.
template <class F>
void WalkBlocks(VV *vv, int16_t modified, F f) {
  if (vv->length == 0) return;
  if (vv->memoryBased) {
    f(static_cast<unsigned char *>(pGetMemory_VV(vv)), 0, vv->length);
    return;
  }
  int32_t blocks = (vv->length + vv->perBlock - 1) / vv->perBlock;
  for (int32_t b = 0; b < blocks; ++b) {
    auto *data = static_cast<unsigned char *>(pLockElem_MA(vv->ma, static_cast<uint32_t>(b)));
    if (!data) throw BlockFailure{};
    int32_t first = b * vv->perBlock;
    int32_t count = vv->length - first < vv->perBlock ? vv->length - first : vv->perBlock;
    bool more = f(data, first, count);
    UnLockElem_MA(vv->ma, static_cast<uint32_t>(b), modified);
    if (!more) return;
  }
}

// Each block of vv in turn: f(elements, first index, count).
template <class F>
void ForEachBlock(VV *vv, int16_t modified, F f) {
  WalkBlocks(vv, modified, [&](unsigned char *data, int32_t first, int32_t count) {
    f(data, first, count);
    return true;
  });
}

// Each block of vv in turn until f returns false; the blocks are only read.
template <class F>
void ScanBlocks(VV *vv, F f) {
  WalkBlocks(vv, 0, f);
}

// Arrays at least this long are sorted by radix; shorter ones by the
// typed quicksort.
constexpr int32_t kRadixLength = 512;

// The digits of a radix sort of keys of kKeyBytes bytes: 11 bits for keys
// of 32 bits and more (three passes for 32-bit keys, six for 64-bit ones,
// where bytes would take four and eight), a byte for narrower keys.
template <int kKeyBytes>
struct RadixDigits {
  static constexpr int kBits = kKeyBytes >= 4 ? 11 : 8;
  static constexpr int kCount = (8 * kKeyBytes + kBits - 1) / kBits;
  static constexpr uint64_t kMask = (uint64_t{1} << kBits) - 1;
  using Counts = int32_t[kCount][size_t{1} << kBits];
  static size_t Of(uint64_t key, int d) { return static_cast<size_t>((key >> (kBits * d)) & kMask); }
  // Counts every digit of the key.
  static void Count(Counts &counts, uint64_t key) {
    for (int d = 0; d < kCount; ++d) ++counts[d][Of(key, d)];
  }
};

// The passes of an LSD radix sort of a[0..n-1] on keyOf(element) of
// kKeyBytes bytes, whose digits are counted: least significant digit
// first, each pass a stable scatter between a and spare; digits that every
// key shares are skipped.  Returns the array that holds the elements in
// the order of the last finished pass; *finished is false when cancelled.
template <int kKeyBytes, typename E, class KeyOf>
E *RadixPasses(E *a, E *spare, int32_t n, typename RadixDigits<kKeyBytes>::Counts &counts, KeyOf keyOf,
               SortState &st, bool *finished) {
  using Digits = RadixDigits<kKeyBytes>;
  E *from = a, *to = spare;
  *finished = true;
  for (int d = 0; d < Digits::kCount; ++d) {
    int32_t *count = counts[d];
    if (count[Digits::Of(keyOf(from[0]), d)] == n) continue;
    int32_t at = 0;
    for (size_t k = 0; k <= Digits::kMask; ++k) {
      int32_t c = count[k];
      count[k] = at;
      at += c;
    }
    for (int32_t i = 0; i < n; ++i) to[count[Digits::Of(keyOf(from[i]), d)]++] = from[i];
    std::swap(from, to);
    // A pass settles a digit of every key: counted as the comparisons per
    // element that a comparison sort spends on as much order, so that
    // progress and cancel come at a like pace.
    st.comparisons += int64_t{Digits::kBits} * n;
    if (!Progress(st)) {
      *finished = false;
      break;
    }
  }
  return from;
}

// Sorts a[0..n-1] by RadixKey through spare, with counts as room for the
// digits' counts.  The result is left in a.  False when cancelled; a then
// holds every element, in the order of the last finished pass.
template <typename T, bool kDescending>
bool RadixSort(T *a, T *spare, int32_t n, typename RadixDigits<sizeof(T)>::Counts &counts, SortState &st) {
  using Digits = RadixDigits<sizeof(T)>;
  auto key = [](T v) { return RadixKey<T, kDescending>(v); };
  std::memset(counts, 0, sizeof counts);
  for (int32_t i = 0; i < n; ++i) Digits::Count(counts, key(a[i]));
  bool finished;
  T *sorted = RadixPasses<sizeof(T)>(a, spare, n, counts, key, st, &finished);
  if (sorted != a) std::memcpy(a, sorted, static_cast<size_t>(n) * sizeof(T));
  return finished;
}

// Sorts the values of vv as an array of T (a blocked vector through a
// copy): values already in order cost one scan and nothing else, values in
// strictly descending order are reversed, others are sorted by radix, or
// by the typed quicksort when short or when there is no room for the
// radix sort's second array.  -1 when there is no memory for the copy of a
// blocked vector.
template <typename T, bool kDescending>
int16_t SortTyped(VV *vv, SortState &st) {
  const int32_t n = vv->length;
  // The scan comes before anything is allocated.
  bool up = true, down = true;
  RadixKeyType<T> last = 0;
  ScanBlocks(vv, [&](unsigned char *data, int32_t first, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
      T v;
      std::memcpy(&v, data + static_cast<size_t>(k) * sizeof(T), sizeof v);
      RadixKeyType<T> key = RadixKey<T, kDescending>(v);
      if (first + k > 0) {
        up = up && last <= key;
        down = down && last > key;
        if (!up && !down) return false;
      }
      last = key;
    }
    return true;
  });
  st.comparisons += n;
  if (up) return Progress(st) ? 0 : 1;
  T *flat = nullptr;
  if (vv->memoryBased && reinterpret_cast<uintptr_t>(pGetMemory_VV(vv)) % alignof(T) == 0)
    flat = static_cast<T *>(pGetMemory_VV(vv));
  // The copy of a blocked vector, then the radix sort's second array and
  // its counts.
  using Counts = typename RadixDigits<sizeof(T)>::Counts;
  const size_t copyBytes = flat ? 0 : ArrayBytes<T>(n);
  Scratch scratch;
  bool radix = !down && n >= kRadixLength;
  if (radix) radix = scratch.Reset(copyBytes + ArrayBytes<T>(n) + sizeof(Counts));
  if (!radix && copyBytes && !scratch.Reset(copyBytes)) return -1;
  const bool copied = flat == nullptr;
  if (copied) {
    flat = scratch.At<T>(0);
    ForEachBlock(vv, 0, [&](unsigned char *data, int32_t first, int32_t count) {
      std::memcpy(flat + first, data, static_cast<size_t>(count) * sizeof(T));
    });
  }
  // A cancelled sort of the copy leaves the vector as it was.
  if (down) {
    std::reverse(flat, flat + n);
  } else if (radix) {
    T *spare = scratch.At<T>(copyBytes);
    Counts &counts = *scratch.At<Counts>(copyBytes + ArrayBytes<T>(n));
    if (!RadixSort<T, kDescending>(flat, spare, n, counts, st)) return 1;
  } else {
    TypedSorter<T, TypedLess<T, kDescending>> sorter(TypedLess<T, kDescending>{}, st);
    if (!sorter.Sort(flat, flat + n)) return 1;
  }
  if (copied) {
    ForEachBlock(vv, 1, [&](unsigned char *data, int32_t first, int32_t count) {
      std::memcpy(data, flat + first, static_cast<size_t>(count) * sizeof(T));
    });
  }
  return 0;
}

template <int32_t kSize, class Cmp>
int16_t SortSized(VV *vv, const Cmp &cmp, SortState &st) {
  int budget = std::bit_width(static_cast<uint32_t>(vv->length));
  if (vv->memoryBased) {
    FlatAccess<kSize> flat(static_cast<unsigned char *>(pGetMemory_VV(vv)), 0, vv->elementSize);
    return Sorter<FlatAccess<kSize>, Cmp>(flat, cmp, st).RunAll(vv->length, budget);
  }
  BlockAccess<kSize> blocks(vv);
  return Sorter<BlockAccess<kSize>, Cmp>(blocks, cmp, st).RunAll(vv->length, budget);
}

// Element moves of the common sizes are compiled for their size.
template <class Cmp>
int16_t SortWith(VV *vv, const Cmp &cmp, SortState &st) {
  switch (vv->elementSize) {
    case 1: return SortSized<1>(vv, cmp, st);
    case 2: return SortSized<2>(vv, cmp, st);
    case 4: return SortSized<4>(vv, cmp, st);
    case 8: return SortSized<8>(vv, cmp, st);
    case 16: return SortSized<16>(vv, cmp, st);
    default: return SortSized<0>(vv, cmp, st);
  }
}

template <typename T>
int16_t SortValues(VV *vv, bool descending, SortState &st) {
  int16_t status = descending ? SortTyped<T, true>(vv, st) : SortTyped<T, false>(vv, st);
  if (status != -1) return status;
  // Elements of a numeric type are of its size: one element size is
  // compiled for each.
  Assert_SYS(vv->elementSize == static_cast<int16_t>(sizeof(T)));
  if (descending) return SortSized<sizeof(T)>(vv, ValueOrder<T, true>{}, st);
  return SortSized<sizeof(T)>(vv, ValueOrder<T, false>{}, st);
}

// The default order on the element values when both contexts ask for the
// same thing; -1 when the caller's comparison must be used.
int16_t SortTextByValue(VV *vv, bool descending, bool caseSensitive, SortState &st);

int16_t SortByValue(VV *vv, const VV_COMPARE_OPTIONS *low, const VV_COMPARE_OPTIONS *high, SortState &st) {
  bool descLow = low && low->descending == 1, descHigh = high && high->descending == 1;
  if (descLow != descHigh) return -1;
  if (vv->type < 0) {
    bool caseLow = low && low->caseSensitive == 1, caseHigh = high && high->caseSensitive == 1;
    return caseLow == caseHigh ? SortTextByValue(vv, descLow, caseLow, st) : -1;
  }
  switch (vv->type) {
    case kChar_GS: return SortValues<int8_t>(vv, descLow, st);
    case kUShort_GS: return SortValues<uint16_t>(vv, descLow, st);
    case kShort_GS: return SortValues<int16_t>(vv, descLow, st);
    case kLong_GS: return SortValues<int32_t>(vv, descLow, st);
    case kFloat_GS: return SortValues<float>(vv, descLow, st);
    case kDouble_GS: return SortValues<double>(vv, descLow, st);
    case kUChar_GS: return SortValues<uint8_t>(vv, descLow, st);
    case kULong_GS: return SortValues<uint32_t>(vv, descLow, st);
    case kXLong_GS: return SortValues<int64_t>(vv, descLow, st);
    case kUXLong_GS: return SortValues<uint64_t>(vv, descLow, st);
    default: return -1;
  }
}

// Index comparison: two index elements compare as the data elements they
// name, each read through a cursor of its own.
struct IndexOrder {
  VVV *first;
  VVV *second;
  VVV *third;   // the descending scan's pair (may be the same cursors)
  VVV *fourth;
  VV_COMPARE f;
  GS_TYPE type;
  const VV_COMPARE_OPTIONS *context;
  int16_t sign;
  int16_t Compare(VVV *ca, VVV *cb, const void *a, const void *b) const {
    int32_t ia, ib;
    std::memcpy(&ia, a, 4);
    std::memcpy(&ib, b, 4);
    const void *x = pPtr_VVV(ca, ia);
    const void *y = pPtr_VVV(cb, ib);
    if (!x || !y) throw BlockFailure{};
    return static_cast<int16_t>(f(x, y, type, context) * sign);
  }
  int16_t Low(const void *a, const void *b) const { return Compare(first, second, a, b); }
  int16_t High(const void *a, const void *b) const { return Compare(third, fourth, a, b); }
  bool LowBefore(const void *a, const void *b) const { return Low(a, b) < 0; }
  bool LowAfter(const void *a, const void *b) const { return Low(a, b) > 0; }
  bool HighAfter(const void *a, const void *b) const { return High(a, b) > 0; }
};

// Index sorts by the default order of numeric values sort (key, index)
// pairs instead of reaching into the data for every comparison: the key is
// the value mapped to an unsigned integer of the same order (descending
// inverts it), and equal values keep their index order.
struct KeyIndex {
  uint64_t key;
  int64_t index;
};

template <typename T>
uint64_t OrderKey(const unsigned char *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  v = Placed(v);
  if constexpr (std::is_floating_point_v<T>) {
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    Bits b;
    std::memcpy(&b, &v, sizeof b);
    constexpr Bits sign = Bits{1} << (8 * sizeof(T) - 1);
    b = (b & sign) ? static_cast<Bits>(~b) : static_cast<Bits>(b | sign);
    return b;
  } else if constexpr (std::is_signed_v<T>) {
    return static_cast<uint64_t>(static_cast<int64_t>(v)) ^ 0x8000000000000000ull;
  } else {
    return static_cast<uint64_t>(v);
  }
}

struct KeyFill {
  uint64_t (*key)(const unsigned char *);
  int32_t size;
  uint64_t flip;
};

int16_t sKeyPairsVV(void *user, void *data, void *pairs, int32_t n, int32_t first, int32_t) {
  const auto *fill = static_cast<const KeyFill *>(user);
  const auto *in = static_cast<const unsigned char *>(data);
  auto *out = static_cast<KeyIndex *>(pairs);
  for (int32_t k = 0; k < n; ++k) out[k] = {fill->key(in + static_cast<size_t>(k) * fill->size) ^ fill->flip, first + k};
  return 0;
}

int16_t sPairIndexVV(void *, void *pairs, void *index, int32_t n, int32_t, int32_t) {
  const auto *in = static_cast<const KeyIndex *>(pairs);
  auto *out = static_cast<int32_t *>(index);
  for (int32_t k = 0; k < n; ++k) out[k] = static_cast<int32_t>(in[k].index);
  return 0;
}

struct PairOrder {
  static int16_t Order(const void *a, const void *b) {
    KeyIndex x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    if (x.key != y.key) return x.key < y.key ? -1 : 1;
    return static_cast<int16_t>((x.index > y.index) - (x.index < y.index));
  }
  int16_t Low(const void *a, const void *b) const { return Order(a, b); }
  int16_t High(const void *a, const void *b) const { return Order(a, b); }
  bool LowBefore(const void *a, const void *b) const { return Order(a, b) < 0; }
  bool LowAfter(const void *a, const void *b) const { return Order(a, b) > 0; }
  bool HighAfter(const void *a, const void *b) const { return Order(a, b) > 0; }
};

uint64_t (*KeyOf(GS_TYPE type))(const unsigned char *) {
  switch (type) {
    case kChar_GS: return OrderKey<int8_t>;
    case kUShort_GS: return OrderKey<uint16_t>;
    case kShort_GS: return OrderKey<int16_t>;
    case kLong_GS: return OrderKey<int32_t>;
    case kFloat_GS: return OrderKey<float>;
    case kDouble_GS: return OrderKey<double>;
    case kUChar_GS: return OrderKey<uint8_t>;
    case kULong_GS: return OrderKey<uint32_t>;
    case kXLong_GS: return OrderKey<int64_t>;
    case kUXLong_GS: return OrderKey<uint64_t>;
    default: return nullptr;
  }
}

int16_t SortCallPairs(VV *pairs, const char *function);
template <class Run>
int16_t SortCall(VV *vv, const char *function, Run run);

// Keys of at most 32 bits: the value mapped to an unsigned integer of the
// same order.
template <typename T>
uint32_t OrderKey32(const unsigned char *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  v = Placed(v);
  if constexpr (std::is_floating_point_v<T>) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
  } else if constexpr (std::is_signed_v<T>) {
    return static_cast<uint32_t>(static_cast<int32_t>(v)) ^ 0x80000000u;
  } else {
    return static_cast<uint32_t>(v);
  }
}

struct PairLess {
  bool operator()(const KeyIndex &x, const KeyIndex &y) const {
    return x.key != y.key ? x.key < y.key : x.index < y.index;
  }
};

// The index by value through a plain array: (key, index) packed in one
// 64-bit word for keys of up to 32 bits, (key, index) pairs otherwise,
// sorted by LSD radix passes over digits of the key (a quicksort on the
// entries, which all differ, when there is no memory for a second array).
// Data whose keys are already in order, or strictly descending, is settled
// by one scan before anything is allocated: the index (0..n-1 on entry)
// stays, or is reversed.  -1 when there is no memory for the array.
template <typename Entry, class Less, int kKeyBytes, class Make, class KeyOfEntry, class IndexOf>
int16_t SortIndexTyped(VV *data, VV *index, SortState &st, Make make, KeyOfEntry keyOf, IndexOf indexOf) {
  const int32_t n = data->length;
  bool up = true, down = true;
  uint64_t last = 0;
  ScanBlocks(data, [&](unsigned char *p, int32_t first, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
      uint64_t key = keyOf(make(p + static_cast<size_t>(k) * data->elementSize, first + k));
      if (first + k > 0) {
        up = up && last <= key;
        down = down && last > key;
        if (!up && !down) return false;
      }
      last = key;
    }
    return true;
  });
  st.comparisons += n;
  if (up) return 0;
  if (down) {
    ForEachBlock(index, 1, [&](unsigned char *p, int32_t first, int32_t count) {
      for (int32_t k = 0; k < count; ++k) {
        int32_t i = n - 1 - (first + k);
        std::memcpy(p + static_cast<size_t>(k) * 4, &i, 4);
      }
    });
    return 0;
  }
  // The entries, a second array for the radix passes and the counts in
  // one block; without room for all of them, the entries alone.
  using Digits = RadixDigits<kKeyBytes>;
  using Counts = typename Digits::Counts;
  const size_t entryBytes = ArrayBytes<Entry>(n);
  Scratch scratch;
  const bool radix = scratch.Reset(2 * entryBytes + sizeof(Counts));
  if (!radix && !scratch.Reset(entryBytes + sizeof(Counts))) return -1;
  Entry *flat = scratch.At<Entry>(0);
  Counts &counts = *scratch.At<Counts>((radix ? 2 : 1) * entryBytes);
  std::memset(counts, 0, sizeof(Counts));
  // The entries and every digit's counts in one pass over the data.
  ForEachBlock(data, 0, [&](unsigned char *p, int32_t first, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
      Entry e = make(p + static_cast<size_t>(k) * data->elementSize, first + k);
      flat[first + k] = e;
      uint64_t key = keyOf(e);
      Digits::Count(counts, key);
    }
  });
  if (radix) {
    // Least significant digit first, each pass stable: the entries start in
    // index order, so equal keys end in index order.  Digits that all keys
    // share are skipped.
    bool finished;
    flat = RadixPasses<kKeyBytes>(flat, scratch.At<Entry>(entryBytes), n, counts, keyOf, st, &finished);
    if (!finished) return 1;
  } else {
    TypedSorter<Entry, Less> sorter(Less{}, st);
    if (!sorter.Sort(flat, flat + n)) return 1;
  }
  ForEachBlock(index, 1, [&](unsigned char *p, int32_t first, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
      int32_t i = indexOf(flat[first + k]);
      std::memcpy(p + static_cast<size_t>(k) * 4, &i, 4);
    }
  });
  return 0;
}

// The index of numeric data of 32 or 64 bits by their keys.
template <typename T>
int16_t SortIndexWide(VV *data, VV *index, bool descending, SortState &st) {
  if constexpr (sizeof(T) <= 4) {
    const uint32_t flip = descending ? ~0u : 0u;
    return SortIndexTyped<uint64_t, TypedLess<uint64_t, false>, 4>(
        data, index, st,
        [flip](const unsigned char *p, int32_t i) {
          return (uint64_t{OrderKey32<T>(p) ^ flip} << 32) | static_cast<uint32_t>(i);
        },
        [](uint64_t e) { return e >> 32; },
        [](uint64_t e) { return static_cast<int32_t>(static_cast<uint32_t>(e)); });
  } else {
    const uint64_t flip = descending ? ~0ull : 0ull;
    return SortIndexTyped<KeyIndex, PairLess, 8>(
        data, index, st, [flip](const unsigned char *p, int32_t i) { return KeyIndex{OrderKey<T>(p) ^ flip, i}; },
        [](const KeyIndex &e) { return e.key; }, [](const KeyIndex &e) { return static_cast<int32_t>(e.index); });
  }
}

// The index by value of 8- and 16-bit data by counting: each value's
// indexes go, in index order, after those of every value before it.  -1
// when there is no memory for the counts.
template <typename T>
int16_t CountIndex(VV *data, VV *index, bool descending, SortState &st) {
  using Key = std::make_unsigned_t<T>;
  constexpr size_t kKeys = size_t{1} << (8 * sizeof(T));
  const Key flip = static_cast<Key>((std::is_signed_v<T> ? Key{1} << (8 * sizeof(T) - 1) : 0) ^ (descending ? ~Key{0} : 0));
  const int32_t n = data->length;
  Scratch scratch(ArrayBytes<int32_t>(kKeys) + ArrayBytes<int32_t>(n));
  if (!scratch) return -1;
  int32_t *next = scratch.At<int32_t>(0);
  int32_t *order = scratch.At<int32_t>(ArrayBytes<int32_t>(kKeys));
  std::memset(next, 0, kKeys * sizeof(int32_t));
  auto keyOf = [&](const unsigned char *p) {
    Key k;
    std::memcpy(&k, p, sizeof k);
    return static_cast<Key>(k ^ flip);
  };
  ForEachBlock(data, 0, [&](unsigned char *p, int32_t, int32_t count) {
    for (int32_t k = 0; k < count; ++k) ++next[keyOf(p + static_cast<size_t>(k) * sizeof(T))];
  });
  int32_t at = 0;
  for (size_t k = 0; k < kKeys; ++k) {
    int32_t c = next[k];
    next[k] = at;
    at += c;
  }
  st.comparisons += n;
  if (!Progress(st)) return 1;
  ForEachBlock(data, 0, [&](unsigned char *p, int32_t first, int32_t count) {
    for (int32_t k = 0; k < count; ++k) order[next[keyOf(p + static_cast<size_t>(k) * sizeof(T))]++] = first + k;
  });
  st.comparisons += n;
  if (!Progress(st)) return 1;
  ForEachBlock(index, 1, [&](unsigned char *p, int32_t first, int32_t count) {
    std::memcpy(p, order + first, static_cast<size_t>(count) * 4);
  });
  return 0;
}

// Index sorts of strings by the default order sort (key words, index)
// entries: each string is trimmed by the rule iCompare_VV uses, folded to lower
// case unless the order is case sensitive, padded with its terminator and
// packed big-endian into words, so that comparing the words as unsigned
// integers orders the strings as iCompare_VV does.  The case-sensitive
// order compares bytes as signed chars: the top bit of every byte is
// flipped, which also puts the terminator after bytes from 0x80 up.  A
// descending order inverts the words; equal strings keep their index
// order.
template <int kWords>
struct TextEntry {
  uint64_t word[kWords];
  int32_t index;
};

template <int kWords>
struct TextLess {
  bool operator()(const TextEntry<kWords> &x, const TextEntry<kWords> &y) const {
    for (int w = 0; w < kWords; ++w)
      if (x.word[w] != y.word[w]) return x.word[w] < y.word[w];
    return x.index < y.index;
  }
};

// The entries of data's strings sorted, at the start of scratch, which
// gets extra bytes after them; -1 when there is no memory for them, 1 when
// cancelled.
template <int kWords>
int16_t SortedTextEntries(VV *data, bool descending, bool caseSensitive, SortState &st, Scratch &scratch,
                          size_t extra) {
  const int32_t n = data->length, size = data->elementSize;
  if (!scratch.Reset(ArrayBytes<TextEntry<kWords>>(n) + extra)) return -1;
  TextEntry<kWords> *flat = scratch.At<TextEntry<kWords>>(0);
  const unsigned char flip = caseSensitive ? 0x80 : 0x00;
  const uint64_t invert = descending ? ~0ull : 0ull;
  ForEachBlock(data, 0, [&](unsigned char *p, int32_t first, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
      const unsigned char *element = p + static_cast<size_t>(k) * size;
      int32_t begin, length;
      TrimmedSpanVV(reinterpret_cast<const char *>(element), size, &begin, &length);
      unsigned char bytes[8 * kWords];
      std::memset(bytes, flip, sizeof bytes);
      for (int32_t i = begin; i < length; ++i) {
        unsigned char c = element[i];
        if (!caseSensitive && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + ('a' - 'A'));
        bytes[i - begin] = static_cast<unsigned char>(c ^ flip);
      }
      TextEntry<kWords> &e = flat[first + k];
      for (int w = 0; w < kWords; ++w) {
        uint64_t word = 0;
        for (int b = 0; b < 8; ++b) word = (word << 8) | bytes[8 * w + b];
        e.word[w] = word ^ invert;
      }
      e.index = first + k;
    }
  });
  TypedSorter<TextEntry<kWords>, TextLess<kWords>> sorter(TextLess<kWords>{}, st);
  return sorter.Sort(flat, flat + n) ? 0 : 1;
}

template <int kWords>
int16_t SortIndexText(VV *data, VV *index, bool descending, bool caseSensitive, SortState &st) {
  Scratch scratch;
  int16_t status = SortedTextEntries<kWords>(data, descending, caseSensitive, st, scratch, 0);
  if (status != 0) return status;
  const TextEntry<kWords> *flat = scratch.At<TextEntry<kWords>>(0);
  ForEachBlock(index, 1, [&](unsigned char *p, int32_t first, int32_t count) {
    for (int32_t k = 0; k < count; ++k) std::memcpy(p + static_cast<size_t>(k) * 4, &flat[first + k].index, 4);
  });
  return 0;
}

// The strings of vv put in the order of their sorted entries through a
// copy, which shares the entries' block; -1 when there is no memory.  A
// cancelled sort leaves the vector as it was.
template <int kWords>
int16_t SortTextValues(VV *vv, bool descending, bool caseSensitive, SortState &st) {
  const size_t size = static_cast<size_t>(vv->elementSize);
  Scratch scratch;
  int16_t status = SortedTextEntries<kWords>(vv, descending, caseSensitive, st, scratch,
                                             size * static_cast<size_t>(vv->length));
  if (status != 0) return status;
  const TextEntry<kWords> *flat = scratch.At<TextEntry<kWords>>(0);
  unsigned char *copy = scratch.At<unsigned char>(ArrayBytes<TextEntry<kWords>>(vv->length));
  ForEachBlock(vv, 0, [&](unsigned char *p, int32_t first, int32_t count) {
    std::memcpy(copy + size * static_cast<size_t>(first), p, size * static_cast<size_t>(count));
  });
  ForEachBlock(vv, 1, [&](unsigned char *p, int32_t first, int32_t count) {
    for (int32_t k = 0; k < count; ++k)
      std::memcpy(p + size * static_cast<size_t>(k), copy + size * static_cast<size_t>(flat[first + k].index), size);
  });
  return 0;
}

// The strings of vv by the default order, for strings of up to 32 bytes;
// -1 for longer ones or when there is no memory.
int16_t SortTextByValue(VV *vv, bool descending, bool caseSensitive, SortState &st) {
  switch ((vv->elementSize + 7) / 8) {
    case 1: return SortTextValues<1>(vv, descending, caseSensitive, st);
    case 2: return SortTextValues<2>(vv, descending, caseSensitive, st);
    case 3: return SortTextValues<3>(vv, descending, caseSensitive, st);
    case 4: return SortTextValues<4>(vv, descending, caseSensitive, st);
    default: return -1;
  }
}

// The index of string data by the default order, for strings of up to 32
// bytes; -1 for longer ones or when there is no memory for the entries.
int16_t SortIndexTextByValue(VV *data, VV *index, bool descending, bool caseSensitive) {
  const int32_t words = (data->elementSize + 7) / 8;
  if (words > 4) return -1;
  return SortCall(index, "sSort2_VV", [&](SortState &st) -> int16_t {
    switch (words) {
      case 1: return SortIndexText<1>(data, index, descending, caseSensitive, st);
      case 2: return SortIndexText<2>(data, index, descending, caseSensitive, st);
      case 3: return SortIndexText<3>(data, index, descending, caseSensitive, st);
      default: return SortIndexText<4>(data, index, descending, caseSensitive, st);
    }
  });
}

// The index (already 0..n-1, n >= 2) of numeric or string data by the
// default order; -1 when no typed path applies.
int16_t SortIndexByValue(VV *data, VV *index, bool descending, bool caseSensitive) {
  if (data->type < 0) return SortIndexTextByValue(data, index, descending, caseSensitive);
  KeyFill fill{KeyOf(data->type), data->elementSize, descending ? ~0ull : 0ull};
  if (!fill.key) return -1;
  int16_t typed = SortCall(index, "sSort2_VV", [&](SortState &st) -> int16_t {
    switch (data->type) {
      case kChar_GS: return CountIndex<int8_t>(data, index, descending, st);
      case kUChar_GS: return CountIndex<uint8_t>(data, index, descending, st);
      case kShort_GS: return CountIndex<int16_t>(data, index, descending, st);
      case kUShort_GS: return CountIndex<uint16_t>(data, index, descending, st);
      default: break;
    }
    switch (data->type) {
      case kLong_GS: return SortIndexWide<int32_t>(data, index, descending, st);
      case kULong_GS: return SortIndexWide<uint32_t>(data, index, descending, st);
      case kFloat_GS: return SortIndexWide<float>(data, index, descending, st);
      case kXLong_GS: return SortIndexWide<int64_t>(data, index, descending, st);
      case kUXLong_GS: return SortIndexWide<uint64_t>(data, index, descending, st);
      case kDouble_GS: return SortIndexWide<double>(data, index, descending, st);
      default: return -1;
    }
  });
  if (typed != -1) return typed;
  VV *pairs = hCreat_VV(data->ap, -static_cast<int16_t>(sizeof(KeyIndex)), data->length);
  if (!pairs) return 1;
  int16_t status = sFastProcessEx2_VV(data, pairs, &fill, sKeyPairsVV, 0, -1, 0, 1);
  if (status == 0) status = SortCallPairs(pairs, "sSort2_VV");
  if (status == 0) status = sFastProcessEx2_VV(pairs, index, nullptr, sPairIndexVV, 0, -1, 0, 1);
  Destr_VV(pairs);
  return status;
}

int16_t Finish(VV *vv, SortState &st, int16_t status, const char *function) {
  if (status != 0 && st.runOff) {
    RegistErr_AP(vv->ap, 10000, function);
    SetParmS_AP(vv->ap, "%1", function);
    SetParmS_AP(vv->ap, "%2", "the comparison is not a consistent order");
  }
  if (status == 0 && st.progress) ProgName_AP(vv->ap, st.level, "Sorting: Completed", 2);
  return status;
}

// Runs one sort of vv with a ready comparison; buffers, progress, errors.
template <class Run>
int16_t SortCall(VV *vv, const char *function, Run run) {
  auto *buffer = static_cast<unsigned char *>(
      IAlloc_MP(vv->mp, vv->elementSize + 200, "sSort2_VV", __FILE__, __LINE__, 0));
  if (!buffer) {
    RegistErr_AP(vv->ap, 21500, "sSort2_VV");
    SetParmS_AP(vv->ap, "%1", "VV BUFFER");
    return 1;
  }
  SortState st{vv->ap, vv->elementSize, buffer + 200};
  st.level = TraceFrame::lTop() - 1;
  if (vv->length > kProgressLength) {
    st.progress = true;
    ProgName_AP(vv->ap, st.level, "Sorting: ", 2);
  }
  FreeLock_VV(vv);
  int16_t status;
  try {
    status = run(st);
  } catch (const BlockFailure &) {
    RegistErr_AP(vv->ap, 20320, function);
    status = 1;
  }
  Free_MP(vv->mp, buffer);
  return Finish(vv, st, status, function);
}

int16_t SortCallPairs(VV *pairs, const char *function) {
  return SortCall(pairs, function, [&](SortState &st) -> int16_t { return SortWith(pairs, PairOrder{}, st); });
}

}  // namespace

int16_t sSort_VV(VV *vv, const VV_COMPARE_OPTIONS *context, VV_COMPARE compare) {
  return sSort2_VV(vv, context, context, compare);
}

int16_t sSort2_VV(VV *vv, const VV_COMPARE_OPTIONS *low, const VV_COMPARE_OPTIONS *high, VV_COMPARE compare) {
  TRACE_FRAME();
  Assert_SYS(vv != nullptr);
  AssertVV(vv);
  if (vv->length < 2) return 0;
  if (vv->elementSize >= kIndirectElement) {
    // Large elements move once: the index is sorted, then applied.
    VV *index = hCreat_VV(vv->ap, kLong_GS, 0);
    if (!index) return 1;
    int16_t status = sSortIndex_VV(vv, index, low, compare);
    if (status == 0) status = sIndexOrderN_VV(index, vv, 1);
    Destr_VV(index);
    return status;
  }
  return SortCall(vv, "sSort2_VV", [&](SortState &st) -> int16_t {
    if (!compare) {
      int16_t status = SortByValue(vv, low, high, st);
      if (status != -1) return status;
      compare = iCompare_VV;
    }
    return SortWith(vv, CallerOrder{compare, vv->type, low, high}, st);
  });
}

namespace {

int16_t sInitIndexVV(void *, void *run, int32_t n, int32_t first, int32_t) {
  auto *values = static_cast<int32_t *>(run);
  for (int32_t k = 0; k < n; ++k) values[k] = first + k;
  return 0;
}

// Sorts the index (already 0..n-1) by the data through the order.
int16_t SortIndex(VV *index, const IndexOrder &order) {
  return SortCall(index, "sSort2_VV", [&](SortState &st) -> int16_t { return SortWith(index, order, st); });
}

}  // namespace

int16_t sInitIndex_VV(VV *vv, int32_t n) {
  TRACE_FRAME();
  Assert_SYS(vv != nullptr);
  AssertVV(vv);
  Assert_SYS(n >= -1);
  VV *work = vv;
  if (vv->type != kLong_GS) {
    work = hCreat_VV(vv->ap, kLong_GS, 0);
    if (!work) return 1;
  }
  if (n == -1) n = vv->length;
  int16_t status = SetLn_VV(work, n);
  if (status == 0 && n > 0) status = sFastProcess_VV(work, nullptr, sInitIndexVV, 0, -1, 1);
  if (work != vv) {
    if (status == 0) status = Copy_VV(vv, work);
    Destr_VV(work);
  }
  return status;
}

int16_t sSortIndex_VV(VV *data, VV *index, const VV_COMPARE_OPTIONS *context, VV_COMPARE compare) {
  TRACE_FRAME();
  Assert_SYS(data != nullptr && index != nullptr);
  AssertVV(data);
  AssertVV(index);
  Assert_SYS(index->type == kLong_GS);
  if (sInitIndex_VV(index, data->length) != 0) return 1;
  if (data->length < 2) return 0;
  if (!compare) {
    int16_t status = SortIndexByValue(data, index, context && context->descending == 1,
                                      context && context->caseSensitive == 1);
    if (status != -1) return status;
  }
  VVV *first = hCreat_VVV(data, 0);
  VVV *second = first ? hCreat_VVV(data, 0) : nullptr;
  int16_t status = 1;
  if (second) {
    IndexOrder order{first, second, first, second, compare ? compare : iCompare_VV, data->type, context, 1};
    status = SortIndex(index, order);
  }
  if (second) Destr_VVV(second);
  if (first) Destr_VVV(first);
  return status;
}

int16_t sSortIndex1_VV(VV *data, VV *index, int16_t order) {
  TRACE_FRAME();
  Assert_SYS(data != nullptr && index != nullptr);
  AssertVV(data);
  AssertVV(index);
  Assert_SYS(index->type == kLong_GS);
  if (sInitIndex_VV(index, data->length) != 0) return 1;
  if (data->length < 2) return 0;
  int16_t byValue = SortIndexByValue(data, index, order == 1, false);
  if (byValue != -1) return byValue;
  VVV *cursors[4] = {};
  int16_t status = 0;
  for (VVV *&c : cursors) {
    c = hCreat_VVV(data, 0);
    if (!c) status = 1;
  }
  if (status == 0) {
    IndexOrder o{cursors[0], cursors[1], cursors[2], cursors[3], iCompare_VV, data->type, nullptr,
                 static_cast<int16_t>(order == 1 ? -1 : 1)};
    status = SortIndex(index, o);
  }
  for (VVV *c : cursors)
    if (c) Destr_VVV(c);
  return status;
}

int16_t sIndexOrder_VV(VV *index, VV *data) { return sIndexOrderN_VV(index, data, 1); }

int16_t sIndexOrderN_VV(VV *index, VV *data, int16_t n) {
  TRACE_FRAME();
  Assert_SYS(index != nullptr && data != nullptr);
  AssertVV(index);
  AssertVV(data);
  Assert_SYS(index->type == kLong_GS && n > 0);
  if (int64_t{index->length} * n != data->length) {
    RegistErr_AP(data->ap, 20334, "sIndexOrderN_VV");
    SetParmL_AP(data->ap, "%1", index->length);
    SetParmL_AP(data->ap, "%2", data->length);
    SetParmL_AP(data->ap, "%3", n);
    return 1;
  }
  if (data->length == 0) return 0;
  VV *work = hCreat_VV(data->ap, data->type, data->length);
  if (!work) return 1;
  work->recordType = data->recordType;
  work->recordFilter = data->recordFilter;
  VVV *in = hCreat_VVV(index, 0);
  VVV *out = in ? hCreat_VVV(work, 1) : nullptr;
  VVV *from = out ? hCreat_VVV(data, 0) : nullptr;
  int16_t status = from ? 0 : 1;
  if (status == 0) {
    sStartNext_VVV(in, 0, 0);
    sStartNext_VVV(out, 0, 0);
    int32_t groups = index->length, size = data->elementSize;
    for (int32_t g = 0; g < groups && status == 0; ++g) {
      const void *k = pNext_VVV(in);
      if (!k) {
        status = 1;
        break;
      }
      int32_t group;
      std::memcpy(&group, k, 4);
      Assert_SYS(group >= 0 && int64_t{group} * n + n <= data->length);
      for (int32_t e = 0; e < n; ++e) {
        void *to = pNext_VVV(out);
        const void *source = pPtr_VVV(from, group * n + e);
        if (!to || !source) {
          status = 1;
          break;
        }
        std::memcpy(to, source, size);
      }
    }
    EndNext_VVV(in);
    EndNext_VVV(out);
    if (status != 0) RegistErr_AP(data->ap, 20320, "sIndexOrderN_VV");
  }
  if (from) Destr_VVV(from);
  if (out) Destr_VVV(out);
  if (in) Destr_VVV(in);
  if (status == 0) status = Copy_VV(data, work);
  Destr_VV(work);
  return status;
}
