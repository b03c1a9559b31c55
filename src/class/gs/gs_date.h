// Date and time values (part of gs.h).
#pragma once
#include <cstdint>

// ---------------------------------------------------------------- dates and times
// A time is a double of decimal hours (hours + minutes / 60 + seconds /
// 3600, the sign applying to the whole value); angles use the same layout
// in decimal degrees.  A date is a double of decimal years: year + (day of
// the year - 1) / days in that year, where every year divisible by 4 has
// 366 days.  A day number is the astronomical Julian day number of a civil
// date (1 January 2000 is 2451545), Gregorian from 15 October 1582 and
// Julian before.

// Splits |hours| into whole hours (held within the long range), minutes,
// seconds and a fraction of a second; returns 1 when hours was negative.
int16_t sBreakTime_GS(double hours, int32_t *wholeHours, int16_t *minutes, int16_t *seconds,
                      double *fraction);
// Splits a date (held within 0 to 9999) into year, month and day; returns 0.
int16_t sBreakDate_GS(double date, int16_t *year, int16_t *month, int16_t *day);
// Decimal hours of hours, minutes and seconds; seconds and minutes of 60 or
// more carry upward, negative ones count as 0, and absurd ones (seconds
// above 30000000, minutes above 500000) as 0.  Negative hours give a
// negative time; zero hours never carry a sign.
double dMakeTime_GS(int32_t hours, int32_t minutes, double seconds);
// Date of a year (negative taken as 0), month (held within 1 to 12) and day
// (held within the month).
double dMakeDate_GS(int16_t year, int16_t month, int16_t day);
// Julian day number of a civil date, or the Long dummy for year 0; negative
// years count back from 1 BC (-1).
int32_t lJulianDay_GS(int32_t year, int32_t month, int32_t day);
// Civil date of a Julian day number.
void JulianToDate_GS(int32_t julian, int32_t *year, int32_t *month, int32_t *day);
int32_t lDatetoLong_GS(double date);
double dLongtoDate_GS(int32_t julian);
// Seconds of a time, or the Long dummy for a negative time.
int32_t lTimetoLong_GS(double hours);
double dLongtoTime_GS(int32_t seconds);
// Seconds of a time with their fraction, or -2147483647.0 for a negative
// time.
double dTimetoSeconds_GS(double hours);
double dSecondstoTime_GS(double seconds);
