// The application object's table of named handles, its small accessors, the
// user settings registry, the shell entry point, and the order in which the
// teardown lets its services go.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "cache/cache.h"
#include "isolated_fixture.h"
#include "port/port_thread.h"
#include "reg/reg.h"
#include "singletons/singletons.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_events;
AP *g_ap = nullptr;

void Record(void *handle) { g_events.push_back(static_cast<const char *>(handle)); }

// A shared application object whose user folder lies in the test's folder.
class APHandlesTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    g_events.clear();
    SetVar("QUARLEX2", Path("user").c_str());
    fs::create_directories(Path("user"));
    ap_ = hCreateSharedAP("Quarlex Setup Utility", "7.0 (J7)");
    ASSERT_NE(ap_, nullptr);
    g_ap = ap_;
  }
  void TearDown() override {
    if (ap_) ReleaseSharedAP(ap_);
    g_ap = nullptr;
    IsolatedTest::TearDown();
  }
  // The object goes and a new one is made, as by a new run of the program.
  void Restart() {
    ReleaseSharedAP(ap_);
    ap_ = hCreateSharedAP("Quarlex Setup Utility", "7.0 (J7)");
    ASSERT_NE(ap_, nullptr);
    g_ap = ap_;
  }
  std::string Get(const char *key) {
    char value[1040] = "junk";
    EXPECT_EQ(sGetParm_AP(ap_, key, value, sizeof value), 0) << key;
    return value;
  }
  // The newest record of the calling thread: its number and parameter values.
  std::pair<int16_t, std::vector<std::string>> Newest() {
    APTLS *block = pGetTLS_AP(ap_);
    if (block->errorCount == 0) return {0, {}};
    const APERRREC &record = block->errors[block->errorCount - 1];
    std::vector<std::string> values;
    for (int16_t i = 0; i < record.parmCount; ++i) values.push_back(record.parmValues[i]);
    return {record.number, values};
  }
  AP *ap_ = nullptr;
};

TEST_F(APHandlesTest, FirstRegistrationOfANameAndClassWins) {
  static char view[] = "view", other[] = "other view", table[] = "table";
  EXPECT_EQ(hFindHandle_AP(ap_, "View", "MVIEW"), nullptr);
  ASSERT_EQ(sAddHandle_AP(ap_, "View", "MVIEW", view, Record), 0);
  // The same name and class in other letters: the new handle goes at once.
  EXPECT_EQ(sAddHandle_AP(ap_, "view", "mview", other, Record), 0);
  EXPECT_EQ(g_events, std::vector<std::string>{"other view"});
  EXPECT_EQ(hFindHandle_AP(ap_, "VIEW", "Mview"), view);
  // The same name in another class is another handle.
  ASSERT_EQ(sAddHandle_AP(ap_, "View", "TABLE", table, Record), 0);
  EXPECT_EQ(hFindHandle_AP(ap_, "view", "table"), table);
  EXPECT_EQ(hFindHandle_AP(ap_, "view", "other"), nullptr);
  EXPECT_EQ(sNumErrors_AP(ap_), 0);

  // Clearing destroys them in the order they came.
  g_events.clear();
  ClearHandles_AP(ap_);
  EXPECT_EQ(g_events, (std::vector<std::string>{"view", "table"}));
  EXPECT_EQ(hFindHandle_AP(ap_, "View", "MVIEW"), nullptr);
  EXPECT_EQ(ap_->handleCount, 0);
}

TEST_F(APHandlesTest, TableHoldsTwoHundredFiftySixHandles) {
  static char handles[kMaxHandles_AP + 1];
  std::vector<std::string> names;
  for (int32_t i = 0; i <= kMaxHandles_AP; ++i) names.push_back("handle " + std::to_string(i));
  for (int32_t i = 0; i < kMaxHandles_AP; ++i)
    ASSERT_EQ(sAddHandle_AP(ap_, names[i].c_str(), "Class", &handles[i], [](void *) {}), 0) << i;
  bool destroyed = false;
  static bool *flag = &destroyed;
  EXPECT_EQ(sAddHandle_AP(ap_, names.back().c_str(), "Class", &handles[kMaxHandles_AP],
                          [](void *) { *flag = true; }),
            1);
  EXPECT_FALSE(destroyed);  // the caller still owns the handle it could not register
  EXPECT_EQ(Newest(), (std::pair<int16_t, std::vector<std::string>>{20033, {"handle 256", "Class", "256"}}));
  char text[256];
  ASSERT_EQ(sGetErrorMessage_AP(ap_, 0, text, sizeof text), 0);
  EXPECT_STREQ(text, " Unable to register application handle handle 256 of class Class. There is a limit of 256 handles.");
  ClearErr_AP(ap_);
  EXPECT_EQ(hFindHandle_AP(ap_, "handle 0", "class"), &handles[0]);
  EXPECT_EQ(hFindHandle_AP(ap_, "handle 255", "class"), &handles[255]);
  EXPECT_EQ(hFindHandle_AP(ap_, "handle 256", "class"), nullptr);
  // The teardown frees the copies of every name, or the pool's leak report
  // would end the process.
}

TEST_F(APHandlesTest, FlagsAndFixedAccessors) {
  EXPECT_NE(hGethMM_AP(ap_), nullptr);
  EXPECT_EQ(hGethMM_AP(ap_), ap_->mm);
  EXPECT_EQ(hGetAppResourceHandle_AP(ap_, 0), nullptr);
  EXPECT_EQ(hGetAppResourceHandle_AP(ap_, 1), nullptr);
  EXPECT_EQ(bIsCacheActive_AP(ap_), 1);
  EXPECT_EQ(lGetCurLanguage_AP(ap_), -1);
  EXPECT_EQ(bGetServerMessages_AP(ap_), 1);
  int16_t other = -1;
  std::thread thread([&] {
    sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
    other = bGetServerMessages_AP(ap_);
    sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
  });
  thread.join();
  EXPECT_EQ(other, 1);
  // This build has no script engine: no extension object, and no error.
  EXPECT_EQ(hGethEXT_AP(ap_), nullptr);
  EXPECT_EQ(ap_->ext, nullptr);
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
  EXPECT_EXIT(hGetAppResourceHandle_AP(ap_, 2), testing::ExitedWithCode(1), "Assertion Failed");
}

TEST_F(APHandlesTest, UserRegistryComesFromItsFileOrStartsEmpty) {
  // No file anywhere: an empty registry, the same one on every request.
  REG *empty = hGethREG_AP(ap_);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(hGethREG_AP(ap_), empty);
  EXPECT_EQ(hFind_REG(empty, "NAME"), nullptr);
  EXPECT_EQ(hLoadREGAP(ap_), nullptr);

  // A file in the user's "lic" folder is read, never written back.
  fs::create_directories(Path("user/lic"));
  const std::string file = Path("user/lic/USERID.REG");
  {
    REG *source = hCreat_REG(ap_);
    sSet_REG(source, "NAME", "Ada");
    sSetlong_REG(source, "SEATS", 3);
    IBF *bf = IBF::ipCreate(file.c_str(), kWriteNew_BF);
    ASSERT_NE(bf, nullptr);
    ASSERT_EQ(sSerial_REG(source, bf), 0);
    bf->Destroy();
    Destr_REG(source);
  }
  const std::string written = ReadFile(file);
  Restart();
  REG *loaded = hGethREG_AP(ap_);
  ASSERT_NE(loaded, nullptr);
  char name[32] = "";
  EXPECT_EQ(sGet_REG(loaded, "name", name, sizeof name), 0);
  EXPECT_STREQ(name, "Ada");
  int32_t seats = 0;
  EXPECT_EQ(sGetlong_REG(loaded, "SEATS", &seats), 0);
  EXPECT_EQ(seats, 3);
  sSet_REG(loaded, "NAME", "changed");
  Restart();
  EXPECT_EQ(ReadFile(file), written);

  // A damaged file gives an empty registry.
  WriteFile(file, written.substr(0, written.size() / 2));
  Restart();
  EXPECT_EQ(hLoadREGAP(ap_), nullptr);
  ClearErr_AP(ap_);
  REG *fresh = hGethREG_AP(ap_);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(hFind_REG(fresh, "NAME"), nullptr);
  ClearErr_AP(ap_);
}

// The teardown's steps seen from the objects it destroys: each checks what
// is already gone and what is still there when its turn comes.
struct WatchingSingleton : ISingletons {
  ~WatchingSingleton() override {
    g_events.push_back(std::string("singleton settings=") + (g_ap->settings ? "open" : "gone"));
  }
};

TEST_F(APHandlesTest, TeardownGoesInItsOrder) {
  ISingletons::SetInstance(new WatchingSingleton);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_PORT", "3128"), 0);
  static std::string settingsFile;
  settingsFile = Path("user/ini/zovsettings.meta");
  ap_->identity = &g_events;
  ap_->destroyIdentity = [](void *) {
    g_events.push_back(std::string("identity settings=") + (g_ap->settings ? "open" : "gone") +
                       " file=" + (fs::exists(settingsFile) ? "written" : "missing") +
                       " registry=" + (g_ap->userRegistry ? "open" : "gone") +
                       " handles=" + std::to_string(g_ap->handleCount));
  };
  ASSERT_NE(hGethREG_AP(ap_), nullptr);
  CACHE *cache = hGethCACHE_AP(ap_);
  ASSERT_NE(cache, nullptr);
  IBF *bf = hMake_CACHE(cache, "entry", nullptr, nullptr, 10);
  ASSERT_NE(bf, nullptr);
  bf->Destroy();
  static char cacheFile[1040];
  ASSERT_EQ(sCacheName_CACHE(cache, "entry", cacheFile, sizeof cacheFile), 0);
  static char handle[] = "handle";
  ASSERT_EQ(sAddHandle_AP(ap_, "Watcher", "Test", handle, [](void *) {
              g_events.push_back(std::string("handle registry=") + (g_ap->userRegistry ? "open" : "gone") +
                                 " writers=" + (g_ap->stdoutWriter && g_ap->stderrWriter ? "open" : "gone") +
                                 " cache=" + (g_ap->cache && fs::exists(cacheFile) ? "open" : "gone"));
            }),
            0);

  ReleaseSharedAP(ap_);
  ap_ = nullptr;
  EXPECT_EQ(g_events, (std::vector<std::string>{
                          "singleton settings=open",
                          "identity settings=gone file=written registry=open handles=1",
                          "handle registry=gone writers=open cache=open",
                      }));
  EXPECT_FALSE(fs::exists(cacheFile));
}

TEST_F(APHandlesTest, SettingsOutliveTheApplicationObject) {
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_PORT", "3128"), 0);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.ERROR_LEVEL", "10"), 0);
  ASSERT_EQ(sSetParm_AP(ap_, "My.Own_Key", "kept"), 0);
  ASSERT_EQ(sFlushSettingsMETA_AP(ap_), 0);
  // Changed after the flush: the teardown writes it.
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_PORT", "8080"), 0);
  Restart();
  EXPECT_EQ(Get("dravik.proxy_port"), "8080");
  EXPECT_EQ(Get("MY.OWN_KEY"), "kept");
  EXPECT_EQ(Get("DRAVIK.ERROR_LEVEL"), "10");
  // The stored message level is the one the next run uses: a minor
  // message (level 10) is shown.
  RegistErr_AP(ap_, 14003, "f");
  SetParmS_AP(ap_, "%1", "a.xml");
  SetParmS_AP(ap_, "%2", "1");
  SetParmS_AP(ap_, "%3", "2");
  SetParmS_AP(ap_, "%4", "odd");
  char function[64], text[512];
  int16_t number = 0;
  ASSERT_EQ(sGetErrString_AP(ap_, function, sizeof function, &number, text, sizeof text, nullptr), 0);
  EXPECT_EQ(number, 14003);
  EXPECT_STREQ(text, " Warning parsing XML file \"a.xml\" at line 1, column 2: odd");
}

// While the last release tears the shared object down, another thread that
// asks for the global object is answered at once (none) instead of waiting
// for the teardown, which here waits for that thread.
std::atomic<int> g_phase{0};  // 1 teardown reached, 2 answered
AP *g_seenDuringTeardown = reinterpret_cast<AP *>(1);

void WaitFor(int phase) {
  while (g_phase.load() < phase) port::Sleep(1);
}

void WatchTeardown(void *) {
  g_phase.store(1);
  WaitFor(2);
}

TEST_F(APHandlesTest, TeardownOfTheSharedObjectBlocksNoOneItShouldNot) {
  static char handle[] = "watch";
  ASSERT_EQ(sAddHandle_AP(ap_, "Watch", "TEST", handle, WatchTeardown), 0);
  std::thread other([] {
    WaitFor(1);
    g_seenDuringTeardown = hGetGlobAP();
    g_phase.store(2);
  });
  ReleaseSharedAP(ap_);
  ap_ = nullptr;
  other.join();
  EXPECT_EQ(g_seenDuringTeardown, nullptr);
  EXPECT_EQ(hGetGlobAP(), nullptr);
}

// The shell's failures become numbered errors; a file name reaches the
// started program as one argument and is never read as a command.
class APShellTest : public APHandlesTest {
protected:
  void SetUp() override {
    APHandlesTest::SetUp();
    for (const char *name : {"PATH", "ZOVTEST_RAN"}) {
      const char *value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    SetVar("PATH", "/usr/bin:/bin");  // no desktop opener
    SetVar("ZOVTEST_RAN", Path("ran").c_str());
    fs::create_directories(Path("prog"));
  }
  void TearDown() override {
    for (const auto &[name, value] : saved_) SetVar(name.c_str(), value ? value->c_str() : nullptr);
    APHandlesTest::TearDown();
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(APShellTest, FailuresBecomeNumberedErrors) {
  struct Case {
    const char *file, *folder;
    int16_t number;
    std::vector<std::string> values;
  } cases[] = {
      {"missing.txt", "prog", 12002, {"missing.txt", "prog"}},
      {"nowhere/missing.txt", nullptr, 12003, {"nowhere/missing.txt", ""}},
      {"prog", nullptr, 12001, {"prog", ""}},  // a folder, and no opener for it
      // An HTML page without the browser control: the system's own code.
      {"page.html", nullptr, 12000, {"1"}},
  };
  WriteFile(Path("page.html"), "<p>");
  for (const Case &c : cases) {
    EXPECT_EQ(sShellExecute_AP(ap_, "open", c.file, "", c.folder, 1, 1), 1) << c.file;
    EXPECT_EQ(Newest(), std::make_pair(c.number, c.values)) << c.file;
    ClearErr_AP(ap_);
  }
  char text[256];
  ASSERT_EQ(sShellExecute_AP(ap_, "open", "missing.txt", "", "prog", 1, 1), 1);
  ASSERT_EQ(sGetErrorMessage_AP(ap_, 0, text, sizeof text), 0);
  EXPECT_STREQ(text, " File \"missing.txt\" not found.");
  ClearErr_AP(ap_);
  EXPECT_EXIT(sShellExecute_AP(ap_, "open", "missing.txt", "", "", 1, 11), testing::ExitedWithCode(1),
              "Assertion Failed");
}

TEST_F(APShellTest, NamesAndParametersAreArgumentsNeverCommands) {
  const std::string program = Path("prog/run $(touch injected);touch injected2");
  WriteFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ZOVTEST_RAN\"\n");
  fs::permissions(program, fs::perms::owner_all);
  EXPECT_EQ(sShellExecute_AP(ap_, "open", program.c_str(), "one \"two three\" `touch injected3`", "", 1, 1), 0);
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
  EXPECT_EQ(ReadFile(Path("ran")), "one\ntwo three\n`touch\ninjected3`\n");
  for (const char *name : {"injected", "injected2", "injected3", "prog/injected", "prog/injected2"})
    EXPECT_FALSE(Exists(Path(name))) << name;
}

}  // namespace
