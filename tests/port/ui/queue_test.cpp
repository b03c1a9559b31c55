// Message queues: posting, sending, time-outs, timers, quit, registered
// messages.
//
// ThreadSanitizer run of these tests (the posting test above all):
//   cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZOV_TSAN=ON -DZOV_BENCH=OFF
//   ninja -C build-tsan test_ui
//   ZOV_UI=headless ./build-tsan/tests/test_ui --gtest_filter='Queue*'
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "port/port_thread.h"
#include "port/ui/ui_queue.h"
#include "port/ui/ui_window.h"
#include "ui_test_support.h"

namespace {

using namespace port::ui;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kAsk = kMsgUser + 1;
constexpr uint32_t kBusy = kMsgUser + 2;

// A thread owning one plain window and pumping its queue until the window
// gets kMsgClose.
class WindowThread {
public:
  explicit WindowThread(WindowProc proc = {}) {
    std::promise<Hwnd> made;
    thread_ = std::thread([this, &made, proc] {
      threadId_ = port::CurrentThreadId();
      Hwnd window = CreateWindow(uitest::Desc(Kind::Window, u"worker"), [proc](const Message &m) -> intptr_t {
        if (m.message == kMsgClose) PostQuitMessage(0);
        return proc ? proc(m) : 0;
      });
      made.set_value(window);
      RunMessageLoop();
      DestroyWindow(window);
    });
    window_ = made.get_future().get();
  }
  ~WindowThread() {
    PostMessage(window_, kMsgClose, 0, 0);
    thread_.join();
  }
  Hwnd Window() const { return window_; }
  uint32_t ThreadId() const { return threadId_; }

private:
  std::thread thread_;
  std::atomic<uint32_t> threadId_{0};
  Hwnd window_ = 0;
};

int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(QueueRegistered, SameNameSameNumber) {
  uint32_t first = RegisterMessage(u"ui-test-first");
  EXPECT_GE(first, kMsgFirstRegistered);
  EXPECT_LE(first, kMsgLastRegistered);
  EXPECT_EQ(first, RegisterMessage(u"ui-test-first"));
  uint32_t fromThread = 0;
  std::thread([&] { fromThread = RegisterMessage(u"ui-test-first"); }).join();
  EXPECT_EQ(first, fromThread);
  EXPECT_NE(first, RegisterMessage(u"ui-test-second"));
  EXPECT_EQ(0u, RegisterMessage(u""));
}

TEST(QueueSend, RunsOnTheOwningThreadAndReturnsItsResult) {
  std::atomic<uint32_t> servedOn{0};
  WindowThread worker([&](const Message &m) -> intptr_t {
    if (m.message != kAsk) return 0;
    servedOn = port::CurrentThreadId();
    return static_cast<intptr_t>(m.wParam * 2 + static_cast<uintptr_t>(m.lParam));
  });
  EXPECT_EQ(2 * 20 + 1, SendMessage(worker.Window(), kAsk, 20, 1));
  EXPECT_EQ(worker.ThreadId(), servedOn.load());
  intptr_t result = 0;
  EXPECT_EQ(SendResult::Ok, SendMessageTimeout(worker.Window(), kAsk, 3, 0, 1000, &result));
  EXPECT_EQ(6, result);
}

TEST(QueueSend, ToOwnWindowCallsDirectly) {
  Hwnd window = CreateWindow(uitest::Desc(), [](const Message &m) -> intptr_t { return m.message == kAsk ? 5 : 0; });
  intptr_t result = 0;
  EXPECT_EQ(SendResult::Ok, SendMessageTimeout(window, kAsk, 0, 0, 0, &result));
  EXPECT_EQ(5, result);
  DestroyWindow(window);
  EXPECT_EQ(SendResult::Failed, SendMessageTimeout(window, kAsk, 0, 0, 50, &result));
  EXPECT_FALSE(PostMessage(window, kAsk, 0, 0));
  EXPECT_EQ(0, SendMessage(window, kAsk, 0, 0));
}

TEST(QueueSend, TimesOutWhileTheOwnerIsBusyAndWithdrawsTheMessage) {
  // The owner tells when it is busy, and stays busy until the sender has
  // timed out three times.
  std::promise<void> busy;
  std::promise<void> release;
  std::future<void> released = release.get_future();
  std::atomic<int> asked{0};
  WindowThread worker([&](const Message &m) -> intptr_t {
    if (m.message == kBusy) {
      busy.set_value();
      released.wait();
    }
    if (m.message == kAsk) ++asked;
    return 1;
  });
  PostMessage(worker.Window(), kBusy, 0, 0);
  busy.get_future().wait();
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    intptr_t result = -1;
    EXPECT_EQ(SendResult::TimedOut, SendMessageTimeout(worker.Window(), kAsk, 0, 0, 50, &result));
    EXPECT_GE(MillisecondsSince(start), 50);  // never before its time
    EXPECT_EQ(-1, result);
  }
  release.set_value();
  EXPECT_EQ(1, SendMessage(worker.Window(), kAsk, 0, 0));
  EXPECT_EQ(1, asked.load());  // the three that timed out never ran
}

TEST(QueueSend, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  // The test thread sends to A; A's procedure sends to B; B's procedure
  // sends back to A, which serves it while it waits for B.
  std::atomic<Hwnd> a{0}, b{0};
  WindowThread threadA([&](const Message &m) -> intptr_t {
    if (m.message == kAsk) return 100 + SendMessage(b, kAsk, 0, 0);
    return m.message == kBusy ? 3 : 0;
  });
  WindowThread threadB([&](const Message &m) -> intptr_t { return m.message == kAsk ? 10 + SendMessage(a, kBusy, 0, 0) : 0; });
  a = threadA.Window();
  b = threadB.Window();
  EXPECT_EQ(113, SendMessage(a, kAsk, 0, 0));
}

TEST(QueuePost, ManyThreadsEveryMessageOnceInOrderPerSender) {
  constexpr int kSenders = 8, kEach = 2000;
  std::map<uintptr_t, std::vector<intptr_t>> received;  // written on the worker thread only
  std::promise<std::map<uintptr_t, std::vector<intptr_t>>> result;
  WindowThread worker([&](const Message &m) -> intptr_t {
    if (m.message == kAsk) received[m.wParam].push_back(m.lParam);
    if (m.message == kBusy) result.set_value(received);  // posted after all others
    return 0;
  });
  std::vector<std::thread> senders;
  for (uintptr_t sender = 0; sender < kSenders; ++sender)
    senders.emplace_back([&, sender] {
      for (intptr_t i = 0; i < kEach; ++i) EXPECT_TRUE(PostMessage(worker.Window(), kAsk, sender, i));
    });
  for (auto &t : senders) t.join();
  PostMessage(worker.Window(), kBusy, 0, 0);
  auto got = result.get_future().get();
  ASSERT_EQ(static_cast<size_t>(kSenders), got.size());
  for (auto &[sender, sequence] : got) {
    ASSERT_EQ(static_cast<size_t>(kEach), sequence.size()) << "sender " << sender;
    for (intptr_t i = 0; i < kEach; ++i) ASSERT_EQ(i, sequence[static_cast<size_t>(i)]) << "sender " << sender;
  }
}

TEST(QueueTimer, DeliveredOnTheOwningThreadUntilKilled) {
  // Timer 7 ticks every 10 ms and is killed at its third tick, which starts
  // timer 8 at 30 ms.  A timer 7 still alive would fall due before each tick
  // of timer 8: the second tick of 8 is the point by which it would have
  // ticked again.
  std::atomic<int> ticks{0};
  std::atomic<int> laterTicks{0};
  std::atomic<uint32_t> tickThread{0};
  std::promise<void> later;
  Hwnd window = 0;
  WindowThread worker([&](const Message &m) -> intptr_t {
    if (m.message == kAsk) return SetTimer(m.window, 7, 10);
    if (m.message == kMsgTimer && m.wParam == 7) {
      tickThread = port::CurrentThreadId();
      if (++ticks == 3) {
        KillTimer(m.window, 7);
        SetTimer(m.window, 8, 30);
      }
    }
    if (m.message == kMsgTimer && m.wParam == 8 && ++laterTicks == 2) {
      KillTimer(m.window, 8);
      later.set_value();
    }
    return 0;
  });
  window = worker.Window();
  EXPECT_FALSE(SetTimer(window, 7, 10));  // not this thread's window
  EXPECT_EQ(1, SendMessage(window, kAsk, 0, 0));
  later.get_future().wait();
  EXPECT_EQ(3, ticks.load());
  EXPECT_EQ(worker.ThreadId(), tickThread.load());
}

TEST(QueueQuit, EndsTheLoopWithItsCodeAfterPostedMessages) {
  int served = 0;
  Hwnd window = CreateWindow(uitest::Desc(), [&](const Message &m) -> intptr_t { return m.message == kAsk ? ++served : 0; });
  PostMessage(window, kAsk, 0, 0);
  PostQuitMessage(42);
  PostMessage(window, kAsk, 0, 0);
  EXPECT_EQ(42, RunMessageLoop());
  EXPECT_EQ(2, served);
  DestroyWindow(window);
}

TEST(QueueThreadEnd, FailsWaitingSendsAndDestroysItsWindows) {
  std::promise<Hwnd> made;
  std::promise<void> leave;
  std::thread owner([&] {
    made.set_value(CreateWindow(uitest::Desc(), {}));
    leave.get_future().wait();  // never pumps
  });
  Hwnd window = made.get_future().get();
  // The sender owns a window too, and serves what is sent to it only while
  // it waits for its own send: once a send to its window returns, its
  // message waits in the owner's queue.
  std::promise<Hwnd> senderMade;
  auto sender = std::async(std::launch::async, [&] {
    senderMade.set_value(CreateWindow(uitest::Desc(), [](const Message &) -> intptr_t { return 1; }));
    return SendMessageTimeout(window, kAsk, 0, 0, 5000, nullptr);
  });
  EXPECT_EQ(1, SendMessage(senderMade.get_future().get(), kAsk, 0, 0));
  leave.set_value();
  owner.join();
  EXPECT_EQ(SendResult::Ok, sender.get());  // released with result 0, not left hanging
  EXPECT_FALSE(IsWindow(window));
}

}  // namespace
