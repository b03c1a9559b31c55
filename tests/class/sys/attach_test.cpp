#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "gs/gs.h"
#include "isolated_fixture.h"
#include "platform_fixture.h"

namespace {

using AttachTest = PlatformTest;

ThreadTable_SYS Table() {
  auto *table = static_cast<ThreadTable_SYS *>(pLockProcessSlot_SYS(104));
  ThreadTable_SYS copy = *table;
  UnlockProcessSlot_SYS(104);
  return copy;
}

int Registered() {
  ThreadTable_SYS table = Table();
  int n = 0;
  for (HTHREAD_SYS handle : table.handle) n += handle != nullptr;
  return n;
}

TEST_F(AttachTest, SecondProcessAttachChangesNothing) {
  ThreadTable_SYS before = Table();
  EXPECT_EQ(sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0), 1);
  ThreadTable_SYS after = Table();
  EXPECT_EQ(after.handle[0], before.handle[0]);
  EXPECT_EQ(after.handle[1], nullptr);
  EXPECT_EQ(Registered(), 1);
  EXPECT_EQ(sProcessAttach_SYS(nullptr, 77, 0, 0), 1);
}

// The table overflow is reported in the debug log of the test's own folder.
class AttachLogTest : public IsolatedTest {
protected:
  std::string Log() {
    char name[64];
    snprintf_GS(name, sizeof name, "DebugLogs/debug_%lx.log", port::ProcessId());
    return ReadFile(Path(name));
  }
};

TEST_F(AttachLogTest, TableHoldsTwoHundredFiftySixThreads) {
  for (int i = 0; i < 255; ++i) sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
  EXPECT_EQ(Registered(), 256);
  sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
  EXPECT_EQ(Log(), "SYS-ERROR : Too many Threads.\r\n");
  EXPECT_EQ(Registered(), 256);

  // A detach frees the first cell of this thread for the next attach.
  sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
  EXPECT_EQ(Table().handle[0], nullptr);
  sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
  EXPECT_EQ(Log(), "SYS-ERROR : Too many Threads.\r\n");
  EXPECT_NE(Table().handle[0], nullptr);
  for (int i = 0; i < 255; ++i) sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
  EXPECT_EQ(Registered(), 1);
}

// A thread attached to the platform that waits until told to end.
class Helper {
public:
  explicit Helper(bool openFrames) {
    thread_ = std::thread([this, openFrames] {
      sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
      if (openFrames) {
        TraceFrame outer("hLoadGrid", "g.cpp", 8, nullptr);
        TraceFrame inner("sReadRow", "g.cpp", 9, nullptr);
        Spin();
      } else {
        Spin();
      }
      sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
    });
    while (!ready_.load()) port::Sleep(1);
  }
  ~Helper() {
    stop_ = true;
    thread_.join();
  }
  static std::atomic<long> progress;

private:
  void Spin() {
    ready_ = true;
    // The yield lets a sanitizer that delivers signals only at calls it
    // watches park the thread.
    while (!stop_.load()) {
      progress.fetch_add(1, std::memory_order_relaxed);
      port::Sleep(0);
    }
  }
  std::thread thread_;
  std::atomic<bool> ready_{false}, stop_{false};
};
std::atomic<long> Helper::progress{0};

std::string Rows(const char *rows, const std::string &names) {
  // The abort code of a set of rows, formatted the way the dump does it.
  uint32_t reg = ulCRCUpdate_GS(0xFFFFFFFFu, names.data(), static_cast<int32_t>(names.size()));
  unsigned char bytes[4] = {static_cast<unsigned char>(reg), static_cast<unsigned char>(reg >> 8),
                            static_cast<unsigned char>(reg >> 16), static_cast<unsigned char>(reg >> 24)};
  char code[16];
  BytetoBase32_GS(bytes, 4, code, sizeof code);
  return std::string(rows) + "\nAbortCode=" + code + "\n";
}

TEST_F(AttachTest, DumpListsTheCallerAndCountsThreadsWithoutFrames) {
  Helper idle(false);
  TraceFrame frame("sRunSetup", "s.cpp", 42, nullptr);
  char dump[4096];
  DumpAllStacks_SYS(dump, sizeof dump);
  std::string expected = "\n\n[Thread 0] (Current)\n\n" + Rows("sRunSetup\ts.cpp\t{42}\n", "sRunSetup") +
                         "\n\n[Other Unknown Threads: 1]\n";
  EXPECT_EQ(dump, expected);
}

std::atomic<bool> g_parked{false};
void CheckOthersParked() {
  long before = Helper::progress.load();
  port::Sleep(30);
  g_parked = Helper::progress.load() == before;
}

TEST_F(AttachTest, DumpReadsOtherThreadsWhileTheyAreParked) {
  // Stacks take their cells in the order they are built, independently of
  // the handle column: the caller's stack is built first here, so it sits in
  // its own cell 0.
  TraceFrame frame("sRunSetup", "s.cpp", 42, nullptr);
  Helper busy(true);
  SetDumpHook_SYS(CheckOthersParked);
  char dump[4096];
  DumpAllStacks_SYS(dump, sizeof dump);
  EXPECT_TRUE(g_parked.load());
  std::string expected = "\n\n[Thread 0] (Current)\n\n" + Rows("sRunSetup\ts.cpp\t{42}\n", "sRunSetup") +
                         "\n\n[Thread 1]\n\n" +
                         Rows("hLoadGrid\tg.cpp\t{8}\nsReadRow \tg.cpp\t{9}\n", "hLoadGridsReadRow");
  EXPECT_EQ(dump, expected);
  // The parked thread runs again after the dump.
  long before = Helper::progress.load();
  while (Helper::progress.load() == before) port::Sleep(1);
}

TEST_F(AttachTest, ASuspensionParksOnceKeepsThemParkedThroughTheDumpAndResumesThem) {
  TraceFrame frame("sRunSetup", "s.cpp", 42, nullptr);
  Helper busy(true);
  SuspendOtherThreads_SYS();
  SuspendOtherThreads_SYS();  // one suspension per report: nothing more
  long parkedAt = Helper::progress.load();
  SetDumpHook_SYS(CheckOthersParked);
  char dump[4096];
  DumpAllStacks_SYS(dump, sizeof dump);
  EXPECT_TRUE(g_parked.load());
  EXPECT_NE(std::string(dump).find("[Thread 1]\n\nhLoadGrid"), std::string::npos) << dump;
  // The dump leaves them as it found them: parked.
  port::Sleep(20);
  EXPECT_EQ(Helper::progress.load(), parkedAt);
  ResumeOtherThreads_SYS();
  while (Helper::progress.load() == parkedAt) port::Sleep(1);
}

TEST_F(AttachTest, DumpIntoASmallBufferStaysTerminated) {
  TraceFrame frame("sRunSetup", "s.cpp", 42, nullptr);
  char dump[20];
  std::memset(dump, 'x', sizeof dump);
  DumpAllStacks_SYS(dump, sizeof dump);
  EXPECT_EQ(std::string(dump), std::string("\n\n[Thread 0] (Current)\n\n").substr(0, 19));
}

}  // namespace
