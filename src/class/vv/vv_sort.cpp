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
// Numeric vectors under the default order are compared on their values
// directly; index sorts by the default order sort (value key, index) pairs,
// so that equal values keep their index order.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "ap/ap.h"
#include "gs/gs.h"
#include "ma/ma.h"
#include "mp/mp.h"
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

// The default order of numeric elements on their values (ascending or
// descending); neighbours in this order never compare above 0 by
// iCompare_VV.
template <typename T, bool kDescending>
struct ValueOrder {
  static int16_t Order(const void *a, const void *b) {
    T x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    if (kDescending) std::swap(x, y);
    return static_cast<int16_t>((y < x) - (x < y));
  }
  int16_t Low(const void *a, const void *b) const { return Order(a, b); }
  int16_t High(const void *a, const void *b) const { return Order(a, b); }
  // Order(a, b) < 0 is a before b: one comparison of the values.
  static bool Before(const void *a, const void *b) {
    T x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return kDescending ? y < x : x < y;
  }
  bool LowBefore(const void *a, const void *b) const { return Before(a, b); }
  bool LowAfter(const void *a, const void *b) const { return Before(b, a); }
  bool HighAfter(const void *a, const void *b) const { return Before(b, a); }
};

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
  if (!st_.progress) return true;
  int64_t millions = st_.comparisons / 1000000;
  if (millions <= st_.reported) return true;
  st_.reported = millions;
  if (bCheckStop_AP(st_.ap, st_.level)) {
    st_.cancelled = true;
    return false;
  }
  char text[64];
  std::snprintf(text, sizeof text, "Sorting: %ldM comparisons.", static_cast<long>(millions));
  ProgName_AP(st_.ap, st_.level, text, 2);
  return true;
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
  if (descending) return SortWith(vv, ValueOrder<T, true>{}, st);
  return SortWith(vv, ValueOrder<T, false>{}, st);
}

// The default order on the element values when both contexts ask for the
// same thing; -1 when the caller's comparison must be used.
int16_t SortByValue(VV *vv, const VV_COMPARE_OPTIONS *low, const VV_COMPARE_OPTIONS *high, SortState &st) {
  bool descLow = low && low->descending == 1, descHigh = high && high->descending == 1;
  if (descLow != descHigh) return -1;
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

// The index (already 0..n-1, n >= 2) of numeric data by value; -1 when the
// data's type has no value order.
int16_t SortIndexByValue(VV *data, VV *index, bool descending) {
  KeyFill fill{KeyOf(data->type), data->elementSize, descending ? ~0ull : 0ull};
  if (!fill.key) return -1;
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
    int16_t status = SortIndexByValue(data, index, context && context->descending == 1);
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
  int16_t byValue = SortIndexByValue(data, index, order == 1);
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
