// Conversion of one numeric value between the ten numeric predefined types
// of a metadata store.  A dummy stays a dummy; every other value lands in
// the destination's valid range (its full range without the dummy), so a
// real value never turns into a "missing" mark.  Reals go to integers
// truncated toward zero.
#include <cmath>
#include <type_traits>

#include "gs/gs_types.h"
#include "meta/meta_local.h"

namespace {

// Valid range and dummy of a destination type.
template <class T> struct Range;
#define META_RANGE(T, DM, LO, HI)                \
  template <> struct Range<T> {                  \
    static constexpr T dummy = DM, lo = LO, hi = HI; \
  };
META_RANGE(int8_t, GS_S1DM, GS_S1MN, GS_S1MX)
META_RANGE(uint8_t, GS_U1DM, 0, GS_U1MX)
META_RANGE(int16_t, GS_S2DM, GS_S2MN, GS_S2MX)
META_RANGE(uint16_t, GS_U2DM, 0, GS_U2MX)
META_RANGE(int32_t, GS_S4DM, GS_S4MN, GS_S4MX)
META_RANGE(uint32_t, GS_U4DM, 0, GS_U4MX)
META_RANGE(int64_t, GS_S8DM, GS_S8MN, GS_S8MX)
META_RANGE(uint64_t, GS_U8DM, 0, GS_U8MX)
META_RANGE(float, GS_R4DM, GS_R4MN, GS_R4MX)
#undef META_RANGE

template <class T> T Load(const void *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T> void Store(void *p, T v) { std::memcpy(p, &v, sizeof v); }

// Bit-exact comparison with the dummy, so that for reals only the very
// pattern of -1.0e32 in the type's precision counts.
template <class T> bool IsDummy(T v) {
  T dummy;
  if constexpr (std::is_same_v<T, double>) dummy = GS_R8DM;
  else dummy = Range<T>::dummy;
  return std::memcmp(&v, &dummy, sizeof v) == 0;
}

template <class T> void StoreDummy(void *out) {
  if constexpr (std::is_same_v<T, double>) Store<double>(out, GS_R8DM);
  else Store<T>(out, Range<T>::dummy);
}

// Every integer of every source type fits a 128-bit integer exactly, so the
// range step compares with the exact bounds of the table.
using Wide = __int128;

template <class D> void StoreInteger(Wide v, void *out) {
  if (v < static_cast<Wide>(Range<D>::lo)) v = Range<D>::lo;
  else if (v > static_cast<Wide>(Range<D>::hi)) v = Range<D>::hi;
  Store<D>(out, static_cast<D>(v));
}

// A real cut toward zero and held as an integer, or a value beyond every
// integer bound for reals outside [-2^63, 2^64).  Casting a real to an
// integer truncates whatever rounding mode the thread is in.
Wide TruncateReal(double d) {
  const double t = std::trunc(d);
  if (t < -0x1p63) return static_cast<Wide>(INT64_MIN) - 1;
  if (t >= 0x1p64) return static_cast<Wide>(UINT64_MAX) + 1;
  if (t < 0) return static_cast<int64_t>(t);
  return static_cast<uint64_t>(t);
}

template <class S, class D> void ConvertValue(const void *in, void *out) {
  const S s = Load<S>(in);
  if (IsDummy(s)) {
    StoreDummy<D>(out);
    return;
  }
  constexpr bool realSource = std::is_floating_point_v<S>;
  if constexpr (realSource) {
    // No store makes a NaN; one read from outside bytes is a missing value.
    if (std::isnan(s)) {
      StoreDummy<D>(out);
      return;
    }
  }
  if constexpr (std::is_same_v<D, double>) {
    Store<double>(out, static_cast<double>(s));  // no limits; exact or nearest
  } else if constexpr (std::is_same_v<D, float>) {
    if constexpr (realSource) {
      double d = s;
      if (d < static_cast<double>(Range<float>::lo)) d = Range<float>::lo;
      else if (d > static_cast<double>(Range<float>::hi)) d = Range<float>::hi;
      Store<float>(out, static_cast<float>(d));
    } else {
      Store<float>(out, static_cast<float>(s));  // every integer is inside the range
    }
  } else if constexpr (realSource) {
    StoreInteger<D>(TruncateReal(s), out);
  } else {
    StoreInteger<D>(static_cast<Wide>(s), out);
  }
}

// The numeric predefined types in one order, as template arguments.
enum class Num { kI1, kU1, kI2, kU2, kI4, kU4, kI8, kU8, kR4, kR8, kNone };

Num NumOf(const META *meta, int32_t type) {
  static constexpr MetaPredefined kSlots[] = {kPdI1, kPdU1, kPdI2, kPdU2, kPdI4,
                                              kPdU4, kPdI8, kPdU8, kPdR4, kPdR8};
  if (type < 0) return Num::kNone;
  for (int i = 0; i < 10; ++i)
    if (meta->tokens[kSlots[i]] == type) return static_cast<Num>(i);
  return Num::kNone;
}

template <class F> void WithType(Num n, F &&f) {
  switch (n) {
    case Num::kI1: f(int8_t{}); break;
    case Num::kU1: f(uint8_t{}); break;
    case Num::kI2: f(int16_t{}); break;
    case Num::kU2: f(uint16_t{}); break;
    case Num::kI4: f(int32_t{}); break;
    case Num::kU4: f(uint32_t{}); break;
    case Num::kI8: f(int64_t{}); break;
    case Num::kU8: f(uint64_t{}); break;
    case Num::kR4: f(float{}); break;
    case Num::kR8: f(double{}); break;
    case Num::kNone: break;
  }
}

}  // namespace

int16_t sConvertMETA(META *meta, int32_t sourceType, const void *source, int32_t destinationType,
                     void *destination, int32_t destinationSize) {
  AssertMeta(meta);
  Assert_SYS(source != nullptr && destination != nullptr && destinationSize >= 1);
  if (sourceType == destinationType) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  const Num from = NumOf(meta, sourceType), to = NumOf(meta, destinationType);
  if (from == Num::kNone || to == Num::kNone) return 1;
  if (from == Num::kU8 && (to == Num::kR4 || to == Num::kR8)) return 1;
  // The destination must take the type's whole width.
  int32_t width = 0;
  WithType(to, [&width](auto zero) { width = static_cast<int32_t>(sizeof zero); });
  Assert_SYS(destinationSize >= width);
  WithType(from, [&](auto s) {
    WithType(to, [&](auto d) { ConvertValue<decltype(s), decltype(d)>(source, destination); });
  });
  return 0;
}
