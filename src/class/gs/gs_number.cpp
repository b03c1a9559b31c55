// Parsing and validation of number texts.
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fast_float/fast_float.h>

#include "gs/gs.h"
#include "sys/sys.h"

namespace {

// Parsers look at the first 255 bytes of a text.
constexpr size_t kWorkSize = 256;

// White space of the C locale, each byte taken as unsigned: bytes of
// multi-byte UTF-8 characters never count.
bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Character classes of number texts, one table lookup per byte.
enum : uint8_t {
  kDigitClass = 1,
  kSignClass = 2,
  kPointClass = 4,
  kExponentClass = 8,  // e, E and D
  kColonClass = 16,
  kSlashClass = 32,
  kHexClass = 64,  // x and the letters a-f, A-F
};

constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> classes{};
  for (int c = '0'; c <= '9'; ++c) classes[c] = kDigitClass;
  classes['+'] = classes['-'] = kSignClass;
  classes['.'] = kPointClass;
  classes['e'] = classes['E'] = classes['D'] = kExponentClass;
  classes[':'] = kColonClass;
  classes['/'] = kSlashClass;
  for (int c = 'a'; c <= 'f'; ++c) classes[c] |= kHexClass;
  for (int c = 'A'; c <= 'F'; ++c) classes[c] |= kHexClass;
  classes['x'] = kHexClass;
  return classes;
}
constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

uint8_t ClassOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }

// True when every one of the n bytes is in one of the classes (a zero byte
// never is).
bool AllIn(const char *s, size_t n, uint8_t classes) {
  for (size_t i = 0; i < n; ++i)
    if (!(ClassOf(s[i]) & classes)) return false;
  return true;
}

bool AllDigits(const char *s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!IsDigit(s[i])) return false;
  return true;
}

size_t FirstNonDigit(const char *s, size_t n) {
  size_t i = 0;
  while (i < n && IsDigit(s[i])) ++i;
  return i;
}

// An optional leading sign (not alone) and digits; empty is valid.
bool IsIntegerText(const char *s, size_t n) {
  if (!AllIn(s, n, kSignClass | kDigitClass)) return false;
  size_t i = FirstNonDigit(s, n);
  if (i == n) return true;
  if (i != 0 || n == 1) return false;
  return AllDigits(s + 1, n - 1);
}

// An optional leading sign (not alone), digits, one optional '.' and
// digits; empty, "." and "-." are valid.
bool IsRealBody(const char *s, size_t n);

bool IsRealText(const char *s, size_t n) {
  if (!AllIn(s, n, kSignClass | kDigitClass | kPointClass)) return false;
  return IsRealBody(s, n);
}

// The structure of a real text whose bytes are all signs, digits and points.
bool IsRealBody(const char *s, size_t n) {
  size_t i = FirstNonDigit(s, n);
  if (i == n) return true;
  if (s[i] == '.') return AllDigits(s + i + 1, n - i - 1);
  if (i != 0 || n == 1) return false;
  size_t j = 1 + FirstNonDigit(s + 1, n - 1);
  if (j == n) return true;
  if (s[j] != '.') return false;
  return AllDigits(s + j + 1, n - j - 1);
}

// Decimal read as the C run time's atol does it on a 32-bit long: leading
// white space, a sign, digits up to the first other character, saturated
// at the limits.
int32_t DecimalLong(const char *s) {
  while (IsSpace(static_cast<unsigned char>(*s))) ++s;
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  int64_t v = 0;
  for (; IsDigit(*s); ++s) {
    v = v * 10 + (*s - '0');
    if (v > 2147483648LL) v = 2147483648LL;
  }
  if (negative) return static_cast<int32_t>(-v);
  return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// Unsigned hexadecimal or octal digits as "%lx" and "%lo" read them into a
// 32-bit long (wrapping).  False when there is no digit.
bool RadixLong(const char *s, unsigned radix, int32_t *value) {
  uint32_t v = 0;
  size_t count = 0;
  for (;; ++s, ++count) {
    char c = *s;
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else break;
    if (digit >= radix) break;
    v = v * radix + digit;
  }
  if (count == 0) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// True when a decimal text that does not fit a double is too large (rather
// than too small): the position of its first significant digit plus its
// exponent tells.
bool TooLarge(const char *s, size_t n) {
  size_t i = 0;
  if (s[i] == '-' || s[i] == '+') ++i;
  int64_t position = 0;  // decimal exponent of the first significant digit
  bool found = false, afterPoint = false;
  for (; i < n && (IsDigit(s[i]) || s[i] == '.'); ++i) {
    if (s[i] == '.') {
      afterPoint = true;
      continue;
    }
    if (!found && s[i] != '0') {
      found = true;
      if (afterPoint) --position;
    } else if (found && !afterPoint) {
      ++position;
    } else if (!found && afterPoint) {
      --position;
    }
  }
  int64_t exponent = 0;
  if (i < n) {
    bool negative = s[i + 1] == '-';
    for (size_t k = i + 1; k < n; ++k)
      if (IsDigit(s[k]) && exponent < 100000) exponent = exponent * 10 + (s[k] - '0');
    if (negative) exponent = -exponent;
  }
  return found && position + exponent > 0;
}

// Reads a validated real text as the run time's atof does, 'D' marking an
// exponent like 'e'; independent of the process locale.
double ReadReal(char *s, size_t n, size_t exponentMark) {
  if (exponentMark < n && s[exponentMark] == 'D') s[exponentMark] = 'e';
  const char *first = s[0] == '+' ? s + 1 : s;
  double v = 0.0;
  auto result = std::from_chars(first, s + n, v);
  if (result.ec == std::errc::result_out_of_range) {
    bool negative = s[0] == '-';
    if (TooLarge(s, n)) return negative ? -HUGE_VAL : HUGE_VAL;
    return negative ? -0.0 : 0.0;
  }
  if (result.ec != std::errc()) return 0.0;
  return v;
}

// The first 255 bytes of a text without the white space at both ends: its
// start in *first and its length.
size_t Trim(const char *text, size_t *first) {
  size_t last = strnlen(text, kWorkSize - 1);
  size_t start = 0;
  while (start < last && IsSpace(static_cast<unsigned char>(text[start]))) ++start;
  while (last > start && IsSpace(static_cast<unsigned char>(text[last - 1]))) --last;
  *first = start;
  return last - start;
}

// Copies the first 255 bytes of a text into the work buffer without the
// white space at both ends; the length left, 0 when nothing is.
size_t Prepare(char *work, const char *text) {
  size_t first = 0;
  const size_t n = Trim(text, &first);
  std::memcpy(work, text + first, n);
  work[n] = 0;
  return n;
}

// A real text read where it stands, without the copy of the full rules:
// white space, an optional sign followed by a digit or a point, and from
// there a decimal number (digits, one point, an exponent with 'e' or 'E'),
// then white space and the terminator, all within the first 255 bytes.
// Every such text is a valid plain real; false for any other, which the
// full rules then judge.  Texts beyond the double range are left to the
// full rules, which decide whether they are too large or too small.
bool ReadPlainReal(const char *text, double *value) {
  const char *const limit = text + strnlen(text, kWorkSize - 1);
  const char *start = text;
  while (start < limit && IsSpace(static_cast<unsigned char>(*start))) ++start;
  if (start == limit) return false;
  // One sign, then a digit or a point: this also keeps out the infinities
  // and not-a-numbers, which the reader below would take.  The byte looked
  // at is within the text or its terminator, or the 256th byte of a longer
  // text, which the reader is then not given.
  const bool sign = *start == '-' || *start == '+';
  if (!(IsDigit(start[sign]) || start[sign] == '.')) return false;
  // The reader takes a minus sign itself, not a plus.
  const char *const first = start + (*start == '+');
  double v = 0.0;
  // Correctly rounded, like std::from_chars, with less overhead per call.
  const auto result = fast_float::from_chars(first, limit, v, fast_float::chars_format::general);
  if (result.ec != std::errc() || !std::isfinite(v)) [[unlikely]]
    return false;
  for (const char *s = result.ptr; s < limit; ++s)
    if (!IsSpace(static_cast<unsigned char>(*s))) return false;
  *value = v;
  return true;
}

// A whole number read where it stands, without the copy of the full rules:
// white space, an optional sign, digits, white space and the terminator,
// all within the first 255 bytes.  False for any other text, which the full
// rules then judge; the value is read as those rules read it.
bool ReadPlainLong(const char *text, int32_t *value) {
  const char *s = text;
  const char *const limit = text + (kWorkSize - 1);
  while (s < limit && IsSpace(static_cast<unsigned char>(*s))) ++s;
  if (s == limit || *s == 0) return false;
  const bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  // Saturated as the full rules read it: at most 2147483647 without the
  // sign.  Leading zeros count for nothing; the digits after them are
  // gathered with no saturation test each: 64 bits hold ten of them, and
  // more than ten saturate whatever was gathered (unsigned, so it may wrap).
  while (s < limit && *s == '0') ++s;
  const char *const digits = s;
  uint64_t v = 0;
  for (; s < limit; ++s) {
    const unsigned digit = static_cast<unsigned char>(*s) - unsigned{'0'};
    if (digit > 9) break;
    v = v * 10 + digit;
  }
  if (s - digits > 10 || v > 2147483647u) v = 2147483647u;
  while (s < limit && IsSpace(static_cast<unsigned char>(*s))) ++s;
  if (s == limit || *s != 0) return false;
  const auto magnitude = static_cast<int32_t>(v);
  *value = negative ? -magnitude : magnitude;
  return true;
}

// A read real held within the double range that the platform keeps.
double Clamped(double v) {
  if (!std::isfinite(v)) return GS_R8DM;
  if (v == GS_R8DM) return v;
  if (v < GS_R8MN) return GS_R8MN;
  if (v > GS_R8MX) return GS_R8MX;
  return v;
}

// Skips a leading '<' and one blank after it; true when it was there.
bool SkipHalving(const char *&s) {
  if (*s != '<') return false;
  ++s;
  if (*s == ' ') ++s;
  return true;
}

// sAtol_GS by the full rules, for the texts the plain reader leaves: out of
// line, so that the common path keeps a small frame.
__attribute__((noinline)) int16_t FullAtol(const char *text, int32_t *value) {
  char work[kWorkSize];
  if (!Prepare(work, text)) return 0;
  if (work[0] == '*') {
    *value = GS_S4DM;
    return 0;
  }
  const char *s = work;
  bool halve = SkipHalving(s);
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  if (!AllDigits(s, std::strlen(s))) {
    *value = GS_S4DM;
    return 1;
  }
  // Without its sign the read is at most 2147483647, so negating is safe.
  int32_t v = DecimalLong(s);
  if (negative) v = -v;
  *value = halve ? v / 2 : v;
  return 0;
}

// sAtod_GS by the full rules, for the texts the plain reader leaves: out of
// line, so that the common path keeps a small frame.
__attribute__((noinline)) int16_t FullAtod(const char *text, double *value) {
  char work[kWorkSize];
  const size_t length = Prepare(work, text);
  if (length == 0) return 0;
  if (work[0] == '*') {
    *value = GS_R8DM;
    return 0;
  }
  const char *cursor = work;
  bool halve = SkipHalving(cursor);
  char *s = work + (cursor - work);
  size_t n = length - static_cast<size_t>(cursor - work);
  if (n == 0) return 0;
  // One pass: every byte allowed, which kinds are there, how many points,
  // where the first exponent mark stands.
  uint8_t seen = 0;
  size_t points = 0;
  size_t m = n;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = ClassOf(s[i]);
    if (!(c & (kDigitClass | kSignClass | kPointClass | kExponentClass | kColonClass | kSlashClass)))
      return 1;
    seen |= c;
    if (c & kPointClass) ++points;
    if ((c & kExponentClass) && m == n) m = i;
  }

  int16_t kind = 0;
  if (seen & kColonClass) kind = 2;       // time
  else if (seen & kSlashClass) kind = 3;  // date
  else if (points > 1) kind = 4;          // angle
  if (kind != 0) {
    double scanned = 0.0;
    if (sScan_GS(s, &scanned, kDouble_GS, kind) != 0) return 1;
    *value = scanned;
    return 0;
  }

  // Before the first exponent mark there are only signs, digits and points.
  if (m == n) {
    if (!IsRealBody(s, n)) return 1;
  } else if (m == 0 || m == n - 1 || !IsRealBody(s, m) || !IsIntegerText(s + m + 1, n - m - 1)) {
    return 1;
  }
  double v = ReadReal(s, n, m);
  if (halve) v *= 0.5;
  *value = Clamped(v);
  return 0;
}

}  // namespace

int32_t Atol_GS(const char *text, int16_t *error) {
  TRACE_FRAME();
  if (!text[0]) return GS_S4DM;
  if (text[0] == '<') {
    const char *rest = text + 1;
    *error = AllIn(rest, std::strlen(rest), kSignClass | kDigitClass | kPointClass) ? 0 : 1;
    return DecimalLong(rest) / 2;
  }
  *error = AllIn(text, std::strlen(text), kSignClass | kDigitClass | kPointClass | kHexClass) ? 0 : 1;
  if (text[0] == '0') {
    bool hex = text[1] == 'x';
    int32_t value = 0;
    if (RadixLong(hex ? text + 2 : text, hex ? 16 : 8, &value)) return value;
    *error = 1;
    return GS_S4DM;
  }
  return DecimalLong(text);
}

char *pcNextToken_GS(char **cursor, const char *delimiters) {
  TRACE_FRAME();
  char *c = *cursor;
  if (!*c) return c;
  c += std::strspn(c, delimiters);
  char *start = c;
  c += std::strcspn(c, delimiters);
  if (*c) *c++ = 0;
  *cursor = c;
  return start;
}

int16_t sAtol_GS(const char *text, int32_t *value) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr);
  Assert_SYS(value != nullptr);
  if (!text[0]) return 0;
  if (ReadPlainLong(text, value)) return 0;
  return FullAtol(text, value);
}

int16_t sValidate_Int_GS(const char *text) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr);
  size_t n = std::strlen(text);
  if (!AllIn(text, n, kSignClass | kDigitClass)) return 1;
  return IsIntegerText(text, n < kWorkSize ? n : kWorkSize - 1) ? 0 : 1;
}

int16_t sValidate_Real_GS(const char *text) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr);
  size_t n = std::strlen(text);
  if (!AllIn(text, n, kSignClass | kDigitClass | kPointClass)) return 1;
  return IsRealText(text, n < kWorkSize ? n : kWorkSize - 1) ? 0 : 1;
}

int16_t sAtod_GS(const char *text, double *value) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr);
  Assert_SYS(value != nullptr);
  // The full rules also take the empty text (success, the output left as
  // it is).
  double plain = 0.0;
  if (ReadPlainReal(text, &plain)) [[likely]] {
    *value = Clamped(plain);
    return 0;
  }
  return FullAtod(text, value);
}
