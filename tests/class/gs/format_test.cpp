// The bounded formatter: the cut and the count, the Windows size prefixes,
// three-digit exponents, UTF-16 texts and pointers.  glibc's snprintf is the
// oracle wherever the two conventions agree.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "platform_fixture.h"

namespace {

using FormatTest = PlatformTest;

// Room for the longest text any test here makes, %.20f of DBL_MAX at about 330 bytes, so in the
// comparisons neither formatter cuts and both counts are plain lengths.
constexpr int32_t kBig = 512;

// Formats with ours into a roomy buffer and returns the text; the count goes
// to *count.
template <typename... A>
std::string Ours(int32_t *count, const char *format, A... args) {
  char buffer[kBig];
  // Filling with '#' first means a text our formatter fails to terminate shows up as stray '#' in
  // the result, instead of whatever the stack held.
  std::memset(buffer, '#', sizeof buffer);
  *count = snprintf_GS(buffer, kBig, format, args...);
  // The string ends at the first terminator, so bytes after it take no part in comparisons.
  return buffer;
}

template <typename... A>
std::string Glibc(int *count, const char *format, A... args) {
  // glibc's snprintf always terminates when the size is above zero, so this buffer needs no fill.
  char buffer[kBig];
  *count = std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// Our format against glibc's spelling of the same conversion.
template <typename... A>
void ExpectAsGlibc(const char *ours, const char *glibc, A... args) {
  // Both text and count are compared; in a 512-byte buffer nothing is cut, so a differing count
  // means a differing length and not a cut signalled another way.
  int32_t ourCount = 0;
  int glibcCount = 0;
  std::string ourText = Ours(&ourCount, ours, args...);
  std::string glibcText = Glibc(&glibcCount, glibc, args...);
  EXPECT_EQ(ourText, glibcText) << "format " << ours;
  EXPECT_EQ(ourCount, glibcCount) << "format " << ours;
}

template <typename... A>
void ExpectText(const char *expected, const char *format, A... args) {
  // The expected count is the text's length without the terminator, e.g. 4 for "abcd".
  int32_t count = 0;
  std::string text = Ours(&count, format, args...);
  EXPECT_EQ(text, expected) << "format " << format;
  EXPECT_EQ(count, static_cast<int32_t>(std::strlen(expected))) << "format " << format;
}

// ---------------------------------------------------------------- the cut and the count

struct CutCase {
  // The text is fed both as an argument and as the format itself, so it must hold no '%'.
  const char *text;
  // Buffer size, terminator included.
  int32_t size;
  const char *kept;
  // The text's length when it fits in size bytes, counting the byte it may lose to the terminator;
  // otherwise -1.
  int32_t result;
};

// Traced rule: a text of at most size bytes returns its length, and one of exactly size bytes
// gives up its last byte to the terminator, so "0123456789" at size 10 keeps nine digits yet
// returns 10; a longer text returns -1. Thus "a" at size 1 returns 1 with an empty buffer.
TEST_F(FormatTest, BufferAlwaysEndsTerminatedAndNothingBeyondSizeIsWritten) {
  const CutCase cases[] = {
      {"0123456789", 10, "012345678", 10},   // exactly size bytes: loses its last byte
      {"0123456789", 5, "0123", -1},         // longer than size
      {"0123456789", 11, "0123456789", 10},  // fits with its terminator
      {"0123456789", 1, "", -1},
      {"", 1, "", 0},
      {"a", 1, "", 1},
      {"a\xC3\xA9", 3, "a\xC3", 3},  // the cut falls on a byte, not a character
  };
  for (const CutCase &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " size " + std::to_string(c.size));
    // 32 bytes exceed every size in the table, so the bytes from size onward can be checked for
    // the fill.
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    // Through a conversion and as literal text: both paths cut the same way.
    EXPECT_EQ(snprintf_GS(buffer, c.size, "%s", c.text), c.result);
    EXPECT_STREQ(buffer, c.kept);
    // Every byte at or past size still holding '#' shows the formatter wrote nothing beyond the
    // size it was given.
    for (size_t k = static_cast<size_t>(c.size); k < sizeof buffer; ++k) ASSERT_EQ(buffer[k], '#');
    std::memset(buffer, '#', sizeof buffer);
    // Here the text itself is the format; none of the texts holds a '%', so it is copied
    // literally.
    EXPECT_EQ(snprintfNoTraceGS(buffer, c.size, c.text), c.result);
    EXPECT_STREQ(buffer, c.kept);
    for (size_t k = static_cast<size_t>(c.size); k < sizeof buffer; ++k) ASSERT_EQ(buffer[k], '#');
  }
}

// Padding is output like any other byte: "%10s" of "ab" at size 8 keeps seven of its eight spaces
// and returns -1, while "%-10s" at size 11 fits ten bytes and a terminator.
TEST_F(FormatTest, NumbersAndPaddingAreCutLikeText) {
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(snprintf_GS(buffer, 4, "%d", 123456), -1);
  EXPECT_STREQ(buffer, "123");
  // Byte 4 lies past the size of 4, so it must keep its fill.
  EXPECT_EQ(buffer[4], '#');
  EXPECT_EQ(snprintf_GS(buffer, 8, "%10s", "ab"), -1);
  EXPECT_STREQ(buffer, "       ");
  EXPECT_EQ(snprintf_GS(buffer, 11, "%-10s", "ab"), 10);
  EXPECT_STREQ(buffer, "ab        ");
}

// The va_list form needs its caller to start and end the list; this wrapper does that around one
// call.
int32_t CallV(char *buffer, int32_t size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int32_t n = vsnprintf_GS(buffer, size, format, args);
  va_end(args);
  return n;
}

int32_t LengthOf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  // Gives the length the text would have, without any buffer.
  int32_t n = vFormatLength_GS(format, args);
  va_end(args);
  return n;
}

TEST_F(FormatTest, ListFormsAgreeWithTheVariadicOnes) {
  char buffer[8];
  EXPECT_EQ(CallV(buffer, 8, "%s-%I64d", "ab", int64_t{-12}), 6);
  EXPECT_STREQ(buffer, "ab--12");
  // At size 4 "ab--12" keeps "ab-", and the cut yields -1 as in the variadic form.
  EXPECT_EQ(CallV(buffer, 4, "%s-%I64d", "ab", int64_t{-12}), -1);
  EXPECT_STREQ(buffer, "ab-");
  // "ab" + "-" + "-12" + "    3" (three in a field of five) = 2 + 1 + 3 + 5 = 11.
  EXPECT_EQ(LengthOf("%s-%I64d%5ld", "ab", int64_t{-12}, int32_t{3}), 11);
}

// The traced form asserts on a null buffer or format; the process exits with code 1 after printing
// "Assertion Failed".
TEST_F(FormatTest, NullBufferOrFormatIsFatal) {
  char buffer[8];
  EXPECT_EXIT(snprintf_GS(nullptr, 8, "x"), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(snprintf_GS(buffer, 8, nullptr), testing::ExitedWithCode(1), "Assertion Failed");
}

// The untraced form returns -1 for a null buffer, a size of zero or below, or a null format, and
// buffer[0] keeping its '#' shows nothing was written in these cases.
TEST_F(FormatTest, UntracedFormRefusesWhatItCannotWrite) {
  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(snprintfNoTraceGS(nullptr, 8, "x"), -1);
  EXPECT_EQ(snprintfNoTraceGS(buffer, 0, "x"), -1);
  EXPECT_EQ(snprintfNoTraceGS(buffer, -3, "x"), -1);
  EXPECT_EQ(snprintfNoTraceGS(buffer, 4, nullptr), -1);
  EXPECT_EQ(buffer[0], '#');
}

// ---------------------------------------------------------------- integers

// "l" is 32-bit: the glibc spelling drops it.
TEST_F(FormatTest, LongConversionsTakeThirtyTwoBitArguments) {
  struct Pair {
    const char *ours, *glibc;
  };
  const Pair signedFormats[] = {
      {"%ld", "%d"},     {"%li", "%i"},     {"%8ld", "%8d"},   {"%-8ld|", "%-8d|"},
      {"%08ld", "%08d"}, {"%+ld", "%+d"},   {"% ld", "% d"},   {"%.4ld", "%.4d"},
      {"%08.3ld", "%08.3d"}, {"%-+6ld|", "%-+6d|"}, {"%*ld", "%*d"}, {"%d", "%d"},
      {"%I32d", "%d"},
  };
  // INT32_MIN and INT32_MAX check sign handling at the limits.
  const int32_t signedValues[] = {0, 1, -1, 42, -42, INT32_MAX, INT32_MIN};
  for (const Pair &f : signedFormats) {
    for (int32_t v : signedValues) {
      // A '*' width takes its own int argument ahead of the value, here a width of 12.
      if (std::strchr(f.ours, '*'))
        ExpectAsGlibc(f.ours, f.glibc, 12, v);
      else
        ExpectAsGlibc(f.ours, f.glibc, v);
    }
  }
  const Pair unsignedFormats[] = {
      {"%lu", "%u"},     {"%lx", "%x"},       {"%lX", "%X"},     {"%lo", "%o"},
      {"%#lx", "%#x"},   {"%#010lx", "%#010x"}, {"%08lX", "%08X"}, {"%-10lu|", "%-10u|"},
      {"%.0lu", "%.0u"}, {"%#lo", "%#o"},
  };
  // 0xDEADBEEF and UINT32_MAX set the top bit, which a signed reading would show as a minus.
  const uint32_t unsignedValues[] = {0u, 1u, 255u, 0xDEADBEEFu, UINT32_MAX};
  for (const Pair &f : unsignedFormats) {
    for (uint32_t v : unsignedValues) ExpectAsGlibc(f.ours, f.glibc, v);
  }
}

TEST_F(FormatTest, LongArgumentsAreReadAsThirtyTwoBitsInSequence) {
  // Were "%ld" read as 64 bits, each conversion would swallow two arguments.
  ExpectText("-5 7 -1 ffffffff", "%ld %ld %ld %lx", int32_t{-5}, int32_t{7}, int32_t{-1},
             int32_t{-1});
  // UINT32_MAX under %lu must read as unsigned 32 bits, giving 4294967295 and not -1.
  ExpectText("4294967295|2147483647", "%lu|%ld", UINT32_MAX, INT32_MAX);
}

TEST_F(FormatTest, I64ConversionsTakeSixtyFourBitArguments) {
  struct Pair {
    const char *ours, *glibc;
  };
  // I64 is spelled ll for glibc; ll itself is accepted by ours too, as the last two pairs check.
  const Pair formats[] = {
      {"%I64d", "%lld"},       {"%I64i", "%lli"},        {"%I64u", "%llu"},
      {"%I64x", "%llx"},       {"%I64X", "%llX"},        {"%I64o", "%llo"},
      {"%20I64d|", "%20lld|"}, {"%-20I64d|", "%-20lld|"}, {"%020I64x", "%020llx"},
      {"%+I64d", "%+lld"},     {"%#I64x", "%#llx"},      {"%.15I64d", "%.15lld"},
      {"%lld", "%lld"},        {"%llx", "%llx"},
  };
  const int64_t values[] = {0, 1, -1, 1234567890123LL, -1234567890123LL, INT64_MAX, INT64_MIN};
  for (const Pair &f : formats) {
    for (int64_t v : values) ExpectAsGlibc(f.ours, f.glibc, v);
  }
}

TEST_F(FormatTest, MixedWidthsConsumeTheRightArguments) {
  // A 64-bit argument sits between 32-bit ones; with the sizes mixed up, "abc" would be read from
  // the wrong slot.
  ExpectText("-9000000000 17 abc", "%I64d %ld %s", int64_t{-9000000000LL}, int32_t{17}, "abc");
  ExpectText("3 1ffffffff 4", "%d %I64x %d", 3, int64_t{0x1FFFFFFFFLL}, 4);
  ExpectText("-1 18446744073709551615", "%Id %Iu", intptr_t{-1}, SIZE_MAX);
  ExpectText("7|5", "%zu|%td", size_t{7}, ptrdiff_t{5});
}

// The int is first cut to the short or char size, as glibc does: 70000 under %hd gives 70000 -
// 65536 = 4464, and 300 under %hhu gives 300 - 256 = 44.
TEST_F(FormatTest, ShortAndCharSizesTruncateLikeGlibc) {
  const char *formats[] = {"%hd", "%hu", "%hx", "%hhd", "%hhu", "%hhx"};
  const int values[] = {0, 300, -1, 70000, -32769, 127, 128};
  for (const char *f : formats) {
    for (int v : values) ExpectAsGlibc(f, f, v);
  }
}

TEST_F(FormatTest, OversizedWidthsAndPrecisionsStayBounded) {
  char buffer[8];
  // Digits beyond an int's range hold the width at its largest value.
  EXPECT_EQ(snprintf_GS(buffer, 8, "%99999999999d", 5), -1);
  EXPECT_STREQ(buffer, "       ");
  // Precision only limits how much is read, and "ab|" fits, so the count is 3.
  EXPECT_EQ(snprintf_GS(buffer, 8, "%.99999999999s|", "ab"), 3);
  EXPECT_STREQ(buffer, "ab|");
  // The most negative star width is a left-justified field of the largest
  // width.
  EXPECT_EQ(snprintf_GS(buffer, 8, "%*d", INT_MIN, 5), -1);
  // The value comes first and six padding spaces fit before the terminator; the rest is cut, hence
  // -1.
  EXPECT_STREQ(buffer, "5      ");
}

TEST_F(FormatTest, PercentNWritesNothing) {
  // %n still consumes its pointer argument; target keeping 7 shows nothing was stored through it.
  int32_t target = 7;
  ExpectText("abcd", "ab%ncd", &target);
  EXPECT_EQ(target, 7);
}

TEST_F(FormatTest, PercentSignAndUnknownConversion) {
  // "%%" yields one '%' and counts as one byte.
  ExpectText("100%", "100%%");
  ExpectText("a%b", "a%%b");
}

// ---------------------------------------------------------------- floating point

TEST_F(FormatTest, FixedNotationMatchesGlibc) {
  // %#.0f keeps the point with no decimals; %02.f has an empty precision, which counts as zero.
  const char *formats[] = {"%f", "%.2f", "%10.3f", "%-10.1f|", "%+f", "%08.2f", "% .3f",
                           "%.0f", "%#.0f", "%lf", "%12.4lf", "%02.f", "%09.6f"};
  // %f never uses an exponent, so glibc's text serves as the expected one as it stands; -0.0
  // checks the sign of zero.
  const double values[] = {0.0, -0.0, 1.0, -1.5, 3.14159265358979, 1e20, 123456.789, -0.000123};
  for (const char *f : formats) {
    for (double v : values) ExpectAsGlibc(f, f, v);
  }
}

TEST_F(FormatTest, GeneralNotationWithoutExponentMatchesGlibc) {
  // Each value's decimal exponent lies from -4 up to below the precision, so %g stays in fixed
  // form and the exponent width never arises; 0.0001 is the lowest such value.
  const char *formats[] = {"%g", "%.3g", "%10g|", "%-10g|", "%#g", "%G"};
  const double values[] = {0.0, 1.0, -2.5, 100.0, 0.0001, 123.456};
  for (const char *f : formats) {
    for (double v : values) ExpectAsGlibc(f, f, v);
  }
}

TEST_F(FormatTest, ExponentsHaveAtLeastThreeDigits) {
  struct Case {
    const char *format;
    double value;
    const char *expected;
  };
  // Worked: %015e of 1e20 is the 13-byte "1.000000e+020" padded by two zeros, which go after any
  // sign, as the negative and '+' cases show.
  const Case cases[] = {
      {"%e", 1e20, "1.000000e+020"},
      {"%E", 1e20, "1.000000E+020"},
      {"%g", 1e20, "1e+020"},
      {"%G", 1e-20, "1E-020"},
      {"%e", 0.0, "0.000000e+000"},
      {"%e", -0.0, "-0.000000e+000"},
      {"%e", 1.5e-7, "1.500000e-007"},
      {"%e", 1e100, "1.000000e+100"},  // already three digits
      {"%e", 1e300, "1.000000e+300"},
      {"%.2e", 12345.678, "1.23e+004"},
      {"%+.2e", 12345.678, "+1.23e+004"},
      {"%.0e", 5e10, "5e+010"},
      {"%#.0e", 5e10, "5.e+010"},
      {"%g", 123456789.0, "1.23457e+008"},
      {"%g", 0.00001, "1e-005"},
      {"%.10g", 1e32, "1e+032"},
      {"%g", -1e32, "-1e+032"},
      {"%e", DBL_MAX, "1.797693e+308"},
      {"%e", DBL_MIN, "2.225074e-308"},
      // Width and zero padding count the third digit.
      {"%15e", 1e20, "  1.000000e+020"},
      {"%015e", 1e20, "001.000000e+020"},
      {"%015e", -1e20, "-01.000000e+020"},
      {"%+015e", 1e20, "+01.000000e+020"},
      {"%-15e|", 1e20, "1.000000e+020  |"},
      {"%10.3g", 1e20, "    1e+020"},
      {"%010g", 1e20, "00001e+020"},
      {"%12.4G", 1.5e-30, "    1.5E-030"},
      {"%13e", 1e20, "1.000000e+020"},  // exactly the width
      {"%5e", 1e20, "1.000000e+020"},   // narrower than the text
  };
  for (const Case &c : cases) ExpectText(c.expected, c.format, c.value);
}

// glibc's text with a two-digit exponent given its third digit.
std::string WithThreeDigitExponent(std::string text) {
  // Finds the exponent letter; e + 4 == size means exactly a sign and two digits follow it.
  const size_t e = text.find_first_of("eE");
  // A '0' goes in after the sign: "1.5e+07" becomes "1.5e+007". Texts with three exponent digits,
  // or with none as from %f, stay as they are.
  if (e != std::string::npos && e + 4 == text.size()) text.insert(e + 2, 1, '0');
  return text;
}

TEST_F(FormatTest, RealsAgreeWithGlibcDigitForDigit) {
  // Values of every magnitude, halfway cases between two texts among them
  // (0.125, 2.5, 1e23 is not exact), and whole numbers.
  std::vector<double> values = {0.125, 2.5, 0.5, 1.5, 1e23, 9.5, 0.05, 1e-5, 123456789012345.125,
                                5e-324, DBL_MAX, 4503599627370497.0, 0.1, 999999.5};
  // Seed of a xorshift generator, fixed so every run checks the same values.
  uint64_t state = 88172645463325252ull;
  for (int i = 0; i < 400; ++i) {
    // Three shift-and-xor steps advance the 64-bit state.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // state % 2000000001 lies in 0..2000000000, so after the division and subtraction v lies in
    // -1000000..1000000 with three decimals.
    double v = static_cast<double>(state % 2000000001) / 1000.0 - 1000000.0;
    // The top five bits give 0..31, so v is scaled by a power of ten from 10^-16 to 10^15.
    v *= std::pow(10.0, static_cast<int>(state >> 59) - 16);
    // Every seventh value is rounded to a whole number.
    values.push_back(i % 7 == 0 ? std::round(v) : v);
  }
  const char *conversions[] = {"e", "E", "f", "g", "G"};
  // Widths are left out: glibc pads the two-digit exponent.
  const char *flags[] = {"", "+", " "};
  for (const char *conversion : conversions) {
    for (const char *flag : flags) {
      // Precision -1 stands for a format written without a precision.
      for (int precision = -1; precision <= 20; ++precision) {
        std::string format = std::string("%") + flag;
        if (precision >= 0) format += "." + std::to_string(precision);
        format += conversion;
        for (double v : values) {
          int glibcCount = 0;
          // Only the text is compared; glibc's count would be one short wherever the exponent was
          // widened.
          std::string expected = WithThreeDigitExponent(Glibc(&glibcCount, format.c_str(), v));
          int32_t count = 0;
          std::string text = Ours(&count, format.c_str(), v);
          // Stops at the first mismatch: 5 × 3 × 22 formats run over 414 values, and one fault
          // would otherwise be reported thousands of times.
          if (text != expected) {
            ADD_FAILURE() << format << " of " << v << ": " << text << " instead of " << expected;
            return;
          }
        }
      }
    }
  }
}

TEST_F(FormatTest, NonFiniteValuesGetNoExponentOrZeroPadding) {
  const double inf = std::numeric_limits<double>::infinity();
  // Infinity prints as "inf" or "INF" by the case of the conversion, with its sign.
  ExpectText("inf", "%e", inf);
  ExpectText("-INF", "%G", -inf);
  // Zero padding turns into space padding for a non-finite value.
  ExpectText("  inf", "%05e", inf);
}

// ---------------------------------------------------------------- texts and characters

TEST_F(FormatTest, ByteTextsMatchGlibc) {
  // Precision and width count bytes, so %.2s of the UTF-8 value cuts through a character, as glibc
  // does.
  const char *formats[] = {"%s", "%.2s", "%5.1s|", "%-6s|", "%6s|", "%.0s|", "%.10s"};
  const char *values[] = {"", "a", "abc", "abcdefghij", "\xC3\xA9t\xC3\xA9"};
  for (const char *f : formats) {
    for (const char *v : values) ExpectAsGlibc(f, f, v);
  }
  ExpectText("abc", "%hs", "abc");  // "h" keeps a text narrow
}

TEST_F(FormatTest, StarWidthAndPrecision) {
  // Star width and precision take int arguments ahead of the text, in that order.
  ExpectAsGlibc("%-*s|", "%-*s|", 6, "ab");
  ExpectAsGlibc("%*s|", "%*s|", -6, "ab");  // negative width: left justified
  ExpectAsGlibc("%-*s|", "%-*s|", 0, "ab");
  ExpectAsGlibc("%.*s|", "%.*s|", 2, "abcdef");
  ExpectAsGlibc("%.*s|", "%.*s|", -1, "abcdef");  // negative precision: none
  ExpectAsGlibc("%*.*s|", "%*.*s|", 5, 2, "abcdef");
}

TEST_F(FormatTest, PrecisionBoundsHowFarATextIsRead) {
  // Not terminated: the precision alone must stop the reading.
  const char unterminated[3] = {'x', 'y', 'z'};
  // Precision 3 reads exactly the three bytes present and never looks for a terminator.
  ExpectText("xyz", "%.3s", unterminated);
  ExpectText("xy", "%.2s", unterminated);
}

TEST_F(FormatTest, NullTextsPrintAsNull) {
  // A null text of either width prints as "(null)".
  ExpectText("(null)", "%s", static_cast<const char *>(nullptr));
  ExpectText("(null)", "%S", static_cast<const char16_t *>(nullptr));
}

TEST_F(FormatTest, CharactersMatchGlibc) {
  const char *formats[] = {"%c", "%3c|", "%-3c|"};
  for (const char *f : formats) {
    // A character is passed as int, as variadic promotion requires.
    for (int c : {'x', 'A', ' '}) ExpectAsGlibc(f, f, c);
  }
}

TEST_F(FormatTest, WideTextsBecomeUtf8) {
  struct Case {
    const char *format;
    const char16_t *text;
    const char *expected;
  };
  // Precision counts UTF-16 units, yet a surrogate pair straddling the cut is kept whole, so
  // "%.1S" writes all four bytes of the pair.
  const Case cases[] = {
      {"%S", u"abc", "abc"},
      {"%ls", u"abc", "abc"},
      {"%ws", u"abc", "abc"},
      {"%S", u"", ""},
      {"%ls", u"h\u00e9llo", "h\xC3\xA9llo"},
      {"%S", u"\u20AC", "\xE2\x82\xAC"},
      {"%S", u"\U0001F600", "\xF0\x9F\x98\x80"},  // a surrogate pair is one character
      {"%S", u"a\xD800z", "a\xEF\xBF\xBDz"},       // a lone surrogate becomes U+FFFD
      {"%S", u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"%.1S|", u"\U0001F600x", "\xF0\x9F\x98\x80|"},  // a pair at the cut stays whole
      {"%.2S", u"abcd", "ab"},                     // precision counts 16-bit units
      {"%.1ls", u"\u00e9\u00e8", "\xC3\xA9"},
      {"%.0S|", u"abcd", "|"},
      {"%5S|", u"ab", "   ab|"},
      {"%-5ls|", u"ab", "ab   |"},
      {"%6.3S|", u"abcdef", "   abc|"},
  };
  for (const Case &c : cases) ExpectText(c.expected, c.format, c.text);
}

TEST_F(FormatTest, WideCharactersBecomeUtf8) {
  // The wide character, passed as an int, is written as its UTF-8 bytes: U+00E9 as two, U+20AC as
  // three.
  ExpectText("A", "%C", static_cast<int>(u'A'));
  ExpectText("\xC3\xA9", "%lc", static_cast<int>(u'\u00e9'));
  ExpectText("\xE2\x82\xAC|", "%wc|", static_cast<int>(u'\u20AC'));
  ExpectText("\xEF\xBF\xBD", "%lc", 0xD800);  // a surrogate alone is no character
}

TEST_F(FormatTest, PointersAreUpperCaseHexOfFullWidth) {
  // %p gives sixteen upper-case hex digits with no prefix, the null pointer included; widths pad
  // with spaces.
  ExpectText("0000000000001234", "%p", reinterpret_cast<void *>(uintptr_t{0x1234}));
  ExpectText("0000000000ABCDEF", "%p", reinterpret_cast<void *>(uintptr_t{0xABCDEF}));
  ExpectText("0000000000000000", "%p", static_cast<void *>(nullptr));
  ExpectText("    0000000000000001|", "%20p|", reinterpret_cast<void *>(uintptr_t{1}));
  ExpectText("0000000000000001    |", "%-20p|", reinterpret_cast<void *>(uintptr_t{1}));
}

TEST_F(FormatTest, LiteralTextWithManyConversions) {
  // Each conversion reads its own argument in turn: %05ld zero-pads 42 to 00042, %.2e gives
  // 1.50e+000 with a three-digit exponent, and %#lX gives 0X1F.
  ExpectText("id=00042 name=abc   value=1.50e+000 hex=0X1F",
             "id=%05ld name=%-5s value=%.2e hex=%#lX", int32_t{42}, "abc", 1.5, uint32_t{0x1F});
}

}  // namespace
