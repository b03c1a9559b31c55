// Parsing and validation of number texts.
#include <charconv>
#include <cmath>
#include <cstring>

#include "gs/gs.h"
#include "sys/sys.h"

namespace {

// Parsers look at the first 255 bytes of a text.
constexpr size_t kWorkSize = 256;

// Bounded copy: at most size - 1 bytes, always terminated, cut at a byte.
void CopyBounded(char *destination, const char *source, size_t size) {
  size_t n = strnlen(source, size - 1);
  std::memmove(destination, source, n);
  destination[n] = 0;
}

// White space of the C locale, each byte taken as unsigned: bytes of
// multi-byte UTF-8 characters never count.
bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Removes white space at both ends, in place.
void TrimBothEnds(char *text) {
  size_t n = std::strlen(text);
  while (n > 0 && IsSpace(static_cast<unsigned char>(text[n - 1]))) text[--n] = 0;
  size_t first = 0;
  while (first < n && IsSpace(static_cast<unsigned char>(text[first]))) ++first;
  if (first > 0) std::memmove(text, text + first, n - first + 1);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllIn(const char *s, size_t n, const char *set) {
  for (size_t i = 0; i < n; ++i)
    if (!s[i] || !std::strchr(set, s[i])) return false;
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
  if (!AllIn(s, n, "-+0123456789")) return false;
  size_t i = FirstNonDigit(s, n);
  if (i == n) return true;
  if (i != 0 || n == 1) return false;
  return AllDigits(s + 1, n - 1);
}

// An optional leading sign (not alone), digits, one optional '.' and
// digits; empty, "." and "-." are valid.
bool IsRealText(const char *s, size_t n) {
  if (!AllIn(s, n, "-+0123456789.")) return false;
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
double ReadReal(const char *text, size_t n) {
  char s[kWorkSize];
  std::memcpy(s, text, n);
  s[n] = 0;
  for (size_t i = 0; i < n; ++i)
    if (s[i] == 'D') s[i] = 'e';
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

// Copies and trims a text into the work buffer; false when nothing is left.
bool Prepare(char *work, const char *text) {
  CopyBounded(work, text, kWorkSize);
  TrimBothEnds(work);
  return work[0] != 0;
}

// Skips a leading '<' and one blank after it; true when it was there.
bool SkipHalving(const char *&s) {
  if (*s != '<') return false;
  ++s;
  if (*s == ' ') ++s;
  return true;
}

}  // namespace

int32_t Atol_GS(const char *text, int16_t *error) {
  TRACE_FRAME();
  if (!text[0]) return GS_S4DM;
  if (text[0] == '<') {
    const char *rest = text + 1;
    *error = AllIn(rest, std::strlen(rest), "+-0123456789.") ? 0 : 1;
    return DecimalLong(rest) / 2;
  }
  *error = AllIn(text, std::strlen(text), "+-0123456789.xABCDEFabcdef") ? 0 : 1;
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
  char work[kWorkSize];
  if (!text[0] || !Prepare(work, text)) return 0;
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

int16_t sValidate_Int_GS(const char *text) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr);
  size_t n = std::strlen(text);
  if (!AllIn(text, n, "-+0123456789")) return 1;
  return IsIntegerText(text, n < kWorkSize ? n : kWorkSize - 1) ? 0 : 1;
}

int16_t sValidate_Real_GS(const char *text) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr);
  size_t n = std::strlen(text);
  if (!AllIn(text, n, "-+0123456789.")) return 1;
  return IsRealText(text, n < kWorkSize ? n : kWorkSize - 1) ? 0 : 1;
}

int16_t sAtod_GS(const char *text, double *value) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr);
  Assert_SYS(value != nullptr);
  char work[kWorkSize];
  if (!text[0] || !Prepare(work, text)) return 0;
  if (work[0] == '*') {
    *value = GS_R8DM;
    return 0;
  }
  const char *s = work;
  bool halve = SkipHalving(s);
  size_t n = std::strlen(s);
  if (n == 0) return 0;
  if (!AllIn(s, n, "+-0123456789.eED:/")) return 1;

  int16_t kind = 0;
  if (std::strchr(s, ':')) kind = 2;       // time
  else if (std::strchr(s, '/')) kind = 3;  // date
  else if (std::strchr(s, '.') != std::strrchr(s, '.')) kind = 4;  // angle
  if (kind != 0) {
    double scanned = 0.0;
    if (sScan_GS(s, &scanned, kDouble_GS, kind) != 0) return 1;
    *value = scanned;
    return 0;
  }

  size_t m = std::strcspn(s, "eED");
  if (m == n) {
    if (!IsRealText(s, n)) return 1;
  } else if (m == 0 || m == n - 1 || !IsRealText(s, m) || !IsIntegerText(s + m + 1, n - m - 1)) {
    return 1;
  }
  double v = ReadReal(s, n);
  if (halve) v *= 0.5;
  if (!std::isfinite(v)) v = GS_R8DM;
  else if (v == GS_R8DM) {
  } else if (v < GS_R8MN) v = GS_R8MN;
  else if (v > GS_R8MX) v = GS_R8MX;
  *value = v;
  return 0;
}
