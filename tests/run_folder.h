// The folder of one test run, shared with the death tests' children: the
// registry lives there, and the user folder that abnormal-exit reports go
// to.  Each test program's main() prepares it and removes it at the end.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "port/port_registry.h"
#include "port/port_thread.h"
#include "sys/sys.h"

// True in a death test's child, which re-runs the program with this flag.
inline bool IsDeathTestChild(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).find("internal_run_death_test") != std::string::npos) return true;
  return false;
}

inline std::string PrepareRunFolder(bool child) {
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
