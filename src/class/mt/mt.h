// mt: the named table set of the expression functions.  A set keeps up to
// 16 lookup tables, each opened once by name through the shared table cache
// and kept in a slot with the two operations the expression functions call
// on it.  A set belongs to one thread at a time.
#pragma once
#include <cstdint>

struct AP;
struct LTB;

constexpr uint32_t kTag_MT = 0x4D542020;
constexpr int32_t kSlots_MT = 16;

using MT_LOOKUP = void (*)(LTB *table, const char *field, int32_t row, char *out, int32_t size);
using MT_FINDROW = int32_t (*)(LTB *table, const char *field, const char *value);
using MT_DESTROY = void (*)(LTB *table);

struct MT_TABLE {
  int16_t used;        // 1 once the slot holds a name
  char name[64];       // the name as given, cut to 63 bytes
  LTB *table;          // null when loading failed
  MT_LOOKUP lookup;    // TableLookupLTB, null when loading failed
  MT_FINDROW findRow;  // lFindRowLTB, null when loading failed
  MT_DESTROY destroy;  // Destr_LTB, null when loading failed
};

struct MT {
  AP *ap;
  MT_TABLE slots[kSlots_MT];
  uint32_t tag;
  // The full name of each used slot (names of 64 bytes or more are matched
  // on all of their text, not on the cut copy in the slot).
  char *fullNames[kSlots_MT];
};

// A set with no tables on an application object (which must outlive it).
MT *hCreat_MT(AP *ap);
// Releases every loaded table and the set; null is ignored.
void Destr_MT(MT *mt);

// The slot of a named table, loading it on first use (names compared
// without regard to ASCII case); null when it cannot be loaded, with the
// cause on the error stack the first time.  A name that failed keeps its
// slot and gives null at once afterwards.  When all 16 slots are taken a
// new name gives null with error 21790.
MT_TABLE *hFindTableMT(MT *mt, const char *name);

// Copies the text of a field in record row into out (at most size bytes,
// terminated).  A row outside the table, a field it lacks or a size below 1
// leaves out untouched.
void TableLookupLTB(LTB *table, const char *field, int32_t row, char *out, int32_t size);
// The first record whose field equals value (the key index for the key
// field, else a search from record 0); -2147483647 when the field is
// absent or nothing matches.
int32_t lFindRowLTB(LTB *table, const char *field, const char *value);
