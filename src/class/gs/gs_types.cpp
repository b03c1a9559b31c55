// Dummies of the typed values.
#include <bit>
#include <cstring>

#include "gs/gs.h"
#include "gs/gs_typed.h"
#include "sys/sys.h"

// Writes and tests the dummy of a typed value. Dummy_GS stores a numeric type's dummy through
// typed::Store, so any byte offset works, and zero-fills other codes. sCheckDummy_GS defers to
// typed::IsDummy, so both agree code by code. The assertions pin the dummies' bit patterns at
// compile time.
static_assert(std::bit_cast<uint32_t>(GS_R4DM) == 0xF49DC5AEu);
static_assert(std::bit_cast<uint64_t>(GS_R8DM) == 0xC693B8B5B5056E17ull);
// Narrowing the Double dummy to float gives the Float dummy exactly, so a converted dummy still
// tests as a dummy.
static_assert(static_cast<float>(GS_R8DM) == GS_R4DM);

void Dummy_GS(void *value, GS_TYPE code) {
  TRACE_FRAME();
  Assert_SYS(value != nullptr);
  switch (code) {
    case kChar_GS: typed::Store(value, GS_S1DM); return;
    case kUShort_GS: typed::Store(value, GS_U2DM); return;
    case kShort_GS: typed::Store(value, GS_S2DM); return;
    case kLong_GS: typed::Store(value, GS_S4DM); return;
    case kFloat_GS: typed::Store(value, GS_R4DM); return;
    case kDouble_GS: typed::Store(value, GS_R8DM); return;
    case kUChar_GS: typed::Store(value, GS_U1DM); return;
    case kULong_GS: typed::Store(value, GS_U4DM); return;
    case kXLong_GS: typed::Store(value, GS_S8DM); return;
    case kUXLong_GS: typed::Store(value, GS_U8DM); return;
    default: break;
  }
  std::memset(value, 0, static_cast<size_t>(lElementSize_GS(code)));
}

int16_t sCheckDummy_GS(const void *value, GS_TYPE code) {
  TRACE_FRAME();
  Assert_SYS(value != nullptr);
  return typed::IsDummy(value, code) ? 1 : 0;
}
