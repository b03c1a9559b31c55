// XML binding run time: value types.
#include "schemas/xbind_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "gs/gs.h"
#include "port/port_clock.h"
#include "port/port_utf16.h"

namespace xbind {

// Converts the stored UTF-16 message to UTF-8 through the port helper; the reporters pass this
// result as %2.
std::string Error::Utf8Message() const {
  std::string out;
  port::Utf16ToUtf8(message_, &out);
  return out;
}

namespace {

// Only these four XML whitespace characters count as blank; any other space character stays part
// of the text.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Widens byte by byte, so it only suits ASCII such as the formatters' output; a byte above 127
// becomes the code point of the same number, not a decoded UTF-8 character.
std::u16string Widen(const char *text) {
  std::u16string out;
  for (; *text; ++text) out.push_back(static_cast<unsigned char>(*text));
  return out;
}

// Both throw the base Error, not XmlException, with one of the shared message constants.
[[noreturn]] void NotConvertable() { throw Error(std::u16string(kNotConvertable)); }
[[noreturn]] void FormatFailure() { throw Error(std::u16string(kFormatError)); }

}  // namespace

// Schema "replace": each tab, newline and carriage return becomes one space and the length is
// unchanged, e.g. "a\tb\n" gives "a b ".
std::u16string WhiteSpaceReplace(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t &c : out)
    if (IsBlank(c)) c = u' ';
  return out;
}

// Schema "collapse": drops leading and trailing blanks and turns each inner run into one space,
// e.g. "  a \t b  " gives "a b"; pending is only set once out has text, and a trailing run never
// reaches the push of the space.
std::u16string WhiteSpaceCollapse(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  bool pending = false;
  for (char16_t c : text) {
    if (IsBlank(c)) {
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(u' ');
    pending = false;
    out.push_back(c);
  }
  return out;
}

// Resets only the two state flags; each subclass calls this first and then resets its own value.
void SchemaType::Clear() {
  empty_ = true;
  null_ = false;
}

// ------------------------------------------------------------------ strings
bool SchemaString::ToBool() const {
  // Any held text other than "", "0" and "false" is true, so "no" or " false" count as true.
  return HasValue() && !text_.empty() && text_ != u"0" && text_ != u"false";
}

std::u16string SchemaString::ToString() const { return HasValue() ? text_ : std::u16string(); }

void SchemaString::Clear() {
  SchemaType::Clear();
  text_.clear();
}

// Keeps the text unchanged; an empty text marks the value empty, and the result is HasValue(), not
// whether text was stored.
bool SchemaString::AssignText(std::u16string_view text) {
  text_.assign(text);
  empty_ = text_.empty();
  return HasValue();
}

// Copies both flags and, only when the source holds a value, its ToString form, so a number or
// date arrives in its written form.
void SchemaString::AssignValue(const SchemaType &other) {
  empty_ = other.IsEmpty();
  null_ = other.IsNull();
  text_.clear();
  if (other.HasValue()) text_ = other.ToString();
}

// Stores the collapsed text and returns true even when it is empty, unlike the plain string's
// AssignText.
bool SchemaToken::AssignText(std::u16string_view text) {
  text_ = WhiteSpaceCollapse(text);
  empty_ = text_.empty();
  return true;
}

bool SchemaNormalizedString::AssignText(std::u16string_view text) {
  text_ = WhiteSpaceReplace(text);
  empty_ = text_.empty();
  return true;
}

// Exact, case-sensitive comparison with no whitespace handling, so " red" does not match "red".
bool IsListed(std::u16string_view text, std::span<const std::u16string_view> names) {
  for (std::u16string_view name : names)
    if (text == name) return true;
  return false;
}

// Only a held value is checked; an empty or null value passes, and an unlisted one throws
// XmlException with kValidationError.
void ValidateListed(const SchemaString &value, std::span<const std::u16string_view> names) {
  if (value.HasValue() && !IsListed(value.Text(), names))
    throw XmlException(std::u16string(kValidationError));
}

// ------------------------------------------------------------------ numbers
int32_t SchemaTypeNumber::AsInt() const {
  // A NaN compares unequal to itself and gives 0; values past the int32 range clamp to its ends,
  // others truncate toward zero, e.g. -2.7 gives -2.
  double v = AsDouble();
  if (!(v == v)) return 0;
  if (v <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (v >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

int64_t SchemaTypeNumber::AsInt64() const {
  double v = AsDouble();
  if (!(v == v)) return 0;
  // The bounds are plus and minus 2^63; the int64 maximum is not exact in a double, so testing
  // with >= against 2^63 clamps before the cast could overflow.
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(v);
}

// Narrows the double form, so precision past a float's is lost.
float SchemaTypeNumber::AsFloat() const { return static_cast<float>(AsDouble()); }

// Accepts "-12.5e+3", ".5" and "5." but rejects "", ".", "1e", "+", "INF", "NaN" and trailing
// text; a leading '+' is left out of the ASCII copy, which from_chars would not accept.
bool ParseSchemaDouble(std::u16string_view text, double *value) {
  // Sign, digits with an optional point and fraction, optional exponent:
  // checked here in ASCII, converted by the locale-independent reader.
  std::string ascii;
  size_t i = 0, n = text.size();
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    if (text[i] == u'-') ascii.push_back('-');
    ++i;
  }
  size_t digits = 0;
  // digits counts integer and fraction digits together, so a number needs at least one on either
  // side of the point.
  for (; i < n && IsDigit(text[i]); ++i, ++digits) ascii.push_back(static_cast<char>(text[i]));
  if (i < n && text[i] == u'.') {
    ascii.push_back('.');
    for (++i; i < n && IsDigit(text[i]); ++i, ++digits) ascii.push_back(static_cast<char>(text[i]));
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    ascii.push_back('e');
    ++i;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) ascii.push_back(static_cast<char>(text[i++]));
    size_t exponent = 0;
    for (; i < n && IsDigit(text[i]); ++i, ++exponent) ascii.push_back(static_cast<char>(text[i]));
    if (exponent == 0) return false;
  }
  if (i != n) return false;
  double result = 0.0;
  auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), result);
  // from_chars failures, unread characters and results that overflow to infinity, e.g. "1e400",
  // are all rejected.
  if (error != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(result))
    return false;
  // A text of non-zero digits that comes out as zero has underflowed.
  if (result == 0.0 && ascii.find_first_of("123456789") < ascii.find('e')) return false;
  *value = result;
  return true;
}

std::u16string FormatSchemaDouble(double value) {
  char buffer[1040];
  // Formats through the GS library with kFormatNice_GS and 15, then widens its ASCII result.
  sFormatStr_GS(buffer, sizeof buffer, &value, kDouble_GS, kFormatNice_GS, 15);
  return Widen(buffer);
}

std::u16string FormatExactDouble(double value) {
  // Fixed-point where that stays short (every value of ordinary size),
  // else the exponent form; either with the fewest digits that read back.
  char buffer[400];
  // to_chars without a precision writes the shortest digits that read back; fixed text over 24
  // characters switches to scientific, e.g. 1e30 gives "1e+30" while 0.001 stays "0.001".
  std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (written.ec != std::errc() || written.ptr - buffer > 24)
    written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  // A failed conversion gives an empty text.
  return written.ec == std::errc() ? std::u16string(buffer, written.ptr) : std::u16string();
}

// Non-finite values give empty text; decimals = floor(log10(2251799813685247) - log10|v|), e.g.
// 123.456: 15.35 - 2.09 = 13.26, so 13 decimals, "123.4560000000000" trimmed to "123.456"; zero
// keeps 15 and ends as "0".
std::u16string FormatSchemaDecimal(double value) {
  if (!std::isfinite(value)) return std::u16string();
  // Decimals: what a 52-bit mantissa carries beyond the integer digits.
  int decimals = 15;
  if (value != 0.0) {
    double room = std::log10(2251799813685247.0) - std::log10(std::fabs(value));
    // Values of about 2.25e15 and up get no decimals at all.
    decimals = room > 0.0 ? static_cast<int>(room) : 0;
  }
  // Fixed notation as printf's "%.*f" writes it, of which at most 47
  // characters are kept; to_chars needs room for the whole expansion.
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  size_t length = error == std::errc() ? static_cast<size_t>(end - buffer) : 0;
  if (length > 47) length = 47;
  std::string_view text(buffer, length);
  // Zeros are trimmed only when a point is present, so "1200" keeps its zeros and an empty text
  // from a failed conversion never reaches back().
  if (text.find('.') != std::string_view::npos) {
    while (text.back() == '0') text.remove_suffix(1);
    if (text.back() == '.') text.remove_suffix(1);
  }
  return std::u16string(text.begin(), text.end());
}

SchemaDecimal::SchemaDecimal(double value) : SchemaDouble(value) {
  // A non-finite decimal is stored but marked null rather than rejected.
  if (!std::isfinite(value)) null_ = true;
}

std::u16string SchemaDecimal::ToString() const {
  return HasValue() ? FormatSchemaDecimal(number_) : std::u16string();
}

// Sets the number as held and not empty; Exact builds on this and adds exact_.
SchemaDouble::SchemaDouble(double value) {
  number_ = value;
  holds_ = true;
  empty_ = false;
}

// Rejects NaN and infinity with XmlException kNotFinite; an exact value then writes through
// FormatExactDouble, not the GS formatting.
SchemaDouble SchemaDouble::Exact(double value) {
  if (!std::isfinite(value)) throw XmlException(std::u16string(kNotFinite));
  SchemaDouble exact(value);
  exact.exact_ = true;
  return exact;
}

bool SchemaDouble::ToBool() const { return HasValue() && number_ != 0.0; }

std::u16string SchemaDouble::ToString() const {
  if (!HasValue()) return std::u16string();
  return exact_ ? FormatExactDouble(number_) : FormatSchemaDouble(number_);
}

void SchemaDouble::Clear() {
  SchemaType::Clear();
  number_ = 0.0;
  holds_ = false;
}

// Blank text clears and returns false; bad text throws before any field changes, so the old value
// stays; holds_ follows null_, so text assigned to a null value is stored but not held.
bool SchemaDouble::AssignText(std::u16string_view text) {
  std::u16string collapsed = WhiteSpaceCollapse(text);
  if (collapsed.empty()) {
    Clear();
    return false;
  }
  double value = 0.0;
  if (!ParseSchemaDouble(collapsed, &value)) NotConvertable();
  number_ = value;
  empty_ = false;
  holds_ = !null_;
  return HasValue();
}

// Numbers come through AsDouble, other types through their collapsed text; a parse failure throws
// before any field changes, and a source with no value gives 0.0 with the source's flags.
void SchemaDouble::AssignValue(const SchemaType &other) {
  bool empty = other.IsEmpty(), null = other.IsNull();
  double value = 0.0;
  if (other.HasValue()) {
    if (const SchemaTypeNumber *number = other.NumberView()) {
      value = number->AsDouble();
    } else {
      std::u16string text = WhiteSpaceCollapse(other.ToString());
      if (!ParseSchemaDouble(text, &value)) NotConvertable();
    }
  }
  number_ = value;
  empty_ = empty;
  null_ = null;
  holds_ = HasValue();
}

// ------------------------------------------------------------------ booleans
std::u16string SchemaBoolean::ToString() const {
  if (!HasValue()) return {};
  return value_ ? u"true" : u"false";
}

void SchemaBoolean::Clear() {
  SchemaType::Clear();
  value_ = false;
}

// After collapsing, only "true" and "1" give true; any other non-blank text, "yes" included, gives
// false without an error.
bool SchemaBoolean::AssignText(std::u16string_view text) {
  std::u16string collapsed = WhiteSpaceCollapse(text);
  if (collapsed.empty()) {
    Clear();
    return false;
  }
  value_ = collapsed == u"true" || collapsed == u"1";
  empty_ = false;
  return HasValue();
}

// Uses the source's ToBool, so a string "false" gives false and a number gives whether it is
// non-zero.
void SchemaBoolean::AssignValue(const SchemaType &other) {
  empty_ = other.IsEmpty();
  null_ = other.IsNull();
  value_ = other.HasValue() && other.ToBool();
}

// ------------------------------------------------------------------ calendar
namespace {

// Gregorian rule on the signed year; C++ % gives 0 for year 0 and -4, so both count as leap.
bool LeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12; every caller checks it before calling.
int DaysInMonth(int64_t year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

// A time-only parse leaves the date fields at these defaults, and a zoneless text leaves kNone
// with offset 0.
struct Fields {
  int32_t year = 0, month = 1, day = 1, hour = 0, minute = 0;
  double second = 0.0;
  ZoneMode zone = ZoneMode::kNone;
  int32_t offset = 0;
};

// Reads exactly count digits at pos.
bool Digits(std::u16string_view text, size_t &pos, size_t count, int32_t *value) {
  // Reads exactly count digits; a short text or a non-digit fails with pos unchanged.
  if (pos + count > text.size()) return false;
  int32_t v = 0;
  for (size_t k = 0; k < count; ++k) {
    char16_t c = text[pos + k];
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - u'0');
  }
  pos += count;
  *value = v;
  return true;
}

bool Expect(std::u16string_view text, size_t &pos, char16_t c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// Optional '-', then a 4 to 7 digit year with a leading zero only at 4 digits ("0099" passes,
// "00099" fails); the day is checked against the signed year, so "2023-02-29" fails and
// "2024-02-29" passes.
bool ReadDate(std::u16string_view text, size_t &pos, Fields *f) {
  bool negative = pos < text.size() && text[pos] == u'-';
  if (negative) ++pos;
  size_t start = pos;
  while (pos < text.size() && IsDigit(text[pos])) ++pos;
  size_t length = pos - start;
  if (length < 4 || length > 7 || (length > 4 && text[start] == u'0')) return false;
  int32_t year = 0;
  for (size_t k = start; k < pos; ++k) year = year * 10 + (text[k] - u'0');
  int32_t month = 0, day = 0;
  if (!Expect(text, pos, u'-') || !Digits(text, pos, 2, &month) || month < 1 || month > 12)
    return false;
  if (!Expect(text, pos, u'-') || !Digits(text, pos, 2, &day)) return false;
  int64_t calendarYear = negative ? -static_cast<int64_t>(year) : year;
  if (day < 1 || day > DaysInMonth(calendarYear, month)) return false;
  f->year = static_cast<int32_t>(calendarYear);
  f->month = month;
  f->day = day;
  return true;
}

// Needs hh:mm:ss with no leap second; hour 24 passes only as 24:00:00, and a point with no digits
// after it, "12:00:00.", fails.
bool ReadTime(std::u16string_view text, size_t &pos, Fields *f) {
  int32_t hour = 0, minute = 0, second = 0;
  if (!Digits(text, pos, 2, &hour) || !Expect(text, pos, u':') || !Digits(text, pos, 2, &minute) ||
      !Expect(text, pos, u':') || !Digits(text, pos, 2, &second))
    return false;
  if (hour > 24 || minute > 59 || second > 59) return false;
  double fraction = 0.0;
  if (pos < text.size() && text[pos] == u'.') {
    ++pos;
    size_t start = pos;
    double scale = 0.1;
    while (pos < text.size() && IsDigit(text[pos])) {
      // Only the first eight fraction digits count; later ones are read and dropped.
      if (pos - start < 8) fraction += (text[pos] - u'0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return false;
  }
  if (hour == 24 && (minute != 0 || second != 0 || fraction != 0.0)) return false;
  f->hour = hour;
  f->minute = minute;
  f->second = second + fraction;
  return true;
}

// End of text means no zone; "+00:00" and "-00:00" both become universal and write back as "Z".
bool ReadZone(std::u16string_view text, size_t &pos, Fields *f) {
  if (pos == text.size()) return true;
  if (text[pos] == u'Z') {
    ++pos;
    f->zone = ZoneMode::kUniversal;
    return true;
  }
  if (text[pos] != u'+' && text[pos] != u'-') return false;
  int sign = text[pos++] == u'-' ? -1 : 1;
  int32_t hours = 0, minutes = 0;
  if (!Digits(text, pos, 2, &hours) || !Expect(text, pos, u':') || !Digits(text, pos, 2, &minutes))
    return false;
  // The zone offsets that XML Schema allows: up to 14 hours.
  if (minutes > 59 || hours > 14 || (hours == 14 && minutes != 0)) return false;
  // Minutes east of universal time, e.g. "-05:30" gives -330.
  f->offset = sign * (hours * 60 + minutes);
  f->zone = f->offset == 0 ? ZoneMode::kUniversal : ZoneMode::kOffset;
  return true;
}

std::u16string FormatDate(int32_t year, int32_t month, int32_t day) {
  char buffer[40];
  // Negating in 64 bits keeps INT32_MIN from overflowing; the year pads to four digits after its
  // sign, e.g. 5 gives "0005" and -44 gives "-0044".
  int64_t magnitude = year < 0 ? -static_cast<int64_t>(year) : year;
  std::snprintf(buffer, sizeof buffer, "%s%04lld-%02d-%02d", year < 0 ? "-" : "",
                static_cast<long long>(magnitude), month, day);
  return Widen(buffer);
}

std::u16string FormatTime(int32_t hour, int32_t minute, double second) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:", hour, minute);
  std::string text = buffer;
  // Whole seconds write as two digits; others take six decimals, are padded to nine characters and
  // lose their trailing zeros, e.g. 5.25: "5.250000" then "05.250000" then "05.25".
  if (second == std::floor(second)) {
    std::snprintf(buffer, sizeof buffer, "%02d", static_cast<int>(second));
    text += buffer;
  } else {
    // Seconds with six decimals, written without the process locale.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, second, std::chars_format::fixed, 6);
    std::string seconds = error == std::errc() ? std::string(buffer, end) : std::string("0.000000");
    if (seconds.size() < 9) seconds.insert(0, 9 - seconds.size(), '0');
    while (!seconds.empty() && seconds.back() == '0') seconds.pop_back();
    text += seconds;
  }
  return Widen(text.c_str());
}

// Offsets write as sign, hours and minutes, e.g. -330 gives "-05:30".
std::u16string FormatZone(ZoneMode zone, int32_t offset) {
  if (zone == ZoneMode::kNone) return {};
  if (zone == ZoneMode::kUniversal) return u"Z";
  char buffer[16];
  int32_t magnitude = offset < 0 ? -offset : offset;
  std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 60,
                magnitude % 60);
  return Widen(buffer);
}

port::LocalTime Today() {
  port::LocalTime now{};
  // Falls back to 1970-01-01 when the local time cannot be read.
  if (!port::ToLocalTime(port::NowSeconds(), &now)) now = {1970, 1, 1, 0, 0, 0, 4};
  return now;
}

}  // namespace

// A calendar holding no value reads today's local date, not the stored field defaults.
int32_t SchemaTypeCalendar::Year() const { return holds_ ? year_ : Today().year; }
int32_t SchemaTypeCalendar::Month() const { return holds_ ? month_ : Today().month; }
int32_t SchemaTypeCalendar::Day() const { return holds_ ? day_ : Today().day; }

template <CalendarKind Kind>
SchemaCalendar<Kind>::SchemaCalendar(int32_t year, int32_t month, int32_t day)
  requires(Kind != CalendarKind::kTime)
    : SchemaCalendar() {
  // Checks month and day against that month's length, so (2023, 2, 29) throws Error with
  // kFormatError.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) FormatFailure();
  year_ = year;
  month_ = month;
  day_ = day;
  holds_ = true;
  empty_ = false;
}

template <CalendarKind Kind>
SchemaCalendar<Kind>::SchemaCalendar(int32_t hour, int32_t minute, double second)
  requires(Kind == CalendarKind::kTime)
    : SchemaCalendar() {
  // Seconds must lie in [0, 60), which a NaN fails; hour 24 only passes as exactly 24:00:00.
  if (hour < 0 || hour > 24 || minute < 0 || minute > 59 || !(second >= 0.0 && second < 60.0) ||
      (hour == 24 && (minute != 0 || second != 0.0)))
    FormatFailure();
  hour_ = hour;
  minute_ = minute;
  second_ = second;
  holds_ = true;
  empty_ = false;
}

template <CalendarKind Kind>
void SchemaCalendar<Kind>::SetZone(ZoneMode zone, int32_t offsetMinutes) {
  // A zero offset becomes universal, and only offset mode keeps the minutes; the range of the
  // offset is not checked here.
  if (zone == ZoneMode::kOffset && offsetMinutes == 0) zone = ZoneMode::kUniversal;
  zone_ = zone;
  offset_ = zone == ZoneMode::kOffset ? offsetMinutes : 0;
}

template <CalendarKind Kind>
std::u16string SchemaCalendar<Kind>::ToString() const {
  // The kind picks the parts: "2024-02-29" for a date, "13:05:07.5" for a time, both joined by 'T'
  // for a dateTime, then any zone.
  if (!HasValue()) return {};
  std::u16string out;
  if (Kind != CalendarKind::kTime) out = FormatDate(year_, month_, day_);
  if (Kind == CalendarKind::kDateTime) out += u'T';
  if (Kind != CalendarKind::kDate) out += FormatTime(hour_, minute_, second_);
  return out + FormatZone(zone_, offset_);
}

template <CalendarKind Kind>
void SchemaCalendar<Kind>::Clear() {
  SchemaType::Clear();
  year_ = 0;
  month_ = day_ = 1;
  hour_ = minute_ = 0;
  second_ = 0.0;
  zone_ = ZoneMode::kNone;
  offset_ = 0;
  holds_ = false;
}

template <CalendarKind Kind>
bool SchemaCalendar<Kind>::AssignText(std::u16string_view text) {
  // Blank text clears and returns false; any mismatch throws kFormatError before a field changes,
  // so the old value stays.
  std::u16string collapsed = WhiteSpaceCollapse(text);
  if (collapsed.empty()) {
    Clear();
    return false;
  }
  Fields f;
  size_t pos = 0;
  bool ok = true;
  if (Kind != CalendarKind::kTime) ok = ReadDate(collapsed, pos, &f);
  if (ok && Kind == CalendarKind::kDateTime) ok = Expect(collapsed, pos, u'T');
  if (ok && Kind != CalendarKind::kDate) ok = ReadTime(collapsed, pos, &f);
  // Requires every character consumed, so "2024-01-01Zx" fails even though the zone itself was
  // read.
  ok = ok && ReadZone(collapsed, pos, &f) && pos == collapsed.size();
  if (!ok) FormatFailure();
  year_ = f.year;
  month_ = f.month;
  day_ = f.day;
  hour_ = f.hour;
  minute_ = f.minute;
  second_ = f.second;
  zone_ = f.zone;
  offset_ = f.offset;
  empty_ = false;
  holds_ = !null_;
  return HasValue();
}

template <CalendarKind Kind>
void SchemaCalendar<Kind>::AssignValue(const SchemaType &other) {
  // A calendar source gives every field through its accessors, so a source of another kind fills
  // the parts it lacks from its own accessors.
  if (other.HasValue()) {
    if (const SchemaTypeCalendar *calendar = other.CalendarView()) {
      // Takes over the fields the source holds.
      year_ = calendar->Year();
      month_ = calendar->Month();
      day_ = calendar->Day();
      hour_ = calendar->Hour();
      minute_ = calendar->Minute();
      second_ = calendar->Second();
      zone_ = calendar->Zone();
      offset_ = calendar->OffsetMinutes();
    } else {
      // Builds a calendar of this kind from the source's text and copies it whole; the flags below
      // then come from the source.
      SchemaCalendar parsed(other.ToString());
      *this = parsed;
    }
  } else {
    Clear();
  }
  empty_ = other.IsEmpty();
  null_ = other.IsNull();
  holds_ = HasValue();
}

// Explicit instantiations give other translation units the members of all three kinds defined
// here.
template class SchemaCalendar<CalendarKind::kDate>;
template class SchemaCalendar<CalendarKind::kTime>;
template class SchemaCalendar<CalendarKind::kDateTime>;

}  // namespace xbind
