// Inline helpers of the typed-value services, shared by their sources and
// not part of the module's public header.
#pragma once
#include <cstring>
#include <type_traits>

#include "gs/gs_types.h"

namespace typed {

// Typed values sit at any byte offset of packed arrays: every access goes
// through memcpy, which the compiler turns into a plain load or store.
template <class T>
inline T Load(const void *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
inline void Store(void *p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Dummy and ordinary range of each numeric storage type.
template <class T> struct Traits;
#define GS_TYPED_TRAITS(T, CODE, DM, MN, MX)       \
  template <> struct Traits<T> {                   \
    static constexpr GS_TYPE code = CODE;          \
    static constexpr T dummy = DM, lo = MN, hi = MX; \
  };
GS_TYPED_TRAITS(int8_t, kChar_GS, GS_S1DM, GS_S1MN, GS_S1MX)
GS_TYPED_TRAITS(uint16_t, kUShort_GS, GS_U2DM, 0, GS_U2MX)
GS_TYPED_TRAITS(int16_t, kShort_GS, GS_S2DM, GS_S2MN, GS_S2MX)
GS_TYPED_TRAITS(int32_t, kLong_GS, GS_S4DM, GS_S4MN, GS_S4MX)
GS_TYPED_TRAITS(float, kFloat_GS, GS_R4DM, GS_R4MN, GS_R4MX)
GS_TYPED_TRAITS(double, kDouble_GS, GS_R8DM, GS_R8MN, GS_R8MX)
GS_TYPED_TRAITS(uint8_t, kUChar_GS, GS_U1DM, 0, GS_U1MX)
GS_TYPED_TRAITS(uint32_t, kULong_GS, GS_U4DM, 0, GS_U4MX)
GS_TYPED_TRAITS(int64_t, kXLong_GS, GS_S8DM, GS_S8MN, GS_S8MX)
GS_TYPED_TRAITS(uint64_t, kUXLong_GS, GS_U8DM, 0, GS_U8MX)
#undef GS_TYPED_TRAITS

template <class T>
inline constexpr bool kIsReal = std::is_floating_point_v<T>;

// Exact equality only: a NaN or a value near the dummy is not the dummy.
template <class T>
inline bool IsDummyValue(T v) {
  return v == Traits<T>::dummy;
}

// Calls f with a value of the storage type of a numeric code (0 to 9).
template <class F>
inline decltype(auto) WithType(GS_TYPE code, F &&f) {
  switch (code) {
    case kChar_GS: return f(int8_t{});
    case kUShort_GS: return f(uint16_t{});
    case kShort_GS: return f(int16_t{});
    case kLong_GS: return f(int32_t{});
    case kFloat_GS: return f(float{});
    case kDouble_GS: return f(double{});
    case kUChar_GS: return f(uint8_t{});
    case kULong_GS: return f(uint32_t{});
    case kXLong_GS: return f(int64_t{});
    default: return f(uint64_t{});
  }
}

inline bool IsDummy(const void *p, GS_TYPE code) {
  if (code >= 0 && code <= 9)
    return WithType(code, [p](auto tag) { return IsDummyValue(Load<decltype(tag)>(p)); });
  const auto *bytes = static_cast<const unsigned char *>(p);
  int32_t n = lElementSize_GS(code);
  for (int32_t i = 0; i < n; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// Rounds half away from zero, exactly (no "add 0.5" error near .5 or above
// 2^52).  d must lie in [-2^63, 2^63).
// Free of branches: fractions of random data would mispredict them.
inline int64_t RoundHalfAway(double d) {
  int64_t t = static_cast<int64_t>(d);
  double f = d - static_cast<double>(t);
  return t + static_cast<int64_t>(f >= 0.5) - static_cast<int64_t>(f <= -0.5);
}
// The same for d in [0, 2^64).
inline uint64_t RoundHalfUp(double d) {
  uint64_t t = static_cast<uint64_t>(d);
  return t + static_cast<uint64_t>(d - static_cast<double>(t) >= 0.5);
}

}  // namespace typed
