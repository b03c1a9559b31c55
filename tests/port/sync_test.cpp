/*
 * Tests the port layer's waitable objects and threads: events, semaphores and thread handles all
 * go through the same Waitable interface used by WaitForAny and WaitForOne. A timeout of 0 polls
 * and returns kWaitTimeout when nothing is signalled, and otherwise the index of the signalled
 * object. The thread tests create threads with CreateThread and check that suspending stops a
 * thread, resuming restarts it, and its handle becomes signalled with its exit code when the
 * function returns. Globals are shared with the thread functions and are reset at the start of
 * each test that uses them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "port/port_thread.h"

namespace {

TEST(PortSyncTest, WaitForAnyTakesTheFirstSignalledObject) {
  // The first argument picks manual reset and the second the starting state; the semaphore starts
  // at count 0 with a maximum of 2, so all three begin unsignalled.
  port::Waitable *manual = port::CreateEvent(true, false);
  port::Waitable *automatic = port::CreateEvent(false, false);
  port::Waitable *semaphore = port::CreateSemaphore(0, 2);
  port::Waitable *all[] = {manual, automatic, semaphore};

  EXPECT_EQ(port::WaitForAny(all, 3, 0), port::kWaitTimeout);
  EXPECT_EQ(port::WaitForAny(all, 3, 20), port::kWaitTimeout);

  int32_t previous = -1;
  // Raising the count from 0 to its maximum of 2 reports the old count; each successful wait below
  // takes one back.
  EXPECT_TRUE(port::ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(port::ReleaseSemaphore(semaphore, 1, nullptr));  // past the maximum
  EXPECT_EQ(port::WaitForAny(all, 3, 0), 2u);
  EXPECT_EQ(port::WaitForAny(all, 3, 0), 2u);
  EXPECT_EQ(port::WaitForAny(all, 3, 0), port::kWaitTimeout);

  port::SetEvent(automatic);
  EXPECT_EQ(port::WaitForAny(all, 3, 0), 1u);
  EXPECT_EQ(port::WaitForAny(all, 3, 0), port::kWaitTimeout);  // auto-reset consumed it

  port::SetEvent(manual);
  EXPECT_EQ(port::WaitForAny(all, 3, 0), 0u);
  EXPECT_EQ(port::WaitForAny(all, 3, 0), 0u);  // manual-reset stays signalled
  port::ResetEvent(manual);
  EXPECT_EQ(port::WaitForOne(manual, 0), port::kWaitTimeout);

  for (port::Waitable *w : all) port::CloseWaitable(w);
}

TEST(PortSyncTest, ASignalFromAnotherThreadWakesTheWaiter) {
  port::Waitable *event = port::CreateEvent(false, false);
  std::thread setter([event] {
    port::Sleep(10);
    port::SetEvent(event);
  });
  EXPECT_EQ(port::WaitForOne(event, port::kInfinite), 0u);
  setter.join();
  port::CloseWaitable(event);
}

std::atomic<long> g_spins{0};
std::atomic<bool> g_stop{false};
// Counts spins until told to stop, so a frozen count shows the thread is suspended; its exit code
// 7 is checked after it ends.
uint32_t SpinUntilStopped(void *) {
  while (!g_stop.load()) g_spins.fetch_add(1, std::memory_order_relaxed);
  return 7;
}

TEST(PortThreadTest, ThreadHandleIsSignalledWithItsExitCode) {
  g_stop = false;
  uint32_t id = 0;
  port::ThreadHandle *thread = port::CreateThread(0, SpinUntilStopped, nullptr, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  uint32_t code = 0;
  bool running = false;
  EXPECT_TRUE(port::GetExitCodeThread(thread, &code, &running));
  EXPECT_TRUE(running);

  ASSERT_TRUE(port::SuspendThread(thread));
  long parked = g_spins.load();
  port::Sleep(20);
  // Once SuspendThread returns, the counter must not move for 20 ms.
  EXPECT_EQ(g_spins.load(), parked);
  // After resuming, the test waits for the count to move, so the thread is known to run again
  // before it is told to stop.
  EXPECT_TRUE(port::ResumeThread(thread));
  while (g_spins.load() == parked) port::Sleep(1);

  g_stop = true;
  // The thread handle becomes signalled when the thread function returns.
  EXPECT_EQ(port::WaitForOne(thread, port::kInfinite), 0u);
  EXPECT_TRUE(port::GetExitCodeThread(thread, &code, &running));
  EXPECT_FALSE(running);
  EXPECT_EQ(code, 7u);
  EXPECT_FALSE(port::SuspendThread(thread));  // ended threads cannot be parked
  port::CloseWaitable(thread);
}

// Threads that take the shared wait lock all the time (SetEvent and
// ResetEvent) are parked one after the other, as a fatal report parks every
// thread: the first is often parked holding that lock, and parking the
// second must not need it.
std::atomic<bool> g_toggleStop{false};
uint32_t ToggleEvent(void *event) {
  auto *w = static_cast<port::Waitable *>(event);
  while (!g_toggleStop.load()) {
    port::SetEvent(w);
    port::ResetEvent(w);
  }
  return 0;
}

TEST(PortThreadTest, ParkingNeedsNoLockAParkedThreadMayHold) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer holds signals back from a thread blocked on a mutex";
#endif
  g_toggleStop = false;
  port::Waitable *event = port::CreateEvent(true, false);
  port::ThreadHandle *threads[3];
  for (auto &thread : threads) {
    thread = port::CreateThread(0, ToggleEvent, event, nullptr);
    ASSERT_NE(thread, nullptr);
  }
  // 300 rounds park all three threads and then release them; a hang here means parking waited on a
  // lock that a parked thread held.
  for (int round = 0; round < 300; ++round) {
    for (auto *thread : threads) ASSERT_TRUE(port::SuspendThread(thread)) << round;
    for (auto *thread : threads) EXPECT_TRUE(port::ResumeThread(thread));
  }
  g_toggleStop = true;
  for (auto *thread : threads) {
    EXPECT_EQ(port::WaitForOne(thread, port::kInfinite), 0u);
    port::CloseWaitable(thread);
  }
  port::CloseWaitable(event);
}

TEST(PortThreadTest, CurrentThreadCannotSuspendItself) {
  port::ThreadHandle *self = port::DuplicateCurrentThread();
  EXPECT_FALSE(port::SuspendThread(self));
  // The handle of a running thread is not signalled.
  EXPECT_EQ(port::WaitForOne(self, 0), port::kWaitTimeout);
  port::CloseWaitable(self);
}

TEST(PortThreadTest, TickAdvancesInMilliseconds) {
  uint32_t start = port::TickCount();
  port::Sleep(15);
  // Unsigned subtraction keeps elapsed right even if the tick counter wraps between the two reads.
  uint32_t elapsed = port::TickCount() - start;
  EXPECT_GE(elapsed, 15u);
}

}  // namespace
