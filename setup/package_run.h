// The closing steps of a successful install run: the product's installer
// database, stored in the program file as the resource BINARY/QUARLEX_FILE,
// is copied into a package file and run with the Windows Installer.
#pragma once
#include <cstdint>
#include <string>

#include "binary_resources.h"
#include "port/ui/ui_dialog.h"

// The wait window shown while the package is copied (dialog 184).
port::ui::DialogTemplate AlertDialogTemplate();

class CAlertDlg : public port::ui::Dialog {
 public:
  CAlertDlg() : port::ui::Dialog(AlertDialogTemplate()) {}
};

// Statuses the program ends with after the closing steps.
constexpr int32_t kPackageRunSucceeded = 0;
constexpr int32_t kPackageNotRun = 1;  // nothing was run

// The folder that receives the package: the user's private temp folder
// (port::UserPrivateTempFolder).  Empty when there is none.
std::string PackageFolder();

// The status the program ends with for an exit code of the Windows
// Installer: 0 for 0 and 3010 (success, and success that asks for a
// restart), else the code itself, or 1 for a code whose low eight bits (all
// an exit status keeps here) are 0.
int32_t ExitStatusOfInstaller(uint32_t exitCode);

// Runs the installer database of programFile (kRunningProgramFile for this
// program): hides the main window, scans the file's binary resources into the
// table, copies QUARLEX_FILE into a new package file in PackageFolder()
// while the wait window shows, runs "msiexec /I "package" arguments", waits
// for it, removes the package and judges the Windows Installer's exit code.
// A failed scan or a missing resource is written to standard output and
// shown in an error box; so is a Windows Installer that cannot be started or
// that reports failure.  Returns the status the program ends with
// (kPackageRunSucceeded, kPackageNotRun or ExitStatusOfInstaller's).  Throws
// SetupFileError when a file cannot be opened, read or written, and
// ExitCodeUnavailable when the Windows Installer's exit code cannot be read.
int32_t RunInstallerDatabase(const std::string &programFile, const std::u16string &arguments,
                             BinaryResourceTable &table);
