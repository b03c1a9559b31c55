// Number texts: long and double parsers, validators, tokens, storage
// scaling and the normal deviate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gs/gs.h"
#include "platform_fixture.h"
#include "python_oracle.h"

namespace {

using NumberTextTest = PlatformTest;
using NumberTextDeathTest = PlatformTest;

// These are preset into the output before each call, so rows can show that the parser left the
// output alone, as it does for empty and blank text.
constexpr int32_t kUntouchedLong = 12345;
constexpr double kUntouchedDouble = 777.25;

// In the rows, a leading '<' halves the value with truncation toward zero ("<9" gives 4). One
// blank may follow it, but two give status 1. A leading '*' gives GS_S4DM with status 0. Results
// saturate at 2147483647 and at -2147483647, so "-2147483648" also gives -2147483647. Only the
// first 255 bytes are read: 250 blanks followed by "1234567" reads as 12345.
TEST_F(NumberTextTest, DecimalLongs) {
  const struct {
    std::string text;
    int16_t status;
    int32_t value;
  } cases[] = {
      {"  42  ", 0, 42},
      {"\t-15\r\n", 0, -15},
      {"+7", 0, 7},
      {"-", 0, 0},
      {"*", 0, GS_S4DM},
      {"*x", 0, GS_S4DM},
      {"<9", 0, 4},
      {"< 9", 0, 4},
      {"<-9", 0, -4},
      {"<  9", 1, GS_S4DM},
      {"12.5", 1, GS_S4DM},
      {"1 2", 1, GS_S4DM},
      {"0x10", 1, GS_S4DM},
      {"+-1", 1, GS_S4DM},
      {"99999999999", 0, 2147483647},
      {"", 0, kUntouchedLong},
      {"   ", 0, kUntouchedLong},
      // Only the first 255 bytes take part.
      {std::string(254, '0') + "7" + "garbage", 0, 7},
      {std::string(250, ' ') + "1234567", 0, 12345},
      {std::string(255, ' ') + "5", 0, kUntouchedLong},
      {"-2147483648", 0, -2147483647},
      {"-99999999999", 0, -2147483647},
      {"2147483647", 0, 2147483647},
      {"5 x", 1, GS_S4DM},
      {"- 5", 1, GS_S4DM},
  };
  for (const auto &c : cases) {
    // The output is reset for every row, so an untouched result can be told apart from one the
    // parser wrote.
    int32_t value = kUntouchedLong;
    EXPECT_EQ(sAtol_GS(c.text.c_str(), &value), c.status) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
}

// Seeded whole-number texts of every length, with white space, signs and
// leading zeros, read as python3 reads them and saturated at 2147483647
// without the sign.
TEST_F(NumberTextTest, LongsAreReadAsPythonReadsThem) {
  // The fixed seed makes the 800 texts the same on every run.
  uint64_t state = 0x2545F4914F6CDD1Dull;
  // Each call steps the xorshift state and returns a number in [0, n).
  auto next = [&state](uint32_t n) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state % n);
  };
  const char *const blanks[] = {"", " ", "\t", "  \r\n"};
  std::vector<std::string> texts, digitTexts;
  for (int i = 0; i < 800; ++i) {
    // About a third of the texts get '-', and some of the rest get '+'.
    std::string sign = next(3) == 0 ? "-" : next(5) == 0 ? "+" : "";
    // A quarter of the texts get up to 13 leading zeros, which must not change the value.
    std::string digits(next(4) == 0 ? next(14) : 0, '0');
    // One to thirteen digits, so many values go past the 32-bit range and test saturation.
    const uint32_t count = 1 + next(13);
    for (uint32_t d = 0; d < count; ++d) digits += static_cast<char>('0' + next(10));
    texts.push_back(blanks[next(4)] + sign + digits + blanks[next(4)]);
    // The oracle gets the text without its blanks; the parser gets the padded form.
    digitTexts.push_back(sign + digits);
  }
  std::string input;
  for (const std::string &t : digitTexts) input += t + "\n";
  // The script clamps the magnitude before restoring the sign, which gives the same saturation at
  // both ends.
  const std::string expected = oracle::RunPython(
      "import sys\n"
      "for t in open(sys.argv[1]).read().split():\n"
      "    v = min(abs(int(t)), 2147483647)\n"
      "    print(-v if t[0] == '-' else v)\n",
      input);
  std::ostringstream actual;
  for (const std::string &t : texts) {
    int32_t value = kUntouchedLong;
    EXPECT_EQ(sAtol_GS(t.c_str(), &value), 0) << '"' << t << '"';
    actual << value << '\n';
  }
  // Comparing the whole output at once checks the count and the order of the results as well as
  // the values.
  EXPECT_EQ(actual.str(), expected);
}

// Only the uppercase 'D' exponent letter is accepted; "1d3" fails. A leading '<' halves the value
// ("<3" gives 1.5). Results above 1e32 become 1e32 and those below -9e31 become -9e31, while
// "-1e32" and overflowing texts give GS_R8DM. Underflow gives 0. Every row with status 1 leaves
// the output untouched.
TEST_F(NumberTextTest, RealsWithDummyHalvingAndRange) {
  const struct {
    const char *text;
    int16_t status;
    double value;
  } cases[] = {
      {"1.5e3", 0, 1500.0},
      {"1.5D3", 0, 1500.0},
      {"1E+2", 0, 100.0},
      {"+.5e-3", 0, 0.0005},
      {"  -2.25 ", 0, -2.25},
      {"5.", 0, 5.0},
      {".", 0, 0.0},
      {"-.", 0, 0.0},
      {"<3", 0, 1.5},
      {"< 3", 0, 1.5},
      {"2e33", 0, 1.0e32},
      {"-5e32", 0, -9.0e31},
      {"-1e32", 0, GS_R8DM},
      {"<-2e32", 0, GS_R8DM},
      {"1e400", 0, GS_R8DM},
      {"-1e400", 0, GS_R8DM},
      {"1e-400", 0, 0.0},
      {"*", 0, GS_R8DM},
      {"*junk", 0, GS_R8DM},
      {"", 0, kUntouchedDouble},
      {"  ", 0, kUntouchedDouble},
      {"<", 0, kUntouchedDouble},
      {"e3", 1, kUntouchedDouble},
      {"1e", 1, kUntouchedDouble},
      {"1e5e3", 1, kUntouchedDouble},
      {"1d3", 1, kUntouchedDouble},
      {"1,5", 1, kUntouchedDouble},
      {"1e2.5", 1, kUntouchedDouble},
      {"-e5", 1, kUntouchedDouble},
      {"1e+", 1, kUntouchedDouble},
      {"nan", 1, kUntouchedDouble},
      {"inf", 1, kUntouchedDouble},
      {"0x10", 1, kUntouchedDouble},
      {"+-5", 1, kUntouchedDouble},
      {"-+5", 1, kUntouchedDouble},
      {"5 5", 1, kUntouchedDouble},
      {"--5", 1, kUntouchedDouble},
      {"\t1.e5\n", 0, 100000.0},
      // One sign of either kind, and only before a digit or a point.
      {"+5", 0, 5.0},
      {" +.5 ", 0, 0.5},
      {"-.5e1", 0, -5.0},
      {"+", 1, kUntouchedDouble},
      {"-", 1, kUntouchedDouble},
      {"- 5", 1, kUntouchedDouble},
      {"+e5", 1, kUntouchedDouble},
      {"+nan", 1, kUntouchedDouble},
      {"-nan", 1, kUntouchedDouble},
      {"+inf", 1, kUntouchedDouble},
      {"-inf", 1, kUntouchedDouble},
      {"infinity", 1, kUntouchedDouble},
      {"-infinity", 1, kUntouchedDouble},
  };
  for (const auto &c : cases) {
    double value = kUntouchedDouble;
    EXPECT_EQ(sAtod_GS(c.text, &value), c.status) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
  // A zero keeps the sign it was written with.
  const std::pair<const char *, bool> zeros[] = {{"-0", true}, {" -0.0e7 ", true}, {"+0", false}, {"0.", false}};
  // signbit is checked separately because -0.0 == 0.0 compares equal.
  for (const auto &[text, negative] : zeros) {
    double value = kUntouchedDouble;
    EXPECT_EQ(sAtod_GS(text, &value), 0) << '"' << text << '"';
    EXPECT_EQ(value, 0.0) << '"' << text << '"';
    EXPECT_EQ(std::signbit(value), negative) << '"' << text << '"';
  }
}

// The fixed texts cover a value one past 2^53, subnormals, the smallest subnormal, digits beyond
// double precision and exponents far out of range. Each result must match the oracle bit for bit.
TEST_F(NumberTextTest, RealsAreCorrectlyRoundedAsPythonReadsThem) {
  const std::vector<std::string> texts = {
      "0.1", "0.30000000000000004", "9007199254740993", "123456789012345678901234567890",
      "3.14159265358979323846264338327950288", "-0.000001234567890123456789", "123.456D-7",
      "2.2250738585072011e-308", "4.9e-324", "1e-310", "-1e-320", "99999999999999999999e-5",
      "8.9999999999e31", "1.0000000000000001e32", "-9.0000000000001e31", "1e30000", "1e-30000"};
  // Plain decimal texts of every length and magnitude: up to 25 digits, a
  // point anywhere, an exponent or not, a sign or not.
  std::vector<std::string> generated;
  // This seed differs from the one used for the long-integer texts, so it gives another sequence.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state](uint32_t n) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state % n);
  };
  for (int i = 0; i < 600; ++i) {
    std::string t = next(3) == 0 ? "-" : next(4) == 0 ? "+" : "";
    // point lies in [0, digits + 1], and the loop only places a '.' when d == point. So for 3
    // digits, point 3 or 4 writes no point at all.
    const uint32_t digits = 1 + next(25), point = next(digits + 2);
    for (uint32_t d = 0; d < digits; ++d) {
      if (d == point) t += '.';
      t += static_cast<char>('0' + next(10));
    }
    // Half of the texts get an exponent from -350 to 349 in either letter case, which reaches both
    // overflow and underflow.
    if (next(2) == 0) t += (next(2) ? "e" : "E") + std::to_string(static_cast<int>(next(700)) - 350);
    generated.push_back(t);
  }
  std::vector<std::string> all = texts;
  all.insert(all.end(), generated.begin(), generated.end());
  std::string input;
  for (const std::string &t : all) input += t + "\n";
  // 'D' is replaced because Python's float() does not accept it. The clamps mirror the parser's
  // range: infinity maps to -1e32, exactly -1e32 is kept, and values beyond -9e31 or 1e32 are cut
  // to those bounds.
  std::string expected = oracle::RunPython(
      "import math, struct, sys\n"
      "for t in open(sys.argv[1]).read().split():\n"
      "    v = float(t.replace('D', 'e'))\n"
      "    if math.isinf(v): v = -1.0e32\n"
      "    elif v == -1.0e32: pass\n"
      "    elif v < -9.0e31: v = -9.0e31\n"
      "    elif v > 1.0e32: v = 1.0e32\n"
      "    print(struct.pack('<d', v).hex())\n",
      input);
  std::ostringstream actual;
  // k % 4 picks the leading blank and (k / 4) % 4 the trailing one, so all 16 pairings come up in
  // turn.
  const char *const blanks[] = {"", " ", "\t", " \r\n "};
  size_t k = 0;
  for (const std::string &t : all) {
    double value = kUntouchedDouble;
    EXPECT_EQ(sAtod_GS(t.c_str(), &value), 0) << t;
    actual << oracle::Hex(&value, sizeof value) << '\n';
    // White space around the text changes nothing.
    const std::string padded = blanks[k % 4] + t + blanks[(k / 4) % 4];
    ++k;
    double paddedValue = kUntouchedDouble;
    EXPECT_EQ(sAtod_GS(padded.c_str(), &paddedValue), 0) << '"' << padded << '"';
    // Comparing the hex bytes rather than the doubles also tells a signed zero apart.
    EXPECT_EQ(oracle::Hex(&paddedValue, sizeof paddedValue), oracle::Hex(&value, sizeof value)) << '"' << padded << '"';
  }
  EXPECT_EQ(actual.str(), expected);
}

// For the integer check, the rows accept an empty text or one optional sign followed by digits.
// The real check also allows a single point, even standing alone as "." or "-.". Exponents and
// blanks fail both checks.
TEST_F(NumberTextTest, Validators) {
  const struct {
    const char *text;
    int16_t integer, real;  // statuses: 0 valid
  } cases[] = {
      {"", 0, 0},     {"12", 0, 0},   {"-12", 0, 0},  {"+5", 0, 0},    {"-", 1, 1},
      {"+", 1, 1},    {"1-", 1, 1},   {"+-1", 1, 1},  {"--1", 1, 1},   {".", 1, 0},
      {"5.", 1, 0},   {".5", 1, 0},   {"-.5", 1, 0},  {"-.", 1, 0},    {"+12.5", 1, 0},
      {"1.2.3", 1, 1}, {"1-2", 1, 1}, {"1e5", 1, 1},  {" 1", 1, 1},    {"-5-", 1, 1},
      {"1.0", 1, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(sValidate_Int_GS(c.text), c.integer) << '"' << c.text << '"';
    EXPECT_EQ(sValidate_Real_GS(c.text), c.real) << '"' << c.text << '"';
  }
}

// A lowercase "0x" reads as hexadecimal, and "0xffffffff" wraps to -1. A leading 0 reads as octal,
// so "09" stops at the 9 and gives 0. Trailing letters stop the read with flag 0, but a trailing
// blank sets flag 1. Saturation here reaches -2147483648, and empty text leaves the flag as it
// was.
TEST_F(NumberTextTest, LongsInDecimalHexadecimalAndOctal) {
  constexpr int16_t kUntouchedFlag = 7;
  const struct {
    const char *text;
    int32_t value;
    int16_t flag;
  } cases[] = {
      {"0x1F", 31, 0},
      {"0xffffffff", -1, 0},
      {"010", 8, 0},
      {"0", 0, 0},
      {"09", 0, 0},
      {"<10", 5, 0},
      {"<-7", -3, 0},
      {"<x", 0, 1},
      {"12abc", 12, 0},
      {"12 ", 12, 1},
      {"-42", -42, 0},
      {"99999999999", 2147483647, 0},
      {"-99999999999", -2147483647 - 1, 0},
      {"0X1F", 0, 1},
      {"0x", GS_S4DM, 1},
      {"", GS_S4DM, kUntouchedFlag},
  };
  for (const auto &c : cases) {
    int16_t flag = kUntouchedFlag;
    EXPECT_EQ(Atol_GS(c.text, &flag), c.value) << '"' << c.text << '"';
    EXPECT_EQ(flag, c.flag) << '"' << c.text << '"';
  }
}

TEST_F(NumberTextTest, TokensAreCutInPlace) {
  // Runs of delimiters are skipped, each token is ended in place with a NUL and the cursor moves
  // past it. Once the text is used up, every further call returns "".
  char text[] = "a,,b";
  char *cursor = text;
  EXPECT_STREQ(pcNextToken_GS(&cursor, ","), "a");
  EXPECT_STREQ(pcNextToken_GS(&cursor, ","), "b");
  EXPECT_STREQ(pcNextToken_GS(&cursor, ","), "");
  EXPECT_STREQ(pcNextToken_GS(&cursor, ","), "");

  char other[] = " ; x;y ;;";
  cursor = other;
  EXPECT_STREQ(pcNextToken_GS(&cursor, " ;"), "x");
  EXPECT_STREQ(pcNextToken_GS(&cursor, " ;"), "y");
  EXPECT_STREQ(pcNextToken_GS(&cursor, " ;"), "");
}

TEST_F(NumberTextTest, BaseAndMultiplierFillTheMiddleOfTheStorageRange) {
  double base = 0, mult = 0;
  // For kShort_GS, 0 to 100 maps onto a 65533-wide span at 0.9 * 65533 / 100 per unit, so the data
  // lands in the middle 90 percent.
  BaseMult_GS(0.0, 100.0, kShort_GS, &base, &mult);
  EXPECT_DOUBLE_EQ(mult, 0.9 * 65533.0 / 100.0);
  EXPECT_DOUBLE_EQ(base, -(-32766.0 + 3276.65) / 589.797);

  const struct {
    int16_t type;
    double low, span;
  } storage[] = {{0, -126, 253}, {1, 0, 65534}, {2, -32766, 65533}, {3, -2147483646, 4294967293}};
  // For every storage type, the data ends must map to 5 and 95 percent of the span, within a
  // millionth of the span.
  for (const auto &s : storage) {
    BaseMult_GS(-3.5, 12.25, s.type, &base, &mult);
    EXPECT_NEAR((-3.5 - base) * mult, s.low + 0.05 * s.span, 1e-6 * s.span) << s.type;
    EXPECT_NEAR((12.25 - base) * mult, s.low + 0.95 * s.span, 1e-6 * s.span) << s.type;
  }

  // A range of zero width gives base 7.5 and multiplier 1.
  BaseMultRange_GS(7.5, 7.5, -126, 253, &base, &mult);
  EXPECT_EQ(base, 7.5);
  EXPECT_EQ(mult, 1.0);
}

// The expected deviates use float literals, so exact equality shows that Norm_GS returns float
// table entries widened to double. The sign of p carries through, |p| at 0.4999 and above gives 3,
// and NaN stays NaN.
TEST_F(NumberTextTest, NormalDeviatesComeFromTheTable) {
  const struct {
    double p, z;
  } cases[] = {
      {0.25, 0.675f}, {-0.25, -0.675f}, {0.4999, 3.0}, {0.6, 3.0},    {-0.6, -3.0},
      {0.5, 3.0},     {0.0, 0.0},       {0.0025, 0.013f}, {0.3, 0.842f}, {0.495, 2.582f},
  };
  for (const auto &c : cases) EXPECT_EQ(Norm_GS(c.p), c.z) << c.p;
  EXPECT_TRUE(std::isnan(Norm_GS(std::nan(""))));
}

// Null pointers, and a storage type of 4 (outside the types 0 to 3 used above), each end the child
// process with code 1.
TEST_F(NumberTextDeathTest, NullArgumentsAndUnknownTypesAreFatal) {
  int32_t l = 0;
  double d = 0, base = 0, mult = 0;
  EXPECT_EXIT(sAtol_GS(nullptr, &l), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sAtol_GS("1", nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sAtod_GS(nullptr, &d), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sValidate_Real_GS(nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(BaseMult_GS(0, 1, 4, &base, &mult), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
