// hash: the platform's chained hash table from keys of six kinds to one
// pointer-sized value each.  Chains grow fourfold whenever the table
// averages three entries a bucket; the table never shrinks.  A table has no
// lock: callers that share one serialise every call themselves (only the
// count of open iterators is changed atomically).
#pragma once
#include <cstdint>

struct AP;
struct HASH;
struct HASHENTRY;
struct HASHITER;
struct VV;

// Key kinds.  Case-insensitive kinds fold only A-Z / a-z and take keys
// shorter than 4096 bytes.
constexpr int32_t kString_HASH = 0;         // text copied into the entry
constexpr int32_t kIString_HASH = 1;        // as 0, compared without case
constexpr int32_t kStringPtr_HASH = 2;      // caller's text, not copied
constexpr int32_t kIStringPtr_HASH = 3;     // as 2, compared without case
constexpr int32_t kPointer_HASH = 4;        // pointer value
constexpr int32_t kDataPtr_HASH = 5;        // counted bytes, not copied
constexpr int32_t kMaxIKey_HASH = 4096;

// Entry allocation hooks: (context, bytes) -> block or null; (context, entry).
using HASHALLOC = void *(*)(void *context, int32_t size);
using HASHFREE = void (*)(void *context, void *entry);

// A table of the key kind, or null when the memory pool refuses it.  When
// either hook is null the entries come from the application object's
// memory pool.
HASH *hCreat_HASH(AP *ap, int32_t keyType, void *context, HASHALLOC allocate, HASHFREE release);
// Frees every entry through the free hook and the table; open iterators are
// a fatal assertion.
void Destr_HASH(HASH *table);
int32_t lEntries_HASH(HASH *table);
AP *hGethAP_HASH(HASH *table);
// Current number of buckets (4, 16, 64, ...).
int32_t lBuckets_HASH(HASH *table);

// Finds the key's entry or makes it: *isNew is 1 for a new entry (value 0),
// 0 for an existing one (value untouched).  Null only when the allocation
// hook refused.  Not for counted-data tables.
HASHENTRY *hCreateEntry_HASH(HASH *table, const void *key, int16_t *isNew);
HASHENTRY *hFindEntry_HASH(HASH *table, const void *key);
// Counted-data tables (kind 5): keys are length bytes at data.
HASHENTRY *pDataPtrCreateHASH(HASH *table, int32_t length, const void *data, int16_t *isNew);
HASHENTRY *pDataPtrFindHASH(HASH *table, int32_t length, const void *data);
// Unlinks the entry and hands it to the free hook; the value is the
// caller's to release first.
void DeleteEntry_HASH(HASHENTRY *entry);

HASH *hGetTable_HASH(HASHENTRY *entry);
void *pGetValue_HASH(HASHENTRY *entry);
void SetValue_HASH(HASHENTRY *entry, void *value);
// The text inside the entry (kinds 0, 1) or the stored key pointer.
void *pGetKey_HASH(HASHENTRY *entry);

// Iteration in bucket order, each chain from its head.  While an iterator is
// open the table must not change, except that the entry it returned last
// may be deleted.
HASHITER *hCreatIterator_HASH(HASH *table);
HASHENTRY *hIteratorNext_HASH(HASHITER *iterator);
void DestrIterator_HASH(HASHITER *iterator);

// Fills a vector of pointer-sized elements (type code -8) with the key
// pointers of all entries: 0 success, 1 failure.
int16_t sGetKeys_HASH(HASH *table, VV *keys);

// The string hash: h = h * 9 + c over the bytes taken as signed values.
uint32_t HashStringHASH(const char *text);
// Grows the bucket array fourfold: 0, or 1 when memory is short (the table
// stays usable as it was).
int16_t sRebuildTableHASH(HASH *table);
