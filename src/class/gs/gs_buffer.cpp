// Conversion of arrays of typed values: one tight loop per pair of numeric
// types, element-wise conversion where strings take part.
#include <cmath>
#include <cstring>

#include "gs/gs.h"
#include "gs/gs_typed.h"
#include "sys/sys.h"

namespace {

using typed::Traits;

// The rules below are written as selects rather than branches where they
// can be, so that the compiler may run the loops on vector registers.

template <class S, class D>
D IntegerToInteger(S v) {
  bool inside;
  if constexpr (std::is_signed_v<S>) {
    int64_t x = v;
    if constexpr (std::is_signed_v<D>)
      inside = x >= Traits<D>::lo && x <= Traits<D>::hi;
    else
      inside = x >= 0 && static_cast<uint64_t>(x) <= Traits<D>::hi;
  } else {
    inside = static_cast<uint64_t>(v) <= static_cast<uint64_t>(Traits<D>::hi);
  }
  return inside ? static_cast<D>(v) : Traits<D>::dummy;
}

// Outside the ordinary range (exact limits), or NaN, gives the dummy;
// inside, the value rounded half away from zero.
template <class D>
D RealToInteger(double x) {
  if constexpr (sizeof(D) < 8) {
    if (!(x >= Traits<D>::lo && x <= Traits<D>::hi)) return Traits<D>::dummy;
    return static_cast<D>(typed::RoundHalfAway(x));
  } else if constexpr (std::is_signed_v<D>) {
    // -2^63 itself rounds to the dummy's bits.
    if (!(x >= -typed::kTwo63 && x < typed::kTwo63)) return Traits<D>::dummy;
    return typed::RoundHalfAway(x);
  } else {
    // Every double below 2^64 rounds to at most 2^64 - 2048.
    if (!(x >= 0.0 && x < typed::kTwo64)) return Traits<D>::dummy;
    return typed::RoundHalfUp(x);
  }
}

// The destination's dummy for a source dummy, else the converted value.
template <class S, class D>
D KeepDummy(S v, D converted) {
  return typed::IsDummyValue(v) ? Traits<D>::dummy : converted;
}

template <class S, class D>
D Element(S v) {
  if constexpr (std::is_same_v<D, double>) {
    return KeepDummy(v, static_cast<double>(v));
  } else if constexpr (std::is_same_v<D, float>) {
    if constexpr (std::is_same_v<S, double>) {
      // The dummy lies below the range; a NaN passes and stays NaN.
      bool outside = v < GS_R4MN || v > GS_R4MX;
      return outside ? GS_R4DM : static_cast<float>(v);
    } else {
      return KeepDummy(v, static_cast<float>(v));
    }
  } else if constexpr (typed::kIsReal<S>) {
    // The real dummies lie outside every integer range.
    return RealToInteger<D>(static_cast<double>(v));
  } else {
    return KeepDummy(v, IntegerToInteger<S, D>(v));
  }
}

template <class S, class D>
void Loop(void *destination, const void *source, int32_t count) {
  auto *d = static_cast<unsigned char *>(destination);
  const auto *s = static_cast<const unsigned char *>(source);
  for (int32_t i = 0; i < count; ++i, d += sizeof(D), s += sizeof(S))
    typed::Store<D>(d, Element<S, D>(typed::Load<S>(s)));
}

}  // namespace

void ConvertBufferGS(void *destination, GS_TYPE destinationType, const void *source,
                     GS_TYPE sourceType, int32_t count, int16_t ansi) {
  TRACE_FRAME();
  Assert_SYS(count >= 1);
  Assert_SYS(source != nullptr);
  Assert_SYS(destination != nullptr);
  Assert_SYS(sourceType <= 9 || destinationType < 0 || destinationType > 9 ||
             destinationType == sourceType);
  const bool strings = sourceType < 0 || destinationType < 0;
  if (destinationType == sourceType && !(strings && ansi != 0)) {
    size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(lElementSize_GS(sourceType));
    std::memmove(destination, source, bytes);
    return;
  }
  if (strings) {
    auto *d = static_cast<unsigned char *>(destination);
    const auto *s = static_cast<const unsigned char *>(source);
    size_t ds = static_cast<size_t>(lElementSize_GS(destinationType));
    size_t ss = static_cast<size_t>(lElementSize_GS(sourceType));
    for (int32_t i = 0; i < count; ++i, d += ds, s += ss)
      ConvertGS(s, d, sourceType, destinationType, ansi);
    return;
  }
  if (destinationType > 9) return;
  typed::WithType(sourceType, [&](auto s) {
    typed::WithType(destinationType, [&](auto d) {
      Loop<decltype(s), decltype(d)>(destination, source, count);
    });
  });
}

void ConvertBufferSimpleGS(void *destination, GS_TYPE destinationType, const void *source,
                           GS_TYPE sourceType, int32_t count) {
  ConvertBufferGS(destination, destinationType, source, sourceType, count, 0);
}
