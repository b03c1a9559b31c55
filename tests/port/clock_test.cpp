#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "port/port_clock.h"

namespace {

// TZ is set (null: unset) and put back as it was when the scope ends.
class ZoneScope {
public:
  explicit ZoneScope(const char *zone) {
    const char *old = std::getenv("TZ");
    if (old) saved_ = old;
    if (zone) setenv("TZ", zone, 1);
    else unsetenv("TZ");
  }
  ~ZoneScope() {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
  }

private:
  std::optional<std::string> saved_;
};

bool Same(const port::LocalTime &a, const port::LocalTime &b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second && a.weekday == b.weekday;
}

// Two threads asking for the local time at once each get the answer one
// thread alone gets, and meet no unsynchronised zone state (with TZ unset
// the C library re-reads the zone at every call: ThreadSanitizer sees that
// as a race unless the calls are serialised).
TEST(LocalTimeTest, TwoThreadsAtOnce) {
  const int64_t moments[] = {1700000000, 1690000000, 0};
  const port::LocalTime eastern[] = {
      {2023, 11, 14, 17, 13, 20, 2},  // standard time
      {2023, 7, 22, 0, 26, 40, 6},    // daylight saving time
      {1969, 12, 31, 19, 0, 0, 3},
  };
  for (const char *zone : {static_cast<const char *>(nullptr), "EST5EDT,M3.2.0,M11.1.0"}) {
    ZoneScope scope(zone);
    port::LocalTime alone[3];
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(port::ToLocalTime(moments[i], &alone[i]));
      if (zone) {
        EXPECT_TRUE(Same(alone[i], eastern[i])) << i;
      }
    }
    int wrong[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 2000; ++i) {
          int m = (i + t) % 3;
          port::LocalTime local{};
          if (!port::ToLocalTime(moments[m], &local) || !Same(local, alone[m])) ++wrong[t];
        }
      });
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(wrong[0], 0) << (zone ? zone : "TZ unset");
    EXPECT_EQ(wrong[1], 0) << (zone ? zone : "TZ unset");
  }
}

// A changed TZ is honoured by the next call.
TEST(LocalTimeTest, FollowsAChangedZone) {
  struct {
    const char *zone;
    int32_t hour;
  } rows[] = {{"UTC0", 22}, {"EST5", 17}, {"JST-9", 7}, {"UTC0", 22}};
  for (auto &row : rows) {
    ZoneScope zone(row.zone);
    port::LocalTime local{};
    ASSERT_TRUE(port::ToLocalTime(1700000000, &local));
    EXPECT_EQ(local.hour, row.hour) << row.zone;
  }
}

}  // namespace
