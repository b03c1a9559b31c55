/*
 * Exercises the sys machine. Numbered process slots are locked and unlocked by id. Created threads
 * run the host's attach and detach callbacks and share the starter's process storage. Thread-local
 * slots have deferred or immediate constructors and their destructors. The tests also cover a spin
 * word and starting and stopping the machine through sProcessAttach_SYS. Misuse ends the process
 * with exit code 1, checked with death tests. Results from other threads come back through
 * g_events under its mutex, through atomic counters, and through Seen.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform_fixture.h"
#include "spin/spin.h"

namespace {

using MachineTest = PlatformTest;

TEST_F(MachineTest, UnknownSlotIdsAreFatal) {
  struct Case {
    int32_t id;
    const char *message;
  } cases[] = {{99, "\\[63\\] : Unable to validate process object\\."},
               {109, "\\[6d\\] : Unable to validate process object\\."},
               {199, "\\[c7\\] : Unable to validate process object\\."},
               {212, "\\[d4\\] : Unable to validate process object\\."}};
  for (const Case &c : cases)
    EXPECT_EXIT(pLockProcessSlot_SYS(c.id), testing::ExitedWithCode(1), c.message) << c.id;
}

TEST_F(MachineTest, SlotsStartZeroAndKeepTheirData) {
  // The module registry (slot 108) holds the task link table from process
  // attach on: it is taken out for the check and put back after.
  UnregisterTaskModules_SYS();
  for (int32_t id : {100, 107, 108, 200, 205, 211}) {
    auto *data = static_cast<unsigned char *>(pLockProcessSlot_SYS(id));
    bool zero = true;
    // Every byte over lProcessSlotSize_SYS must be zero on first lock.
    for (int32_t i = 0; i < lProcessSlotSize_SYS(id); ++i) zero = zero && data[i] == 0;
    EXPECT_TRUE(zero) << id;
    // The marker byte survives an unlock and a relock, so the same memory is handed out again.
    data[0] = 0x5A;
    UnlockProcessSlot_SYS(id);
    EXPECT_EQ(static_cast<unsigned char *>(pLockProcessSlot_SYS(id))[0], 0x5A);
    UnlockProcessSlot_SYS(id);
  }
  EXPECT_GE(lProcessSlotSize_SYS(211), 1040);
  // pGetProcessSlot_SYS returns the same address as slot 211.
  EXPECT_EQ(pGetProcessSlot_SYS(), pLockProcessSlot_SYS(211));
  UnlockProcessSlot_SYS(211);
  // Clears the marker written into slot 108 before RegisterTaskModules_SYS puts the task link
  // table back.
  static_cast<unsigned char *>(pLockProcessSlot_SYS(108))[0] = 0;
  UnlockProcessSlot_SYS(108);
  RegisterTaskModules_SYS();
}

std::mutex g_eventsLock;
std::vector<std::string> g_events;
// Takes the lock because the callbacks and Observe run on platform threads.
void Record(const std::string &event) {
  std::lock_guard<std::mutex> guard(g_eventsLock);
  g_events.push_back(event);
}
// Registers the new thread with kAttachThread_SYS after recording "attach"; OnDetach unregisters
// before recording, so "detach" is always the last event.
void OnAttach() {
  Record("attach");
  sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
}
void OnDetach() {
  sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
  Record("detach");
}

struct Seen {
  void *storageSlot = nullptr;
  bool inTable = false;
};

// Runs on the new thread. It saves the slot 200 address the thread sees, and whether its own id
// appears with a non-null handle in any of the kThreadTableSize_SYS entries of the table in slot
// 104.
void Observe(void *raw) {
  auto *seen = static_cast<Seen *>(raw);
  Record("run");
  seen->storageSlot = pLockProcessSlot_SYS(200);
  UnlockProcessSlot_SYS(200);
  auto *table = static_cast<ThreadTable_SYS *>(pLockProcessSlot_SYS(104));
  for (int i = 0; i < kThreadTableSize_SYS; ++i)
    seen->inTable = seen->inTable || (table->handle[i] && table->id[i] == port::CurrentThreadId());
  UnlockProcessSlot_SYS(104);
}

Seen RunObserver() {
  Seen seen;
  int32_t id = 0;
  HTHREAD_SYS handle = nullptr;
  // Returns 0 on success and fills a positive id and a handle; the handle is waited on with no
  // timeout and then closed.
  EXPECT_EQ(sCreateThread_SYS(0, &seen, Observe, &id, &handle), 0);
  EXPECT_NE(handle, nullptr);
  EXPECT_GT(id, 0);
  EXPECT_EQ(sWaitThread_SYS(handle, port::kInfinite), 0);
  CloseThread_SYS(handle);
  return seen;
}

TEST_F(MachineTest, PlatformThreadsRunTheHostCallbacksAndShareTheStartersStorage) {
  SetThreadCallbacks_SYS(OnAttach, OnDetach);
  // g_events is a global, so it is cleared to compare only this test's events.
  g_events.clear();

  // A starter without a storage: the thread sees the default storage.
  void *defaultSlot = pLockProcessSlot_SYS(200);
  UnlockProcessSlot_SYS(200);
  Seen plain = RunObserver();
  EXPECT_EQ(plain.storageSlot, defaultSlot);
  EXPECT_TRUE(plain.inTable);
  EXPECT_EQ(g_events, (std::vector<std::string>{"attach", "run", "detach"}));

  // A starter attached to a storage shares it with the thread.
  PROCSTORAGE_SYS *storage = hCreatProcessStorage_SYS();
  AttachProcessStorage_SYS(storage);
  // A nested attach of the same storage is counted, so it takes two detaches before none is
  // current.
  AttachProcessStorage_SYS(storage);  // nested attach of the same storage
  void *sharedSlot = pLockProcessSlot_SYS(200);
  UnlockProcessSlot_SYS(200);
  EXPECT_NE(sharedSlot, defaultSlot);
  Seen shared = RunObserver();
  EXPECT_EQ(shared.storageSlot, sharedSlot);
  DetachProcessStorage_SYS();
  DetachProcessStorage_SYS();
  EXPECT_EQ(pCurrentProcessStorage_SYS(), nullptr);
  // The storage is destroyed only after the last detach; StorageMisuseIsFatal shows that
  // destroying it while attached asserts.
  DestrProcessStorage_SYS(storage);
}

TEST_F(MachineTest, StorageMisuseIsFatal) {
  EXPECT_EXIT(DetachProcessStorage_SYS(), testing::ExitedWithCode(1), "Thread cannot detach if not attached");
  // Attaching a second, different storage while one is attached is fatal.
  EXPECT_EXIT(
      {
        AttachProcessStorage_SYS(hCreatProcessStorage_SYS());
        AttachProcessStorage_SYS(hCreatProcessStorage_SYS());
      },
      testing::ExitedWithCode(1), "Thread attaching to multiple processes\\.");
  EXPECT_EXIT(
      {
        PROCSTORAGE_SYS *storage = hCreatProcessStorage_SYS();
        AttachProcessStorage_SYS(storage);
        DestrProcessStorage_SYS(storage);
      },
      testing::ExitedWithCode(1), "Assertion Failed");
}

std::atomic<int> g_constructed{0}, g_destroyed{0};
// Returns its context, so every thread's value is &value; Refuse returns null to signal a failed
// construction.
void *Construct(void *context) {
  ++g_constructed;
  return context;
}
void *Refuse(void *) { return nullptr; }
void Destroy(void *, void *) { ++g_destroyed; }

TEST_F(MachineTest, ThreadLocalSlotsConstructPerThreadAndDestroyAtDetach) {
  static int value = 3;
  g_constructed = 0;
  g_destroyed = 0;
  // With the last argument 1, construction is deferred: nothing has been built yet after creation.
  SYSTLS *tls = hCreatExTLS_SYS(Construct, Destroy, &value, 1);
  ASSERT_NE(tls, nullptr);
  EXPECT_EQ(g_constructed.load(), 0);

  // A thread that never built its value runs no destructor.
  std::thread([] { EndThreadTLS_SYS(); }).join();
  EXPECT_EQ(g_destroyed.load(), 0);

  // StartThreadTLS_SYS builds this thread's value; EndThreadTLS_SYS destroys it, after which
  // pGetTLS_SYS gives null.
  std::thread([tls] {
    StartThreadTLS_SYS();
    EXPECT_EQ(pGetTLS_SYS(tls), &value);
    EndThreadTLS_SYS();
    EXPECT_EQ(pGetTLS_SYS(tls), nullptr);
  }).join();
  EXPECT_EQ(g_constructed.load(), 1);
  EXPECT_EQ(g_destroyed.load(), 1);

  // sStartTLS_SYS builds the calling thread's value and returns 0.
  EXPECT_EQ(sStartTLS_SYS(tls), 0);
  EXPECT_EQ(pGetTLS_SYS(tls), &value);
  DestrTLS_SYS(tls);  // runs the destructor for the calling thread's value
  EXPECT_EQ(g_destroyed.load(), 2);

  // An immediate construction that fails gives no slot.
  EXPECT_EQ(hCreatTLS_SYS(Refuse, Destroy, nullptr), nullptr);
}

TEST_F(MachineTest, ThirtyFirstThreadLocalSlotIsFatal) {
  EXPECT_EXIT(
      {
        // The trace-stack and extension-stack slots are the first two.
        for (int i = 0; i < 28; ++i)
          if (!hCreatExTLS_SYS(nullptr, nullptr, nullptr, 1)) std::_Exit(3);
        if (hCreatTLS_SYS(Refuse, nullptr, nullptr)) std::_Exit(4);
        hCreatExTLS_SYS(nullptr, nullptr, nullptr, 1);
      },
      testing::ExitedWithCode(1), "Out of TLS Storage");
}

TEST_F(MachineTest, FailingConstructorAtThreadStartIsFatal) {
  EXPECT_EXIT(
      {
        hCreatExTLS_SYS(Refuse, nullptr, nullptr, 1);
        std::thread([] { TRACE_FRAME(); }).join();
      },
      testing::ExitedWithCode(1), "\\[2\\] : Unable to start TLS for Thread");
}

TEST_F(MachineTest, SpinWordAndThreadArguments) {
  volatile int32_t word = 0;
  // Lock sets the word to 1 and Unlock sets it back to 0; unlocking a word that is already 0
  // asserts.
  Lock_SPIN(nullptr, &word);
  EXPECT_EQ(word, 1);
  Unlock_SPIN(nullptr, &word);
  EXPECT_EQ(word, 0);
  EXPECT_EXIT(Unlock_SPIN(nullptr, &word), testing::ExitedWithCode(1), "Assertion Failed");
  int32_t id;
  HTHREAD_SYS handle;
  // A negative first argument and a null thread function each fail an assertion.
  EXPECT_EXIT(sCreateThread_SYS(-1, nullptr, Observe, &id, &handle), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EXIT(sCreateThread_SYS(0, nullptr, nullptr, &id, &handle), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EQ(bSetThreadEnable_SYS(1), 0);
}

TEST(MachineLifeTest, StopClearsTheMachineAndAStartBuildsItAgain) {
  // Has no fixture, so the machine is stopped when the test starts.
  EXPECT_EQ(bMachineStarted_SYS(), 0);
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  EXPECT_EQ(bMachineStarted_SYS(), 1);
  static_cast<unsigned char *>(pLockProcessSlot_SYS(100))[0] = 0x5A;
  UnlockProcessSlot_SYS(100);
  sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 0);
  EXPECT_EQ(bMachineStarted_SYS(), 0);
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  // The marker written before the stop is gone after a restart, which shows the slot was rebuilt
  // zeroed.
  EXPECT_EQ(static_cast<unsigned char *>(pLockProcessSlot_SYS(100))[0], 0x0);
  UnlockProcessSlot_SYS(100);
  sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 0);
}

}  // namespace
