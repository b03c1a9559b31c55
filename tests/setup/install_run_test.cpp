// The main dialog and the install run, on the headless back end with real
// installer processes (small shell scripts): what the dialog shows, which
// questions it asks and which installers run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "run_test_support.h"
#include "port/ui/ui_queue.h"
#include "setrovin_dlg.h"

namespace {

using run_test::Quoted;

// Configuration attributes as one string of name="value" pairs. It ends in a blank so that tests
// can append installation_completed straight after it. The %s of the failure question takes the
// component's name, as the expected box text "Installing Runtime failed. Continue?" shows.
constexpr char kTexts[] =
    "dialog_caption=\"Demo Setup\" dialog_message=\"Installs the demo.\" install_caption=\"Go\" "
    "cancel_caption=\"Stop\" status_installed=\"- installed\" status_notinstalled=\"- missing\" "
    "failed_exec_command_continue=\"Installing %s failed. Continue?\" "
    "reboot_required=\"Restart now?\" ";

// Each test writes a configuration, runs the real main dialog with a script of headless steps, and
// checks the logged UI calls and the installers that ran.
class InstallRun : public run_test::RunTest {
 protected:
  // The script is set before the dialog is built, so it is in place when RunModal starts. Steps
  // are separated by ";": "102 press 1000" presses control 1000 (Go) of dialog 102, "102 press 2"
  // presses Stop, and "box yes" answers the next message box. ExitStatus is read while the dialog
  // still exists and is kept in status_.
  intptr_t RunDialog(const std::string &script) {
    port::ui::SetHeadlessScript(script);
    CSetrovinDlg dialog;
    const intptr_t result = dialog.RunModal();
    status_ = dialog.ExitStatus();
    return result;
  }
  // Starts at -2, a value no test expects, so a check of status_ fails unless RunDialog stored the
  // dialog's exit status.
  int32_t status_ = -2;
};

// Only Fonts has its marker, so only its check passes. The list is reset and then filled by index:
// Runtime at 0 as missing, Fonts at 1 as installed. Stop (control 2) ends the dialog with 2,
// returned as kIdCancel, and no installer runs.
TEST_F(InstallRun, ShowsTheConfiguredTextsAndEachComponentsState) {
  WriteConfiguration(kTexts, Component("Runtime", Installer("runtime", "exit 0"), "runtime") +
                                 Component("Fonts", Installer("fonts", "exit 0"), "fonts"));
  component_test::WriteScript(Marker("fonts"), "");
  EXPECT_EQ(RunDialog("102 press 2"), port::ui::kIdCancel);
  EXPECT_TRUE(InOrder({"create dialog 102 \"Setrovin\"", "text dialog 102 \"Demo Setup\"", "text 102/2 \"Stop\"",
                       "text 102/1000 \"Go\"", "text 102/1003 \"Installs the demo.\"", "image 102/1004 6x4",
                       "reset 102/1001", "add 102/1001 0 \"Runtime - missing\"",
                       "add 102/1001 1 \"Fonts - installed\"", "show dialog 102", "run dialog 102",
                       "press 102/2", "end dialog 102 2", "destroy dialog 102"}));
  EXPECT_TRUE(Runs().empty());
}

// With no checks the component can never read as installed. Each Go runs it again and refreshes
// the list, where it still reads missing. The package never runs, no box is shown, and the exit
// status is still 0.
TEST_F(InstallRun, AComponentWithoutChecksRunsOnEveryInstallAndStaysMissing) {
  WriteConfiguration(std::string(kTexts) + "installation_completed=\"Done\"",
                     Component("Runtime", Installer("runtime", "exit 0"), ""));
  EXPECT_EQ(RunDialog("102 press 1000; 102 press 1000; 102 press 2"), port::ui::kIdCancel);
  EXPECT_EQ(Runs(), (std::vector<std::string>{"runtime", "runtime"}));
  EXPECT_TRUE(InOrder({"add 102/1001 0 \"Runtime - missing\"", "press 102/1000", "reset 102/1001",
                       "add 102/1001 0 \"Runtime - missing\"", "press 102/1000", "reset 102/1001",
                       "add 102/1001 0 \"Runtime - missing\"", "press 102/2", "end dialog 102 2"}));
  EXPECT_FALSE(LoggedStartingWith("box"));
  EXPECT_FALSE(LoggedStartingWith("create dialog 184"));  // the closing steps never run
  EXPECT_FALSE(MsiexecRan());
  EXPECT_EQ(status_, 0);
}

TEST_F(InstallRun, ExitCodesZeroAnd3010SucceedAndOneAsksWhetherToContinue) {
  const struct {
    int status;  // the installer's exit status; 194 is 3010, cut to eight bits
    bool success;
  } cases[] = {{0, true}, {194, true}, {1, false}, {2, false}};
  // Each case first removes the runs record and the Runtime marker, so a marker left by an earlier
  // case cannot make Runtime read as installed.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.status);
    std::filesystem::remove(folder_ / "runs");
    std::filesystem::remove(Marker("runtime"));
    // The installer makes its marker before it exits with the case's status, so Runtime reads
    // installed afterwards whatever its exit code. The complete message is padded with blanks, and
    // the expected box shows it trimmed.
    WriteConfiguration(kTexts, Component("Runtime",
                                         Installer("runtime", MakeMarker("runtime") + "exit " +
                                                                  std::to_string(c.status)),
                                         "runtime", "installcompletemessage=\"  Runtime is ready. \"") +
                                   Component("Fonts", Installer("fonts", "exit 0"), ""));
    // Success: the complete message, then the next component.  Failure: the
    // question at once; No stops the run.
    RunDialog(c.success ? "102 press 1000; box ok; 102 press 2" : "102 press 1000; box no; 102 press 2");
    // On success the completion message is boxed and answered OK, and Fonts, which has no checks,
    // runs next.
    if (c.success) {
      EXPECT_TRUE(InOrder({Box("Runtime is ready.", "0x40", "OK (script)"), "press 102/2"}));
      EXPECT_EQ(Runs(), (std::vector<std::string>{"runtime", "fonts"}));
    } else {
      // On failure the refresh still shows Runtime installed, because its marker exists: the list
      // follows the checks, not the exit code.
      EXPECT_TRUE(InOrder({Box("Installing Runtime failed. Continue?", "0x4", "No (script)"),
                           "add 102/1001 0 \"Runtime - installed\"", "add 102/1001 1 \"Fonts - missing\"",
                           "press 102/2"}));
      // On failure the completion message never appears, not even as a default answer.
      EXPECT_FALSE(Logged(Box("Runtime is ready.", "0x40", "OK (default)")));
      EXPECT_EQ(Runs(), std::vector<std::string>{"runtime"});  // No: the rest is left untouched
    }
    // Turning the log off, deleting it and turning it on again gives the next case an empty log,
    // so InOrder and Logged see only that case's lines.
    port::ui::SetHeadlessLog("");
    std::filesystem::remove(log_);
    port::ui::SetHeadlessLog(log_.string());
  }
}

// Runtime exits with 1 and makes no marker, so answering Yes carries on. Fonts runs and makes its
// marker, which leaves Runtime missing and Fonts installed, and the dialog stays open until Stop.
TEST_F(InstallRun, YesToTheQuestionGoesOnWithTheNextComponent) {
  WriteConfiguration(std::string(kTexts) + "installation_completed=\"\"",
                     Component("Runtime", Installer("runtime", "exit 1"), "runtime") +
                         Component("Fonts", Installer("fonts", MakeMarker("fonts")), "fonts"));
  RunDialog("102 press 1000; box yes; 102 press 2");
  EXPECT_EQ(Runs(), (std::vector<std::string>{"runtime", "fonts"}));
  EXPECT_TRUE(InOrder({Box("Installing Runtime failed. Continue?", "0x4", "Yes (script)"),
                       "add 102/1001 0 \"Runtime - missing\"", "add 102/1001 1 \"Fonts - installed\"",
                       "press 102/2", "end dialog 102 2"}));
}

// A path that does not exist cannot be started. This counts as a failure and raises the same
// question. Runs stays empty because no installer script ran.
TEST_F(InstallRun, AnInstallerThatCannotStartFails) {
  WriteConfiguration(kTexts, Component("Missing", "/nonexistent/installer", "missing"));
  RunDialog("102 press 1000; box yes; 102 press 2");
  EXPECT_TRUE(Logged(Box("Installing Missing failed. Continue?", "0x4", "Yes (script)")));
  EXPECT_TRUE(Runs().empty());
}

// For both answers the reboot question ends the install loop after Driver. Fonts never runs and
// the package is not reached.
TEST_F(InstallRun, AComponentThatMustRebootLeavesTheLoopAfterTheQuestion) {
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    std::filesystem::remove(folder_ / "runs");
    std::filesystem::remove(Marker("driver"));
    // restarts_ counts restart requests. It is reset for each case so that the accepting case sees
    // exactly one.
    restarts_ = 0;
    WriteConfiguration(std::string(kTexts) + "installation_completed=\"Run the product\"",
                       Component("Driver", Installer("driver", MakeMarker("driver")), "driver",
                                 "mustreboot=\"TRUE\"") +
                           Component("Fonts", Installer("fonts", "exit 0"), "fonts"));
    // The fake package is set up here as in the tests that do reach the closing steps, so
    // MsiexecRan staying false shows they were skipped.
    FakeMsiexec(0);
    const intptr_t result = RunDialog(std::string("102 press 1000; box ") + (accept ? "yes" : "no") + "; 102 press 2");
    EXPECT_EQ(Runs(), std::vector<std::string>{"driver"});  // the loop was left
    EXPECT_TRUE(Logged(Box("Restart now?", "0x24", accept ? "Yes (script)" : "No (script)")));
    EXPECT_FALSE(MsiexecRan());  // a restart, accepted or not: Fonts is still missing
    if (accept) {
      // The restart was asked for and the program ends: no list, no closing steps.
      EXPECT_EQ(restarts_, 1);
      EXPECT_EQ(result, port::ui::kIdOk);
      EXPECT_TRUE(InOrder({Box("Restart now?", "0x24", "Yes (script)"), "end dialog 102 1"}));
      EXPECT_FALSE(LoggedStartingWith("press 102/2"));
    } else {
      // Declining keeps the dialog open: the list is refreshed with Driver now installed, and Stop
      // ends it with kIdCancel.
      EXPECT_EQ(restarts_, 0);
      EXPECT_EQ(result, port::ui::kIdCancel);
      EXPECT_TRUE(InOrder({Box("Restart now?", "0x24", "No (script)"), "add 102/1001 0 \"Driver - installed\"",
                           "add 102/1001 1 \"Fonts - missing\"", "press 102/2"}));
    }
    port::ui::SetHeadlessLog("");
    std::filesystem::remove(log_);
    port::ui::SetHeadlessLog(log_.string());
  }
}

// In both cases nothing is left to install: there are no components at all, or one whose marker
// exists. With an empty script the closing steps run at once, dialog 184 appears and goes, and
// dialog 102 ends with 1 without ever being shown.
TEST_F(InstallRun, EveryComponentInstalledGoesStraightToTheClosingSteps) {
  const std::string installed = Component("Runtime", Installer("runtime", "exit 0"), "runtime");
  // The marker is written once, before the loop, and serves both cases.
  component_test::WriteScript(Marker("runtime"), "");
  const struct {
    const char *name;
    std::string components;
  } cases[] = {{"no components", ""}, {"every component installed", installed}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case removes msiexec.args so that it starts without the previous case's record.
    std::filesystem::remove(folder_ / "msiexec.args");
    WriteConfiguration(std::string(kTexts) + "installation_completed=\"Run the product\"", c.components);
    FakeMsiexec(0);
    EXPECT_EQ(RunDialog(""), port::ui::kIdOk);
    EXPECT_TRUE(MsiexecRan());
    EXPECT_TRUE(Runs().empty());
    EXPECT_EQ(status_, 0);
    // The dialog never showed, nor were its texts and banner set; only the
    // run's refresh filled the list.
    EXPECT_FALSE(LoggedStartingWith("text "));
    EXPECT_FALSE(LoggedStartingWith("image "));
    EXPECT_FALSE(Logged("show dialog 102"));
    EXPECT_TRUE(InOrder({"create dialog 102 \"Setrovin\"", "create dialog 184 \"Quarlex Install Package\"",
                         "show dialog 184", "destroy dialog 184", "end dialog 102 1", "destroy dialog 102"}));
    port::ui::SetHeadlessLog("");
    std::filesystem::remove(log_);
    port::ui::SetHeadlessLog(log_.string());
  }
}

// The completion text holds only blanks and a tab, which counts as empty. With no components the
// dialog ends with kIdOk, but neither dialog 184 nor the package runs.
TEST_F(InstallRun, ABlankCompletionTextEndsTheDialogWithoutThePackage) {
  WriteConfiguration(std::string(kTexts) + "installation_completed=\" \t \"", "");
  FakeMsiexec(0);
  EXPECT_EQ(RunDialog(""), port::ui::kIdOk);
  EXPECT_FALSE(MsiexecRan());
  EXPECT_FALSE(LoggedStartingWith("create dialog 184"));
}

// After Runtime installs, the closing steps fail. A box reports it, the package never runs, and
// the dialog stays open until Stop.
TEST_F(InstallRun, AFailedClosingStepKeepsTheDialogOpen) {
  // The package folder cannot be made: a file stands where it should be.
  component_test::WriteScript(packages_, "");
  WriteConfiguration(std::string(kTexts) + "installation_completed=\"Run the product\"",
                     Component("Runtime", Installer("runtime", MakeMarker("runtime")), "runtime"));
  FakeMsiexec(0);
  EXPECT_EQ(RunDialog("102 press 1000; 102 press 2"), port::ui::kIdCancel);
  EXPECT_TRUE(InOrder({"press 102/1000", Box("Failed to install one or more components", "0x10", "OK (default)"),
                       "press 102/2"}));
  EXPECT_FALSE(MsiexecRan());
  EXPECT_EQ(status_, 1);  // nothing was installed: the program does not report success
}

// The configuration holds the UTF-16 bytes of an unfinished tag, which cannot be parsed. RunDialog
// returns -1, and a quit message carrying -1 is left in the queue.
TEST_F(InstallRun, UnreadableConfigurationEndsTheProgram) {
  setup_test::WriteBytes(folder_ / "configuration.xml", setup_test::Utf16Bytes(u"<broken"));
  EXPECT_EQ(RunDialog(""), -1);
  // The reader's own message goes to the error service (the program's shows
  // it in a box), then the dialog's.
  EXPECT_EQ(errors_, std::vector<std::u16string>{u"Invalid configuration file, failed to parse XML elements."});
  EXPECT_TRUE(InOrder({Box("Failed to read configuration file.", "0x10", "OK (default)"), "end dialog 102 -1"}));
  port::ui::Message quit;
  ASSERT_TRUE(port::ui::PeekMessage(&quit));  // the quit is there for the loop outside
  EXPECT_EQ(quit.message, port::ui::kMsgQuit);
  EXPECT_EQ(static_cast<int32_t>(quit.wParam), -1);
}

}  // namespace

namespace {

// A shared sticky folder holds another user's quarlex_temp with files, and this user's zov-<euid>
// folder holds an earlier run's quarlex_temp. After an install the foreign files remain and only
// the user's own quarlex_temp is removed. The download folder is therefore chosen by user id under
// TMPDIR, not by a fixed name.
TEST_F(InstallRun, TheDownloadFolderIsTheUsersOwnNeverAFixedNameInASharedFolder) {
  namespace fs = std::filesystem;
  // A shared temp folder (like /tmp) holding another user's "quarlex_temp".
  const fs::path shared = folder_ / "shared";
  fs::create_directories(shared / "quarlex_temp" / "sub");
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  component_test::WriteScript(shared / "quarlex_temp" / "theirs.txt", "");
  component_test::WriteScript(shared / "quarlex_temp" / "sub" / "theirs.txt", "");
  // When run as root, the test hands the foreign tree to uid 65534 so that it is not owned by the
  // running user. lchown changes the entries themselves and does not follow links.
  if (geteuid() == 0) {
    for (const auto &entry : fs::recursive_directory_iterator(shared / "quarlex_temp"))
      ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(lchown((shared / "quarlex_temp").c_str(), 65534, 65534), 0);
  }
  // This user's own download folder from an earlier run.
  const fs::path own = shared / ("zov-" + std::to_string(geteuid()));
  fs::create_directories(own / "quarlex_temp");
  // owner_all leaves the user's own folder open to its owner only.
  fs::permissions(own, fs::perms::owner_all);
  component_test::WriteScript(own / "quarlex_temp" / "mine.txt", "");

  // These three are unset so that TMPDIR alone names the base folder.
  for (const char *name : {"VEVUZID", "TMP", "TEMP"}) environment_.Set(name, nullptr);
  environment_.Set("TMPDIR", shared.c_str());
  // The fixture's tempFolder service is swapped for the default one, so the real lookup is what
  // gets tested. It yields the user's own folder with a trailing slash.
  CurrentSetupServices().tempFolder = DefaultSetupServices().tempFolder;
  EXPECT_EQ(CurrentSetupServices().tempFolder(), setup_test::U16(own) + u"/");

  WriteConfiguration(kTexts, Component("Runtime", Installer("runtime", MakeMarker("runtime")), "runtime"));
  EXPECT_EQ(RunDialog("102 press 1000"), port::ui::kIdOk);
  EXPECT_EQ(Runs(), std::vector<std::string>{"runtime"});
  EXPECT_TRUE(fs::exists(shared / "quarlex_temp" / "theirs.txt"));
  EXPECT_TRUE(fs::exists(shared / "quarlex_temp" / "sub" / "theirs.txt"));
  EXPECT_FALSE(fs::exists(own / "quarlex_temp"));  // the own one is cleared
}

}  // namespace
