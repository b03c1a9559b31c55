/*
 * Starts and follows the installers of prerequisite components, and checks whether a component is
 * already installed. Package and command-line components both go through RunProcess. It splits the
 * Windows-form command line, maps the program path, picks a working folder for batch files, and
 * stores the started process in ProcessInformation. GetExitCode and IsExecuting then query that
 * stored process. ProcessInformation closes the process it held on each Reset and on destruction,
 * so it never holds more than one open process.
 */
#include "components.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "port/port_process.h"
#include "setup_files.h"
#include "setup_text.h"

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// other must be lower case, since only text's capitals are folded; lengths must match too, so
// "MSIEXEC" matches "msiexec" but "msiexec2" does not.
bool EqualsIgnoringAsciiCase(const std::string &text, const char *other) {
  size_t i = 0;
  for (; i < text.size() && other[i] != '\0'; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != other[i]) return false;
  }
  return i == text.size() && other[i] == '\0';
}

// The program of a split command line as the system starts it.  The Windows
// Installer is "msiexec" on PATH unless QUARLEX_MSIEXEC names another
// program; other program paths take "/" for "\".
std::string ProgramPath(const std::string &program) {
  if (EqualsIgnoringAsciiCase(program, "msiexec") || EqualsIgnoringAsciiCase(program, "msiexec.exe")) {
    const char *named = std::getenv("QUARLEX_MSIEXEC");
    // An empty QUARLEX_MSIEXEC counts as unset.
    return named != nullptr && *named != '\0' ? std::string(named) : std::string("msiexec");
  }
  std::string path = program;
  for (char &c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

}  // namespace

ProcessInformation::~ProcessInformation() { Reset(); }

void ProcessInformation::Reset(port::Process *process) {
  if (process_ != nullptr) port::CloseProcess(process_);
  process_ = process;
  processId_ = port::ProcessIdOf(process);
}

uint32_t process_component::GetExitCode() {
  bool running = false;
  uint32_t code = 0;
  port::Process *process = processInformation.process();
  // A process that is still running throws rather than return a code, just as a missing process or
  // a failed query does.
  if (process == nullptr || !port::QueryProcess(process, &running, &code) || running) {
    throw ExitCodeUnavailable{};
  }
  return code;
}

bool process_component::IsExecuting() {
  bool running = false;
  port::Process *process = processInformation.process();
  // A failed query counts as not running.
  return process != nullptr && port::QueryProcess(process, &running, nullptr) && running;
}

bool msi_component::Exec() {
  std::u16string package = packagePath;
  for (char16_t &c : package) {
    if (c == u'\\') c = u'/';
  }
  // The package path is quoted by the command-line rules, so that any
  // character a folder name may hold reaches the installer unchanged.
  const std::string quoted = port::QuoteCommandLineArgument(setup::Utf16ToUtf8(package), true);
  return RunProcess(u"msiexec /I " + setup::Utf8ToUtf16(quoted) + u" " + commandParameters, processInformation);
}

bool cmd_component::Exec() { return RunProcess(commandLine, processInformation); }

// Only whether ShellOpen succeeded is reported; no process is kept.
bool openfile_component::Exec() { return port::ShellOpen(setup::SystemPath(filePath)); }

bool IsComponentInstalled(const component &installable) {
  // A component with no checks counts as not installed, so it is never skipped.
  if (installable.installedChecks.empty()) return false;
  for (const auto &check : installable.installedChecks) {
    if (!check->IsInstalled()) return false;
  }
  return true;
}

std::u16string WorkingFolderOf(const std::u16string &commandLine) {
  // Cuts at the first NUL; with none, find gives npos and the whole string is kept.
  const std::u16string line = commandLine.substr(0, commandLine.find(u'\0'));
  const std::vector<std::string> argv = port::SplitCommandLine(setup::Utf16ToUtf8(line));
  if (argv.empty()) return std::u16string();
  const std::u16string program = setup::Utf8ToUtf16(argv[0]);

  std::vector<std::u16string> pieces;
  std::u16string piece;
  for (char16_t c : program) {
    if (!IsSeparator(c)) {
      piece.push_back(c);
    } else if (!piece.empty()) {
      pieces.push_back(std::move(piece));
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));

  std::u16string folder;
  if (!program.empty() && IsSeparator(program.front())) folder = u"\\";
  // The last piece, the program's own name, is dropped: "C:\tools\run.bat" gives "C:\tools\", and
  // "/opt/x/run.bat" gives "\opt\x\".
  for (size_t i = 0; i + 1 < pieces.size(); ++i) folder += pieces[i] + u'\\';
  return folder;
}

bool RunProcess(const std::u16string &commandLine, ProcessInformation &information) {
  // Emptied first, so a failed start leaves no stale process behind.
  information.Reset();
  const std::u16string line = commandLine.substr(0, commandLine.find(u'\0'));
  if (line.size() > kMaxCommandLine) return false;
  std::vector<std::string> argv = port::SplitCommandLine(setup::Utf16ToUtf8(line));
  if (argv.empty()) return false;
  argv[0] = ProgramPath(argv[0]);
  // A batch file runs detached from the setup program's console, in the
  // folder its command line names; anything else in our own folder.
  const bool batch = line.find(u".bat") != std::u16string::npos;
  const std::string folder = batch ? setup::SystemPath(WorkingFolderOf(line)) : std::string();
  port::Process *process = port::StartProcess(argv, folder, batch);
  if (process == nullptr) return false;
  information.Reset(process);
  return true;
}
