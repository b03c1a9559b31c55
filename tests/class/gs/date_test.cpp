// Date and time values: splitting, building, Julian day numbers, checked
// against python3's calendar arithmetic.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "gs/gs.h"
#include "platform_fixture.h"
#include "python_oracle.h"

namespace {

using DateTimeTest = PlatformTest;
using DateTimeDeathTest = PlatformTest;

// A comparable year-month-day triple, so EXPECT_EQ can compare dates and print them on failure.
struct Ymd {
  int16_t y, m, d;
  bool operator==(const Ymd &) const = default;
};
std::ostream &operator<<(std::ostream &o, const Ymd &v) {
  return o << v.y << '-' << v.m << '-' << v.d;
}
// Also requires sBreakDate_GS to report 0 for each date it splits.
Ymd Break(double date) {
  Ymd v{};
  EXPECT_EQ(sBreakDate_GS(date, &v.y, &v.m, &v.d), 0);
  return v;
}

// A date is a decimal year: the year plus a zero-based day index over the year's length. For
// example, 1900 + 59/366 is index 59 of a 366-day year, which is 29 February. Negative values give
// year 0, 1 January.
TEST_F(DateTimeTest, BreakDate) {
  EXPECT_EQ(Break(2003.0), (Ymd{2003, 1, 1}));
  EXPECT_EQ(Break(1900.0 + 59.0 / 366.0), (Ymd{1900, 2, 29}));  // every fourth year leaps
  EXPECT_EQ(Break(2004.0 + 365.0 / 366.0), (Ymd{2004, 12, 31}));
  EXPECT_EQ(Break(2003.9999999), (Ymd{2003, 12, 31}));  // rounds to the year's length
  EXPECT_EQ(Break(10000.5), (Ymd{9999, 1, 1}));  // past year 9999: its first day
  EXPECT_EQ(Break(10000.0), (Ymd{9999, 1, 1}));
  EXPECT_EQ(Break(9999.0 + 181.0 / 365.0), (Ymd{9999, 7, 1}));  // inside year 9999: kept
  EXPECT_EQ(Break(9999.9999999), (Ymd{9999, 12, 31}));
  EXPECT_EQ(Break(-5.0), (Ymd{0, 1, 1}));
}

// Days past a month's end are held to its last day. For example, 30 February 2003 gives index 58
// of 365, which is 28 February.
TEST_F(DateTimeTest, MakeDate) {
  EXPECT_EQ(dMakeDate_GS(2003, 2, 30), 2003.0 + 58.0 / 365.0);
  EXPECT_EQ(dMakeDate_GS(2004, 12, 31), 2004.0 + 365.0 / 366.0);
  EXPECT_EQ(dMakeDate_GS(2003, 13, 0), 2003.0 + 334.0 / 365.0);  // held to 1 December
  EXPECT_EQ(dMakeDate_GS(-4, 1, 1), 0.0);
}

// Times are decimal hours. A negative time returns 1 and splits its magnitude, and 1e20 holds the
// hour at 2147483647. dMakeTime_GS takes the sign from the hours (-1 h 90 min gives -2.5).
// Negative minutes and seconds with zero hours add nothing, and neither do 500001 minutes or 3e7 +
// 1 seconds.
TEST_F(DateTimeTest, BreakAndMakeTime) {
  int32_t h;
  int16_t m, s;
  double f;
  EXPECT_EQ(sBreakTime_GS(12.5, &h, &m, &s, &f), 0);
  EXPECT_EQ(h, 12);
  EXPECT_EQ(m, 30);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(sBreakTime_GS(-(1.0 + 2.0 / 60 + 3.25 / 3600), &h, &m, &s, &f), 1);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(s, 3);
  EXPECT_NEAR(f, 0.25, 1e-6);
  EXPECT_EQ(sBreakTime_GS(1.0e20, &h, &m, &s, &f), 0);
  EXPECT_EQ(h, 2147483647);

  const struct {
    int32_t h, m;
    double s, time;
  } cases[] = {
      {1, 90, 0, 2.5},   {-1, 90, 0, -2.5},   {1, 0, 3600, 2.0}, {0, 30, 0, 0.5},
      {0, -5, -3, 0.0},  {2, 500001, 0, 2.0}, {2, 0, 3.0e7 + 1, 2.0},
      {-2, 30, 90, -2.0 - 31.5 / 60},
  };
  for (const auto &c : cases)
    EXPECT_DOUBLE_EQ(dMakeTime_GS(c.h, c.m, c.s), c.time) << c.h << ' ' << c.m << ' ' << c.s;
}

// A negative time gives -2147483647 seconds as a double and the dummy as a Long.
TEST_F(DateTimeTest, SecondsOfTimes) {
  EXPECT_EQ(dTimetoSeconds_GS(1.5), 5400.0);
  EXPECT_EQ(dTimetoSeconds_GS(-1.0), -2147483647.0);
  EXPECT_EQ(lTimetoLong_GS(1.5), 5400);
  EXPECT_EQ(lTimetoLong_GS(-0.5), GS_S4DM);
  EXPECT_EQ(lTimetoLong_GS(10.0 + 59.99999 / 3600.0), 36060);  // within 0.0001 of a second
  EXPECT_EQ(lTimetoLong_GS(1.0e20), 2147483647);
  EXPECT_EQ(dLongtoTime_GS(5400), 1.5);
  EXPECT_DOUBLE_EQ(dSecondstoTime_GS(3723.5), 1.0 + 2.0 / 60 + 3.5 / 3600);
}

// Day numbers follow the Julian calendar up to 4 October 1582 and the Gregorian one from 15
// October, so those two dates are consecutive.
TEST_F(DateTimeTest, JulianDays) {
  EXPECT_EQ(lJulianDay_GS(2000, 1, 1), 2451545);
  EXPECT_EQ(lJulianDay_GS(1582, 10, 15), 2299161);
  EXPECT_EQ(lJulianDay_GS(1582, 10, 4), 2299160);
  EXPECT_EQ(lJulianDay_GS(0, 1, 1), GS_S4DM);
  EXPECT_EQ(lJulianDay_GS(-4713, 1, 1), 0);  // 1 January 4713 BC
  int32_t y, m, d;
  JulianToDate_GS(2451545, &y, &m, &d);
  EXPECT_EQ((Ymd{static_cast<int16_t>(y), static_cast<int16_t>(m), static_cast<int16_t>(d)}),
            (Ymd{2000, 1, 1}));
  JulianToDate_GS(2299160, &y, &m, &d);
  EXPECT_EQ((Ymd{static_cast<int16_t>(y), static_cast<int16_t>(m), static_cast<int16_t>(d)}),
            (Ymd{1582, 10, 4}));
  JulianToDate_GS(0, &y, &m, &d);
  EXPECT_EQ((Ymd{static_cast<int16_t>(y), static_cast<int16_t>(m), static_cast<int16_t>(d)}),
            (Ymd{-4713, 1, 1}));
  EXPECT_EQ(lDatetoLong_GS(dMakeDate_GS(2003, 1, 1)), 2452641);
  EXPECT_EQ(lDatetoLong_GS(0.5), GS_S4DM);  // year 0
}

// Gregorian dates from 1583 to the end of 9999 in steps of 997 days, and
// the first and last days of every month around the century years and of
// the last year the dates hold.
TEST_F(DateTimeTest, JulianDaysAgreeWithPython) {
  // Python counts 1 January of year 1 as ordinal 1, so adding 1721425 gives the day number; for
  // example, 2000-01-01 has ordinal 730120 and day 2451545. Starting in 1583 keeps to Gregorian
  // dates.
  std::string expected = oracle::RunPython(
      "import datetime\n"
      "days = set(range(datetime.date(1583, 1, 1).toordinal(), datetime.date(9999, 12, 31).toordinal() + 1, 997))\n"
      "for y in (1600, 1700, 1800, 1900, 2000, 2100, 9998, 9999):\n"
      "    for m in range(1, 13):\n"
      "        first = datetime.date(y, m, 1)\n"
      "        days.add(first.toordinal()); days.add(first.toordinal() - 1)\n"
      "days.add(datetime.date(9999, 12, 31).toordinal())\n"
      "for o in sorted(days):\n"
      "    t = datetime.date.fromordinal(o)\n"
      "    print(t.year, t.month, t.day, o + 1721425)\n",
      "");
  std::istringstream in(expected);
  int32_t y, m, d, jd, count = 0;
  // Each date must round-trip through the day number, back to year, month and day, to a decimal
  // year, and back to the day number.
  while (in >> y >> m >> d >> jd) {
    ++count;
    ASSERT_EQ(lJulianDay_GS(y, m, d), jd) << y << '-' << m << '-' << d;
    int32_t ry, rm, rd;
    JulianToDate_GS(jd, &ry, &rm, &rd);
    ASSERT_EQ(ry * 10000 + rm * 100 + rd, y * 10000 + m * 100 + d) << jd;
    double date = dLongtoDate_GS(jd);
    ASSERT_EQ(Break(date), (Ymd{static_cast<int16_t>(y), static_cast<int16_t>(m),
                                static_cast<int16_t>(d)}));
    ASSERT_EQ(lDatetoLong_GS(date), jd);
  }
  // The count guards against an empty or unparsed oracle output passing silently; the set holds
  // over 3000 dates.
  EXPECT_GT(count, 2500);
}

TEST_F(DateTimeDeathTest, NullOutputs) {
  int16_t m, s;
  int32_t h;
  EXPECT_EXIT(sBreakTime_GS(1.0, nullptr, &m, &s, nullptr), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EXIT(sBreakTime_GS(1.0, &h, &m, nullptr, nullptr), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EXIT(sBreakDate_GS(1.0, &m, nullptr, &s), testing::ExitedWithCode(1),
              "Assertion Failed");
}

}  // namespace
