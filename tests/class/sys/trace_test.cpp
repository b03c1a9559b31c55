#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform_fixture.h"
#include "sync/sync.h"

namespace {

int32_t Nest(int32_t remaining) {
  TRACE_FRAME();
  if (remaining == 1) return TraceFrame::lTop();
  return Nest(remaining - 1);
}

using TraceFrameTest = PlatformTest;

TEST_F(TraceFrameTest, NestsUpToTheFullStack) {
  EXPECT_EQ(Nest(1024), 1023);
  EXPECT_EQ(pEnsureStackTLS_SYS()->depth, 0);
}

TEST_F(TraceFrameTest, OneFrameMoreIsAStackOverflow) {
  EXPECT_EXIT(Nest(1025), testing::ExitedWithCode(1), "Standard Stack Overflow\\.");
}

TEST_F(TraceFrameTest, NegativeDepthIsAnUnderflow) {
  EXPECT_EXIT(
      {
        pEnsureStackTLS_SYS()->depth = -1;
        TRACE_FRAME();
      },
      testing::ExitedWithCode(1), "Debug Stack Underflow\\.");
}

TEST_F(TraceFrameTest, FrameHoldsItsLockUntilItCloses) {
  SYNC *sync = hCreat_SYNC();
  std::atomic<bool> entered{false};
  std::thread other;
  {
    TRACE_FRAME_LOCK(sync);
    other = std::thread([&] {
      Lock_SYNC(sync);
      entered = true;
      Unlock_SYNC(sync);
    });
    {
      // The lock is recursive: a nested frame re-enters it.
      TRACE_FRAME_LOCK(sync);
      port::Sleep(50);
    }
    EXPECT_FALSE(entered.load());
  }
  other.join();
  EXPECT_TRUE(entered.load());
  Destr_SYNC(sync);
}

TEST_F(TraceFrameTest, ThreadNeverAttachedGetsItsStackOnFirstFrame) {
  TraceStack *seen = nullptr;
  int32_t top = -5;
  std::thread([&] {
    {
      TRACE_FRAME();
      top = TraceFrame::lTop();
      seen = pPeekStackTLS_SYS();
    }
    // Registered in the stack column of the thread table.
    auto *table = static_cast<ThreadTable_SYS *>(pLockProcessSlot_SYS(104));
    bool listed = false;
    for (TraceStack *stack : table->stack) listed = listed || stack == seen;
    UnlockProcessSlot_SYS(104);
    EXPECT_TRUE(listed);
    sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
  }).join();
  EXPECT_EQ(top, 0);
  EXPECT_NE(seen, nullptr);
}

// The record of a frame is its own five words whatever the frames opened
// and closed before at the same index left behind.
TEST_F(TraceFrameTest, RecordHoldsOnlyTheFramesOwnWords) {
  SYNC *sync = hCreat_SYNC();
  struct Case {
    const char *name;
    SYNC *before;  // lock of the frame closed before at the same index
    bool locked;   // the frame is opened through the locked form
    SYNC *lock;
  };
  const Case cases[] = {
      {"plain frame after a locked one", sync, false, nullptr},
      {"locked form without a lock after a locked one", sync, true, nullptr},
      {"locked frame after a plain one", nullptr, true, sync},
      {"locked frame after a locked one", sync, true, sync},
      {"plain frame after a plain one", nullptr, false, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    { TraceFrame before("Before", "b.cpp", 7, c.before); }
    TraceEntry seen{};
    auto look = [&](TraceStack *stack) { seen = stack->entries[TraceFrame::lTop()]; };
    if (c.locked) {
      TraceFrame frame("Frame", "f.cpp", 11, c.lock);
      look(frame.pStack());
    } else {
      BasicTraceFrame<false> frame("Frame", "f.cpp", 11);
      look(frame.pStack());
    }
    EXPECT_STREQ(seen.name, "Frame");
    EXPECT_STREQ(seen.path, "f.cpp");
    EXPECT_EQ(seen.line, 11);
    EXPECT_EQ(seen.prog, nullptr);
    EXPECT_EQ(seen.lock, c.lock);
  }
  // Closed frames leave no lock behind them.
  TraceStack *stack = pThreadStack_SYS();
  EXPECT_EQ(stack->entries[stack->depth].lock, nullptr);
  Destr_SYNC(sync);
}

// A thread whose stack is destroyed by its detach builds a new one with its
// next frame, in place of going on with the freed one.
TEST_F(TraceFrameTest, FramesAfterAThreadDetachUseANewStack) {
  bool listed = false;
  int32_t top = -5;
  std::thread([&] {
    { TRACE_FRAME(); }
    sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
    EXPECT_EQ(pPeekStackTLS_SYS(), nullptr);
    TraceStack *stack = nullptr;
    {
      TRACE_FRAME();
      top = TraceFrame::lTop();
      stack = traceFrame_.pStack();
      EXPECT_EQ(stack, pPeekStackTLS_SYS());
    }
    auto *table = static_cast<ThreadTable_SYS *>(pLockProcessSlot_SYS(104));
    for (TraceStack *cell : table->stack) listed = listed || cell == stack;
    UnlockProcessSlot_SYS(104);
    sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
  }).join();
  EXPECT_EQ(top, 0);
  EXPECT_TRUE(listed);
}

// The process detach destroys the calling thread's stack; after the next
// attach its frames lie on the stack of the new slot.
TEST_F(TraceFrameTest, FramesAfterAProcessReattachUseTheNewSlot) {
  { TRACE_FRAME(); }
  sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 0);
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  TRACE_FRAME();
  EXPECT_EQ(traceFrame_.pStack(), pPeekStackTLS_SYS());
  EXPECT_EQ(TraceFrame::lTop(), 0);
}

TEST_F(TraceFrameTest, CallerNamesSkipTheTwoInnermostFrames) {
  char names[4][16];
  int32_t lines[4];
  {
    TraceFrame outer("Caller", "a.cpp", 1, nullptr);
    TraceFrame inner("Callee", "a.cpp", 2, nullptr);
    std::memset(names, 'x', sizeof names);
    GetCallerNames_SYS(names, lines, 4);
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::memcmp(names[i], std::string(16, '\0').data(), 16), 0) << i;
    EXPECT_EQ(lines[i], -1) << i;
  }

  {
    TraceFrame first("sOpen", "a.cpp", 10, nullptr);
    TraceFrame second("ABCDEFGHIJKLMNOPQRST", "a.cpp", 20, nullptr);
    TraceFrame caller("Caller", "a.cpp", 30, nullptr);
    TraceFrame callee("Callee", "a.cpp", 40, nullptr);
    GetCallerNames_SYS(names, lines, 4);
  }
  EXPECT_STREQ(names[0], "sOpen");
  EXPECT_EQ(lines[0], 10);
  EXPECT_EQ(std::string(names[1], 16), "EFGHIJKLMNOPQRST");
  EXPECT_EQ(lines[1], 20);
  EXPECT_EQ(lines[2], -1);
}

TEST_F(TraceFrameTest, CallerFramesPointAtTheRecordedNames) {
  const char *names[3];
  int32_t lines[3];
  TraceFrame a("One", "a.cpp", 1, nullptr);
  TraceFrame b("Two", "a.cpp", 2, nullptr);
  TraceFrame c("Three", "a.cpp", 3, nullptr);
  GetCallerFrames_SYS(names, lines, 3, 1);
  EXPECT_STREQ(names[0], "One");
  EXPECT_STREQ(names[1], "Two");
  EXPECT_EQ(names[2], nullptr);
  EXPECT_EQ(lines[1], 2);
}

}  // namespace
