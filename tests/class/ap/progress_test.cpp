#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ap_fixture.h"
#include "wa/wa.h"

namespace {

struct Seen {
  std::vector<int> percents;
  std::vector<std::pair<int32_t, int32_t>> counts;
};
Seen g_seen;

int16_t OnProgress(void *, int16_t) { return 0; }
void OnName(void *, int32_t, const char *, int16_t) {}
void OnUpdate(void *, int32_t, int16_t percent) { g_seen.percents.push_back(percent); }
void OnUpdateL(void *, int32_t, int32_t count, int32_t total) { g_seen.counts.emplace_back(count, total); }
int16_t OnCheckStop(void *user, int32_t) { return *static_cast<int16_t *>(user); }

class ProgressTest : public BareAPTest {
protected:
  void SetUp() override {
    BareAPTest::SetUp();
    g_seen = Seen{};
    name_ = std::string("Quarlex Setup Utility");
    ap_->name = name_.data();
  }
  std::string name_;
};

TEST_F(ProgressTest, EntryPointsClampAndScaleWhatReachesTheHost) {
  SetProg_AP(ap_, nullptr, OnProgress, OnName, OnUpdate, nullptr, nullptr, nullptr, nullptr, nullptr);
  ProgUpdate_AP(ap_, 0, -5);
  ProgUpdate_AP(ap_, 0, 250);
  ProgUpdateL_AP(ap_, 0, 5, 0);  // no total: nothing
  ProgUpdateL_AP(ap_, 0, 1, 3);
  ProgUpdateL_AP(ap_, 0, 2147483647, 2147483647);
  EXPECT_EQ(g_seen.percents, (std::vector<int>{0, 100, 33, 100}));

  SetProg_AP(ap_, nullptr, OnProgress, OnName, OnUpdate, OnUpdateL, nullptr, nullptr, nullptr, nullptr);
  const int64_t total = 4000000000LL;
  ProgUpdateXL_AP(ap_, 0, total / 2, total);
  ProgUpdateXL_AP(ap_, 0, 7, 9);
  ASSERT_EQ(g_seen.counts.size(), 2u);
  EXPECT_EQ(g_seen.counts[0], std::make_pair(1073741823, 2147483646));
  EXPECT_EQ(g_seen.counts[1], std::make_pair(7, 9));
}

TEST_F(ProgressTest, StopCheckAndMissingHost) {
  // A thread that never installed a host: nothing happens.
  EXPECT_EQ(sProgress_AP(ap_, 1), 0);
  EXPECT_EQ(bCheckStop_AP(ap_, 0), 0);
  ProgUpdate_AP(ap_, 0, 50);
  static int16_t stop = 1;
  SetProg_AP(ap_, &stop, OnProgress, OnName, OnUpdate, nullptr, OnCheckStop, nullptr, nullptr, nullptr);
  EXPECT_EQ(bCheckStop_AP(ap_, 3), 1);
  EXPECT_EXIT(sProgress_AP(ap_, 2), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(ProgName_AP(ap_, 0, "x", 4), testing::ExitedWithCode(1), "Assertion Failed");
}

TEST_F(ProgressTest, MissingRequiredCallbackInstallsTheConsoleHost) {
  SetProg_AP(ap_, nullptr, OnProgress, OnName, nullptr, OnUpdateL, OnCheckStop, nullptr, nullptr, nullptr);
  APPROGHOST &host = Block()->host;
  EXPECT_EQ(host.user, ap_);
  EXPECT_EQ(host.update, AP_ProgUpdate_AP);
  EXPECT_EQ(host.updateL, nullptr);
  EXPECT_EQ(host.checkStop, nullptr);
}

TEST_F(ProgressTest, ConsoleWritesOnlyWhenThePercentageChanges) {
  ap_->stdoutWriter = hCreat_WA(ap_, "stdout", 0, 0);
  SetProg_AP(ap_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  const std::string blank = "\r" + std::string(79, ' ') + "\r";
  testing::internal::CaptureStdout();
  sProgress_AP(ap_, 1);
  ProgName_AP(ap_, 0, "Reading grid", 0);
  ProgUpdate_AP(ap_, 0, 10);
  ProgUpdate_AP(ap_, 0, 10);
  ProgUpdate_AP(ap_, 0, 20);
  ProgName_AP(ap_, 0, "Saving", 2);
  ProgUpdate_AP(ap_, 0, 30);  // nothing after a procedure name
  sProgress_AP(ap_, 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, blank + "Reading grid 0% completed..." + "\rReading grid 10% completed..." +
                     "\rReading grid 20% completed..." + "\nSaving..." + "\n");
  Destr_WA(ap_->stdoutWriter);
}

}  // namespace
