// Chained hash table: four built-in buckets to start, growth by four when
// the entries reach three a bucket, entries pushed at the head of their
// chain.
#include "hash/hash.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "ap/ap.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vvv.h"

struct HASHSLOT;

// The fields a chain walk reads, the link to the next entry and the key
// (a pointer key in the same 16 bytes, a text key right after them) come
// last, so that on an entry aligned to 16 bytes they share a cache line.
struct HASHENTRY {
  HASH *table;
  HASHSLOT *bucket;
  void *value;
  // The key's full hash (string hash, or the pointer product): chains are
  // walked comparing it first, and growth places entries without the key.
  uint32_t hash;
  int32_t length;  // counted-data keys, and the text's length for kind 0
  HASHENTRY *next;
  union {
    const void *pointer;
    char text[8];  // kinds 0 and 1: the text, as long as the entry was made
  } key;
};

// A bucket: the head of its chain and, beside it, the first kCachedHASH
// entries of the chain with their tags (the key itself for pointer keys,
// the full hash for the others), so that a look-up compares tags in the
// bucket's own cache line and reads only the entry that matches.  Unused
// places hold null entries.  The chain through the entries' next links
// stays the table's one order; the cached places only mirror its start.
constexpr int32_t kCachedHASH = 2;
struct HASHSLOT {
  HASHENTRY *entry[kCachedHASH];  // entry[0] is the chain's head
  uintptr_t tag[kCachedHASH];
};

namespace {

using FindFn = HASHENTRY *(*)(HASH *table, const void *key);
using CreateFn = HASHENTRY *(*)(HASH *table, const void *key, int16_t *isNew);
using DataFindFn = HASHENTRY *(*)(HASH *table, int32_t length, const void *data);
using DataCreateFn = HASHENTRY *(*)(HASH *table, int32_t length, const void *data, int16_t *isNew);

constexpr int32_t kKeyOffset = static_cast<int32_t>(offsetof(HASHENTRY, key));

}  // namespace

struct HASH {
  AP *ap;
  MP *mp;
  int32_t keyType;
  int32_t entries;
  int32_t iterators;
  HASHSLOT *buckets;
  void *bucketBlock;  // the pool block the buckets were aligned in
  HASHSLOT builtin[4];
  int32_t count;
  int32_t rebuildSize;
  int32_t downShift;
  int32_t mask;
  void *context;
  HASHALLOC allocate;
  HASHFREE release;
  FindFn find;
  CreateFn create;
  DataFindFn dataFind;
  DataCreateFn dataCreate;
  // Entries of a table made without hooks are carved from slabs of the
  // memory pool, so that a chain walk finds them packed together instead of
  // spread over one pool block (and its header) each.  A deleted entry goes
  // on the spare list of its size and is reused; the slabs go with the table.
  void *slabs;        // chain of slabs, newest first
  char *slabNext;     // free room of the newest slab
  int32_t slabLeft;   // bytes left there
  int32_t slabSize;   // size of the next slab
  void *spare[16];    // spare entries by size / 16 - 1 (16 ... 256 bytes)
};

struct HASHITER {
  HASH *table;
  MP *mp;
  int32_t index;
  HASHENTRY *next;
};

namespace {

void *AllocMPHASH(void *pool, int32_t size) {
  return IAlloc_MP(static_cast<MP *>(pool), size, "AllocMPHASH", __FILE__, __LINE__, 0);
}
void FreeMPHASH(void *pool, void *block) { Free_MP(static_cast<MP *>(pool), block); }

// Slab carving of the default entries.  Entries up to kSlabEntryMax bytes
// (rounded to 16) come from slabs; longer text keys get a pool block each.
constexpr int32_t kSlabEntryMax = 256;
constexpr int32_t kSlabFirst = 256;
constexpr int32_t kSlabLast = 32768;
constexpr int32_t kSlabAlign = 64;  // entries start on a cache line
// A slab holds its chain link, then the entries from the first cache line
// after it: a block below kSlabBucketed is made large enough that at least
// the slab's size is left for them, which a largest entry always fits.
constexpr int32_t kSlabExtra = kSlabAlign + 16;
// From this size on a slab is a block of exactly its size, one of the sizes
// the pool keeps in its buckets when they are freed: the next table takes
// them back from there instead of from the system's heap, whose pages a
// freed stretch gives back and a new one faults in again.  The link and the
// alignment take at most kSlabExtra of its bytes, which leaves room for
// many largest entries.
constexpr int32_t kSlabBucketed = 4096;
static_assert(kSlabBucketed - kSlabExtra >= 8 * kSlabEntryMax && kSlabLast <= 65536);
static_assert(kSlabFirst >= kSlabEntryMax);

inline int32_t SlabClass(int32_t size) { return (size + 15) / 16 - 1; }

void *AllocSlabHASH(void *context, int32_t size) {
  auto *table = static_cast<HASH *>(context);
  if (size > kSlabEntryMax) return AllocMPHASH(table->mp, size);
  int32_t cls = SlabClass(size);
  if (void *e = table->spare[cls]) {
    std::memcpy(&table->spare[cls], e, sizeof(void *));
    return e;
  }
  int32_t rounded = (cls + 1) * 16;
  if (table->slabLeft < rounded) {
    // The rest of the old slab is left unused; a new one is twice the size
    // of the last, up to kSlabLast.
    const int32_t bytes = table->slabSize >= kSlabBucketed ? table->slabSize : table->slabSize + kSlabExtra;
    auto *slab = static_cast<char *>(AllocMPHASH(table->mp, bytes));
    if (!slab) return nullptr;
    std::memcpy(slab, &table->slabs, sizeof(void *));
    table->slabs = slab;
    auto start = (reinterpret_cast<uintptr_t>(slab) + sizeof(void *) + kSlabAlign - 1) & ~uintptr_t{kSlabAlign - 1};
    table->slabNext = reinterpret_cast<char *>(start);
    table->slabLeft = static_cast<int32_t>(reinterpret_cast<uintptr_t>(slab) + bytes - start);
    if (table->slabSize < kSlabLast) table->slabSize *= 2;
  }
  void *e = table->slabNext;
  table->slabNext += rounded;
  table->slabLeft -= rounded;
  return e;
}

inline uint32_t Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32u : c; }
inline unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// The string hash of the key with a-z taken as A-Z; keys of 4096 bytes and
// more are refused.
uint32_t HashFolded(const char *text) {
  uint32_t h = 0;
  int32_t n = 0;
  for (const char *p = text; *p; ++p, ++n) {
    Assert_SYS(n < kMaxIKey_HASH - 1);
    h = h * 9 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(Upper(static_cast<unsigned char>(*p)))));
  }
  return h;
}

uint32_t HashData(const void *data, int32_t length) {
  const auto *p = static_cast<const signed char *>(data);
  uint32_t h = 0;
  for (int32_t i = 0; i < length; ++i) h = h * 9 + static_cast<uint32_t>(static_cast<int32_t>(p[i]));
  return h;
}

inline uint32_t HashPointer(const void *key) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)) * 1103515245u;
}

bool EqualFolded(const char *a, const char *b) {
  for (;; ++a, ++b) {
    unsigned char x = Lower(static_cast<unsigned char>(*a)), y = Lower(static_cast<unsigned char>(*b));
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// The bucket of a pointer key's hash: its high bits.
inline int32_t PointerIndex(const HASH *table, uint32_t hash) {
  return static_cast<int32_t>((hash >> table->downShift) & static_cast<uint32_t>(table->mask));
}

inline int32_t Index(const HASH *table, uint32_t hash) {
  if (table->keyType == kPointer_HASH) return PointerIndex(table, hash);
  return static_cast<int32_t>(hash & static_cast<uint32_t>(table->mask));
}

// The tag a bucket keeps beside the entry.
inline uintptr_t Tag(const HASH *table, const HASHENTRY *e) {
  return table->keyType == kPointer_HASH ? reinterpret_cast<uintptr_t>(e->key.pointer) : e->hash;
}

// Puts the entry at the head of the bucket's chain.
inline void Push(HASHSLOT *slot, HASHENTRY *e, uintptr_t tag) {
  e->bucket = slot;
  e->next = slot->entry[0];
  for (int32_t i = kCachedHASH - 1; i > 0; --i) {
    slot->entry[i] = slot->entry[i - 1];
    slot->tag[i] = slot->tag[i - 1];
  }
  slot->entry[0] = e;
  slot->tag[0] = tag;
}

// Takes the bucket's cached places again from its chain, after the chain
// changed other than at its head.
void Refill(const HASH *table, HASHSLOT *slot) {
  HASHENTRY *e = slot->entry[0];
  for (int32_t i = 0; i < kCachedHASH; ++i) {
    slot->entry[i] = e;
    slot->tag[i] = e ? Tag(table, e) : 0;
    if (e) e = e->next;
  }
}

// The chain after the bucket's cached places.
inline HASHENTRY *Rest(const HASHSLOT *slot) {
  HASHENTRY *last = slot->entry[kCachedHASH - 1];
  return last ? last->next : nullptr;
}

// The size the entry was made with: text kinds hold their text.
int32_t EntrySize(const HASHENTRY *e) {
  int32_t kind = e->table->keyType;
  int32_t size = static_cast<int32_t>(sizeof(HASHENTRY));
  if (kind == kString_HASH || kind == kIString_HASH) {
    int32_t need = kKeyOffset + static_cast<int32_t>(std::strlen(e->key.text)) + 1;
    if (need > size) size = need;
  }
  return size;
}

void FreeSlabHASH(void *context, void *entry) {
  auto *table = static_cast<HASH *>(context);
  int32_t size = EntrySize(static_cast<HASHENTRY *>(entry));
  if (size > kSlabEntryMax) {
    FreeMPHASH(table->mp, entry);
    return;
  }
  int32_t cls = SlabClass(size);
  std::memcpy(entry, &table->spare[cls], sizeof(void *));
  table->spare[cls] = entry;
}

void FreeSlabs(HASH *table) {
  void *slab = table->slabs;
  while (slab) {
    void *next;
    std::memcpy(&next, slab, sizeof next);
    Free_MP(table->mp, slab);
    slab = next;
  }
  table->slabs = nullptr;
}

// Links a filled entry at the head of its chain, counts it and grows the
// table when it reached its rebuild size.
void Link(HASH *table, HASHENTRY *e) {
  e->table = table;
  e->value = nullptr;
  Push(&table->buckets[Index(table, e->hash)], e, Tag(table, e));
  if (++table->entries >= table->rebuildSize) sRebuildTableHASH(table);
}

// The string hash, and the text's length beside it.  Four bytes are taken
// a step (h * 9^4 plus the four bytes' own sum), which gives the same
// word as four single steps in half the time of their chain.
inline uint32_t HashText(const char *text, size_t *length) {
  auto at = [text](size_t i) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i]))); };
  uint32_t h = 0;
  size_t n = 0;
  for (;; n += 4) {
    if (!text[n]) break;
    if (!text[n + 1]) {
      h = h * 9 + at(n);
      n += 1;
      break;
    }
    if (!text[n + 2]) {
      h = h * 81 + at(n) * 9 + at(n + 1);
      n += 2;
      break;
    }
    if (!text[n + 3]) {
      h = h * 729 + at(n) * 81 + at(n + 1) * 9 + at(n + 2);
      n += 3;
      break;
    }
    h = h * 6561 + ((at(n) * 729 + at(n + 1) * 81) + (at(n + 2) * 9 + at(n + 3)));
  }
  *length = n;
  return h;
}

// Whether n bytes at a and b are equal, a word at a time: the last word is
// taken ending at byte n, overlapping the one before, so nothing past the
// n bytes is read.
inline bool EqualBytes(const char *a, const char *b, size_t n) {
  if (n >= 8) {
    uint64_t x, y;
    for (size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return false;
    }
    std::memcpy(&x, a + n - 8, 8);
    std::memcpy(&y, b + n - 8, 8);
    return x == y;
  }
  if (n >= 4) {
    uint32_t x0, y0, x1, y1;
    std::memcpy(&x0, a, 4);
    std::memcpy(&y0, b, 4);
    std::memcpy(&x1, a + n - 4, 4);
    std::memcpy(&y1, b + n - 4, 4);
    return x0 == y0 && x1 == y1;
  }
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Copied text keys compare their lengths and then their bytes; the others
// compare the texts themselves (a caller's text may have changed length).
template <bool Folded, bool Copied>
inline bool TextEqual(const HASHENTRY *e, const char *key, size_t length) {
  if constexpr (Copied && !Folded) {
    return static_cast<size_t>(e->length) == length && EqualBytes(e->key.text, key, length);
  } else {
    const char *text = Copied ? e->key.text : static_cast<const char *>(e->key.pointer);
    return Folded ? EqualFolded(text, key) : std::strcmp(text, key) == 0;
  }
}

// The cached place whose tag is the given one, the first when both are,
// chosen without a branch: where in its chain a key sits is random, and a
// branch on it would mostly be guessed wrong.  Null when neither matches.
static_assert(kCachedHASH == 2);
inline HASHENTRY *Candidate(const HASHSLOT &slot, uintptr_t tag) {
  const uintptr_t first = uintptr_t{0} - static_cast<uintptr_t>(slot.tag[0] == tag);
  const uintptr_t second = (uintptr_t{0} - static_cast<uintptr_t>(slot.tag[1] == tag)) & ~first;
  return reinterpret_cast<HASHENTRY *>((reinterpret_cast<uintptr_t>(slot.entry[0]) & first) |
                                       (reinterpret_cast<uintptr_t>(slot.entry[1]) & second));
}

// Text kinds: the full hash is compared before the text, in the bucket's
// cached places and then along the rest of the chain, so that only the
// text of a likely match is read.  length: the key's length (used by
// copied text keys only).
template <bool Folded, bool Copied>
inline HASHENTRY *FindText(HASH *table, const char *key, uint32_t hash, size_t length) {
  const HASHSLOT &slot = table->buckets[hash & static_cast<uint32_t>(table->mask)];
  if (HASHENTRY *e = Candidate(slot, hash); e && TextEqual<Folded, Copied>(e, key, length)) [[likely]]
    return e;
  for (int32_t i = 0; i < kCachedHASH; ++i) {
    HASHENTRY *e = slot.entry[i];
    if (slot.tag[i] == hash && e && TextEqual<Folded, Copied>(e, key, length)) return e;
  }
  for (HASHENTRY *e = Rest(&slot); e; e = e->next)
    if (e->hash == hash && TextEqual<Folded, Copied>(e, key, length)) return e;
  return nullptr;
}

// The key's hash by its kind, and its length where the kind uses it.
template <bool Folded>
inline uint32_t KeyHash(const char *key, size_t *length) {
  *length = 0;
  return Folded ? HashFolded(key) : HashText(key, length);
}

template <bool Folded, bool Copied>
HASHENTRY *CreateText(HASH *table, const char *key, int16_t *isNew) {
  size_t length;
  uint32_t hash = KeyHash<Folded>(key, &length);
  *isNew = 0;
  if (HASHENTRY *e = FindText<Folded, Copied>(table, key, hash, length)) return e;
  *isNew = 1;
  int32_t size = static_cast<int32_t>(sizeof(HASHENTRY));
  if (Copied) {
    if (Folded) length = std::strlen(key);
    Assert_SYS(length < 0x7FFFFF00u);
    int32_t need = kKeyOffset + static_cast<int32_t>(length) + 1;
    if (need > size) size = need;
  }
  auto *e = static_cast<HASHENTRY *>(table->allocate(table->context, size));
  if (!e) return nullptr;
  e->hash = hash;
  e->length = Copied ? static_cast<int32_t>(length) : 0;
  if (Copied)
    std::memcpy(e->key.text, key, length + 1);
  else
    e->key.pointer = key;
  Link(table, e);
  return e;
}

HASHENTRY *pStringFindHASH(HASH *table, const void *key) {
  auto *text = static_cast<const char *>(key);
  size_t length;
  uint32_t hash = KeyHash<false>(text, &length);
  return FindText<false, true>(table, text, hash, length);
}
HASHENTRY *pIStringFindHASH(HASH *table, const void *key) {
  auto *text = static_cast<const char *>(key);
  size_t length;
  uint32_t hash = KeyHash<true>(text, &length);
  return FindText<true, true>(table, text, hash, length);
}
HASHENTRY *pStringPtrFindHASH(HASH *table, const void *key) {
  auto *text = static_cast<const char *>(key);
  size_t length;
  uint32_t hash = KeyHash<false>(text, &length);
  return FindText<false, false>(table, text, hash, length);
}
HASHENTRY *pIStringPtrFindHASH(HASH *table, const void *key) {
  auto *text = static_cast<const char *>(key);
  size_t length;
  uint32_t hash = KeyHash<true>(text, &length);
  return FindText<true, false>(table, text, hash, length);
}
// A pointer key is its own tag, so an entry in the bucket's cached places
// is found without reading it.  Keys are never null, and neither is the
// tag of a used place.
inline HASHENTRY *FindPointer(HASH *table, const void *key) {
  const HASHSLOT &slot = table->buckets[PointerIndex(table, HashPointer(key))];
  if (HASHENTRY *e = Candidate(slot, reinterpret_cast<uintptr_t>(key))) [[likely]]
    return e;
  for (HASHENTRY *e = Rest(&slot); e; e = e->next)
    if (e->key.pointer == key) return e;
  return nullptr;
}
HASHENTRY *pPointerFindHASH(HASH *table, const void *key) { return FindPointer(table, key); }

HASHENTRY *pStringCreateHASH(HASH *table, const void *key, int16_t *isNew) {
  TRACE_FRAME();
  return CreateText<false, true>(table, static_cast<const char *>(key), isNew);
}
HASHENTRY *pIStringCreateHASH(HASH *table, const void *key, int16_t *isNew) {
  TRACE_FRAME();
  return CreateText<true, true>(table, static_cast<const char *>(key), isNew);
}
HASHENTRY *pStringPtrCreateHASH(HASH *table, const void *key, int16_t *isNew) {
  TRACE_FRAME();
  return CreateText<false, false>(table, static_cast<const char *>(key), isNew);
}
HASHENTRY *pIStringPtrCreateHASH(HASH *table, const void *key, int16_t *isNew) {
  TRACE_FRAME();
  return CreateText<true, false>(table, static_cast<const char *>(key), isNew);
}
HASHENTRY *pPointerCreateHASH(HASH *table, const void *key, int16_t *isNew) {
  TRACE_FRAME();
  *isNew = 0;
  if (HASHENTRY *e = pPointerFindHASH(table, key)) return e;
  *isNew = 1;
  auto *e = static_cast<HASHENTRY *>(table->allocate(table->context, sizeof(HASHENTRY)));
  if (!e) return nullptr;
  e->hash = HashPointer(key);
  e->length = 0;
  e->key.pointer = key;
  Link(table, e);
  return e;
}

HASHENTRY *DataFind(HASH *table, int32_t length, const void *data) {
  Assert_SYS(length >= 0 && (data != nullptr || length == 0));
  uint32_t hash = HashData(data, length);
  const HASHSLOT &slot = table->buckets[Index(table, hash)];
  auto equal = [&](const HASHENTRY *e) {
    return e->hash == hash && e->length == length && (length == 0 || std::memcmp(e->key.pointer, data, length) == 0);
  };
  for (int32_t i = 0; i < kCachedHASH; ++i) {
    HASHENTRY *e = slot.entry[i];
    if (slot.tag[i] == hash && e && equal(e)) return e;
  }
  for (HASHENTRY *e = Rest(&slot); e; e = e->next)
    if (equal(e)) return e;
  return nullptr;
}

HASHENTRY *DataCreate(HASH *table, int32_t length, const void *data, int16_t *isNew) {
  TRACE_FRAME();
  *isNew = 0;
  if (HASHENTRY *e = DataFind(table, length, data)) return e;
  *isNew = 1;
  auto *e = static_cast<HASHENTRY *>(table->allocate(table->context, sizeof(HASHENTRY)));
  if (!e) return nullptr;
  e->hash = HashData(data, length);
  e->length = length;
  e->key.pointer = data;
  Link(table, e);
  return e;
}

HASHENTRY *KindFive(HASH *, const void *) {
  Assert_SYS(!"counted-data keys take a length");
  return nullptr;
}
HASHENTRY *KindFiveCreate(HASH *, const void *, int16_t *) {
  Assert_SYS(!"counted-data keys take a length");
  return nullptr;
}

void AssertTable(const HASH *table) { Assert_SYS(table != nullptr); }

}  // namespace

uint32_t HashStringHASH(const char *text) {
  size_t length;
  return HashText(text, &length);
}

HASH *hCreat_HASH(AP *ap, int32_t keyType, void *context, HASHALLOC allocate, HASHFREE release) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(keyType >= kString_HASH && keyType <= kDataPtr_HASH);
  MP *mp = hGethMP_AP(ap);
  auto *table = static_cast<HASH *>(IAlloc_MP(mp, sizeof(HASH), "hCreat_HASH", __FILE__, __LINE__, 0));
  if (!table) return nullptr;
  table->ap = ap;
  table->mp = mp;
  table->keyType = keyType;
  table->entries = 0;
  table->iterators = 0;
  for (HASHSLOT &b : table->builtin) b = HASHSLOT{};
  table->buckets = table->builtin;
  table->bucketBlock = nullptr;
  table->count = 4;
  table->rebuildSize = 12;
  table->downShift = 28;
  table->mask = 3;
  if (allocate && release) {
    table->context = context;
    table->allocate = allocate;
    table->release = release;
  } else {
    table->context = table;
    table->allocate = AllocSlabHASH;
    table->release = FreeSlabHASH;
  }
  table->slabs = nullptr;
  table->slabNext = nullptr;
  table->slabLeft = 0;
  table->slabSize = kSlabFirst;
  for (void *&spare : table->spare) spare = nullptr;
  static const FindFn kFind[] = {pStringFindHASH, pIStringFindHASH, pStringPtrFindHASH,
                                 pIStringPtrFindHASH, pPointerFindHASH, KindFive};
  static const CreateFn kCreate[] = {pStringCreateHASH,    pIStringCreateHASH, pStringPtrCreateHASH,
                                     pIStringPtrCreateHASH, pPointerCreateHASH, KindFiveCreate};
  table->find = kFind[keyType];
  table->create = kCreate[keyType];
  table->dataFind = DataFind;
  table->dataCreate = DataCreate;
  return table;
}

void Destr_HASH(HASH *table) {
  TRACE_FRAME();
  AssertTable(table);
  Assert_SYS(std::atomic_ref<int32_t>(table->iterators).load() == 0);
  for (int32_t i = 0; i < table->count; ++i) {
    HASHENTRY *e = table->buckets[i].entry[0];
    while (e) {
      HASHENTRY *next = e->next;
      table->release(table->context, e);
      e = next;
    }
  }
  if (table->bucketBlock) Free_MP(table->mp, table->bucketBlock);
  FreeSlabs(table);
  Free_MP(table->mp, table);
}

int32_t lEntries_HASH(HASH *table) {
  TRACE_FRAME();
  AssertTable(table);
  return table->entries;
}

AP *hGethAP_HASH(HASH *table) {
  AssertTable(table);
  return table->ap;
}

int32_t lBuckets_HASH(HASH *table) {
  AssertTable(table);
  return table->count;
}

HASHENTRY *hCreateEntry_HASH(HASH *table, const void *key, int16_t *isNew) {
  TRACE_FRAME();
  AssertTable(table);
  Assert_SYS(key != nullptr && isNew != nullptr && table->keyType != kDataPtr_HASH);
  return table->create(table, key, isNew);
}

namespace {

// hFindEntry_HASH's frame is opened by the look-up of each kind.  Apart,
// the pointer kind's look-up keeps everything in registers that need no
// saving, which the text kinds' look-ups beside it would take.  The call
// that builds a thread's trace stack before its first frame is left to
// FirstFrame, so that no look-up holds a register across a call on its way.
using KindFindFn = HASHENTRY *(*)(HASH *table, const void *key);

template <KindFindFn Find>
[[gnu::noinline]] HASHENTRY *FirstFrame(HASH *table, const void *key) {
  pEnsureStackTLS_SYS();
  return Find(table, key);
}

#define FIND_ENTRY_FRAME(find)                               \
  if (!t_traceStack_SYS) [[unlikely]]                        \
    return FirstFrame<find>(table, key);                     \
  BasicTraceFrame<false> traceFrame_("hFindEntry_HASH", __FILE__, __LINE__)

[[gnu::noinline]] HASHENTRY *FindPointerEntry(HASH *table, const void *key) {
  FIND_ENTRY_FRAME(FindPointerEntry);
  Assert_SYS(key != nullptr);
  return FindPointer(table, key);
}

// Copied text keys (the registry's and the dictionary's) are walked here
// directly; the others through the kind's operation.
[[gnu::noinline]] HASHENTRY *FindEntryOfKind(HASH *table, const void *key) {
  FIND_ENTRY_FRAME(FindEntryOfKind);
  AssertTable(table);
  Assert_SYS(key != nullptr && table->keyType != kDataPtr_HASH);
  switch (table->keyType) {
    case kString_HASH: {
      auto *text = static_cast<const char *>(key);
      size_t length;
      uint32_t hash = HashText(text, &length);
      return FindText<false, true>(table, text, hash, length);
    }
    case kIString_HASH: {
      auto *text = static_cast<const char *>(key);
      return FindText<true, true>(table, text, HashFolded(text), 0);
    }
    default:
      return table->find(table, key);
  }
}

#undef FIND_ENTRY_FRAME

}  // namespace

HASHENTRY *hFindEntry_HASH(HASH *table, const void *key) {
  if (table && table->keyType == kPointer_HASH) [[likely]]
    return FindPointerEntry(table, key);
  return FindEntryOfKind(table, key);
}

HASHENTRY *pDataPtrCreateHASH(HASH *table, int32_t length, const void *data, int16_t *isNew) {
  AssertTable(table);
  Assert_SYS(isNew != nullptr && table->keyType == kDataPtr_HASH);
  return table->dataCreate(table, length, data, isNew);
}

HASHENTRY *pDataPtrFindHASH(HASH *table, int32_t length, const void *data) {
  AssertTable(table);
  Assert_SYS(table->keyType == kDataPtr_HASH);
  return table->dataFind(table, length, data);
}

void DeleteEntry_HASH(HASHENTRY *entry) {
  TRACE_FRAME();
  Assert_SYS(entry != nullptr);
  HASH *table = entry->table;
  HASHSLOT *slot = entry->bucket;
  if (slot->entry[0] == entry) {
    slot->entry[0] = entry->next;
  } else {
    HASHENTRY *previous = slot->entry[0];
    while (previous && previous->next != entry) previous = previous->next;
    if (!previous) FatalError_SYS(0, "malformed bucket chain in Tcl_DeleteHashEntry");
    previous->next = entry->next;
  }
  Refill(table, slot);
  --table->entries;
  table->release(table->context, entry);
}

HASH *hGetTable_HASH(HASHENTRY *entry) { return entry->table; }
void *pGetValue_HASH(HASHENTRY *entry) { return entry->value; }
void SetValue_HASH(HASHENTRY *entry, void *value) { entry->value = value; }
void *pGetKey_HASH(HASHENTRY *entry) {
  int32_t kind = entry->table->keyType;
  if (kind == kString_HASH || kind == kIString_HASH) return entry->key.text;
  return const_cast<void *>(entry->key.pointer);
}

int16_t sRebuildTableHASH(HASH *table) {
  TRACE_FRAME();
  AssertTable(table);
  // The new array's size in bytes must fit the pool's 32-bit sizes: the
  // largest has 2^24 buckets; a table beyond that keeps longer chains.
  if (table->count > (1 << 28) / static_cast<int32_t>(sizeof(HASHSLOT))) return 1;
  int32_t count = table->count * 4;
  // The pool aligns to 16; the block is made larger so that no bucket
  // straddles two cache lines.
  constexpr int32_t kAlign = static_cast<int32_t>(sizeof(HASHSLOT));
  static_assert((kAlign & (kAlign - 1)) == 0 && kAlign >= 16);
  void *block = IAlloc_MP(table->mp, static_cast<int32_t>(sizeof(HASHSLOT)) * count + kAlign - 16, "sRebuildTableHASH",
                          __FILE__, __LINE__, 0);
  if (!block) return 1;
  auto *buckets = reinterpret_cast<HASHSLOT *>((reinterpret_cast<uintptr_t>(block) + kAlign - 1) & ~uintptr_t{kAlign - 1});
  std::memset(static_cast<void *>(buckets), 0, sizeof(HASHSLOT) * count);
  HASHSLOT *old = table->buckets;
  void *oldBlock = table->bucketBlock;
  int32_t oldCount = table->count;
  table->buckets = buckets;
  table->bucketBlock = block;
  table->count = count;
  table->downShift -= 2;
  table->rebuildSize *= 4;
  table->mask = table->mask * 4 + 3;
  for (int32_t i = 0; i < oldCount; ++i) {
    HASHENTRY *e = old[i].entry[0];
    while (e) {
      HASHENTRY *next = e->next;
      Push(&buckets[Index(table, e->hash)], e, Tag(table, e));
      e = next;
    }
  }
  if (oldBlock) Free_MP(table->mp, oldBlock);
  return 0;
}

HASHITER *hCreatIterator_HASH(HASH *table) {
  TRACE_FRAME();
  AssertTable(table);
  auto *it = static_cast<HASHITER *>(IAlloc_MP(table->mp, sizeof(HASHITER), "hCreatIterator_HASH", __FILE__, __LINE__, 0));
  if (!it) return nullptr;
  it->table = table;
  it->mp = table->mp;
  it->index = 0;
  it->next = nullptr;
  std::atomic_ref<int32_t>(table->iterators).fetch_add(1);
  return it;
}

HASHENTRY *hIteratorNext_HASH(HASHITER *iterator) {
  TRACE_FRAME();
  Assert_SYS(iterator != nullptr);
  HASH *table = iterator->table;
  while (!iterator->next) {
    if (iterator->index >= table->count) return nullptr;
    iterator->next = table->buckets[iterator->index++].entry[0];
  }
  HASHENTRY *e = iterator->next;
  iterator->next = e->next;
  return e;
}

void DestrIterator_HASH(HASHITER *iterator) {
  TRACE_FRAME();
  Assert_SYS(iterator != nullptr);
  std::atomic_ref<int32_t>(iterator->table->iterators).fetch_sub(1);
  Free_MP(iterator->mp, iterator);
}

int16_t sGetKeys_HASH(HASH *table, VV *keys) {
  TRACE_FRAME();
  AssertTable(table);
  Assert_SYS(keys != nullptr && sEType_VV(keys) == -static_cast<int16_t>(sizeof(void *)) &&
             table->keyType != kDataPtr_HASH);
  int32_t n = table->entries;
  if (SetLn_VV(keys, n) != 0) return 1;
  VVV *cursor = hCreat_VVV(keys, 1);
  if (!cursor) return 1;
  HASHITER *it = nullptr;
  if (n > 0) {
    sStartNext_VVV(cursor, 0, 0);
    it = hCreatIterator_HASH(table);
    if (!it) {
      Destr_VVV(cursor);
      return 1;
    }
    for (int32_t i = 0; i < n; ++i) {
      HASHENTRY *e = hIteratorNext_HASH(it);
      Assert_SYS(e != nullptr);
      void *key = pGetKey_HASH(e);
      void *slot = pNext_VVV(cursor);
      if (!slot) {
        DestrIterator_HASH(it);
        EndNext_VVV(cursor);
        Destr_VVV(cursor);
        return 1;
      }
      std::memcpy(slot, &key, sizeof key);
    }
    DestrIterator_HASH(it);
    EndNext_VVV(cursor);
  }
  Destr_VVV(cursor);
  return 0;
}
