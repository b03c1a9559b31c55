// The installer configuration reader: filters, the schema, every message and
// the choice between the file beside the program and the resource.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "configsource.h"
#include "configuration.h"
#include "port/port_process.h"
#include "setup_errors.h"
#include "setup_files.h"
#include "setup_test_support.h"

namespace {

using setup_test::SetupTest;
using setup_test::U16;

// Marker that Outcome returns when the reader throws SetupFailure, which carries no text, so a
// silent failure can be told apart both from a shown message and from success, which is the empty
// string.
constexpr char16_t kSilent[] = u"<no message>";

// Reads a configuration text with the reader; the thrown message, kSilent for
// a failure without one, or empty on success.
std::u16string Outcome(const std::u16string &text, InstallConfiguration &configuration) {
  XmlParseOptions options;
  XmlNode root;
  // The text is parsed as XML before the reader sees it; a null result means the test's own input
  // is broken, so "<unparsable>" is returned, keeping it apart from every message the reader could
  // throw.
  if (ParseXmlElement(root, text.c_str(), options) == nullptr) return u"<unparsable>";
  // The reader reports a shown message by throwing a std::u16string and a failure without one by
  // throwing SetupFailure; both are turned into a return value so a test can compare outcomes with
  // EXPECT_EQ.
  try {
    ParseConfigurations(root, configuration);
    return u"";
  } catch (const std::u16string &message) {
    return message;
  } catch (const SetupFailure &) {
    return kSilent;
  }
}

// Wraps the component elements in one install configuration with the given language filter. The
// default empty filter passes every language without asking for it, as
// AnEmptyFilterPassesWithoutAskingForTheLanguage shows, so most tests need not set one.
std::u16string Install(const std::u16string &components, const std::u16string &lcid = u"") {
  return u"<configurations><configuration lcid=\"" + lcid +
         u"\" type=\"install\"><components>" + components +
         u"</components></configuration></configurations>";
}

// Resources that the test supplies, held in an allocation of their exact
// size so that the sanitizer sees any read past them.
class FakeResources : public ResourceReader {
 public:
  // An empty text still gets a one-byte allocation, but size_ stays 0, so Lock reports zero bytes
  // for it.
  explicit FakeResources(const std::string &bytes, Result result = Result::kOk)
      : bytes_(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]),
        size_(bytes.size()),
        result_(result) {
    std::copy(bytes.begin(), bytes.end(), bytes_.get());
  }
  // Counts each call and checks that the reader asks for the CUSTOM resource named
  // RES_CONFIGURATION. For any result other than kOk it hands back a null pointer and a size of 0,
  // so a failing step never gives the reader bytes to read.
  Result Lock(std::u16string_view type, std::u16string_view name, const uint8_t **bytes,
              size_t *size) override {
    ++calls;
    EXPECT_EQ(type, u"CUSTOM");
    EXPECT_EQ(name, u"RES_CONFIGURATION");
    *bytes = result_ == Result::kOk ? bytes_.get() : nullptr;
    *size = result_ == Result::kOk ? size_ : 0;
    return result_;
  }
  // Lets a test see whether the resource was consulted at all; for example, a file beside the
  // program must leave it at 0.
  int calls = 0;

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_;
  Result result_;
};

// ---------------------------------------------------------------------------
// Language and OS filters, Boolean texts

class LanguageFilter : public SetupTest {};

TEST_F(LanguageFilter, ListsAndNegations) {
  // A filter is a comma-separated list of pieces, each a number or "!" and a number, and it passes
  // when any piece matches. For example, "1031,!1033" on 1033 fails both pieces, so false;
  // "!1031,!1033" on 1031 passes through "!1033". Blanks, a "+" sign and empty pieces are
  // tolerated, and "," alone passes nothing.
  const struct {
    const char16_t *filter;
    uint16_t system;
    bool passes;
  } cases[] = {
      {u"1033", 1033, true},         {u"1033", 1031, false},
      {u"1031,1033", 1033, true},    {u"1031,1033", 1031, true},
      {u"1031,1033", 1036, false},   {u"!1031", 1033, true},
      {u"!1031", 1031, false},       {u"!1031,!1033", 1031, true},
      {u"!1031,!1033", 1033, true},  {u"!1031,!1033", 1036, true},
      {u"1031,!1033", 1033, false},  {u"1031,!1033", 1031, true},
      {u" 1033", 1033, true},        {u"+1033", 1033, true},
      {u"1033 ", 1033, true},        {u"1033, 1031", 1031, true},
      {u"! 1031", 1033, true},       {u",,1033,", 1033, true},
      {u",", 1033, false},           {u"0x409", 1033, false},
  };
  for (const auto &c : cases) {
    // lcid_ is the language that the SetupTest fixture answers when the reader asks for the user's
    // language.
    lcid_ = c.system;
    EXPECT_EQ(MatchLcidFilter(c.filter), c.passes)
        << setup::Utf16ToUtf8(c.filter) << " on " << c.system;
  }
}

TEST_F(LanguageFilter, AnEmptyFilterPassesWithoutAskingForTheLanguage) {
  // The language service throws, so a true result proves that an empty filter never calls it; the
  // non-empty filter does call it, and the SetupFailure reaches the caller unchanged.
  CurrentSetupServices().userLcid = []() -> uint16_t { throw SetupFailure{}; };
  EXPECT_TRUE(MatchLcidFilter(u""));
  EXPECT_THROW(MatchLcidFilter(u"1033"), SetupFailure);
}

TEST_F(LanguageFilter, APieceThatIsNoNumberFailsTheFilter) {
  // Each of these holds a piece with no digits: a lone "!", a blank, a doubled "!" or a trailing
  // "!". The reader throws for each of them rather than returning false, unlike ",", whose pieces
  // are empty and are skipped.
  for (const char16_t *filter : {u"abc", u"1033,x", u"!", u" ", u"!!1033", u"1031,!"}) {
    EXPECT_THROW(MatchLcidFilter(filter), SetupFailure) << setup::Utf16ToUtf8(filter);
  }
}

TEST_F(LanguageFilter, TheFirstMatchingConfigurationIsChosen) {
  // The first element is a configuration with no language filter but an unsupported type. The
  // "other" element is not a configuration and is passed over.
  const std::u16string text =
      u"<configurations><configuration lcid=\"\" type=\"other\"/>"
      u"<other lcid=\"1031\" type=\"install\"/>"
      u"<configuration lcid=\"1031\" type=\"install\" dialog_caption=\"de\"/>"
      u"<configuration lcid=\"!1031\" type=\"install\" dialog_caption=\"rest\"/>"
      u"</configurations>";
  // The first configuration has no filter and so is chosen everywhere; with
  // it removed the language decides.
  InstallConfiguration first;
  // The unfiltered first configuration is chosen on every language, and its type stops the reader;
  // the reader does not move on to a later configuration.
  EXPECT_EQ(Outcome(text, first), u"Invalid configuration file, configuration type not supported.");
  // The first 16 units are exactly "<configurations>", and splicing on from "<other" drops only
  // the unfiltered configuration.
  const std::u16string chosen = text.substr(0, 16) + text.substr(text.find(u"<other"));
  for (const auto &[language, caption] :
       std::vector<std::pair<uint16_t, std::u16string>>{{1031, u"de"}, {1033, u"rest"}}) {
    // On 1031 the "de" configuration is the first one to match. On 1033 that one is skipped, and
    // "!1031" matches, giving "rest".
    lcid_ = language;
    InstallConfiguration configuration;
    EXPECT_EQ(Outcome(chosen, configuration), u"");
    EXPECT_EQ(configuration.dialogCaption, caption);
  }
  // A configuration that no language matches.
  InstallConfiguration none;
  lcid_ = 1031;
  // With 1031 and only a "1033" filter, no configuration is chosen, and this message is thrown.
  EXPECT_EQ(Outcome(u"<configurations><configuration lcid=\"1033\" type=\"install\"/>"
                    u"</configurations>",
                    none),
            u"System not supported or invalid configuration, no valid 'configuration' node found.");
  // A filter that is no number stops the reader without a message.
  EXPECT_EQ(Outcome(u"<configurations><configuration lcid=\"en\" type=\"install\"/>"
                    u"</configurations>",
                    none),
            kSilent);
}

TEST_F(LanguageFilter, ComponentsOfOtherLanguagesAreDropped) {
  // Four cmd components whose commands are single letters, so the kept ones read as one string in
  // order.
  const std::u16string text = Install(
      u"<component type=\"cmd\" command=\"a\" os_filter_lcid=\"1031\"/>"
      u"<component type=\"cmd\" command=\"b\" os_filter_lcid=\"!1031\"/>"
      u"<component type=\"cmd\" command=\"c\" os_filter_lcid=\"1031,1033\"/>"
      u"<component type=\"cmd\" command=\"d\"/>");
  // On 1031, a, c and d are kept; on 1033, b, c and d. Component d has no filter and is kept on
  // both.
  for (const auto &[language, expected] :
       std::vector<std::pair<uint16_t, std::u16string>>{{1031, u"acd"}, {1033, u"bcd"}}) {
    lcid_ = language;
    InstallConfiguration configuration;
    ASSERT_EQ(Outcome(text, configuration), u"");
    std::u16string commands;
    for (const auto &c : configuration.components) {
      // Every component in this text has type cmd, so each entry is a cmd_component.
      commands += static_cast<const cmd_component &>(*c).commandLine;
    }
    EXPECT_EQ(commands, expected) << language;
  }
}

TEST(OSFilter, BoundsAreStrictWithDefaults) {
  // The bounds are exclusive, and an empty bound reads as -10000 below and 10000 above: -9999
  // passes and -10000 fails. Surrounding blanks are trimmed, and a text that starts with no number
  // reads as 0: lower "abc" lets 1 pass but not 0, and upper "x7" stops 1. Leading digits count,
  // so "11th" is 11 and 12 passes.
  const struct {
    int32_t id;
    const char16_t *lower;
    const char16_t *upper;
    bool passes;
  } cases[] = {
      {0, u"", u"", true},          {-9999, u"", u"", true},       {-10000, u"", u"", false},
      {9999, u"", u"", true},       {10000, u"", u"", false},      {45, u"44", u"90", true},
      {85, u"44", u"90", true},     {44, u"44", u"90", false},     {90, u"44", u"90", false},
      {100, u"44", u"90", false},   {5, u" 4 ", u"\t6", true},     {-9999, u"  ", u" ", true},
      {0, u"abc", u"", false},      {1, u"abc", u"", true},        {1, u"", u"x7", false},
      {-3, u"-4", u"+0", true},     {12, u"11th", u"13", true},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(MatchOSFilter(c.id, c.lower, c.upper), c.passes)
        << c.id << " in (" << setup::Utf16ToUtf8(c.lower) << ", " << setup::Utf16ToUtf8(c.upper)
        << ")";
  }
}

class OSBounds : public SetupTest {};

TEST_F(OSBounds, ComponentsOutsideTheirBoundsAreDropped) {
  const std::u16string text = Install(
      u"<component type=\"msi\" package=\"p\" os_filter_greater=\"44\" os_filter_smaller=\"90\"/>");
  // With os_filter_greater 44 and os_filter_smaller 90, the bounds themselves, 44 and 90, are
  // dropped along with 100.
  for (const auto &[os, kept] : std::vector<std::pair<int32_t, bool>>{
           {44, false}, {45, true}, {75, true}, {85, true}, {90, false}, {100, false}}) {
    // osId_ is the OS id that the fixture reports to the reader.
    osId_ = os;
    InstallConfiguration configuration;
    ASSERT_EQ(Outcome(text, configuration), u"");
    EXPECT_EQ(configuration.components.size(), kept ? 1u : 0u) << os;
  }
}

TEST_F(OSBounds, TheOSFilterIsAskedBeforeTheLanguageFilter) {
  // A dropped component's language filter is never read, so its fault goes
  // unnoticed; a kept one's stops the reader.
  osId_ = 100;
  InstallConfiguration configuration;
  EXPECT_EQ(Outcome(Install(u"<component type=\"cmd\" os_filter_smaller=\"90\" "
                            u"os_filter_lcid=\"bad\"/>"),
                    configuration),
            u"");
  EXPECT_EQ(Outcome(Install(u"<component type=\"cmd\" os_filter_lcid=\"bad\"/>"), configuration),
            kSilent);
}

// Only the exact word "true" counts, with the case ignored; blanks are not trimmed, and other
// common forms of yes are false.
TEST(BooleanText, OnlyTrueInAnyCaseIsTrue) {
  const struct {
    const char16_t *text;
    bool value;
  } cases[] = {{u"true", true},  {u"TRUE", true},   {u"True", true},   {u"tRuE", true},
               {u"false", false}, {u"yes", false},  {u"1", false},     {u"", false},
               {u" true", false}, {u"true ", false}, {u"on", false},   {u"truee", false}};
  for (const auto &c : cases) EXPECT_EQ(ParseBool(c.text), c.value) << setup::Utf16ToUtf8(c.text);
}

// ---------------------------------------------------------------------------
// Path macros and paths

class PathMacros : public SetupTest {};

TEST_F(PathMacros, ReplaceEveryOccurrenceInOrder) {
  // Only the application folder is replaced here. The expected values show the fixture's folders
  // for the other macros: C:\WINDOWS\system32, C:\WINDOWS and /tmp/qx/.
  CurrentSetupServices().appFolder = [] { return std::u16string(u"/opt/qx"); };
  const struct {
    const char16_t *text;
    const char16_t *expanded;
  } cases[] = {
      {u"", u""},
      {u"plain text", u"plain text"},
      {u"#APPPATH\\setup.exe", u"/opt/qx\\setup.exe"},
      {u"#SYSTEMPATH\\user.exe", u"C:\\WINDOWS\\system32\\user.exe"},
      {u"#WINDOWSPATH\\fonts", u"C:\\WINDOWS\\fonts"},
      {u"#TEMPPATH\\name", u"/tmp/qx/\\name"},
      {u"#TEMPPATHname", u"/tmp/qx/name"},
      {u"#APPPATH;#APPPATH", u"/opt/qx;/opt/qx"},
      {u"#apppath #AppPath", u"#apppath #AppPath"},
      {u"#APPPATH #SYSTEMPATH #WINDOWSPATH #TEMPPATH",
       u"/opt/qx C:\\WINDOWS\\system32 C:\\WINDOWS /tmp/qx/"},
  };
  // Macros match only in upper case, and no separator is added: "#TEMPPATHname" becomes
  // "/tmp/qx/name", and each occurrence is replaced.
  for (const auto &c : cases) {
    EXPECT_EQ(ExpandPathMacros(c.text), c.expanded) << setup::Utf16ToUtf8(c.text);
  }
  // The macros are replaced one after the other: a folder that holds a later
  // macro's name has it replaced too.
  CurrentSetupServices().appFolder = [] { return std::u16string(u"/a#TEMPPATH"); };
  // "#APPPATH" first becomes "/a#TEMPPATH", and the later #TEMPPATH pass turns that into
  // "/a/tmp/qx/".
  EXPECT_EQ(ExpandPathMacros(u"#APPPATH"), u"/a/tmp/qx/");
}

TEST_F(PathMacros, AFolderIsAskedForOnlyWhenItsMacroOccurs) {
  // The application folder throws, so success on #TEMPPATH alone proves the folder is not asked
  // for when #APPPATH is absent.
  CurrentSetupServices().appFolder = []() -> std::u16string { throw SetupFailure{}; };
  EXPECT_EQ(ExpandPathMacros(u"#TEMPPATHx"), u"/tmp/qx/x");
  EXPECT_THROW(ExpandPathMacros(u"#APPPATH"), SetupFailure);
}

TEST_F(PathMacros, FoldersInACommandLineStayOneArgument) {
  // Folders with blanks, quotes, a trailing backslash and letters beyond
  // ASCII; the command-line splitter of the process layer is the judge.
  CurrentSetupServices().appFolder = [] { return std::u16string(u"/opt/my \"app\" d\u00efr"); };
  CurrentSetupServices().tempFolder = [] { return std::u16string(u"/t mp\\"); };
  // The UTF-8 form of the application folder above, which is what the splitter returns for it.
  const std::string app = "/opt/my \"app\" d\xC3\xAFr";
  const struct {
    const char16_t *line;
    std::vector<std::string> arguments;
  } cases[] = {
      {u"#APPPATH\\tool.exe /x", {app + "\\tool.exe", "/x"}},
      {u"\"#APPPATH\\tool.exe\" \"a b\"", {app + "\\tool.exe", "a b"}},
      {u"/qn LOG=#TEMPPATH" u"log.txt", {"/qn", "LOG=/t mp\\log.txt"}},
      {u"x #TEMPPATH", {"x", "/t mp\\"}},
      {u"x \"#TEMPPATH\" y", {"x", "/t mp\\", "y"}},
      {u"#APPPATH#TEMPPATH", {app + "/t mp\\"}},
  };
  for (const auto &c : cases) {
    // Each line is expanded and then split by port::SplitCommandLine. The expected vectors show
    // that a folder with blanks, quotes or a trailing backslash stays within its argument, whether
    // or not the macro was already quoted.
    const std::u16string line = ExpandPathMacrosInCommandLine(c.line);
    EXPECT_EQ(port::SplitCommandLine(setup::Utf16ToUtf8(line)), c.arguments) << setup::Utf16ToUtf8(line);
  }
  // Arguments without a macro keep their text; a line without one is not
  // touched at all.
  EXPECT_EQ(ExpandPathMacrosInCommandLine(u"sh  \"a  b\"\t#TEMPPATH").substr(0, 11), u"sh  \"a  b\"\t");
  // A line with no macro is returned exactly, with its outer blanks and adjacent quotes.
  EXPECT_EQ(ExpandPathMacrosInCommandLine(u" run  \"x\"\"y\" "), u" run  \"x\"\"y\" ");
}

TEST(Paths, CombinePathAddsABackslashWhenNeeded) {
  // A backslash is added unless the folder already ends in "/" or "\"; an empty folder gives the
  // name alone.
  EXPECT_EQ(setup::CombinePath(u"/opt/qx", u"configuration.xml"), u"/opt/qx\\configuration.xml");
  EXPECT_EQ(setup::CombinePath(u"/opt/qx/", u"c.xml"), u"/opt/qx/c.xml");
  EXPECT_EQ(setup::CombinePath(u"C:\\qx\\", u"c.xml"), u"C:\\qx\\c.xml");
  EXPECT_EQ(setup::CombinePath(u"", u"c.xml"), u"c.xml");
}

// ---------------------------------------------------------------------------
// The schema

class Schema : public SetupTest {};

TEST_F(Schema, ReadsAWholeInstallConfiguration) {
  // app is the fixture's program folder, which #APPPATH becomes, as dialogBitmap and the openfile
  // path show.
  const std::u16string app = U16(folder_);
  InstallConfiguration configuration;
  ParseConfigurationFile(setup::Utf8ToUtf16(ZOV_SETUP_FIXTURES "/configuration.xml"),
                         configuration);
  EXPECT_EQ(configuration.dialogCaption, u"Quarlex Setup");
  EXPECT_EQ(configuration.dialogMessage, u"Setup will install the components below.");
  EXPECT_EQ(configuration.dialogBitmap, app + u"\\banner.bmp");
  EXPECT_EQ(configuration.installCaption, u"Install");
  EXPECT_EQ(configuration.cancelCaption, u"Cancel");
  EXPECT_EQ(configuration.reinstallFlagCaption, u"Reinstall");
  EXPECT_EQ(configuration.statusInstalled, u"(installed)");
  EXPECT_EQ(configuration.statusNotInstalled, u"(not installed)");
  EXPECT_EQ(configuration.failedExecCommandContinue, u"Installing %s failed. Continue?");
  EXPECT_EQ(configuration.installationCompleted, u"Done");
  EXPECT_EQ(configuration.rebootRequired, u"Restart now?");
  EXPECT_EQ(configuration.installNextCaption, u"Next");
  EXPECT_EQ(configuration.installSkipCaption, u"Skip");
  EXPECT_EQ(configuration.installingComponentWait, u"Please wait");
  EXPECT_EQ(configuration.installLocation, u"C:\\Program Files\\Quarlex");
  ASSERT_EQ(configuration.components.size(), 3u);

  const auto *msi = dynamic_cast<const msi_component *>(configuration.components[0].get());
  ASSERT_NE(msi, nullptr);
  // installerKind numbers the component types: 1 here for msi, 0 for cmd and 2 for openfile below.
  EXPECT_EQ(msi->installerKind, 1);
  // #TEMPPATH expands to "/tmp/qx/" with nothing added, so the fixture's own backslash follows it.
  EXPECT_EQ(msi->packagePath, u"/tmp/qx/\\quarlex_temp\\runtime.msi");
  EXPECT_EQ(msi->commandParameters, u"/qb");
  EXPECT_EQ(msi->description, u"Runtime & tools");
  EXPECT_EQ(msi->osLowerBound, u"44");
  EXPECT_EQ(msi->osUpperBound, u"90");
  EXPECT_EQ(msi->languageFilter, u"");
  EXPECT_EQ(msi->installCompleteMessage, u"Runtime installed.");
  EXPECT_TRUE(msi->mustReboot);
  ASSERT_EQ(msi->installedChecks.size(), 2u);
  const auto *registry =
      dynamic_cast<const installedcheck_check_registry_value *>(msi->installedChecks[0].get());
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(registry->keyPath, u"SOFTWARE\\Quarlex\\Runtime");
  EXPECT_EQ(registry->valueName, u"Version");
  EXPECT_EQ(registry->expectedValue, u"7.0");
  EXPECT_EQ(registry->valueType, u"REG_SZ");
  EXPECT_EQ(registry->comparison, u"version");
  const auto *file = dynamic_cast<const installedcheck_check_file *>(msi->installedChecks[1].get());
  ASSERT_NE(file, nullptr);
  // #SYSTEMPATH became C:\WINDOWS\system32, the fixture's system folder.
  EXPECT_EQ(file->filePath, u"C:\\WINDOWS\\system32\\qxrt70.dll");
  EXPECT_EQ(file->expectedVersion, u"7.0.0.1");
  EXPECT_EQ(file->comparison, u"version");
  ASSERT_TRUE(msi->hasDownloadDialog);
  const DownloadDialogConfiguration &dialog = msi->downloadDialog;
  EXPECT_EQ(dialog.dialogCaption, u"Download");
  EXPECT_EQ(dialog.dialogMessage, u"Fetching \"runtime\"");
  EXPECT_EQ(dialog.downloadingMessage, u"");
  EXPECT_TRUE(dialog.autostart);
  EXPECT_TRUE(dialog.dialogEntries.empty());
  ASSERT_EQ(dialog.downloads.size(), 2u);
  EXPECT_EQ(dialog.downloads[0].sourceUrl, u"http://downloads.quarlex.invalid/runtime.msi");
  EXPECT_EQ(dialog.downloads[0].destinationPath, u"/tmp/qx/\\quarlex_temp");
  EXPECT_EQ(dialog.downloads[0].destinationFileName, u"");
  EXPECT_EQ(dialog.downloads[0].componentName, u"runtime");
  EXPECT_EQ(dialog.downloads[1].destinationFileName, u"runtime.cab");

  const auto *cmd = dynamic_cast<const cmd_component *>(configuration.components[1].get());
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->installerKind, 0);
  EXPECT_EQ(cmd->commandLine, u"\"C:\\WINDOWS\\system32\\setup.exe\" /quiet");
  EXPECT_EQ(cmd->languageFilter, u"!1041");
  EXPECT_FALSE(cmd->mustReboot);
  EXPECT_FALSE(cmd->hasDownloadDialog);
  ASSERT_EQ(cmd->installedChecks.size(), 1u);

  const auto *open = dynamic_cast<const openfile_component *>(configuration.components[2].get());
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->installerKind, 2);
  EXPECT_EQ(open->filePath, app + u"\\readme.txt");
  EXPECT_EQ(open->description, u"Read me");
  EXPECT_TRUE(open->installedChecks.empty());
}

TEST_F(Schema, FiltersDropComponentsOfTheFixture) {
  // 90 is outside the msi component's exclusive bounds of 44 and 90, and 1041 fails the cmd
  // component's "!1041", so only the openfile component remains.
  osId_ = 90;
  lcid_ = 1041;
  InstallConfiguration configuration;
  ParseConfigurationFile(setup::Utf8ToUtf16(ZOV_SETUP_FIXTURES "/configuration.xml"),
                         configuration);
  ASSERT_EQ(configuration.components.size(), 1u);
  EXPECT_EQ(configuration.components[0]->description, u"Read me");
}

TEST_F(Schema, LooseFormsOfTheSchema) {
  InstallConfiguration configuration;
  // No components element: no components.  Every child of components is a
  // component whatever its name; children of a component other than
  // installedcheck and downloaddialog are ignored; attributes that are absent
  // read as empty texts.
  configuration.components.push_back(std::make_unique<cmd_component>());
  EXPECT_EQ(Outcome(u"<configurations><configuration type=\"install\"/></configurations>",
                    configuration),
            u"");
  EXPECT_TRUE(configuration.components.empty());
  EXPECT_EQ(configuration.dialogCaption, u"");

  // "yes" for mustreboot reads as false, since only "true" counts. The note child is ignored, and
  // the bare installedcheck yields a file check with empty fields.
  EXPECT_EQ(Outcome(Install(u"<anything type=\"cmd\" command=\"run\" mustreboot=\"yes\">"
                            u"<note type=\"x\"/><installedcheck type=\"check_file\"/></anything>"),
                    configuration),
            u"");
  ASSERT_EQ(configuration.components.size(), 1u);
  const auto &component = *configuration.components[0];
  EXPECT_EQ(static_cast<const cmd_component &>(component).commandLine, u"run");
  EXPECT_FALSE(component.mustReboot);
  ASSERT_EQ(component.installedChecks.size(), 1u);
  const auto &check = static_cast<const installedcheck_check_file &>(*component.installedChecks[0]);
  EXPECT_EQ(check.filePath, u"");
  EXPECT_EQ(check.comparison, u"");
}

// ---------------------------------------------------------------------------
// Messages

class Messages : public SetupTest {
 protected:
  // Loads with the file beside the program holding the text (none when
  // null) and the resource holding resourceBytes.
  bool Load(const char16_t *file, const std::string &resourceBytes = "",
            ResourceReader::Result result = ResourceReader::Result::kNotFound) {
    // With a null text, whatever file the test has written stays in place. The resource defaults
    // to kNotFound, so it supplies nothing unless asked to.
    if (file != nullptr) {
      setup_test::WriteBytes(folder_ / "configuration.xml", setup_test::Utf16Bytes(file));
    }
    FakeResources resources(resourceBytes, result);
    InstallConfiguration configuration;
    // Messages that are shown go into the fixture's errors_; the results are copied out because
    // the resources and configuration are local to this call.
    const bool loaded = LoadConfiguration(configuration, ConfigurationSource(resources));
    resourceCalls_ = resources.calls;
    captions_ = configuration.dialogCaption;
    return loaded;
  }
  int resourceCalls_ = 0;
  std::u16string captions_;
};

TEST_F(Messages, EveryThrownTextIsShownExactly) {
  // A component of an unknown type stops the reader before its other
  // attributes are read; a check of an unknown type stops it even in a
  // component that the OS filter would drop.
  const std::vector<std::pair<std::u16string, std::u16string>> rows = {
      {u"<configurations", u"Invalid configuration file, failed to parse XML elements."},
      {u"<configuration type=\"install\"/>",
       u"Invalid configuration file, node name not supported, expected 'configurations'."},
      {u"<?xml version=\"1.0\"?>\n<configurations><configuration type=\"install\"/>"
       u"</configurations>",
       u"Invalid configuration file, node name not supported, expected 'configurations'."},
      {u"<configurations><other/></configurations>",
       u"System not supported or invalid configuration, no valid 'configuration' node found."},
      {u"<configurations><configuration type=\"Install\"/></configurations>",
       u"Invalid configuration file, configuration type not supported."},
      {u"<configurations><configuration/></configurations>",
       u"Invalid configuration file, configuration type not supported."},
      {Install(u"<component type=\"exe\" os_filter_lcid=\"bad\"/>"),
       u"Invalid configuration file, component type not supported"},
      {Install(u"<component type=\"msi\" os_filter_greater=\"200\">"
               u"<installedcheck type=\"check_version\"/></component>"),
       u"Invalid configuration file, installed check type not supported"},
  };
  for (const auto &[file, message] : rows) {
    // errors_ is cleared on each row, so the size check counts only that row's messages.
    errors_.clear();
    EXPECT_FALSE(Load(file.c_str())) << setup::Utf16ToUtf8(file);
    ASSERT_EQ(errors_.size(), 1u) << setup::Utf16ToUtf8(file);
    EXPECT_EQ(errors_[0], message) << setup::Utf16ToUtf8(file);
  }
}

TEST_F(Messages, AFileAboveTheReadBoundIsNamedTooLarge) {
  // The same document padded to the bound and one character past it.
  std::string bytes = setup_test::Utf16Bytes(u"<configurations><other/></configurations>");
  // Adding " \0" pairs appends UTF-16 blanks until the document is exactly kMaxWholeFileBytes
  // long; at that size it is still read and reaches the schema message.
  bytes.reserve(setup::kMaxWholeFileBytes + 2);
  while (bytes.size() < setup::kMaxWholeFileBytes) bytes.append(" \0", 2);
  const struct {
    size_t size;
    const char16_t *message;
  } rows[] = {
      {setup::kMaxWholeFileBytes,
       u"System not supported or invalid configuration, no valid 'configuration' node found."},
      {setup::kMaxWholeFileBytes + 2, u"Invalid configuration file, the file is larger than 16 MB."},
  };
  for (const auto &row : rows) {
    // Resizing pads with ' ', and for an even size the last byte becomes '\0', so the bound plus 2
    // adds exactly one more UTF-16 blank, which triggers the size message.
    bytes.resize(row.size, ' ');
    if (row.size % 2 == 0) bytes[row.size - 1] = '\0';
    setup_test::WriteBytes(folder_ / "configuration.xml", bytes);
    errors_.clear();
    // A null text keeps the padded file just written.
    EXPECT_FALSE(Load(nullptr)) << row.size;
    ASSERT_EQ(errors_.size(), 1u) << row.size;
    EXPECT_EQ(errors_[0], row.message) << row.size;
  }
}

TEST_F(Messages, ResourceStepsHaveTheirOwnTexts) {
  const struct {
    ResourceReader::Result result;
    const char16_t *message;
  } cases[] = {
      {ResourceReader::Result::kNotFound, u"Resource RES_CONFIGURATION not found."},
      {ResourceReader::Result::kNotLoaded, u"Failed to load resource RES_CONFIGURATION."},
      {ResourceReader::Result::kNotLocked, u"Failed to lock resource RES_CONFIGURATION."},
  };
  for (const auto &c : cases) {
    errors_.clear();
    // Load(nullptr) writes no file, so the resource is read, and each failing step shows its own
    // text.
    EXPECT_FALSE(Load(nullptr, "", c.result));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], c.message);
  }
  // The program's own resources find nothing yet.
  errors_.clear();
  InstallConfiguration configuration;
  // Without a source argument the program's own resources are used, and they report that the
  // resource is not found.
  EXPECT_FALSE(LoadConfiguration(configuration));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], u"Resource RES_CONFIGURATION not found.");
}

TEST_F(Messages, ResourceTextsOfEverySizeAreReadWithinTheirBytes) {
  const std::string valid = setup_test::Utf16Bytes(
      u"<configurations><configuration type=\"install\" dialog_caption=\"from resource\"/>"
      u"</configurations>\n");
  const struct {
    std::string bytes;
    bool loads;
  } cases[] = {
      {"", false},          {"\xFF", false},         {"\xFF\xFE", false},
      {"\xFF\xFE<", false}, {"\xFF\xFE<\0", false},  {valid, true},
      {valid + "<", true},  {valid.substr(0, valid.size() - 1), true},  // odd sizes
  };
  for (const auto &c : cases) {
    errors_.clear();
    EXPECT_EQ(Load(nullptr, c.bytes, ResourceReader::Result::kOk), c.loads) << c.bytes.size();
    if (c.loads) {
      EXPECT_TRUE(errors_.empty());
      EXPECT_EQ(captions_, u"from resource");
    } else {
      ASSERT_EQ(errors_.size(), 1u) << c.bytes.size();
      EXPECT_EQ(errors_[0], u"Resource RES_CONFIGURATION is not a valid xml.");
    }
  }
  // The first two bytes are taken as the byte-order mark whatever they are.
  errors_.clear();
  // With the real mark stripped off, the first two bytes of the text are consumed as the mark
  // instead, and what remains fails the root name check.
  EXPECT_FALSE(Load(nullptr, valid.substr(2), ResourceReader::Result::kOk));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0],
            u"Invalid configuration file, node name not supported, expected 'configurations'.");
}

TEST_F(Messages, AnEmptyDownloadListShowsItsOwnMessageOnly) {
  // The three dialogs have no downloads element, one holding only another element, and a download
  // placed outside the downloads element. Each yields an empty list and only this one message.
  for (const std::u16string &dialog :
       {std::u16string(u"<downloaddialog/>"),
        std::u16string(u"<downloaddialog><downloads><other/></downloads></downloaddialog>"),
        std::u16string(u"<downloaddialog><download sourceurl=\"u\"/></downloaddialog>")}) {
    errors_.clear();
    EXPECT_FALSE(Load(Install(u"<component type=\"cmd\">" + dialog + u"</component>").c_str()));
    ASSERT_EQ(errors_.size(), 1u) << setup::Utf16ToUtf8(dialog);
    EXPECT_EQ(errors_[0], u"No download components found. downloads node is empty.");
  }
}

TEST_F(Messages, FailuresWithoutATextShowNothing) {
  // The language filter is no number.
  EXPECT_FALSE(Load(u"<configurations><configuration lcid=\"x\" type=\"install\"/>"
                    u"</configurations>"));
  // The language cannot be read.
  CurrentSetupServices().userLcid = []() -> uint16_t { throw SetupFailure{}; };
  // The language service throws, so this load fails at the filter without a message.
  EXPECT_FALSE(Load(u"<configurations><configuration lcid=\"1033\" type=\"install\"/>"
                    u"</configurations>"));
  // The program's path cannot be read.
  CurrentSetupServices().appFolder = []() -> std::u16string { throw SetupFailure{}; };
  // The folder service throws before the resource is asked, which resourceCalls_ at 0 shows.
  // errors_ is never cleared in this test, so its emptiness covers all three loads.
  EXPECT_FALSE(Load(nullptr, "", ResourceReader::Result::kOk));
  EXPECT_EQ(resourceCalls_, 0);
  EXPECT_TRUE(errors_.empty());
}

// ---------------------------------------------------------------------------
// Reference configurations

class Reference : public SetupTest {
 protected:
  std::u16string ReferenceTo(const std::u16string &file) {
    // A reference configuration whose download dialog fetches into #APPPATH, and whose configfile
    // names the file read after the download.
    return u"<configurations><configuration type=\"reference\">"
           u"<downloaddialog dialog_caption=\"Getting the configuration\"><downloads>"
           u"<download sourceurl=\"http://downloads.quarlex.invalid/c.xml\" "
           u"destinationpath=\"#APPPATH\"/></downloads></downloaddialog>"
           u"<configfile filename=\"" +
           file + u"\"/></configuration></configurations>";
  }
  bool LoadBeside(const std::u16string &text) {
    setup_test::WriteBytes(folder_ / "configuration.xml", setup_test::Utf16Bytes(text));
    // The file beside the program is written first, so these resources are not read.
    FakeResources resources("");
    InstallConfiguration configuration;
    const bool loaded = LoadConfiguration(configuration, ConfigurationSource(resources));
    caption_ = configuration.dialogCaption;
    return loaded;
  }
  std::u16string caption_;
};

TEST_F(Reference, FailsSilentlyWhileNoDownloadSucceeds) {
  // One dialog is shown, and while dialogSucceeds_ is not set the load fails without a message.
  EXPECT_FALSE(LoadBeside(ReferenceTo(u"#APPPATH\\real.xml")));
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(dialogs_, std::vector<size_t>{1});
}

TEST_F(Reference, ReadsTheDownloadedFileWithItsOwnLanguageChoice) {
  dialogSucceeds_ = true;
  setup_test::WriteBytes(
      folder_ / "real.xml",
      setup_test::Utf16Bytes(u"<configurations>"
                             u"<configuration lcid=\"1031\" type=\"install\" "
                             u"dialog_caption=\"de\"/>"
                             u"<configuration lcid=\"1033\" type=\"install\" "
                             u"dialog_caption=\"en\"/>"
                             u"</configurations>"));
  EXPECT_TRUE(LoadBeside(ReferenceTo(u"#APPPATH\\real.xml")));
  // The downloaded file chooses among its own configurations by the fixture's language, which
  // gives "en" here.
  EXPECT_EQ(caption_, u"en");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(Reference, AMissingOrEmptyConfigFileIsAParseFailure) {
  dialogSucceeds_ = true;
  // An absent file and an empty file name end the same way, as a parse failure with the usual
  // message.
  for (const char16_t *file : {u"#APPPATH\\absent.xml", u""}) {
    errors_.clear();
    EXPECT_FALSE(LoadBeside(ReferenceTo(file)));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], u"Invalid configuration file, failed to parse XML elements.");
  }
}

TEST_F(Reference, ADownloadDialogWithoutEntriesIsReported) {
  // A reference with no download dialog reports the empty download list and shows no dialog.
  EXPECT_FALSE(
      LoadBeside(u"<configurations><configuration type=\"reference\"/></configurations>"));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], u"No download components found. downloads node is empty.");
  EXPECT_TRUE(dialogs_.empty());
}

TEST_F(Reference, AFileThatRefersToItselfStopsAtTheDepthLimit) {
  dialogSucceeds_ = true;
  // The file names itself, so each round shows a dialog until kMaxReferenceDepth dialogs have been
  // shown; the load then fails without a message.
  EXPECT_FALSE(LoadBeside(ReferenceTo(u"#APPPATH\\configuration.xml")));
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(dialogs_.size(), static_cast<size_t>(kMaxReferenceDepth));
  // The limit is per chain: the next load starts again from zero.
  setup_test::WriteBytes(
      folder_ / "real.xml",
      setup_test::Utf16Bytes(u"<configurations><configuration type=\"install\" "
                             u"dialog_caption=\"after\"/></configurations>"));
  EXPECT_TRUE(LoadBeside(ReferenceTo(u"#APPPATH\\real.xml")));
  EXPECT_EQ(caption_, u"after");
}

// ---------------------------------------------------------------------------
// The choice of source

class Source : public SetupTest {
 protected:
  // The resource text for the source tests, whose caption "resource" marks that the resource was
  // the one read.
  const std::string resource_ = setup_test::Utf16Bytes(
      u"<configurations><configuration type=\"install\" dialog_caption=\"resource\"/>"
      u"</configurations>");
};

TEST_F(Source, TheFileBesideTheProgramIsInTheProgramsFolder) {
  FakeResources resources(resource_);
  // The path is the program folder joined with "configuration.xml" by CombinePath, so an empty
  // folder gives the bare name.
  EXPECT_EQ(ConfigurationSource(resources).FileBesideProgram(),
            U16(folder_) + u"\\configuration.xml");
  CurrentSetupServices().appFolder = [] { return std::u16string(); };
  EXPECT_EQ(ConfigurationSource(resources).FileBesideProgram(), u"configuration.xml");
}

TEST_F(Source, WithoutAFileTheResourceIsRead) {
  FakeResources resources(resource_);
  InstallConfiguration configuration;
  EXPECT_TRUE(LoadConfiguration(configuration, ConfigurationSource(resources)));
  EXPECT_EQ(configuration.dialogCaption, u"resource");
  // With no file the resource is locked exactly once.
  EXPECT_EQ(resources.calls, 1);
  // A folder of that name is no file.
  std::filesystem::create_directory(folder_ / "configuration.xml");
  InstallConfiguration again;
  EXPECT_TRUE(LoadConfiguration(again, ConfigurationSource(resources)));
  EXPECT_EQ(again.dialogCaption, u"resource");
}

TEST_F(Source, TheFileWinsOverTheResourceEvenWhenBroken) {
  const struct {
    std::string bytes;
    bool loads;
    // Each case holds a well-formed file, a file without the byte-order mark that still loads, an
    // empty file, a malformed file and a file with the wrong root. In all five the file decides
    // the outcome.
    const char16_t *outcome;  // the caption, or the message shown
  } cases[] = {
      {setup_test::Utf16Bytes(u"<configurations><configuration type=\"install\" "
                              u"dialog_caption=\"file\"/></configurations>"),
       true, u"file"},
      {setup_test::Utf16Bytes(u"<configurations><configuration type=\"install\" "
                              u"dialog_caption=\"no mark\"/></configurations>",
                              false),
       true, u"no mark"},
      {"", false, u"Invalid configuration file, failed to parse XML elements."},
      {setup_test::Utf16Bytes(u"<configurations><broken></configurations>"), false,
       u"Invalid configuration file, failed to parse XML elements."},
      {setup_test::Utf16Bytes(u"<settings/>"), false,
       u"Invalid configuration file, node name not supported, expected 'configurations'."},
  };
  for (const auto &c : cases) {
    errors_.clear();
    setup_test::WriteBytes(folder_ / "configuration.xml", c.bytes);
    FakeResources resources(resource_);
    InstallConfiguration configuration;
    EXPECT_EQ(LoadConfiguration(configuration, ConfigurationSource(resources)), c.loads);
    // The resource is never consulted once a file exists, even when the file fails to load.
    EXPECT_EQ(resources.calls, 0);
    if (c.loads) {
      EXPECT_EQ(configuration.dialogCaption, c.outcome);
      EXPECT_TRUE(errors_.empty());
    } else {
      ASSERT_EQ(errors_.size(), 1u);
      EXPECT_EQ(errors_[0], c.outcome);
    }
  }
}

}  // namespace
