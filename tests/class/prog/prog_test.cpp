/*
 * Tests the progress objects and their process-wide server. Each test gets a fresh server in SetUp
 * and creates objects through Make, so TearDown can destroy them before the server. The tests
 * cover loop positions, titles, snapshots, slot reuse, exchange statistics, abort callbacks, the
 * stop request, trace-frame ownership and the fatal assertions. TearDown also checks that
 * destroying the server clears the global server pointer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "../ap/pool_fixture.h"
#include "prog/prog.h"

namespace {

class ProgTest : public PoolAPTest {
protected:
  void SetUp() override {
    PoolAPTest::SetUp();
    // Creating the server makes it the one hGetGlobPROGSERVER returns; creating a second one is
    // fatal.
    server_ = hCreat_PROGSERVER(ap_);
    ASSERT_NE(server_, nullptr);
  }
  void TearDown() override {
    // Objects go first: destroying a server that still has registered objects is fatal.
    for (PROG *prog : made_) Destr_PROG(prog);
    Destr_PROGSERVER(server_);
    EXPECT_EQ(hGetGlobPROGSERVER(), nullptr);
    PoolAPTest::TearDown();
  }
  PROG *Make() {
    PROG *prog = hCreat_PROG(ap_);
    EXPECT_NE(prog, nullptr);
    // Recorded for TearDown, so a test that destroys an object itself must first erase it from
    // made_, as the slot test does.
    made_.push_back(prog);
    return prog;
  }
  int32_t Registered() const {
    int32_t n = 0;
    // Counts occupied slots; each non-null pointer adds 1.
    for (PROG *prog : server_->progs) n += prog != nullptr;
    return n;
  }
  PROGSERVER *server_ = nullptr;
  std::vector<PROG *> made_;
};

TEST_F(ProgTest, NewObjectIsIdleAndRegistered) {
  EXPECT_EQ(hGetGlobPROGSERVER(), server_);
  PROG *prog = Make();
  EXPECT_EQ(prog->tag, kTag_PROG);
  EXPECT_EQ(prog->server, server_);
  EXPECT_EQ(bLoop_PROG(prog), 0);
  EXPECT_EQ(bProcedure_PROG(prog), 0);
  EXPECT_STREQ(prog->title, "");
  EXPECT_EQ(server_->progs[0], prog);
}

TEST_F(ProgTest, LoopPositionIsClampedAndOnlyMovesForward) {
  PROG *prog = Make();
  StartLoop_PROG(prog, "Reading", 100, 200);
  EXPECT_EQ(bLoop_PROG(prog), 1);
  EXPECT_EQ(prog->loopPosition, 100);
  struct Case {
    int32_t report;
    int32_t expected;
  };
  // With start 100 and end 200: 50 is raised to 100, 120 after 150 is dropped because positions
  // never move back, 500 is cut to 200, and 199 after 200 is dropped.
  const Case cases[] = {
      {50, 100},   // below the start: the start
      {150, 150},  // inside
      {120, 150},  // backwards: dropped
      {150, 150},  // the same: dropped
      {500, 200},  // above the end: the end
      {199, 200},
  };
  for (const Case &c : cases) {
    Loop_PROG(prog, c.report);
    EXPECT_EQ(prog->loopPosition, c.expected) << c.report;
  }
  EndLoop_PROG(prog);
  EXPECT_EQ(bLoop_PROG(prog), 0);
}

TEST_F(ProgTest, IdleObjectIgnoresPositions) {
  PROG *prog = Make();
  Loop_PROG(prog, 5);
  // Loop_PROG on an object with no loop leaves every field at its initial value.
  PROG record;
  SnapShot_PROG(prog, &record);
  EXPECT_EQ(record.loopPosition, 0);
  EXPECT_EQ(record.loop, 0);
}

TEST_F(ProgTest, ProceduresTitlesAndSnapshots) {
  PROG *prog = Make();
  StartProcedure_PROG(prog, "Connecting");
  EXPECT_EQ(bProcedure_PROG(prog), 1);
  // Titles are cut to 63 bytes and always terminated.
  const std::string longTitle(100, 'x');
  Title_PROG(prog, longTitle.c_str());
  PROG record;
  SnapShot_PROG(prog, &record);
  EXPECT_EQ(std::string(record.title), std::string(63, 'x'));
  EXPECT_EQ(record.procedure, 1);
  EXPECT_EQ(record.tag, kTag_PROG);
  EndProcedure_PROG(prog);
  EXPECT_EQ(bProcedure_PROG(prog), 0);
  // Starting a loop replaces the title set during the procedure.
  StartLoop_PROG(prog, "Next", 0, 1);
  EXPECT_STREQ(prog->title, "Next");
}

TEST_F(ProgTest, SixtyFourObjectsFillTheServer) {
  for (int i = 0; i < kMaxProgs_PROGSERVER; ++i) Make();
  EXPECT_EQ(Registered(), 64);
  // A freed slot serves the next object.
  PROG *gone = made_[10];
  made_.erase(made_.begin() + 10);
  Destr_PROG(gone);
  EXPECT_EQ(server_->progs[10], nullptr);
  PROG *next = Make();
  EXPECT_EQ(server_->progs[10], next);
  // A 65th object finds no slot and fails an assertion. EXPECT_EXIT runs it in a child process, so
  // the fixture's server is unaffected.
  EXPECT_EXIT(hCreat_PROG(ap_), testing::ExitedWithCode(1), "Assertion Failed");
}

TEST_F(ProgTest, ExchangeStatisticsCollectUntilTheDisplayTakesThem) {
  StartCommunication_PROGSERVER(server_, nullptr, nullptr);
  EXPECT_EQ(server_->exchangeActive, 1);
  const uint32_t firstStart = server_->exchangeStart;
  // While statisticsPresent stays set, bytes add up (1000 + 500 = 1500) and firstStart keeps the
  // first exchange's start.
  EndCommunication_PROGSERVER(server_, 1000);
  EXPECT_EQ(server_->exchangeActive, 0);
  StartCommunication_PROGSERVER(server_, nullptr, nullptr);
  const uint32_t secondStart = server_->exchangeStart;
  EndCommunication_PROGSERVER(server_, 500);
  EXPECT_EQ(server_->statisticsPresent, 1);
  EXPECT_EQ(server_->bytes, 1500);
  EXPECT_EQ(server_->firstStart, firstStart);
  // The signed cast keeps the check valid if the unsigned tick counter wraps between the two
  // readings.
  EXPECT_GE(static_cast<int32_t>(server_->lastEnd - secondStart), 0);

  // The display reads and clears them; the next exchange starts a new sum.
  server_->statisticsPresent = 0;
  StartCommunication_PROGSERVER(server_, nullptr, nullptr);
  const uint32_t thirdStart = server_->exchangeStart;
  EndCommunication_PROGSERVER(server_, 7);
  // 7 rather than 1507, because clearing statisticsPresent starts a new sum.
  EXPECT_EQ(server_->bytes, 7);
  EXPECT_EQ(server_->firstStart, thirdStart);
}

int g_aborted = 0;
// Adds the int behind the exchange object, so each call raises g_aborted by the weight.
void RecordAbort(void *object) { g_aborted += *static_cast<int *>(object); }

TEST_F(ProgTest, AbortCallsTheFunctionOfTheActiveExchangeOnly) {
  g_aborted = 0;
  int weight = 1;
  // No exchange: only the fields are cleared.
  server_->exchangeObject = &weight;
  server_->abortFunction = RecordAbort;
  // No exchange is active, so the stored function is not called even though it is set.
  AbortCommunication_PROGSERVER(server_);
  EXPECT_EQ(g_aborted, 0);
  EXPECT_EQ(server_->exchangeObject, nullptr);
  EXPECT_EQ(server_->abortFunction, nullptr);

  StartCommunication_PROGSERVER(server_, &weight, RecordAbort);
  AbortCommunication_PROGSERVER(server_);
  EXPECT_EQ(g_aborted, 1);
  // The exchange stays active until its thread ends it; a second abort has
  // nothing left to call.
  EXPECT_EQ(server_->exchangeActive, 1);
  // The first abort cleared the stored function, so this call changes nothing.
  AbortCommunication_PROGSERVER(server_);
  EXPECT_EQ(g_aborted, 1);
  EndCommunication_PROGSERVER(server_, 0);
  EXPECT_EQ(server_->exchangeActive, 0);
}

TEST_F(ProgTest, EndProgClearsEveryLoopAndProcedure) {
  PROG *a = Make();
  PROG *b = Make();
  StartLoop_PROG(a, "a", 0, 10);
  StartProcedure_PROG(b, "b");
  EndProg_PROGSERVER(server_);
  EXPECT_EQ(bLoop_PROG(a), 0);
  EXPECT_EQ(bProcedure_PROG(b), 0);
  StartLoop_PROG(a, "again", 0, 10);
  // b held a procedure; starting a loop on it would be fatal unless EndProg had ended that
  // procedure.
  StartLoop_PROG(b, "again", 0, 10);
  EXPECT_EQ(bLoop_PROG(b), 1);
}

TEST_F(ProgTest, StopRequestIsReadThroughTheServer) {
  EXPECT_EQ(sCheckStop_PROGSERVER(server_), 0);
  pStopRequest_PROGSERVER(server_)->store(1);
  EXPECT_EQ(sCheckStop_PROGSERVER(server_), 1);
  pStopRequest_PROGSERVER(server_)->store(0);
}

void OwnsProgress(AP *ap, PROG **seen, int32_t *registeredInside) {
  TRACE_FRAME();
  // The entry at the current top of this thread's trace stack, which belongs to the frame just
  // opened.
  TraceEntry &entry = traceFrame_.pStack()->entries[TraceFrame::lTop()];
  // The frame owns this object: leaving OwnsProgress destroys it, which is why Registered is 0
  // afterwards.
  entry.prog = hCreat_PROG(ap);
  *seen = entry.prog;
  {
    TRACE_FRAME();  // inner frames come and go
  }
  *registeredInside = hGetGlobPROGSERVER()->progs[0] == *seen;
}

TEST_F(ProgTest, TraceFrameDestroysItsProgressObject) {
  PROG *seen = nullptr;
  int32_t inside = 0;
  OwnsProgress(ap_, &seen, &inside);
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(inside, 1);
  // The object was destroyed with its frame and removed from the server.
  EXPECT_EQ(Registered(), 0);
  // The next frame at the same index owns nothing.
  TRACE_FRAME();
  // The index is reused, and the owning frame cleared the pointer when it ended.
  EXPECT_EQ(traceFrame_.pStack()->entries[TraceFrame::lTop()].prog, nullptr);
}

TEST_F(ProgTest, BrokenRulesAreFatal) {
  PROG *prog = Make();
  struct Case {
    const char *name;
    // Captureless lambdas convert to this plain function pointer, so one table can hold every
    // case.
    void (*run)(AP *, PROGSERVER *, PROG *);
  };
  const Case cases[] = {
      {"start not below end", [](AP *, PROGSERVER *, PROG *p) { StartLoop_PROG(p, "t", 5, 5); }},
      {"null title", [](AP *, PROGSERVER *, PROG *p) { StartLoop_PROG(p, nullptr, 0, 5); }},
      {"loop while a loop runs",
       [](AP *, PROGSERVER *, PROG *p) {
         StartLoop_PROG(p, "t", 0, 5);
         StartLoop_PROG(p, "t", 0, 5);
       }},
      {"procedure while a loop runs",
       [](AP *, PROGSERVER *, PROG *p) {
         StartLoop_PROG(p, "t", 0, 5);
         StartProcedure_PROG(p, "t");
       }},
      {"end of a loop that does not run", [](AP *, PROGSERVER *, PROG *p) { EndLoop_PROG(p); }},
      {"end of a procedure that does not run", [](AP *, PROGSERVER *, PROG *p) { EndProcedure_PROG(p); }},
      {"wrong tag",
       [](AP *, PROGSERVER *, PROG *p) {
         // Any tag other than kTag_PROG makes the accessor's tag check fail.
         p->tag = 1;
         bLoop_PROG(p);
       }},
      {"second server", [](AP *a, PROGSERVER *, PROG *) { hCreat_PROGSERVER(a); }},
      {"server destroyed with objects left", [](AP *, PROGSERVER *s, PROG *) { Destr_PROGSERVER(s); }},
      {"unknown object", [](AP *, PROGSERVER *s, PROG *p) { DelProg_PROGSERVER(s, p + 1); }},
      {"nested exchanges",
       [](AP *, PROGSERVER *s, PROG *) {
         StartCommunication_PROGSERVER(s, nullptr, nullptr);
         StartCommunication_PROGSERVER(s, nullptr, nullptr);
       }},
      {"end without an exchange", [](AP *, PROGSERVER *s, PROG *) { EndCommunication_PROGSERVER(s, 1); }},
  };
  // Each case runs in its own child process, so a fatal exit or a corrupted object does not reach
  // the next case or TearDown.
  for (const Case &c : cases)
    EXPECT_EXIT(c.run(ap_, server_, prog), testing::ExitedWithCode(1), "Assertion Failed") << c.name;
}

}  // namespace
