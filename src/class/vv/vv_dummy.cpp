// Finding the first dummy, or the first element that is not one, in a range
// of a vector, upwards or downwards, through an element cursor.
#include <cstdint>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_local.h"
#include "vv/vvv.h"

namespace {

// The element's stored bits equal the pattern (no tolerance: a NaN is never
// a dummy).
template <typename Bits>
struct BitsAre {
  Bits pattern;
  bool operator()(const void *element) const {
    Bits bits;
    std::memcpy(&bits, element, sizeof bits);
    return bits == pattern;
  }
};

// A string (or record) is a dummy when it starts with a zero byte.
struct EmptyText {
  bool operator()(const void *element) const { return *static_cast<const char *>(element) == 0; }
};

template <typename IsDummy>
int32_t Scan(VVV *cursor, int32_t start, int32_t end, bool wantDummy, bool backward, IsDummy isDummy) {
  int32_t steps = end - start + 1;
  int32_t index = backward ? end : start;
  int32_t step = backward ? -1 : 1;
  for (int32_t k = 0; k < steps; ++k, index += step) {
    const void *element = pNext_VVV(cursor);
    if (!element) return -2;
    if (isDummy(element) == wantDummy) return index;
  }
  return -1;
}

}  // namespace

int32_t lFindDum_VV(VV *vv, int32_t start, int32_t end, int16_t valid, int16_t backward) {
  TRACE_FRAME();
  Assert_SYS(vv != nullptr);
  AssertVV(vv);
  Assert_SYS((valid == 0 || valid == 1) && (backward == 0 || backward == 1));
  int32_t length = vv->length;
  if (length == 0) return -1;
  if (start < 0) start = 0;
  if (end == -1 || end >= length) end = length - 1;
  if (end < start) return -1;
  VVV *cursor = hCreat_VVV(vv, 0);
  if (!cursor || sStartNext_VVV(cursor, backward ? end : start, backward) != 0) {
    if (cursor) Destr_VVV(cursor);
    RegistErr_AP(vv->ap, 10000, "lFindDum_VV");
    SetParmS_AP(vv->ap, "%1", "lFindDum_VV");
    SetParmS_AP(vv->ap, "%2", "hCreat_VVV or sStartNext_VVV");
    return -1;
  }
  bool wantDummy = valid == 0;
  bool down = backward == 1;
  int32_t found;
  switch (vv->type) {
    case kChar_GS: found = Scan(cursor, start, end, wantDummy, down, BitsAre<uint8_t>{0x81}); break;
    case kUChar_GS: found = Scan(cursor, start, end, wantDummy, down, BitsAre<uint8_t>{0xFF}); break;
    case kShort_GS: found = Scan(cursor, start, end, wantDummy, down, BitsAre<uint16_t>{0x8001}); break;
    case kUShort_GS: found = Scan(cursor, start, end, wantDummy, down, BitsAre<uint16_t>{0xFFFF}); break;
    case kLong_GS: found = Scan(cursor, start, end, wantDummy, down, BitsAre<uint32_t>{0x80000001u}); break;
    case kULong_GS: found = Scan(cursor, start, end, wantDummy, down, BitsAre<uint32_t>{0xFFFFFFFFu}); break;
    case kFloat_GS: found = Scan(cursor, start, end, wantDummy, down, BitsAre<uint32_t>{0xF49DC5AEu}); break;
    case kXLong_GS:
      found = Scan(cursor, start, end, wantDummy, down, BitsAre<uint64_t>{0x8000000000000000ull});
      break;
    case kUXLong_GS:
      found = Scan(cursor, start, end, wantDummy, down, BitsAre<uint64_t>{0xFFFFFFFFFFFFFFFFull});
      break;
    case kDouble_GS:
      found = Scan(cursor, start, end, wantDummy, down, BitsAre<uint64_t>{0xC693B8B5B5056E17ull});
      break;
    default: found = Scan(cursor, start, end, wantDummy, down, EmptyText{}); break;
  }
  EndNext_VVV(cursor);
  Destr_VVV(cursor);
  if (found == -2) {
    // A block the memory manager could not load.
    RegistErr_AP(vv->ap, 20320, "lFindDum_VV");
    return -1;
  }
  return found;
}
