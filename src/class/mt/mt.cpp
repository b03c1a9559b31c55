// The named table set: slot search over the shared table cache and the two
// table operations of the expression functions.
#include "mt/mt.h"

#include <cstdint>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "ltb/ltb.h"
#include "sys/sys.h"
#include "trace.h"

// MT{} value-initialises the set, so every slot starts unused with null table and operation
// pointers, and every full name is null.
MT *hCreat_MT(AP *ap) {
  Assert_SYS(ap != nullptr);
  auto *mt = new MT{};
  mt->ap = ap;
  mt->tag = kTag_MT;
  return mt;
}

void Destr_MT(MT *mt) {
  if (!mt) return;
  Assert_SYS(mt->tag == kTag_MT);
  // Only slots whose load succeeded have a destroy operation; a slot whose load failed keeps its
  // name copy, which is released here like any other.
  for (int32_t i = 0; i < kSlots_MT; ++i) {
    MT_TABLE &slot = mt->slots[i];
    if (slot.table && slot.destroy) slot.destroy(slot.table);
    delete[] mt->fullNames[i];
  }
  mt->tag = 0;
  delete mt;
}

MT_TABLE *hFindTableMT(MT *mt, const char *name) {
  TRACE_FRAME();
  Assert_SYS(mt != nullptr);
  Assert_SYS(mt->tag == kTag_MT);
  Assert_SYS(name != nullptr);

  // free remembers the first unused slot met during the scan. A used slot that matches is returned
  // at once, so a name is never loaded into two slots.
  int32_t free = -1;
  for (int32_t i = 0; i < kSlots_MT; ++i) {
    MT_TABLE &slot = mt->slots[i];
    if (!slot.used) {
      if (free < 0) free = i;
      continue;
    }
    // A match is made on the full name, not the 63-byte copy in the slot. A slot whose load failed
    // gives null here without a new attempt.
    if (stricmp_SYS(mt->fullNames[i], name) == 0) return slot.table ? &slot : nullptr;
  }
  if (free < 0) {
    RegistErr_AP(mt->ap, 21790, "hFindTableMT");
    SetParmL_AP(mt->ap, "%1", kSlots_MT);
    SetParmS_AP(mt->ap, "%2", name);
    return nullptr;
  }

  // The slot is filled whether or not loading succeeded. A failed name therefore keeps its slot,
  // with null table and null operations.
  LTB *table = hCreatShared_LTB(mt->ap, name, 0, 1, 0, "");
  MT_TABLE &slot = mt->slots[free];
  slot.used = 1;
  strcpy_GS(slot.name, name, static_cast<int32_t>(sizeof slot.name));
  const size_t length = std::strlen(name);
  mt->fullNames[free] = new char[length + 1];
  std::memcpy(mt->fullNames[free], name, length + 1);
  slot.table = table;
  slot.lookup = table ? TableLookupLTB : nullptr;
  slot.findRow = table ? lFindRowLTB : nullptr;
  slot.destroy = table ? Destr_LTB : nullptr;
  return table ? &slot : nullptr;
}

void TableLookupLTB(LTB *table, const char *field, int32_t row, char *out, int32_t size) {
  Assert_SYS(table != nullptr);
  Assert_SYS(field != nullptr);
  // Each guard returns before out is written, so the caller's buffer keeps whatever it held.
  if (size < 1 || row < 0 || row >= lRecords_LTB(table)) return;
  const int32_t index = lFindField_LTB(table, field);
  if (index < 0) return;
  sGetString_LTB(table, row, index, out, size);
}

int32_t lFindRowLTB(LTB *table, const char *field, const char *value) {
  Assert_SYS(table != nullptr);
  Assert_SYS(field != nullptr);
  Assert_SYS(value != nullptr);
  const int32_t index = lFindField_LTB(table, field);
  if (index < 0) return GS_S4DM;
  // A key field goes through the table's key index; any other field is searched record by record
  // from record 0.
  const int32_t row = bIsKeyField_LTB(table, index) ? lFindKey_LTB(table, value) : lSearch_LTB(table, 0, index, value);
  return row < 0 ? GS_S4DM : row;
}
