// Enumeration: an entry array {name offset, value} and one block of names.
#include "enum/enum.h"

#include <cstring>

#include "ap/ap.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// Names are found by offset, not by pointer, so entries stay valid when the name block is
// reallocated and moves.
struct Entry {
  int32_t offset;  // of the name in the name block
  int32_t value;
};

}  // namespace

struct ENUM {
  AP *ap;
  MP *mp;
  int32_t count;
  int32_t used;  // bytes of the name block in use
  Entry *entries;
  char *names;
  uint32_t tag;
};

namespace {

void AssertENUM(const ENUM *e) { AssertTag_SYS(e, kTag_ENUM); }

int16_t Resize(MP *mp, void *block, int64_t bytes) {
  // Sizes below 1 or above the 32-bit range are refused before the narrowing cast, so an
  // overflowing 64-bit size fails instead of wrapping. The block argument is the address of the
  // pointer to grow.
  if (bytes < 1 || bytes > 0x7FFFFFFF) return 1;
  void **slot = static_cast<void **>(block);
  return IRealloc_MP(mp, slot, static_cast<int32_t>(bytes), 0);
}

}  // namespace

ENUM *hCreat_ENUM(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  MP *mp = hGethMP_AP(ap);
  auto *e = static_cast<ENUM *>(IAlloc_MP(mp, sizeof(ENUM), "hCreat_ENUM", __FILE__, __LINE__, 0));
  if (!e) return nullptr;
  e->ap = ap;
  e->mp = mp;
  e->count = 0;
  e->used = 0;
  // One entry and one name byte are made up front so both arrays are non-null even when empty. The
  // names are allocated only if the entries were, and a failure frees what was made.
  e->entries = static_cast<Entry *>(IAlloc_MP(mp, sizeof(Entry), "hCreat_ENUM", __FILE__, __LINE__, 0));
  e->names = e->entries ? static_cast<char *>(IAlloc_MP(mp, 1, "hCreat_ENUM", __FILE__, __LINE__, 0)) : nullptr;
  if (!e->names) {
    if (e->entries) Free_MP(mp, e->entries);
    Free_MP(mp, e);
    return nullptr;
  }
  e->tag = kTag_ENUM;
  return e;
}

void Destr_ENUM(ENUM *e) {
  TRACE_FRAME();
  AssertENUM(e);
  Free_MP(e->mp, e->entries);
  Free_MP(e->mp, e->names);
  e->tag = 0;
  Free_MP(e->mp, e);
}

int16_t sAdd_ENUM(ENUM *e, const char *name, int32_t value) {
  TRACE_FRAME();
  AssertENUM(e);
  Assert_SYS(name != nullptr);
  int64_t length = static_cast<int64_t>(std::strlen(name)) + 1;
  // Entries grow first: if the name block then fails, the count is unchanged and the extra entry
  // slot goes unused. Adding "ab" at count 2 with 5 bytes used asks for 3 entries and 8 bytes,
  // stores offset 5, and leaves used at 8.
  if (Resize(e->mp, &e->entries, int64_t{e->count + 1} * static_cast<int64_t>(sizeof(Entry))) != 0) return 1;
  if (Resize(e->mp, &e->names, e->used + length) != 0) return 1;
  e->entries[e->count] = {e->used, value};
  std::memcpy(e->names + e->used, name, static_cast<size_t>(length));
  e->used += static_cast<int32_t>(length);
  ++e->count;
  return 0;
}

int16_t sCopy_ENUM(ENUM *destination, ENUM *source) {
  TRACE_FRAME();
  AssertENUM(destination);
  AssertENUM(source);
  if (destination == source) return 0;
  // New arrays first, so that a refusal leaves the destination as it was.
  int32_t entryBytes = static_cast<int32_t>(sizeof(Entry)) * (source->count > 0 ? source->count : 1);
  int32_t nameBytes = source->used > 0 ? source->used : 1;
  auto *entries = static_cast<Entry *>(IAlloc_MP(destination->mp, entryBytes, "sCopy_ENUM", __FILE__, __LINE__, 0));
  auto *names = entries ? static_cast<char *>(IAlloc_MP(destination->mp, nameBytes, "sCopy_ENUM", __FILE__, __LINE__, 0))
                        : nullptr;
  if (!names) {
    if (entries) Free_MP(destination->mp, entries);
    return 1;
  }
  std::memcpy(entries, source->entries, sizeof(Entry) * source->count);
  std::memcpy(names, source->names, source->used);
  // The old arrays are freed only once both copies are in hand.
  Free_MP(destination->mp, destination->entries);
  Free_MP(destination->mp, destination->names);
  destination->entries = entries;
  destination->names = names;
  destination->count = source->count;
  destination->used = source->used;
  return 0;
}

const char *pcName_ENUM(ENUM *e, int32_t value) {
  TRACE_FRAME();
  AssertENUM(e);
  // Linear scan in insertion order, so duplicate values resolve to the earliest entry. The pointer
  // is into the name block, which a later addition may move.
  for (int32_t i = 0; i < e->count; ++i)
    if (e->entries[i].value == value) return e->names + e->entries[i].offset;
  return nullptr;
}

int32_t lCount_ENUM(ENUM *e) {
  AssertENUM(e);
  return e->count;
}
