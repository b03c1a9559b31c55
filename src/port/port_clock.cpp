#include "port/port_clock.h"

#include <time.h>

#include <mutex>

namespace port {

int64_t NowSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec);
}

namespace {

// tzset() rewrites the C library's zone globals (tzname, timezone,
// daylight), which localtime_r reads; two threads asking at once must not
// meet there.  localtime_r alone would keep the zone of its first call, and
// a changed TZ is to be honoured, so each call re-reads TZ under this lock.
std::mutex zoneLock;

}  // namespace

bool ToLocalTime(int64_t seconds, LocalTime *local) {
  time_t t = static_cast<time_t>(seconds);
  struct tm parts;
  {
    std::lock_guard<std::mutex> hold(zoneLock);
    tzset();
    if (!localtime_r(&t, &parts)) return false;
  }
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
