/*
 * Tests the process and OS-version layer: splitting command lines, running children through sh and
 * reading their exit codes, a child's running state and working folder, the restart hook, and
 * OS-version queries with injected records. The restart-hook and OS-version tests change
 * process-wide state and reset it at their end, so later tests see the defaults.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "port/port_osversion.h"
#include "port/port_process.h"
#include "port/port_thread.h"
#include "port/port_sync.h"
#include "port_testing.h"

namespace {

using Args = std::vector<std::string>;

// Backslashes are kept as they are unless a quote follows them, so the path in "C:\\dir\\prog.exe"
// keeps both of its backslashes.
TEST(PortProcessTest, CommandLinesSplitByTheWindowsRules) {
  struct Case {
    const char *line;
    Args args;
  } cases[] = {
      {"msiexec /I \"C:\\Temp\\setup 1.msi\" ", {"msiexec", "/I", "C:\\Temp\\setup 1.msi"}},
      {"a  b\tc", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\\\\\\\"b", {"a\\\"b"}},          // 3 backslashes + quote: one backslash, a quote
      {"\"a\\\\\" b", {"a\\", "b"}},       // 2 backslashes + quote: one backslash, end of quotes
      {"C:\\dir\\prog.exe x", {"C:\\dir\\prog.exe", "x"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"\"", {""}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(port::SplitCommandLine(c.line), c.args) << c.line;
}

TEST(PortProcessTest, ExitCodesAndTheRestartCode) {
  struct Case {
    const char *script;
    uint32_t code;
  } cases[] = {{"exit 0", 0}, {"exit 1", 1}, {"exit 194", 3010}, {"exit 7", 7}};
  // Each script runs in its own child; exit 194 must read back as 3010, and every other code
  // passes through unchanged.
  for (const Case &c : cases) {
    port::Process *p = port::StartProcess({"sh", "-c", c.script}, "", true);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(port::WaitProcess(p, port::kInfinite));
    bool running = true;
    // Starting from 99 shows that QueryProcess wrote the code.
    uint32_t code = 99;
    EXPECT_TRUE(port::QueryProcess(p, &running, &code));
    EXPECT_FALSE(running);
    EXPECT_EQ(code, c.code) << c.script;
    port::CloseProcess(p);
  }
}

TEST(PortProcessTest, RunningStateAndFolder) {
  std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / ("proc-folder-" + std::to_string(port::ProcessId()));
  std::filesystem::create_directories(folder);
  // The child runs until it reads a line from the gate, which the test
  // writes once it has seen it running.  The test holds the gate open for
  // reading and writing, so the child's open never waits and the line stays
  // in the gate until the child reads it.
  std::filesystem::path gate = folder / "gate";
  // A gate left by an earlier run is removed first, because mkfifo fails on an existing path.
  std::filesystem::remove(gate);
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  int gateFd = open(gate.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(gateFd, 0);
  port::Process *p = port::StartProcess({"sh", "-c", "pwd > where.txt; read line < gate"}, folder.string(), true);
  ASSERT_NE(p, nullptr);
  bool running = false;
  // Starting from 5 shows that a running child reports 0.
  uint32_t code = 5;
  EXPECT_TRUE(port::QueryProcess(p, &running, &code));
  EXPECT_TRUE(running);
  EXPECT_EQ(code, 0u);
  // The child is blocked on the gate, so a 10 ms wait must time out.
  EXPECT_FALSE(port::WaitProcess(p, 10));
  EXPECT_EQ(write(gateFd, "go\n", 3), 3);
  EXPECT_TRUE(port::WaitProcess(p, 5000));
  close(gateFd);
  port::CloseProcess(p);
  std::ifstream where(folder / "where.txt");
  std::string line;
  std::getline(where, line);
  // Both paths go through canonical, since pwd and the temporary folder may name the same place
  // differently.
  EXPECT_EQ(std::filesystem::canonical(line), std::filesystem::canonical(folder));
  // A program that cannot be found and an empty argument list both give null instead of a process.
  EXPECT_EQ(port::StartProcess({"no-such-program-anywhere"}, "", true), nullptr);
  EXPECT_EQ(port::StartProcess({}, "", true), nullptr);
}

TEST(PortProcessTest, RestartGoesThroughTheHook) {
  int asked = 0;
  port::SetRestartHook([&] {
    ++asked;
    return true;
  });
  EXPECT_TRUE(port::RequestRestart());
  EXPECT_EQ(asked, 1);
  // Clearing the hook keeps later tests from calling a lambda that refers to this test's local.
  port::SetRestartHook(nullptr);
}

TEST(PortOsVersionTest, HostAnswersAsNewestNtAndTestsInjectRecords) {
  port::OsVersion v;
  ASSERT_TRUE(port::QueryOsVersion(true, &v));
  EXPECT_EQ(v.platform, port::kPlatformNT);
  EXPECT_GE(v.major, 3u);
  port::OsVersion xp;
  xp.major = 5;
  xp.minor = 1;
  xp.servicePackMajor = 2;
  xp.extendedAvailable = false;
  port::SetOsVersionForTesting(xp);
  // The injected record has no extended data, so the extended query fails while the plain one
  // returns it.
  EXPECT_FALSE(port::QueryOsVersion(true, &v));
  ASSERT_TRUE(port::QueryOsVersion(false, &v));
  EXPECT_EQ(v.minor, 1u);
  // The second argument makes even the plain query fail; the next call removes the injection.
  port::SetOsVersionForTesting(std::nullopt, true);
  EXPECT_FALSE(port::QueryOsVersion(false, &v));
  port::SetOsVersionForTesting(std::nullopt);
}

}  // namespace
