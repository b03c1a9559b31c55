// Conversions into string fields and into any type: the dispatcher, the
// text form of values and the store of a double.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gs/gs.h"
#include "gs/gs_typed.h"
#include "sys/sys.h"
#include "xiua/xiua.h"

namespace {

// A numeric value (not a dummy) as text in a zeroed buffer of size bytes:
// integers in their plain form, reals in the nice-number form with the
// given number of significant digits.  The text is made for the buffer's
// own size, so that a number too wide for it comes out in exponential form
// or as the overflow mark rather than cut.
void PutNumber(const void *value, GS_TYPE type, int16_t digits, char *buffer, int32_t size) {
  if (size < 2) return;  // not even one character fits
  sFormatStr_GS(buffer, size, value, type, kFormatNice_GS, digits);
}

// ANSI text of length bytes as UTF-8, through the calling thread's
// conversion buffers, in a zeroed buffer of size bytes, cut at a byte so
// that a terminator always remains.
void PutAnsiAsUtf8(const char *text, size_t length, char *buffer, int32_t size) {
  if (length == 0) return;
  int32_t units = 0;
  const char16_t *wide = xiua_ACPtoUTF16Thread(text, static_cast<int32_t>(length), &units);
  int32_t bytes = 0;
  const char *utf8 = xiua_UTF16toUTF8Thread(wide, units, &bytes);
  std::memcpy(buffer, utf8, static_cast<size_t>(std::min(bytes, size - 1)));
}

// A double into an integer type of at most 32 bits: limits outside the
// ordinary range, truncated toward zero inside it.
template <class T>
T Truncated(double d) {
  using L = typed::Traits<T>;
  if (std::isnan(d)) return L::dummy;
  if (d < L::lo) return L::lo;
  if (d > L::hi) return L::hi;
  return static_cast<T>(d);
}

}  // namespace

void szConvertGS(const void *value, GS_TYPE type, char *buffer, int32_t size, int16_t ansi) {
  TRACE_FRAME();
  Assert_SYS(value != nullptr);
  Assert_SYS(buffer != nullptr);
  Assert_SYS(size >= 1);
  Assert_SYS(type <= 9);
  std::memset(buffer, 0, static_cast<size_t>(size));
  if (typed::IsDummy(value, type)) return;
  if (type >= 0) {
    // The decimals the formatter is given: the significant digits of reals.
    auto digits = static_cast<int16_t>(std::clamp(size - 3, 0, 15));
    PutNumber(value, type, digits, buffer, size);
    return;
  }
  int32_t length = -static_cast<int32_t>(type);
  if (ansi == 0) {
    std::memcpy(buffer, value, static_cast<size_t>(std::min(length, size)));
    return;
  }
  const auto *text = static_cast<const char *>(value);
  PutAnsiAsUtf8(text, strnlen(text, static_cast<size_t>(length)), buffer, size);
}

void ConvertGS(const void *source, void *destination, GS_TYPE sourceType,
               GS_TYPE destinationType, int16_t ansi) {
  TRACE_FRAME();
  Assert_SYS(source != nullptr);
  Assert_SYS(destination != nullptr);
  if (destinationType < 0) {
    szConvertGS(source, sourceType, static_cast<char *>(destination), -destinationType, ansi);
    return;
  }
  Assert_SYS(destinationType <= 9);
  void *q = destination;
  const void *p = source;
  switch (destinationType) {
    case kChar_GS: typed::Store(q, cConvert_GS(p, sourceType)); return;
    case kUShort_GS: typed::Store(q, usConvert_GS(p, sourceType)); return;
    case kShort_GS: typed::Store(q, sConvert_GS(p, sourceType)); return;
    case kLong_GS: typed::Store(q, lConvert_GS(p, sourceType)); return;
    case kFloat_GS: typed::Store(q, fConvert_GS(p, sourceType)); return;
    case kDouble_GS: typed::Store(q, dConvert_GS(p, sourceType)); return;
    case kUChar_GS: typed::Store(q, ucConvert_GS(p, sourceType)); return;
    case kULong_GS: typed::Store(q, ulConvert_GS(p, sourceType)); return;
    case kXLong_GS: typed::Store(q, xlConvert_GS(p, sourceType)); return;
    default: typed::Store(q, uxlConvert_GS(p, sourceType)); return;
  }
}

void ConvertSimpleGS(const void *source, void *destination, GS_TYPE sourceType,
                     GS_TYPE destinationType) {
  ConvertGS(source, destination, sourceType, destinationType, 0);
}

void Convertd_GS(void *destination, GS_TYPE type, double value) {
  TRACE_FRAME();
  Assert_SYS(destination != nullptr);
  if (value == GS_R8DM) {
    Dummy_GS(destination, type);
    return;
  }
  Assert_SYS(type <= 9);
  void *q = destination;
  switch (type) {
    case kChar_GS: typed::Store(q, Truncated<int8_t>(value)); return;
    case kUShort_GS: typed::Store(q, Truncated<uint16_t>(value)); return;
    case kShort_GS: typed::Store(q, Truncated<int16_t>(value)); return;
    case kLong_GS: typed::Store(q, Truncated<int32_t>(value)); return;
    case kUChar_GS: typed::Store(q, Truncated<uint8_t>(value)); return;
    case kULong_GS: typed::Store(q, Truncated<uint32_t>(value)); return;
    case kXLong_GS: {
      int64_t v = GS_S8DM;
      if (value <= -typed::kTwo63) v = GS_S8MN;
      else if (value >= typed::kTwo63) v = GS_S8MX;
      else if (!std::isnan(value)) v = static_cast<int64_t>(value);
      typed::Store(q, v);
      return;
    }
    case kUXLong_GS: {
      uint64_t v = GS_U8DM;
      if (value < 0.0) v = 0;
      else if (value >= typed::kTwo64) v = GS_U8MX;
      else if (!std::isnan(value)) v = static_cast<uint64_t>(value);
      typed::Store(q, v);
      return;
    }
    case kFloat_GS: typed::Store(q, static_cast<float>(fClampFloat_GS(value))); return;
    case kDouble_GS: typed::Store(q, value); return;
    default: break;
  }
  // A string field: the nice-number text with 15 significant digits, the
  // rest of the field zero.
  int32_t size = -static_cast<int32_t>(type);
  std::memset(destination, 0, static_cast<size_t>(size));
  if (size < 2) return;  // not even one character fits
  sFormatStrJustify_GS(static_cast<char *>(destination), size, &value, kDouble_GS,
                       kFormatNice_GS, -1, size - 1, 0);
}
