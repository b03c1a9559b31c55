// Bounded formatted printing with the Windows run-time conventions.
#include <charconv>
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
  // A null buffer is accepted when room is 0, as vFormatLength_GS does, because no write happens
  // unless used_ is below room_.
  Sink(char *buffer, size_t room) : buffer_(buffer), room_(room) {}
  void Put(const char *text, size_t n) {
    // Copies only the part that fits, while used_ still grows by the whole n. Example: room 5,
    // used 3, n 4 copies 2 bytes and leaves used_ at 7, so Length reports the full text length.
    if (used_ < room_) {
      size_t take = n < room_ - used_ ? n : room_ - used_;
      std::memcpy(buffer_ + used_, text, take);
    }
    used_ += n;
  }
  void Repeat(char c, size_t n) {
    // Fills only as far as the room allows, while the count still grows by n, as Put does.
    if (used_ < room_) std::memset(buffer_ + used_, c, n < room_ - used_ ? n : room_ - used_);
    used_ += n;
  }
  size_t Length() const { return used_; }

private:
  char *buffer_;
  size_t room_;
  // Can grow past room_; once it does, later calls write nothing. Sink never writes a terminator;
  // the caller adds it.
  size_t used_ = 0;
};

// Chooses how an argument is read. Long64 and Pointer pick 64-bit or pointer-sized integers, and
// Wide marks UTF-16 for s and c.
enum class Size { Default, Char, Short, Long64, Pointer, LongDouble, Wide };

struct Directive {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  // -1 means no width was given; Pad treats any width of 0 or less as no padding.
  int width = -1;
  // -1 means no precision was given.
  int precision = -1;
  Size size = Size::Default;
  // Stays 0 when the format ends right after the flags, width, precision or length.
  char conversion = 0;
};

// The UTF-8 form of a wide text, cut after precision units (a surrogate pair
// at the cut is kept whole); an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const char16_t *text, int precision) {
  size_t n = 0;
  // n counts UTF-16 units. A high surrogate followed by a low one adds 2, so n can pass precision
  // by one. Example: precision 1 and a surrogate pair gives n = 2.
  while (text[n] && (precision < 0 || n < static_cast<size_t>(precision)))
    n += text[n] >= 0xD800 && text[n] < 0xDC00 && text[n + 1] >= 0xDC00 && text[n + 1] < 0xE000 ? 2 : 1;
  std::string out;
  port::Utf16ToUtf8(std::u16string_view(text, n), &out);
  return out;
}

// Writes body padded to the directive's width; zeros go after the sign and any
// "0x" prefix of a number.
void Pad(Sink &sink, const Directive &directive, const char *body, size_t n, bool numeric) {
  size_t width = directive.width > 0 ? static_cast<size_t>(directive.width) : 0;
  size_t pad = width > n ? width - n : 0;
  // Left justification wins over the '0' flag, and padding goes after the body.
  if (directive.left) {
    sink.Put(body, n);
    sink.Repeat(' ', pad);
  } else if (directive.zero && numeric) {
    size_t prefix = 0;
    if (n > 0 && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) prefix = 1;
    // Example: body "-0x1f" at width 8 gives prefix 3 and pad 3, so the output is "-0x0001f".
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
void CoreFormat(char *out, const Directive &directive, const char *length, char conversion) {
  // Flags '-' and '0' and the width are left out because Pad applies them. The 32-byte buffers
  // used by callers hold '%', three flags, ".2147483647", "ll", the conversion and the terminator.
  char *p = out;
  *p++ = '%';
  if (directive.plus) *p++ = '+';
  if (directive.space) *p++ = ' ';
  if (directive.alt) *p++ = '#';
  if (directive.precision >= 0) p += std::sprintf(p, ".%d", directive.precision);
  while (*length) *p++ = *length++;
  *p++ = conversion;
  *p = 0;
}

// Reads the argument at the size its prefix gives and widens it to long long. One "ll" format then
// serves every size. A plain or 'l' integer is read as int.
void FormatInteger(Sink &sink, const Directive &directive, va_list &args) {
  bool isSigned = directive.conversion == 'd' || directive.conversion == 'i';
  long long value = 0;
  unsigned long long uvalue = 0;
  switch (directive.size) {
    case Size::Long64:
      if (isSigned) value = va_arg(args, long long);
      else uvalue = va_arg(args, unsigned long long);
      break;
    case Size::Pointer:
      if (isSigned) value = static_cast<long long>(va_arg(args, intptr_t));
      else uvalue = static_cast<unsigned long long>(va_arg(args, uintptr_t));
      break;
    case Size::Short:
      // Short arguments arrive promoted to int, and the cast cuts them back. Example: %hd of 70000
      // prints 4464.
      if (isSigned) value = static_cast<short>(va_arg(args, int));
      else uvalue = static_cast<unsigned short>(va_arg(args, unsigned));
      break;
    case Size::Char:
      // Example: %hhu of 300 prints 44.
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
  CoreFormat(format, directive, "ll", directive.conversion);
  int n = isSigned ? std::snprintf(text, sizeof text, format, value)
                   : std::snprintf(text, sizeof text, format, uvalue);
  // An encoding failure from snprintf adds nothing to the output.
  if (n < 0) return;
  // 96 bytes hold any 64-bit value, even in octal with '#', but a large precision can need more.
  // The text is then formatted again into a string of n + 1 bytes.
  if (static_cast<size_t>(n) < sizeof text) {
    // Zeros pad only when no precision is given, since a precision already sets the digits.
    // Example: %05.3d of 7 gives "  007".
    Pad(sink, directive, text, static_cast<size_t>(n), directive.precision < 0);
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    if (isSigned) std::snprintf(big.data(), big.size(), format, value);
    else std::snprintf(big.data(), big.size(), format, uvalue);
    Pad(sink, directive, big.data(), static_cast<size_t>(n), directive.precision < 0);
  }
}

// Gives an exponent of two digits a third one, as the Windows run time
// prints it.
void WidenExponent(std::string &text) {
  // Only the first 'e' or 'E' is looked at. Example: "1.5e+05" becomes "1.5e+005", while an
  // exponent with three digits is left as it is.
  size_t e = text.find_first_of("eE");
  // An 'e' that ends the text has no exponent to widen.
  if (e == std::string::npos || e + 1 >= text.size()) return;
  size_t digits = e + 1;
  if (text[digits] == '+' || text[digits] == '-') ++digits;
  size_t end = digits;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  // The zero goes right after the sign, in front of the two digits.
  if (end - digits == 2) text.insert(digits, 1, '0');
}

// The text of a finite value for the e, f and g conversions (upper-case
// forms included) without the '#' flag, as the C library prints it: the
// digits are correctly rounded, ties to even, either way.  The exponent has
// at least three digits.  False when the text does not fit the room.
bool FastFloat(const Directive &directive, double value, char *text, size_t room, size_t *length) {
  const char c = directive.conversion;
  std::chars_format form;
  if (c == 'e' || c == 'E') form = std::chars_format::scientific;
  else if (c == 'f' || c == 'F') form = std::chars_format::fixed;
  else form = std::chars_format::general;
  // As in printf, a missing precision means 6.
  const int precision = directive.precision < 0 ? 6 : directive.precision;
  char *p = text;
  // to_chars writes the '-' itself, so the '+' or ' ' flag adds a sign only when the sign bit is
  // clear. For -0.0 the '-' comes from to_chars.
  if (!std::signbit(value)) {
    if (directive.plus) *p++ = '+';
    else if (directive.space) *p++ = ' ';
  }
  // Room is kept for the exponent's third digit.
  auto result = std::to_chars(p, text + room - 1, value, form, precision);
  // On errc::value_too_large this returns false, and FormatFloat falls back to snprintf.
  if (result.ec != std::errc()) return false;
  char *end = result.ptr;
  if (form != std::chars_format::fixed) {
    // to_chars writes only a lower-case 'e'. A fixed text has no exponent to search.
    char *e = static_cast<char *>(std::memchr(p, 'e', static_cast<size_t>(end - p)));
    if (e) {
      // e, sign, two digits: a third one goes in front.
      if (end - e == 4) {
        // Example: "1e+20" has end - e == 4. The digits "20" move one place right and a '0' goes
        // in front, giving "1e+020".
        std::memmove(e + 3, e + 2, 2);
        e[2] = '0';
        ++end;
      }
      // The upper-case conversions get 'E'. 'F' needs nothing for finite values, which have no
      // letters.
      if (c == 'E' || c == 'G') *e = 'E';
    }
  }
  *length = static_cast<size_t>(end - text);
  return true;
}

void FormatFloat(Sink &sink, const Directive &directive, va_list &args) {
  // A long double argument is narrowed to double, so both paths format a double.
  double value = directive.size == Size::LongDouble ? static_cast<double>(va_arg(args, long double))
                                               : va_arg(args, double);
  const char c = directive.conversion;
  // The fast path does not take infinities, NaN, the '#' flag, or a and A. It also falls through
  // when the text needs more than 128 bytes, as %f of 1e300 does.
  if (std::isfinite(value) && !directive.alt && c != 'a' && c != 'A') {
    char text[128];
    size_t length = 0;
    if (FastFloat(directive, value, text, sizeof text, &length)) {
      Pad(sink, directive, text, length, true);
      return;
    }
  }
  char format[32];
  CoreFormat(format, directive, "", directive.conversion);
  // A call with a null buffer and size 0 only measures the length, which sizes the string for the
  // second call.
  int n = std::snprintf(nullptr, 0, format, value);
  if (n < 0) return;
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, value);
  text.resize(static_cast<size_t>(n));
  // a and A are skipped, and for good reason: a hexadecimal mantissa can hold the digit 'e', which
  // WidenExponent would take for an exponent.
  if (c == 'e' || c == 'E' || c == 'g' || c == 'G') WidenExponent(text);
  // Infinities and NaN are not numeric here, so the '0' flag pads "inf" with spaces.
  Pad(sink, directive, text.data(), text.size(), std::isfinite(value));
}

void FormatString(Sink &sink, const Directive &directive, va_list &args) {
  if (directive.size == Size::Wide) {
    const char16_t *wide = va_arg(args, const char16_t *);
    // For wide texts the precision counts UTF-16 units, not output bytes. A null wide pointer
    // prints "(null)" whole, whatever the precision.
    std::string text = wide ? Utf16ToUtf8(wide, directive.precision) : std::string("(null)");
    Pad(sink, directive, text.data(), text.size(), false);
    return;
  }
  const char *text = va_arg(args, const char *);
  // A null narrow pointer prints "(null)", which the precision below can still cut.
  if (!text) text = "(null)";
  size_t n = 0;
  if (directive.precision >= 0) {
    while (n < static_cast<size_t>(directive.precision) && text[n]) ++n;
  } else {
    n = std::strlen(text);
  }
  Pad(sink, directive, text, n, false);
}

void FormatChar(Sink &sink, const Directive &directive, va_list &args) {
  if (directive.size == Size::Wide) {
    // The argument arrives promoted, and only its low 16 bits are kept as one UTF-16 unit.
    const char16_t unit = static_cast<char16_t>(va_arg(args, unsigned));
    std::string text;
    port::Utf16ToUtf8(std::u16string_view(&unit, 1), &text);
    Pad(sink, directive, text.data(), text.size(), false);
    return;
  }
  // A zero character still counts as one byte of output.
  char c = static_cast<char>(va_arg(args, int));
  Pad(sink, directive, &c, 1, false);
}

void FormatPointer(Sink &sink, const Directive &directive, va_list &args) {
  auto address = reinterpret_cast<uintptr_t>(va_arg(args, void *));
  char text[32];
  // The digit count is twice the pointer size, 16 on a 64-bit build. Flags other than '-', and any
  // precision, have no effect because numeric is false.
  int n = std::snprintf(text, sizeof text, "%0*llX", static_cast<int>(2 * sizeof(void *)),
                        static_cast<unsigned long long>(address));
  Pad(sink, directive, text, static_cast<size_t>(n), false);
}

// Reads the digits of a width or precision; a number too large for an int
// stays at INT_MAX.
int ReadCount(const char *&p) {
  int count = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    int digit = *p - '0';
    // Example: digits "99999999999" reach INT_MAX and stay there, since INT_MAX is always above
    // the bound checked.
    count = count > (INT_MAX - digit) / 10 ? INT_MAX : count * 10 + digit;
  }
  return count;
}

size_t Format(Sink &sink, const char *format, va_list args) {
  va_list ap;
  // Works on a copy, so the caller's list is left as it was passed. The helpers take ap by
  // reference and consume the arguments in order.
  va_copy(ap, args);
  const char *p = format;
  while (*p) {
    if (*p != '%') {
      const char *start = p;
      while (*p && *p != '%') ++p;
      // A run of literal text goes out in one Put.
      sink.Put(start, static_cast<size_t>(p - start));
      continue;
    }
    ++p;
    if (*p == '%') {
      sink.Put("%", 1);
      ++p;
      continue;
    }
    Directive directive;
    // Flags may come in any order and may repeat.
    for (;; ++p) {
      if (*p == '-') directive.left = true;
      else if (*p == '+') directive.plus = true;
      else if (*p == ' ') directive.space = true;
      else if (*p == '#') directive.alt = true;
      else if (*p == '0') directive.zero = true;
      else break;
    }
    if (*p == '*') {
      directive.width = va_arg(ap, int);
      if (directive.width < 0) {
        directive.left = true;
        // A negative '*' width means left justification at its magnitude. INT_MIN cannot be
        // negated, so it becomes INT_MAX.
        directive.width = directive.width == INT_MIN ? INT_MAX : -directive.width;
      }
      ++p;
    } else {
      // A leading '0' was already taken as a flag, so the digits read here start at 1 to 9.
      if (*p >= '0' && *p <= '9') directive.width = ReadCount(p);
    }
    if (*p == '.') {
      ++p;
      // A '.' with no digits after it means precision 0.
      directive.precision = 0;
      if (*p == '*') {
        directive.precision = va_arg(ap, int);
        // A negative '*' precision acts as if no precision was given.
        if (directive.precision < 0) directive.precision = -1;
        ++p;
      } else {
        directive.precision = ReadCount(p);
      }
    }
    bool longPrefix = false;
    // I64 is checked before I32, and both before a bare I. I32 keeps the default 32-bit size.
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      directive.size = Size::Long64;
      p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      p += 3;
    } else if (p[0] == 'I') {
      directive.size = Size::Pointer;
      ++p;
    } else if (p[0] == 'l' && p[1] == 'l') {
      directive.size = Size::Long64;
      p += 2;
    } else if (p[0] == 'l' || p[0] == 'w') {
      longPrefix = true;
      ++p;
    } else if (p[0] == 'h' && p[1] == 'h') {
      directive.size = Size::Char;
      p += 2;
    } else if (p[0] == 'h') {
      directive.size = Size::Short;
      ++p;
    } else if (p[0] == 'L') {
      directive.size = Size::LongDouble;
      ++p;
    } else if (p[0] == 'z' || p[0] == 't' || p[0] == 'j') {
      // z and t are pointer-sized, and j is 64-bit.
      directive.size = p[0] == 'j' ? Size::Long64 : Size::Pointer;
      ++p;
    }
    directive.conversion = *p;
    // A format that ends inside a directive stops here, and nothing of that partial directive is
    // printed.
    if (!*p) break;
    ++p;
    switch (directive.conversion) {
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
        FormatInteger(sink, directive, ap);
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        FormatFloat(sink, directive, ap);
        break;
      case 's':
        if (longPrefix) directive.size = Size::Wide;
        FormatString(sink, directive, ap);
        break;
      case 'S':
        directive.size = Size::Wide;
        FormatString(sink, directive, ap);
        break;
      case 'c':
        if (longPrefix) directive.size = Size::Wide;
        FormatChar(sink, directive, ap);
        break;
      case 'C':
        directive.size = Size::Wide;
        FormatChar(sink, directive, ap);
        break;
      case 'p':
        FormatPointer(sink, directive, ap);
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
  // The full length, which can exceed the room.
  return sink.Length();
}

}  // namespace

int32_t vsnprintfNoTraceGS(char *buffer, int32_t size, const char *format, va_list args) {
  // Null arguments and a size below 1 give -1 before anything is written.
  if (!buffer || size < 1 || !format) return -1;
  Sink sink(buffer, static_cast<size_t>(size));
  size_t length = Format(sink, format, args);
  // Terminate at the end of the text, or at the last byte when it filled
  // the buffer or was cut.
  if (length < static_cast<size_t>(size)) buffer[length] = 0;
  // The last byte is always cleared. Example: size 4 and text "abcd" leave "abc" and return 4.
  buffer[size - 1] = 0;
  // Example: size 4 and text "abcde" return -1. A length at most size always fits an int32_t.
  return length <= static_cast<size_t>(size) ? static_cast<int32_t>(length) : -1;
}

int32_t snprintfNoTraceGS(char *buffer, int32_t size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  // The same path as snprintf_GS, without the trace frame or assertions.
  int32_t n = vsnprintfNoTraceGS(buffer, size, format, args);
  va_end(args);
  return n;
}

int32_t vsnprintf_GS(char *buffer, int32_t size, const char *format, va_list args) {
  TRACE_FRAME();
  Assert_SYS(buffer != nullptr);
  Assert_SYS(format != nullptr);
  // Sizes below 1 still return -1 from the call below.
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

// Never writes, because a Sink with no room only counts. A null format gives 0.
int32_t vFormatLength_GS(const char *format, va_list args) {
  if (!format) return 0;
  Sink sink(nullptr, 0);
  return static_cast<int32_t>(Format(sink, format, args));
}
