// Starting and following components' installers: real processes (shell
// scripts play the installers), the working folder of batch command lines,
// the Windows Installer and documents opened through the desktop.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "component_test_support.h"
#include "components.h"
#include "setup_test_support.h"

namespace {

using component_test::Environment;
using component_test::ReadText;
using component_test::WriteScript;
using setup_test::SetupTest;
using setup_test::U16;
namespace fs = std::filesystem;

// Waits for the installer to end, as the install run does, but pausing
// between looks and giving up after a while.
bool WaitForEnd(component &installer) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (installer.IsExecuting()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool WaitForFile(const fs::path &path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The path with every "/" turned into "\", as a Windows configuration
// writes it.
std::u16string WindowsForm(const fs::path &path) {
  std::u16string text = U16(path);
  for (char16_t &c : text) {
    if (c == u'/') c = u'\\';
  }
  return text;
}

class ComponentProcess : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    record_ = folder_ / "record.txt";
    environment_.Set("QX_RECORD", record_.c_str());
  }

  // A script that records its folder, its arguments and its standard input.
  void WriteRecorder(const fs::path &path) {
    WriteScript(path, "{ pwd; printf '%s\\n' \"$@\"; readlink /proc/$$/fd/0; } > \"$QX_RECORD\"\n");
  }
  std::string Recorded() const { return ReadText(record_); }

  fs::path record_;
  Environment environment_;
};

TEST_F(ComponentProcess, ExitCodes) {
  const struct {
    int status;
    uint32_t code;
  } cases[] = {{0, 0}, {1, 1}, {194, 3010}, {3, 3}};
  for (const auto &c : cases) {
    const fs::path script = folder_ / ("exit" + std::to_string(c.status) + ".sh");
    WriteScript(script, "exit " + std::to_string(c.status) + "\n");
    cmd_component installer;
    installer.commandLine = U16(script);
    ASSERT_TRUE(installer.Exec()) << c.status;
    EXPECT_GT(installer.processInformation.processId(), 0);
    ASSERT_TRUE(WaitForEnd(installer));
    EXPECT_EQ(installer.GetExitCode(), c.code);
    EXPECT_EQ(installer.GetExitCode(), c.code);  // read again, same answer
    EXPECT_FALSE(installer.IsExecuting());
  }
}

TEST_F(ComponentProcess, ALongRunningInstallerIsExecutingUntilItEnds) {
  const fs::path script = folder_ / "slow.sh";
  const fs::path stop = folder_ / "stop";
  // Ends by itself after about thirty seconds should the test not stop it.
  WriteScript(script,
              "i=0\n"
              "while [ ! -e \"$1\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
              "exit 7\n");
  cmd_component installer;
  installer.commandLine = U16(script) + u" " + U16(stop);
  ASSERT_TRUE(installer.Exec());
  EXPECT_TRUE(installer.IsExecuting());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(installer.IsExecuting());
  EXPECT_THROW(installer.GetExitCode(), ExitCodeUnavailable);  // not yet there
  setup_test::WriteBytes(stop, "");
  ASSERT_TRUE(WaitForEnd(installer));
  EXPECT_EQ(installer.GetExitCode(), 7u);
}

TEST_F(ComponentProcess, WithoutAStartedInstallerThereIsNoExitCode) {
  cmd_component installer;
  EXPECT_FALSE(installer.IsExecuting());
  EXPECT_THROW(installer.GetExitCode(), ExitCodeUnavailable);
  for (const char16_t *line : {u"", u"   ", u"/no/such/installer.sh", u"no-such-installer-on-path"}) {
    installer.commandLine = line;
    EXPECT_FALSE(installer.Exec()) << setup::Utf16ToUtf8(line);
    EXPECT_FALSE(installer.IsExecuting());
    EXPECT_THROW(installer.GetExitCode(), ExitCodeUnavailable);
  }
  // A failed start forgets the installer started before it.
  const fs::path script = folder_ / "ok.sh";
  WriteScript(script, "exit 0\n");
  installer.commandLine = U16(script);
  ASSERT_TRUE(installer.Exec());
  ASSERT_TRUE(WaitForEnd(installer));
  EXPECT_EQ(installer.GetExitCode(), 0u);
  installer.commandLine = u"/no/such/installer.sh";
  EXPECT_FALSE(installer.Exec());
  EXPECT_THROW(installer.GetExitCode(), ExitCodeUnavailable);
  EXPECT_EQ(installer.processInformation.processId(), 0);
}

TEST(WorkingFolderOf, EveryPieceOfTheProgramPathButTheLast) {
  const struct {
    const char16_t *commandLine;
    const char16_t *folder;
  } cases[] = {
      {u"C:\\dir\\setup.exe /q", u"C:\\dir\\"},
      {u"setup.exe", u""},
      {u"", u""},
      {u"\"\"", u""},
      {u"dir\\", u""},  // the last piece is "dir"
      {u"a/b\\c", u"a\\b\\"},
      {u"/opt/qx/install.bat --prefix=/usr/local", u"\\opt\\qx\\"},  // an absolute path stays absolute
      {u"\\\\server\\share\\x.bat", u"\\server\\share\\"},
      {u"C:\\dir\\\\sub\\setup.bat", u"C:\\dir\\sub\\"},  // empty pieces dropped
      {u"C:\\dir\\tool.exe D:\\data\\x.bat", u"C:\\dir\\"},  // arguments do not count
      {u"tool D:\\data\\x.bat", u""},
      {u"\"C:\\Program Files\\qx\\setup.bat\" /s", u"C:\\Program Files\\qx\\"},
      {u"  \"/opt/my tools\"/run.bat", u"\\opt\\my tools\\"},
  };
  for (const auto &c : cases) EXPECT_EQ(WorkingFolderOf(c.commandLine), c.folder) << setup::Utf16ToUtf8(c.commandLine);
}

TEST_F(ComponentProcess, BatchCommandLinesRunDetachedInTheirOwnFolder) {
  const fs::path sub = folder_ / "sub";
  WriteRecorder(sub / "install.bat");
  WriteRecorder(folder_ / "tool.sh");
  WriteRecorder(sub / "TOOL.BAT");
  WriteRecorder(folder_ / "my tools" / "run.bat");
  const std::string here = fs::current_path().string();
  const struct {
    std::u16string commandLine;
    std::string record;
  } cases[] = {
      {U16(sub / "install.bat") + u" a b", sub.string() + "\na\nb\n/dev/null\n"},
      {WindowsForm(sub / "install.bat") + u" /q", sub.string() + "\n/q\n/dev/null\n"},
      {u"\"" + U16(folder_ / "my tools" / "run.bat") + u"\" --to=/usr/local",
       (folder_ / "my tools").string() + "\n--to=/usr/local\n/dev/null\n"},
      // ".bat" among the arguments is enough; the folder is the program's.
      {U16(folder_ / "tool.sh") + u" sub/x.bat", folder_.string() + "\nsub/x.bat\n/dev/null\n"},
  };
  for (const auto &c : cases) {
    fs::remove(record_);
    cmd_component installer;
    installer.commandLine = c.commandLine;
    ASSERT_TRUE(installer.Exec()) << setup::Utf16ToUtf8(c.commandLine);
    ASSERT_TRUE(WaitForEnd(installer));
    EXPECT_EQ(Recorded(), c.record) << setup::Utf16ToUtf8(c.commandLine);
  }

  // Other command lines, ".BAT" among them, run in our own folder.
  for (const fs::path &program : {folder_ / "tool.sh", sub / "TOOL.BAT"}) {
    fs::remove(record_);
    cmd_component installer;
    installer.commandLine = U16(program) + u" y.BAT";
    ASSERT_TRUE(installer.Exec());
    ASSERT_TRUE(WaitForEnd(installer));
    EXPECT_EQ(Recorded().substr(0, here.size() + 1), here + "\n") << program;
  }

  // A batch command line whose folder is gone cannot start.
  cmd_component installer;
  installer.commandLine = U16(folder_ / "gone" / "install.bat");
  EXPECT_FALSE(installer.Exec());
}

TEST_F(ComponentProcess, CommandLinesAboveTheLimitAreRefused) {
  const fs::path script = folder_ / "length.sh";
  WriteScript(script, "echo ${#1} > \"$QX_RECORD\"\n");
  const std::u16string program = U16(script) + u" ";
  const size_t padding = kMaxCommandLine - program.size();
  cmd_component installer;
  installer.commandLine = program + std::u16string(padding, u'x');
  ASSERT_EQ(installer.commandLine.size(), 2047u);
  ASSERT_TRUE(installer.Exec());
  ASSERT_TRUE(WaitForEnd(installer));
  EXPECT_EQ(Recorded(), std::to_string(padding) + "\n");

  fs::remove(record_);
  installer.commandLine += u'x';
  EXPECT_FALSE(installer.Exec());
  EXPECT_THROW(installer.GetExitCode(), ExitCodeUnavailable);
  EXPECT_FALSE(fs::exists(record_));

  // The command line ends at a NUL: what follows is neither run nor counted.
  installer.commandLine = program + u"abc" + std::u16string(1, u'\0') + std::u16string(3000, u'y');
  ASSERT_TRUE(installer.Exec());
  ASSERT_TRUE(WaitForEnd(installer));
  EXPECT_EQ(Recorded(), "3\n");
}

TEST_F(ComponentProcess, PackagesRunWithTheWindowsInstaller) {
  const fs::path installer = folder_ / "bin" / "msiexec";
  WriteScript(installer, "printf '%s\\n' \"$@\" > \"$QX_RECORD\"\nexit 194\n");
  // The program QUARLEX_MSIEXEC names.
  environment_.Set("QUARLEX_MSIEXEC", installer.c_str());
  msi_component package;
  package.packagePath = WindowsForm(folder_ / "my packages" / "product.msi");
  package.commandParameters = u"/qn REBOOT=\"Really Suppress\"";
  ASSERT_TRUE(package.Exec());
  ASSERT_TRUE(WaitForEnd(package));
  EXPECT_EQ(package.GetExitCode(), 3010u);
  EXPECT_EQ(Recorded(),
            "/I\n" + (folder_ / "my packages" / "product.msi").string() + "\n/qn\nREBOOT=Really Suppress\n");

  // Else "msiexec" on PATH; empty parameters add no argument.
  environment_.Set("QUARLEX_MSIEXEC", nullptr);
  const char *path = std::getenv("PATH");
  environment_.Set("PATH", ((folder_ / "bin").string() + ":" + (path ? path : "")).c_str());
  package.commandParameters.clear();
  fs::remove(record_);
  ASSERT_TRUE(package.Exec());
  ASSERT_TRUE(WaitForEnd(package));
  EXPECT_EQ(Recorded(), "/I\n" + (folder_ / "my packages" / "product.msi").string() + "\n");

  // Without one the package cannot be started.
  environment_.Set("PATH", (folder_ / "empty").c_str());
  EXPECT_FALSE(package.Exec());
}

TEST_F(ComponentProcess, DocumentsOpenThroughTheDesktop) {
  WriteScript(folder_ / "bin" / "xdg-open", "printf '%s\\n' \"$@\" > \"$QX_RECORD\"\n");
  environment_.Set("PATH", (folder_ / "bin").c_str());
  openfile_component document;
  document.filePath = WindowsForm(folder_ / "docs" / "read me.html");
  ASSERT_TRUE(document.Exec());
  EXPECT_FALSE(document.IsExecuting());
  EXPECT_EQ(document.GetExitCode(), 0u);
  ASSERT_TRUE(WaitForFile(record_));
  // The opener may still be writing; wait for the whole line.
  const std::string expected = (folder_ / "docs" / "read me.html").string() + "\n";
  for (int i = 0; i < 1000 && Recorded() != expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Recorded(), expected);

  environment_.Set("PATH", (folder_ / "empty").c_str());
  EXPECT_FALSE(document.Exec());
  EXPECT_EQ(document.GetExitCode(), 0u);
}

}  // namespace
