// The shell's "open": documents, folders and URLs go to the desktop's
// opener, programs are started with their parameters.  Failures come back
// as the platform's shell codes, never as error records.
#include <string>
#include <vector>

#include "gs/gs.h"
#include "port/port_file.h"
#include "port/port_process.h"
#include "port/port_shell.h"
#include "sys/sys.h"

namespace {

// The system's web-browser control; HTML pages are shown only where it is
// registered.
constexpr char kBrowserControlKey[] =
    "Software\\Classes\\CLSID\\{8856F961-340A-11D0-A96B-00C04FD705A2}\\VersionIndependentProgID";
constexpr char kBrowserControl[] = "Shell.Explorer";

// The shell's instance codes below 32 that the platform names.
constexpr uint32_t kShellFileNotFound = 2;
constexpr uint32_t kShellPathNotFound = 3;
constexpr uint32_t kShellAccessDenied = 5;
constexpr uint32_t kShellNoAssociation = 31;

// The opener's exit code for a file that does not exist.
constexpr uint32_t kOpenerFileNotFound = 2;

int32_t PlatformCode(uint32_t shellCode) {
  switch (shellCode) {
    case 31: return kShellNoAssociation_SYS;
    case 2: return kShellFileNotFound_SYS;
    case 3: return kShellPathNotFound_SYS;
    case 5:
    case 26: return kShellAccessDenied_SYS;
    case 8: return kShellOutOfMemory_SYS;
    default: return shellCode < 32 ? static_cast<int32_t>(shellCode) : 0;
  }
}

bool IsHtmlPage(const char *file) { return fCheckExt_GS(file, "htm") || fCheckExt_GS(file, "html"); }

bool BrowserControlRegistered() {
  char progId[1040];
  return sRegistryGetVal_SYS(kRegLocalMachine_SYS, kBrowserControlKey, "", kRegString_SYS, progId,
                             static_cast<int32_t>(sizeof progId)) == 0 &&
         stricmp_SYS(progId, kBrowserControl) == 0;
}

// A URL: a scheme of two or more letters, digits, "+", "-" or ".", starting
// with a letter, then ":" (one letter and ":" is a drive).
bool IsUrl(const std::string &text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(text[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The file's full name: a relative name lies in the folder, else in the
// work folder.  Full names never start with "-", so no program takes them
// for an option.
bool FullName(const std::string &file, const std::string &folder, std::string *full) {
  std::string name = port::OsPath(file);
  if (!name.empty() && name[0] != '/' && !folder.empty()) name = port::OsPath(folder) + "/" + name;
  return port::FullPathName(name, full) && !full->empty() && (*full)[0] == '/';
}

uint32_t MissingCode(const std::string &full) {
  std::string parent = full.substr(0, full.find_last_of('/') + 1);
  return port::KindOf(parent) == port::PathKind::Dir ? kShellFileNotFound : kShellPathNotFound;
}

int32_t Open(const std::string &target, bool wait) {
  if (!wait) return port::ShellOpen(target) ? 0 : PlatformCode(kShellNoAssociation);
  uint32_t exitCode = 0;
  if (!port::ShellOpenWait(target, &exitCode)) return PlatformCode(kShellNoAssociation);
  if (exitCode == 0) return 0;
  return PlatformCode(exitCode == kOpenerFileNotFound ? kShellFileNotFound : kShellNoAssociation);
}

int32_t Run(const std::string &program, const char *parameters, const std::string &folder, bool wait) {
  std::vector<std::string> argv = port::SplitCommandLine(parameters);
  argv.insert(argv.begin(), program);
  port::Process *process = port::StartProcess(argv, folder.empty() ? std::string() : port::OsPath(folder), true);
  if (!process) return PlatformCode(kShellAccessDenied);
  if (wait) {
    port::WaitProcess(process, port::kInfinite);
    port::CloseProcess(process);
  } else {
    port::ReapInBackground(process);
  }
  return 0;
}

}  // namespace

int32_t lShellExecute_SYS(const char *verb, const char *file, const char *parameters, const char *folder,
                          int32_t wait, int32_t show) {
  TRACE_FRAME();
  Assert_SYS(file != nullptr);
  static_cast<void>(show);  // the desktop's opener takes no window state
  if (IsHtmlPage(file) && !BrowserControlRegistered()) return 1;
  if (!verb) verb = "";
  if (!parameters) parameters = "";
  std::string where = folder ? folder : "";
  const bool open = !*verb || stricmp_SYS(verb, "open") == 0;
  const bool explore = stricmp_SYS(verb, "explore") == 0;

  if (IsUrl(file)) return open ? Open(file, wait != 0) : PlatformCode(kShellNoAssociation);
  std::string full;
  if (!*file || !FullName(file, where, &full)) return PlatformCode(kShellFileNotFound);
  port::PathKind kind = port::KindOf(full);
  if (kind == port::PathKind::None) return PlatformCode(MissingCode(full));
  if (!port::CanRead(full)) return PlatformCode(kShellAccessDenied);
  if (kind == port::PathKind::Dir) return open || explore ? Open(full, wait != 0) : PlatformCode(kShellNoAssociation);
  if (!open) return PlatformCode(kShellNoAssociation);
  if (port::IsProgram(full)) return Run(full, parameters, where, wait != 0);
  return Open(full, wait != 0);
}
