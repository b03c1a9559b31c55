// The folders of one test run.  Each test program's main() starts a
// TestRun: a fresh private folder (0700) becomes the test temp folder
// (TEST_TMPDIR, which testing::TempDir() reads), so that whatever a test
// leaves there goes when the run ends; the death tests' children share
// their parent's.  Programs on the platform also prepare the run folder:
// the registry lives there, and the user folder that abnormal-exit reports
// go to.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "port/port_env.h"
#include "port/port_registry.h"
#include "sys/sys.h"

// True in a death test's child, which re-runs the program with this flag.
inline bool IsDeathTestChild(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).find("internal_run_death_test") != std::string::npos) return true;
  return false;
}

extern "C" char **environ;

// Fails a test that leaves the environment changed (naming the variables)
// and puts the environment back, so that no later test depends on it.
class EnvironmentGuard : public testing::EmptyTestEventListener {
public:
  void OnTestStart(const testing::TestInfo &) override { before_ = Snapshot(); }
  void OnTestEnd(const testing::TestInfo &) override {
    std::map<std::string, std::string> after = Snapshot();
    std::string changed;
    for (const auto &[name, value] : before_) {
      auto now = after.find(name);
      if (now != after.end() && now->second == value) continue;
      changed += " " + name;
      port::SetEnvironment(name.c_str(), value.c_str());
    }
    for (const auto &[name, value] : after)
      if (!before_.count(name)) {
        changed += " " + name;
        port::SetEnvironment(name.c_str(), nullptr);
      }
    if (!changed.empty()) ADD_FAILURE() << "the test left the environment changed:" << changed;
  }

private:
  static std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> variables;
    for (char **entry = environ; *entry; ++entry) {
      std::string item = *entry;
      size_t equals = item.find('=');
      if (equals != std::string::npos) variables[item.substr(0, equals)] = item.substr(equals + 1);
    }
    return variables;
  }

  std::map<std::string, std::string> before_;
};

class TestRun {
public:
  // Parses the GoogleTest flags out of the command line.  Listing the tests
  // prepares nothing.
  TestRun(int *argc, char **argv) : child_(IsDeathTestChild(*argc, argv)) {
    // A program that ctest starts (ZOV_TEST_INPUT=null, set for each of its
    // entries) reads nothing of what ctest handed it: a helper process
    // given no input of its own reads an empty one, whether ctest had a
    // file, a terminal or a closed input.  With the input closed, this also
    // keeps descriptor 0 from being taken by the first file a case opens.
    // The variable goes, so that a child a case starts with an input of its
    // own (a terminal, a pipe) keeps that input.
    if (const char *input = std::getenv("ZOV_TEST_INPUT"); input && std::string(input) == "null") {
      unsetenv("ZOV_TEST_INPUT");
      if (!std::freopen("/dev/null", "r", stdin)) {
        std::perror("/dev/null");
        std::exit(2);
      }
    }
    testing::InitGoogleTest(argc, argv);
    // Death tests re-run the program: the platform keeps threads and signal
    // handlers that a plain fork would not carry over cleanly.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (Listing()) return;
    testing::UnitTest::GetInstance()->listeners().Append(new EnvironmentGuard);
    if (child_) return;
    std::string pattern = testing::TempDir() + "zovtest-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::fprintf(stderr, "cannot create the test folder %s\n", pattern.c_str());
      std::exit(2);
    }
    folder_ = pattern;
    Save("TEST_TMPDIR");
    setenv("TEST_TMPDIR", folder_.c_str(), 1);
    // The toolkit's per-user runtime folder, which it otherwise makes in
    // /tmp; it must be private, as this one is.
    if (!std::getenv("XDG_RUNTIME_DIR")) {
      Save("XDG_RUNTIME_DIR");
      setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
  }
  ~TestRun() {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    for (const auto &[name, value] : saved_)
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
  }
  TestRun(const TestRun &) = delete;
  TestRun &operator=(const TestRun &) = delete;

  static bool Listing() { return GTEST_FLAG_GET(list_tests); }
  bool Child() const { return child_; }

  // The run folder of a program on the platform: the registry folder
  // (QUARLEX_REGISTRY_DIR) and the user folder its LocalMachine entry names.
  void PrepareRunFolder() {
    const char *existing = std::getenv("ZOVTEST_RUN_FOLDER");
    if (child_ && existing) return;
    std::string run = testing::TempDir() + "run";
    std::filesystem::create_directories(run + "/registry");
    std::filesystem::create_directories(run + "/user");
    Save("ZOVTEST_RUN_FOLDER");
    Save("QUARLEX_REGISTRY_DIR");
    setenv("ZOVTEST_RUN_FOLDER", run.c_str(), 1);
    setenv("QUARLEX_REGISTRY_DIR", (run + "/registry").c_str(), 1);
    sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
    port::RegKey key;
    if (port::RegCreateKey(port::RegRoot::LocalMachine, pcGetEnvString_SYS(2), &key) == port::RegStatus::Ok)
      port::RegSetString(key, "QUARLEX2", port::kRegSz, run + "/user");
    sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 0);
  }

private:
  void Save(const char *name) {
    if (saved_.count(name)) return;
    const char *value = std::getenv(name);
    saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }

  bool child_;
  std::string folder_;
  std::map<std::string, std::optional<std::string>> saved_;
};
