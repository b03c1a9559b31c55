// Typed values and their dummies (part of gs.h).
#pragma once
#include <cstdint>

struct XDR;
// A filter of the serial streams: moves one value (or one record) by the
// handle's operation.
using XDRPROC_GS = int32_t (*)(XDR *xdrs, void *value);

// ---------------------------------------------------------------- typed values
// Element type code of a typed value.  Codes 0 to 9 are the numeric types
// below (not in order of width); a negative code -n is a string field of n
// bytes, UTF-8 text padded with zero bytes, whose dummy is all n bytes zero.
using GS_TYPE = int16_t;

constexpr GS_TYPE kChar_GS = 0;    // 8-bit signed
constexpr GS_TYPE kUShort_GS = 1;  // 16-bit unsigned
constexpr GS_TYPE kShort_GS = 2;   // 16-bit signed
constexpr GS_TYPE kLong_GS = 3;    // 32-bit signed
constexpr GS_TYPE kFloat_GS = 4;   // IEEE single
constexpr GS_TYPE kDouble_GS = 5;  // IEEE double
constexpr GS_TYPE kUChar_GS = 6;   // 8-bit unsigned
constexpr GS_TYPE kULong_GS = 7;   // 32-bit unsigned
constexpr GS_TYPE kXLong_GS = 8;   // 64-bit signed
constexpr GS_TYPE kUXLong_GS = 9;  // 64-bit unsigned

// Sizes in bytes of the numeric types, indexed by code.
inline constexpr int16_t kTypeSize_GS[10] = {1, 2, 2, 4, 4, 8, 1, 4, 8, 8};

// Bytes one element of the type occupies in a packed array: -code for a
// string field, the size table for 0 to 9, 1 for any code above 9.
constexpr int32_t lElementSize_GS(GS_TYPE code) {
  if (code < 0) return -static_cast<int32_t>(code);
  if (code <= 9) return kTypeSize_GS[code];
  return 1;
}

// Dummy (DM), lowest (MN) and highest (MX) ordinary value of each type.  The
// signed 8-, 16- and 32-bit types keep their most negative value outside
// both; the unsigned types use all bits set as the dummy.  NaN is neither a
// dummy nor an ordinary value.
constexpr int8_t GS_S1DM = -127;
constexpr int8_t GS_S1MN = -126;
constexpr int8_t GS_S1MX = 127;
constexpr uint8_t GS_U1DM = 255;
constexpr uint8_t GS_U1MX = 254;
constexpr int16_t GS_S2DM = -32767;
constexpr int16_t GS_S2MN = -32766;
constexpr int16_t GS_S2MX = 32767;
constexpr uint16_t GS_U2DM = 65535;
constexpr uint16_t GS_U2MX = 65534;
constexpr int32_t GS_S4DM = -2147483647;
constexpr int32_t GS_S4MN = -2147483646;
constexpr int32_t GS_S4MX = 2147483647;
constexpr uint32_t GS_U4DM = 4294967295u;
constexpr uint32_t GS_U4MX = 4294967294u;
constexpr int64_t GS_S8DM = INT64_MIN;
constexpr int64_t GS_S8MN = INT64_MIN + 1;
constexpr int64_t GS_S8MX = INT64_MAX;
constexpr uint64_t GS_U8DM = UINT64_MAX;
constexpr uint64_t GS_U8MX = UINT64_MAX - 1;
// The Float constants are the single-precision values nearest the decimal
// ones; the Float dummy has the bits 0xF49DC5AE.
constexpr float GS_R4DM = -1.0e32f;
constexpr float GS_R4MN = -9.0e31f;
constexpr float GS_R4MX = 1.0e32f;
constexpr double GS_R8DM = -1.0e32;
constexpr double GS_R8MN = -9.0e31;
constexpr double GS_R8MX = 1.0e32;

// Writes the dummy of the type at value: one store of the type's width for
// codes 0 to 9, -code zero bytes for a string field, one zero byte for a
// code above 9.
void Dummy_GS(void *value, GS_TYPE code);
// 1 when the value is exactly the dummy of its type, else 0.  A string field
// is a dummy only when every one of its bytes is zero; a code above 9 looks
// at one byte.
int16_t sCheckDummy_GS(const void *value, GS_TYPE code);
