// Portability layer: the wall clock and local time.
#pragma once
#include <cstdint>

namespace port {

// Seconds since 1970-01-01 00:00:00 UTC.
int64_t NowSeconds();

struct LocalTime {
  int32_t year;     // four digits
  int32_t month;    // 1 to 12
  int32_t day;      // 1 to 31
  int32_t hour;     // 0 to 23
  int32_t minute;   // 0 to 59
  int32_t second;   // 0 to 60
  int32_t weekday;  // 0 Sunday to 6 Saturday
};
// The moment in the computer's local time zone (TZ is read anew each call).
bool ToLocalTime(int64_t seconds, LocalTime *local);

}  // namespace port
