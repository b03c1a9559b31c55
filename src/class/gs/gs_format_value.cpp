// The value formatter: typed values, times, dates, angles and byte counts
// as text in a field of a given width.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gs/gs.h"
#include "gs/gs_typed.h"
#include "sys/sys.h"

namespace {

// Scratch size for one value's text; widths are held to one less than this.
constexpr int32_t kWorkSize = 4096;
// Room for the fraction text of RoundedClock.
constexpr int32_t kFractionSize = 50;

// Example: format word 0x12 has kind 2 (time).
int16_t Kind(int16_t format) { return static_cast<int16_t>(format & 15); }
// Example: format word 0x12 has style 1.
int16_t Style(int16_t format) { return static_cast<int16_t>((format >> 4) & 15); }

// Hours, minutes, seconds and fraction text of a time or angle after the
// rounding of the fraction to the decimals and the carries it causes.
struct Clock {
  int32_t hours;
  int32_t minutes;
  int32_t seconds;
  char fraction[kFractionSize];  // "0.25", "1.00", or empty without decimals
};

// The fraction is rounded as text, and a rounded "1.xx" carries into the seconds. Example:
// fraction 0.996 with 2 decimals gives "1.00", so seconds gain one and the text later shows ".00".
Clock RoundedClock(int32_t hours, int16_t minutes, int16_t seconds, double fraction,
                   int16_t decimals) {
  Clock c{hours, minutes, seconds, {}};
  if (decimals <= 0) {
    // Without decimals the fraction is rounded half up to a whole second, and the fraction text
    // stays empty.
    if (fraction >= 0.5) ++c.seconds;
  } else {
    snprintf_GS(c.fraction, kFractionSize, "%.*f", static_cast<int>(decimals), fraction);
    if (c.fraction[0] != '0') ++c.seconds;  // the fraction rounded up to a second
  }
  // One subtraction is enough when seconds and minutes start below 60, since the carry adds at
  // most one.
  if (c.seconds >= 60) {
    c.seconds -= 60;
    ++c.minutes;
  }
  if (c.minutes >= 60) {
    c.minutes -= 60;
    // Hours stop at GS_S4MX, while the minutes still wrap to 0.
    if (c.hours < GS_S4MX) ++c.hours;
  }
  return c;
}

// The fraction text from its '.', or empty.
const char *FromPoint(const Clock &c) {
  const char *point = std::strchr(c.fraction, '.');
  // Gives ".25" for style 0 times and for angles.
  return point ? point : "";
}
// The fraction's digits after the '.', or empty.
const char *AfterPoint(const Clock &c) {
  const char *point = std::strchr(c.fraction, '.');
  // Gives "25" for style 1 times, where the '.' already follows the hours.
  return point ? point + 1 : "";
}

// Bytes of the UTF-8 character at p within the avail bytes left in its
// field: the lead byte's length, ending early at a zero byte, and one byte
// for a byte that starts no character.  -1 when the character runs past the
// field (its bytes there are never read).
int32_t CharBytes(const unsigned char *p, int32_t avail) {
  unsigned char lead = p[0];
  // Continuation bytes 0x80 to 0xBF, and lead bytes 0xF5 and above, count as one byte. Example:
  // lead 0xE2 with avail 2 gives -1.
  int32_t length = lead < 0x80 ? 1 : lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3
                 : lead < 0xF5 ? 4 : 1;
  int32_t k = 1;
  for (; k < length; ++k) {
    if (k >= avail) return -1;
    // A zero byte inside a character ends it there, so the terminator is not taken into it.
    if (p[k] == 0) break;
  }
  return k;
}

// Whole characters of a string field of n bytes, at most width of them.
void CopyField(const unsigned char *field, int32_t n, int32_t width, char *work) {
  // A one-byte field is copied as it stands, zero or not, and the width is ignored.
  if (n == 1) {
    work[0] = static_cast<char>(field[0]);
    work[1] = 0;
    return;
  }
  // Keeps the copy and its terminator within work.
  int32_t limit = std::min(n, kWorkSize - 1);
  int32_t pos = 0;
  // The width counts characters, not bytes. Copying stops at a zero byte, at the field's end or
  // after width characters.
  for (int32_t taken = 0; taken < width && pos < n && field[pos] != 0; ++taken) {
    int32_t length = CharBytes(field + pos, n - pos);
    // A character cut by the field's end or by the limit is dropped whole.
    if (length < 0 || pos + length > limit) break;
    std::memcpy(work + pos, field + pos, static_cast<size_t>(length));
    pos += length;
  }
  work[pos] = 0;
}

// Text of an integer type: the date of a day number for kind 3, hexadecimal
// for kind 6, else decimal.
void FormatInteger(const void *value, GS_TYPE type, int16_t format, char *work) {
  const int16_t kind = Kind(format);
  // Day numbers become a date in the format word's style.
  auto date = [&](int32_t day) { FormatDateGS(work, kWorkSize, format, dLongtoDate_GS(day)); };
  switch (type) {
    case kChar_GS: {
      int v = typed::Load<int8_t>(value);
      // Char and UChar compare the whole word with kFormatHex_GS, so style bits turn hex off, and
      // they have no date form. A negative char in hex is printed as an int, so -1 gives
      // "ffffffff".
      snprintf_GS(work, kWorkSize, format == kFormatHex_GS ? "%x" : "%i", v);
      return;
    }
    case kUChar_GS: {
      int v = typed::Load<uint8_t>(value);
      snprintf_GS(work, kWorkSize, format == kFormatHex_GS ? "%x" : "%i", v);
      return;
    }
    case kUShort_GS: {
      int v = typed::Load<uint16_t>(value);
      if (kind == kFormatDate_GS) date(v);
      else snprintf_GS(work, kWorkSize, kind == kFormatHex_GS ? "%x" : "%u", v);
      return;
    }
    case kShort_GS: {
      int v = typed::Load<int16_t>(value);
      if (kind == kFormatDate_GS) date(v);
      else snprintf_GS(work, kWorkSize, kind == kFormatHex_GS ? "%x" : "%i", v);
      return;
    }
    case kLong_GS: {
      int32_t v = typed::Load<int32_t>(value);
      if (kind == kFormatDate_GS) date(v);
      else snprintf_GS(work, kWorkSize, kind == kFormatHex_GS ? "%lx" : "%li", v);
      return;
    }
    case kULong_GS: {
      uint32_t v = typed::Load<uint32_t>(value);
      if (kind == kFormatDate_GS) date(static_cast<int32_t>(v));
      else snprintf_GS(work, kWorkSize, kind == kFormatHex_GS ? "%lx" : "%lu", v);
      return;
    }
    case kXLong_GS: {
      int64_t v = typed::Load<int64_t>(value);
      // I64 marks the 64-bit argument.
      snprintf_GS(work, kWorkSize, kind == kFormatHex_GS ? "%I64x" : "%I64i", v);
      return;
    }
    default: {  // UXLong, unsigned also in decimal
      uint64_t v = typed::Load<uint64_t>(value);
      snprintf_GS(work, kWorkSize, kind == kFormatHex_GS ? "%I64x" : "%I64u", v);
      return;
    }
  }
}

void FormatReal(double v, int16_t format, int32_t width, int16_t decimals, char *work) {
  // Plain, hex and bytes kinds all fall to the fixed form below.
  switch (Kind(format)) {
    case kFormatExponential_GS:
      // The exponent comes out with at least three digits from snprintf_GS.
      snprintf_GS(work, kWorkSize, "%.*e", static_cast<int>(decimals), v);
      return;
    case kFormatTime_GS: FormatTimeGS(work, kWorkSize, format, decimals, v); return;
    case kFormatDate_GS: FormatDateGS(work, kWorkSize, format, v); return;
    case kFormatAngle_GS: FormatGrapGS(work, kWorkSize, format, decimals, v); return;
    // A size of width + 1 keeps the text within the field. Nicer8_GS takes decimals as significant
    // digits.
    case kFormatNice_GS: Nicer8_GS(v, work, width + 1, decimals); return;
    default: snprintf_GS(work, kWorkSize, "%.*f", static_cast<int>(decimals), v); return;
  }
}

}  // namespace

// Decimals are normalised first, then one formatter writes the value's text into work, and
// sJustify_GS places it in buffer at the width.
int16_t sFormatGS(char *buffer, int32_t size, const void *value, GS_TYPE type, int16_t format,
                  int16_t justification, int32_t width, int16_t decimals) {
  TRACE_FRAME();
  Assert_SYS(buffer != nullptr && value != nullptr);
  Assert_SYS(size >= 1);
  Assert_SYS(type <= 9);
  Assert_SYS(Kind(format) <= 7);
  Assert_SYS(width >= 1);
  const bool real = type == kFloat_GS || type == kDouble_GS;
  if (!real) {
    // Integer types ignore negative decimals.
    decimals = std::max<int16_t>(decimals, 0);
  } else if (decimals == -1) {
    decimals = 0;
  } else if (decimals == -2) {
    format = static_cast<int16_t>((format & ~15) | kFormatNice_GS);
    // The style bits are kept and only the kind becomes nice. Example: width 8 gives 6 significant
    // digits; widths of 2 or less give 0, which Nicer8_GS reads as 15.
    decimals = static_cast<int16_t>(std::clamp(width - 2, 0, 10));
  } else if (decimals <= -3) {
    format = static_cast<int16_t>((format & ~15) | kFormatExponential_GS);
    // Example: -3 gives 0 decimals and -5 gives 2.
    decimals = static_cast<int16_t>(-3 - decimals);
  }
  width = std::min(width, kWorkSize - 1);

  char work[kWorkSize];
  // Leaves an empty text if a formatter writes nothing.
  work[0] = 0;
  // String fields (negative types) are never checked for dummies.
  if (type >= 0 && typed::IsDummy(value, type)) {
    work[0] = '*';
    work[1] = 0;
  } else if (format == kFormatBytes_GS) {
    FormatByteGS(work, kWorkSize, format, decimals, std::fabs(dConvert_GS(value, type)));
  } else if (type < 0) {
    // A string field of type -n holds n bytes.
    CopyField(static_cast<const unsigned char *>(value), -static_cast<int32_t>(type), width,
              work);
  } else if (type == kDouble_GS) {
    FormatReal(typed::Load<double>(value), format, width, decimals, work);
  } else if (type == kFloat_GS) {
    FormatReal(typed::Load<float>(value), format, width, decimals, work);
  } else {
    FormatInteger(value, type, format, work);
  }
  sJustify_GS(work, buffer, size, width, justification);
  return 0;
}

int16_t sFormatStrJustify_GS(char *buffer, int32_t size, const void *value, GS_TYPE type,
                             int16_t format, int16_t justification, int32_t width,
                             int16_t decimals) {
  TRACE_FRAME();
  // Example: size 10 with width 20 or width 0 gives width 9.
  if (width == 0 || width > size - 1) width = size - 1;
  return sFormatGS(buffer, size, value, type, format, justification, width, decimals);
}

int16_t sFormatStr_GS(char *buffer, int32_t size, const void *value, GS_TYPE type,
                      int16_t format, int16_t decimals) {
  TRACE_FRAME();
  // No justification, over the whole buffer.
  return sFormatStrJustify_GS(buffer, size, value, type, format, -1, size - 1, decimals);
}

void FormatTimeGS(char *buffer, int32_t size, int16_t format, int16_t decimals, double hours) {
  TRACE_FRAME();
  Assert_SYS(buffer != nullptr);
  const int16_t style = Style(format);
  Assert_SYS(style <= 1);
  int32_t h;
  int16_t m, s;
  double fraction;
  // A nonzero result, which FormatGrapGS prints as '-', zeroes every part here.
  if (sBreakTime_GS(hours, &h, &m, &s, &fraction)) {
    h = m = s = 0;
    fraction = 0.0;
  }
  Clock c = RoundedClock(h, m, s, fraction, decimals);
  // Example: 1.5 hours with 0 decimals gives "01:30:00" in style 0 and "01.3000" in style 1.
  if (style == 0)
    snprintf_GS(buffer, size, "%02ld:%02d:%02d%s", c.hours, c.minutes, c.seconds, FromPoint(c));
  else
    snprintf_GS(buffer, size, "%02ld.%02d%02d%s", c.hours, c.minutes, c.seconds, AfterPoint(c));
}

void FormatGrapGS(char *buffer, int32_t size, int16_t format, int16_t decimals, double degrees) {
  TRACE_FRAME();
  Assert_SYS(buffer != nullptr);
  const int16_t style = Style(format);
  Assert_SYS(style <= 1);
  int32_t d;
  int16_t m, s;
  double fraction;
  // The parts hold the magnitude, and the break's nonzero result selects the sign.
  const char *sign = sBreakTime_GS(degrees, &d, &m, &s, &fraction) ? "-" : "";
  Clock c = RoundedClock(d, m, s, fraction, decimals);
  // Degrees are not zero-padded. Example: 12.5 degrees in style 0 gives "12.30.00".
  snprintf_GS(buffer, size, style == 0 ? "%s%ld.%02d.%02d%s" : "%s%ld:%02d:%02d%s", sign,
              c.hours, c.minutes, c.seconds, FromPoint(c));
}

void FormatDateGS(char *buffer, int32_t size, int16_t format, double date) {
  TRACE_FRAME();
  Assert_SYS(buffer != nullptr);
  const int16_t style = Style(format);
  Assert_SYS(style <= 2);
  int16_t y, m, d;
  // The styles differ only in the order of day, month and year.
  sBreakDate_GS(date, &y, &m, &d);
  if (style == 0) snprintf_GS(buffer, size, "%04d/%02d/%02d", y, m, d);
  else if (style == 1) snprintf_GS(buffer, size, "%02d/%02d/%04d", d, m, y);
  else snprintf_GS(buffer, size, "%02d/%02d/%04d", m, d, y);
}

void FormatByteGS(char *buffer, int32_t size, int16_t, int16_t, double bytes) {
  TRACE_FRAME();
  Assert_SYS(buffer != nullptr);
  // Format and decimals are unused. "%.f" has precision 0, so 1536 bytes give "2k".
  if (bytes < 1024.0) snprintf_GS(buffer, size, "%.0f bytes", bytes);
  else if (bytes < 1048576.0) snprintf_GS(buffer, size, "%.fk", bytes / 1024.0);
  else if (bytes < 1073741824.0) snprintf_GS(buffer, size, "%.2f meg", bytes / 1048576.0);
  else snprintf_GS(buffer, size, "%.2f gig", bytes / 1073741824.0);
}

void FormatDoubleW_GS(const double *value, char16_t *buffer, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(value != nullptr && buffer != nullptr);
  char text[1040];
  // The kind is nice with 15 significant digits. The width of size - 1 becomes a size of 1040 for
  // Nicer8_GS, which holds it to its own limit.
  sFormatStr_GS(text, sizeof text, value, kDouble_GS, kFormatNice_GS, 15);
  // Copies the text into buffer as UTF-16, with size counted in 16-bit units.
  str2wcpy_GS(buffer, text, size);
}
