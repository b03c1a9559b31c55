// A host that attaches its first thread as the process and then once more
// as a thread (as the setup program does) and detaches in reverse: nothing
// of the thread table is left behind (LeakSanitizer reports a handle that
// is), and the next attach starts from a fresh table.
#include <gtest/gtest.h>

#include <thread>

#include "sys/sys.h"

namespace {

int Registered() {
  auto *table = static_cast<ThreadTable_SYS *>(pLockProcessSlot_SYS(104));
  int n = 0;
  for (HTHREAD_SYS handle : table->handle) n += handle != nullptr;
  UnlockProcessSlot_SYS(104);
  return n;
}

// On a thread of its own, as the program's logic thread: what it leaves is
// no longer reachable once it has ended.
TEST(HostAttach, ProcessAndThreadAttachOfTheFirstThreadLeaveNothing) {
  std::thread host([] {
    for (int round = 0; round < 2; ++round) {
      sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 1);
      EXPECT_EQ(Registered(), 1);
      sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 1);
      EXPECT_EQ(Registered(), 2);
      sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 1);
      EXPECT_EQ(Registered(), 1);
      sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 1);
    }
  });
  host.join();
}

}  // namespace
