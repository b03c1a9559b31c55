// Services of the shared application object made on first request and
// destroyed by its teardown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ap/ap.h"
#include "foundation_testing.h"
#include "gs/gs.h"
#include "hpool/hpool.h"
#include "isolated_fixture.h"
#include "lobj/lobj.h"
#include "lsrv/lsrv.h"
#include "mp/mp.h"
#include "port/port_thread.h"
#include "sel/sel.h"
#include "singletons/singletons.h"
#include "zov3d/zov3d.h"

namespace {

// Event names in the order teardown produces them; SetUp clears the list, so each test sees only
// its own events.
std::vector<std::string> g_events;

// Singleton whose destructor records "singleton", so a test can check that teardown deletes the
// installed instance and where that falls among the other destructions.
struct RecordedSingleton : ISingletons {
  ~RecordedSingleton() override { g_events.push_back("singleton"); }
};

// Destroy callback for a 3D cache entry: the object passed in is read as a C string and its text
// is recorded, so the entry built with "3d object" yields that event.
void DestroyCached(void *object) { g_events.push_back(static_cast<const char *>(object)); }
// Empty body for recurring threads; the tests need only the thread and its worker pool to exist,
// not any work.
void Tick(void *) {}

class APServicesTest : public IsolatedTest {
protected:
  // Thread attach and detach callbacks are set before the shared object is created, so threads the
  // library starts get and end their per-thread records; every test then works on ap_.
  void SetUp() override {
    IsolatedTest::SetUp();
    g_events.clear();
    SetThreadCallbacks_SYS([] { sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0); },
                           [] { sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0); });
    ap_ = hCreateSharedAP("Quarlex Setup Utility", "7.0 (J7)");
    ASSERT_NE(ap_, nullptr);
  }
  // Allocates count zeroed objects of T from the object's memory pool, so the teardown, which
  // frees every pool block, frees them too; the byte size is computed in int32_t.
  template <class T>
  T *Alloc(int32_t count = 1) {
    auto *block = static_cast<T *>(
        IAlloc_MP(ap_->mp, static_cast<int32_t>(sizeof(T)) * count, "APServicesTest", __FILE__, __LINE__, 0));
    std::memset(block, 0, sizeof(T) * count);
    return block;
  }
  // Reads this process's debug log from the DebugLogs folder of the isolated test directory; the
  // file name carries the process id in hex.
  std::string DebugLog() {
    char name[64];
    snprintf_GS(name, sizeof name, "debug_%lx.log", port::ProcessId());
    return ReadFile(Path(std::string("DebugLogs/") + name));
  }
  AP *ap_ = nullptr;
};

TEST_F(APServicesTest, ServersAreMadeOnceOnFirstRequest) {
  ZOV3DSVR *server3d = hGethZOV3DSVR_AP(ap_);
  ASSERT_NE(server3d, nullptr);
  EXPECT_EQ(hGethZOV3DSVR_AP(ap_), server3d);
  EXPECT_EQ(ap_->server3d, server3d);
  SELSRV *selection = hGethSELSRV_AP(ap_);
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(hGethSELSRV_AP(ap_), selection);
  // Two threads asking at once get the same object.
  ReleaseSharedAP(ap_);
  ap_ = hCreateSharedAP("Quarlex Setup Utility", "7.0 (J7)");
  SELSRV *seen[2] = {};
  std::thread other([&] {
    // A thread the library did not start attaches its per-thread records before calling in and
    // detaches them afterwards.
    sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
    seen[1] = hGethSELSRV_AP(ap_);
    sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
  });
  seen[0] = hGethSELSRV_AP(ap_);
  other.join();
  EXPECT_EQ(seen[0], seen[1]);
  ReleaseSharedAP(ap_);
}

TEST_F(APServicesTest, TeardownDestroysEveryServiceThatExists) {
  ISingletons::SetInstance(new RecordedSingleton);
  ZOV3DSVR *server3d = hGethZOV3DSVR_AP(ap_);
  static char view[] = "3d view", cached[] = "3d object";
  // Slot 9 of the 3D server's cache gets an entry whose destroy callback records its object's
  // text; the teardown must call it, which gives the "3d object" event.
  server3d->cache[9] = ZOV3DENTRY{1, 0, view, cached, DestroyCached};

  SELSRV *selection = hGethSELSRV_AP(ap_);
  SELMON first{}, second{};
  first.userData = reinterpret_cast<void *>(uintptr_t{0x1234});
  second.userData = reinterpret_cast<void *>(uintptr_t{0xBEEF});
  // Monitors left in slots 0 and 7 are reported by teardown in the debug log by their user data in
  // hex; 0x1234 gives "Monitor left 1234[1234]".
  selection->monitors[0].monitor = &first;
  selection->monitors[7].monitor = &second;

  // A local server with 5 object slots and 1 link is built by hand from the pool; objects go into
  // slots 0 and 3, into the object's own table at the same indexes, and the live count reaches 2.
  LSRV *local = Alloc<LSRV>();
  *local = LSRV{ap_->mp, 5, 0, Alloc<LSRVOBJECT>(5), 1, 0, Alloc<LSRVLINK>(1), kTag_LSRV};
  for (int32_t index : {0, 3}) {
    LOBJ *object = Alloc<LOBJ>();
    *object = LOBJ{ap_->mp, local, {Alloc<char>(8), nullptr}, index, kTag_LOBJ};
    local->objects[index].object = object;
    ++local->liveObjects;
    ap_->localObjects[index] = object;
  }
  ap_->localServer = local;

  // Starting and ending one recurring thread leaves the worker pool in place, and teardown must
  // then destroy it.
  THREADAP *worker = hStartRecurThread_AP(ap_, Tick, nullptr, 1000, 0);
  ASSERT_NE(worker, nullptr);
  EndRecurThread_AP(ap_, worker);
  ASSERT_NE(ap_->workerPool, nullptr);

  // The teardown frees every block of the pool, or its leak report would
  // end the process here.
  ReleaseSharedAP(ap_);
  EXPECT_EQ(hGetGlobAP(), nullptr);
  // The singleton goes before the cache entry, and the entry with a callback is the only one
  // recorded.
  EXPECT_EQ(g_events, (std::vector<std::string>{"singleton", "3d object"}));
  EXPECT_EQ(ISingletons::Instance(), nullptr);
  EXPECT_EQ(DebugLog(), "Monitor left 1234[1234]\r\nMonitor left beef[beef]\r\n");
}

TEST_F(APServicesTest, WorkerThatCannotBeMadeLeavesNoPoolAndAMessage) {
  // A forced failure inside thread creation must leave no pool and a recorded error whose message
  // the object can format.
  FailNextStepForTest_THREADAP(6);
  EXPECT_EQ(hStartRecurThread_AP(ap_, Tick, nullptr, 1000, 0), nullptr);
  EXPECT_EQ(ap_->workerPool, nullptr);
  char text[256];
  ASSERT_EQ(sGetErrorMessage_AP(ap_, 0, text, sizeof text), 0);
  EXPECT_STREQ(text, " Low level method CreateThread failed with error [hRefreshThread failed to initialize].");
  ClearErr_AP(ap_);
  // The next request tries again.
  THREADAP *worker = hStartRecurThread_AP(ap_, Tick, nullptr, 1000, 0);
  ASSERT_NE(worker, nullptr);
  EndRecurThread_AP(ap_, worker);
  ReleaseSharedAP(ap_);
}

TEST_F(APServicesTest, OnlyTheCreatingThreadStartsWithTheConsoleHost) {
  APTLS *block = pGetTLS_AP(ap_);
  ASSERT_NE(block, nullptr);
  // The creating thread's block starts with the console progress host bound to this object.
  EXPECT_EQ(block->host.progress, AP_sProgress_AP);
  EXPECT_EQ(block->host.user, ap_);
  APPROGHOST other{};
  int16_t stop = -1, on = -1;
  // On another thread the host starts empty, so progress answers 0 and the stop check reports no
  // stop.
  std::thread thread([&] {
    sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
    {
      // The frame gives ProgName_AP and bCheckStop_AP a top frame through TraceFrame::lTop(); the
      // braces end it before the thread detaches.
      TRACE_FRAME();
      other = pGetTLS_AP(ap_)->host;
      on = sProgress_AP(ap_, 1);
      ProgName_AP(ap_, TraceFrame::lTop(), "nothing", 1);
      stop = bCheckStop_AP(ap_, TraceFrame::lTop());
    }
    sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
  });
  thread.join();
  EXPECT_EQ(other.progress, nullptr);
  EXPECT_EQ(other.name, nullptr);
  EXPECT_EQ(other.consoleOn, 0);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(stop, 0);
  ReleaseSharedAP(ap_);
}

}  // namespace
