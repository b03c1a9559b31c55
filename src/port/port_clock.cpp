#include "port/port_clock.h"

#include <time.h>

namespace port {

int64_t NowSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec);
}

bool ToLocalTime(int64_t seconds, LocalTime *local) {
  tzset();
  time_t t = static_cast<time_t>(seconds);
  struct tm parts;
  if (!localtime_r(&t, &parts)) return false;
  local->year = parts.tm_year + 1900;
  local->month = parts.tm_mon + 1;
  local->day = parts.tm_mday;
  local->hour = parts.tm_hour;
  local->minute = parts.tm_min;
  local->second = parts.tm_sec;
  local->weekday = parts.tm_wday;
  return true;
}

}  // namespace port
