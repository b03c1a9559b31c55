/*
 * Tests the progress entry points of the application object: callbacks installed through
 * SetProg_AP record what reaches the host into g_seen, which each case resets. The cases check
 * clamping of percentages, scaling of long and wide counts into the 32-bit range, stop checks with
 * and without a host, the console host that replaces an incomplete set of callbacks, and the
 * console text captured from stdout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ap_fixture.h"
#include "mp/mp.h"
#include "wa/wa.h"

namespace {

// Holds, in call order, each percent passed to OnUpdate and each count and total passed to
// OnUpdateL; it is global because the callbacks receive only the user pointer.
struct Seen {
  std::vector<int> percents;
  std::vector<std::pair<int32_t, int32_t>> counts;
};
Seen g_seen;

int16_t OnProgress(void *, int16_t) { return 0; }
void OnName(void *, int32_t, const char *, int16_t) {}
void OnUpdate(void *, int32_t, int16_t percent) { g_seen.percents.push_back(percent); }
void OnUpdateL(void *, int32_t, int32_t count, int32_t total) { g_seen.counts.emplace_back(count, total); }
// Returns the int16_t the user pointer points at, so the stop answer is set through SetProg_AP's
// first argument.
int16_t OnCheckStop(void *user, int32_t) { return *static_cast<int16_t *>(user); }

class ProgressTest : public BareAPTest {
protected:
  void SetUp() override {
    BareAPTest::SetUp();
    // g_seen outlives each case, so it is cleared here; ap_->name points into name_, which lives
    // as long as the fixture.
    g_seen = Seen{};
    name_ = std::string("Quarlex Setup Utility");
    ap_->name = name_.data();
  }
  std::string name_;
};

TEST_F(ProgressTest, EntryPointsClampAndScaleWhatReachesTheHost) {
  SetProg_AP(ap_, nullptr, OnProgress, OnName, OnUpdate, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Percentages are clamped: -5 arrives as 0 and 250 as 100; a zero total sends nothing, 1 of 3
  // sends 33, and equal maximal counts send 100.
  ProgUpdate_AP(ap_, 0, -5);
  ProgUpdate_AP(ap_, 0, 250);
  ProgUpdateL_AP(ap_, 0, 5, 0);  // no total: nothing
  ProgUpdateL_AP(ap_, 0, 1, 3);
  ProgUpdateL_AP(ap_, 0, 2147483647, 2147483647);
  EXPECT_EQ(g_seen.percents, (std::vector<int>{0, 100, 33, 100}));

  // With OnUpdateL installed, wide counts reach it as a pair: 2000000000 of 4000000000 is scaled
  // to a total of 2147483646, giving 1073741823, while 7 of 9 fits and passes unchanged.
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
  // Static, so the address handed over as user data stays valid for every call made with it.
  static int16_t stop = 1;
  SetProg_AP(ap_, &stop, OnProgress, OnName, OnUpdate, nullptr, OnCheckStop, nullptr, nullptr, nullptr);
  EXPECT_EQ(bCheckStop_AP(ap_, 3), 1);
  // Once a host is installed, these two calls end the process with exit code 1 and an assertion
  // message, so each runs under EXPECT_EXIT.
  EXPECT_EXIT(sProgress_AP(ap_, 2), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(ProgName_AP(ap_, 0, "x", 4), testing::ExitedWithCode(1), "Assertion Failed");
}

TEST_F(ProgressTest, MissingRequiredCallbackInstallsTheConsoleHost) {
  // OnUpdate is null here, so the console host is installed: its user is ap_, its update is
  // AP_ProgUpdate_AP, and the OnUpdateL and OnCheckStop given are not kept.
  SetProg_AP(ap_, nullptr, OnProgress, OnName, nullptr, OnUpdateL, OnCheckStop, nullptr, nullptr, nullptr);
  APPROGHOST &host = Block()->host;
  EXPECT_EQ(host.user, ap_);
  EXPECT_EQ(host.update, AP_ProgUpdate_AP);
  EXPECT_EQ(host.updateL, nullptr);
  EXPECT_EQ(host.checkStop, nullptr);
}

// One step of a console session: progress on or off, a name with its mode,
// or a percentage.
struct Step {
  enum Kind { On, Off, Name, Percent } kind;
  const char *text = nullptr;
  // The mode for a Name step, the percentage for a Percent step.
  int16_t value = 0;
};
Step On() { return {Step::On}; }
Step Off() { return {Step::Off}; }
Step Name(const char *text, int16_t mode) { return {Step::Name, text, mode}; }
Step Pct(int16_t percent) { return {Step::Percent, nullptr, percent}; }

// A carriage return, 79 spaces and another carriage return, which blank one console line before a
// new title.
const std::string kBlank = "\r" + std::string(79, ' ') + "\r";

struct ConsoleCase {
  const char *name;
  std::vector<Step> steps;
  std::string expected;
};

TEST_F(ProgressTest, ConsolePrintsNestedLoopsAndProceduresAndWritesOnlyOnChange) {
  const std::string longTitle(100, 'T');
  const ConsoleCase cases[] = {
      {"a step whose percentage repeats",
       {On(), Name("Reading grid", 0), Pct(10), Pct(10), Pct(20), Name("Saving", 2), Pct(30), Off()},
       kBlank + "Reading grid 0% completed..." + "\rReading grid 10% completed..." +
           "\rReading grid 20% completed..." + "\nSaving..." + "\n"},
      {"nested loops",
       {On(), Name("Outer", 1), Pct(50), Name("Inner", 1), Pct(10), Pct(10), Name("Outer", 0), Pct(60), Off()},
       "\n" + kBlank + "Outer 0% completed..." + "\rOuter 50% completed..." + "\n" + kBlank +
           "Inner 0% completed..." + "\rInner 10% completed..." + kBlank + "Outer 10% completed..." +
           "\rOuter 60% completed..." + "\n"},
      {"procedures, then a step again",
       {On(), Name("Connecting", 2), Name("Sending", 3), Pct(40), Name("Receiving", 0), Pct(0), Pct(100), Off()},
       "\nConnecting..." + kBlank + "Sending..." + "\n" + kBlank + "Receiving 0% completed..." +
           "\rReceiving 100% completed..." + "\n"},
      {"nothing while off; a second on changes nothing",
       {On(), Name("A", 0), Pct(30), On(), Pct(30), Off(), Name("B", 1), Pct(50), Off()},
       kBlank + "A 0% completed..." + "\rA 30% completed..." + "\n" + "\n"},
      {"the application name is the first title", {On(), Pct(5), Off()},
       "\rQuarlex Setup Utility 5% completed...\n"},
      {"titles are cut to 79 bytes", {On(), Name(longTitle.c_str(), 1), Off()},
       "\n" + kBlank + std::string(79, 'T') + " 0% completed...\n"},
  };
  // The writer and its byte file live in the application object's pool.
  ap_->mp = hCreat_MP(ap_, 16777216);
  ASSERT_NE(ap_->mp, nullptr);
  // The writer takes its memory from the pool made just above, so it is destroyed first at the
  // end.
  ap_->stdoutWriter = hCreat_WA(ap_, "stdout", 0, 0);
  ASSERT_NE(ap_->stdoutWriter, nullptr);
  for (const ConsoleCase &c : cases) {
    // All-null callbacks install the console host afresh, so no state carries over from the
    // previous case.
    SetProg_AP(ap_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    testing::internal::CaptureStdout();
    for (const Step &step : c.steps) {
      switch (step.kind) {
        case Step::On: sProgress_AP(ap_, 1); break;
        case Step::Off: sProgress_AP(ap_, 0); break;
        case Step::Name: ProgName_AP(ap_, 0, step.text, step.value); break;
        case Step::Percent: ProgUpdate_AP(ap_, 0, step.value); break;
      }
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << c.name;
  }
  Destr_WA(ap_->stdoutWriter);
  ap_->stdoutWriter = nullptr;
  Destr_MP(ap_->mp);
  ap_->mp = nullptr;
}

TEST_F(ProgressTest, WideCountsOutsideTheLongRange) {
  SetProg_AP(ap_, nullptr, OnProgress, OnName, OnUpdate, OnUpdateL, nullptr, nullptr, nullptr, nullptr);
  // A total of zero or below sends nothing; a count above the range with total 100 arrives as
  // 2147483647 beside 100, and 3000000000 of 4000000000 is scaled so the total is 2147483646 and
  // the count three quarters of it.
  ProgUpdateXL_AP(ap_, 0, 10, -4294967295LL);  // a negative total reports nothing
  ProgUpdateXL_AP(ap_, 0, 10, 0);
  ProgUpdateXL_AP(ap_, 0, 5000000000LL, 100);  // held at the top of the range, not cut to its low bits
  ProgUpdateXL_AP(ap_, 0, 3000000000LL, 4000000000LL);
  ASSERT_EQ(g_seen.counts.size(), 2u);
  EXPECT_EQ(g_seen.counts[0], std::make_pair(2147483647, 100));
  EXPECT_EQ(g_seen.counts[1], std::make_pair(static_cast<int32_t>(0.75 * 2147483646.0), 2147483646));
}

}  // namespace
