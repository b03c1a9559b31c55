// Nice number text and rounding to significant digits.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gs/gs.h"
#include "sys/sys.h"

namespace {

constexpr int32_t kNiceSize = 64;

// The 17 significant digits of |v| (finite, not zero), correctly rounded,
// and the decimal exponent: the position of the decimal point relative to
// the first digit (1234.5 gives 4, 0.001 gives -2).
void SeventeenDigits(double v, char digits[18], int32_t *exponent) {
  char text[40];
  // d.dddddddddddddddde+xx: 22 to 24 characters, correctly rounded.
  char *end = std::to_chars(text, text + sizeof text, std::fabs(v), std::chars_format::scientific, 16).ptr;
  digits[0] = text[0];
  std::memcpy(digits + 1, text + 2, 16);
  digits[17] = 0;
  const char *p = text + 19;  // the exponent's sign
  bool negative = *p == '-';
  int32_t e = 0;
  for (++p; p < end; ++p) e = e * 10 + (*p - '0');
  *exponent = (negative ? -e : e) + 1;
}

// 10^0 to 10^26.
constexpr auto kPowersOfTen = [] {
  std::array<unsigned __int128, 27> powers{};
  powers[0] = 1;
  for (size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

// SeventeenDigits for 1e-9 <= |v| < 1e16 (the texts that can be plain),
// worked out exactly in integers: |v| = m 2^q, and the digits are
// m 10^p 2^q rounded to a whole number, ties to even, with p chosen so that
// it has 17 digits.  False outside that range.
bool ExactSeventeenDigits(double v, char digits[18], int32_t *exponent) {
  const double a = std::fabs(v);
  if (!(a >= 1e-9 && a < 1e16)) return false;
  uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int binary = static_cast<int>(bits >> 52) - 1022;  // |v| = 0.f 2^binary
  const int shift = 53 - binary;                           // |v| = m / 2^shift; -1 <= shift <= 83
  // log10(2^(binary - 1)) rounded down: the decimal exponent or one less.
  int e = ((binary - 1) * 1233) >> 12;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int p = 16 - e;  // 1 <= p <= 26
    if (p < 0 || p > 26) return false;
    // m 10^p as three 64-bit words w2 w1 w0.
    const unsigned __int128 power = kPowersOfTen[static_cast<size_t>(p)];
    const unsigned __int128 low = static_cast<unsigned __int128>(m) * static_cast<uint64_t>(power);
    const unsigned __int128 high = static_cast<unsigned __int128>(m) * static_cast<uint64_t>(power >> 64);
    const unsigned __int128 middle = (low >> 64) + static_cast<uint64_t>(high);
    const auto w0 = static_cast<uint64_t>(low);
    const auto w1 = static_cast<uint64_t>(middle);
    const auto w2 = static_cast<uint64_t>(middle >> 64) + static_cast<uint64_t>(high >> 64);
    uint64_t n = 0;
    if (shift <= 0) {
      n = w0 << -shift;  // a whole number below 2^54 times 10^p: w1, w2 are 0
    } else {
      // n = (w2 w1 w0) >> shift, and how the rest compares with a half.
      unsigned __int128 top = (static_cast<unsigned __int128>(w2) << 64) | w1;
      uint64_t rest = w0;
      int s = shift;
      if (s >= 64) {
        rest = w0 != 0;  // only whether anything is left below the half matters
        const unsigned __int128 below = s == 64 ? top : top & ((static_cast<unsigned __int128>(1) << (s - 64)) - 1);
        n = static_cast<uint64_t>(top >> (s - 64));
        // The half is bit s - 1: compare below:w0 with it.
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (s - 65 >= 0 ? s - 65 : 0);
        int compare;
        if (s == 64) compare = w0 > (uint64_t{1} << 63) ? 1 : w0 == (uint64_t{1} << 63) ? 0 : -1;
        else compare = below > half ? 1 : below < half ? -1 : (rest ? 1 : 0);
        if (compare > 0 || (compare == 0 && (n & 1))) ++n;
      } else {
        const unsigned __int128 whole = (top << (64 - s)) | (w0 >> s);
        n = static_cast<uint64_t>(whole);
        const uint64_t below = w0 & ((uint64_t{1} << s) - 1), half = uint64_t{1} << (s - 1);
        if (below > half || (below == half && (n & 1))) ++n;
      }
    }
    if (n >= 100000000000000000ull) {
      ++e;
      continue;
    }
    if (n < 10000000000000000ull) {
      --e;
      continue;
    }
    for (int i = 16; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + n % 10);
      n /= 10;
    }
    digits[17] = 0;
    *exponent = e + 1;
    return true;
  }
  return false;
}

// Removes trailing '0' digits of the n digits, keeping at least one digit;
// the count left.
int32_t DropTrailingZeros(char *digits, int32_t n) {
  while (n > 1 && digits[n - 1] == '0') digits[--n] = 0;
  return n;
}

// The plain text of the sign, the n digits and the exponent; its length.
size_t BuildPlain(char *out, bool negative, const char *digits, int32_t n, int32_t exponent) {
  char *p = out;
  if (negative) *p++ = '-';
  if (exponent <= 0) {
    *p++ = '0';
    *p++ = '.';
    for (int32_t i = 0; i < -exponent; ++i) *p++ = '0';
    for (int32_t i = 0; i < n; ++i) *p++ = digits[i];
  } else {
    for (int32_t i = 0; i < n; ++i) {
      if (i == exponent) *p++ = '.';
      *p++ = digits[i];
    }
    for (int32_t i = n; i < exponent; ++i) *p++ = '0';
  }
  *p = 0;
  return static_cast<size_t>(p - out);
}

// Cuts the digits to g (g < 17), rounding half up on the first digit cut.
void CutToSignificant(char *digits, int32_t g, int32_t *exponent) {
  bool up = digits[g] >= '5';
  digits[g] = 0;
  if (up && Raise(exponent, digits) == 1) digits[g] = 0;
}

// Clears the noise of the binary representation in the 17th digit: a run of
// nines before it rounds up, a run of zeros drops it.
void ClearSeventeenthDigit(char *digits, int32_t *exponent) {
  if (std::strncmp(digits + 11, "99999", 5) == 0) {
    digits[16] = '9';
    if (Raise(exponent, digits) == 1) digits[17] = 0;
  } else if (std::strncmp(digits + 11, "00000", 5) == 0) {
    digits[16] = '0';
  }
}

// Fits a plain text that is too long for the size into it, when the
// decimal point lies within the kept part.  False when that is impossible.
bool FitPlain(char *text, int32_t size, char *buffer) {
  const char *point = std::strchr(text, '.');
  if (!point || point - text > size - 1) return false;
  char *decider = text + (size - 1);
  if (*decider == '.') ++decider;
  bool up = *decider >= '5';
  text[size - 1] = 0;
  char *digits = text[0] == '-' ? text + 1 : text;
  int32_t ignored = 0;
  if (up && Raise(&ignored, digits) == 1) return false;
  // Zeros after the point say nothing; those before it are the number.
  if (std::strchr(text, '.')) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == '0') text[--n] = 0;
    if (n > 0 && text[n - 1] == '.') text[--n] = 0;
  }
  strcpy_GS(buffer, text, size);
  return true;
}

// Exponential text in the whole size, or the overflow mark when no
// exponent fits.
void Exponential(double v, char *buffer, int32_t size, int32_t g) {
  // d.<f decimals>e+xxx fills size - 1 bytes.  Without decimals there is
  // no point either, which leaves the place a sign needs; with decimals a
  // sign takes one of them.
  int32_t f = size - 8;
  if (f < 0) {
    strcpy_GS(buffer, "**", size);
    return;
  }
  int32_t decimals32 = std::min(f, g - 1);
  if (v < 0.0 && decimals32 == f && decimals32 > 0) --decimals32;
  int16_t decimals = static_cast<int16_t>(decimals32);
  sFormatStrJustify_GS(buffer, size, &v, kDouble_GS, 1, -1, size - 1, decimals);
}

}  // namespace

int16_t Raise(int32_t *exponent, char *digits) {
  TRACE_FRAME();
  Assert_SYS(exponent != nullptr && digits != nullptr);
  size_t n = std::strlen(digits);
  if (n == 0) return 1;
  for (size_t i = n; i-- > 0;) {
    char &c = digits[i];
    if (c == '.') continue;
    if (c == '9') {
      c = '0';
      continue;
    }
    ++c;
    return 0;
  }
  std::memmove(digits + 1, digits, n + 1);
  digits[0] = '1';
  ++*exponent;
  return 1;
}

void Nicer8_GS(double v, char *buffer, int32_t size, int16_t digits) {
  TRACE_FRAME();
  Assert_SYS(buffer != nullptr);
  Assert_SYS(size >= 1);
  if (v == GS_R8DM) {
    strcpy_GS(buffer, "*", size);
    return;
  }
  size = std::min(size, kNiceSize);
  int32_t g = digits == 0 ? 15 : (digits < 0 || digits > 17) ? 17 : digits;
  g = std::min(g, size);
  if (v == 0.0) {
    strcpy_GS(buffer, "0", size);
    return;
  }
  // Infinities and NaN have no digits: the exponential form prints them.
  if (!std::isfinite(v)) {
    Exponential(v, buffer, size, g);
    return;
  }
  char work[kNiceSize];
  int32_t e = 0;
  if (!ExactSeventeenDigits(v, work, &e)) SeventeenDigits(v, work, &e);
  if (e < -8 || e > 15 || e < -size || e > size) {
    Exponential(v, buffer, size, g);
    return;
  }
  // Both steps leave exactly g digits (a carry into a new first digit cuts
  // the last one).
  if (g < 17) CutToSignificant(work, g, &e);
  else ClearSeventeenthDigit(work, &e);
  const int32_t n = DropTrailingZeros(work, g);

  char text[kNiceSize];
  const size_t length = BuildPlain(text, v < 0.0, work, n, e);
  if (static_cast<int32_t>(length) <= size - 1) {
    std::memcpy(buffer, text, length + 1);
    return;
  }
  if (!FitPlain(text, size, buffer)) Exponential(v, buffer, size, g);
}

double dRoundSignificant_GS(double x, int32_t n) {
  if (x == 0.0 || !std::isfinite(x)) return x;
  bool negative = x < 0.0;
  double m = std::fabs(x);
  n = std::max(n, 1);
  int32_t k = 0;
  while (m > 1.0) {
    m *= 0.1;
    --k;
  }
  while (m < 0.1) {
    m *= 10.0;
    ++k;
  }
  for (int32_t i = 0; i < n; ++i) m *= 10.0;
  k += n;
  m = std::floor(m + 0.5);
  if (negative) m = -m;
  for (; k < 0; ++k) m *= 10.0;
  for (; k > 0; --k) m *= 0.1;
  return m;
}
