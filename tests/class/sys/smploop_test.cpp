/*
 * Runs sSmpLoop_SYS on the calling thread with recording call-backs and checks the order of calls,
 * the progress reports, how stopping and failure end the loop, and where its work area comes from.
 * The fixture registers progress call-backs with SetProg_AP and points g_trace at its Trace, since
 * those call-backs ignore their first argument, while the loop call-backs get the Trace as their
 * context. Setup runs once, then Body1, Body2 and Body3 for each item, then Finish. The last test
 * edits the shared SMP state in process slot 102 and must leave it zeroed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../ap/pool_fixture.h"
#include "sys/sys.h"

namespace {

// What the loop did, seen from its call-backs and from the progress host.
struct Trace {
  // Entries such as "setup", "b2:5" and "finish", in call order.
  std::vector<std::string> calls;
  std::vector<std::pair<int32_t, int32_t>> progress;  // (count, total)
  std::vector<int32_t> progressLevels;
  // Item at which Body2 returns 1; -1 means never.
  int32_t failBody2At = -1;
  // Item whose body call sets stop, which OnCheckStop then reports to the loop.
  int32_t stopAfterItem = -1;
  int16_t stop = 0;
  int16_t setupStatus = 0;
  // Work area size as the pool reports it; -1 until Probe sets it.
  int32_t workSizeSeen = -1;
  bool workOnStack = false;
};
// Lets the progress call-backs reach the running test's Trace; set in SetUp and cleared in
// TearDown.
Trace *g_trace = nullptr;

int16_t OnProgress(void *, int16_t) { return 0; }
void OnName(void *, int32_t, const char *, int16_t) {}
void OnUpdate(void *, int32_t, int16_t) {}
// Records each progress report and the trace level it was made at.
void OnUpdateL(void *, int32_t level, int32_t count, int32_t total) {
  g_trace->progress.emplace_back(count, total);
  g_trace->progressLevels.push_back(level);
}
int16_t OnCheckStop(void *, int32_t) { return g_trace->stop; }

int16_t SetUpLoop(AP *, void *context, void *work) {
  auto *trace = static_cast<Trace *>(context);
  trace->calls.push_back("setup");
  int local = 0;
  // A work area on the loop's own stack lies within a few frames of this local, so a distance
  // under 64 KiB marks it as a stack area.
  auto distance = reinterpret_cast<intptr_t>(work) - reinterpret_cast<intptr_t>(&local);
  trace->workOnStack = distance > -65536 && distance < 65536;
  return trace->setupStatus;
}
int16_t Body(const char *name, void *context, int32_t item, bool mayFail) {
  auto *trace = static_cast<Trace *>(context);
  trace->calls.push_back(std::string(name) + ":" + std::to_string(item));
  // Setting stop here lets this item's bodies finish; the loop sees it at the next check.
  if (item == trace->stopAfterItem) trace->stop = 1;
  // Only Body2 can fail, so a failure shows Body1 and Body2 ran for that item but not Body3.
  return mayFail && item == trace->failBody2At ? 1 : 0;
}
int16_t Body1(void *context, void *, int32_t item) { return Body("b1", context, item, false); }
int16_t Body2(void *context, void *, int32_t item) { return Body("b2", context, item, true); }
int16_t Body3(void *context, void *, int32_t item) { return Body("b3", context, item, false); }
void Finish(AP *, void *context, void *) { static_cast<Trace *>(context)->calls.push_back("finish"); }

class SmpLoopTest : public PoolAPTest {
protected:
  void SetUp() override {
    PoolAPTest::SetUp();
    g_trace = &trace_;
    SetProg_AP(ap_, nullptr, OnProgress, OnName, OnUpdate, OnUpdateL, OnCheckStop, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    g_trace = nullptr;
    PoolAPTest::TearDown();
  }
  // onlyBody1 leaves Body2 and Body3 null, one body per item; end is exclusive.
  int16_t Run(int32_t first, int32_t end, int32_t step, int32_t workSize = 0, bool onlyBody1 = false) {
    return sSmpLoop_SYS(ap_, kSmpCallingThread_SYS, first, end, step, SetUpLoop, Body1, onlyBody1 ? nullptr : Body2,
                        onlyBody1 ? nullptr : Body3, Finish, &trace_, workSize);
  }
  Trace trace_;
};

TEST_F(SmpLoopTest, EmptyRangeRunsSetupAndFinishOnly) {
  // first equals end, so no item runs, yet setup and finish both do.
  EXPECT_EQ(Run(5, 5, 1), 0);
  EXPECT_EQ(trace_.calls, (std::vector<std::string>{"setup", "finish"}));
  EXPECT_TRUE(trace_.progress.empty());
}

TEST_F(SmpLoopTest, StepsReportProgressPerItem) {
  // Items 0, 3, 6 and 9: the next, 12, passes the exclusive end 10.
  EXPECT_EQ(Run(0, 10, 3, 0, true), 0);
  EXPECT_EQ(trace_.calls, (std::vector<std::string>{"setup", "b1:0", "b1:3", "b1:6", "b1:9", "finish"}));
  EXPECT_EQ(trace_.progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 10}, {3, 10}, {6, 10}, {9, 10}}));
  // Reported at the level of the loop function's own frame.
  const int32_t here = TraceFrame::lTop();
  for (int32_t level : trace_.progressLevels) EXPECT_GT(level, here);
}

TEST_F(SmpLoopTest, FailingBodyEndsTheLoopAndFinishStillRuns) {
  trace_.failBody2At = 5;
  // Item 5 fails in Body2: Body3 is skipped for it, items 6 and 7 never run, and the loop returns
  // 1.
  EXPECT_EQ(Run(4, 8, 1), 1);
  EXPECT_EQ(trace_.calls, (std::vector<std::string>{"setup", "b1:4", "b2:4", "b3:4", "b1:5", "b2:5", "finish"}));
}

TEST_F(SmpLoopTest, StopRequestEndsTheLoopBeforeTheNextItem) {
  trace_.stopAfterItem = 2;
  // Body1 sets stop on item 2; item 3 is reported but its body never runs, and the loop returns 1.
  EXPECT_EQ(Run(0, 100, 1, 0, true), 1);
  EXPECT_EQ(trace_.calls, (std::vector<std::string>{"setup", "b1:0", "b1:1", "b1:2", "finish"}));
  EXPECT_EQ(trace_.progress.size(), 4u);  // the fourth item was reported, then stopped
}

TEST_F(SmpLoopTest, FailingSetupSkipsEverythingElse) {
  trace_.setupStatus = 3;
  // The loop returns 1, not the setup's 3, and unlike a failing body Finish is not called.
  EXPECT_EQ(Run(0, 10, 1), 1);
  EXPECT_EQ(trace_.calls, (std::vector<std::string>{"setup"}));
}

TEST_F(SmpLoopTest, WorkAreasAboveTheStackSizeComeFromThePool) {
  const int32_t before = LiveBlocks();
  // 256 bytes are given on the stack, so no pool block is made.
  EXPECT_EQ(Run(0, 1, 1, 256, true), 0);
  EXPECT_TRUE(trace_.workOnStack);
  EXPECT_EQ(LiveBlocks(), before);

  trace_ = Trace{};
  struct Probe {
    static int16_t SetUpLoop(AP *ap, void *context, void *work) {
      auto *trace = static_cast<Trace *>(context);
      trace->workSizeSeen = lSize_MP(ap->mp, work);
      return 0;
    }
  };
  // 257 bytes come from the pool as a block of exactly that size, freed again before the call
  // returns.
  EXPECT_EQ(sSmpLoop_SYS(ap_, 0, 0, 1, 1, Probe::SetUpLoop, nullptr, nullptr, nullptr, Finish, &trace_, 257), 0);
  EXPECT_EQ(trace_.workSizeSeen, 257);
  EXPECT_EQ(LiveBlocks(), before);
}

TEST_F(SmpLoopTest, LoopsAtTheTopOfTheRangeEnd) {
  // The next item would be 2147483647, which is the end, so the loop stops without stepping past
  // INT32_MAX.
  EXPECT_EQ(Run(INT32_MAX - 2, INT32_MAX, 2, 0, true), 0);
  EXPECT_EQ(trace_.calls, (std::vector<std::string>{"setup", "b1:2147483645", "finish"}));
}

TEST_F(SmpLoopTest, NoWorkerPoolIsEverUsed) {
  EXPECT_EQ(bUsingSMP_SYS(), 0);
  TermSmp_SYS();
  // A pool marked started is forgotten; one with a loop running is a
  // programming error.
  auto *state = static_cast<SMPSTATE_SYS *>(pLockProcessSlot_SYS(102));
  state->poolStarted = 1;
  state->count = 2;
  UnlockProcessSlot_SYS(102);
  // A started pool with a count makes bUsingSMP_SYS report 1, and TermSmp_SYS clears it.
  EXPECT_EQ(bUsingSMP_SYS(), 1);
  TermSmp_SYS();
  EXPECT_EQ(bUsingSMP_SYS(), 0);
  state = static_cast<SMPSTATE_SYS *>(pLockProcessSlot_SYS(102));
  state->poolStarted = 1;
  state->loopRunning = 1;
  UnlockProcessSlot_SYS(102);
  // The death test runs in a child, so this process's slot still holds the running loop and is
  // zeroed below for later tests.
  EXPECT_EXIT(TermSmp_SYS(), testing::ExitedWithCode(1), "Assertion Failed");
  *static_cast<SMPSTATE_SYS *>(pLockProcessSlot_SYS(102)) = SMPSTATE_SYS{};
  UnlockProcessSlot_SYS(102);
}

TEST_F(SmpLoopTest, BrokenRulesAreFatal) {
  // Setup and Finish are both required, and a zero step is fatal as well.
  EXPECT_EXIT(sSmpLoop_SYS(ap_, 0, 0, 1, 1, nullptr, Body1, nullptr, nullptr, Finish, &trace_, 0),
              testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sSmpLoop_SYS(ap_, 0, 0, 1, 1, SetUpLoop, Body1, nullptr, nullptr, nullptr, &trace_, 0),
              testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(Run(0, 10, 0), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
