// Test fixture: attaches the process to the platform for one test and
// detaches it afterwards, so every test starts from a fresh machine.
#pragma once
#include <gtest/gtest.h>

#include "sys/sys.h"

// Platform threads attach and detach themselves, as a host's callbacks make
// them do.
inline void AttachPlatformThread() { sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0); }
inline void DetachPlatformThread() { sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0); }

class PlatformTest : public testing::Test {
protected:
  void SetUp() override {
    sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
    SetThreadCallbacks_SYS(AttachPlatformThread, DetachPlatformThread);
  }
  void TearDown() override {
    SetThreadCallbacks_SYS(nullptr, nullptr);
    SetDumpHook_SYS(nullptr);
    sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 0);
  }
};
