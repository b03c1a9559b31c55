// Test fixture for the file and environment services: the process attached
// to the platform, and everything the test touches inside its own fresh
// folder.  That folder is the temporary folder ("VEVUZID" and TMPDIR) and
// the work folder; "TMP", "TEMP", "QUARLEX" and "QUARLEX2" are unset; the
// registry's files lie in its "registry" folder (QUARLEX_REGISTRY_DIR); the
// platform module is a program in the folder's "bin".  Everything is
// restored and the folder removed afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation_testing.h"
#include "platform_fixture.h"
#include "port/port_env.h"
#include "port/port_registry.h"
#include "sys/sys.h"

class IsolatedTest : public PlatformTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // A path inside the test's folder.
  std::string Path(const std::string &relative) const { return root_ + "/" + relative; }
  static void WriteFile(const std::string &path, const std::string &content);
  static std::string ReadFile(const std::string &path);
  static bool Exists(const std::string &path);
  static void SetVar(const char *name, const char *value);  // null unsets
  // Stores a registry value through the registry layer: UTF-8 text as a
  // string type, bytes as they are otherwise.
  static void SetRegistryValue(int32_t root, const std::string &key, const std::string &name, uint32_t type,
                               const std::string &data);
  // Runs /usr/bin/python3 on a script that reads one input per line from
  // sys.argv[1] and prints one result per line.
  std::vector<std::string> Python(const std::string &script, const std::vector<std::string> &inputs);

  std::string root_;

private:
  std::map<std::string, std::optional<std::string>> saved_;
  std::string savedWorkDir_;
};

namespace isolated_detail {

inline const char *const kVariables[] = {"VEVUZID",         "TMP", "TEMP", "TMPDIR", "QUARLEX", "QUARLEX2", "TZ",
                                         "ZOVTEST_PARENT", "QUARLEX_REGISTRY_DIR"};

}  // namespace isolated_detail

inline void IsolatedTest::SetUp() {
  PlatformTest::SetUp();
  for (const char *name : isolated_detail::kVariables) {
    const char *value = std::getenv(name);
    saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  // A death test's child re-runs the fixture: it nests its folder inside
  // the parent's, which the parent removes.
  const char *parent = std::getenv("ZOVTEST_PARENT");
  std::string base = parent ? std::string(parent) : testing::TempDir();
  std::string pattern = base + (base.back() == '/' ? "" : "/") + "zovfiles-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  savedWorkDir_ = std::filesystem::current_path().string();
  std::filesystem::current_path(root_);
  SetVar("ZOVTEST_PARENT", root_.c_str());
  SetVar("VEVUZID", root_.c_str());
  SetVar("TMPDIR", root_.c_str());
  for (const char *name : {"TMP", "TEMP", "QUARLEX", "QUARLEX2"}) SetVar(name, nullptr);
  SetVar("QUARLEX_REGISTRY_DIR", Path("registry").c_str());
  ResetEnvironmentForTest_SYS(Path("bin/program").c_str());
  SetTempNameTestHook_SYS(nullptr);
  SetClockForTest_SYS(kRealClock_SYS);
  // A death test's child reports its end in the run's user folder, not
  // beside the test program.
  const char *run = std::getenv("ZOVTEST_RUN_FOLDER");
  if (testing::internal::InDeathTestChild() && run)
    SetRegistryValue(kRegLocalMachine_SYS, pcGetEnvString_SYS(2), "QUARLEX2", port::kRegSz, std::string(run) + "/user");
}

inline void IsolatedTest::TearDown() {
  SetTestSystemMode_SYS(0);
  SetTempNameTestHook_SYS(nullptr);
  SetClockForTest_SYS(kRealClock_SYS);
  ResetEnvironmentForTest_SYS(nullptr);
  std::filesystem::current_path(savedWorkDir_);
  for (const auto &[name, value] : saved_) SetVar(name.c_str(), value ? value->c_str() : nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
  PlatformTest::TearDown();
}

inline void IsolatedTest::WriteFile(const std::string &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

inline std::string IsolatedTest::ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool IsolatedTest::Exists(const std::string &path) {
  std::error_code ignored;
  return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

// Through the environment's lock: a watcher thread of an application
// object may be reading a variable meanwhile.
inline void IsolatedTest::SetVar(const char *name, const char *value) { port::SetEnvironment(name, value); }

inline void IsolatedTest::SetRegistryValue(int32_t root, const std::string &key, const std::string &name,
                                           uint32_t type, const std::string &data) {
  auto hive = root == kRegLocalMachine_SYS ? port::RegRoot::LocalMachine : port::RegRoot::CurrentUser;
  port::RegKey opened;
  ASSERT_EQ(port::RegCreateKey(hive, key, &opened), port::RegStatus::Ok) << key;
  if (type == port::kRegSz || type == port::kRegExpandSz) {
    ASSERT_EQ(port::RegSetString(opened, name, type, data), port::RegStatus::Ok) << name;
  } else {
    std::vector<uint8_t> bytes(data.begin(), data.end());
    ASSERT_EQ(port::RegSetValue(opened, name, type, bytes), port::RegStatus::Ok) << name;
  }
}

inline std::vector<std::string> IsolatedTest::Python(const std::string &script, const std::vector<std::string> &inputs) {
  std::string scriptPath = Path("oracle.py"), inputPath = Path("oracle.in"), outputPath = Path("oracle.out");
  WriteFile(scriptPath, script);
  std::string text;
  for (const std::string &input : inputs) text += input + "\n";
  WriteFile(inputPath, text);
  std::string command = "/usr/bin/python3 '" + scriptPath + "' '" + inputPath + "' > '" + outputPath + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::string> lines;
  std::istringstream out(ReadFile(outputPath));
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}
