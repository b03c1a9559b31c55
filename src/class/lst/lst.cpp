// List: one string element of s bytes per item holding the name, its
// terminator, then the value and its terminator.
#include "lst/lst.h"

#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vvv.h"

// The vector holds one string element of size bytes per item, and vvv is the element cursor
// through which slots are written and read.
struct LST {
  AP *ap;
  VV *vv;
  VVV *vvv;
  int16_t size;  // bytes of a slot
  uint32_t tag;
};

namespace {

void AssertLST(const LST *list) { AssertTag_SYS(list, kTag_LST); }

// The value part of a slot: after the name's terminator while that lies
// before the slot's last byte, else none.
const char *ValueOf(const char *slot, int32_t size) {
  // strnlen keeps the scan inside the slot, so a name that fills it unterminated is still
  // measured: size 6 with name "abcde" gives 5, and 6 < 6 fails, so the value is empty.
  size_t name = strnlen(slot, static_cast<size_t>(size));
  return static_cast<int32_t>(name) + 1 < size ? slot + name + 1 : "";
}

}  // namespace

LST *hCreat_LST(AP *ap, int16_t width) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(width >= 1);
  // The two extra bytes hold the name's and the value's terminators: width 10 gives 12-byte slots,
  // while width 5000 is capped at 4096.
  int32_t size = width + 2 > kMaxSlot_LST ? kMaxSlot_LST : width + 2;
  MP *mp = hGethMP_AP(ap);
  auto *list = static_cast<LST *>(IAlloc_MP(mp, sizeof(LST), "hCreat_LST", __FILE__, __LINE__, 0));
  if (list) {
    list->ap = ap;
    list->size = static_cast<int16_t>(size);
    list->vv = hCreat_VV(ap, static_cast<GS_TYPE>(-size), 0);
    list->vvv = list->vv ? hCreat_VVV(list->vv, 1) : nullptr;
    if (list->vvv) {
      list->tag = kTag_LST;
      return list;
    }
    if (list->vv) Destr_VV(list->vv);
    Free_MP(mp, list);
  }
  RegistErr_AP(ap, 21500, "hCreat_LST");
  SetParmS_AP(ap, "%1", "LST");
  return nullptr;
}

void Destr_LST(LST *list) {
  TRACE_FRAME();
  AssertLST(list);
  Destr_VVV(list->vvv);
  Destr_VV(list->vv);
  list->tag = 0;
  Free_MP(hGethMP_AP(list->ap), list);
}

int32_t lSize_LST(LST *list) {
  TRACE_FRAME();
  AssertLST(list);
  return Len_VV(list->vv);
}

int16_t sAddItem_LST(LST *list, const char *name, const char *value) {
  TRACE_FRAME();
  AssertLST(list);
  Assert_SYS(name != nullptr && value != nullptr);
  int32_t index = Len_VV(list->vv);
  // The vector grows first; if the new slot cannot be reached, its length is set back to index, so
  // the list is left as it was.
  if (SetLn_VV(list->vv, index + 1) != 0) return 1;
  auto *slot = static_cast<char *>(pPtr_VVV(list->vvv, index));
  if (!slot) {
    SetLn_VV(list->vv, index);
    RegistErr_AP(list->ap, 20320, "sAddItem_LST");
    return 1;
  }
  strcpy_GS(slot, name, list->size);
  size_t length = std::strlen(slot);
  // A value is written only if the name leaves room after its terminator: with size 12, an 11-byte
  // name fails 12 < 12 and the value is dropped.
  if (static_cast<int32_t>(length) + 1 < list->size)
    strcpy_GS(slot + length + 1, value, list->size - static_cast<int32_t>(length) - 1);
  return 0;
}

int16_t sGetItem_LST(LST *list, int16_t which, int32_t index, char *buffer, int32_t size) {
  TRACE_FRAME();
  AssertLST(list);
  Assert_SYS(buffer != nullptr && (which == 0 || which == 1) && size >= 1);
  const char *text = "";
  if (index >= 0 && index < Len_VV(list->vv)) {
    if (const auto *slot = static_cast<const char *>(pPtr_VVV(list->vvv, index)))
      text = which == 0 ? slot : ValueOf(slot, list->size);
  }
  strcpy_GS(buffer, text, size);
  return 0;
}
