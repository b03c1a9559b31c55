// The prerequisite components of an install configuration, their installed
// checks and their download settings, as the configuration reader fills them,
// with the operations that start a component's installer, follow it and ask
// whether the component is present already.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace port {
struct Process;
}

namespace DODaz {

// One "download" element.
struct DownloadComponentInfo {
  std::u16string sourceUrl;            // path macros expanded
  std::u16string destinationPath;      // folder, path macros expanded
  std::u16string destinationFileName;  // path macros expanded; may be empty
  std::u16string componentName;        // as written; not used
  // sha256: the SHA-256 digest the fetched file must have, as 64 lower-case
  // hexadecimal digits; empty when the configuration gives none (the file
  // is then taken as it comes).
  std::u16string sha256;
};

}  // namespace DODaz

// The content of a "downloaddialog" element.
struct DownloadDialogConfiguration {
  std::u16string dialogCaption;       // dialog_caption
  std::u16string dialogMessage;       // dialog_message
  std::u16string downloadingMessage;  // dialog_message_downloading
  std::u16string startCaption;        // buttonstart_caption
  std::u16string cancelCaption;       // buttoncancel_caption
  // Handed to the download dialog; the reader empties it and nothing fills it.
  std::vector<DODaz::DownloadComponentInfo> dialogEntries;
  std::vector<DODaz::DownloadComponentInfo> downloads;  // the "download" elements
  bool autostart = false;                               // autostartdownload; kept
};

class installedcheck {
 public:
  virtual ~installedcheck() = default;
  // True when the check passes.  Never throws: every failure on the way
  // (a missing key, value or file, an unreadable value, a version text that
  // is too long) means not installed.  A comparison or value type that the
  // check does not know is reported in an error box each time it is asked.
  virtual bool IsInstalled() const = 0;
};

// A value under the local-machine root of the registry.  The check's value
// type, not the stored value's own type, decides how the value is read.
class installedcheck_check_registry_value : public installedcheck {
 public:
  bool IsInstalled() const override;

  std::u16string keyPath;        // path, under the local machine root
  std::u16string valueName;      // fieldname
  std::u16string expectedValue;  // fieldvalue
  std::u16string valueType;      // fieldtype: "REG_DWORD" or "REG_SZ"
  std::u16string comparison;     // "match" or "version"
};

// A file and its version.
class installedcheck_check_file : public installedcheck {
 public:
  bool IsInstalled() const override;

  std::u16string filePath;         // filename, path macros expanded
  std::u16string expectedVersion;  // fileversion
  std::u16string comparison;       // "match" or "version"
};

// Installer kinds.
constexpr int32_t kInstallerCommandLine = 0;
constexpr int32_t kInstallerPackage = 1;
constexpr int32_t kInstallerOpenFile = 2;

// Thrown by GetExitCode when the installer's exit code cannot be read: no
// installer was started, its state cannot be read, or it is still running.
struct ExitCodeUnavailable {};

class component {
 public:
  explicit component(int32_t kind) : installerKind(kind) {}
  virtual ~component() = default;
  component(const component &) = delete;
  component &operator=(const component &) = delete;

  // Starts the installer; true when it was started.
  virtual bool Exec() = 0;
  // The installer's exit code; throws ExitCodeUnavailable.
  virtual uint32_t GetExitCode() = 0;
  // True while the installer runs.
  virtual bool IsExecuting() = 0;

  int32_t installerKind;
  std::u16string description;
  std::u16string osLowerBound;    // os_filter_greater
  std::u16string osUpperBound;    // os_filter_smaller
  std::u16string languageFilter;  // os_filter_lcid
  std::u16string installMessage;  // not shown
  std::u16string installCompleteMessage;
  bool mustReboot = false;
  std::u16string localCopyPath;  // component_dir
  std::vector<std::unique_ptr<installedcheck>> installedChecks;
  DownloadDialogConfiguration downloadDialog;
  bool hasDownloadDialog = false;
};

// The process of a started installer; empty until one has been started.
// Owns the process record and closes it.
class ProcessInformation {
 public:
  ProcessInformation() = default;
  ~ProcessInformation();
  ProcessInformation(const ProcessInformation &) = delete;
  ProcessInformation &operator=(const ProcessInformation &) = delete;

  // Closes the process held so far and takes the new one (null: none).
  void Reset(port::Process *process = nullptr);
  port::Process *process() const { return process_; }
  int32_t processId() const { return processId_; }

 private:
  port::Process *process_ = nullptr;
  int32_t processId_ = 0;
};

// A component whose installer runs as a process.
class process_component : public component {
 public:
  using component::component;

  uint32_t GetExitCode() override;
  bool IsExecuting() override;

  ProcessInformation processInformation;
};

// A Windows Installer package, run as "msiexec /I "package" parameters".
class msi_component : public process_component {
 public:
  msi_component() : process_component(kInstallerPackage) {}
  bool Exec() override;

  std::u16string packagePath;
  std::u16string commandParameters;
};

// A command line.
class cmd_component : public process_component {
 public:
  cmd_component() : process_component(kInstallerCommandLine) {}
  bool Exec() override;

  std::u16string commandLine;
};

// A document opened with the desktop's default program.  It never runs as
// far as the setup program can tell and always reports exit code 0.
class openfile_component : public component {
 public:
  openfile_component() : component(kInstallerOpenFile) {}
  bool Exec() override;
  uint32_t GetExitCode() override { return 0; }
  bool IsExecuting() override { return false; }

  std::u16string filePath;
};

// True when the component has at least one installed check and every check
// passes; the checks are asked in order and the asking stops at the first
// that fails.
bool IsComponentInstalled(const component &installable);

// The longest command line RunProcess accepts, in UTF-16 units; a longer one
// is refused as a failed start.
constexpr size_t kMaxCommandLine = 2047;

// The folder a batch command line runs in: the command line's program path
// (its first argument by the Windows quoting rules) split at backslashes and
// slashes, empty pieces dropped, and every piece but the last followed by a
// backslash.  A path that begins with a separator keeps it, so that an
// absolute path stays absolute.  Empty for a program without a folder.
std::u16string WorkingFolderOf(const std::u16string &commandLine);

// Starts the Windows-form command line as a process; true on success, with
// the process in the information (emptied first in every case).  The
// command line is cut at an embedded NUL, split with the Windows quoting
// rules, and its program path takes "/" for "\".  A command line that
// contains ".bat" runs detached in WorkingFolderOf's folder; any other in
// the setup program's own working folder.  The program "msiexec" is found on PATH,
// or is the program that QUARLEX_MSIEXEC names when that is set.
bool RunProcess(const std::u16string &commandLine, ProcessInformation &information);

// The longest version text CompareVersions accepts; a longer one makes it
// throw VersionTextTooLong.
constexpr size_t kMaxVersionText = 29;
struct VersionTextTooLong {};

// Compares two version texts of up to four decimal parts split at points
// (empty pieces dropped, missing parts and parts that are not numbers read as
// 0) as signed numbers, part by part: -1, 0 or 1.
int32_t CompareVersions(const std::u16string &a, const std::u16string &b);

// The file's version as "major.minor.build.revision"; "0.0.0.0" when the file
// has no readable version information.
std::u16string GetFileVersionString(const std::u16string &filePath);
