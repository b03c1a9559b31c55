// Fixture and helpers of the memory pool tests: a pool made on a stand-in
// application object, platform threads, and the pool's dump read back.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "ap/ap.h"
#include "mp/mp.h"
#include "platform_fixture.h"
#include "sync/sync.h"

// A bare application object: its tag, per-thread error stacks and locks.
inline AP *TestAP() {
  static AP ap{};
  return &ap;
}

inline void StartTestAP() {
  AP *ap = TestAP();
  ap->tag = kTag_AP;
  ap->tls = hCreatTLS_SYS(hCreatErrStack_AP, DestrErrStack_AP, nullptr);
  ap->errorLock = hCreat_SYNC();
  // The application object's own pool holds what it makes, such as the text
  // writers of pool dumps, apart from the pools under test.
  ap->mp = hCreat_MP(ap, 16 << 20);
}

inline void StopTestAP() {
  AP *ap = TestAP();
  if (ap->mp) Destr_MP(ap->mp);
  ap->mp = nullptr;
  DestrTLS_SYS(ap->tls);
  Destr_SYNC(ap->errorLock);
  ap->tls = nullptr;
  ap->errorLock = nullptr;
}

inline void AttachTestThread() { sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0); }
inline void DetachTestThread() { sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0); }

// A platform thread running body; joined by Join or the destructor.
class PlatformThread {
public:
  explicit PlatformThread(std::function<void()> body) : body_(std::move(body)) {
    int32_t id = 0;
    EXPECT_EQ(sCreateThread_SYS(0, this, Run, &id, &handle_), 0);
  }
  ~PlatformThread() { Join(); }
  PlatformThread(const PlatformThread &) = delete;
  PlatformThread &operator=(const PlatformThread &) = delete;
  void Join() {
    if (!handle_) return;
    sWaitThread_SYS(handle_, port::kInfinite);
    CloseThread_SYS(handle_);
    handle_ = nullptr;
  }

private:
  static void Run(void *self) { static_cast<PlatformThread *>(self)->body_(); }
  std::function<void()> body_;
  HTHREAD_SYS handle_ = nullptr;
};

// Waits, with short sleeps, until the condition holds.
inline void WaitUntil(const std::function<bool()> &condition) {
  while (!condition()) port::Sleep(1);
}

class PoolTest : public PlatformTest {
public:
  void SetUp() override {
    PlatformTest::SetUp();
    SetThreadCallbacks_SYS(AttachTestThread, DetachTestThread);
    StartTestAP();
    pool_ = hCreat_MP(TestAP(), 16 << 20);
    ASSERT_NE(pool_, nullptr);
    ClearErr_AP(TestAP());
  }
  void TearDown() override {
    if (pool_) Destr_MP(pool_);
    ClearErr_AP(TestAP());
    StopTestAP();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
    PlatformTest::TearDown();
  }

  void *Alloc(int32_t size, int32_t flags = 0, const char *function = "PoolTest") {
    return IAlloc_MP(pool_, size, function, "pool_test.cpp", 1, flags);
  }

  // The pool's dump, written into a file of the test's own folder.
  std::string DumpText() {
    if (folder_.empty()) {
      folder_ = testing::TempDir() + "mp_test_" + std::to_string(port::ProcessId()) + "_" +
                std::to_string(++serial_);
      std::filesystem::create_directories(folder_);
    }
    std::string name = folder_ + "/dump.txt";
    Dump_MP(pool_, name.c_str());
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  MP *pool_ = nullptr;
  std::string folder_;
  static inline std::atomic<int> serial_{0};
};

// The address of a block as the pool's reports print it: the low 32 bits as
// a Long in a field of six characters, "**" when it does not fit.
inline std::string ReportedAddress(const void *pointer) {
  auto value = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)));
  std::string text = std::to_string(value);
  if (value == -2147483647) text = "*";
  return text.size() > 6 ? "**" : text;
}

// The live-block count in the header of the pool's dump, -1 without one.
inline int32_t CountInDump(const std::string &dump) {
  const std::string key = "MP Current Objects : ";
  size_t at = dump.find(key);
  return at == std::string::npos ? -1 : std::stoi(dump.substr(at + key.size()));
}
