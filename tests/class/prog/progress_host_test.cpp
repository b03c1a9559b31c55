// The progress entry points with a host that works as the GUI helpers'
// progress thread does: loops kept in the reporting function's trace entry,
// a display thread that cancels, a stop request that ends a loop and an
// abort that breaks a blocked socket read.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "../ap/pool_fixture.h"
#include "port/port_socket.h"
#include "progress_host.h"

namespace {

using testhost::Display;
using testhost::Refresh;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(20);

class ProgressHostTest : public PoolAPTest {
protected:
  void SetUp() override {
    PoolAPTest::SetUp();
    display_ = std::make_unique<Display>(ap_);
    Display::current = display_.get();
  }
  void TearDown() override {
    display_->Stop();
    Display::current = nullptr;
    display_.reset();
    PoolAPTest::TearDown();
  }
  // Waits until the display has seen a refresh that satisfies the test.
  bool DisplaySaw(const std::function<bool(const Refresh &)> &test) {
    for (auto until = Clock::now() + kPatience; Clock::now() < until;) {
      for (const Refresh &refresh : display_->refreshes())
        if (test(refresh)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  std::unique_ptr<Display> display_;
};

bool ShowsLoop(const Refresh &refresh, const char *title, int32_t position) {
  for (const PROG &prog : refresh.snapshots)
    if (prog.loop && std::string(prog.title) == title && prog.loopPosition == position) return true;
  return false;
}

struct Observed {
  PROG *prog = nullptr;
  int16_t loopAfterName = 0;
  int32_t positions[4] = {};
  bool displaySawInner = false;
  int16_t procedureAfterMode2 = 0;
  std::string titleAfterMode3;
  int16_t loopAfterMode0 = 0;
};

void UpdateFromInnerFrame(AP *ap) {
  TRACE_FRAME();
  // The nearest progress object at or below the inner level is the caller's.
  ProgUpdate_AP(ap, TraceFrame::lTop(), 90);
}

void ReportSteps(AP *ap, Observed *seen, const std::function<bool()> &displaySaw90) {
  TRACE_FRAME();
  const int32_t level = TraceFrame::lTop();
  ProgName_AP(ap, level, "Copying", 1);
  seen->prog = traceFrame_.pStack()->entries[level].prog;
  seen->loopAfterName = bLoop_PROG(seen->prog);
  ProgUpdate_AP(ap, level, 50);
  seen->positions[0] = seen->prog->loopPosition;
  ProgUpdateL_AP(ap, level, 3, 4);
  seen->positions[1] = seen->prog->loopPosition;
  ProgUpdateL_AP(ap, level, 1, 4);  // backwards: dropped
  seen->positions[2] = seen->prog->loopPosition;
  UpdateFromInnerFrame(ap);
  seen->positions[3] = seen->prog->loopPosition;
  seen->displaySawInner = displaySaw90();
  ProgName_AP(ap, level, "Phase", 2);
  seen->procedureAfterMode2 = bProcedure_PROG(seen->prog);
  ProgName_AP(ap, level, "Phase two", 3);
  seen->titleAfterMode3 = seen->prog->title;
  ProgName_AP(ap, level, "ignored", 0);  // a procedure runs: nothing changes
  seen->loopAfterMode0 = bLoop_PROG(seen->prog);
}

TEST_F(ProgressHostTest, LoopLivesInTheReportersTraceEntry) {
  display_->Start(nullptr);
  Display::Install(ap_);
  EXPECT_EQ(sProgress_AP(ap_, 1), 0);
  EXPECT_TRUE(display_->enabled());
  Observed seen;
  ReportSteps(ap_, &seen, [&] {
    return DisplaySaw([](const Refresh &r) { return ShowsLoop(r, "Copying", 900000000); });
  });
  EXPECT_EQ(seen.loopAfterName, 1);
  EXPECT_EQ(seen.positions[0], 500000000);
  EXPECT_EQ(seen.positions[1], 750000000);
  EXPECT_EQ(seen.positions[2], 750000000);
  EXPECT_EQ(seen.positions[3], 900000000);
  EXPECT_TRUE(seen.displaySawInner);
  EXPECT_EQ(seen.procedureAfterMode2, 1);
  EXPECT_EQ(seen.titleAfterMode3, "Phase two");
  EXPECT_EQ(seen.loopAfterMode0, 0);
  // The frame has closed: its progress object is gone from the server.
  for (PROG *prog : display_->server()->progs) EXPECT_EQ(prog, nullptr);
  EXPECT_EQ(sProgress_AP(ap_, 0), 0);
  EXPECT_FALSE(display_->enabled());
}

TEST_F(ProgressHostTest, OnlyTheOutermostSwitchOffEndsTheLoopsAndClearsTheStop) {
  display_->Start(nullptr);
  Display::Install(ap_);
  TRACE_FRAME();
  const int32_t level = TraceFrame::lTop();
  sProgress_AP(ap_, 1);
  sProgress_AP(ap_, 1);
  ProgName_AP(ap_, level, "Outer", 0);  // nothing runs: starts a loop
  PROG *prog = traceFrame_.pStack()->entries[level].prog;
  ASSERT_NE(prog, nullptr);
  EXPECT_EQ(bLoop_PROG(prog), 1);
  ProgName_AP(ap_, level, "Outer renamed", 0);
  EXPECT_STREQ(prog->title, "Outer renamed");
  pStopRequest_PROGSERVER(display_->server())->store(1);
  sProgress_AP(ap_, 0);
  EXPECT_EQ(bLoop_PROG(prog), 1);
  EXPECT_EQ(bCheckStop_AP(ap_, level), 1);
  sProgress_AP(ap_, 0);
  EXPECT_EQ(bLoop_PROG(prog), 0);
  EXPECT_EQ(bCheckStop_AP(ap_, level), 0);
}

struct LoopRun {
  int32_t items = 0;
  Clock::time_point started;
};

int16_t Setup(AP *, void *context, void *) {
  static_cast<LoopRun *>(context)->started = Clock::now();
  return 0;
}
int16_t CountItem(void *context, void *, int32_t) {
  auto *run = static_cast<LoopRun *>(context);
  ++run->items;
  // A cancel that never comes fails the test instead of hanging it.
  return Clock::now() - run->started > kPatience ? 1 : 0;
}
void Finish(AP *, void *, void *) {}

int16_t RunCancellableLoop(AP *ap, LoopRun *run, int16_t *stopSeen) {
  TRACE_FRAME();
  const int32_t level = TraceFrame::lTop();
  ProgName_AP(ap, level, "Crunching", 1);
  int16_t status =
      sSmpLoop_SYS(ap, kSmpCallingThread_SYS, 0, INT32_MAX, 1, Setup, CountItem, nullptr, nullptr, Finish, run, 0);
  *stopSeen = bCheckStop_AP(ap, level);
  return status;
}

TEST_F(ProgressHostTest, CancelStopsALoopOnTheReportingThread) {
  // Cancel once the loop has visibly moved.
  display_->Start([](const Refresh &refresh) {
    return !refresh.snapshots.empty() && refresh.snapshots[0].loop && refresh.snapshots[0].loopPosition > 0;
  });
  Display::Install(ap_);
  sProgress_AP(ap_, 1);
  LoopRun run;
  int16_t stopSeen = 0;
  int16_t status = RunCancellableLoop(ap_, &run, &stopSeen);
  EXPECT_TRUE(display_->cancelled());
  EXPECT_EQ(status, 1);
  EXPECT_EQ(stopSeen, 1);
  EXPECT_LT(Clock::now() - run.started, kPatience);
  EXPECT_GT(run.items, 0);
  sProgress_AP(ap_, 0);
  EXPECT_EQ(bCheckStop_AP(ap_, 0), 0);
}

void AbortExchange(void *socket) { port::AbortSocket(static_cast<port::Socket *>(socket)); }

struct Exchange {
  port::SocketResult result = port::SocketResult::Ok;
  port::SocketResult after = port::SocketResult::Ok;
  int32_t received = -1;
};

void ReadBlocked(AP *ap, port::Socket *socket, Exchange *exchange) {
  TRACE_FRAME();
  const int32_t level = TraceFrame::lTop();
  ProgName_AP(ap, level, "Downloading", 1);
  StartCommunication_AP(ap, level, socket, AbortExchange);
  char buffer[16];
  exchange->result = port::ReceiveSocket(socket, buffer, sizeof buffer, &exchange->received);
  EndCommunication_AP(ap, level, exchange->received);
  exchange->after = port::ReceiveSocket(socket, buffer, sizeof buffer, &exchange->received);
}

TEST_F(ProgressHostTest, CancelBreaksABlockedSocketRead) {
  port::Socket *mine = nullptr, *peer = nullptr;
  ASSERT_TRUE(port::CreateSocketPair(&mine, &peer));
  // Cancel when the exchange has been active for a while, so that the
  // reader is blocked inside the receive by then.
  int32_t activeRefreshes = 0;
  display_->Start([&activeRefreshes](const Refresh &refresh) {
    activeRefreshes = refresh.exchangeActive ? activeRefreshes + 1 : 0;
    return activeRefreshes >= 25;
  });

  Exchange exchange;
  std::promise<void> done;
  std::thread reporter([&] {
    sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
    Display::Install(ap_);
    sProgress_AP(ap_, 1);
    ReadBlocked(ap_, mine, &exchange);
    sProgress_AP(ap_, 0);
    sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
    done.set_value();
  });
  // The peer never writes: only the abort can end the read.
  bool released = done.get_future().wait_for(kPatience) == std::future_status::ready;
  if (!released) {
    int32_t sent = 0;
    port::SendSocket(peer, "x", 1, &sent);  // let the thread go before failing
  }
  reporter.join();
  EXPECT_TRUE(released);
  EXPECT_TRUE(display_->cancelled());
  EXPECT_EQ(exchange.result, port::SocketResult::Aborted);
  EXPECT_EQ(exchange.after, port::SocketResult::Aborted);
  EXPECT_EQ(exchange.received, 0);
  // The exchange was ended with 0 bytes and shows in the statistics.
  EXPECT_TRUE(DisplaySaw([](const Refresh &r) {
    return r.statisticsPresent == 1 && r.bytes == 0 && !r.exchangeActive;
  }));
  port::CloseSocket(mine);
  port::CloseSocket(peer);
}

}  // namespace
