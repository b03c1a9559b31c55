// The built program, run as a person runs it: a copy of setrovin carrying
// resources made by the test (configuration, banner, installer database),
// on the headless back end, with installers, a Windows Installer and a
// system manager that are small scripts of the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "image_test_support.h"
#include "program.h"
#include "run_test_support.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using image_test::Resource;

struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

// Fixture of the whole-program tests. Run puts folder_/bin first on PATH, so the scripts written
// there answer as systemctl and msiexec. The three subfolders made beside bin become the child's
// VEVUZID, QUARLEX_REGISTRY_DIR and QUARLEX2.
class Program : public setup_test::SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    // Each subfolder is named by Run's environment, so all of them must exist before the program
    // starts.
    for (const char *sub : {"bin", "tmp", "registry", "user"}) fs::create_directories(folder_ / sub);
    // The system manager must never be reached; if it were, this one only
    // records the request.
    component_test::WriteScript(folder_ / "bin" / "systemctl",
                                "echo \"$@\" >> '" + (folder_ / "systemctl.calls").string() + "'\n");
    // The installer that Runtime() names through #APPPATH. It creates "marker" in its own folder,
    // which is the file Runtime's installed check looks for. A run that executes it therefore
    // turns the component from missing to installed.
    component_test::WriteScript(folder_ / "inst.sh", "touch \"$(dirname \"$0\")/marker\"\n");
    // Every test starts with an msiexec that succeeds. A test that wants a failure calls
    // MsiexecExits again after SetUp, which overwrites this script.
    MsiexecExits(0);
  }

  // The fake msiexec prints each argument on its own line to msiexec.args. It copies its second
  // argument, the package path after "/I", to msiexec.package. It then exits with status. The copy
  // is needed because the program removes the extracted package once msiexec returns.
  void MsiexecExits(int status) {
    component_test::WriteScript(folder_ / "bin" / "msiexec",
                                "printf '%s\\n' \"$@\" > '" + (folder_ / "msiexec.args").string() + "'\n" +
                                    "cp \"$2\" '" + (folder_ / "msiexec.package").string() + "'\n" +
                                    "exit " + std::to_string(status) + "\n");
  }

  // A copy of the program in the test's folder with these resources.
  void MakeProgram(const std::string &configuration, const std::string &package) {
    // The configuration resource holds UTF-16 bytes, converted from the UTF-8 XML that
    // Configuration() builds.
    const std::string bytes = setup_test::Utf16Bytes(setup::Utf8ToUtf16(configuration));
    const std::string banner = image_test::ReadFile(fs::path(ZOV_SETUP_FIXTURES) / "package" / "banner.bmp");
    const fs::path image = folder_ / "resources.res";
    // Three resources go into one packed file: the configuration, the fixture banner and the
    // package bytes under QUARLEX_FILE. The test without a package shows the run fails when
    // QUARLEX_FILE is absent.
    image_test::Pack(folder_ / "resources",
                     {{"CUSTOM", "RES_CONFIGURATION", 1033, bytes},
                      {"CUSTOM", "RES_BANNER", 1033, banner},
                      {"BINARY", "QUARLEX_FILE", 1033, package}},
                     image);
    // Resources are added to a copy, so the built ZOV_SETROVIN stays unchanged for the symbol test
    // and for other tests.
    program_ = folder_ / "setrovin";
    fs::copy_file(ZOV_SETROVIN, program_, fs::copy_options::overwrite_existing);
    // objcopy first removes any .zovres section and then adds the packed file under that name. The
    // noload and readonly flags carry the data in the file without loading it as program data.
    // Paths are single-quoted for the shell.
    const std::string command = std::string(ZOV_OBJCOPY) + " --remove-section .zovres --add-section .zovres='" +
                                image.string() + "' --set-section-flags .zovres=noload,readonly '" +
                                program_.string() + "'";
    // A failing ASSERT here ends only MakeProgram; the message shows the exact command that
    // failed.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // Starts program_ with the arguments in an environment built from scratch, with stdin from
  // /dev/null and stdout and stderr going to files. It polls for up to 120 seconds and returns the
  // exit code with both outputs. An empty script leaves the headless back end unscripted; the
  // first test relies on Enter pressing Install then.
  Outcome Run(const std::vector<std::string> &arguments, const std::string &script = "") {
    std::vector<std::string> args = {program_.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // Only these variables, plus the kept ones below, reach the child. The tester's own PATH, temp
    // or display settings therefore cannot change the outcome.
    std::vector<std::string> env = {
        "PATH=" + (folder_ / "bin").string() + ":/usr/bin:/bin",
        "ZOV_UI=headless",
        "ZOV_UI_LOG=" + (folder_ / "ui.log").string(),
        "ZOV_UI_SCRIPT=" + script,
        "VEVUZID=" + (folder_ / "tmp").string(),
        "QUARLEX_REGISTRY_DIR=" + (folder_ / "registry").string(),
        "QUARLEX2=" + (folder_ / "user").string(),
        "QUARLEX_TEST_MODE=1",
    };
    // Sanitizer options and locale settings pass through only when the test process itself has
    // them set.
    for (const char *keep : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "LANG", "LC_ALL"})
      if (const char *value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);
    const fs::path out = folder_ / "stdout", err = folder_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Both output files are truncated, so each Run reads only its own child's output.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group id 0 makes the child lead a new group numbered by its pid. kill(-pid) at the deadline
    // then reaches the program and everything it started, such as installers and msiexec.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    // The char* entries point into args and env, so those vectors must outlive posix_spawn. The
    // trailing nullptr ends each array as execve requires.
    auto pointers = [](std::vector<std::string> &list) {
      std::vector<char *> p;
      for (auto &item : list) p.push_back(item.data());
      p.push_back(nullptr);
      return p;
    };
    auto argv = pointers(args), envp = pointers(env);
    // The working directory is switched to folder_ only around the spawn, so the child starts
    // there and the test process gets its own directory back at once.
    const fs::path before = fs::current_path();
    fs::current_path(folder_);
    pid_t pid = -1;
    // argv[0] is a full path, so no PATH search is involved. A nonzero result means no child
    // exists, and the returned Outcome keeps -1 and empty output.
    const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    fs::current_path(before);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    Outcome outcome;
    if (failed) return outcome;
    // The loop polls with WNOHANG every 20 ms instead of blocking, so a program that hangs can be
    // stopped at the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        // Kills the whole process group, then reaps the child so it does not linger. The output
        // files are not read in this case.
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end";
        return outcome;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Death by a signal gives -1. A program that returns -1 is seen here as 255, because only the
    // low 8 bits of the status survive.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = image_test::ReadFile(out);
    outcome.err = image_test::ReadFile(err);
    return outcome;
  }

  // One install configuration whose captions and messages are the texts the tests look for in the
  // log, such as "Demo Setup" and "Restart now?". The components are inserted verbatim, and more
  // adds attributes to the configuration element.
  static std::string Configuration(const std::string &components, const std::string &more = "") {
    return "<configurations><configuration lcid=\"\" type=\"install\" dialog_caption=\"Demo Setup\" "
           "dialog_message=\"Installs the demo.\" install_caption=\"Install\" cancel_caption=\"Cancel\" "
           "status_installed=\"- installed\" status_notinstalled=\"- missing\" "
           "failed_exec_command_continue=\"%s failed. Continue?\" reboot_required=\"Restart now?\" "
           "installation_completed=\"Go\" " + more + "><components>" + components +
           "</components></configuration></configurations>";
  }
  // A cmd component that runs inst.sh and counts as installed once #APPPATH/marker exists. more
  // adds attributes such as mustreboot.
  static std::string Runtime(const std::string &more = "") {
    return "<component type=\"cmd\" command=\"sh #APPPATH/inst.sh\" description=\"Runtime\" " + more +
           "><installedcheck type=\"check_file\" filename=\"#APPPATH/marker\" fileversion=\"\" "
           "comparison=\"version\"/></component>";
  }
  // Each call rereads the log file, so a check sees everything the child wrote up to its end.
  std::vector<std::string> Log() const { return run_test::LogLines(folder_ / "ui.log"); }
  // Only a whole-line match counts; a line that merely contains the text is not enough.
  bool Logged(const std::string &line) const {
    const auto lines = Log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // One entry per argument, since the fake msiexec prints each argument on its own line.
  std::vector<std::string> MsiexecArguments() const {
    std::vector<std::string> lines;
    std::istringstream in(image_test::ReadFile(folder_ / "msiexec.args"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The raw log, used in failure messages.
  std::string LogText() const { return image_test::ReadFile(folder_ / "ui.log"); }

  fs::path program_;
};

// The arguments mix a space, double quotes and a trailing backslash. Each must reach msiexec
// unchanged after "/I" and the path of the extracted package.
TEST_F(Program, InstallsFromItsOwnResourcesAndHandsItsArgumentsToTheWindowsInstaller) {
  const std::string package = image_test::Pattern(70000, 9);
  MakeProgram(Configuration(Runtime()), package);
  const std::vector<std::string> arguments = {"/qn", "TARGETDIR=/opt/my app", "say \"hi\"", "back\\slash\\"};
  const Outcome outcome = Run(arguments);  // no script: Enter presses Install
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err << LogText();
  EXPECT_TRUE(fs::exists(folder_ / "marker"));
  const std::vector<std::string> received = MsiexecArguments();
  // The "/I" switch and the package path come before the program's own arguments, hence the extra
  // two.
  ASSERT_EQ(received.size(), 2 + arguments.size()) << LogText();
  EXPECT_EQ(received[0], "/I");
  // The package is extracted into the folder named by VEVUZID, which Run sets to folder_/tmp.
  EXPECT_EQ(fs::path(received[1]).parent_path(), folder_ / "tmp");
  EXPECT_EQ(std::vector<std::string>(received.begin() + 2, received.end()), arguments);
  EXPECT_TRUE(image_test::ReadFile(folder_ / "msiexec.package") == package);
  EXPECT_FALSE(fs::exists(received[1]));  // the package is gone again
  // The component is listed first as missing and later as installed, which shows inst.sh ran
  // between the two listings.
  for (const std::string line :
       {"text dialog 102 \"Demo Setup\"", "text 102/1003 \"Installs the demo.\"", "image 102/1004 6x4",
        "add 102/1001 0 \"Runtime - missing\"", "add 102/1001 0 \"Runtime - installed\"",
        "create dialog 184 \"Quarlex Install Package\"", "end dialog 102 1"})
    EXPECT_TRUE(Logged(line)) << line << "\n" << LogText();
  EXPECT_FALSE(fs::exists(folder_ / "systemctl.calls"));
}

// Replaces the default msiexec after MakeProgram, so the installer's exit code becomes the
// program's exit status and a box reports it.
TEST_F(Program, AFailingWindowsInstallerGivesItsCodeAsTheExitStatus) {
  MakeProgram(Configuration(""), "package");
  MsiexecExits(67);
  const Outcome outcome = Run({});
  EXPECT_EQ(outcome.exitCode, 67) << outcome.err;
  EXPECT_TRUE(Logged("box \"setrovin\" \"The Windows Installer ended with exit code 67.\" style 0x10 -> OK (default)"))
      << LogText();
}

// The script presses control 1000 of dialog 102 and answers Yes to the restart question that
// mustreboot raises. With QUARLEX_TEST_MODE=1 the restart is only written to stderr. The program
// then ends without calling systemctl or msiexec.
TEST_F(Program, ARestartIsOnlyRecordedInTestModeAndEndsTheProgram) {
  MakeProgram(Configuration(Runtime("mustreboot=\"true\"")), "package");
  const Outcome outcome = Run({}, "102 press 1000; box yes");
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_TRUE(Logged("box \"setrovin\" \"Restart now?\" style 0x24 -> Yes (script)")) << LogText();
  EXPECT_NE(outcome.err.find("Restart requested: not restarting in test mode"), std::string::npos) << outcome.err;
  EXPECT_FALSE(fs::exists(folder_ / "systemctl.calls"));
  EXPECT_FALSE(fs::exists(folder_ / "msiexec.args"));  // no product installer while a restart is due
}

// A configuration.xml beside the program takes precedence over the built-in resource. Here it
// holds only an opening tag, so reading fails and Runtime is never installed.
TEST_F(Program, AConfigurationBesideTheProgramReplacesTheBuiltInOne) {
  MakeProgram(Configuration(Runtime()), "package");
  setup_test::WriteBytes(folder_ / "configuration.xml", setup_test::Utf16Bytes(u"<configurations>"));
  const Outcome outcome = Run({});
  EXPECT_EQ(outcome.exitCode, 255) << outcome.err;  // -1
  EXPECT_TRUE(Logged("box \"setrovin\" \"Failed to read configuration file.\" style 0x10 -> OK (default)"))
      << LogText();
  EXPECT_FALSE(fs::exists(folder_ / "marker"));
}

// Rebuilds the resources with the configuration but without QUARLEX_FILE. --update-section
// replaces the contents of the .zovres section that MakeProgram added, so that section must
// already exist.
TEST_F(Program, WithoutAPackageTheRunSaysSoAndFails) {
  MakeProgram(Configuration(""), "package");
  const fs::path image = folder_ / "bare.res";
  image_test::Pack(folder_ / "bare",
                   {{"CUSTOM", "RES_CONFIGURATION", 1033,
                     setup_test::Utf16Bytes(setup::Utf8ToUtf16(Configuration("")))},
                    {"BINARY", "OTHER", 0, "other"}},
                   image);
  const std::string command = std::string(ZOV_OBJCOPY) + " --update-section .zovres='" + image.string() + "' '" +
                              program_.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Outcome outcome = Run({});
  EXPECT_EQ(outcome.exitCode, 1);
  // The missing package is reported on stdout with exit status 1, and msiexec is never started.
  EXPECT_EQ(outcome.out, "Fatal Error: While extracting msi\n");
  EXPECT_FALSE(fs::exists(folder_ / "msiexec.args"));
}

// nm -D --defined-only lists the dynamic symbols the built program defines itself. Requiring a
// space before each name and a newline after it matches whole symbol names, not prefixes.
TEST_F(Program, TheUnicodeHelpersAreInTheDynamicSymbolTable) {
  const fs::path symbols = folder_ / "symbols";
  const std::string command = "nm -D --defined-only '" + std::string(ZOV_SETROVIN) + "' > '" + symbols.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string text = image_test::ReadFile(symbols);
  for (const char *name : {"xiu8_CharCnt", "xiua_UTF8toUTF16", "xiux_strToUChars", "xmtx_lock"})
    EXPECT_NE(text.find(std::string(" ") + name + "\n"), std::string::npos) << name;
}

}  // namespace
