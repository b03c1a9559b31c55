/*
 * Checks the process clock, the test-mode flags and the per-process debug log. The clock can be
 * pinned to a Unix moment with `SetClockForTest_SYS`, or frozen completely by test system mode.
 * The debug log goes to a `DebugLogs` folder under the folder named by `VEVUZID`, with fallbacks
 * when that fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation_testing.h"
#include "gs/gs.h"
#include "isolated_fixture.h"
#include "sys/sys.h"

namespace {

namespace fs = std::filesystem;

using ClockTest = IsolatedTest;

// `size` counts the terminator, so `Now(10)` keeps nine characters and `Now(1)` gives an empty
// string.
std::string Now(int32_t size = 64) {
  char out[64] = "";
  NowString_SYS(out, size);
  return out;
}

TEST_F(ClockTest, FlagsAreSeparateWords) {
  EXPECT_EQ(bTestMode_SYS(), 0);
  EXPECT_EQ(bLegacyTestMode_SYS(), 0);
  EXPECT_EQ(bTestSystemMode_SYS(), 0);
  EXPECT_EQ(bRedirectTemp_SYS(), 0);
  SetTestMode_SYS(1);
  SetLegacyTestMode_SYS(-5);
  EXPECT_EQ(bTestMode_SYS(), 1);
  EXPECT_EQ(bLegacyTestMode_SYS(), -5);
  EXPECT_EQ(bTestSystemMode_SYS(), 0);
  SetTestSystemMode_SYS(2);
  // The three flags are consecutive 16-bit words in process slot 206. Each setter writes only its
  // own word, so a negative value does not spill into its neighbours.
  auto *words = static_cast<int16_t *>(pLockProcessSlot_SYS(206));
  EXPECT_EQ(words[0], 1);
  EXPECT_EQ(words[1], -5);
  EXPECT_EQ(words[2], 2);
  UnlockProcessSlot_SYS(206);
  // The flags live in the process slot, so they are reset here for the tests that follow.
  SetTestMode_SYS(0);
  SetLegacyTestMode_SYS(0);
}

TEST_F(ClockTest, TestSystemModeFreezesTheClock) {
  // While test system mode is on, the pinned moment is ignored. Every reading, repeated or not,
  // returns the same fixed instant.
  SetClockForTest_SYS(1700000000);
  SetTestSystemMode_SYS(1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Now(), "Wed Jan 01 12:00:00 2003");
    EXPECT_EQ(dNowDate_SYS(), 2003.0);
    EXPECT_EQ(dNowTime_SYS(), 12.0);
    EXPECT_EQ(lNowSeconds_SYS(), 725414400);
  }
  EXPECT_EQ(Now(10), "Wed Jan 0");
  EXPECT_EQ(Now(1), "");
}

TEST_F(ClockTest, SecondsCountFrom1980) {
  SetClockForTest_SYS(315964800);  // 1980-01-06 00:00:00 UTC
  EXPECT_EQ(lNowSeconds_SYS(), 0);
  SetClockForTest_SYS(315964800 + 725414400);
  EXPECT_EQ(lNowSeconds_SYS(), 725414400);  // the frozen moment is 2003-01-01 UTC
  SetClockForTest_SYS(kRealClock_SYS);
  // `kRealClock_SYS` returns to the system time. The count is the Unix time minus the 1980-01-06
  // offset, allowed two seconds of drift.
  EXPECT_NEAR(lNowSeconds_SYS(), static_cast<double>(std::time(nullptr) - 315964800), 2.0);
}

TEST_F(ClockTest, LocalClockAgreesWithPython) {
  std::vector<std::string> moments = {"1700000000", "951782400", "1709251199", "0"};
  for (const char *zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0"}) {
    SetVar("TZ", zone);
    // The moments go to Python as a file whose path is `argv[1]`. The date is the year plus the
    // elapsed fraction of that year, using 366 days in a leap year, and the time is fractional
    // hours. For example, 12:30:00 gives 12.5.
    std::vector<std::string> oracle =
        Python("import sys, time\n"
               "for line in open(sys.argv[1]).read().split():\n"
               "    t = time.localtime(int(line))\n"
               "    leap = t.tm_year % 4 == 0\n"
               "    date = t.tm_year + (t.tm_yday - 1) / (366 if leap else 365)\n"
               "    hours = t.tm_hour + t.tm_min / 60 + t.tm_sec / 3600\n"
               "    print(time.strftime('%a %b %d %H:%M:%S %Y', t), repr(date), repr(hours), sep='|')\n",
               moments);
    ASSERT_EQ(oracle.size(), moments.size());
    for (size_t i = 0; i < moments.size(); ++i) {
      SetClockForTest_SYS(std::stoll(moments[i]));
      size_t bar = oracle[i].find('|');
      EXPECT_EQ(Now(), oracle[i].substr(0, bar)) << zone << " " << moments[i];
      size_t bar2 = oracle[i].find('|', bar + 1);
      EXPECT_DOUBLE_EQ(dNowDate_SYS(), std::stod(oracle[i].substr(bar + 1, bar2 - bar - 1))) << moments[i];
      EXPECT_DOUBLE_EQ(dNowTime_SYS(), std::stod(oracle[i].substr(bar2 + 1))) << moments[i];
    }
  }
}

class DebugLogTest : public IsolatedTest {
protected:
  static std::string LogName() {
    char name[64];
    snprintf_GS(name, sizeof name, "debug_%lx.log", port::ProcessId());
    return name;
  }
};

TEST_F(DebugLogTest, LinesGoToTheDebugLogsFolder) {
  DebugLog_SYS("first");
  DebugLog_SYS("second line");
  EXPECT_EQ(ReadFile(Path("DebugLogs/" + LogName())), "first\r\nsecond line\r\n");
  // The folder is created with owner-only permissions.
  EXPECT_EQ(fs::status(Path("DebugLogs")).permissions(), fs::perms::owner_all);
}

TEST_F(DebugLogTest, TheLogCarriesTheProcessId) {
  // The first hook value stands in for the process id, so the log name uses its hex form, `1a4`.
  TEMPNAMETEST_SYS hook = {0x1a4, 0x2c, nullptr};
  SetTempNameTestHook_SYS(&hook);
  DebugLog_SYS("x");
  EXPECT_EQ(ReadFile(Path("DebugLogs/debug_1a4.log")), "x\r\n");
}

TEST_F(DebugLogTest, WithoutTemporaryFolderTheWorkFolderHoldsIt) {
  // With no temporary folder variable, the log is written straight into the current folder,
  // without a `DebugLogs` subfolder.
  SetVar("VEVUZID", nullptr);
  fs::create_directories(Path("work"));
  fs::current_path(Path("work"));
  DebugLog_SYS("here");
  EXPECT_EQ(ReadFile(Path("work/" + LogName())), "here\r\n");
}

TEST_F(DebugLogTest, FallsBackToTheTemporaryFolderItself) {
  // A plain file named `DebugLogs` blocks the folder, so the log lands in the temporary folder
  // itself.
  WriteFile(Path("DebugLogs"), "a file in the way");
  DebugLog_SYS("beside");
  EXPECT_EQ(ReadFile(Path(LogName())), "beside\r\n");
}

TEST_F(DebugLogTest, AFailedOpenIsTriedAgain) {
  SetVar("VEVUZID", Path("later").c_str());
  DebugLog_SYS("lost");
  // A failed open creates no folders and is not remembered, so a later call that can open the file
  // succeeds.
  EXPECT_FALSE(Exists(Path("later")));
  fs::create_directories(Path("later"));
  DebugLog_SYS("kept");
  EXPECT_EQ(ReadFile(Path("later/DebugLogs/" + LogName())), "kept\r\n");
}

}  // namespace
