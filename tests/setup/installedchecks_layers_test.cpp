// Installed checks and the NT 4 hotfix test over the platform's own registry
// (in a folder of the test's own) and real PE files made by the mingw-w64
// resource compiler and linker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "component_test_support.h"
#include "components.h"
#include "port/port_osversion.h"
#include "port/port_registry.h"
#include "port_testing.h"
#include "setup_test_support.h"
#include "windows_version.h"

namespace {

using component_test::Environment;
using setup_test::SetupTest;
using setup_test::U16;

// The environment variable points the port registry at a folder inside the test's folder, so its
// keys and values are kept there.
class PlatformRegistryCheck : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    environment_.Set("QUARLEX_REGISTRY_DIR", (folder_ / "registry").c_str());
  }
  // The OS version override is cleared before the base teardown so that later tests see the real
  // version again.
  void TearDown() override {
    port::SetOsVersionForTesting(std::nullopt);
    SetupTest::TearDown();
  }

  // Fills the five fields of a registry check.
  static installedcheck_check_registry_value Check(const char16_t *key, const char16_t *value, const char16_t *type,
                                                   const char16_t *comparison, const char16_t *expected) {
    installedcheck_check_registry_value check;
    check.keyPath = key;
    check.valueName = value;
    check.valueType = type;
    check.comparison = comparison;
    check.expectedValue = expected;
    return check;
  }

  Environment environment_;
};

TEST_F(PlatformRegistryCheck, ValuesOfTheLocalMachineRoot) {
  port::RegKey key;
  ASSERT_EQ(port::RegCreateKey(port::RegRoot::LocalMachine, "SOFTWARE\\Maker\\Runtime", &key), port::RegStatus::Ok);
  // 4294967295 is the largest DWORD, so this covers the top of the unsigned range.
  ASSERT_EQ(port::RegSetDword(key, "Install", 4294967295u), port::RegStatus::Ok);
  ASSERT_EQ(port::RegSetString(key, "Version", port::kRegSz, "8.0.50727.42"), port::RegStatus::Ok);
  ASSERT_EQ(port::RegSetString(key, "Path", port::kRegExpandSz, "%ProgramFiles%\\Maker"), port::RegStatus::Ok);
  // Eight bytes of a QWORD holding 1, stored to show that a REG_DWORD check refuses a value wider
  // than four bytes.
  const uint8_t wide[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(port::RegSetValue(key, "Wide", port::kRegQword, wide), port::RegStatus::Ok);
  // A current-user key of the same path is not looked at.
  port::RegKey user;
  ASSERT_EQ(port::RegCreateKey(port::RegRoot::CurrentUser, "SOFTWARE\\Maker\\Other", &user), port::RegStatus::Ok);
  ASSERT_EQ(port::RegSetDword(user, "Install", 1), port::RegStatus::Ok);

  const char16_t *runtime = u"SOFTWARE\\Maker\\Runtime";
  // The lowercase key and value names still pass, so lookups ignore case. 8.0.50727.42 passes
  // version 8.0.50727 because the missing fourth part counts as 0, and fails 8.0.50728. The
  // REG_EXPAND_SZ value read as REG_SZ matches its unexpanded text. The Other key exists only
  // under the current user, so its check fails.
  const struct {
    installedcheck_check_registry_value check;
    bool installed;
  } cases[] = {
      {Check(runtime, u"Install", u"REG_DWORD", u"version", u"1"), true},
      {Check(runtime, u"Install", u"REG_DWORD", u"match", u"4294967295"), true},
      {Check(u"software\\maker\\runtime", u"install", u"REG_DWORD", u"match", u"4294967295"), true},
      {Check(runtime, u"Version", u"REG_SZ", u"version", u"8.0.50727"), true},
      {Check(runtime, u"Version", u"REG_SZ", u"version", u"8.0.50728"), false},
      {Check(runtime, u"Version", u"REG_SZ", u"match", u"8.0.50727.42"), true},
      {Check(runtime, u"Path", u"REG_SZ", u"match", u"%ProgramFiles%\\Maker"), true},  // never expanded
      {Check(runtime, u"Wide", u"REG_DWORD", u"match", u"1"), false},  // eight bytes do not fit
      {Check(runtime, u"Absent", u"REG_SZ", u"match", u""), false},
      {Check(u"SOFTWARE\\Maker\\Other", u"Install", u"REG_DWORD", u"version", u"1"), false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.check.IsInstalled(), c.installed)
        << setup::Utf16ToUtf8(c.check.keyPath) << " " << setup::Utf16ToUtf8(c.check.valueName) << " "
        << setup::Utf16ToUtf8(c.check.comparison) << " " << setup::Utf16ToUtf8(c.check.expectedValue);
  }
  // Failed lookups, such as the absent value and the key that is not under the local machine,
  // report nothing to the error service.
  EXPECT_TRUE(errors_.empty());
}

// An NT 4 Service Pack 6 version gives id 35. Creating the Q246009 hotfix key under the local
// machine turns it into 40, named Sp6a, which is still not supported.
TEST_F(PlatformRegistryCheck, TheNt4HotfixKey) {
  port::OsVersion nt4;
  nt4.platform = port::kPlatformNT;
  nt4.major = 4;
  nt4.servicePack = "Service Pack 6";
  port::SetOsVersionForTesting(nt4);
  EXPECT_EQ(GetOSId(), 35);
  port::RegKey key;
  ASSERT_EQ(port::RegCreateKey(port::RegRoot::LocalMachine,
                               "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009", &key),
            port::RegStatus::Ok);
  EXPECT_EQ(GetOSId(), 40);
  EXPECT_EQ(GetOSName(), u"Windows NT 4 Sp6a");
  EXPECT_FALSE(IsOSSupported());
}

// Builds real 32-bit DLLs with the mingw-w64 tools, so the version reader is tested on actual PE
// files.
class PeFileCheck : public SetupTest {
 protected:
  // Builds a 32-bit DLL whose version resource has the file version given as
  // four comma-separated numbers; false when the tools are missing or fail.
  bool BuildLibrary(const std::string &name, const std::string &version) {
    // The FileVersion string differs from FILEVERSION, so a matching result shows that the numeric
    // version block is read, not that text.
    const std::filesystem::path rc = folder_ / (name + ".rc");
    std::ofstream(rc) << "1 VERSIONINFO\n"
                         "FILEVERSION " << version << "\n"
                         "PRODUCTVERSION 9,9,9,9\n"
                         "BEGIN\n"
                         "  BLOCK \"StringFileInfo\"\n"
                         "  BEGIN\n"
                         "    BLOCK \"040904b0\"\n"
                         "    BEGIN\n"
                         "      VALUE \"FileVersion\", \"text is not read\"\n"
                         "    END\n"
                         "  END\n"
                         "END\n";
    const std::string object = (folder_ / (name + ".o")).string();
    const std::string library = (folder_ / name).string();
    // windres runs cpp as its preprocessor and treats the input as a C header. ld links the object
    // into a DLL with entry point 0. The redirect applies only to the last command, so only ld's
    // output is silenced.
    const std::string commands = "cd '" + folder_.string() +
                                 "' && i686-w64-mingw32-windres --preprocessor=cpp --preprocessor-arg=-xc-header -i '" +
                                 rc.string() + "' -o '" + object + "' && i686-w64-mingw32-ld -dll -e 0 -o '" +
                                 library + "' '" + object + "' >/dev/null 2>&1";
    // system returns 0 only when every command in the && chain succeeded.
    return std::system(commands.c_str()) == 0;
  }
};

TEST_F(PeFileCheck, VersionsOfRealLibraries) {
  ASSERT_TRUE(BuildLibrary("runtime.dll", "3,10,65535,0")) << "scripts/deps.sh installs the mingw-w64 binutils";
  ASSERT_TRUE(BuildLibrary("other.dll", "65535,1,0,7"));
  setup_test::WriteBytes(folder_ / "notes.txt", "no version here");
  setup_test::WriteBytes(folder_ / "broken.dll", "MZ but nothing else");

  const std::u16string runtime = U16(folder_ / "runtime.dll");
  EXPECT_EQ(GetFileVersionString(runtime), u"3.10.65535.0");
  // The same file named with a backslash before its name gives the same version.
  EXPECT_EQ(GetFileVersionString(U16(folder_) + u"\\runtime.dll"), u"3.10.65535.0");
  EXPECT_EQ(GetFileVersionString(U16(folder_ / "other.dll")), u"65535.1.0.7");
  // A text file, a file with only an MZ start and a missing file all give 0.0.0.0.
  EXPECT_EQ(GetFileVersionString(U16(folder_ / "notes.txt")), u"0.0.0.0");
  EXPECT_EQ(GetFileVersionString(U16(folder_ / "broken.dll")), u"0.0.0.0");
  EXPECT_EQ(GetFileVersionString(U16(folder_ / "missing.dll")), u"0.0.0.0");

  installedcheck_check_file check;
  check.filePath = runtime;
  check.comparison = u"version";
  // 3.10.65535.0 is at least 3.9.70000: the second part, 10 against 9, decides before 70000 is
  // looked at.
  check.expectedVersion = u"3.9.70000";
  EXPECT_TRUE(check.IsInstalled());
  check.expectedVersion = u"3.10.65535.1";
  EXPECT_FALSE(check.IsInstalled());
  // match compares text, so 3.10 fails although it names the same first parts.
  check.comparison = u"match";
  check.expectedVersion = u"3.10.65535.0";
  EXPECT_TRUE(check.IsInstalled());
  check.expectedVersion = u"3.10";
  EXPECT_FALSE(check.IsInstalled());
  check.filePath = U16(folder_ / "notes.txt");
  check.expectedVersion = u"0.0.0.0";
  EXPECT_TRUE(check.IsInstalled());
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
