// Copies between metadata stores: the token translation table of a
// selective copy, the whole-store copy, and the merge of one store's classes
// into another.
#include <algorithm>

#include "meta/meta_local.h"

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
    if (slots > INT32_MAX / 2 / static_cast<int32_t>(sizeof(int32_t))) return 0;
    slots *= 2;
  }
  return slots;
}

// Runs of 16 neighbouring tokens (a copy meets the source's nodes mostly in
// token order) share one 64-byte line of the index; the runs themselves are
// scattered by a multiplicative hash, so that tokens of any stride spread.
uint32_t IndexHash(int32_t token) {
  uint32_t t = static_cast<uint32_t>(token);
  uint32_t run = (t >> 4) * 0x9E3779B1u;
  run ^= run >> 15;
  return (run << 4) | (t & 15u);
}

// The slot that holds the first pair of the source token, or the free slot
// where it would go.
int32_t FindSlot(const int32_t *index, int32_t mask, const int32_t (*pairs)[2], int32_t source) {
  uint32_t slot = IndexHash(source) & static_cast<uint32_t>(mask);
  while (index[slot] != -1 && pairs[index[slot]][0] != source) slot = (slot + 1) & static_cast<uint32_t>(mask);
  return static_cast<int32_t>(slot);
}

// Enters pair position at into the index unless its source token has an
// earlier pair there already: the first pair of a token is the one that
// counts.
void IndexPair(int32_t *index, int32_t mask, const int32_t (*pairs)[2], int32_t at) {
  int32_t slot = FindSlot(index, mask, pairs, pairs[at][0]);
  if (index[slot] == -1) index[slot] = at;
}

// A new index of the given size over the first count pairs, null when the
// pool has no block for it.
int32_t *BuildIndex(MP *pool, int32_t slots, const int32_t (*pairs)[2], int32_t count) {
  auto *index = static_cast<int32_t *>(
      IAlloc_MP(pool, slots * static_cast<int32_t>(sizeof(int32_t)), __func__, __FILE__, __LINE__, 0));
  if (!index) return nullptr;
  std::memset(index, 0xFF, static_cast<size_t>(slots) * sizeof(int32_t));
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

}  // namespace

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
  table->index = BuildIndex(table->pool, slots, table->pairs, table->count);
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
  Free_MP(table->pool, table->index);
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
  int32_t at = table->index[FindSlot(table->index, table->indexMask, table->pairs, source)];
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
    if (slots != table->indexMask + 1) {
      index = BuildIndex(table->pool, slots, table->pairs, table->count);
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
        if (index) Free_MP(table->pool, index);
        return 1;
      }
      table->pairs = static_cast<int32_t(*)[2]>(block);
      table->reserved = reserved;
    }
    table->capacity = capacity;
    if (index) {
      Free_MP(table->pool, table->index);
      table->index = index;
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
  if (nodeCount < 1 || nodeCount > INT32_MAX / static_cast<int32_t>(sizeof(METANODE))) return 1;
  auto *nodes = static_cast<METANODE *>(META_ALLOC(destination, nodeCount * static_cast<int32_t>(sizeof(METANODE))));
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
    if (nodes) Free_MP(destination->pool, nodes);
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
  Free_MP(destination->pool, destination->nodes);

  std::memcpy(destination->tokens, source->tokens, sizeof destination->tokens);
  destination->nodes = nodes;
  destination->nodeCount = destination->nodeCapacity = nodeCount;
  destination->growBy = source->growBy;
  destination->freeCount = source->freeCount;
  destination->freeHead = source->freeHead;
  destination->buckets = buckets;
  destination->bucketCount = bucketCount;
  destination->currentBucket = source->currentBucket;
  std::memcpy(destination->counts, source->counts, sizeof destination->counts);
  destination->oldFormat = source->oldFormat;
  destination->loadingPredefined = source->loadingPredefined;
  destination->ansiText = source->ansiText;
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
    made = hFindItem_META(destination, name, owner);
    if (made == -1) made = hCreateItem_META(destination, name, owner);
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

int16_t sCopyItemsAcross_META(META *destination, META *source, int32_t cls, META_TRAN *table) {
  AssertPair(destination, source, table);
  if (!IsKind(source, cls, kMetaClass)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  for (int32_t at = hIterateNodeMETA(source, -1, cls, kMetaItem); at != -1;
       at = hIterateNodeMETA(source, at, cls, kMetaItem))
    if (hCopyItemAcross_META(destination, source, at, table) == -1) return 1;
  return 0;
}

// ---------------------------------------------------------------- values across

int32_t hCopyDataAcross_META(META *destination, META *source, int32_t data, META_TRAN *table, int16_t copyValue) {
  AssertPair(destination, source, table);
  if (!IsKind(source, data, kMetaData)) {
    META_PROGRAMMING_ERROR();
    return -1;
  }
  int32_t attribute = hTranslate_META_TRAN(table, source->nodes[data].ref);
  if (attribute == -1) attribute = hCopyAttributeAcross_META(destination, source, source->nodes[data].ref, table);
  if (attribute == -1) return -1;
  int32_t object = hTranslate_META_TRAN(table, source->nodes[data].parent);
  if (object == -1) object = hCreateClassAcross_META(destination, source, source->nodes[data].parent, table);
  if (object == -1) return -1;
  // Without the value the call only makes the attribute and the object
  // exist in the destination.
  if (!copyValue) return -1;
  if (bNoOverwrite_META_TRAN(table)) {
    int32_t existing = hFindData_META(destination, object, attribute);
    if (existing != -1 && !bIsEmptyData_META(destination, existing)) return existing;
  }
  if (bIsEmptyData_META(source, data)) return hCreateEmptyData_META(destination, object, attribute);
  // A live object is written back into its stored bytes by the size query
  // and the read; the bytes are then checked against the destination type.
  int32_t size = lQueryDataSize_META(source, data);
  const void *bytes = size > 0 ? pGetData_META(source, data) : nullptr;
  if (!bytes) return -1;
  // A text is copied as handed out (UTF-8, possibly converted from an older
  // stored form): its own length decides the size, not the stored count.
  if (hQueryCoreDataType_META(source, data) == source->tokens[kPdString]) {
    size_t length = std::strlen(static_cast<const char *>(bytes)) + 1;
    if (length > static_cast<size_t>(INT32_MAX)) return -1;
    size = static_cast<int32_t>(length);
  }
  return hCreateValidData_META(destination, object, attribute, bytes, size);
}

int16_t sCopyDatasAcross_META(META *destination, META *source, int32_t object, META_TRAN *table) {
  AssertPair(destination, source, table);
  if (!IsObject(source, object)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  // The object's value tokens go on the table's scratch stack above
  // whatever the copies around this one have there; copies nested in this
  // one (an attribute brought across with its own values) push above ours
  // and pop back, and this copy pops back to base when it ends.  Positions,
  // not pointers, are kept: the stack may move when it grows.
  const int32_t base = table->scratchCount;
  // First every attribute and the object made to exist, in list order.
  int16_t status = 0;
  int32_t count = 0;
  for (int32_t data = hIterateData_META(source, -1, object); data != -1 && count <= source->nodeCount;
       data = hIterateData_META(source, data, object)) {
    hCopyDataAcross_META(destination, source, data, table, 0);
    if (!PushScratch(table, data)) {
      status = 1;
      break;
    }
    ++count;
  }
  // Then the values from the last to the first: the destination puts each
  // new value at the head of its object's list, so it ends in the source's
  // order.  The first failure ends the copy; values copied before it stay.
  for (int32_t i = count - 1; i >= 0 && status == 0; --i)
    if (hCopyDataAcross_META(destination, source, table->scratch[base + i], table, 1) == -1) status = 1;
  table->scratchCount = base;
  return status;
}

// ---------------------------------------------------------------- merge

int16_t sMergeEx_META(META *destination, META *source, int16_t overwrite) {
  AssertMeta(destination);
  AssertMeta(source);
  if (destination == source) return 0;
  // Objects held live in values go back to their stored form first.
  if (sFlushObjects_META(source) != 0 || sFlushObjects_META(destination) != 0) return 1;
  META_TRAN *table = hCreat_META_TRAN(destination, source);
  if (!table) return 1;
  if (!overwrite) SetNoOverwrite_META_TRAN(table);
  int16_t status = sCopyClassesAcross_META(destination, source, source->tokens[kPdBase], table);
  Destr_META_TRAN(table);
  return status;
}

int16_t sMerge_META(META *destination, META *source) { return sMergeEx_META(destination, source, 0); }
