// The value formatter: kinds and styles of the format word, dummies, widths
// and string fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "platform_fixture.h"

namespace {

using ValueFormatTest = PlatformTest;
using ValueFormatDeathTest = PlatformTest;

// Passes the address of v, so type alone tells the formatter how many bytes to read and how to
// read them; size is the buffer size it is told, while the real array holds 256 bytes.
template <class T>
std::string Format(T v, GS_TYPE type, int16_t format, int16_t decimals, int32_t size = 64) {
  char text[256];
  sFormatStr_GS(text, size, &v, type, format, decimals);
  return text;
}

TEST_F(ValueFormatTest, IntegerKinds) {
  // Each kind's dummy value prints as "*".
  EXPECT_EQ(Format<int32_t>(GS_S4DM, kLong_GS, 0, 0), "*");
  EXPECT_EQ(Format<int16_t>(GS_S2DM, kShort_GS, 0, 0), "*");
  EXPECT_EQ(Format<int8_t>(GS_S1DM, kChar_GS, 0, 0), "*");
  EXPECT_EQ(Format<uint8_t>(GS_U1DM, kUChar_GS, 6, 0), "*");
  EXPECT_EQ(Format<uint16_t>(GS_U2DM, kUShort_GS, 0, 0), "*");
  EXPECT_EQ(Format<uint32_t>(GS_U4DM, kULong_GS, 0, 0), "*");
  EXPECT_EQ(Format<int64_t>(GS_S8DM, kXLong_GS, 0, 0), "*");
  EXPECT_EQ(Format<uint64_t>(GS_U8DM, kUXLong_GS, 0, 0), "*");
  EXPECT_EQ(Format<int16_t>(5, kShort_GS, 6, 0), "5");
  // Format 6 is hexadecimal: a short -2 is widened to 32 bits first, so it prints as fffffffe.
  EXPECT_EQ(Format<int16_t>(-2, kShort_GS, 6, 0), "fffffffe");
  EXPECT_EQ(Format<int32_t>(255, kLong_GS, 6, 0), "ff");
  EXPECT_EQ(Format<int8_t>(-1, kChar_GS, 6, 0), "ffffffff");  // sign-extended
  EXPECT_EQ(Format<int8_t>(-1, kChar_GS, 0x16, 0), "-1");      // hexadecimal only for 6
  EXPECT_EQ(Format<uint8_t>(200, kUChar_GS, 6, 0), "c8");
  // Format 3 prints a long as a date in year/month/day order; 0x13 gives month/day/year.
  EXPECT_EQ(Format<int32_t>(2451545, kLong_GS, 3, 0), "2000/01/01");
  EXPECT_EQ(Format<int32_t>(2451545, kLong_GS, 0x13, 0), "01/01/2000");
  EXPECT_EQ(Format<uint16_t>(65534, kUShort_GS, 0, 0), "65534");
  // Negative decimals leave an integer as plain digits.
  EXPECT_EQ(Format<uint32_t>(4000000000u, kULong_GS, 0, -5), "4000000000");
  EXPECT_EQ(Format<uint32_t>(4000000000u, kULong_GS, 6, 0), "ee6b2800");
  EXPECT_EQ(Format<int64_t>(-9000000000LL, kXLong_GS, 3, 0), "-9000000000");
  EXPECT_EQ(Format<int64_t>(255, kXLong_GS, 6, 0), "ff");
  EXPECT_EQ(Format<uint64_t>(1ULL << 63, kUXLong_GS, 0, 0), "9223372036854775808");
  EXPECT_EQ(Format<uint64_t>(GS_U8MX, kUXLong_GS, 6, 0), "fffffffffffffffe");
  // The six digits of 123456 need 7 bytes, but the size is 5, so "**" is written.
  EXPECT_EQ(Format<int32_t>(123456, kLong_GS, 0, 0, 5), "**");  // wider than the field
}

TEST_F(ValueFormatTest, RealKinds) {
  // Format 0 with positive decimals gives fixed form; -3 and -5 give exponent form with one and
  // three significant digits, -1 a whole number. Format 2 gives hours:minutes:seconds, 4 dotted
  // degrees, 3 a year as a date, 5 the shortest text, 7 a byte count. Worked: 12.5 hours is
  // 12:30:00, and 2003 + 40/365 lies 40 days past January 1, which is February 10.
  const struct {
    double v;
    int16_t format, decimals;
    const char *text;
  } cases[] = {
      {1234.5678, 0, 2, "1234.57"},
      {1234.5678, 0, -3, "1e+003"},
      {1234.5678, 0, -5, "1.23e+003"},
      {1234.5678, 0, -1, "1235"},
      {1234.5678, 1, 3, "1.235e+003"},
      {1.0 / 3.0, 0, -2, "0.3333333333"},  // nice number in the width, at most 10 digits
      {1234.5, 5, 0, "1234.5"},
      {0.1, 5, 15, "0.1"},
      {255.75, 6, 1, "255.8"},
      {255.75, 0x17, 1, "255.8"},  // byte counts only as the whole word
      {12.5, 2, 0, "12:30:00"},
      {12.5, 0x12, 2, "12.300000"},
      {12.5, 2, 2, "12:30:00.00"},
      {-45.5, 0x14, 0, "-45:30:00"},
      {-45.5, 4, 2, "-45.30.00.00"},
      {2003.0, 3, 0, "2003/01/01"},
      {2003.0, 0x13, 0, "01/01/2003"},
      {2003.0, 0x23, 0, "01/01/2003"},
      {2003.0 + 40.0 / 365.0, 0x23, 0, "02/10/2003"},
      {GS_R8DM, 2, 0, "*"},
      {3221225472.0, 7, 0, "3.00 gig"},
      {-1024.0, 7, 0, "1k"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Format(c.v, kDouble_GS, c.format, c.decimals), c.text)
        << c.v << " format " << c.format << " decimals " << c.decimals;
  // A float's dummy also prints as "*".
  EXPECT_EQ(Format<float>(GS_R4DM, kFloat_GS, 0, 2), "*");
  EXPECT_EQ(Format<float>(0.5f, kFloat_GS, 0, 2), "0.50");
  EXPECT_EQ(Format<int32_t>(GS_S4DM, kLong_GS, 7, 0), "*");
  // A long takes format 7 too: 2048 bytes is exactly 2k.
  EXPECT_EQ(Format<int32_t>(2048, kLong_GS, 7, 0), "2k");
}

TEST_F(ValueFormatTest, TimesAnglesAndBytes) {
  char text[64];
  // Time and angle get the same input: negative hours give 00:00:00 as a time but keep their sign
  // as an angle, and 0x10 turns the time into a decimal-looking text and the angle into colons.
  const struct {
    double hours;
    int16_t format, decimals;
    const char *time, *angle;
  } cases[] = {
      {12.5, 0, 0, "12:30:00", "12.30.00"},
      {12.999999, 0, 0, "13:00:00", "13.00.00"},  // seconds and minutes carry
      {12.99999, 0, 2, "12:59:59.96", "12.59.59.96"},
      {1.0 - 0.001 / 3600, 0x10, 2, "01.000000", "1:00:00.00"},  // the fraction rounds up
      {-1.5, 0, 0, "00:00:00", "-1.30.00"},
      {100.25, 0x10, 0, "100.1500", "100:15:00"},
  };
  // Worked: 12.99999 h leaves 0.99999 × 3600 = 3599.964 s, so 59 min 59.96 s at two decimals;
  // 12.999999 h leaves 3599.9964 s, which at zero decimals rounds to 60 s and carries into
  // 13:00:00.
  for (const auto &c : cases) {
    FormatTimeGS(text, sizeof text, c.format, c.decimals, c.hours);
    EXPECT_STREQ(text, c.time) << c.hours;
    FormatGrapGS(text, sizeof text, c.format, c.decimals, c.hours);
    EXPECT_STREQ(text, c.angle) << c.hours;
  }
  // Below 1024 the count is in bytes, then in k; 1048575 is 1023.999k and rounds to 1024k before
  // meg takes over at 1048576 = 1024 × 1024.
  const struct {
    double v;
    const char *text;
  } bytes[] = {{0, "0 bytes"},          {1023, "1023 bytes"},     {1024, "1k"},
               {1048575, "1024k"},      {1048576, "1.00 meg"},    {3221225472.0, "3.00 gig"}};
  for (const auto &b : bytes) {
    FormatByteGS(text, sizeof text, 7, 0, b.v);
    EXPECT_STREQ(text, b.text) << b.v;
  }
  char16_t wide[8];
  double v = 0.25;
  // "0.25" needs four units and a terminator, so 8 fits and 3 does not.
  FormatDoubleW_GS(&v, wide, 8);
  EXPECT_EQ(std::u16string(wide), u"0.25");
  FormatDoubleW_GS(&v, wide, 3);
  EXPECT_EQ(std::u16string(wide), u"");  // a text that does not fit is not cut
}

TEST_F(ValueFormatTest, WidthsAndJustification) {
  char text[16];
  int32_t v = 42;
  // Justification -1 adds no padding, 0 pads on the right, 1 splits it with the odd space on the
  // right, 2 pads on the left. A width of 0 or above the buffer becomes 15, the 16-byte buffer
  // less its terminator; a width of 1 is too narrow and gives "*".
  const struct {
    int16_t justification;
    int32_t width;
    const char *text;
  } cases[] = {{-1, 5, "42"}, {0, 5, "42   "}, {1, 5, " 42  "}, {2, 5, "   42"},
               {2, 0, "             42"},  // width 0 is the whole buffer
               {2, 99, "             42"}, {2, 1, "*"}};
  for (const auto &c : cases) {
    sFormatStrJustify_GS(text, sizeof text, &v, kLong_GS, 0, c.justification, c.width, 0);
    EXPECT_STREQ(text, c.text) << c.justification << ' ' << c.width;
  }
  // A text cut by the buffer's size is marked, not cut.
  double d = 123456.789;
  // "123456.79" needs ten bytes with its terminator, more than six.
  sFormatStr_GS(text, 6, &d, kDouble_GS, 0, 2);
  EXPECT_STREQ(text, "**");
  // The nice number fits its text to the width.
  sFormatStr_GS(text, 6, &d, kDouble_GS, 5, 0);
  EXPECT_STREQ(text, "**");
  d = 3.14159265;
  // "3.142" is five characters, the most a size of 6 holds.
  sFormatStr_GS(text, 6, &d, kDouble_GS, 5, 0);
  EXPECT_STREQ(text, "3.142");
}

TEST_F(ValueFormatTest, StringFields) {
  char text[32];
  // Width counts characters, not bytes, and a multi-byte character whose bytes run past the
  // field's end is dropped whole.
  const struct {
    std::vector<unsigned char> field;
    int32_t width;
    int16_t justification;
    const char *text;
  } cases[] = {
      {{'a', 'b', 'c', 0, 0}, 31, -1, "abc"},
      {{'a', 'b', 'c', 'd', 'e'}, 31, -1, "abcde"},  // a full field has no terminator
      {{'a', 'b', 'c', 'd'}, 2, -1, "ab"},
      {{'a', 0xC3, 0xA9, 'b'}, 2, 0, "a\xC3\xA9"},  // two characters, three bytes
      {{'a', 'b', 0xC3}, 31, -1, "ab"},  // a character past the field is left out
      {{'a', 'b', 0xE2, 0x82}, 31, -1, "ab"},
      {{'x', 0xE2, 0x82, 0xAC}, 31, -1, "x\xE2\x82\xAC"},
      {{'z'}, 31, -1, "z"},
  };
  for (const auto &c : cases) {
    // A negative type is minus the field's length in bytes, marking a byte field rather than a
    // number.
    auto type = static_cast<GS_TYPE>(-static_cast<int>(c.field.size()));
    sFormatStrJustify_GS(text, sizeof text, c.field.data(), type, 0, c.justification, c.width,
                         0);
    EXPECT_STREQ(text, c.text) << c.field.size() << ' ' << c.width;
  }
}

TEST_F(ValueFormatDeathTest, BrokenPreconditions) {
  // Each call breaks one rule of an otherwise working call: null text, null value, type 10, format
  // 8, a seventh argument of 0, format 0x33 for a double, and 0x22 for a time.
  char text[16];
  int32_t v = 1;
  double d = 1.0;
  EXPECT_EXIT(sFormatGS(nullptr, 16, &v, kLong_GS, 0, -1, 5, 0), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EXIT(sFormatGS(text, 16, nullptr, kLong_GS, 0, -1, 5, 0), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EXIT(sFormatGS(text, 16, &v, 10, 0, -1, 5, 0), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EXIT(sFormatGS(text, 16, &v, kLong_GS, 8, -1, 5, 0), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EXIT(sFormatGS(text, 16, &v, kLong_GS, 0, -1, 0, 0), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EXIT(sFormatStr_GS(text, 16, &d, kDouble_GS, 0x33, 0), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EXIT(FormatTimeGS(text, 16, 0x22, 0, 1.0), testing::ExitedWithCode(1),
              "Assertion Failed");
}

}  // namespace
