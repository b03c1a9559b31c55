// Copies between metadata stores: the token translation table of a
// selective copy, the whole-store copy, and the merge of one store's classes
// into another.
#include <algorithm>
#include <atomic>
#include <new>
#include <unordered_set>
#include <vector>

#include "meta/meta_local.h"
#include "meta/meta_seam.h"

namespace {

constexpr int32_t kPairStep = 256;
constexpr int32_t kHollowStep = 64;
constexpr int32_t kScratchStep = 256;

// Slot count of the index for a pair capacity: the smallest power of two
// of at least twice the capacity, so that the index is never more than half
// full.  0 when that would not fit the pool's sizes.
int32_t IndexSlots(int32_t capacity) {
  int32_t slots = 1;
  while (slots < 2 * capacity) {
    if (slots > INT32_MAX / 2 / static_cast<int32_t>(2 * sizeof(int32_t))) return 0;
    slots *= 2;
  }
  return slots;
}

// A slot of the index is two words: the position of a pair (-1 for a free
// slot) and that pair's source token, so that a probe compares tokens
// without reading the pairs.  The home slot of a source token in an index
// of mask + 1 slots (a power of two) is the high bits of a multiplicative
// hash.  Tokens at any steady
// stride, which is how a copy meets the nodes of a store made in one go,
// spread evenly over the index, so probes stay short.
uint32_t HomeSlot(int32_t token, int32_t mask) {
  const int bits = __builtin_ctz(static_cast<uint32_t>(mask) + 1u);
  if (bits == 0) return 0;
  return (static_cast<uint32_t>(token) * 0x9E3779B1u) >> (32 - bits);
}

// The slot that holds the first pair of the source token, or the free slot
// where it would go.
uint32_t FindSlot(const int32_t *index, int32_t mask, int32_t source) {
  uint32_t slot = HomeSlot(source, mask);
  while (index[2 * slot] != -1 && index[2 * slot + 1] != source) slot = (slot + 1) & static_cast<uint32_t>(mask);
  return slot;
}

// Enters pair position at into the index unless its source token has an
// earlier pair there already: the first pair of a token is the one that
// counts.
void IndexPair(int32_t *index, int32_t mask, const int32_t (*pairs)[2], int32_t at) {
  uint32_t slot = FindSlot(index, mask, pairs[at][0]);
  if (index[2 * slot] == -1) {
    index[2 * slot] = at;
    index[2 * slot + 1] = pairs[at][0];
  }
}

// A new index of the given size over the first count pairs, in a movable
// memory block of its own (*block, locked); null, with error 20048 on ap
// when the memory cannot be had, or 20051 when the index would be larger
// than any table may be.
int32_t *BuildIndex(AP *ap, int32_t slots, const int32_t (*pairs)[2], int32_t count, void **block) {
  const size_t bytes = static_cast<size_t>(slots) * 2 * sizeof(int32_t);
  if (bytes > static_cast<size_t>(kMetaMostTableBytes)) {
    TableTooLargeMETA(ap, "sAdd_META_TRAN", static_cast<int64_t>(bytes), kMetaMostTableBytes);
    return nullptr;
  }
  auto *index = static_cast<int32_t *>(NewLockedBlockMETA(bytes, block));
  if (!index) {
    MemoryErrorMETA(ap, "sAdd_META_TRAN", static_cast<int64_t>(bytes));
    return nullptr;
  }
  std::memset(index, 0xFF, bytes);
  for (int32_t i = 0; i < count; ++i) IndexPair(index, slots - 1, pairs, i);
  return index;
}

bool IsHollow(const META_TRAN *table, int32_t source, int32_t *at) {
  for (int32_t i = 0; i < table->hollowCount; ++i)
    if (table->hollow[i] == source) {
      *at = i;
      return true;
    }
  return false;
}

bool AddHollow(META_TRAN *table, int32_t source) {
  if (table->hollowCount == table->hollowCapacity) {
    int32_t capacity = table->hollowCapacity + kHollowStep;
    void *block = table->hollow;
    if (!block) {
      block = IAlloc_MP(table->pool, capacity * static_cast<int32_t>(sizeof(int32_t)), __func__, __FILE__, __LINE__, 0);
      if (!block) return false;
    } else if (IRealloc_MP(table->pool, &block, capacity * static_cast<int32_t>(sizeof(int32_t)), 0) != 0) {
      return false;
    }
    table->hollow = static_cast<int32_t *>(block);
    table->hollowCapacity = capacity;
  }
  table->hollow[table->hollowCount++] = source;
  return true;
}

// Pushes a token on the table's scratch stack, doubling it as it fills;
// false when the pool has no room (the stack is then unchanged).
bool PushScratch(META_TRAN *table, int32_t token) {
  if (table->scratchCount == table->scratchCapacity) {
    if (table->scratchCapacity > INT32_MAX / static_cast<int32_t>(2 * sizeof(int32_t))) return false;
    int32_t capacity = std::max(kScratchStep, 2 * table->scratchCapacity);
    int32_t bytes = capacity * static_cast<int32_t>(sizeof(int32_t));
    void *block = table->scratch;
    if (!block) {
      block = IAlloc_MP(table->pool, bytes, __func__, __FILE__, __LINE__, 0);
      if (!block) return false;
    } else if (IRealloc_MP(table->pool, &block, bytes, 0) != 0) {
      return false;
    }
    table->scratch = static_cast<int32_t *>(block);
    table->scratchCapacity = capacity;
  }
  table->scratch[table->scratchCount++] = token;
  return true;
}

void AssertPair(META *destination, META *source, META_TRAN *table) {
  AssertMeta(destination);
  AssertMeta(source);
  Assert_SYS(table != nullptr && table->source == source && table->destination == destination);
}

// The destination token of the class a source node hangs under: its
// translation, or the class created across; -1 when the node's parent is
// no class.
int32_t MapOwner(META *destination, META *source, int32_t node, META_TRAN *table) {
  int32_t cls = source->nodes[node].parent;
  if (!IsKind(source, cls, kMetaClass)) return -1;
  int32_t mapped = hTranslate_META_TRAN(table, cls);
  return mapped != -1 ? mapped : hCreateClassAcross_META(destination, source, cls, table);
}

// A source class without a counterpart yet, found by name under its
// owner's counterpart or made there, and entered in the table.
int32_t PlaceClass(META *destination, META *source, int32_t cls, META_TRAN *table) {
  int32_t owner = MapOwner(destination, source, cls, table);
  if (owner == -1) return -1;
  const char *name = NameOf(source, cls);
  int32_t made = hFindClass_META(destination, name, owner);
  if (made == -1) made = hCreateClass_META(destination, name, owner);
  if (made == -1 || sAdd_META_TRAN(table, made, cls) != 0) return -1;
  return made;
}

// Slots of a merge's own index, filled with one value, in a movable memory
// block rather than on the heap: a large table is then faulted in a huge
// page at a time and its pages are kept for the next merge when it is
// freed, where a heap block of that size is faulted in page by page, afresh
// for every merge.  Throws std::bad_alloc when the memory cannot be had.
template <class T>
class MovableSlots {
public:
  MovableSlots(size_t count, T fill) {
    data_ = static_cast<T *>(NewLockedBlockMETA(count * sizeof(T), &handle_));
    if (!data_) throw std::bad_alloc();
    count_ = count;
    std::fill(data_, data_ + count, fill);
  }
  ~MovableSlots() { FreeLockedBlockMETA(handle_); }
  MovableSlots(const MovableSlots &) = delete;
  MovableSlots &operator=(const MovableSlots &) = delete;
  void swap(MovableSlots &other) noexcept {
    std::swap(handle_, other.handle_);
    std::swap(data_, other.data_);
    std::swap(count_, other.count_);
  }
  size_t size() const { return count_; }
  T &operator[](size_t at) { return data_[at]; }
  const T &operator[](size_t at) const { return data_[at]; }
  const T *begin() const { return data_; }
  const T *end() const { return data_ + count_; }

private:
  void *handle_ = nullptr;
  T *data_ = nullptr;
  size_t count_ = 0;
};

// The destination's named items by owner and ASCII-folded name, answering
// as hFindItem_META does: the first item of the name in its owner's child
// list.  An owner's list is read once, when an item is first looked for
// under it; an item made under it afterwards goes to the head of the list
// and so becomes the one that answers for its name.
//
// One flat table of {hash, token} slots, open addressing, never more than
// half full: a key is not stored, its item's node is (its parent is the
// owner and its name the name), so a look-up reads one slot and, on a hash
// match, the node's name.  The table is sized once for the items a merge
// brings.
class ItemNames {
public:
  explicit ItemNames(int64_t items) : slots_(SlotsFor(items), Slot{0, -1}) {}
  int32_t Find(META *meta, int32_t owner, const char *name) {
    if (owners_.insert(owner).second) {
      int32_t at = meta->nodes[owner].child;
      for (int32_t steps = 0; at != -1 && ValidToken(meta, at) && steps <= meta->nodeCount; ++steps) {
        if (meta->nodes[at].kind == kMetaItem) {
          const char *text = pGetNodeStringMETA(meta, at);
          if (text) Enter(meta, owner, text, at, false);
        }
        at = meta->nodes[at].next;
      }
    }
    const Slot &slot = slots_[Place(meta, owner, name, Hash(owner, name))];
    return slot.token;
  }
  void Made(META *meta, int32_t owner, const char *name, int32_t token) {
    if (owners_.count(owner)) Enter(meta, owner, name, token, true);
  }
  // The slot where a look-up of the name under owner starts.
  const void *Home(int32_t owner, const char *name) const {
    return &slots_[Hash(owner, name) & (slots_.size() - 1)];
  }
  bool broken = false;  // memory ran short once: the lists are walked again

private:
  struct Slot {
    uint32_t hash;
    int32_t token;  // -1: free
  };
  static size_t SlotsFor(int64_t items) {
    size_t slots = 64;
    while (slots < 2 * static_cast<size_t>(std::max<int64_t>(items, 0)) && slots < (size_t{1} << 30)) slots *= 2;
    return slots;
  }
  static char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
  static uint32_t Hash(int32_t owner, const char *name) {
    uint32_t h = 2166136261u ^ static_cast<uint32_t>(owner);
    for (const char *c = name; *c; ++c) h = (h ^ static_cast<uint8_t>(Fold(*c))) * 16777619u;
    return h;
  }
  static bool SameName(const char *a, const char *b) {
    for (; *a && Fold(*a) == Fold(*b); ++a, ++b) {
    }
    return *a == 0 && *b == 0;
  }
  // The slot of the item named so under owner, or the free slot where it
  // would go.
  size_t Place(META *meta, int32_t owner, const char *name, uint32_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      const Slot &slot = slots_[at];
      if (slot.token == -1) return at;
      if (slot.hash == hash && meta->nodes[slot.token].parent == owner) {
        const char *text = pGetNodeStringMETA(meta, slot.token);
        if (text && SameName(text, name)) return at;
      }
    }
  }
  // Enters token for its name; an item already entered for the name keeps
  // its place unless replace is set.
  void Enter(META *meta, int32_t owner, const char *name, int32_t token, bool replace) {
    if (2 * (count_ + 1) > slots_.size()) Grow();
    const uint32_t hash = Hash(owner, name);
    Slot &slot = slots_[Place(meta, owner, name, hash)];
    if (slot.token == -1) {
      slot = {hash, token};
      ++count_;
    } else if (replace) {
      slot.token = token;
    }
  }
  // Twice the slots, every entry placed again by its hash alone: no two
  // entries have the same key.
  void Grow() {
    MovableSlots<Slot> old(slots_.size() * 2, Slot{0, -1});
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot &slot : old) {
      if (slot.token == -1) continue;
      size_t at = slot.hash & mask;
      while (slots_[at].token != -1) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }
  MovableSlots<Slot> slots_;
  size_t count_ = 0;
  std::unordered_set<int32_t> owners_;
};

// The destination's named item under owner, through the merge's index when
// there is one.
int32_t FindItemAcross(META *destination, META_TRAN *table, const char *name, int32_t owner) {
  auto *names = static_cast<ItemNames *>(table->names);
  if (names && !names->broken) {
    Assert_SYS(IsKind(destination, owner, kMetaClass) || IsKind(destination, owner, kMetaItem));
    try {
      return names->Find(destination, owner, name);
    } catch (const std::bad_alloc &) {
      names->broken = true;
    }
  }
  return hFindItem_META(destination, name, owner);
}

void ItemMadeAcross(META *destination, META_TRAN *table, const char *name, int32_t owner, int32_t token) {
  auto *names = static_cast<ItemNames *>(table->names);
  if (!names || names->broken) return;
  try {
    names->Made(destination, owner, name, token);
  } catch (const std::bad_alloc &) {
    names->broken = true;
  }
}

// The index slot that the look-up of a named source item under owner will
// read first, or null when the merge keeps no index or the name cannot be
// read without side effects.  The caller fetches it (a fetch inside a
// helper would be dropped with the helper's call, which has no effect the
// compiler can see).
const void *ItemNameSlot(const META *source, META_TRAN *table, int32_t item, int32_t owner) {
  const auto *names = static_cast<const ItemNames *>(table->names);
  if (!names || names->broken || owner == -1) return nullptr;
  if (!ValidToken(source, item) || source->nodes[item].kind != kMetaItem) return nullptr;
  const char *name = pPeekNodeStringMETA(source, item);
  return name ? names->Home(owner, name) : nullptr;
}

// The attributes an item copy has met: source token, counterpart, and
// whether the source keeps text under it.  A merge brings few attributes
// per class, so a short list read from the front answers fastest.
struct AttributeMap {
  struct Entry {
    int32_t source, mapped;
    int8_t text;    // -1 not asked yet
    int8_t shared;  // the first entry with the same counterpart
  };
  static constexpr int kMost = 32;  // Entry::shared is a bit of a 32-bit mask
  Entry entries[kMost];
  int count = 0;
};

constexpr int kBulkNotTaken = 0, kBulkDone = 1, kBulkFailed = -1;

// An item and its values copied in one pass; see the definition.
int BulkItemAcross(META *destination, META *source, int32_t item, META_TRAN *table, AttributeMap *attributes);

std::atomic<bool> bulkItems{true};

}  // namespace

void SetBulkItemCopyMETA(bool on) { bulkItems.store(on, std::memory_order_relaxed); }

// ---------------------------------------------------------------- translation table

META_TRAN *hCreat_META_TRAN(META *destination, META *source) {
  AssertMeta(destination);
  AssertMeta(source);
  auto *table = static_cast<META_TRAN *>(META_ALLOC(source, sizeof(META_TRAN)));
  if (!table) return nullptr;
  std::memset(table, 0, sizeof *table);
  table->pool = source->pool;
  table->source = source;
  table->destination = destination;
  table->capacity = table->reserved = kPairStep;
  Assert_SYS(table->capacity >= kPdCount);
  table->pairs = static_cast<int32_t(*)[2]>(META_ALLOC(source, kPairStep * static_cast<int32_t>(2 * sizeof(int32_t))));
  if (!table->pairs) {
    Free_MP(table->pool, table);
    return nullptr;
  }
  for (int32_t i = 0; i < kPdCount; ++i) {
    table->pairs[i][0] = source->tokens[i];
    table->pairs[i][1] = destination->tokens[i];
  }
  table->count = kPdCount;
  int32_t slots = IndexSlots(table->capacity);
  table->index = BuildIndex(source->ap, slots, table->pairs, table->count, &table->indexBlock);
  if (!table->index) {
    Free_MP(table->pool, table->pairs);
    Free_MP(table->pool, table);
    return nullptr;
  }
  table->indexMask = slots - 1;
  return table;
}

void Destr_META_TRAN(META_TRAN *table) {
  Assert_SYS(table != nullptr);
  if (table->hollow) Free_MP(table->pool, table->hollow);
  if (table->scratch) Free_MP(table->pool, table->scratch);
  delete static_cast<ItemNames *>(table->names);
  FreeLockedBlockMETA(table->indexBlock);
  Free_MP(table->pool, table->pairs);
  Free_MP(table->pool, table);
}

void SetNoOverwrite_META_TRAN(META_TRAN *table) {
  Assert_SYS(table != nullptr);
  table->noOverwrite = 1;
}

int16_t bNoOverwrite_META_TRAN(META_TRAN *table) {
  Assert_SYS(table != nullptr);
  return table->noOverwrite ? 1 : 0;
}

int32_t hTranslate_META_TRAN(META_TRAN *table, int32_t source) {
  Assert_SYS(table != nullptr);
  int32_t at = table->index[2 * FindSlot(table->index, table->indexMask, source)];
  return at == -1 ? -1 : table->pairs[at][1];
}

int16_t sAdd_META_TRAN(META_TRAN *table, int32_t destination, int32_t source) {
  Assert_SYS(table != nullptr);
  if (table->count == table->capacity) {
    if (table->capacity > INT32_MAX / static_cast<int32_t>(2 * sizeof(int32_t)) - kPairStep) return 1;
    int32_t capacity = table->capacity + kPairStep;
    // The larger index is made before the pair array moves, so that a
    // failure of either leaves the table exactly as it was.
    int32_t slots = IndexSlots(capacity);
    if (slots == 0) return 1;
    int32_t *index = nullptr;
    void *indexBlock = nullptr;
    if (slots > table->indexMask + 1) {
      index = BuildIndex(table->source->ap, slots, table->pairs, table->count, &indexBlock);
      if (!index) return 1;
    }
    // The capacity steps by 256 pairs, but the block underneath doubles
    // when it must move, so that a long copy does not move its whole pair
    // array at every step.
    if (capacity > table->reserved) {
      const int32_t most = INT32_MAX / static_cast<int32_t>(2 * sizeof(int32_t));
      int32_t reserved = table->reserved > most / 2 ? most : 2 * table->reserved;
      if (reserved < capacity) reserved = capacity;
      void *block = table->pairs;
      if (IRealloc_MP(table->pool, &block, reserved * static_cast<int32_t>(2 * sizeof(int32_t)), 0) != 0) {
        if (index) FreeLockedBlockMETA(indexBlock);
        return 1;
      }
      table->pairs = static_cast<int32_t(*)[2]>(block);
      table->reserved = reserved;
    }
    table->capacity = capacity;
    if (index) {
      FreeLockedBlockMETA(table->indexBlock);
      table->index = index;
      table->indexBlock = indexBlock;
      table->indexMask = slots - 1;
    }
  }
  table->pairs[table->count][0] = source;
  table->pairs[table->count][1] = destination;
  IndexPair(table->index, table->indexMask, table->pairs, table->count);
  ++table->count;
  return 0;
}

// ---------------------------------------------------------------- whole-store copy

int16_t sCopy_META(META *destination, META *source) {
  AssertMeta(destination);
  AssertMeta(source);
  if (destination == source) return 0;
  // Objects held live in values go back to their stored form first.
  if (sFlushObjects_META(source) != 0 || sFlushObjects_META(destination) != 0) return 1;

  // Everything new is made first; the destination changes only when all of
  // it could be had.
  const int32_t nodeCount = source->nodeCount, bucketCount = source->bucketCount;
  if (nodeCount < 1) return 1;
  void *nodeBlock = nullptr;
  METANODE *nodes = NewNodeTableMETA(destination->ap, nodeCount, &nodeBlock, "sCopy_META");
  auto *buckets = static_cast<METABUCKET *>(
      META_ALLOC(destination, std::max(bucketCount, 1) * static_cast<int32_t>(sizeof(METABUCKET))));
  int32_t made = 0;
  bool ok = nodes && buckets;
  for (; ok && made < bucketCount; ++made) {
    const METABUCKET &from = source->buckets[made];
    // A compressed bucket is copied as it is, never decompressed; an open
    // one keeps its whole budget so that values can still be added to it.
    int32_t size = from.compressed ? from.compressedSize : from.allocated;
    int32_t used = from.compressed ? from.compressedSize : from.end;
    auto *block = static_cast<uint8_t *>(META_ALLOC(destination, std::max(size, 1)));
    if (!block) {
      ok = false;
      break;
    }
    if (used > 0 && from.block) std::memcpy(block, from.block, static_cast<size_t>(std::min(used, size)));
    buckets[made] = from;
    buckets[made].block = block;
  }
  if (!ok) {
    for (int32_t i = 0; i < made; ++i) Free_MP(destination->pool, buckets[i].block);
    FreeNodeTableMETA(nodeBlock);
    if (buckets) Free_MP(destination->pool, buckets);
    return 1;
  }
  std::memcpy(nodes, source->nodes, static_cast<size_t>(nodeCount) * sizeof(METANODE));
  for (int32_t t = 0; t < nodeCount; ++t) {
    nodes[t].cache = kMetaNoCache;
    nodes[t].converted = nullptr;
  }

  // The destination's old content goes: converted texts, type cache
  // entries (with the bindings they hold), bucket blocks and arrays.
  for (int32_t t = 0; t < destination->nodeCount; ++t) {
    METANODE &n = destination->nodes[t];
    if (n.converted) Free_MP(destination->pool, n.converted);
    n.converted = nullptr;
  }
  for (int32_t i = 0; i < destination->cacheCount; ++i)
    if (destination->cache[i].key != -1) DelCacheMETA(destination, static_cast<uint16_t>(i));
  destination->cacheCount = 0;
  for (int32_t i = 0; i < destination->bucketCount; ++i)
    if (destination->buckets[i].block) Free_MP(destination->pool, destination->buckets[i].block);
  Free_MP(destination->pool, destination->buckets);
  FreeNodeTableMETA(destination->nodeBlock);

  std::memcpy(destination->tokens, source->tokens, sizeof destination->tokens);
  destination->nodes = nodes;
  destination->nodeBlock = nodeBlock;
  destination->nodeCount = destination->nodeCapacity = nodeCount;
  destination->reservedNodes = 0;
  destination->growBy = source->growBy;
  destination->freeCount = source->freeCount;
  destination->freeHead = source->freeHead;
  destination->buckets = buckets;
  destination->bucketCount = bucketCount;
  destination->currentBucket = source->currentBucket;
  std::memcpy(destination->counts, source->counts, sizeof destination->counts);
  // Both stores were written back above, so neither table holds a live
  // object: the copy counts what its source counts.
  destination->liveObjects = source->liveObjects;
  destination->oldFormat = source->oldFormat;
  destination->loadingPredefined = source->loadingPredefined;
  destination->ansiText = source->ansiText;
  NamesChangedMETA(destination);
  NameIndexClearMETA(destination);
  return 0;
}

// ---------------------------------------------------------------- copies across

int32_t hCreateClassAcross_META(META *destination, META *source, int32_t cls, META_TRAN *table) {
  AssertPair(destination, source, table);
  if (!IsKind(source, cls, kMetaClass)) {
    META_PROGRAMMING_ERROR();
    return -1;
  }
  int32_t mapped = hTranslate_META_TRAN(table, cls);
  if (mapped != -1) return mapped;
  int32_t made = PlaceClass(destination, source, cls, table);
  if (made == -1) return -1;
  // Only the class itself is here; a class copy that meets it later still
  // brings what is under it.
  if (!AddHollow(table, cls)) return -1;
  return made;
}

int32_t hCopyClassAcross_META(META *destination, META *source, int32_t cls, META_TRAN *table) {
  AssertPair(destination, source, table);
  if (!IsKind(source, cls, kMetaClass)) {
    META_PROGRAMMING_ERROR();
    return -1;
  }
  int32_t made = hTranslate_META_TRAN(table, cls);
  int32_t hollowAt = -1;
  if (made != -1) {
    // A class created across only because something hung on it has had
    // none of its content copied yet: that happens now, once.
    if (!IsHollow(table, cls, &hollowAt)) return made;
    table->hollow[hollowAt] = table->hollow[--table->hollowCount];
  } else {
    made = PlaceClass(destination, source, cls, table);
    if (made == -1) return -1;
  }
  if (sCopyClassesAcross_META(destination, source, cls, table) != 0 ||
      sCopyItemsAcross_META(destination, source, cls, table) != 0 ||
      sCopyDatasAcross_META(destination, source, cls, table) != 0)
    return -1;
  return made;
}

int32_t hCopyTypeAcross_META(META *destination, META *source, int32_t type, META_TRAN *table) {
  AssertPair(destination, source, table);
  if (!IsKind(source, type, kMetaType)) {
    META_PROGRAMMING_ERROR();
    return -1;
  }
  int32_t made = hTranslate_META_TRAN(table, type);
  if (made != -1) return made;
  int32_t parentType = source->nodes[type].ref;
  if (!IsKind(source, parentType, kMetaType)) return -1;
  int32_t base = hTranslate_META_TRAN(table, parentType);
  if (base == -1) base = hCopyTypeAcross_META(destination, source, parentType, table);
  if (base == -1) return -1;
  int32_t owner = MapOwner(destination, source, type, table);
  if (owner == -1) return -1;
  const char *name = NameOf(source, type);
  made = hFindType_META(destination, name, owner);
  if (made == -1) made = hCreateType_META(destination, name, owner, base);
  if (made == -1 || sAdd_META_TRAN(table, made, type) != 0) return -1;
  if (sCopyDatasAcross_META(destination, source, type, table) != 0) return -1;
  // The values of an enumeration are the items of its class.
  if (hQueryCoreType_META(source, type) == source->tokens[kPdEnum] &&
      sCopyItemsAcross_META(destination, source, source->nodes[type].parent, table) != 0)
    return -1;
  return made;
}

int32_t hCopyAttributeAcross_META(META *destination, META *source, int32_t attribute, META_TRAN *table) {
  AssertPair(destination, source, table);
  if (!IsKind(source, attribute, kMetaAttrib)) {
    META_PROGRAMMING_ERROR();
    return -1;
  }
  int32_t made = hTranslate_META_TRAN(table, attribute);
  if (made != -1) return made;
  int32_t type = source->nodes[attribute].ref;
  if (!IsKind(source, type, kMetaType)) return -1;
  int32_t mappedType = hTranslate_META_TRAN(table, type);
  if (mappedType == -1) mappedType = hCopyTypeAcross_META(destination, source, type, table);
  if (mappedType == -1) return -1;
  int32_t owner = MapOwner(destination, source, attribute, table);
  if (owner == -1) return -1;
  const char *name = NameOf(source, attribute);
  made = hFindAttribute_META(destination, name, owner);
  if (made == -1) made = hCreateAttribute_META(destination, name, owner, mappedType);
  if (made == -1 || sAdd_META_TRAN(table, made, attribute) != 0) return -1;
  if (sCopyDatasAcross_META(destination, source, attribute, table) != 0) return -1;
  return made;
}

int32_t hCopyItemAcross_META(META *destination, META *source, int32_t item, META_TRAN *table) {
  AssertPair(destination, source, table);
  if (!IsKind(source, item, kMetaItem)) {
    META_PROGRAMMING_ERROR();
    return -1;
  }
  int32_t made = hTranslate_META_TRAN(table, item);
  if (made != -1) return made;
  // The owner is mapped as a class: an item under an item that has no
  // counterpart yet cannot be placed.
  int32_t parent = source->nodes[item].parent;
  int32_t owner = hTranslate_META_TRAN(table, parent);
  if (owner == -1) owner = hCreateClassAcross_META(destination, source, parent, table);
  if (owner == -1) return -1;
  if (source->nodes[item].flag == 0) {
    made = hCreateItem_META(destination, nullptr, owner);
  } else {
    const char *name = NameOf(source, item);
    made = FindItemAcross(destination, table, name, owner);
    if (made == -1) {
      made = hCreateItem_META(destination, name, owner);
      if (made != -1) ItemMadeAcross(destination, table, name, owner, made);
    }
  }
  if (made == -1 || sAdd_META_TRAN(table, made, item) != 0) return -1;
  if (sCopyDatasAcross_META(destination, source, item, table) != 0) return -1;
  return made;
}

int16_t sCopyClassesAcross_META(META *destination, META *source, int32_t cls, META_TRAN *table) {
  AssertPair(destination, source, table);
  if (!IsKind(source, cls, kMetaClass)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  for (int32_t at = hIterateNodeMETA(source, -1, cls, kMetaClass); at != -1;
       at = hIterateNodeMETA(source, at, cls, kMetaClass))
    if (hCopyClassAcross_META(destination, source, at, table) == -1) return 1;
  return 0;
}

namespace {

// The item after previous in cls's child list, as hIterateNodeMETA walks
// it (a broken list is reported and ends the walk), without its general
// checks: the walk of an item copy takes a step for every item.
inline int32_t NextItem(META *meta, int32_t previous, int32_t cls) {
  if (!ValidToken(meta, previous) || meta->nodes[previous].parent != cls) {
    META_PROGRAMMING_ERROR();
    return -1;
  }
  int32_t at = meta->nodes[previous].next;
  for (int32_t steps = 0; at != -1; ++steps) {
    if (!ValidToken(meta, at) || steps > meta->nodeCount || meta->nodes[at].parent != cls) {
      META_PROGRAMMING_ERROR();
      return -1;
    }
    if (meta->nodes[at].kind == kMetaItem) return at;
    at = meta->nodes[at].next;
  }
  return -1;
}

// How many items beyond the next one an item copy fetches ahead.
constexpr int64_t kItemsAhead = 3;

// Fetches the lines of an item's node and of the values made after it,
// when the table holds them.
constexpr int32_t kPrefetchLines = 6;
inline void PrefetchItem(const META *source, int32_t item) {
  const char *lines = reinterpret_cast<const char *>(&source->nodes[item]);
  if (static_cast<int64_t>(source->nodeCount - item) * static_cast<int64_t>(sizeof(METANODE)) < kPrefetchLines * 64) {
    __builtin_prefetch(lines);
    return;
  }
  for (int32_t line = 0; line < kPrefetchLines; ++line) __builtin_prefetch(lines + 64 * line);
}

}  // namespace

int16_t sCopyItemsAcross_META(META *destination, META *source, int32_t cls, META_TRAN *table) {
  AssertPair(destination, source, table);
  if (!IsKind(source, cls, kMetaClass)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  AttributeMap attributes;
  int32_t owner = -1;  // cls's counterpart, once the copy has made it
  for (int32_t at = hIterateNodeMETA(source, -1, cls, kMetaItem); at != -1; at = NextItem(source, at, cls)) {
    if (owner == -1) owner = hTranslate_META_TRAN(table, cls);
    // The next node of the list and its place in the index are fetched
    // while this item is copied: a long list is otherwise a wait for
    // memory at every step.
    const int32_t ahead = source->nodes[at].next;
    if (ValidToken(source, ahead)) {
      // An item's values are mostly made right after it: the lines that
      // follow its node are fetched with it.  Items made in one go lie at
      // a steady stride, so the item some strides further on is fetched
      // too, a guess that costs nothing when it is wrong.
      const int64_t guess = ahead + kItemsAhead * (static_cast<int64_t>(ahead) - at);
      if (guess >= 0 && guess < source->nodeCount) PrefetchItem(source, static_cast<int32_t>(guess));
      PrefetchItem(source, ahead);
      __builtin_prefetch(&table->index[2 * HomeSlot(ahead, table->indexMask)]);
      // A named item's look-up in the destination's index of names starts
      // at a slot that its hash scatters: fetched one item ahead.
      if (const void *slot = ItemNameSlot(source, table, ahead, owner)) __builtin_prefetch(slot);
    }
    const int taken = bulkItems.load(std::memory_order_relaxed)
                          ? BulkItemAcross(destination, source, at, table, &attributes)
                          : kBulkNotTaken;
    if (taken == kBulkFailed) return 1;
    if (taken == kBulkNotTaken && hCopyItemAcross_META(destination, source, at, table) == -1) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- values across

namespace {

// The value of a source data node set on its counterparts: the object and
// the attribute already made to exist in the destination.
int32_t CopyValueAcross(META *destination, META *source, int32_t data, int32_t attribute, int32_t object,
                        META_TRAN *table) {
  if (bNoOverwrite_META_TRAN(table)) {
    int32_t existing = hFindData_META(destination, object, attribute);
    if (existing != -1 && !bIsEmptyData_META(destination, existing)) return existing;
  }
  const uint8_t flag = source->nodes[data].flag;
  if (flag == 0) return hCreateEmptyData_META(destination, object, attribute);
  // A live object is written back into its stored bytes by the size query
  // and the read; the bytes are then checked against the destination type.
  int32_t size = lQueryDataSize_META(source, data);
  if (size <= 0) return -1;
  // A text is copied as handed out (UTF-8, possibly converted from an older
  // stored form): its own length decides the size, not the stored count.
  const bool text = hQueryCoreDataType_META(source, data) == source->tokens[kPdString];
  const void *bytes = flag == kMetaLiveObject ? pGetData_META(source, data)
                      : text                  ? static_cast<const void *>(pGetNodeStringMETA(source, data))
                                              : pGetNodeDataMETA(source, data);
  if (!bytes) return -1;
  if (text) {
    size_t length = std::strlen(static_cast<const char *>(bytes)) + 1;
    if (length > static_cast<size_t>(INT32_MAX)) return -1;
    size = static_cast<int32_t>(length);
  }
  return hCreateValidData_META(destination, object, attribute, bytes, size);
}

// The counterparts of a data node's attribute and object, made when they
// are missing; -1 for one that cannot be had.
void MapDataOwners(META *destination, META *source, int32_t data, META_TRAN *table, int32_t *attribute,
                   int32_t *object) {
  *attribute = hTranslate_META_TRAN(table, source->nodes[data].ref);
  if (*attribute == -1) *attribute = hCopyAttributeAcross_META(destination, source, source->nodes[data].ref, table);
  *object = -1;
  if (*attribute == -1) return;
  *object = hTranslate_META_TRAN(table, source->nodes[data].parent);
  if (*object == -1) *object = hCreateClassAcross_META(destination, source, source->nodes[data].parent, table);
}

// A node from the head of the free list, as hAddNodeMETA takes it; the
// table's growth and anything unusual are left to hAddNodeMETA.
inline int32_t TakeNode(META *meta) {
  const int32_t head = meta->freeHead;
  if (meta->freeCount == 0 || !ValidToken(meta, head) || meta->nodes[head].kind != kMetaFree)
    return hAddNodeMETA(meta);
  METANODE &n = meta->nodes[head];
  --meta->freeCount;
  meta->freeHead = n.next;
  n.kind = kMetaInvalid;
  n.next = -1;
  return head;
}

// The count bytes (1 to 12) of an inline value: two fixed-size copies that
// overlap, rather than a copy of a size known only when it runs.
inline void CopyInline(uint8_t *to, const uint8_t *from, int32_t count) {
  if (count >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + count - 8, from + count - 8, 8);
  } else if (count >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + count - 4, from + count - 4, 4);
  } else {
    for (int32_t i = 0; i < count; ++i) to[i] = from[i];
  }
}

// A fresh data node of object for attribute, its links set but not yet
// entered in the object's and the attribute's lists (as a new value is
// made); -1 when the table has no room.
[[gnu::always_inline]] inline int32_t NewValueNode(META *meta, int32_t object, int32_t attribute) {
  const int32_t token = TakeNode(meta);
  if (token != -1) InitDataNodeMETA(meta, token, object, attribute);
  return token;
}

// The counterpart of a source attribute through the item copy's list; null
// when it has none yet or the list is full (the general copy then makes or
// finds it).
AttributeMap::Entry *MapAttribute(META *destination, META_TRAN *table, AttributeMap *map, int32_t attribute,
                                  int hint) {
  // The items of a class mostly have their values in one order: the value
  // at position hint of an item met the entry at that position before.
  if (hint < map->count && map->entries[hint].source == attribute) return &map->entries[hint];
  for (int i = 0; i < map->count; ++i)
    if (map->entries[i].source == attribute) return &map->entries[i];
  const int32_t mapped = hTranslate_META_TRAN(table, attribute);
  if (!IsKind(destination, mapped, kMetaAttrib) || map->count == AttributeMap::kMost) return nullptr;
  int8_t shared = static_cast<int8_t>(map->count);
  for (int i = 0; i < map->count; ++i)
    if (map->entries[i].mapped == mapped) {
      shared = map->entries[i].shared;
      break;
    }
  map->entries[map->count] = {attribute, mapped, -1, shared};
  return &map->entries[map->count++];
}

// One value of a fresh item made as CopyValueAcross makes it, without the
// lookups that a value of an item just made cannot need: the object has no
// value of the attribute yet, and the attribute's type rules are read from
// its cache entry directly.  A value whose rules are more than a text or
// byte value with no bounds (or whose entry is not built yet) goes through
// CopyValueAcross itself.  The new token, -1 on failure.
int32_t BulkValueAcross(META *destination, META *source, int32_t data, const AttributeMap::Entry &map,
                        int32_t object, META_TRAN *table) {
  const int32_t attribute = map.mapped;
  const METANODE &from = source->nodes[data];
  if (from.flag == 0) {
    const int32_t token = NewValueNode(destination, object, attribute);
    if (token == -1) return -1;
    destination->nodes[token].flag = 0;
    LinkDataNodeMETA(destination, token);
    return token;
  }
  // The item copy took no live object, so the stored length is the size.
  int32_t size = StoredLengthMETA(from);
  if (size <= 0) return -1;
  const bool text = map.text == 1;
  // An inline value is read in place: a number as it is, a text when it is
  // known to be UTF-8 already; the rest through the store's readers.
  const bool inlineValue = !IsBucketFlag(from.flag) && !from.converted;
  const void *bytes = inlineValue && (!text || (from.flag & kMetaUtf8Bit)) ? from.value.bytes
                      : text ? static_cast<const void *>(pGetNodeStringMETA(source, data))
                             : pGetNodeDataMETA(source, data);
  if (!bytes) return -1;
  if (text) {
    size_t length = std::strlen(static_cast<const char *>(bytes)) + 1;
    // A text too long for the text setter fails there, the general way.
    if (length > static_cast<size_t>(INT32_MAX - 64))
      return CopyValueAcross(destination, source, data, attribute, object, table);
    size = static_cast<int32_t>(length);
  }
  const uint16_t slot = destination->nodes[attribute].cache;
  if (slot >= destination->cacheCount) return CopyValueAcross(destination, source, data, attribute, object, table);
  const METACACHE &rules = destination->cache[slot];
  if (rules.key != attribute || !rules.resolved || rules.minSet || rules.maxSet ||
      (rules.maxSize != kMetaLongDummy && size > rules.maxSize) || (rules.isString != 0) != text)
    return CopyValueAcross(destination, source, data, attribute, object, table);
  const bool number = !text && rules.byteOrder && (size == 1 || size == 2 || size == 4 || size == 8);

  const int32_t token = NewValueNode(destination, object, attribute);
  if (token == -1) return -1;
  // A text is kept with a second terminator, as the store's text setter
  // keeps it.
  const int32_t stored = text ? size + 1 : size;
  const int32_t copied = size;
  if (stored <= kMetaInlineLimit) {
    METANODE &n = destination->nodes[token];
    std::memset(&n.value, 0, sizeof n.value);
    CopyInline(n.value.bytes, static_cast<const uint8_t *>(bytes), copied);
    n.flag = static_cast<uint8_t>(stored | (number ? kMetaNumberBit : 0) | (text ? kMetaUtf8Bit : 0));
  } else if (!text) {
    if (sSetNodeDataMETA(destination, token, bytes, size, 0, 0) != 0) {
      DelNodeMETA(destination, token);
      return -1;
    }
  } else {
    uint16_t bucket = 0;
    const int32_t offset = hAddDataMETA(destination, &bucket, stored);
    if (offset == -1) {
      DelNodeMETA(destination, token);
      return -1;
    }
    uint8_t *at = destination->buckets[bucket].block + offset;
    std::memcpy(at, bytes, static_cast<size_t>(copied));
    at[copied] = 0;
    METANODE &n = destination->nodes[token];
    std::memset(&n.value, 0, sizeof n.value);
    n.value.ref.length = stored;
    n.value.ref.offset = static_cast<uint32_t>(offset);
    n.value.ref.bucket = bucket;
    n.flag = kMetaBucketUtf8;
  }
  LinkDataNodeMETA(destination, token);
  return token;
}

int BulkItemAcross(META *destination, META *source, int32_t item, META_TRAN *table, AttributeMap *attributes) {
  // A store that keeps its texts in the ANSI code page converts each one:
  // that goes the general way.
  const METANODE &from = source->nodes[item];
  if (destination->ansiText || hTranslate_META_TRAN(table, item) != -1) return kBulkNotTaken;
  const int32_t owner = hTranslate_META_TRAN(table, from.parent);
  if (!IsKind(destination, owner, kMetaClass) && !IsKind(destination, owner, kMetaItem)) return kBulkNotTaken;

  // Everything that could make the general copy take another turn is
  // checked before anything is made: a value list that is not plain, a
  // live object, an attribute without its counterpart yet, two values for
  // one attribute (the second would replace the first).
  constexpr int kMostValues = 32;
  int32_t datas[kMostValues];
  AttributeMap::Entry *maps[kMostValues];
  int count = 0;
  uint32_t mappedSeen = 0;  // bits of AttributeMap::Entry::shared
  for (int32_t data = from.data; data != -1; data = source->nodes[data].next) {
    if (count == kMostValues || !IsKind(source, data, kMetaData) || source->nodes[data].parent != item)
      return kBulkNotTaken;
    const METANODE &value = source->nodes[data];
    if (value.flag == kMetaLiveObject) return kBulkNotTaken;
    AttributeMap::Entry *map = MapAttribute(destination, table, attributes, value.ref, count);
    if (!map) return kBulkNotTaken;
    // Two values for one counterpart (two source attributes may share one).
    const uint32_t bit = 1u << map->shared;
    if (mappedSeen & bit) return kBulkNotTaken;
    mappedSeen |= bit;
    if (value.flag != 0 && map->text == -1) {
      if (!IsKind(source, value.ref, kMetaAttrib) || !IsKind(source, source->nodes[value.ref].ref, kMetaType))
        return kBulkNotTaken;
      map->text = hQueryCoreType_META(source, source->nodes[value.ref].ref) == source->tokens[kPdString] ? 1 : 0;
    }
    datas[count] = data;
    maps[count] = map;
    ++count;
  }

  int32_t made;
  if (from.flag != 0) {
    // A named item joins the destination's item of its name when there is
    // one, whose values the general copy then meets; else it is made.
    const char *name = NameOf(source, item);
    made = FindItemAcross(destination, table, name, owner);
    if (made != -1) {
      if (sAdd_META_TRAN(table, made, item) != 0 || sCopyDatasAcross_META(destination, source, item, table) != 0)
        return kBulkFailed;
      return kBulkDone;
    }
    made = hCreateItem_META(destination, name, owner);
    if (made == -1) return kBulkFailed;
    ItemMadeAcross(destination, table, name, owner, made);
  } else {
    // An unnamed item is made at the head of its owner's list.
    made = TakeNode(destination);
    if (made == -1) return kBulkFailed;
    METANODE &n = destination->nodes[made];
    n.kind = kMetaItem;
    n.parent = owner;
    n.next = destination->nodes[owner].child;
    n.child = n.ref = n.nextRef = n.data = -1;
    n.converted = nullptr;
    destination->nodes[owner].child = made;
    ++destination->counts[KindCounter(kMetaItem)];
  }
  if (sAdd_META_TRAN(table, made, item) != 0) return kBulkFailed;
  // The values from the last to the first, so that they end in the source's
  // order; the first failure ends the copy and the values before it stay.
  for (int i = count - 1; i >= 0; --i)
    if (BulkValueAcross(destination, source, datas[i], *maps[i], made, table) == -1) return kBulkFailed;
  return kBulkDone;
}

}  // namespace

int32_t hCopyDataAcross_META(META *destination, META *source, int32_t data, META_TRAN *table, int16_t copyValue) {
  AssertPair(destination, source, table);
  if (!IsKind(source, data, kMetaData)) {
    META_PROGRAMMING_ERROR();
    return -1;
  }
  int32_t attribute, object;
  MapDataOwners(destination, source, data, table, &attribute, &object);
  if (attribute == -1 || object == -1) return -1;
  // Without the value the call only makes the attribute and the object
  // exist in the destination.
  if (!copyValue) return -1;
  return CopyValueAcross(destination, source, data, attribute, object, table);
}

int16_t sCopyDatasAcross_META(META *destination, META *source, int32_t object, META_TRAN *table) {
  AssertPair(destination, source, table);
  if (!IsObject(source, object)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  // Each value's token and its attribute's counterpart go on the table's
  // scratch stack above whatever the copies around this one have there;
  // copies nested in this one (an attribute brought across with its own
  // values) push above ours and pop back, and this copy pops back to base
  // when it ends.  Positions, not pointers, are kept: the stack may move
  // when it grows.
  const int32_t base = table->scratchCount;
  // First every attribute and the object made to exist, in list order.
  int16_t status = 0;
  int32_t count = 0;
  for (int32_t data = hIterateData_META(source, -1, object); data != -1 && count <= source->nodeCount;
       data = hIterateData_META(source, data, object)) {
    int32_t attribute, owner;
    MapDataOwners(destination, source, data, table, &attribute, &owner);
    if (owner == -1) attribute = -1;
    if (!PushScratch(table, data) || !PushScratch(table, attribute)) {
      status = 1;
      break;
    }
    ++count;
  }
  // Then the values from the last to the first: the destination puts each
  // new value at the head of its object's list, so it ends in the source's
  // order.  A value whose counterparts were not had is tried once more
  // whole.  The first failure ends the copy; values copied before it stay.
  const int32_t mapped = count > 0 ? hTranslate_META_TRAN(table, object) : -1;
  for (int32_t i = count - 1; i >= 0 && status == 0; --i) {
    const int32_t data = table->scratch[base + 2 * i], attribute = table->scratch[base + 2 * i + 1];
    const int32_t made = attribute != -1 && mapped != -1
                             ? CopyValueAcross(destination, source, data, attribute, mapped, table)
                             : hCopyDataAcross_META(destination, source, data, table, 1);
    if (made == -1) status = 1;
  }
  table->scratchCount = base;
  return status;
}

// ---------------------------------------------------------------- merge

namespace {

// Room for a copy that will add about pairs pairs: the pair block and the
// index are made that large at once, so that neither moves nor is rebuilt
// while the copy runs.  The capacity still steps by 256 as pairs are added,
// so the room is rounded up to a whole step: the step that takes the
// capacity past the last pair then finds it reserved, instead of doubling
// the block at the very end.  When the memory cannot be had the table
// grows step by step instead, and the pool's report of it is taken back:
// the copy has not failed.
void ReservePairs(META_TRAN *table, int32_t pairs) {
  if (pairs > INT32_MAX / static_cast<int32_t>(2 * sizeof(int32_t)) - kPairStep) return;
  pairs = (pairs + kPairStep - 1) / kPairStep * kPairStep;
  if (pairs <= table->reserved) return;
  const int32_t slots = IndexSlots(pairs);
  if (slots == 0) return;
  AP *ap = table->source->ap;
  const int16_t errors = sNumErrors_AP(ap);
  if (slots > table->indexMask + 1) {
    void *indexBlock = nullptr;
    int32_t *index = BuildIndex(ap, slots, table->pairs, table->count, &indexBlock);
    if (!index) {
      sClearErrTo_AP(ap, errors);
      return;
    }
    FreeLockedBlockMETA(table->indexBlock);
    table->index = index;
    table->indexBlock = indexBlock;
    table->indexMask = slots - 1;
  }
  void *block = table->pairs;
  if (IRealloc_MP(table->pool, &block, pairs * static_cast<int32_t>(2 * sizeof(int32_t)), 0) != 0) {
    sClearErrTo_AP(ap, errors);
    return;
  }
  table->pairs = static_cast<int32_t(*)[2]>(block);
  table->reserved = pairs;
}

// Room in the destination's node table for nodes more nodes than it now
// holds live: the block is made that large at once, so that it does not
// move again and again while the merge adds them.  The table's node count
// still grows in its own steps.  When the memory cannot be had the table
// grows as it would have, and the report of it is taken back.
void ReserveNodes(META *destination, int64_t nodes) {
  const int64_t wanted = static_cast<int64_t>(destination->nodeCount) - destination->freeCount + nodes;
  if (wanted <= destination->nodeCapacity || wanted > kMetaMostNodes) return;
  AP *ap = destination->ap;
  const int16_t errors = sNumErrors_AP(ap);
  if (!ResizeNodeTableMETA(destination, static_cast<int32_t>(wanted))) {
    sClearErrTo_AP(ap, errors);
    return;
  }
  destination->reservedNodes = static_cast<int32_t>(wanted);
}

}  // namespace

int16_t sMergeEx_META(META *destination, META *source, int16_t overwrite) {
  AssertMeta(destination);
  AssertMeta(source);
  if (destination == source) return 0;
  // Objects held live in values go back to their stored form first.
  if (sFlushObjects_META(source) != 0 || sFlushObjects_META(destination) != 0) return 1;
  META_TRAN *table = hCreat_META_TRAN(destination, source);
  if (!table) return 1;
  if (!overwrite) SetNoOverwrite_META_TRAN(table);
  // Every class, type, attribute and item of the source gets at most one
  // pair; the table is made that large at once.
  int64_t named = table->count;
  for (MetaObjectType kind : {kMetaClass, kMetaType, kMetaAttrib, kMetaItem}) named += source->counts[KindCounter(kind)];
  if (named <= kMetaMostNodes) ReservePairs(table, static_cast<int32_t>(named));
  // At most every live node of the source is made anew.
  int64_t nodes = 0;
  for (int32_t count : source->counts) nodes += count;
  ReserveNodes(destination, nodes);
  // Without memory for the index the items are found by walking lists.
  try {
    table->names = new ItemNames(source->counts[KindCounter(kMetaItem)]);
  } catch (const std::bad_alloc &) {
    table->names = nullptr;
  }
  int16_t status = sCopyClassesAcross_META(destination, source, source->tokens[kPdBase], table);
  Destr_META_TRAN(table);
  return status;
}

int16_t sMerge_META(META *destination, META *source) { return sMergeEx_META(destination, source, 0); }
