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
