// Installed checks: version comparison, registry values and file versions,
// and how a component's checks are asked.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "component_test_support.h"
#include "components.h"
#include "setup_test_support.h"
#include "setup_testing.h"

namespace {

using component_test::DwordBytes;
using component_test::FakeFileVersions;
using component_test::FakeRegistry;
using component_test::StringBytes;
using setup_test::SetupTest;
using setup_test::U16;

// Messages the checks send to the error service, compared by their exact text.
constexpr char16_t kInvalidComparison[] = u"Invalid comparison type, expected match or version.";
constexpr char16_t kInvalidType[] = u"Invalid registry type";

// Each row is checked in both orders. The table gives one direction, and swapping the arguments
// must give the negated result.
TEST(CompareVersions, PartByPartAsNumbers) {
  const struct {
    const char16_t *a;
    const char16_t *b;
    int32_t result;
  } cases[] = {
      {u"1.2.3.4", u"1.2.3.4", 0},
      {u"1.2", u"1.2.0.0", 0},          // missing parts are 0
      {u"", u"0.0.0.0", 0},
      {u"10", u"9", 1},                 // numbers, not text
      {u"1.9", u"1.10", -1},
      {u"2.0", u"1.99.99.99", 1},
      {u"1.2.3.4", u"1.2.3.5", -1},
      {u"1.2.3.4.9", u"1.2.3.4", 0},    // a fifth part is not read
      {u"1.a.3", u"1.0.3", 0},          // a part that is not a number is 0
      {u"1.3x.0", u"1.3", 0},           // digits before other text count
      {u"1..2", u"1.2", 0},             // empty pieces are dropped
      {u".5", u"5", 0},
      {u"-1", u"0", -1},                // signed
      {u" 3", u"3", 0},
      {u"4294967296", u"2147483647", 0}, // beyond 32 bits saturates
      {u"65536.0", u"65535.65535", 1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.result) << setup::Utf16ToUtf8(c.a) << " vs " << setup::Utf16ToUtf8(c.b);
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.result) << setup::Utf16ToUtf8(c.b) << " vs " << setup::Utf16ToUtf8(c.a);
  }
}

// kMaxVersionText is 29. The 29-character text is accepted, and one more character throws
// VersionTextTooLong from either side. Length counts only up to the first NUL, so a 33-unit string
// whose text is "2.1" is not refused.
TEST(CompareVersions, TextsAboveTwentyNineCharactersAreRefused) {
  const std::u16string longest = u"11111.22222.33333.44444.55555";  // 29
  ASSERT_EQ(longest.size(), kMaxVersionText);
  EXPECT_EQ(CompareVersions(longest, u"11111.22222.33333.44444"), 0);
  EXPECT_THROW(CompareVersions(longest + u"5", u"1"), VersionTextTooLong);
  EXPECT_THROW(CompareVersions(u"1", longest + u"5"), VersionTextTooLong);
  // What follows a NUL is not part of the text.
  EXPECT_EQ(CompareVersions(std::u16string(u"2.1\0", 4) + longest, u"2.1"), 0);
}

class RegistryCheck : public SetupTest {
 protected:
  static constexpr char16_t kKey[] = u"SOFTWARE\\Maker\\Product";

  // Builds a check on kKey. The value name defaults to Installed, where each test stores its data.
  installedcheck_check_registry_value Check(const char16_t *type, const char16_t *comparison,
                                            const char16_t *expected, const char16_t *value = u"Installed") {
    installedcheck_check_registry_value check;
    check.keyPath = kKey;
    check.valueName = value;
    check.valueType = type;
    check.comparison = comparison;
    check.expectedValue = expected;
    return check;
  }

  FakeRegistry registry_;
};

// Stored bytes are read as a little-endian unsigned word: 0x34 0x12 gives 0x1234, which is 4660,
// and UTF-16 "7" gives 0x37, which is 55. Under version, 0x80000000 is above 1, and 4294967294 is
// below 4294967295. Under match, "-1" matches 4294967295 and " 7 " matches 7.
TEST_F(RegistryCheck, Dwords) {
  const struct {
    std::vector<uint8_t> stored;
    const char16_t *comparison;
    const char16_t *expected;
    bool installed;
  } cases[] = {
      {DwordBytes(5), u"match", u"5", true},
      {DwordBytes(6), u"match", u"5", false},
      {DwordBytes(0), u"match", u"x", true},  // a text without digits reads as 0
      {DwordBytes(0), u"version", u"1", false},
      {DwordBytes(1), u"version", u"1", true},
      {DwordBytes(2), u"version", u"1", true},
      {DwordBytes(0x80000000u), u"version", u"1", true},  // compared unsigned
      {DwordBytes(4294967295u), u"version", u"1", true},
      {DwordBytes(4294967295u), u"match", u"4294967295", true},
      {DwordBytes(4294967295u), u"match", u"-1", true},
      {DwordBytes(4294967294u), u"version", u"4294967295", false},
      {DwordBytes(4294967295u), u"version", u"4294967296", false},  // no word reaches it
      {DwordBytes(0), u"version", u"-2147483649", false},
      {DwordBytes(7), u"match", u" 7 ", true},
      {{0x34, 0x12}, u"match", u"4660", true},  // a shorter value fills the low bytes
      {{}, u"match", u"0", true},
      {{1, 0, 0, 0, 0}, u"match", u"1", false},  // more than four bytes cannot be read
      {StringBytes(u"7"), u"match", u"55", true},  // the stored type is not asked: "7" is 0x37
  };
  // Each case overwrites the stored value. openKeys of 0 shows the key was closed after every
  // check.
  for (const auto &c : cases) {
    registry_.SetValue(kKey, u"Installed", c.stored);
    EXPECT_EQ(Check(u"REG_DWORD", c.comparison, c.expected).IsInstalled(), c.installed)
        << setup::Utf16ToUtf8(c.comparison) << " " << setup::Utf16ToUtf8(c.expected) << " size "
        << c.stored.size();
    EXPECT_EQ(registry_.openKeys(), 0);
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(RegistryCheck, Strings) {
  const struct {
    std::vector<uint8_t> stored;
    const char16_t *comparison;
    const char16_t *expected;
    bool installed;
  } cases[] = {
      {StringBytes(u"1.2"), u"match", u"1.2", true},
      {StringBytes(u"1.2.0.0"), u"match", u"1.2", false},  // text, exactly
      {StringBytes(u"Yes"), u"match", u"yes", false},
      {StringBytes(u""), u"match", u"", true},
      {{}, u"match", u"", true},
      {StringBytes(u"1.2.0.0"), u"version", u"1.2", true},
      {StringBytes(u"1.10"), u"version", u"1.9", true},
      {StringBytes(u"1.1.9"), u"version", u"1.2", false},
      {StringBytes(u"7.0"), u"version", u"", true},
      {StringBytes(u"beta"), u"version", u"0.0.0.1", false},
      {StringBytes(u"1.2.3.4.5.6.7.8.9.10.11.12.13.14"), u"version", u"1", false},  // too long: refused
      {StringBytes(std::u16string(u"abc\0def", 7)), u"match", u"abc", true},        // up to the first NUL
      {{'a', 0, 'b'}, u"match", u"ab", true},  // an odd last byte is a unit of its own
      {DwordBytes(0x00320031u), u"match", u"12", true},  // the stored type is not asked
  };
  for (const auto &c : cases) {
    registry_.SetValue(kKey, u"Installed", c.stored);
    EXPECT_EQ(Check(u"REG_SZ", c.comparison, c.expected).IsInstalled(), c.installed)
        << setup::Utf16ToUtf8(c.comparison) << " " << setup::Utf16ToUtf8(c.expected);
    EXPECT_EQ(registry_.openKeys(), 0);
  }
  EXPECT_TRUE(errors_.empty());
}

// A missing key, an absent value and an unreadable value all fail without any error report, for
// both types.
TEST_F(RegistryCheck, MissingKeysAndValuesFailSilently) {
  registry_.SetValue(kKey, u"Installed", DwordBytes(1));
  registry_.MakeUnreadable(u"Locked");
  for (const char16_t *type : {u"REG_DWORD", u"REG_SZ"}) {
    installedcheck_check_registry_value check = Check(type, u"match", u"1");
    check.keyPath = u"SOFTWARE\\Maker\\Other";
    EXPECT_FALSE(check.IsInstalled());
    EXPECT_FALSE(Check(type, u"match", u"1", u"Absent").IsInstalled());
    EXPECT_FALSE(Check(type, u"match", u"1", u"Locked").IsInstalled());
    // A bad comparison is not reached when the value cannot be read.
    EXPECT_FALSE(Check(type, u"equal", u"1", u"Absent").IsInstalled());
    EXPECT_EQ(registry_.openKeys(), 0);
  }
  // Nor is a bad type reached when the key cannot be opened.
  installedcheck_check_registry_value check = Check(u"REG_BINARY", u"match", u"1");
  check.keyPath = u"SOFTWARE\\Maker\\Other";
  EXPECT_FALSE(check.IsInstalled());
  EXPECT_TRUE(errors_.empty());
}

// Each IsInstalled call reports again, so two calls leave two identical messages. REG_EXPAND_SZ
// and a lowercase reg_sz are not accepted as check types.
TEST_F(RegistryCheck, ConfigurationMistakesAreReportedEachTimeTheyAreAsked) {
  registry_.SetValue(kKey, u"Installed", StringBytes(u"1"));
  const struct {
    const char16_t *type;
    const char16_t *comparison;
    const char16_t *message;
  } cases[] = {
      {u"REG_DWORD", u"equal", kInvalidComparison},
      {u"REG_SZ", u"Match", kInvalidComparison},  // exact case
      {u"REG_SZ", u"", kInvalidComparison},
      {u"REG_EXPAND_SZ", u"match", kInvalidType},
      {u"reg_sz", u"match", kInvalidType},
      {u"", u"version", kInvalidType},
  };
  for (const auto &c : cases) {
    errors_.clear();
    const installedcheck_check_registry_value check = Check(c.type, c.comparison, u"1");
    EXPECT_FALSE(check.IsInstalled());
    EXPECT_FALSE(check.IsInstalled());
    EXPECT_EQ(errors_, std::vector<std::u16string>(2, c.message)) << setup::Utf16ToUtf8(c.type);
    EXPECT_EQ(registry_.openKeys(), 0);
  }
}

// showError throws, yet IsInstalled still answers false, so the exception does not escape it, and
// the key is closed afterwards.
TEST_F(RegistryCheck, AnExceptionMeansNotInstalled) {
  registry_.SetValue(kKey, u"Installed", DwordBytes(1));
  CurrentSetupServices().showError = [](const std::u16string &) { throw 1; };
  EXPECT_FALSE(Check(u"REG_DWORD", u"equal", u"1").IsInstalled());
  EXPECT_FALSE(Check(u"REG_BINARY", u"match", u"1").IsInstalled());
  EXPECT_EQ(registry_.openKeys(), 0);
}

// File checks over a plain text file and an MZ stub whose version comes from the fake reader.
class FileCheck : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    setup_test::WriteBytes(folder_ / "plain.txt", "text");
    setup_test::WriteBytes(folder_ / "tool.exe", "MZ");
    // The version is two words of two 16-bit parts each: (3<<16)|10 and 65535<<16 give
    // 3.10.65535.0.
    versions_.Set(Path("tool.exe"), (3u << 16) | 10u, 65535u << 16);  // 3.10.65535.0
  }
  std::u16string Path(const char *name) const { return U16(folder_ / name); }

  installedcheck_check_file Check(const std::u16string &path, const char16_t *comparison, const char16_t *expected) {
    installedcheck_check_file check;
    check.filePath = path;
    check.comparison = comparison;
    check.expectedVersion = expected;
    return check;
  }

  FakeFileVersions versions_;
};

// 3.9.99999 passes against 3.10.65535.0 because 10 beats 9 in the second part. For an existing
// file, an empty expected version passes without its comparison name being checked. A missing file
// or an empty path fails even then.
TEST_F(FileCheck, VersionsAndTheirComparisons) {
  EXPECT_EQ(GetFileVersionString(Path("tool.exe")), u"3.10.65535.0");
  EXPECT_EQ(GetFileVersionString(Path("plain.txt")), u"0.0.0.0");
  EXPECT_EQ(GetFileVersionString(Path("missing.exe")), u"0.0.0.0");
  const struct {
    const char *file;
    const char16_t *comparison;
    const char16_t *expected;
    bool installed;
  } cases[] = {
      {"tool.exe", u"match", u"3.10.65535.0", true},
      {"tool.exe", u"match", u"3.10", false},  // text: the same numbers in fewer parts differ
      {"tool.exe", u"match", u"3.10.65535.00", false},
      {"tool.exe", u"version", u"3.10", true},
      {"tool.exe", u"version", u"3.10.65535.0", true},
      {"tool.exe", u"version", u"3.9.99999", true},
      {"tool.exe", u"version", u"3.11", false},
      {"tool.exe", u"version", u"4", false},
      {"tool.exe", u"version", u"1.2.3.4.5.6.7.8.9.10.11.12.13.14", false},  // too long: refused
      {"plain.txt", u"match", u"0.0.0.0", true},  // no version information
      {"plain.txt", u"version", u"0.0.0.0", true},
      {"plain.txt", u"version", u"0.0.0.1", false},
      {"tool.exe", u"equal", u"", true},  // an empty version passes once the file is there
      {"plain.txt", u"", u"", true},
      {"missing.exe", u"version", u"", false},
      {"missing.exe", u"version", u"0.0.0.0", false},
      {"", u"version", u"0.0.0.0", false},
  };
  for (const auto &c : cases) {
    // An empty name gives an empty path, not the test folder.
    const std::u16string path = *c.file != '\0' ? Path(c.file) : u"";
    EXPECT_EQ(Check(path, c.comparison, c.expected).IsInstalled(), c.installed)
        << c.file << " " << setup::Utf16ToUtf8(c.comparison) << " " << setup::Utf16ToUtf8(c.expected);
  }
  EXPECT_TRUE(errors_.empty());
}

// A folder fails even with an empty expected version, and a path written with backslashes still
// finds the file.
TEST_F(FileCheck, FoldersAndBackslashes) {
  std::filesystem::create_directories(folder_ / "sub");
  setup_test::WriteBytes(folder_ / "sub" / "a.dll", "x");
  EXPECT_FALSE(Check(U16(folder_ / "sub"), u"version", u"").IsInstalled());  // a folder is no file
  std::u16string windowsForm = U16(folder_) + u"\\sub\\a.dll";
  EXPECT_TRUE(Check(windowsForm, u"match", u"0.0.0.0").IsInstalled());
}

// A missing file fails before the comparison is looked at, so nothing is reported for it.
TEST_F(FileCheck, ABadComparisonIsReportedEachTime) {
  const installedcheck_check_file check = Check(Path("tool.exe"), u"newer", u"1.0");
  EXPECT_FALSE(check.IsInstalled());
  EXPECT_FALSE(check.IsInstalled());
  EXPECT_EQ(errors_, std::vector<std::u16string>(2, kInvalidComparison));
  errors_.clear();
  EXPECT_FALSE(Check(Path("missing.exe"), u"newer", u"1.0").IsInstalled());  // not reached
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FileCheck, AFailingVersionReaderGivesZeros) {
  setup::SetFileVersionReaderForTesting([](const std::u16string &, uint32_t *, uint32_t *) -> bool { throw 1; });
  EXPECT_EQ(GetFileVersionString(Path("tool.exe")), u"0.0.0.0");
  EXPECT_TRUE(Check(Path("tool.exe"), u"match", u"0.0.0.0").IsInstalled());
  setup::SetFileVersionReaderForTesting([](const std::u16string &, uint32_t *ms, uint32_t *ls) {
    *ms = 0xFFFFFFFFu;
    *ls = 0x00010002u;
    return true;
  });
  EXPECT_EQ(GetFileVersionString(Path("tool.exe")), u"65535.65535.1.2");
}

// A check that records that it was asked.
class RecordingCheck : public installedcheck {
 public:
  // asked is held by reference, so the vector must outlive the check. Each IsInstalled call
  // appends number.
  RecordingCheck(bool passes, std::vector<int> &asked, int number)
      : passes_(passes), asked_(asked), number_(number) {}
  bool IsInstalled() const override {
    asked_.push_back(number_);
    return passes_;
  }

 private:
  bool passes_;
  std::vector<int> &asked_;
  int number_;
};

// An empty list counts as not installed, and checks are asked in order until one fails.
TEST(ComponentInstalled, EveryCheckMustPassAndTheFirstFailureStopsTheAsking) {
  const struct {
    std::vector<bool> checks;
    bool installed;
    std::vector<int> asked;
  } cases[] = {
      {{}, false, {}},
      {{true}, true, {0}},
      {{false}, false, {0}},
      {{true, true, true}, true, {0, 1, 2}},
      {{true, false, true}, false, {0, 1}},
      {{false, true}, false, {0}},
  };
  for (const auto &c : cases) {
    // asked is declared before installable, so the checks that refer to it are destroyed first.
    std::vector<int> asked;
    cmd_component installable;
    for (size_t i = 0; i < c.checks.size(); ++i) {
      installable.installedChecks.push_back(
          std::make_unique<RecordingCheck>(c.checks[i], asked, static_cast<int>(i)));
    }
    EXPECT_EQ(IsComponentInstalled(installable), c.installed);
    EXPECT_EQ(asked, c.asked);
  }
}

}  // namespace
