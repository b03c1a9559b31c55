// The progress dialog, the progress thread's ticks on a clock of the test's
// own, the progress call-backs, and the self-painting bar (also written
// through a pipe as the console shows it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "gui_test_support.h"
#include "port/ui/ui_dialog.h"
#include "port/ui/ui_queue.h"
#include "port/ui/ui_text.h"
#include "prog/prog.h"
#include "progdialog.h"
#include "sync/sync.h"
#include "zovutil.h"

namespace {

using guitest::GuiTest;
using namespace port::ui;

// Reads an item's text back as UTF-8, so expectations compare plain narrow strings.
std::string ItemText(CDG_TProg &dialog, int32_t id) { return ToUtf8(GetWindowText(dialog.Item(id))); }
bool Visible(CDG_TProg &dialog, int32_t id) { return IsWindowVisible(dialog.Item(id)); }
std::string Caption(CDG_TProg &dialog) { return ToUtf8(GetWindowText(dialog.Window())); }

// Dispatches every message already queued on this thread without waiting, so a press posted to the
// dialog has taken effect before the next expectation.
void Pump() {
  Message message;
  while (PeekMessage(&message)) DispatchMessage(message);
}

// A dialog made on the test's thread with the pointers the thread gives it.
class ProgDialogTest : public GuiTest {
protected:
  // The dialog gets the enabled flag, the server's stop-request flag and the server itself before
  // Create(0). TearDown destroys the dialog before the server it points at.
  void SetUp() override {
    GuiTest::SetUp();
    server_ = hCreat_PROGSERVER(ap_);
    ASSERT_NE(server_, nullptr);
    dialog_.SetTitle("Quarlex Progress");
    dialog_.SetPointers(&enabled_, pStopRequest_PROGSERVER(server_), server_);
    ASSERT_TRUE(dialog_.Create(0));
  }
  void TearDown() override {
    dialog_.Destroy();
    Destr_PROGSERVER(server_);
    GuiTest::TearDown();
  }
  // Read by the dialog through the pointer given in SetUp; setting it to 0 switches the Cancel
  // question off.
  int16_t enabled_ = 1;
  PROGSERVER *server_ = nullptr;
  CDG_TProg dialog_;
};

// The remaining-time text keeps only the two largest non-zero units. For example, 3661 s is 1 h 1
// min 1 s and shows as "1 hour 1 minute", while 7200 s has no minutes left over and shows a single
// unit. A year counts as 31536000 s (365 days), and ShowBar(0) turns "remaining" into "elapsed".
TEST_F(ProgDialogTest, TimeTextsKeepTheTwoLargestUnits) {
  struct Case {
    int16_t bar;
    int32_t seconds;
    const char *text;
  } cases[] = {
      {1, 3661, "1 hour 1 minute remaining"},
      {1, 86400 + 3600 + 1, "1 day 1 hour remaining"},
      {1, 7200, "2 hours remaining"},
      {1, 45, "45 seconds remaining"},
      {1, 1, "1 second remaining"},
      {1, 31536000 + 2 * 86400 + 5, "1 year 2 days remaining"},
      {1, 2 * 31536000 + 35 * 86400 + 7, "2 years 35 days remaining"},
      {0, 61, "1 minute 1 second elapsed"},
  };
  for (const Case &c : cases) {
    // Each case starts from a reset dialog, with the bar shown or hidden to choose between
    // "remaining" and "elapsed".
    dialog_.Reset();
    dialog_.ShowBar(c.bar);
    dialog_.SetTime(c.seconds);
    EXPECT_EQ(ItemText(dialog_, kProgTimeId_GUI), c.text) << c.seconds;
    EXPECT_TRUE(Visible(dialog_, kProgTimeId_GUI));
  }
  // The same value again does not set the text; 0 hides it.
  SetWindowText(dialog_.Item(kProgTimeId_GUI), u"kept");
  dialog_.SetTime(61);
  EXPECT_EQ(ItemText(dialog_, kProgTimeId_GUI), "kept");
  dialog_.SetTime(0);
  EXPECT_FALSE(Visible(dialog_, kProgTimeId_GUI));
}

// 2 MiB in 1000 ms gives "2.0Mb/sec". In kilobytes, 101 and 500 show no decimal while 100, 50 and
// 0 keep one, so the decimal is dropped only above 100 k.
TEST_F(ProgDialogTest, RateTextsAndAStall) {
  struct Case {
    int32_t bytes, milliseconds;
    const char *text;
  } cases[] = {
      {2 * 1024 * 1024, 1000, "2.0Mb/sec"},
      {500 * 1024, 1000, "500k/sec"},
      {50 * 1024, 1000, "50.0k/sec"},
      {0, 500, "0.0k/sec"},
      {101 * 1024, 1000, "101k/sec"},
      {100 * 1024, 1000, "100.0k/sec"},
  };
  // The rate item starts hidden and appears with the first SetRate.
  EXPECT_FALSE(Visible(dialog_, kProgRateId_GUI));
  for (const Case &c : cases) {
    dialog_.SetRate(c.bytes, c.milliseconds);
    EXPECT_EQ(ItemText(dialog_, kProgRateId_GUI), c.text) << c.bytes;
    EXPECT_TRUE(Visible(dialog_, kProgRateId_GUI));
  }
  dialog_.ShowBar(1);
  // A time of -1 ms marks a stall: the rate reads "0k/sec" without a decimal, and the time item
  // carries the stall question, which SetTime then leaves alone.
  dialog_.SetRate(0, -1);
  EXPECT_TRUE(dialog_.Stalled());
  EXPECT_EQ(ItemText(dialog_, kProgRateId_GUI), "0k/sec");
  EXPECT_EQ(ItemText(dialog_, kProgTimeId_GUI), "Server stopped responding... Cancel ?");
  dialog_.SetTime(45);  // not while stalled
  EXPECT_EQ(ItemText(dialog_, kProgTimeId_GUI), "Server stopped responding... Cancel ?");
  // Any real rate ends the stall and empties the time text, so the next SetTime is shown again.
  dialog_.SetRate(1024, 1000);
  EXPECT_FALSE(dialog_.Stalled());
  EXPECT_EQ(ItemText(dialog_, kProgTimeId_GUI), "");
  dialog_.SetTime(45);
  EXPECT_EQ(ItemText(dialog_, kProgTimeId_GUI), "45 seconds remaining");
  // No communication: the rate text goes.
  dialog_.SetRate(0, 0);
  EXPECT_FALSE(Visible(dialog_, kProgRateId_GUI));
}

// The caption is the title, " : ", the step name and, once a percentage is set, " (N%)". The
// percentage also moves the bar, read back through kPbmGetPos, and a new name keeps the last
// percentage.
TEST_F(ProgDialogTest, CaptionCarriesTheStepAndThePercentage) {
  dialog_.SetName("Download setup.cab");
  EXPECT_EQ(Caption(dialog_), "Quarlex Progress : Download setup.cab");
  dialog_.SetPercent(42);
  EXPECT_EQ(Caption(dialog_), "Quarlex Progress : Download setup.cab (42%)");
  EXPECT_EQ(dialog_.Bar().Handle(kPbmGetPos, 0, 0), 42);
  dialog_.SetName("Next");
  EXPECT_EQ(Caption(dialog_), "Quarlex Progress : Next (42%)");
  EXPECT_EQ(ItemText(dialog_, kProgNameId_GUI), "Next");
}

namespace {
// Counts the calls of the abort call-back registered with StartCommunication_PROGSERVER.
std::atomic<int32_t> g_aborts{0};
void CountAbort(void *) { ++g_aborts; }
}  // namespace

// Cancel and Escape swap the Cancel, time and rate items for a question with Yes and No. No
// restores them and leaves the stop flag at 0. Yes calls the communication's abort call-back once,
// sets the stop flag and shows the aborting text, which later SetTime calls keep.
TEST_F(ProgDialogTest, CancelThenNoOrYesThroughTheButtons) {
  // Rate and time are set first so that the test can see Cancel hide them and No bring them back.
  dialog_.SetRate(1024, 1000);
  dialog_.ShowBar(1);
  dialog_.SetTime(30);
  // Cancel asks.
  ASSERT_TRUE(PressButton(dialog_.Window(), kProgCancelId_GUI));
  Pump();
  EXPECT_TRUE(dialog_.Asking());
  for (int32_t id : {kProgQuestionId_GUI, kProgYesId_GUI, kProgNoId_GUI}) EXPECT_TRUE(Visible(dialog_, id)) << id;
  for (int32_t id : {kProgCancelId_GUI, kProgTimeId_GUI, kProgRateId_GUI}) EXPECT_FALSE(Visible(dialog_, id)) << id;
  // No brings back what Cancel hid.
  ASSERT_TRUE(PressButton(dialog_.Window(), kProgNoId_GUI));
  Pump();
  EXPECT_FALSE(dialog_.Asking());
  for (int32_t id : {kProgCancelId_GUI, kProgTimeId_GUI, kProgRateId_GUI}) EXPECT_TRUE(Visible(dialog_, id)) << id;
  EXPECT_FALSE(Visible(dialog_, kProgQuestionId_GUI));
  EXPECT_EQ(sCheckStop_PROGSERVER(server_), 0);
  // Escape asks too; Yes aborts the communication in progress.
  StartCommunication_PROGSERVER(server_, this, CountAbort);
  // Zeroed before the Escape, so the count reflects only what the question's answer does.
  g_aborts = 0;
  ASSERT_TRUE(PressEscape(dialog_.Window()));
  Pump();
  EXPECT_TRUE(dialog_.Asking());
  ASSERT_TRUE(PressButton(dialog_.Window(), kProgYesId_GUI));
  Pump();
  EXPECT_EQ(g_aborts.load(), 1);
  EXPECT_EQ(sCheckStop_PROGSERVER(server_), 1);
  EXPECT_TRUE(dialog_.Aborting());
  EXPECT_EQ(ItemText(dialog_, kProgTimeId_GUI), "Aborting operation...");
  dialog_.SetTime(10);  // kept while aborting
  EXPECT_EQ(ItemText(dialog_, kProgTimeId_GUI), "Aborting operation...");
  EndCommunication_PROGSERVER(server_, 0);
  EXPECT_TRUE(IsWindow(dialog_.Window()));  // the dialog never closes itself
}

// With the enabled flag at 0, Cancel asks nothing. A Reset while the question is open closes it
// and shows Cancel again.
TEST_F(ProgDialogTest, CancelWhileSwitchedOffAndResetWhileAsking) {
  enabled_ = 0;
  dialog_.Cancel();
  EXPECT_FALSE(dialog_.Asking());
  enabled_ = 1;
  dialog_.Cancel();
  dialog_.Reset();
  EXPECT_FALSE(dialog_.Asking());
  // The rate was never reported: its template text stays hidden.
  EXPECT_FALSE(Visible(dialog_, kProgRateId_GUI));
  EXPECT_TRUE(Visible(dialog_, kProgCancelId_GUI));
}

TEST(ProgRounding, RemainingTimeRoundsToItsStep) {
  struct Case {
    double seconds;
    int32_t shown;
  } cases[] = {{0, 0}, {29.4, 29}, {44, 45}, {59.4, 60}, {119, 120}, {299, 300}, {599, 600}, {1199, 1200},
               {3599, 3600}, {7000, 7200}};
  for (const Case &c : cases) EXPECT_EQ(RoundRemaining_GUI(c.seconds), c.shown) << c.seconds;
}

// ---------------------------------------------------------------- the thread's ticks on a fake clock
std::atomic<uint32_t> g_now{0};
// Hands the progress thread the test's clock, so a test moves time by storing into g_now instead
// of waiting.
uint32_t FakeClock() { return g_now.load(); }

class ProgThreadTest : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Ticks calls Timer() directly, so each tick is one step taken at the test's command with the
    // fake clock's time.
    thread_ = std::make_unique<CProgThread>(ap_, FakeClock);
    ASSERT_TRUE(thread_->InitInstance());
    // An application rectangle 800 wide and 600 high at (100, 50), the frame the dialog is centred
    // in; TearDown puts back the whole screen.
    SetProgAppRect_GUI({100, 50, 900, 650});
  }
  void TearDown() override {
    thread_.reset();
    SetProgAppRect_GUI(ScreenRect());
    GuiTest::TearDown();
  }
  void Ticks(int32_t n) {
    for (int32_t i = 0; i < n; ++i) thread_->Timer();
  }
  // The dialog owned by the thread; valid only while thread_ lives.
  CDG_TProg &Dialog() { return *thread_->Dialog(); }
  std::unique_ptr<CProgThread> thread_;
};

// The PROG of a frame at `depth` of the calling thread's stack.
PROG *ProgAt(int32_t depth) { return pThreadStack_SYS()->entries[depth].prog; }

// Backdates a step's start time, writing it while holding the PROG's lock.
void SetStart(PROG *prog, uint32_t start) {
  Lock_SYNC(prog->lock);
  prog->startTime = start;
  Unlock_SYNC(prog->lock);
}

// Nine ticks leave the dialog hidden and the tenth shows it. Centring gives left = 100 + (800 -
// width) / 2. The step started 10000 ms ago and stands at 50%, so the same time again remains: 10
// s.
TEST_F(ProgThreadTest, AppearsAfterTenTicksCentredWithTimeAndCaption) {
  TRACE_FRAME();
  int32_t depth = TraceFrame::lTop();
  Thread_ProgName_AP(ap_, depth, "Download a.cab", 1);
  Thread_ProgUpdate_AP(ap_, depth, 50);
  g_now = 100000;
  SetStart(ProgAt(depth), g_now - 10000);
  thread_->Enable(1);
  Ticks(9);
  EXPECT_FALSE(thread_->Shown());
  EXPECT_FALSE(IsWindowVisible(Dialog().Window()));
  Ticks(1);
  EXPECT_TRUE(thread_->Shown());
  EXPECT_TRUE(IsWindowVisible(Dialog().Window()));
  Rect r = GetWindowRect(Dialog().Window());
  EXPECT_EQ(r.left, 100 + (800 - r.Width()) / 2);
  EXPECT_EQ(r.top, 50 + (600 - r.Height()) / 2);
  EXPECT_EQ(Caption(Dialog()), "Quarlex Progress : Download a.cab (50%)");
  // Every fifth processing tick: 10 s spent for half gives 10 s left.
  Ticks(4);
  EXPECT_EQ(ItemText(Dialog(), kProgTimeId_GUI), "10 seconds remaining");
  // The display switched off hides the dialog and clears the stop flag.
  pStopRequest_PROGSERVER(thread_->Server())->store(1);
  thread_->Enable(0);
  EXPECT_FALSE(IsWindowVisible(Dialog().Window()));
  EXPECT_EQ(sCheckStop_PROGSERVER(thread_->Server()), 0);
}

// At 50000 the inner step is 1000 ms old and the dialog still names the outer one. At 51000 it is
// 2000 ms old and its name replaces the outer one, and its mode 2 hides the bar.
TEST_F(ProgThreadTest, NestedProgressShowsTheInnermostStepRunningTwoSeconds) {
  TRACE_FRAME();
  int32_t outer = TraceFrame::lTop();
  Thread_ProgName_AP(ap_, outer, "Outer", 1);
  g_now = 50000;
  SetStart(ProgAt(outer), 40000);
  {
    TRACE_FRAME();
    int32_t inner = TraceFrame::lTop();
    Thread_ProgName_AP(ap_, inner, "Inner", 2);
    SetStart(ProgAt(inner), 49000);
    thread_->Enable(1);
    Ticks(10);
    EXPECT_EQ(ItemText(Dialog(), kProgNameId_GUI), "Outer");
    EXPECT_TRUE(Visible(Dialog(), kProgBarId_GUI));
    g_now = 51000;
    Ticks(1);
    EXPECT_EQ(ItemText(Dialog(), kProgNameId_GUI), "Inner");
    EXPECT_FALSE(Visible(Dialog(), kProgBarId_GUI));  // a procedure has no bar
  }
  // The inner frame returned and took its PROG with it.
  Ticks(1);
  EXPECT_EQ(ItemText(Dialog(), kProgNameId_GUI), "Outer");
}

// The rate stays hidden through 28 ticks after Enable (9 + 19) and shows on the 29th. The stall
// case backdates the exchange start by 30001 ms, one past the 30000 ms that
// CommTimeoutSetAndRestore shows as the default time-out.
TEST_F(ProgThreadTest, RateEveryTwentiethTickAndAStalledCommunication) {
  TRACE_FRAME();
  int32_t depth = TraceFrame::lTop();
  Thread_ProgName_AP(ap_, depth, "Download", 1);
  g_now = 200000;
  PROGSERVER *server = thread_->Server();
  thread_->Enable(1);
  Ticks(9);
  // Writes the server's statistics under its lock: present, first start, last end, byte count,
  // whether an exchange is active, and when it began.
  auto record = [&](int16_t present, uint32_t first, uint32_t last, int32_t bytes, int16_t active, uint32_t start) {
    Lock_SYNC(server->lock);
    server->statisticsPresent = present;
    server->firstStart = first;
    server->lastEnd = last;
    server->bytes = bytes;
    server->exchangeActive = active;
    server->exchangeStart = start;
    Unlock_SYNC(server->lock);
  };
  // 2 MiB between a first start and a last end 1000 ms apart, the same figures that gave
  // "2.0Mb/sec" through SetRate above.
  record(1, g_now - 1000, g_now, 2 * 1024 * 1024, 0, 0);
  Ticks(19);
  EXPECT_FALSE(Visible(Dialog(), kProgRateId_GUI));
  Ticks(1);
  EXPECT_EQ(ItemText(Dialog(), kProgRateId_GUI), "2.0Mb/sec");
  // A communication hanging past the time-out is shown as stalled.
  record(0, 0, 0, 0, 1, g_now - 30001);
  Ticks(20);
  EXPECT_TRUE(Dialog().Stalled());
  EXPECT_EQ(ItemText(Dialog(), kProgTimeId_GUI), "Server stopped responding... Cancel ?");
  // With no statistics and no active exchange, the next rate tick ends the stall and hides the
  // rate.
  record(0, 0, 0, 0, 0, 0);
  Ticks(20);
  EXPECT_FALSE(Dialog().Stalled());
  EXPECT_FALSE(Visible(Dialog(), kProgRateId_GUI));
}

// The dialog hides while a window on the watched thread answers, and it comes back on the first
// tick after that window is gone.
TEST_F(ProgThreadTest, HiddenWhileTheMainWindowAnswers) {
  TRACE_FRAME();
  int32_t depth = TraceFrame::lTop();
  Thread_ProgName_AP(ap_, depth, "Step", 1);
  thread_->Enable(1);
  Ticks(10);
  ASSERT_TRUE(thread_->Shown());
  {
    // A window on this thread answers at once, as the working thread's
    // modal prompt does while it pumps.
    guitest::MainWindowScope main;
    Ticks(1);
    EXPECT_FALSE(thread_->Shown());
    EXPECT_FALSE(IsWindowVisible(Dialog().Window()));
  }
  Ticks(1);
  EXPECT_TRUE(thread_->Shown());
  EXPECT_TRUE(IsWindowVisible(Dialog().Window()));
}

// ---------------------------------------------------------------- call-backs
TEST_F(GuiTest, ProgressCallBacksMoveLoopsAndSwitchModes) {
  // No global server may exist before this test creates its own.
  ASSERT_EQ(hGetGlobPROGSERVER(), nullptr);
  PROGSERVER *server = hCreat_PROGSERVER(ap_);
  {
    TRACE_FRAME();
    int32_t depth = TraceFrame::lTop();
    Thread_ProgName_AP(ap_, depth, "Loop", 0);
    PROG *prog = ProgAt(depth);
    ASSERT_NE(prog, nullptr);
    struct Move {
      int32_t count, total, position;
    } moves[] = {{50, -1, 500000000}, {3, 4, 750000000}, {1, 0, 750000000}, {1, 4, 750000000}, {4, 4, 1000000000}};
    for (const Move &m : moves) {
      if (m.total < 0)
        Thread_ProgUpdate_AP(ap_, depth, static_cast<int16_t>(m.count));
      else
        Thread_ProgUpdateL_AP(ap_, depth, m.count, m.total);
      EXPECT_EQ(prog->loopPosition, m.position) << m.count << "/" << m.total;
    }
    {
      // A deeper frame without its own reports into the one below.
      TRACE_FRAME();
      // An update from a frame that has no PROG does not give it one, as the next line checks.
      Thread_ProgUpdate_AP(ap_, TraceFrame::lTop(), 10);
      EXPECT_EQ(ProgAt(TraceFrame::lTop()), nullptr);
    }
    // Mode 2 makes the step a procedure. While it runs, names with modes 0 and 7 change nothing, a
    // depth of -1 with mode 3 still renames it, and mode 1 turns it back into a loop.
    Thread_ProgName_AP(ap_, depth, "Proc", 2);  // ends the loop
    EXPECT_FALSE(bLoop_PROG(prog));
    EXPECT_TRUE(bProcedure_PROG(prog));
    Thread_ProgName_AP(ap_, depth, "Ignored", 0);  // a procedure runs
    EXPECT_STREQ(prog->title, "Proc");
    Thread_ProgName_AP(ap_, depth, "Ignored", 7);
    EXPECT_STREQ(prog->title, "Proc");
    Thread_ProgName_AP(ap_, -1, "Renamed", 3);
    EXPECT_STREQ(prog->title, "Renamed");
    Thread_ProgName_AP(ap_, depth, "Again", 1);
    EXPECT_TRUE(bLoop_PROG(prog));
    EXPECT_FALSE(bProcedure_PROG(prog));
  }
  Destr_PROGSERVER(server);
}

// sProgress_AP counts the nesting up on 1 and down on 0 but not below 0: three 1s and two 0s leave
// 1. ResetAppProg_GUI sets the count to 0, even after five more levels. Termination stops the
// thread and removes the global server, after which a new thread can be started.
TEST_F(GuiTest, ProgressNestingOnTheRealThread) {
  InitAppProg_GUI(ap_);
  ASSERT_EQ(bProgThreadStarted_GUI(), 1);
  for (int i = 0; i < 3; ++i) sProgress_AP(ap_, 1);
  sProgress_AP(ap_, 0);
  sProgress_AP(ap_, 0);
  EXPECT_EQ(lProgNesting_GUI(), 1);
  sProgress_AP(ap_, 0);
  EXPECT_EQ(lProgNesting_GUI(), 0);
  sProgress_AP(ap_, 0);
  EXPECT_EQ(lProgNesting_GUI(), 0);
  for (int i = 0; i < 5; ++i) sProgress_AP(ap_, 1);
  ResetAppProg_GUI();
  EXPECT_EQ(lProgNesting_GUI(), 0);
  ResetAppProg_GUI();
  EXPECT_EQ(lProgNesting_GUI(), 0);
  {
    TRACE_FRAME();
    ProgName_AP(ap_, TraceFrame::lTop(), "Step", 1);
    // No stop has been requested, so the check gives 0.
    EXPECT_EQ(bCheckStop_AP(ap_, TraceFrame::lTop()), 0);
  }
  TermAppProg_GUI(ap_);
  EXPECT_EQ(bProgThreadStarted_GUI(), 0);
  EXPECT_EQ(hGetGlobPROGSERVER(), nullptr);
  // Another thread may be started after the first.
  InitProgThread_GUI(ap_);
  TermProgThread_GUI();
}

TEST_F(GuiTest, CommTimeoutSetAndRestore) {
  // Setting 0 brings back the default: the next setting of 5000 returns the 30000 then in force,
  // and lGetCommTimeout_GUI reads 30000 after 0 is set again. The first call's return is restored
  // at the end.
  int32_t saved = SetCommTimeout_GUI(5000);
  SetCommTimeout_GUI(0);
  EXPECT_EQ(SetCommTimeout_GUI(5000), 30000);
  EXPECT_EQ(SetCommTimeout_GUI(0), 5000);
  EXPECT_EQ(lGetCommTimeout_GUI(), 30000);
  SetCommTimeout_GUI(saved);
}

// Broken preconditions end the process; no application object is needed
// to reach them.
using ProgArguments = PlatformTest;

// Each call runs in a child process through EXPECT_EXIT and must exit with code 1. The failing
// preconditions are a thread not started, a null application pointer or title, and a depth of -1
// that finds no progress object.
TEST_F(ProgArguments, BrokenPreconditionsAreFatal) {
  EXPECT_EXIT(EnableProgThread_GUI(1), testing::ExitedWithCode(1), "");  // not started
  EXPECT_EXIT(Thread_sProgress_AP(nullptr, 2), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(Thread_ProgName_AP(nullptr, 0, nullptr, 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(Thread_ProgName_AP(nullptr, -1, "no progress object", 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sDownloadHTTP_GUI(nullptr, "http://h/", "f", 0, 0), testing::ExitedWithCode(1), "");
}

}  // namespace
