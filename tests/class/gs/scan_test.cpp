// Scanning of times, dates, angles and typed values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gs/gs.h"
#include "platform_fixture.h"

namespace {

using ValueScanTest = PlatformTest;
using ValueScanDeathTest = PlatformTest;

// GS_R8DM is the double dummy a scanner stores for empty text, a lone "*", or text it refuses.
constexpr double kFailed = GS_R8DM;

// Gives decimal hours or degrees. For example, Hms(12, 30, 15) = 12 + 0.5 + 0.0041667 =
// 12.5041667.
double Hms(double h, double m, double s) { return h + m / 60 + s / 3600; }

struct ScanCase {
  const char *text;
  int16_t format;
  int16_t status;
  double value;
};

// v starts at 777, so every case, failures included, proves the scanner stored a result. The 1e-9
// tolerance absorbs rounding of the sixtieths.
void ExpectScans(int16_t (*scanner)(const char *, int16_t, double *),
                 std::initializer_list<ScanCase> cases) {
  for (const auto &c : cases) {
    double v = 777.0;
    EXPECT_EQ(scanner(c.text, c.format, &v), c.status) << c.text << " format " << c.format;
    EXPECT_NEAR(v, c.value, 1e-9) << c.text << " format " << c.format;
  }
}

// Format 0x00 reads colon fields in which a one-digit minute or second field counts as tens:
// "12:3" is 12:30 and "12:30:5" ends in 50 seconds. Format 0x10 packs minutes and seconds as digit
// pairs after the point, so "12.30451" gives 45.1 seconds. Format 0x20 reads the pairs from the
// right of a plain number, so "93045" is 9:30:45.
TEST_F(ValueScanTest, Times) {
  ExpectScans(sScanTimeGS, {
      {"12:30:15", 0x00, 0, Hms(12, 30, 15)},
      {"12:3", 0x00, 0, 12.5},
      {"12:30:5", 0x00, 0, Hms(12, 30, 50)},
      {"12.5", 0x00, 0, Hms(12, 50, 0)},
      {"-1:30", 0x00, 0, -1.5},
      {"-0:30", 0x00, 0, 0.5},
      {"12:30:15.5", 0x00, 0, Hms(12, 30, 15.5)},
      {"7", 0x00, 0, 7.0},
      {"12:", 0x00, 0, 12.0},
      {"*", 0x00, 0, kFailed},
      {"", 0x10, 0, kFailed},
      {"12:xx", 0x00, 1, kFailed},
      // A dummy in a field is no number: one-character minutes used to be
      // multiplied into an overflow.
      {"1:*", 0x00, 1, kFailed},
      {"1:*9", 0x00, 1, kFailed},
      {"1:30:*", 0x00, 1, kFailed},
      {"12.*", 0x10, 1, kFailed},
      {"12.3045", 0x10, 0, Hms(12, 30, 45)},
      {"12.30451", 0x10, 0, Hms(12, 30, 45.1)},
      {"12.304", 0x10, 0, Hms(12, 30, 40)},
      {"12.30", 0x10, 0, 12.5},
      {"12", 0x10, 0, 12.0},
      {"123045", 0x20, 0, Hms(12, 30, 45)},
      {"1230", 0x20, 0, 12.5},
      {"93045", 0x20, 0, Hms(9, 30, 45)},
      {"930", 0x20, 0, 9.5},
      {"9", 0x20, 0, 9.0},
      {"123045.5", 0x20, 0, Hms(12, 30, 45.5)},
  });
}

// Angles accept spaces, colons, points and slashes between fields. Under 0x20 the pairs after the
// point are minutes and seconds, so "45.3" means 3 minutes. Under 0x30 the value holds degrees and
// decimal minutes: "4530.5" is 45 degrees 30.5 minutes, "30.25" is 30.25 minutes alone, and
// "45305000" carries four decimals of minutes.
TEST_F(ValueScanTest, Angles) {
  ExpectScans(sScanGrapGS, {
      {"45:30:15", 0x00, 0, Hms(45, 30, 15)},
      {"-45 30 15", 0x00, 0, -Hms(45, 30, 15)},
      {"45.30.15.5", 0x10, 0, Hms(45, 30, 15.5)},
      {"-0/30", 0x00, 0, -0.5},
      {"45:3x", 0x00, 1, kFailed},
      {"45:*", 0x00, 1, kFailed},
      {"*", 0x30, 0, kFailed},
      {"45.3015", 0x20, 0, Hms(45, 30, 15)},
      {"-45.301525", 0x20, 0, -Hms(45, 30, 15.25)},
      {"45.3", 0x20, 0, Hms(45, 3, 0)},
      {"4530.5000", 0x30, 0, 45.5 + 0.5 / 60},
      {"4530.5", 0x30, 0, 45.5 + 0.5 / 60},
      {"45.30.5", 0x30, 0, 45.5 + 0.5 / 60},
      {"-4530.5", 0x30, 0, -(45.5 + 0.5 / 60)},
      {"30.25", 0x30, 0, 30.25 / 60},
      {"45305000", 0x30, 0, 45.5 + 0.5 / 60},
      {"305000", 0x30, 0, 30.5 / 60},
      {"5000", 0x30, 0, 0.5 / 60},
      {"45x0.5", 0x30, 1, kFailed},
  });
}

// A date scans to year plus the days before it over 365; February 28 has 31 + 27 = 58 days before
// it. Formats 0x03, 0x13, 0x23 and 0x33 take year-month-day, day-month-year, month-day-year and
// day.month.year. Under 0x03 a two-digit 51 gives 1951 and 50 gives 2050, while 0x33 puts "03" in
// 1903. February 30 is held at February 28 rather than refused.
TEST_F(ValueScanTest, Dates) {
  const double feb28 = 2003.0 + 58.0 / 365.0;
  ExpectScans(sScanDateGS, {
      {"2003/01/01", 0x03, 0, 2003.0},
      {"2003-1-1", 0x03, 0, 2003.0},
      {"20030101", 0x03, 0, 2003.0},
      {"03/01/01", 0x03, 0, 2003.0},
      {"030101", 0x03, 0, 2003.0},
      {"51/01/01", 0x03, 0, 1951.0},
      {"50.1.1", 0x03, 0, 2050.0},
      {"2003/13/01", 0x03, 1, kFailed},
      {"2003/01/32", 0x03, 1, kFailed},
      {"2003/02/30", 0x03, 0, feb28},
      {"2003/a/1", 0x03, 1, kFailed},
      {"2003/1", 0x03, 1, kFailed},
      {"", 0x03, 0, kFailed},
      {"28/02/2003", 0x13, 0, feb28},
      {"02 28 2003", 0x23, 0, feb28},
      {"28.02.03", 0x33, 0, 1903.0 + 58.0 / 365.0},
      {"02282003", 0x23, 0, feb28},
      {"10203", 0x13, 0, 2003.0 + 31.0 / 365.0},
      {"10203", 0x03, 1, kFailed},
      {"1/2/3/4", 0x03, 1, kFailed},
      // Long year fields are held at the largest year, never overflowing.
      {"99999999999/1/1", 0x03, 0, 32767.0},
      {"999999999/1/1", 0x03, 0, 32767.0},
      {"1/1/99999999999", 0x13, 0, 32767.0},
  });
}

// An integer target given a value out of range stores the type's dummy, as with 300 into a char or
// -1 into an unsigned short. "-2" into an unsigned long keeps the signed bit pattern instead.
// Format 3 turns a date into a day number, and format 6 reads hexadecimal with or without 0x.
// Refused text stores the dummy and returns 1.
TEST_F(ValueScanTest, TypedValues) {
  int8_t c = 0;
  EXPECT_EQ(sScan_GS("300", &c, kChar_GS, 0), 0);
  EXPECT_EQ(c, GS_S1DM);
  EXPECT_EQ(sScan_GS("-126", &c, kChar_GS, 0), 0);
  EXPECT_EQ(c, -126);
  uint16_t us = 0;
  EXPECT_EQ(sScan_GS("-1", &us, kUShort_GS, 0), 0);
  EXPECT_EQ(us, GS_U2DM);
  int32_t l = 0;
  EXPECT_EQ(sScan_GS("2003/01/01", &l, kLong_GS, 3), 0);
  EXPECT_EQ(l, 2452641);
  EXPECT_EQ(sScan_GS("ff", &l, kLong_GS, 6), 0);
  EXPECT_EQ(l, 255);
  EXPECT_EQ(sScan_GS(" 0xFFFFFFFF", &l, kLong_GS, 6), 0);
  EXPECT_EQ(l, -1);
  EXPECT_EQ(sScan_GS("xyz", &l, kLong_GS, 6), 1);
  EXPECT_EQ(l, GS_S4DM);
  EXPECT_EQ(sScan_GS("12x", &l, kLong_GS, 0), 1);
  EXPECT_EQ(l, GS_S4DM);
  uint32_t ul = 0;
  EXPECT_EQ(sScan_GS("-2", &ul, kULong_GS, 0), 0);
  EXPECT_EQ(ul, 4294967294u);  // the bit pattern of the long
  EXPECT_EQ(sScan_GS("*", &ul, kULong_GS, 0), 0);
  EXPECT_EQ(ul, GS_U4DM);

  // Formats 2 and 4 send a double through the time and angle scanners. A float beyond its range is
  // held at GS_R4MX rather than set to the dummy.
  double d = 0;
  EXPECT_EQ(sScan_GS("1e-40", &d, kDouble_GS, 0), 0);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(sScan_GS("12:30", &d, kDouble_GS, 2), 0);
  EXPECT_EQ(d, 12.5);
  EXPECT_EQ(sScan_GS("45.30.00", &d, kDouble_GS, 4), 0);
  EXPECT_EQ(d, 45.5);
  EXPECT_EQ(sScan_GS("", &d, kDouble_GS, 0), 0);
  EXPECT_EQ(d, GS_R8DM);
  EXPECT_EQ(sScan_GS("abc", &d, kDouble_GS, 0), 1);
  EXPECT_EQ(d, GS_R8DM);
  float f = 0;
  EXPECT_EQ(sScan_GS("5e33", &f, kFloat_GS, 0), 0);
  EXPECT_EQ(f, GS_R4MX);
  EXPECT_EQ(sScan_GS("*", &f, kFloat_GS, 0), 0);
  EXPECT_EQ(f, GS_R4DM);
  EXPECT_EQ(sScan_GS("0.1", &f, kFloat_GS, 0), 0);
  EXPECT_EQ(f, 0.1f);

  // Fractions are cut toward zero, and magnitudes beyond the type are held at its largest or
  // smallest value. The exact lowest int64 is the dummy, so -1e20 maps to GS_S8MN instead. For the
  // unsigned type, 2^64 yields the dummy and negative text gives 0.
  int64_t x = 0;
  EXPECT_EQ(sScan_GS("-2.9", &x, kXLong_GS, 0), 0);
  EXPECT_EQ(x, -2);
  EXPECT_EQ(sScan_GS("1e20", &x, kXLong_GS, 0), 0);
  EXPECT_EQ(x, GS_S8MX);
  EXPECT_EQ(sScan_GS("-9223372036854775808", &x, kXLong_GS, 0), 0);
  EXPECT_EQ(x, GS_S8DM);
  EXPECT_EQ(sScan_GS("-1e20", &x, kXLong_GS, 0), 0);
  EXPECT_EQ(x, GS_S8MN);
  uint64_t ux = 0;
  EXPECT_EQ(sScan_GS("18446744073709551616", &ux, kUXLong_GS, 0), 0);
  EXPECT_EQ(ux, GS_U8DM);
  EXPECT_EQ(sScan_GS("1e20", &ux, kUXLong_GS, 0), 0);
  EXPECT_EQ(ux, GS_U8MX);
  EXPECT_EQ(sScan_GS("-5", &ux, kUXLong_GS, 0), 0);
  EXPECT_EQ(ux, 0u);
  EXPECT_EQ(sScan_GS("1e19", &ux, kUXLong_GS, 0), 0);
  EXPECT_EQ(ux, 10000000000000000000ull);

  // A negative type scans into a field of that many bytes. Shorter text is padded with zeros, and
  // longer text fills all four bytes with no terminator.
  char field[4];
  std::memset(field, 'x', sizeof field);
  EXPECT_EQ(sScan_GS("ab", field, -4, 0), 0);
  EXPECT_EQ(std::string(field, 4), std::string("ab\0\0", 4));
  EXPECT_EQ(sScan_GS("abcdef", field, -4, 0), 0);
  EXPECT_EQ(std::string(field, 4), "abcd");
}

// The number parser hands times, dates and angles to the scanner.
TEST_F(ValueScanTest, NumberTextsOfTimesDatesAndAngles) {
  double v = 0;
  EXPECT_EQ(sAtod_GS("12:30", &v), 0);
  EXPECT_EQ(v, 12.5);
  EXPECT_EQ(sAtod_GS("2003/01/01", &v), 0);
  EXPECT_EQ(v, 2003.0);
  EXPECT_EQ(sAtod_GS("45.30.00", &v), 0);
  EXPECT_EQ(v, 45.5);
  // v is reset to 1.0 so that the refused date shows a failure leaves the target untouched.
  v = 1.0;
  EXPECT_EQ(sAtod_GS("2003/13/01", &v), 1);
  EXPECT_EQ(v, 1.0);
}

// Each call breaks one precondition: null text, type 10, format 8 for a double, or a format the
// time, date or angle scanner does not accept. Each ends the process with exit code 1.
TEST_F(ValueScanDeathTest, BrokenPreconditions) {
  double d;
  EXPECT_EXIT(sScan_GS(nullptr, &d, kDouble_GS, 0), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sScan_GS("1", &d, 10, 0), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sScan_GS("1", &d, kDouble_GS, 8), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sScanTimeGS("1", 0x30, &d), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sScanDateGS("1", 0x53, &d), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sScanGrapGS("1", 0x44, &d), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
