/*
 * Copies the installer database resource out of the program file into a package file in the user's
 * private temp folder, runs it with the Windows Installer through msi_component and turns its exit
 * code into the program's status. Package names join the process id and a random number, both in
 * hex. A name that is already taken is replaced by a fresh one, up to kPackageNameAttempts tries.
 * PackageFile ties the package's removal to scope, so once its path is set, every return or throw
 * after that point deletes the file.
 */
#include "package_run.h"

#include <random>

#include "components.h"
#include "configuration.h"
#include "port/port_env.h"
#include "port/port_file.h"
#include "port/port_rawfile.h"
#include "port/port_thread.h"
#include "port/ui/ui_window.h"
#include "setup_boxes.h"
#include "setup_text.h"

namespace {

constexpr char16_t kPackageResource[] = u"QUARLEX_FILE";
// Fresh names tried before the package folder is given up.
constexpr int kPackageNameAttempts = 100;
// The wait for the Windows Installer sleeps this long between its looks.
constexpr uint32_t kInstallerPollMilliseconds = 5;

port::ui::ControlTemplate Label(std::u16string text, int16_t x, int16_t y, int16_t cx, int16_t cy) {
  port::ui::ControlTemplate control;
  control.kind = port::ui::Kind::Static;
  control.text = std::move(text);
  control.x = x, control.y = y, control.cx = cx, control.cy = cy;
  control.flags = port::ui::kFlagCenter;
  return control;
}

// Lowercase hex with no leading zeros, built from the lowest digit upward; the do-while makes 0
// give "0". For example, 255 gives 'f', then 15 gives 'f', then stops at 0: "ff".
std::string Hex(uint32_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return text;
}

// One random_device serves every call, so each attempt draws a new number; for example, process id
// 500 gives "setrovin-1f4-<random hex>.msi".
std::string NewPackageName() {
  static std::random_device device;
  return "setrovin-" + Hex(port::ProcessId()) + "-" + Hex(static_cast<uint32_t>(device())) + ".msi";
}

// Removes the package once the Windows Installer is done with it, whatever
// way the run ends.
class PackageFile {
 public:
  PackageFile() = default;
  // Only a path given by Set is removed, and Set is called only after a complete extraction, so a
  // failed or colliding attempt leaves nothing to delete here.
  ~PackageFile() {
    if (!path_.empty()) port::RemoveFile(path_);
  }
  PackageFile(const PackageFile &) = delete;
  PackageFile &operator=(const PackageFile &) = delete;
  void Set(const std::string &path) { path_ = path; }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

port::ui::DialogTemplate AlertDialogTemplate() {
  port::ui::DialogTemplate t;
  t.id = 184;
  t.caption = u"Quarlex Install Package";
  t.cx = 186;
  t.cy = 36;
  t.controls = {Label(u"Preparing installation package. Please wait...", 7, 14, 172, 8)};
  return t;
}

std::string PackageFolder() { return port::UserPrivateTempFolder(); }

int32_t ExitStatusOfInstaller(uint32_t exitCode) {
  if (exitCode == 0 || exitCode == 3010) return kPackageRunSucceeded;
  // The low eight bits are all an exit status keeps, so a code such as 256 (0x100) would read as
  // 0, which is success; it becomes 1. A code such as 1603 (0x643) is returned unchanged.
  if ((exitCode & 0xFF) == 0) return 1;
  return static_cast<int32_t>(exitCode);
}

int32_t RunInstallerDatabase(const std::string &programFile, const std::u16string &arguments,
                             BinaryResourceTable &table) {
  // The main window is hidden before the scan, so it stays hidden on every path that follows, the
  // failures included.
  if (port::ui::Hwnd main = port::ui::MainWindow()) port::ui::ShowWindow(main, port::ui::Show::Hide);

  port::RawFile program;
  // The program file is opened once here and shared by every extraction attempt below.
  if (program.OpenRead(programFile) != port::RawFile::OpenResult::Ok) throw SetupFileError{programFile, false};
  if (ScanBinaryResources(programFile, table) != 0) {
    setup::ReportFailure("Fatal Error: While collecting binary reasource info");
    return kPackageNotRun;
  }

  const std::string folder = PackageFolder();
  // With no private folder there is nowhere to put the package, so the run stops with a file
  // error.
  if (folder.empty()) throw SetupFileError{"", false};
  CAlertDlg alert;
  alert.Create();
  port::ui::ShowWindow(alert.Window(), port::ui::Show::Show);

  PackageFile package;
  // The loop ends only when a path is set; a colliding name goes back through continue, which
  // still advances attempt.
  for (int attempt = 0; package.path().empty(); ++attempt) {
    const std::string path = folder + "/" + NewPackageName();
    int found = 1;
    try {
      found = ExtractBinaryResource(kPackageResource, program, setup::Utf8ToUtf16(path), table);
    } catch (const SetupFileError &error) {
      // Only an error for a file that already exists is retried, and only while tries remain. Any
      // other error, or the last collision, propagates with the package path still empty.
      if (error.exists && attempt + 1 < kPackageNameAttempts) continue;
      throw;
    }
    if (found != 0) {
      setup::ReportFailure("Fatal Error: While extracting msi");
      return kPackageNotRun;
    }
    package.Set(path);
  }
  // The wait window stays up only while the package is copied, not while the installer runs.
  alert.Destroy();

  msi_component installer;
  installer.packagePath = ExpandPathMacros(setup::Utf8ToUtf16(package.path()));
  installer.commandParameters = arguments;
  if (!installer.Exec()) {
    setup::ShowErrorBox(u"The Windows Installer could not be started.");
    return kPackageNotRun;
  }
  while (installer.IsExecuting()) port::Sleep(kInstallerPollMilliseconds);
  const uint32_t exitCode = installer.GetExitCode();
  const int32_t status = ExitStatusOfInstaller(exitCode);
  if (status != kPackageRunSucceeded) {
    setup::ShowErrorBox(u"The Windows Installer ended with exit code " + setup::Utf8ToUtf16(std::to_string(exitCode)) +
                        u".");
  }
  // The package file is removed here, when package leaves scope, after the installer is done with
  // it.
  return status;
}
