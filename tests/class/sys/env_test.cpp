/*
 * Checks how the environment layer is set up and how it looks variables up. On first use it reads
 * a key file under bin, found beside the module path. That file gives the product name, the
 * registry root and the Environment key built from the name, and a description. Variable look-ups
 * try overrides first, then strings in that local-machine key, then the process environment.
 * ResetEnvironmentForTest_SYS makes the next look-up run the set-up again for a new module path.
 * Without a key file, a module in a bin folder under the portable folder fills the two folder
 * overrides instead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation_testing.h"
#include "isolated_fixture.h"
#include "sys/sys.h"

namespace {

// The key that the UseProduct file leads to: index 1's registry root plus Environment. Values for
// the resolution test are written under it in both registry roots.
constexpr char kKey[] = "Software\\Quarlex\\Vorive Daz\\Environment";

class EnvTest : public IsolatedTest {
protected:
  // The CRLF line ends are stripped, so the first line becomes index 0 and the second becomes
  // index 3. No reset follows, so the file counts only if it is written before the test's first
  // look-up.
  void UseProduct() {
    std::filesystem::create_directories(Path("bin"));
    WriteFile(Path("bin/quarlex.key"), "Vorive Daz\r\nRelease 2\r\n");
  }
  // The buffer is pre-filled so that a look-up that writes nothing would show. Any nonzero status
  // becomes "<missing>" instead of the buffer. The default size of 1040 matches the buffer; a
  // smaller size tests cutting.
  static std::string Get(const char *name, int32_t size = 1040) {
    char out[1040] = "unchanged";
    int16_t status = sGetEnv_SYS(name, out, size);
    return status == 0 ? std::string(out) : std::string("<missing>");
  }
  // The flag in process slot 202 is read under its lock and unlocked before returning. The
  // override test shows it is 1 while any override is set and 0 once all are cleared.
  static uint16_t AnySet() {
    auto *flag = static_cast<uint16_t *>(pLockProcessSlot_SYS(202));
    uint16_t value = *flag;
    UnlockProcessSlot_SYS(202);
    return value;
  }
};

// The registry root is the fixed prefix plus the name, and index 2 adds Environment to it.
TEST_F(EnvTest, ProductFileNamesTheRegistryKeys) {
  UseProduct();
  EXPECT_STREQ(pcGetEnvString_SYS(0), "Vorive Daz");
  EXPECT_STREQ(pcGetEnvString_SYS(1), "Software\\Quarlex\\Vorive Daz");
  EXPECT_STREQ(pcGetEnvString_SYS(2), kKey);
  EXPECT_STREQ(pcGetEnvString_SYS(3), "Release 2");
  // Set up once: a later change of the file is not seen.
  WriteFile(Path("bin/quarlex.key"), "Other\n");
  EXPECT_STREQ(pcGetEnvString_SYS(0), "Vorive Daz");
}

// A control byte ends a value, and the rest of that line up to its newline is dropped. So
// "A\rB\nC" gives the name A, and C becomes the description.
TEST_F(EnvTest, ProductFileLines) {
  struct Case {
    const char *content;  // null: no product file
    std::string name, description;
  } cases[] = {
      {nullptr, "", ""},
      {"", "", ""},
      {"Only\n", "Only", ""},
      {"Name\tjunk\nDesc\x01ription", "Name", "Desc"},  // a control byte ends the line
      {"A\rB\nC", "A", "C"},
  };
  // WriteFile needs the folder to exist.
  std::filesystem::create_directories(Path("bin"));
  for (const Case &c : cases) {
    // The file is removed first so a null case does not see the previous case's file.
    std::filesystem::remove(Path("bin/quarlex.key"));
    if (c.content) WriteFile(Path("bin/quarlex.key"), c.content);
    // Without a reset the set-up from the first look-up stays, as the previous test shows.
    ResetEnvironmentForTest_SYS(Path("bin/program").c_str());
    EXPECT_EQ(pcGetEnvString_SYS(0), c.name);
    EXPECT_EQ(pcGetEnvString_SYS(3), c.description);
    // With an empty name the separator before Environment is doubled.
    // WithoutProductTheRegistryIsNotRead relies on this.
    EXPECT_EQ(pcGetEnvString_SYS(2), "Software\\Quarlex\\" + c.name + "\\Environment");
  }
  // The 1100-byte line is cut to 1039 characters, one less than the 1040-byte buffer. The rest of
  // the line is skipped, so "second" is still read as the description.
  WriteFile(Path("bin/quarlex.key"), std::string(1100, 'n') + "\nsecond\n");
  ResetEnvironmentForTest_SYS(Path("bin/program").c_str());
  EXPECT_EQ(pcGetEnvString_SYS(0), std::string(1039, 'n'));
  EXPECT_STREQ(pcGetEnvString_SYS(3), "second");
}

// Each kind of value below tests one rule of the order: override, then local-machine registry
// string, then environment.
TEST_F(EnvTest, VariablesResolveOverrideThenRegistryThenEnvironment) {
  UseProduct();
  SetRegistryValue(kRegLocalMachine_SYS, kKey, "ZOVTEST_BOTH", port::kRegSz, "from registry");
  // This is an expandable string, not a plain one, so the registry value is passed over.
  SetRegistryValue(kRegLocalMachine_SYS, kKey, "ZOVTEST_EXPAND", port::kRegExpandSz, "expandable");
  // At 2048 characters this value is too long for the registry read, so the environment value
  // wins.
  SetRegistryValue(kRegLocalMachine_SYS, kKey, "ZOVTEST_LONG", port::kRegSz, std::string(2048, 'x'));
  // At 2047 characters the value still fits the read and is then cut to 1039 by Get's buffer.
  SetRegistryValue(kRegLocalMachine_SYS, kKey, "ZOVTEST_MAX", port::kRegSz, std::string(2047, 'y'));
  SetRegistryValue(kRegLocalMachine_SYS, kKey, "QUARLEX", port::kRegSz, "registry install");
  // A DWORD value, not a string, so the look-up finds nothing.
  SetRegistryValue(kRegLocalMachine_SYS, kKey, "ZOVTEST_NUMBER", port::kRegDword, std::string("\x01\0\0\0", 4));
  // This goes under the current-user root, which is never consulted.
  SetRegistryValue(kRegCurrentUser_SYS, kKey, "ZOVTEST_USER", port::kRegSz, "current user's");
  SetVar("ZOVTEST_BOTH", "from environment");
  SetVar("ZOVTEST_EXPAND", "environment instead");
  SetVar("ZOVTEST_LONG", "short");
  SetVar("ZOVTEST_EMPTY", "");
  // Looked up as ZOVTEST_MIXED below, so environment names match regardless of case.
  SetVar("ZovTest_Mixed", "any case");
  SetVar("QUARLEX", "environment install");
  struct Case {
    const char *name;
    std::string want;
  } cases[] = {
      {"ZOVTEST_BOTH", "from registry"},
      {"ZOVTEST_EXPAND", "environment instead"},  // only plain string values count
      {"ZOVTEST_LONG", "short"},                  // too long for the registry read
      {"ZOVTEST_MAX", std::string(1039, 'y')},  // read whole, cut to the output
      {"ZOVTEST_EMPTY", ""},
      {"ZOVTEST_MIXED", "any case"},
      {"ZOVTEST_NONE", "<missing>"},
      {"QUARLEX", "registry install"},
      {"zovtest_both", "from registry"},  // registry names are case-blind
      {"ZOVTEST_NUMBER", "<missing>"},    // only strings count
      {"ZOVTEST_USER", "<missing>"},      // only the local-machine root counts
  };
  // bEnvExist_SYS agrees with the look-up: 1 for every value found, the empty one included, and 0
  // for "<missing>".
  for (const Case &c : cases) {
    EXPECT_EQ(Get(c.name), c.want) << c.name;
    EXPECT_EQ(bEnvExist_SYS(c.name), c.want == "<missing>" ? 0 : 1) << c.name;
  }
  // The override outranks the registry value and matches the lowercase name.
  SetEnvOverride_SYS(kOverrideQuarlex_SYS, "override install");
  EXPECT_EQ(Get("quarlex"), "override install");
  // A size of 5 leaves room for 4 characters and the terminator, so "from registry" becomes
  // "from".
  EXPECT_EQ(Get("ZOVTEST_BOTH", 5), "from");  // bounded and terminated
  // Unsets the environment variables this test created.
  SetVar("ZOVTEST_BOTH", nullptr);
  SetVar("ZOVTEST_EXPAND", nullptr);
  SetVar("ZOVTEST_LONG", nullptr);
  SetVar("ZOVTEST_EMPTY", nullptr);
  SetVar("ZovTest_Mixed", nullptr);
}

// No key file is written, so the name is empty and index 2 has the doubled separator.
TEST_F(EnvTest, WithoutProductTheRegistryIsNotRead) {
  // The doubled separator is read as a single one: the key exists.
  SetRegistryValue(kRegLocalMachine_SYS, "Software\\Quarlex\\\\Environment", "ZOVTEST_X", port::kRegSz, "never");
  EXPECT_STREQ(pcGetEnvString_SYS(2), "Software\\Quarlex\\\\Environment");
  // The key exists, yet with no product name the registry is never read.
  EXPECT_EQ(Get("ZOVTEST_X"), "<missing>");
  EXPECT_EQ(bEnvExist_SYS("ZOVTEST_X"), 0);
}

TEST_F(EnvTest, OverridesSetAndClear) {
  EXPECT_EQ(AnySet(), 0);
  // A fresh fixture has no override set.
  EXPECT_EQ(pcGetEnvOverride_SYS("VEVUZID"), nullptr);
  SetEnvOverride_SYS(kOverrideVevuzid_SYS, "/chosen/temp");
  EXPECT_EQ(AnySet(), 1);
  // The override name is matched regardless of case.
  EXPECT_STREQ(pcGetEnvOverride_SYS("vevuzid"), "/chosen/temp");
  EXPECT_EQ(Get("VEVUZID"), "/chosen/temp");
  // An override of one kind does not answer for another name.
  EXPECT_EQ(pcGetEnvOverride_SYS("QUARLEX"), nullptr);
  SetEnvOverride_SYS(kOverrideQuarlex2_SYS, "/user");
  // An empty value clears an override. AnySet stays 1 because the other override is still set.
  SetEnvOverride_SYS(kOverrideVevuzid_SYS, "");
  EXPECT_EQ(AnySet(), 1);
  EXPECT_EQ(pcGetEnvOverride_SYS("VEVUZID"), nullptr);
  // Once the override is cleared, the look-up falls back to the environment, which holds root_
  // here.
  EXPECT_EQ(Get("VEVUZID"), root_);  // the environment again
  SetEnvOverride_SYS(kOverrideQuarlex2_SYS, "");
  EXPECT_EQ(AnySet(), 0);
}

// Each call asserts, so the death test expects exit status 1 and the assertion caption.
TEST_F(EnvTest, BadKindsAndIndexesAreFatal) {
  EXPECT_EXIT(SetEnvOverride_SYS(0, "x"), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(SetEnvOverride_SYS(4, "x"), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(pcGetEnvString_SYS(4), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(pcGetEnvString_SYS(-1), testing::ExitedWithCode(1), "Assertion Failed");
}

// With no key file, the module path BIN under the portable folder is what makes the two folder
// overrides.
TEST_F(EnvTest, PortableLayoutOverridesTheFolders) {
  std::filesystem::create_directories(Path("Tools/QUARLEXFILES/BIN"));
  ResetEnvironmentForTest_SYS(Path("Tools/QUARLEXFILES/BIN/setup").c_str());
  // The first look-up runs before the set-up has made the overrides.
  EXPECT_EQ(Get("QUARLEX"), "<missing>");
  // On disk the folder is spelled in capitals; that spelling is kept here.
  EXPECT_EQ(Get("QUARLEX"), Path("Tools/QUARLEXFILES"));
  // QUARLEX2 is the user subfolder of the QUARLEX folder.
  EXPECT_EQ(Get("QUARLEX2"), Path("Tools/QUARLEXFILES/user"));
  // The user folder is created, not only named.
  EXPECT_TRUE(std::filesystem::is_directory(Path("Tools/QUARLEXFILES/user")));
  // The product name stays empty because no key file was read.
  EXPECT_STREQ(pcGetEnvString_SYS(0), "");
}

// The module's parent folder must be bin, in any case, and the folder above it must have the
// portable folder name, in any case. The path's separators are kept. If that folder is not on
// disk, the name gets the mixed-case spelling. A different folder name, a parent other than bin,
// or nothing above bin gives no overrides.
TEST_F(EnvTest, PortableLayoutModules) {
  struct Case {
    const char *module;
    std::string quarlex, quarlex2;
  } cases[] = {
      {"D:\\Tools\\QUARLEXFILES\\BIN\\setup.exe", "D:\\Tools\\QuarlexFiles", "D:\\Tools\\QuarlexFiles\\user"},
      {"/opt/quarlexfiles/bin/setup", "/opt/QuarlexFiles", "/opt/QuarlexFiles/user"},
      {"/QuarlexFiles/bin/setup", "/QuarlexFiles", "/QuarlexFiles/user"},
      {"D:\\Tools\\Other\\bin\\setup.exe", "<missing>", "<missing>"},
      {"D:\\QuarlexFiles\\x\\setup.exe", "<missing>", "<missing>"},
      {"bin\\setup.exe", "<missing>", "<missing>"},
      {"setup.exe", "<missing>", "<missing>"},
  };
  for (const Case &c : cases) {
    // Both overrides are cleared so the previous case's values cannot answer.
    SetEnvOverride_SYS(kOverrideQuarlex_SYS, "");
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, "");
    ResetEnvironmentForTest_SYS(c.module);
    // Runs the set-up, so the overrides exist before the look-ups below.
    pcGetEnvString_SYS(0);
    EXPECT_EQ(Get("QUARLEX"), c.quarlex) << c.module;
    EXPECT_EQ(Get("QUARLEX2"), c.quarlex2) << c.module;
  }
}

// The key file sits in the layout's bin folder, so the product is named and no folder override is
// made.
TEST_F(EnvTest, ProductFileTakesPrecedenceOverThePortableLayout) {
  std::filesystem::create_directories(Path("QuarlexFiles/bin"));
  WriteFile(Path("QuarlexFiles/bin/quarlex.key"), "Vorive Daz\n");
  ResetEnvironmentForTest_SYS(Path("QuarlexFiles/bin/setup").c_str());
  EXPECT_STREQ(pcGetEnvString_SYS(0), "Vorive Daz");
  EXPECT_EQ(Get("QUARLEX"), "<missing>");
}

}  // namespace
