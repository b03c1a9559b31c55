// The services the configuration reader asks of the system, the locale
// table and the text helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

#include "lcid.h"
#include "setup_errors.h"
#include "component_test_support.h"
#include "setup_system.h"
#include "setup_text.h"

namespace {

using component_test::Environment;


// Both '/' and '\\' count as separators. The folder is the text before the last one, so a path
// with no separator, or only a leading one, gives an empty folder.
TEST(SetupSystem, FolderOfPathCutsAtTheLastSeparator) {
  const struct {
    const char16_t *path;
    const char16_t *folder;
  } cases[] = {{u"/usr/bin/setrovin", u"/usr/bin"}, {u"C:\\qx\\setrovin.exe", u"C:\\qx"},
               {u"a/b\\c", u"a/b"},                 {u"/setrovin", u""},
               {u"setrovin", u""},                  {u"", u""}};
  for (const auto &c : cases) EXPECT_EQ(FolderOfPath(c.path), c.folder);
}

// appFolder is compared with the folder of the running test executable, found through
// /proc/self/exe.
TEST(SetupSystem, TheProgramsFolderIsTheTestProgramsOwn) {
  const SetupServices services = DefaultSetupServices();
  const auto program = std::filesystem::canonical("/proc/self/exe");
  EXPECT_EQ(setup::Utf16ToUtf8(services.appFolder()), program.parent_path().string());
}

// Steps apply in order and earlier settings stay set. Their results show the precedence VEVUZID,
// then TMP, then TEMP, then TMPDIR, with empty values ignored. A trailing '/' or '\\' is dropped
// before one '/' is added. A folder that group or others may write gets a "zov-<euid>" subfolder,
// while a merely readable one is used as it is.
TEST(SetupSystem, TheTempFolderIsTheUsersOwnAndEndsWithASeparator) {
  namespace fs = std::filesystem;
  const SetupServices services = DefaultSetupServices();
  std::string made = testing::TempDir() + "setup_temp_chain_XXXXXX";
  ASSERT_NE(mkdtemp(made.data()), nullptr);
  const fs::path base = made;
  for (const char *name : {"a", "b", "c"}) fs::create_directory(base / name);
  // Owner-only permissions make a, b and c usable directly, with no private subfolder.
  for (const char *name : {"a", "b", "c"}) fs::permissions(base / name, fs::perms::owner_all);
  fs::create_directory(base / "shared");
  // World-writable with the sticky bit, like a shared temp folder; the service must create the
  // user's own folder inside it.
  fs::permissions(base / "shared", fs::perms::all | fs::perms::sticky_bit);
  fs::create_directory(base / "readable");
  fs::permissions(base / "readable", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(base / "group");
  fs::permissions(base / "group", fs::perms::owner_all | fs::perms::group_all);
  const std::string own = "zov-" + std::to_string(geteuid());

  Environment environment;
  // All four variables are cleared first, so only the steps below decide the result.
  for (const char *name : {"VEVUZID", "TMP", "TEMP", "TMPDIR"}) environment.Set(name, nullptr);
  // The first variable set names the folder; a folder others may write gets
  // the user's private folder inside it.
  const struct {
    const char *variable;
    std::string value;
    fs::path expected;
  } steps[] = {
      {"TMPDIR", (base / "shared").string(), base / "shared" / own},
      {"TEMP", (base / "c").string() + "/", base / "c"},
      {"TMP", "", base / "c"},  // empty counts as unset
      {"TMP", (base / "group").string(), base / "group" / own},
      {"TMP", (base / "readable").string(), base / "readable"},
      {"TMP", (base / "b").string(), base / "b"},
      {"VEVUZID", (base / "missing").string(), base / "missing"},  // made, private
      {"VEVUZID", (base / "a").string() + "\\", base / "a"},
  };
  // Each step also checks that the folder returned has no group or others write bit, including the
  // folder made for VEVUZID where none existed.
  for (const auto &step : steps) {
    SCOPED_TRACE(std::string(step.variable) + "=" + step.value);
    environment.Set(step.variable, step.value.c_str());
    EXPECT_EQ(services.tempFolder(), setup::Utf8ToUtf16(step.expected.string() + "/"));
    EXPECT_EQ(fs::status(step.expected).permissions() & (fs::perms::group_write | fs::perms::others_write),
              fs::perms::none);
  }
  fs::remove_all(base);
}

TEST(SetupSystem, OtherDefaults) {
  const SetupServices services = DefaultSetupServices();
  EXPECT_EQ(services.systemFolder(), u"/usr/lib");
  EXPECT_EQ(services.windowsFolder(), u"/usr");
  EXPECT_EQ(services.osId(), 100);
}

// LC_ALL wins over LC_MESSAGES, which wins over LANG, and an empty LC_ALL counts as unset. An
// unknown locale throws SetupFailure instead of falling back to a default.
TEST(SetupSystem, TheLanguageComesFromTheLocaleVariablesInTurn) {
  const SetupServices services = DefaultSetupServices();
  Environment environment;
  for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) environment.Set(name, nullptr);
  EXPECT_EQ(services.userLcid(), 0x0409);  // the "C" locale
  environment.Set("LANG", "fr_CA.UTF-8");
  EXPECT_EQ(services.userLcid(), 0x0C0C);
  environment.Set("LC_MESSAGES", "de_AT");
  EXPECT_EQ(services.userLcid(), 0x0C07);
  environment.Set("LC_ALL", "");
  EXPECT_EQ(services.userLcid(), 0x0C07);
  environment.Set("LC_ALL", "ja_JP.eucJP");
  EXPECT_EQ(services.userLcid(), 0x0411);
  environment.Set("LC_ALL", "tlh_QS");
  EXPECT_THROW(services.userLcid(), SetupFailure);
}

// Matching ignores case and accepts '-' or '_'. A codeset after '.' and "@euro" leave the result
// unchanged. An unknown territory falls back to the language alone, while an unknown or empty
// language fails.
TEST(LocaleTable, NamesToLanguageIdentifiers) {
  const struct {
    const char *name;
    int lcid;  // -1: unknown
  } cases[] = {
      {"en_US.UTF-8", 0x0409}, {"en_GB", 0x0809},      {"EN-gb", 0x0809},
      {"de_DE@euro", 0x0407},  {"de_CH.UTF-8", 0x0807}, {"de", 0x0407},
      {"de_XX", 0x0407},       {"pt-BR", 0x0416},       {"pt_PT", 0x0816},
      {"es_ES", 0x0C0A},       {"es_MX", 0x080A},       {"zh_TW.Big5", 0x0404},
      {"zh_CN", 0x0804},       {"fil_PH", 0x0464},      {"sr_RS@latin", 0x281A},
      {"nb_NO", 0x0414},       {"C", 0x0409},           {"POSIX", 0x0409},
      {"C.UTF-8", 0x0409},     {"ru_RU.KOI8-R", 0x0419}, {"ar_EG", 0x0C01},
      {"xx_YY", -1},           {"", -1},                {"_US", -1},
  };
  for (const auto &c : cases) {
    uint16_t lcid = 0;
    const bool known = setup::LcidFromLocaleName(c.name, &lcid);
    EXPECT_EQ(known, c.lcid >= 0) << c.name;
    if (known) {
      EXPECT_EQ(lcid, c.lcid) << c.name;
    }
  }
}

// Leading white space is skipped and one sign is accepted. Reading stops at the first non-digit,
// and text with no digit fails. Values beyond the int32 range clamp to its limits. DecimalOrZero
// gives 0 whenever nothing is read.
TEST(SetupText, DecimalsAreReadLikePercentD) {
  const struct {
    const char16_t *text;
    bool read;
    int32_t value;
  } cases[] = {
      {u"1033", true, 1033},        {u"  -12", true, -12},
      {u"+7x", true, 7},            {u"\t\n42", true, 42},
      {u"", false, 0},              {u"x1", false, 0},
      {u"-", false, 0},             {u"- 1", false, 0},
      {u"99999999999", true, 2147483647},
      {u"-99999999999", true, -2147483647 - 1},
  };
  for (const auto &c : cases) {
    int32_t value = 0;
    EXPECT_EQ(setup::ScanDecimal(c.text, &value), c.read) << setup::Utf16ToUtf8(c.text);
    if (c.read) {
      EXPECT_EQ(value, c.value) << setup::Utf16ToUtf8(c.text);
    }
    EXPECT_EQ(setup::DecimalOrZero(c.text), c.read ? c.value : 0);
  }
}

// Each malformed UTF-8 sequence becomes U+FFFD: once for a sequence cut short, once per byte of an
// overlong form, and once for an encoded surrogate. TrimWhiteSpace also removes U+3000 and control
// white space at both ends.
TEST(SetupText, Utf8AndUtf16RoundTripAndReplaceMalformedInput) {
  const std::u16string text = u"a\u00E9\u20AC\U0001F600z";
  EXPECT_EQ(setup::Utf8ToUtf16(setup::Utf16ToUtf8(text)), text);
  EXPECT_EQ(setup::Utf16ToUtf8(text), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
  EXPECT_EQ(setup::Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(setup::Utf8ToUtf16("\xC3"), u"\uFFFD");             // cut short
  EXPECT_EQ(setup::Utf8ToUtf16("\xE2\x82" "x"), u"\uFFFDx");    // cut short
  EXPECT_EQ(setup::Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");   // overlong
  EXPECT_EQ(setup::Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD");     // a surrogate
  EXPECT_EQ(setup::Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");   // a lone surrogate
  EXPECT_EQ(setup::TrimWhiteSpace(u"\u3000 a b\t\r\n"), u"a b");
}

}  // namespace
