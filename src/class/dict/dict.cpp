// Word dictionary: a case-sensitive hash table whose entries come from a
// small-block pool, and a table from word numbers to entries.  Each entry's
// value word holds the word's number (high half) and reference count (low
// half).
#include "dict/dict.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "ap/ap.h"
#include "gs/gs.h"
#include "hash/hash.h"
#include "mp/mp.h"
#include "mps/mps.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vvv.h"

// waste counts bytes of deleted keys (length plus zero) since the last clear or compaction; count
// is the next number to hand out, room the capacity of words; tag is checked by AssertDICT and
// zeroed by Destr_DICT.
struct DICT {
  AP *ap;
  MP *mp;
  HASH *hash;
  MPS *mps;
  int32_t waste;
  HASHENTRY **words;  // by number; null for a deleted word
  int32_t count;      // numbers handed out
  int32_t room;
  uint32_t tag;
};

namespace {

void AssertDICT(const DICT *d) { AssertTag_SYS(d, kTag_DICT); }

// Hash entries are allocated from the small-block pool; KeepEntry does nothing because the pool's
// destruction returns them.
void *AllocEntry(void *mps, int32_t size) { return pAlloc_MPS(static_cast<MPS *>(mps), size); }
// Entries go back with the small-block pool.
void KeepEntry(void *, void *) {}

// The value pointer packs the count in its low 32 bits and the number in the high 32; e.g. number
// 5 with count 2 is stored as 0x0000000500000002.
inline uint32_t Count(HASHENTRY *e) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pGetValue_HASH(e))); }
inline int32_t Number(HASHENTRY *e) {
  return static_cast<int32_t>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pGetValue_HASH(e))) >> 32);
}
inline void Store(HASHENTRY *e, int32_t number, uint32_t count) {
  uint64_t word = (static_cast<uint64_t>(static_cast<uint32_t>(number)) << 32) | count;
  SetValue_HASH(e, reinterpret_cast<void *>(static_cast<uintptr_t>(word)));
}

// A new pool and table; false (nothing left behind) when memory is short.
bool MakeTable(DICT *d, MPS **mps, HASH **hash) {
  *mps = hCreat_MPS(d->mp, 0);
  *hash = *mps ? hCreat_HASH(d->ap, kString_HASH, *mps, AllocEntry, KeepEntry) : nullptr;
  if (!*hash) {
    if (*mps) Destr_MPS(*mps);
    return false;
  }
  return true;
}

// The table goes first, as its entries live in the pool.
void DropTable(HASH *hash, MPS *mps) {
  Destr_HASH(hash);
  Destr_MPS(mps);
}

// Asserts the number was handed out and its word not deleted.
HASHENTRY *Word(DICT *d, int32_t number) {
  Assert_SYS(number >= 0 && number < d->count);
  HASHENTRY *e = d->words[number];
  Assert_SYS(e != nullptr && Count(e) >= 1);
  return e;
}

// Room for one more number; false when memory is short.
bool GrowNumbers(DICT *d) {
  // Capacity starts at 64 and doubles; at 1<<27 growth is refused, since with 8-byte pointers that
  // room already needs 2^30 bytes and doubling it would overflow the int32 size.
  if (d->count < d->room) return true;
  if (d->room >= (1 << 27)) return false;
  int32_t room = d->room ? d->room * 2 : 64;
  int32_t bytes = room * static_cast<int32_t>(sizeof(HASHENTRY *));
  if (!d->words) {
    d->words = static_cast<HASHENTRY **>(IAlloc_MP(d->mp, bytes, "lAddWord_DICT", __FILE__, __LINE__, 0));
    if (!d->words) return false;
  } else {
    void *grown = d->words;
    if (IRealloc_MP(d->mp, &grown, bytes, 0) != 0) return false;
    d->words = static_cast<HASHENTRY **>(grown);
  }
  d->room = room;
  return true;
}

}  // namespace

// Zeroing leaves words null and count, room and waste at 0; the tag is set only once the table
// exists.
DICT *hCreat_DICT(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  MP *mp = hGethMP_AP(ap);
  auto *d = static_cast<DICT *>(IAlloc_MP(mp, sizeof(DICT), "hCreat_DICT", __FILE__, __LINE__, 0));
  if (!d) return nullptr;
  std::memset(d, 0, sizeof(DICT));
  d->ap = ap;
  d->mp = mp;
  if (!MakeTable(d, &d->mps, &d->hash)) {
    Free_MP(mp, d);
    return nullptr;
  }
  d->tag = kTag_DICT;
  return d;
}

void Destr_DICT(DICT *d) {
  TRACE_FRAME();
  AssertDICT(d);
  DropTable(d->hash, d->mps);
  if (d->words) Free_MP(d->mp, d->words);
  d->tag = 0;
  Free_MP(d->mp, d);
}

// The new table is made before the old one is dropped, so a failure leaves the dictionary intact;
// the words array keeps its room and numbering restarts at 0.
int16_t sClear_DICT(DICT *d) {
  TRACE_FRAME();
  AssertDICT(d);
  MPS *mps;
  HASH *hash;
  if (!MakeTable(d, &mps, &hash)) return 1;
  DropTable(d->hash, d->mps);
  d->hash = hash;
  d->mps = mps;
  d->count = 0;
  d->waste = 0;
  return 0;
}

// A known word gains a reference and keeps its number; a new one gets count as its number.
// Example: "a" gives 0, "b" 1, "a" again 0 with count 2.
int32_t lAddWord_DICT(DICT *d, const char *word) {
  TRACE_FRAME();
  AssertDICT(d);
  Assert_SYS(word != nullptr);
  int16_t isNew = 0;
  HASHENTRY *e = hCreateEntry_HASH(d->hash, word, &isNew);
  if (!e) return -1;
  if (!isNew) {
    Store(e, Number(e), Count(e) + 1);
    return Number(e);
  }
  // Without room the new entry is deleted again, so the table never holds a word without a number.
  if (!GrowNumbers(d)) {
    DeleteEntry_HASH(e);
    return -1;
  }
  int32_t number = d->count++;
  d->words[number] = e;
  Store(e, number, 1);
  return number;
}

int32_t lFindWord_DICT(DICT *d, const char *word) {
  TRACE_FRAME();
  AssertDICT(d);
  Assert_SYS(word != nullptr);
  HASHENTRY *e = hFindEntry_HASH(d->hash, word);
  return e ? Number(e) : -1;
}

const char *szGetWord_DICT(DICT *d, int32_t number) {
  TRACE_FRAME();
  AssertDICT(d);
  return static_cast<const char *>(pGetKey_HASH(Word(d, number)));
}

int32_t lReferences_DICT(DICT *d, int32_t number) {
  AssertDICT(d);
  Assert_SYS(number >= 0 && number < d->count);
  return d->words[number] ? static_cast<int32_t>(Count(d->words[number])) : 0;
}

// Only the last reference removes the word: "ab" adds 3 to waste, its slot becomes null, and count
// does not drop, so the number is never reused.
int16_t sDelWord_DICT(DICT *d, int32_t number) {
  TRACE_FRAME();
  AssertDICT(d);
  HASHENTRY *e = Word(d, number);
  uint32_t count = Count(e);
  if (count > 1) {
    Store(e, number, count - 1);
    return 0;
  }
  d->waste += static_cast<int32_t>(std::strlen(static_cast<const char *>(pGetKey_HASH(e)))) + 1;
  d->words[number] = nullptr;
  DeleteEntry_HASH(e);
  return 0;
}

int32_t lWaste_DICT(DICT *d) {
  AssertDICT(d);
  return d->waste;
}

// Does nothing below kCompactWaste_DICT; otherwise renumbers the live words 0 to n-1 in the old
// table's iteration order into a new pool and table, then hands remap old and new numbers paired
// up.
int16_t sCompact_DICT(DICT *d, void *context, DICT_REMAP remap) {
  TRACE_FRAME();
  AssertDICT(d);
  Assert_SYS(remap != nullptr);
  if (d->waste < kCompactWaste_DICT) return 0;
  int32_t n = lEntries_HASH(d->hash);
  VV *oldNumbers = hCreat_VV(d->ap, kLong_GS, n);
  VV *newNumbers = oldNumbers ? hCreat_VV(d->ap, kLong_GS, n) : nullptr;
  auto *words = static_cast<HASHENTRY **>(
      IAlloc_MP(d->mp, static_cast<int32_t>(sizeof(HASHENTRY *)) * (n > 0 ? n : 1), "sCompact_DICT", __FILE__, __LINE__, 0));
  MPS *mps = nullptr;
  HASH *hash = nullptr;
  HASHITER *it = nullptr;
  // Everything is made before anything is replaced; on failure the new pieces are released and the
  // dictionary stays as it was.
  bool made = newNumbers && words && MakeTable(d, &mps, &hash) && (it = hCreatIterator_HASH(d->hash)) != nullptr;
  // Every current word into the new table, in the order of the old one.
  std::vector<int32_t> before, after;
  if (made) {
    before.reserve(n);
    after.reserve(n);
    while (HASHENTRY *e = hIteratorNext_HASH(it)) {
      int16_t isNew = 0;
      HASHENTRY *copy = hCreateEntry_HASH(hash, pGetKey_HASH(e), &isNew);
      if (!copy) {
        made = false;
        break;
      }
      int32_t number = static_cast<int32_t>(after.size());
      Store(copy, number, Count(e));
      words[number] = copy;
      before.push_back(Number(e));
      after.push_back(number);
    }
  }
  if (it) DestrIterator_HASH(it);
  if (!made) {
    if (hash) DropTable(hash, mps);
    if (words) Free_MP(d->mp, words);
    if (newNumbers) Destr_VV(newNumbers);
    if (oldNumbers) Destr_VV(oldNumbers);
    return 1;
  }
  DropTable(d->hash, d->mps);
  Free_MP(d->mp, d->words);
  d->hash = hash;
  d->mps = mps;
  d->words = words;
  // room matches the n-entry array just allocated (at least 1).
  d->count = n;
  d->room = n > 0 ? n : 1;
  d->waste = 0;

  // Both lists in the order of the old numbers.
  std::vector<int32_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return before[a] < before[b]; });
  std::vector<int32_t> oldSorted(n), newSorted(n);
  for (int32_t i = 0; i < n; ++i) {
    oldSorted[i] = before[order[i]];
    newSorted[i] = after[order[i]];
  }
  int16_t status = 0;
  if (n > 0 && (Setr_VV(oldNumbers, 0, n, oldSorted.data(), kLong_GS) != 0 ||
                Setr_VV(newNumbers, 0, n, newSorted.data(), kLong_GS) != 0))
    status = 1;
  // remap runs only when both cursors exist; otherwise status is 1, though the new numbering is
  // already in place.
  VVV *oldCursor = status == 0 ? hCreat_VVV(oldNumbers, 0) : nullptr;
  VVV *newCursor = oldCursor ? hCreat_VVV(newNumbers, 0) : nullptr;
  if (newCursor)
    remap(context, oldNumbers, oldCursor, newNumbers, newCursor);
  else
    status = 1;
  if (newCursor) Destr_VVV(newCursor);
  if (oldCursor) Destr_VVV(oldCursor);
  Destr_VV(newNumbers);
  Destr_VV(oldNumbers);
  return status;
}
