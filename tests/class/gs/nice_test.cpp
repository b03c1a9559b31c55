// Nice number text, its digit carry and rounding to significant digits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "platform_fixture.h"
#include "python_oracle.h"

namespace {

using NiceNumberTest = PlatformTest;
using NiceNumberDeathTest = PlatformTest;

// Returns the text Nicer8_GS writes into an 80-byte buffer, cut at the first NUL.
std::string Nice(double v, int32_t size, int16_t digits) {
  char text[80];
  // Pre-filling with '#' makes any byte the call leaves unwritten show up as '#' in the result, so
  // a row cannot pass on stale buffer contents.
  std::memset(text, '#', sizeof text);
  Nicer8_GS(v, text, size, digits);
  return text;
}

// Each row gives a value, a buffer size that counts the terminator, and a digit count where 0 asks
// for the shortest plain text. 3.14159 at size 5 has room for four characters, "3.14". Rounding
// 99.96 at a four-character cut carries to a wider text that no longer fits, so the row expects
// stars. From 1e15 up and below 1e-9, the text takes the exponential form with a three-digit
// exponent.
TEST_F(NiceNumberTest, ShortestPlainText) {
  const struct {
    double v;
    int32_t size;
    int16_t digits;
    const char *text;
  } cases[] = {
      {0.1, 16, 0, "0.1"},
      {1.0 / 3.0, 16, 0, "0.3333333333333"},
      {1234.5, 16, 0, "1234.5"},
      {100.0, 16, 0, "100"},
      {-0.5, 16, 0, "-0.5"},
      {0.0, 16, 0, "0"},
      {-0.0, 16, 0, "0"},
      {GS_R8DM, 16, 0, "*"},
      {GS_R8DM, 1, 0, ""},
      {999999999999999.0, 16, 0, "999999999999999"},
      {1.0e15, 16, 0, "1.00000000e+015"},
      {1.0e-9, 16, 0, "0.000000001"},
      {1.0e-10, 16, 0, "1.00000000e-010"},
      {-2.5e-9, 16, 0, "-0.0000000025"},
      {0.00012, 16, 0, "0.00012"},
      // A size that cuts the plain text rounds at the cut.
      {3.14159, 5, 0, "3.14"},
      {99.96, 5, 0, "**"},
      {12345.6, 5, 0, "**"},
      {-99.96, 6, 0, "**"},
      {99.96, 4, 0, "**"},
      {99.96, 2, 0, "*"},
      {5.5, 2, 0, "6"},
      // Zeros before the decimal point stay when the cut drops the point.
      {10000.4, 6, 0, "10000"},
      {12339.7, 6, 0, "12340"},
      // Significant digits.
      {1234.5, 16, 3, "1230"},
      {0.0012345, 16, 3, "0.00123"},
      {9.996, 16, 3, "10"},
      {0.1, 20, 17, "0.1"},
      {0.3, 20, 17, "0.3"},
      {12345678.999999997, 20, 17, "12345679"},
      {1.0e32, 64, 17, "1.0000000000000001e+032"},
      {123456.0, 64, 100, "123456"},
      {0.1, 64, -1, "0.1"},
      // Negative values in exponential form keep their sign inside the size.
      {-1.0e20, 16, 0, "-1.0000000e+020"},
      {-1.0e20, 8, 0, "-1e+020"},
      {-1.0e10, 8, 0, "-1e+010"},
      {1.0e10, 8, 0, "1e+010"},
      {-1.0e20, 9, 0, "-1e+020"},
      {-1.0e20, 10, 0, "-1.0e+020"},
      {-1.0e20, 16, 4, "-1.000e+020"},
      {-1.0e20, 7, 0, "**"},
      {1.0e20, 8, 0, "1e+020"},
      {1.0e100, 12, 0, "1.0000e+100"},
  };
  // On failure the message names the value, size and digit count, so one failing row can be found
  // among the rest.
  for (const auto &c : cases)
    EXPECT_EQ(Nice(c.v, c.size, c.digits), c.text) << c.v << " size " << c.size << " g " << c.digits;
}

// The significant digits (trailing zeros dropped) and the decimal exponent
// of a plain text, as "[-]digits exponent": "-0.0012" gives "-12 -2".
std::string DigitsOf(const std::string &text) {
  // The sign is split off first so the digit walk below only sees the magnitude; a text without
  // '.' gets an empty fraction.
  const bool negative = text[0] == '-';
  const std::string body = negative ? text.substr(1) : text;
  const size_t point = body.find('.');
  const std::string whole = body.substr(0, point), fraction = point == std::string::npos ? "" : body.substr(point + 1);
  std::string digits;
  int exponent = 0;
  // A whole part other than "0" sets the exponent to its length: "1234.5" gives exponent 4 and
  // digits "12345".
  if (whole != "0") {
    exponent = static_cast<int>(whole.size());
    digits = whole + fraction;
  } else {
    // With a zero whole part, the leading zeros of the fraction set a negative exponent: "0.00123"
    // has two zeros, giving exponent -2 and digits "123".
    const size_t zeros = fraction.find_first_not_of('0');
    exponent = -static_cast<int>(zeros);
    digits = fraction.substr(zeros);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return (negative ? "-" : "") + digits + " " + std::to_string(exponent);
}

// The oracle writes |v| with 17 significant digits as 0.d times 10^e, so 123.456 has e = 3. It
// cuts d to g digits, rounding half up on the next digit, and on a carry that adds a digit it
// trims to g and raises e. Lines outside -8 <= e <= 15 print "exponential" and are skipped.
TEST_F(NiceNumberTest, PlainTextsHoldTheCorrectlyRoundedDigitsCut) {
  // Values of few and of many digits across the plain range; python gives
  // the 17 correctly rounded digits, cut to g with the next digit rounding
  // half up.
  std::vector<double> values = {0.1, 0.3, 1.25, 123.456, 1e15 - 1, 99999.99999999999, 0.000123, 2.5e-8, 1.0 / 3,
                                2.0 / 3, 123456789012345.125, 0.9999999999999999, 9.5, 4503599627370497.0};
  // The fixed seed makes the xorshift sequence, and so the value list, the same on every run.
  uint64_t state = 0x2545F4914F6CDD1Dull;
  for (int i = 0; i < 500; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The range is 0 up to about 1000000 with three decimals.
    double v = static_cast<double>(state % 1000000007) / 1000.0;
    // Every third value is rounded to two decimals so that short texts are also covered.
    if (i % 3 == 0) v = std::round(v) / 100.0;  // few digits
    // The top four bits pick a power from 10^-8 to 10^7, which spreads the values across the plain
    // range.
    v *= std::pow(10.0, static_cast<int>(state >> 60) - 8);
    // Odd-numbered values are negated.
    values.push_back(i % 2 ? -v : v);
  }
  const int16_t widths[] = {15, 12, 6, 16};
  std::string input;
  for (double v : values)
    for (int16_t g : widths) input += oracle::Hex(&v, sizeof v) + " " + std::to_string(g) + "\n";
  const std::string expected = oracle::RunPython(
      "import struct, sys\n"
      "for line in open(sys.argv[1]).read().split('\\n'):\n"
      "    if not line: continue\n"
      "    h, g = line.split()\n"
      "    v = struct.unpack('<d', bytes.fromhex(h))[0]\n"
      "    g = int(g)\n"
      "    m, e = ('%.16e' % abs(v)).split('e')\n"
      "    d, e = m.replace('.', ''), int(e) + 1\n"
      "    plain = -8 <= e <= 15\n"
      "    up, d = d[g] >= '5', d[:g]\n"
      "    if up:\n"
      "        d = str(int(d) + 1)\n"
      "        if len(d) > g: d, e = d[:g], e + 1\n"
      "    d = d.rstrip('0') or '0'\n"
      "    print(('-' if v < 0 else '') + d, e if plain else 'exponential')\n",
      input);
  // The answers come back in input order, one per value and width pair, so the nested loops below
  // read them in step.
  std::istringstream answers(expected);
  for (double v : values) {
    for (int16_t g : widths) {
      std::string answer;
      std::getline(answers, answer);
      if (answer.find("exponential") != std::string::npos) continue;
      // A size of 64 is wide enough that no cut happens, so the digit count alone decides the
      // rounding.
      const std::string text = Nice(v, 64, g);
      EXPECT_EQ(DigitsOf(text), answer) << text << " for " << oracle::Hex(&v, sizeof v) << " with " << g;
    }
  }
}

// The size counts the terminator, so the text may hold at most size - 1 characters. At size 1 it
// must be empty, whatever the value.
TEST_F(NiceNumberTest, TextAlwaysEndsWithinTheSize) {
  const double values[] = {1.0 / 3.0, -2.0 / 3.0, 123456789.123, -1.0e-7, 6.02e23, 99.99};
  for (double v : values) {
    for (int32_t size = 1; size <= 24; ++size) {
      std::string text = Nice(v, size, 0);
      EXPECT_LE(text.size(), static_cast<size_t>(size - 1)) << v << " size " << size;
    }
  }
}

// The rows show Raise adding one to the last digit and carrying left over '9's and past the point.
// When the carry runs off the front, a '1' is put in front, the result is 1 and the exponent goes
// up by one ("999" gives "1000" and e = 1). An empty text gives 1 and leaves e at 0.
TEST_F(NiceNumberTest, RaiseCarries) {
  const struct {
    const char *digits;
    int16_t result;
    const char *after;
    int32_t exponent;
  } cases[] = {
      {"0.1299", 0, "0.1300", 0}, {"999", 1, "1000", 1}, {"1299", 0, "1300", 0},
      {"9.99", 1, "10.00", 1},    {"", 1, "", 0},        {"5", 0, "6", 0},
  };
  for (const auto &c : cases) {
    // The 16 bytes leave room for the extra leading digit.
    char text[16];
    std::strcpy(text, c.digits);
    // e starts at 0, so the value checked afterwards is exactly the amount Raise added.
    int32_t e = 0;
    EXPECT_EQ(Raise(&e, text), c.result) << c.digits;
    EXPECT_STREQ(text, c.after);
    EXPECT_EQ(e, c.exponent) << c.digits;
  }
}

// Rounding 987.6 to one digit carries into the next power of ten. A digit count of 0 leaves the
// value as it is, and infinity passes through. EXPECT_NEAR is used because the scaled result need
// not be exact in binary.
TEST_F(NiceNumberTest, RoundSignificant) {
  EXPECT_EQ(dRoundSignificant_GS(0.0, 3), 0.0);
  EXPECT_EQ(dRoundSignificant_GS(987.6, 1), 1000.0);
  EXPECT_EQ(dRoundSignificant_GS(5.0, 0), 5.0);
  EXPECT_NEAR(dRoundSignificant_GS(1234.5678, 3), 1230.0, 1e-9);
  EXPECT_NEAR(dRoundSignificant_GS(-0.0012345, 2), -0.0012, 1e-15);
  EXPECT_TRUE(std::isinf(dRoundSignificant_GS(HUGE_VAL, 3)));
}

// Death tests run the call in a child process, which must exit with code 1 and print "Assertion
// Failed". A null buffer and a size of 0 are both refused.
TEST_F(NiceNumberDeathTest, BrokenPreconditions) {
  char text[4];
  EXPECT_EXIT(Nicer8_GS(1.0, nullptr, 4, 0), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(Nicer8_GS(1.0, text, 0, 0), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
