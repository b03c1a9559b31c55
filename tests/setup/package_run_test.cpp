// The run of the installer database: the package copied out of the program
// file, the Windows Installer (a fake one, by QUARLEX_MSIEXEC or on PATH)
// with the setup program's own arguments, and what its exit code means.
#include <gtest/gtest.h>

#include <filesystem>

#include "components.h"
#include "configuration.h"
#include "image_test_support.h"
#include "package_run.h"
#include "port/port_process.h"
#include "port/port_thread.h"
#include "run_test_support.h"
#include "setup_text.h"

namespace {

namespace fs = std::filesystem;

// Run calls RunInstallerDatabase with the program arguments and binary resources the fixture has
// set. It captures standard output so the tests can check what was printed.
class PackageRun : public run_test::RunTest {
 protected:
  int32_t Run(const std::string &programFile = kRunningProgramFile) {
    testing::internal::CaptureStdout();
    const int32_t status = RunInstallerDatabase(programFile, ProgramArguments(), ProgramBinaryResources());
    stdout_ = testing::internal::GetCapturedStdout();
    return status;
  }
  std::string stdout_;
};

// These are the expected package bytes. They are read once and kept for the rest of the process.
const std::string &PackageBytes() {
  static const std::string bytes = image_test::ReadFile(fs::path(ZOV_SETUP_FIXTURES) / "package" / "package.bin");
  return bytes;
}

TEST_F(PackageRun, TheWindowsInstallerGetsThePackageAndTheProgramsArgumentsUnchanged) {
  // The arguments include embedded quotes, trailing backslashes, an empty argument and a tab. Each
  // one must reach the fake installer unchanged after being joined into one command line and split
  // again.
  const std::vector<std::string> arguments = {"/qn", "TARGETDIR=/opt/my app", "say \"hi\"", "back\\slash\\",
                                              "", "tab\there", "\\\"both\\\\\""};
  SetProgramArguments(setup::JoinArguments(arguments));
  FakeMsiexec(0);
  EXPECT_EQ(Run(), kPackageRunSucceeded);
  const std::vector<std::string> received = MsiexecArguments();
  // The installer receives "/I", then the copied package's path, then the program's arguments in
  // order.
  ASSERT_EQ(received.size(), 2 + arguments.size());
  EXPECT_EQ(received[0], "/I");
  EXPECT_EQ(fs::path(received[1]).parent_path(), packages_);
  EXPECT_EQ(fs::path(received[1]).extension(), ".msi");
  EXPECT_EQ(std::vector<std::string>(received.begin() + 2, received.end()), arguments);
  EXPECT_TRUE(image_test::ReadFile(folder_ / "msiexec.package") == PackageBytes());
  EXPECT_EQ(PackagesLeft(), 0u);  // removed once the Windows Installer ended
  EXPECT_TRUE(InOrder({"create dialog 184 \"Quarlex Install Package\"",
                       "show dialog 184", "destroy dialog 184"}));
  EXPECT_FALSE(LoggedStartingWith("box"));
  EXPECT_TRUE(stdout_.empty());
}

TEST_F(PackageRun, WithoutArgumentsOnlyThePackageIsPassed) {
  FakeMsiexec(0);
  EXPECT_EQ(Run(), kPackageRunSucceeded);
  const std::vector<std::string> received = MsiexecArguments();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], "/I");
}

TEST_F(PackageRun, TheExitCodeOfTheWindowsInstallerIsJudged) {
  const struct {
    // Cases: exit codes 0 and 3010 (seen as 194) count as success, so the run returns 0 and shows
    // no box. Any other code is returned as it is and reported in an error box.
    int status;  // as the fake ends; 194 is 3010 cut to eight bits
    int32_t expected;
    const char *box;
  } cases[] = {
      {0, 0, nullptr},
      {194, 0, nullptr},
      {67, 67, "The Windows Installer ended with exit code 67."},
      {1, 1, "The Windows Installer ended with exit code 1."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.status);
    FakeMsiexec(c.status);
    fs::remove(folder_ / "msiexec.args");
    // The log is detached before its file is removed and then attached again. This gives each case
    // a log that holds only its own lines.
    port::ui::SetHeadlessLog("");
    fs::remove(log_);
    port::ui::SetHeadlessLog(log_.string());
    EXPECT_EQ(Run(), c.expected);
    EXPECT_TRUE(MsiexecRan());
    EXPECT_EQ(PackagesLeft(), 0u);
    if (c.box) {
      EXPECT_TRUE(Logged(Box(c.box, "0x10", "OK (default)")));
    } else {
      EXPECT_FALSE(LoggedStartingWith("box"));
    }
  }
}

// Exit code 3010 becomes 0, and other codes are kept. Exit codes 256 and 1792 are multiples of 256
// and would read as 0 in eight bits, so they become 1 to keep the failure visible.
TEST_F(PackageRun, ExitStatusOfTheInstallerKeepsFailuresVisible) {
  EXPECT_EQ(ExitStatusOfInstaller(0), 0);
  EXPECT_EQ(ExitStatusOfInstaller(3010), 0);
  EXPECT_EQ(ExitStatusOfInstaller(1603), 1603);
  EXPECT_EQ(ExitStatusOfInstaller(1), 1);
  EXPECT_EQ(ExitStatusOfInstaller(256), 1);  // would read as 0 in eight bits
  EXPECT_EQ(ExitStatusOfInstaller(1792), 1);
}

TEST_F(PackageRun, AWindowsInstallerOnThePathIsFound) {
  // With QUARLEX_MSIEXEC unset, the installer has to be found on PATH. The fake's folder is put
  // first. When PATH is unset, /usr/bin:/bin is appended instead.
  environment_.Set("QUARLEX_MSIEXEC", nullptr);
  FakeMsiexec(0);
  fs::create_directories(folder_ / "bin");
  fs::rename(folder_ / "msiexec", folder_ / "bin" / "msiexec");
  const char *path = std::getenv("PATH");
  environment_.Set("PATH", ((folder_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str());
  SetProgramArguments(u"/quiet");
  EXPECT_EQ(Run(), kPackageRunSucceeded);
  EXPECT_EQ(MsiexecArguments().back(), "/quiet");
}

TEST_F(PackageRun, AWindowsInstallerThatCannotStartIsReportedAndNothingIsLeft) {
  // QUARLEX_MSIEXEC names a program that is not there.
  EXPECT_EQ(Run(), kPackageNotRun);
  EXPECT_TRUE(Logged(Box("The Windows Installer could not be started.", "0x10", "OK (default)")));
  EXPECT_EQ(PackagesLeft(), 0u);
}

TEST_F(PackageRun, AProgramWithoutThePackageSaysSoOnStandardOutputAndInABox) {
  const fs::path other = folder_ / "other.dll";
  // This image holds only an unrelated BINARY resource, so it has no package to extract.
  image_test::Pack(folder_ / "other", {{"BINARY", "EXACT", 0, "x"}}, other);
  FakeMsiexec(0);
  EXPECT_EQ(Run(other.string()), kPackageNotRun);
  EXPECT_EQ(stdout_, "Fatal Error: While extracting msi\n");
  EXPECT_TRUE(InOrder({"create dialog 184 \"Quarlex Install Package\"",
                       Box("Fatal Error: While extracting msi", "0x10", "OK (default)"), "destroy dialog 184"}));
  EXPECT_FALSE(MsiexecRan());
  EXPECT_EQ(PackagesLeft(), 0u);
}

// A file that is not an image fails while its resources are being read. This happens before dialog
// 184 is created and before the installer is started.
TEST_F(PackageRun, AProgramFileThatIsNoImageSaysSo) {
  image_test::WriteFile(folder_ / "text.exe", "not a program");
  FakeMsiexec(0);
  EXPECT_EQ(Run((folder_ / "text.exe").string()), kPackageNotRun);
  EXPECT_EQ(stdout_, "Fatal Error: While collecting binary reasource info\n");
  EXPECT_TRUE(Logged(Box("Fatal Error: While collecting binary reasource info", "0x10", "OK (default)")));
  EXPECT_FALSE(LoggedStartingWith("create dialog 184"));
  EXPECT_FALSE(MsiexecRan());
}

TEST_F(PackageRun, AProgramFileThatCannotBeOpenedIsAFileError) {
  // A program file that cannot be opened throws SetupFileError instead of returning a status.
  EXPECT_THROW(RunInstallerDatabase((folder_ / "missing.exe").string(), u"", ProgramBinaryResources()),
               SetupFileError);
}

TEST_F(PackageRun, ThePackageFolderIsPrivateInASharedTempFolder) {
  // With VEVUZID unset, TMPDIR chooses the parent folder. That folder is world-writable with the
  // sticky bit set, and the package folder made inside it must be owner-only. The test then sets
  // TEMP to a missing folder, and TEMP is expected to be used as it is and created.
  environment_.Set("VEVUZID", nullptr);
  fs::permissions(folder_, fs::perms::all | fs::perms::sticky_bit);  // as /tmp is
  environment_.Set("TMPDIR", folder_.c_str());
  const fs::path folder = PackageFolder();
  EXPECT_EQ(folder.parent_path(), folder_);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  environment_.Set("TEMP", (folder_ / "made").c_str());
  EXPECT_EQ(PackageFolder(), (folder_ / "made").string());
  EXPECT_TRUE(fs::is_directory(folder_ / "made"));
}

TEST_F(PackageRun, APackageFolderWithQuotesBlanksAndLettersReachesTheInstallerExactly) {
  const fs::path temp = folder_ / "say \"hi\"  f\u00f6lder \u65e5\u672c \"";
  // All other temporary-folder variables are unset, so TMPDIR alone chooses the folder. That
  // folder's name has quotes, two blanks and non-ASCII letters.
  for (const char *name : {"VEVUZID", "TMP", "TEMP"}) environment_.Set(name, nullptr);
  environment_.Set("TMPDIR", temp.c_str());
  SetProgramArguments(u"/qn");
  FakeMsiexec(0);
  EXPECT_EQ(Run(), kPackageRunSucceeded);
  const std::vector<std::string> received = MsiexecArguments();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(fs::path(received[1]).parent_path(), temp);
  EXPECT_EQ(received[2], "/qn");
  EXPECT_TRUE(image_test::ReadFile(folder_ / "msiexec.package") == PackageBytes());

  // A configured package in the same folder, named through #TEMPPATH.
  CurrentSetupServices().tempFolder = DefaultSetupServices().tempFolder;
  fs::remove(folder_ / "msiexec.args");
  image_test::WriteFile(temp / "product.msi", "a product");
  msi_component installer;
  installer.packagePath = ExpandPathMacros(u"#TEMPPATH" u"product.msi");
  installer.commandParameters = ExpandPathMacrosInCommandLine(u"/qn LOG=#TEMPPATH" u"log.txt");
  ASSERT_TRUE(installer.Exec());
  while (installer.IsExecuting()) port::Sleep(1);
  // #TEMPPATH expands to the same folder followed by a separator, so "product.msi" and "log.txt"
  // join onto it directly.
  EXPECT_EQ(MsiexecArguments(), (std::vector<std::string>{"/I", (temp / "product.msi").string(), "/qn",
                                                           "LOG=" + (temp / "log.txt").string()}));
  EXPECT_EQ(image_test::ReadFile(folder_ / "msiexec.package"), "a product");
}

TEST(ProgramArguments, QuotedArgumentsSplitBackUnchanged) {
  // Each argument quoted on its own must split back to that one argument. All of them joined in
  // UTF-16 and converted to UTF-8 must split back to the whole list. An empty list joins to
  // nothing, and "/qn" needs no quotes.
  const std::vector<std::string> arguments = {
      "plain", "", " ", "two words", "tab\there", "quote\"inside", "\"", "end\\", "end\\\\", "\\\"", "a\\\\\"b",
      "C:\\Program Files\\", "\\\\server\\share", "x=\"y z\"", "ünïcödé"};
  for (const std::string &argument : arguments) {
    SCOPED_TRACE(argument);
    EXPECT_EQ(port::SplitCommandLine(setup::QuoteArgument(argument)), std::vector<std::string>{argument});
  }
  EXPECT_EQ(port::SplitCommandLine(setup::Utf16ToUtf8(setup::JoinArguments(arguments))), arguments);
  EXPECT_EQ(setup::JoinArguments({}), u"");
  EXPECT_EQ(setup::QuoteArgument("/qn"), "/qn");
}

TEST(FormatWithString, OnlyTheFirstStringPlaceholderTakesTheArgument) {
  // Only the first %s is replaced, and %% becomes %. A second %s, other specifiers and a lone
  // trailing % are left as they are.
  const struct {
    const char16_t *format;
    const char16_t *text;
  } cases[] = {
      {u"Installing %s failed.", u"Installing Runtime failed."},
      {u"%s", u"Runtime"},
      {u"100%% of %s", u"100% of Runtime"},
      {u"%s and %s", u"Runtime and %s"},
      {u"%d %n %x %ls", u"%d %n %x %ls"},
      {u"no placeholder", u"no placeholder"},
      {u"ends with %", u"ends with %"},
      {u"", u""},
  };
  for (const auto &c : cases) EXPECT_EQ(setup::FormatWithString(c.format, u"Runtime"), c.text);
}

}  // namespace
