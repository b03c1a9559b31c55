// Date and time values: splitting, building and Julian day numbers.
#include <algorithm>
#include <cmath>

#include "gs/gs.h"
#include "sys/sys.h"

namespace {

// Days of each month in a non-leap year, indexed by month minus 1; MonthLength adds the leap day
// to February.
constexpr int16_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Every year divisible by 4 counts as leap, the rule of decimal-year dates, so 1900 has 366 days
// here.
bool IsLeap(int32_t year) { return year % 4 == 0; }

int32_t MonthLength(int32_t year, int32_t month) {
  return month == 2 && IsLeap(year) ? 29 : kMonthDays[month - 1];
}

// A wide value held within the ordinary long range.
int32_t HeldLong(int64_t v) {
  // Julian years and day numbers are computed in 64 bits, so a result past the long range is held
  // at its limit instead of wrapping.
  return static_cast<int32_t>(std::clamp<int64_t>(v, GS_S4MN, GS_S4MX));
}

}  // namespace

int16_t sBreakTime_GS(double hours, int32_t *wholeHours, int16_t *minutes, int16_t *seconds,
                      double *fraction) {
  TRACE_FRAME();
  Assert_SYS(wholeHours != nullptr && minutes != nullptr && seconds != nullptr);
  int16_t negative = 0;
  if (hours < 0.0) {
    hours = -hours;
    negative = 1;
  }
  double whole = 0.0;
  // An infinite hours value gives a part of 0 and an infinite whole, which the next line holds at
  // GS_S4MX; only NaN needs the reset.
  double part = std::modf(hours, &whole);
  if (std::isnan(part)) part = whole = 0.0;
  *wholeHours = whole >= GS_S4MX ? GS_S4MX : static_cast<int32_t>(whole);

  double within = part * 3600.0;
  double s = std::floor(within);
  double r = within - s;
  // Seconds computed as 59.9999999999996 would otherwise read as 59 with a fraction near 1; such a
  // value counts as the next whole second.
  if (r > 0.999999999999) {
    s += 1.0;
    r = 0.0;
  }
  // Example: 1.5 hours gives part 0.5, within 1800, n 1800, so 30 minutes and 0 seconds.
  int32_t n = lDoubletoLong_GS(s);
  *minutes = static_cast<int16_t>(n / 60);
  *seconds = static_cast<int16_t>(n % 60);
  if (fraction) *fraction = r;
  return negative;
}

int16_t sBreakDate_GS(double date, int16_t *year, int16_t *month, int16_t *day) {
  TRACE_FRAME();
  Assert_SYS(year != nullptr && month != nullptr && day != nullptr);
  if (!(date >= 0.0)) date = 0.0;  // NaN too
  // Years are held at 9999: a date past the end of year 9999 is 1 January
  // 9999, while every day of year 9999 itself still splits to its own month
  // and day, so that the last year's dates read back as they were made.
  if (!(date < 10000.0)) date = 9999.0;
  double whole = 0.0;
  double part = std::modf(date, &whole);
  int32_t y = static_cast<int32_t>(whole);
  int32_t length = IsLeap(y) ? 366 : 365;
  // Example: 2001 + 59/365 gives d 59; January takes 31 and February 28, leaving 0, so 1 March
  // 2001.
  int32_t d = lDoubletoLong_GS(part * length);
  // A fraction that rounds to the year's length is the last day.
  d = std::min(d, length - 1);
  int32_t m = 1;
  while (d >= MonthLength(y, m)) d -= MonthLength(y, m++);
  *year = static_cast<int16_t>(y);
  *month = static_cast<int16_t>(m);
  *day = static_cast<int16_t>(d + 1);
  return 0;
}

double dMakeTime_GS(int32_t hours, int32_t minutes, double seconds) {
  TRACE_FRAME();
  int64_t h = hours;
  int64_t m = minutes;
  if (seconds > 30000000.0) {
    seconds = 0.0;
  } else if (seconds >= 60.0) {
    // Whole minutes of seconds; both steps are exact in this range.
    double rest = std::fmod(seconds, 60.0);
    // Example: 3725 seconds give rest 5 and add 62 minutes.
    m += static_cast<int64_t>((seconds - rest) / 60.0);
    seconds = rest;
  } else if (seconds < 0.0) {
    seconds = 0.0;
  }
  if (m > 500000) {
    m = 0;
  } else if (m >= 60) {
    // The carry moves away from zero so that the sign of hours applies to the whole time: hours -1
    // with 62 minutes become -2 hours and 2 minutes, giving -(2 + 2/60).
    h += h >= 0 ? m / 60 : -(m / 60);
    m %= 60;
  } else if (m < 0) {
    m = 0;
  }
  double within = (60.0 * static_cast<double>(m) + seconds) / 3600.0;
  return h >= 0 ? static_cast<double>(h) + within : static_cast<double>(h) - within;
}

double dMakeDate_GS(int16_t year, int16_t month, int16_t day) {
  TRACE_FRAME();
  int32_t y = std::max<int32_t>(year, 0);
  int32_t m = std::clamp<int32_t>(month, 1, 12);
  // The day is held within the month before counting, so 30 February 2001 becomes 28 February.
  int32_t d = std::clamp<int32_t>(day, 1, MonthLength(y, m));
  for (int32_t i = 1; i < m; ++i) d += MonthLength(y, i);
  // Example: 1 March 2001 gives d 1 + 31 + 28 = 60 and returns 2001 + 59/365, the inverse of
  // sBreakDate_GS.
  return y + (d - 1) / static_cast<double>(IsLeap(y) ? 366 : 365);
}

int32_t lJulianDay_GS(int32_t year, int32_t month, int32_t day) {
  TRACE_FRAME();
  if (year == 0) return GS_S4DM;
  // Years before year 1 shift up by one so that 1 BC (-1) counts as year 0 in the formula.
  int64_t y = year < 0 ? int64_t{year} + 1 : year;
  int64_t jy = month > 2 ? y : y - 1;
  // January and February count as months 13 and 14 of the year before, so a leap day falls at the
  // end of the counted year.
  int64_t jm = month > 2 ? int64_t{month} + 1 : int64_t{month} + 13;
  double jd = std::floor(365.25 * static_cast<double>(jy)) +
              std::floor(30.6001 * static_cast<double>(jm)) + day + 1720995.0;
  // 15 October 1582 and later: the Gregorian correction.
  if (day + 31 * (month + 12 * y) >= 588829) {
    double ja = std::trunc(0.01 * static_cast<double>(jy));
    // Example: 1 January 2000 gives jy 1999, jm 14, jd 730134 + 428 + 1 + 1720995 = 2451558; ja 19
    // then adds 2 - 19 + 4, giving 2451545.
    jd += 2.0 - ja + std::trunc(0.25 * ja);
  }
  // The negated test also sends NaN to the dummy.
  if (!(jd >= GS_S4MN && jd <= GS_S4MX)) return GS_S4DM;
  return static_cast<int32_t>(jd);
}

void JulianToDate_GS(int32_t julian, int32_t *year, int32_t *month, int32_t *day) {
  TRACE_FRAME();
  Assert_SYS(year != nullptr && month != nullptr && day != nullptr);
  constexpr float kPerCentury = 1.0f / 36524.25f;
  constexpr double kPerYear = 1.0 / 365.25;
  constexpr double kPerMonth = 1.0 / 30.6001;
  int64_t j = julian;
  int64_t a = j;
  if (j >= 2299161) {
    int64_t alpha = static_cast<int64_t>((static_cast<double>(j - 1867216) - 0.25) * kPerCentury);
    // Undoes the Gregorian correction that lJulianDay_GS adds at or above this day number, so the
    // formula below works on the Julian count.
    a = j + 1 + alpha - static_cast<int64_t>(alpha / 4.0);
  }
  int64_t b = a + 1524;
  int64_t c = static_cast<int64_t>(6680.0 + (static_cast<double>(b - 2439870) - 122.1) * kPerYear);
  int64_t d = static_cast<int64_t>(365.0 * static_cast<double>(c) + static_cast<double>(c) / 4.0);
  int64_t e = static_cast<int64_t>(static_cast<double>(b - d) * kPerMonth);
  int64_t dd = b - d - static_cast<int64_t>(30.6001 * static_cast<double>(e));
  int64_t mm = e - 1;
  // Months 13 and 14 are January and February of the following year, hence the year step below.
  if (mm > 12) mm -= 12;
  int64_t yy = c - 4715;
  if (mm > 2) --yy;
  if (yy <= 0) --yy;  // there is no year 0
  *year = HeldLong(yy);
  *month = static_cast<int32_t>(mm);
  *day = static_cast<int32_t>(dd);
}

int32_t lDatetoLong_GS(double date) {
  TRACE_FRAME();
  int16_t y, m, d;
  // A date before year 1 splits to year 0, which lJulianDay_GS turns into the Long dummy.
  sBreakDate_GS(date, &y, &m, &d);
  return lJulianDay_GS(y, m, d);
}

double dLongtoDate_GS(int32_t julian) {
  TRACE_FRAME();
  int32_t y, m, d;
  JulianToDate_GS(julian, &y, &m, &d);
  // Parts beyond the short range are held there; dMakeDate_GS then raises negative years to 0 and
  // holds month and day in range.
  auto held = [](int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32767, 32767)); };
  return dMakeDate_GS(held(y), held(m), held(d));
}

int32_t lTimetoLong_GS(double hours) {
  TRACE_FRAME();
  int32_t h;
  int16_t m, s;
  double fraction;
  if (sBreakTime_GS(hours, &h, &m, &s, &fraction)) return GS_S4DM;
  int64_t total = 3600 * int64_t{h} + 60 * m + s;
  // A fraction this close to a whole second counts as that second, so 1.5 hours read back as 5400
  // seconds.
  if (fraction >= 0.9999) ++total;
  return HeldLong(total);
}

double dLongtoTime_GS(int32_t seconds) {
  TRACE_FRAME();
  // Hours, minutes and seconds of a non-negative count; 3661 gives 1, 1 and 1.
  return dMakeTime_GS(seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

double dTimetoSeconds_GS(double hours) {
  TRACE_FRAME();
  int32_t h;
  int16_t m, s;
  double fraction;
  if (sBreakTime_GS(hours, &h, &m, &s, &fraction)) return -2147483647.0;
  return 3600.0 * h + 60.0 * m + s + fraction;
}

double dSecondstoTime_GS(double seconds) {
  TRACE_FRAME();
  double whole = 0.0;
  double fraction = std::modf(seconds, &whole);
  // NaN goes back unchanged; infinities have fraction 0 and are held at the long limits below.
  if (std::isnan(fraction)) return seconds;
  int32_t n = whole >= GS_S4MX ? GS_S4MX : whole <= GS_S4MN ? GS_S4MN : static_cast<int32_t>(whole);
  return dMakeTime_GS(n / 3600, (n / 60) % 60, (n % 60) + fraction);
}
