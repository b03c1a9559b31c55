// main() of test_setup: the tests run on the program's logic thread, as the
// setup program's code does, with the toolkit on the first thread when the
// Qt back end is chosen (ZOV_UI=qt; headless when ZOV_UI is not set).  The
// run folder (registry and user folder, shared with the death tests'
// children) is prepared as the shared test main does; this main takes that
// one's place, which the linker then leaves out of its library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "port/port_registry.h"
#include "port/port_thread.h"
#include "port/ui/ui_backend.h"
#include "sys/sys.h"

namespace {

std::string PrepareRunFolder(bool child) {
  const char *existing = std::getenv("ZOVTEST_RUN_FOLDER");
  if (child && existing) return existing;
  std::string run = testing::TempDir() + "zovtest-" + std::to_string(port::ProcessId());
  std::filesystem::remove_all(run);
  std::filesystem::create_directories(run + "/registry");
  std::filesystem::create_directories(run + "/user");
  setenv("ZOVTEST_RUN_FOLDER", run.c_str(), 1);
  setenv("QUARLEX_REGISTRY_DIR", (run + "/registry").c_str(), 1);
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  port::RegKey key;
  if (port::RegCreateKey(port::RegRoot::LocalMachine, pcGetEnvString_SYS(2), &key) == port::RegStatus::Ok)
    port::RegSetString(key, "QUARLEX2", port::kRegSz, run + "/user");
  sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 0);
  return run;
}

}  // namespace

int main(int argc, char **argv) {
  bool child = false;
  for (int i = 1; i < argc; ++i) child = child || std::string(argv[i]).find("internal_run_death_test") != std::string::npos;
  testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("ZOV_UI", "headless", 0);  // the tests' default; children choose their own
  std::string run = PrepareRunFolder(child);
  int result = port::ui::RunApplication(argc, argv, [] { return RUN_ALL_TESTS(); });
  if (!child) std::filesystem::remove_all(run);
  return result;
}
