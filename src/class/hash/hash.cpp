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

// The fields a chain walk reads, the link to the next entry and the key
// (a pointer key in the same 16 bytes, a text key right after them) come
// last, so that on an entry aligned to 16 bytes they share a cache line.
struct HASHENTRY {
  HASH *table;
  HASHENTRY **bucket;
  void *value;
  // The key's full hash (string hash, or the pointer product): chains are
  // walked comparing it first, and growth places entries without the key.
  uint32_t hash;
  int32_t length;  // counted-data keys
  HASHENTRY *next;
  union {
    const void *pointer;
    char text[8];  // kinds 0 and 1: the text, as long as the entry was made
  } key;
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
  HASHENTRY **buckets;
  HASHENTRY *builtin[4];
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
// after it: the block is made large enough that at least the slab's size
// is left for them, which a largest entry always fits.
constexpr int32_t kSlabExtra = kSlabAlign + 16;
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
    const int32_t bytes = table->slabSize + kSlabExtra;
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

inline int32_t Index(const HASH *table, uint32_t hash) {
  if (table->keyType == kPointer_HASH) return static_cast<int32_t>((hash >> table->downShift) & table->mask);
  return static_cast<int32_t>(hash & static_cast<uint32_t>(table->mask));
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
  HASHENTRY **slot = &table->buckets[Index(table, e->hash)];
  e->table = table;
  e->bucket = slot;
  e->next = *slot;
  e->value = nullptr;
  *slot = e;
  if (++table->entries >= table->rebuildSize) sRebuildTableHASH(table);
}

// Text kinds: the entry's full hash is compared before its text, so a
// chain walk reads the text of a likely match only.
template <bool Folded, bool Copied>
HASHENTRY *FindText(HASH *table, const char *key, uint32_t hash) {
  for (HASHENTRY *e = table->buckets[hash & static_cast<uint32_t>(table->mask)]; e; e = e->next) {
    if (e->hash != hash) continue;
    const char *text = Copied ? e->key.text : static_cast<const char *>(e->key.pointer);
    if (Folded ? EqualFolded(text, key) : std::strcmp(text, key) == 0) return e;
  }
  return nullptr;
}

template <bool Folded, bool Copied>
HASHENTRY *CreateText(HASH *table, const char *key, int16_t *isNew) {
  uint32_t hash = Folded ? HashFolded(key) : HashStringHASH(key);
  *isNew = 0;
  if (HASHENTRY *e = FindText<Folded, Copied>(table, key, hash)) return e;
  *isNew = 1;
  int32_t size = static_cast<int32_t>(sizeof(HASHENTRY));
  size_t length = 0;
  if (Copied) {
    length = std::strlen(key);
    Assert_SYS(length < 0x7FFFFF00u);
    int32_t need = kKeyOffset + static_cast<int32_t>(length) + 1;
    if (need > size) size = need;
  }
  auto *e = static_cast<HASHENTRY *>(table->allocate(table->context, size));
  if (!e) return nullptr;
  e->hash = hash;
  e->length = 0;
  if (Copied)
    std::memcpy(e->key.text, key, length + 1);
  else
    e->key.pointer = key;
  Link(table, e);
  return e;
}

HASHENTRY *pStringFindHASH(HASH *table, const void *key) {
  auto *text = static_cast<const char *>(key);
  return FindText<false, true>(table, text, HashStringHASH(text));
}
HASHENTRY *pIStringFindHASH(HASH *table, const void *key) {
  auto *text = static_cast<const char *>(key);
  return FindText<true, true>(table, text, HashFolded(text));
}
HASHENTRY *pStringPtrFindHASH(HASH *table, const void *key) {
  auto *text = static_cast<const char *>(key);
  return FindText<false, false>(table, text, HashStringHASH(text));
}
HASHENTRY *pIStringPtrFindHASH(HASH *table, const void *key) {
  auto *text = static_cast<const char *>(key);
  return FindText<true, false>(table, text, HashFolded(text));
}
HASHENTRY *pPointerFindHASH(HASH *table, const void *key) {
  uint32_t hash = HashPointer(key);
  for (HASHENTRY *e = table->buckets[Index(table, hash)]; e; e = e->next)
    if (e->key.pointer == key) return e;
  return nullptr;
}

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
  for (HASHENTRY *e = table->buckets[Index(table, hash)]; e; e = e->next)
    if (e->hash == hash && e->length == length && (length == 0 || std::memcmp(e->key.pointer, data, length) == 0))
      return e;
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
  uint32_t h = 0;
  for (const char *p = text; *p; ++p) h = h * 9 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  return h;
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
  for (HASHENTRY *&b : table->builtin) b = nullptr;
  table->buckets = table->builtin;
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
    HASHENTRY *e = table->buckets[i];
    while (e) {
      HASHENTRY *next = e->next;
      table->release(table->context, e);
      e = next;
    }
  }
  if (table->buckets != table->builtin) Free_MP(table->mp, table->buckets);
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

HASHENTRY *hFindEntry_HASH(HASH *table, const void *key) {
  TRACE_FRAME();
  AssertTable(table);
  Assert_SYS(key != nullptr && table->keyType != kDataPtr_HASH);
  return table->find(table, key);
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
  if (*entry->bucket == entry) {
    *entry->bucket = entry->next;
  } else {
    HASHENTRY *previous = *entry->bucket;
    while (previous && previous->next != entry) previous = previous->next;
    if (!previous) FatalError_SYS(0, "malformed bucket chain in Tcl_DeleteHashEntry");
    previous->next = entry->next;
  }
  HASH *table = entry->table;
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
  if (table->count > (1 << 28)) return 1;
  int32_t count = table->count * 4;
  auto *buckets = static_cast<HASHENTRY **>(IAlloc_MP(table->mp, static_cast<int32_t>(sizeof(HASHENTRY *)) * count,
                                                      "sRebuildTableHASH", __FILE__, __LINE__, 0));
  if (!buckets) return 1;
  std::memset(buckets, 0, sizeof(HASHENTRY *) * count);
  HASHENTRY **old = table->buckets;
  int32_t oldCount = table->count;
  table->buckets = buckets;
  table->count = count;
  table->downShift -= 2;
  table->rebuildSize *= 4;
  table->mask = table->mask * 4 + 3;
  for (int32_t i = 0; i < oldCount; ++i) {
    HASHENTRY *e = old[i];
    while (e) {
      HASHENTRY *next = e->next;
      HASHENTRY **slot = &buckets[Index(table, e->hash)];
      e->bucket = slot;
      e->next = *slot;
      *slot = e;
      e = next;
    }
  }
  if (old != table->builtin) Free_MP(table->mp, old);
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
    iterator->next = table->buckets[iterator->index++];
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
