// Converters of one typed value into each numeric type, and the double
// helpers they share with the rest of the platform.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gs/gs.h"
#include "gs/gs_typed.h"
#include "sys/sys.h"

namespace {

// A source value as the converters see it.
struct Source {
  enum Kind { Dummy, Signed, Unsigned, Real } kind;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0.0;
};

// How a string field is read: the small integer targets take a decimal
// long, the others a real number text.
enum class TextParser { Long, Double };

// Longest part of a string field that is parsed; the work buffer keeps a
// zero after it so that the text ends at the field's end.
constexpr int32_t kFieldText = 4096;

Source ReadText(const void *field, int32_t size, TextParser parser) {
  if (typed::IsDummy(field, static_cast<GS_TYPE>(-size))) return {Source::Dummy};
  char work[kFieldText + 1] = {};
  std::memcpy(work, field, static_cast<size_t>(std::min(size, kFieldText)));
  if (parser == TextParser::Long) {
    int32_t v = GS_S4DM;
    if (sAtol_GS(work, &v) != 0 || v == GS_S4DM) return {Source::Dummy};
    return {Source::Signed, v};
  }
  double v = GS_R8DM;
  if (sAtod_GS(work, &v) != 0 || v == GS_R8DM) return {Source::Dummy};
  return {Source::Real, 0, 0, v};
}

Source Read(const void *p, GS_TYPE type, TextParser parser) {
  if (type < 0) return ReadText(p, -static_cast<int32_t>(type), parser);
  return typed::WithType(type, [p](auto tag) -> Source {
    using T = decltype(tag);
    T v = typed::Load<T>(p);
    if (typed::IsDummyValue(v)) return {Source::Dummy};
    if constexpr (typed::kIsReal<T>) return {Source::Real, 0, 0, static_cast<double>(v)};
    else if constexpr (std::is_signed_v<T>) return {Source::Signed, v};
    else return {Source::Unsigned, 0, v};
  });
}

// A real into an integer type of at most 32 bits: limits outside the
// ordinary range, rounded half away from zero inside it.
template <class T>
T RealClamped(double d) {
  using L = typed::Traits<T>;
  if (std::isnan(d)) return L::dummy;
  if (d < L::lo) return L::lo;
  if (d > L::hi) return L::hi;
  int64_t r = typed::RoundHalfAway(d);
  return r > L::hi ? L::hi : static_cast<T>(r);
}

template <class T>
T Clamped(const Source &s) {
  using L = typed::Traits<T>;
  switch (s.kind) {
    case Source::Signed: return s.i < L::lo ? L::lo : s.i > L::hi ? L::hi : static_cast<T>(s.i);
    case Source::Unsigned: return s.u > static_cast<uint64_t>(L::hi) ? L::hi : static_cast<T>(s.u);
    case Source::Real: return RealClamped<T>(s.d);
    default: return L::dummy;
  }
}

int64_t ToXLong(const Source &s) {
  switch (s.kind) {
    case Source::Signed: return s.i;
    case Source::Unsigned: return s.u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(s.u);
    case Source::Real:
      if (!(s.d >= -typed::kTwo63 && s.d < typed::kTwo63)) return GS_S8DM;
      return static_cast<int64_t>(s.d);
    default: return GS_S8DM;
  }
}

// Negative numbers keep the bits of their signed 64-bit form; reals from
// 2^63 up are converted exactly, from 2^64 up they give the highest value.
uint64_t ToUXLong(const Source &s) {
  switch (s.kind) {
    case Source::Signed: return static_cast<uint64_t>(s.i);
    case Source::Unsigned: return s.u;
    case Source::Real:
      if (std::isnan(s.d)) return GS_U8DM;
      if (s.d >= typed::kTwo64) return GS_U8MX;
      if (s.d >= typed::kTwo63) return static_cast<uint64_t>(s.d);
      if (s.d >= -typed::kTwo63) return static_cast<uint64_t>(static_cast<int64_t>(s.d));
      return static_cast<uint64_t>(INT64_MIN);
    default: return GS_U8DM;
  }
}

float ToFloat(const Source &s) {
  switch (s.kind) {
    case Source::Signed: return static_cast<float>(s.i);
    case Source::Unsigned: return static_cast<float>(s.u);
    case Source::Real: return static_cast<float>(fClampFloat_GS(s.d));
    default: return GS_R4DM;
  }
}

double ToDouble(const Source &s) {
  switch (s.kind) {
    case Source::Signed: return static_cast<double>(s.i);
    case Source::Unsigned: return static_cast<double>(s.u);
    case Source::Real: return s.d;
    default: return GS_R8DM;
  }
}

// The common frame of the converters: a value of the target type itself
// is returned as stored (a dummy keeps its bits), any other goes through
// the target's rule.
template <class T, T (*Rule)(const Source &)>
T Convert(const void *value, GS_TYPE type, TextParser parser) {
  Assert_SYS(value != nullptr);
  Assert_SYS(type <= 9);
  if (type == typed::Traits<T>::code) return typed::Load<T>(value);
  return Rule(Read(value, type, parser));
}

}  // namespace

int8_t cConvert_GS(const void *value, GS_TYPE type) {
  TRACE_FRAME();
  return Convert<int8_t, Clamped<int8_t>>(value, type, TextParser::Long);
}

uint8_t ucConvert_GS(const void *value, GS_TYPE type) {
  TRACE_FRAME();
  return Convert<uint8_t, Clamped<uint8_t>>(value, type, TextParser::Long);
}

uint16_t usConvert_GS(const void *value, GS_TYPE type) {
  TRACE_FRAME();
  return Convert<uint16_t, Clamped<uint16_t>>(value, type, TextParser::Long);
}

int16_t sConvert_GS(const void *value, GS_TYPE type) {
  TRACE_FRAME();
  return Convert<int16_t, Clamped<int16_t>>(value, type, TextParser::Long);
}

int32_t lConvert_GS(const void *value, GS_TYPE type) {
  TRACE_FRAME();
  return Convert<int32_t, Clamped<int32_t>>(value, type, TextParser::Double);
}

uint32_t ulConvert_GS(const void *value, GS_TYPE type) {
  TRACE_FRAME();
  return Convert<uint32_t, Clamped<uint32_t>>(value, type, TextParser::Double);
}

int64_t xlConvert_GS(const void *value, GS_TYPE type) {
  TRACE_FRAME();
  return Convert<int64_t, ToXLong>(value, type, TextParser::Double);
}

uint64_t uxlConvert_GS(const void *value, GS_TYPE type) {
  TRACE_FRAME();
  return Convert<uint64_t, ToUXLong>(value, type, TextParser::Double);
}

float fConvert_GS(const void *value, GS_TYPE type) {
  TRACE_FRAME();
  return Convert<float, ToFloat>(value, type, TextParser::Double);
}

double dConvert_GS(const void *value, GS_TYPE type) {
  TRACE_FRAME();
  return Convert<double, ToDouble>(value, type, TextParser::Double);
}

int32_t lDoubletoLong_GS(double value) {
  if (value == GS_R8DM) return GS_S4DM;
  return RealClamped<int32_t>(value);
}

int32_t iDoubletoInt_GS(double value) {
  if (value == GS_R8DM || std::isnan(value)) return GS_S4DM;
  if (value <= GS_S4MN) return GS_S4MN;
  if (value >= GS_S4MX) return GS_S4MX;
  return static_cast<int32_t>(value);
}

double fClampFloat_GS(double value) {
  if (value == GS_R8DM) return GS_R4DM;
  if (value < GS_R4MN) return GS_R4MN;
  if (value > GS_R4MX) return GS_R4MX;
  if (std::fabs(value) < 1.0e-32) return 0.0;
  return value;
}
