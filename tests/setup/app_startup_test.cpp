// Start-up and shut-down of the setup application: the attachments in their
// order, COM and OLE, the shared application object, the main dialog, and
// the undoing of all of it.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "ap/ap.h"
#include "port/port_ole.h"
#include "port/port_osversion.h"
#include "port/ui/ui_window.h"
#include "port_testing.h"
#include "run_test_support.h"
#include "setrovin_app.h"
#include "sys/sys.h"
#include "zovutil.h"

namespace {

class Startup : public run_test::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    // The VEVUZID variable points into the test's own folder.
    environment_.Set("VEVUZID", (folder_ / "vevuzid").c_str());
    environment_.Set("QUARLEX_TEST_MODE", nullptr);
  }
  // Both testing overrides are reset here, so a test that stops early does not pass a failing OLE
  // start or a faked system version on to later tests.
  void TearDown() override {
    port::SetOleInitializeFailsForTesting(false);
    port::SetOsVersionForTesting(std::nullopt);
    RunTest::TearDown();
  }

  // The real calls, each recorded before it is made.
  StartupCalls Recording() {
    // Starts from the program's real calls and wraps four of them, so each is recorded in events_
    // before it is forwarded.
    StartupCalls calls = StartupCalls::Program();
    calls.ensureUserFolder = nullptr;  // the test's folders are its own
    calls.attachPlatform = [this](void *module, int32_t reason, int32_t a, int32_t b) {
      Record("sys " + std::to_string(reason));
      return sProcessAttach_SYS(module, reason, a, b);
    };
    calls.attachGui = [this](void *module, int32_t reason, int32_t a) {
      Record("gui " + std::to_string(reason));
      return sProcessAttach_GUI(module, reason, a);
    };
    calls.createSharedAP = [this](const char *name, const char *version) {
      Record(std::string("create ") + name + " / " + version);
      AP *ap = hCreateSharedAP(name, version);
      // A null result from creation is recorded as "created none", which is what
      // FailedApplicationObjectEndsTheProgram expects.
      if (ap == nullptr) Record("created none");
      return ap;
    };
    calls.releaseSharedAP = [this](AP *ap) {
      Record("release");
      ReleaseSharedAP(ap);
    };
    return calls;
  }
  // The mutex guards events_ against Record calls made at the same time.
  void Record(const std::string &event) {
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(event);
  }
  // Each Run builds a fresh application with the recording calls; events_ keeps growing across
  // runs until it is cleared.
  int Run() {
    CSetrovinApp application(Recording());
    return application.Run();
  }

  std::mutex lock_;
  std::vector<std::string> events_;
};

// Each library is recorded with two reasons on attach and two on detach, and detaching runs in
// reverse order: gui first, then sys.
const std::vector<std::string> kAttach = {"sys 1", "sys 2", "gui 1", "gui 2"};
const std::vector<std::string> kDetach = {"gui 3", "gui 0", "sys 3", "sys 0"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string> &b,
                              const std::vector<std::string> &c = {}) {
  a.insert(a.end(), b.begin(), b.end());
  a.insert(a.end(), c.begin(), c.end());
  return a;
}

TEST_F(Startup, ANormalRunReleasesTheApplicationObjectOnceAndDetachesInReverse) {
  WriteConfiguration("installation_completed=\"\"", "");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(events_, Join(kAttach, {"create Quarlex Setup Utility / 7.0 (J7)", "release"}, kDetach));
  EXPECT_EQ(SharedApplication(), nullptr);
  EXPECT_EQ(bMachineStarted_SYS(), 0);
  EXPECT_EQ(port::ui::MainWindow(), 0u);
  EXPECT_TRUE(InOrder({"create dialog 102 \"Setrovin\"", "end dialog 102 1", "destroy dialog 102"}));
}

// When OLE fails, the application object is never created, so attach is followed directly by
// detach and the result is 1.
TEST_F(Startup, FailedOleInitialisationEndsBeforeTheApplicationObject) {
  WriteConfiguration("installation_completed=\"\"", "");
  port::SetOleInitializeFailsForTesting(true);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(events_, Join(kAttach, kDetach));
  EXPECT_TRUE(Logged(Box("Initialization of OLE libraries failed!", "0x0", "OK (default)")));
  EXPECT_FALSE(LoggedStartingWith("create dialog"));
  EXPECT_EQ(bMachineStarted_SYS(), 0);
}

// Creation fails at the pool step, so no "release" is recorded.
TEST_F(Startup, FailedApplicationObjectEndsTheProgram) {
  WriteConfiguration("installation_completed=\"\"", "");
  FailCreationStep_AP(kCreatePool_AP);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(events_, Join(kAttach, {"create Quarlex Setup Utility / 7.0 (J7)", "created none"}, kDetach));
  EXPECT_TRUE(Logged(Box("Unable to start Quarlex AP system!", "0x0", "OK (default)")));
  EXPECT_FALSE(LoggedStartingWith("create dialog"));
  EXPECT_EQ(bMachineStarted_SYS(), 0);
}

// In both refusals, the application object is created and released before the program returns -1.
TEST_F(Startup, AnUnsupportedSystemOrConfigurationEndsWithMinusOne) {
  // Windows XP without a service pack is refused.
  port::OsVersion xp;
  xp.platform = port::kPlatformNT;
  xp.major = 5;
  xp.minor = 1;
  port::SetOsVersionForTesting(xp);
  WriteConfiguration("installation_completed=\"\"", "");
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(Logged(Box("This product cannot be installed on Windows XP.", "0x10", "OK (default)")));
  EXPECT_EQ(events_, Join(kAttach, {"create Quarlex Setup Utility / 7.0 (J7)", "release"}, kDetach));

  port::SetOsVersionForTesting(std::nullopt);
  events_.clear();
  // A configuration file with no configuration node gives two error boxes, in this order.
  setup_test::WriteBytes(folder_ / "configuration.xml", setup_test::Utf16Bytes(u"<configurations/>"));
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(InOrder({Box("System not supported or invalid configuration, no valid 'configuration' node found.",
                           "0x10", "OK (default)"),
                       Box("Failed to read configuration file.", "0x10", "OK (default)")}));
  EXPECT_EQ(events_, Join(kAttach, {"create Quarlex Setup Utility / 7.0 (J7)", "release"}, kDetach));
  // The error boxes of the configuration went to the user interface only
  // while the program ran.
  EXPECT_TRUE(errors_.empty());
}

// Counts the thread-table cells that have a handle and carry the given thread id; the process slot
// is locked around the scan.
int32_t CellsOf(uint32_t thread) {
  auto *table = static_cast<ThreadTable_SYS *>(pLockProcessSlot_SYS(104));
  int32_t cells = 0;
  for (int32_t i = 0; i < kThreadTableSize_SYS; ++i) cells += table->handle[i] && table->id[i] == thread ? 1 : 0;
  UnlockProcessSlot_SYS(104);
  return cells;
}

// Attaching the process for sys and then gui sets up the table. The worker's thread attach must
// add exactly one cell for its id and its detach must clear it, and the process is then detached
// in reverse order.
TEST_F(Startup, ThreadCallbacksAttachAndDetachTheThread) {
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 1);
  sProcessAttach_GUI(nullptr, kAttachProcess_SYS, 0);
  int32_t attached = -1, detached = -1;
  std::thread worker([&] {
    ThreadAttachCallback();
    attached = CellsOf(port::CurrentThreadId());
    ThreadDetachCallback();
    detached = CellsOf(port::CurrentThreadId());
  });
  worker.join();
  EXPECT_EQ(attached, 1);
  EXPECT_EQ(detached, 0);
  sProcessAttach_GUI(nullptr, kDetachProcess_SYS, 0);
  sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 1);
}

}  // namespace
