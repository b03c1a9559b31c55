// Bounded formatted printing with the Windows run-time conventions.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "gs/gs.h"
#include "port/port_utf16.h"
#include "sys/sys.h"

namespace {

// Appends to the caller's buffer without ever writing past its room, and
// counts the full length of the text.
class Sink {
public:
  Sink(char *buffer, size_t room) : buffer_(buffer), room_(room) {}
  void Put(const char *text, size_t n) {
    if (used_ < room_) {
      size_t take = n < room_ - used_ ? n : room_ - used_;
      std::memcpy(buffer_ + used_, text, take);
    }
    used_ += n;
  }
  void Repeat(char c, size_t n) {
    if (used_ < room_) std::memset(buffer_ + used_, c, n < room_ - used_ ? n : room_ - used_);
    used_ += n;
  }
  size_t Length() const { return used_; }

private:
  char *buffer_;
  size_t room_;
  size_t used_ = 0;
};

enum class Size { Default, Char, Short, Long64, Pointer, LongDouble, Wide };

struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = -1;
  int precision = -1;
  Size size = Size::Default;
  char conversion = 0;
};

// The UTF-8 form of a wide text, cut after precision units (a surrogate pair
// at the cut is kept whole); an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const char16_t *text, int precision) {
  size_t n = 0;
  while (text[n] && (precision < 0 || n < static_cast<size_t>(precision)))
    n += text[n] >= 0xD800 && text[n] < 0xDC00 && text[n + 1] >= 0xDC00 && text[n + 1] < 0xE000 ? 2 : 1;
  std::string out;
  port::Utf16ToUtf8(std::u16string_view(text, n), &out);
  return out;
}

// Writes body padded to the spec's width; zeros go after the sign and any
// "0x" prefix of a number.
void Pad(Sink &sink, const Spec &spec, const char *body, size_t n, bool numeric) {
  size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
  size_t pad = width > n ? width - n : 0;
  if (spec.left) {
    sink.Put(body, n);
    sink.Repeat(' ', pad);
  } else if (spec.zero && numeric) {
    size_t prefix = 0;
    if (n > 0 && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) prefix = 1;
    if (n > prefix + 1 && body[prefix] == '0' && (body[prefix + 1] == 'x' || body[prefix + 1] == 'X'))
      prefix += 2;
    sink.Put(body, prefix);
    sink.Repeat('0', pad);
    sink.Put(body + prefix, n - prefix);
  } else {
    sink.Repeat(' ', pad);
    sink.Put(body, n);
  }
}

// Builds a C format for one conversion without width (padding is ours).
void CoreFormat(char *out, const Spec &spec, const char *length, char conversion) {
  char *p = out;
  *p++ = '%';
  if (spec.plus) *p++ = '+';
  if (spec.space) *p++ = ' ';
  if (spec.alt) *p++ = '#';
  if (spec.precision >= 0) p += std::sprintf(p, ".%d", spec.precision);
  while (*length) *p++ = *length++;
  *p++ = conversion;
  *p = 0;
}

void FormatInteger(Sink &sink, const Spec &spec, va_list &args) {
  bool isSigned = spec.conversion == 'd' || spec.conversion == 'i';
  long long value = 0;
  unsigned long long uvalue = 0;
  switch (spec.size) {
    case Size::Long64:
      if (isSigned) value = va_arg(args, long long);
      else uvalue = va_arg(args, unsigned long long);
      break;
    case Size::Pointer:
      if (isSigned) value = static_cast<long long>(va_arg(args, intptr_t));
      else uvalue = static_cast<unsigned long long>(va_arg(args, uintptr_t));
      break;
    case Size::Short:
      if (isSigned) value = static_cast<short>(va_arg(args, int));
      else uvalue = static_cast<unsigned short>(va_arg(args, unsigned));
      break;
    case Size::Char:
      if (isSigned) value = static_cast<signed char>(va_arg(args, int));
      else uvalue = static_cast<unsigned char>(va_arg(args, unsigned));
      break;
    default:
      if (isSigned) value = va_arg(args, int);
      else uvalue = va_arg(args, unsigned);
      break;
  }
  char format[32];
  char text[96];
  CoreFormat(format, spec, "ll", spec.conversion);
  int n = isSigned ? std::snprintf(text, sizeof text, format, value)
                   : std::snprintf(text, sizeof text, format, uvalue);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof text) {
    Pad(sink, spec, text, static_cast<size_t>(n), spec.precision < 0);
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    if (isSigned) std::snprintf(big.data(), big.size(), format, value);
    else std::snprintf(big.data(), big.size(), format, uvalue);
    Pad(sink, spec, big.data(), static_cast<size_t>(n), spec.precision < 0);
  }
}

// Gives an exponent of two digits a third one, as the Windows run time
// prints it.
void WidenExponent(std::string &text) {
  size_t e = text.find_first_of("eE");
  if (e == std::string::npos || e + 1 >= text.size()) return;
  size_t digits = e + 1;
  if (text[digits] == '+' || text[digits] == '-') ++digits;
  size_t end = digits;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end - digits == 2) text.insert(digits, 1, '0');
}

void FormatFloat(Sink &sink, const Spec &spec, va_list &args) {
  double value = spec.size == Size::LongDouble ? static_cast<double>(va_arg(args, long double))
                                               : va_arg(args, double);
  char format[32];
  CoreFormat(format, spec, "", spec.conversion);
  int n = std::snprintf(nullptr, 0, format, value);
  if (n < 0) return;
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, value);
  text.resize(static_cast<size_t>(n));
  char c = spec.conversion;
  if (c == 'e' || c == 'E' || c == 'g' || c == 'G') WidenExponent(text);
  Pad(sink, spec, text.data(), text.size(), std::isfinite(value));
}

void FormatString(Sink &sink, const Spec &spec, va_list &args) {
  if (spec.size == Size::Wide) {
    const char16_t *wide = va_arg(args, const char16_t *);
    std::string text = wide ? Utf16ToUtf8(wide, spec.precision) : std::string("(null)");
    Pad(sink, spec, text.data(), text.size(), false);
    return;
  }
  const char *text = va_arg(args, const char *);
  if (!text) text = "(null)";
  size_t n = 0;
  if (spec.precision >= 0) {
    while (n < static_cast<size_t>(spec.precision) && text[n]) ++n;
  } else {
    n = std::strlen(text);
  }
  Pad(sink, spec, text, n, false);
}

void FormatChar(Sink &sink, const Spec &spec, va_list &args) {
  if (spec.size == Size::Wide) {
    const char16_t unit = static_cast<char16_t>(va_arg(args, unsigned));
    std::string text;
    port::Utf16ToUtf8(std::u16string_view(&unit, 1), &text);
    Pad(sink, spec, text.data(), text.size(), false);
    return;
  }
  char c = static_cast<char>(va_arg(args, int));
  Pad(sink, spec, &c, 1, false);
}

void FormatPointer(Sink &sink, const Spec &spec, va_list &args) {
  auto address = reinterpret_cast<uintptr_t>(va_arg(args, void *));
  char text[32];
  int n = std::snprintf(text, sizeof text, "%0*llX", static_cast<int>(2 * sizeof(void *)),
                        static_cast<unsigned long long>(address));
  Pad(sink, spec, text, static_cast<size_t>(n), false);
}

// Reads the digits of a width or precision; a number too large for an int
// stays at INT_MAX.
int ReadCount(const char *&p) {
  int count = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    int digit = *p - '0';
    count = count > (INT_MAX - digit) / 10 ? INT_MAX : count * 10 + digit;
  }
  return count;
}

size_t Format(Sink &sink, const char *format, va_list args) {
  va_list ap;
  va_copy(ap, args);
  const char *p = format;
  while (*p) {
    if (*p != '%') {
      const char *start = p;
      while (*p && *p != '%') ++p;
      sink.Put(start, static_cast<size_t>(p - start));
      continue;
    }
    ++p;
    if (*p == '%') {
      sink.Put("%", 1);
      ++p;
      continue;
    }
    Spec spec;
    for (;; ++p) {
      if (*p == '-') spec.left = true;
      else if (*p == '+') spec.plus = true;
      else if (*p == ' ') spec.space = true;
      else if (*p == '#') spec.alt = true;
      else if (*p == '0') spec.zero = true;
      else break;
    }
    if (*p == '*') {
      spec.width = va_arg(ap, int);
      if (spec.width < 0) {
        spec.left = true;
        spec.width = spec.width == INT_MIN ? INT_MAX : -spec.width;
      }
      ++p;
    } else {
      if (*p >= '0' && *p <= '9') spec.width = ReadCount(p);
    }
    if (*p == '.') {
      ++p;
      spec.precision = 0;
      if (*p == '*') {
        spec.precision = va_arg(ap, int);
        if (spec.precision < 0) spec.precision = -1;
        ++p;
      } else {
        spec.precision = ReadCount(p);
      }
    }
    bool longPrefix = false;
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      spec.size = Size::Long64;
      p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      p += 3;
    } else if (p[0] == 'I') {
      spec.size = Size::Pointer;
      ++p;
    } else if (p[0] == 'l' && p[1] == 'l') {
      spec.size = Size::Long64;
      p += 2;
    } else if (p[0] == 'l' || p[0] == 'w') {
      longPrefix = true;
      ++p;
    } else if (p[0] == 'h' && p[1] == 'h') {
      spec.size = Size::Char;
      p += 2;
    } else if (p[0] == 'h') {
      spec.size = Size::Short;
      ++p;
    } else if (p[0] == 'L') {
      spec.size = Size::LongDouble;
      ++p;
    } else if (p[0] == 'z' || p[0] == 't' || p[0] == 'j') {
      spec.size = p[0] == 'j' ? Size::Long64 : Size::Pointer;
      ++p;
    }
    spec.conversion = *p;
    if (!*p) break;
    ++p;
    switch (spec.conversion) {
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
        FormatInteger(sink, spec, ap);
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        FormatFloat(sink, spec, ap);
        break;
      case 's':
        if (longPrefix) spec.size = Size::Wide;
        FormatString(sink, spec, ap);
        break;
      case 'S':
        spec.size = Size::Wide;
        FormatString(sink, spec, ap);
        break;
      case 'c':
        if (longPrefix) spec.size = Size::Wide;
        FormatChar(sink, spec, ap);
        break;
      case 'C':
        spec.size = Size::Wide;
        FormatChar(sink, spec, ap);
        break;
      case 'p':
        FormatPointer(sink, spec, ap);
        break;
      case 'n':
        (void)va_arg(ap, void *);
        break;
      default:
        // Unknown conversions are printed as they stand.
        sink.Put(p - 1, 1);
        break;
    }
  }
  va_end(ap);
  return sink.Length();
}

}  // namespace

int32_t vsnprintfNoTraceGS(char *buffer, int32_t size, const char *format, va_list args) {
  if (!buffer || size < 1 || !format) return -1;
  Sink sink(buffer, static_cast<size_t>(size));
  size_t length = Format(sink, format, args);
  // Terminate at the end of the text, or at the last byte when it filled
  // the buffer or was cut.
  if (length < static_cast<size_t>(size)) buffer[length] = 0;
  buffer[size - 1] = 0;
  return length <= static_cast<size_t>(size) ? static_cast<int32_t>(length) : -1;
}

int32_t snprintfNoTraceGS(char *buffer, int32_t size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int32_t n = vsnprintfNoTraceGS(buffer, size, format, args);
  va_end(args);
  return n;
}

int32_t vsnprintf_GS(char *buffer, int32_t size, const char *format, va_list args) {
  TRACE_FRAME();
  Assert_SYS(buffer != nullptr);
  Assert_SYS(format != nullptr);
  return vsnprintfNoTraceGS(buffer, size, format, args);
}

int32_t snprintf_GS(char *buffer, int32_t size, const char *format, ...) {
  TRACE_FRAME();
  Assert_SYS(buffer != nullptr);
  Assert_SYS(format != nullptr);
  va_list args;
  va_start(args, format);
  int32_t n = vsnprintfNoTraceGS(buffer, size, format, args);
  va_end(args);
  return n;
}

int32_t vFormatLength_GS(const char *format, va_list args) {
  if (!format) return 0;
  Sink sink(nullptr, 0);
  return static_cast<int32_t>(Format(sink, format, args));
}
