// Test support: the test dialog and child processes (with or without a
// pseudo-terminal).  Spawning and terminals are the tests' own business, so
// the POSIX calls stay here rather than in the layer under test.
#include "ui_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "port/port_thread.h"
#include "port/ui/ui_queue.h"

// MakeCommand walks this array of the parent's environment entries to build the child's
// environment.
extern char **environ;

namespace uitest {


// Only kind, text, owner and flags come from the caller; every description gets the same 200 by
// 100 rectangle at the origin.
WindowDesc Desc(Kind kind, std::u16string text, Hwnd owner, uint32_t flags) {
  WindowDesc desc;
  desc.kind = kind;
  desc.text = std::move(text);
  desc.owner = owner;
  desc.flags = flags;
  desc.rect = Rect{0, 0, 200, 100};
  return desc;
}

// The control ids match the enum in the header. OK carries kFlagDefault and the combo box carries
// kFlagSorted.
DialogTemplate TestTemplate() {
  DialogTemplate t;
  t.id = 900;
  t.caption = u"Test dialog";
  t.cx = 200;
  t.cy = 150;
  t.controls = {
      Control(Kind::Static, kIdStatic, u"Components:", 7, 7, 186, 8),
      Control(Kind::ListBox, kList, u"", 7, 18, 186, 40),
      Control(Kind::Static, kIdStatic, u"Style:", 7, 63, 50, 8),
      Control(Kind::ComboBox, kCombo, u"", 60, 61, 80, 60, kFlagSorted),
      Control(Kind::Static, kIdStatic, u"Name:", 7, 82, 50, 8),
      Control(Kind::Edit, kEdit, u"", 60, 80, 133, 14),
      Control(Kind::Progress, kBar, u"", 7, 102, 186, 9),
      Control(Kind::Button, kApply, u"Apply", 7, 128, 50, 14),
      Control(Kind::Button, kIdOk, u"OK", 88, 128, 50, 14, kFlagDefault),
      Control(Kind::Button, kIdCancel, u"Cancel", 143, 128, 50, 14),
  };
  return t;
}

// Fills the list and combo, selects combo item 0 and sets the bar's range to 0..1000 before
// calling the test's onInit hook, so the hook sees filled controls. It returns true in every case.
bool TestDialog::OnInitDialog() {
  AddItem(Item(kList), u"First component");
  AddItem(Item(kList), u"Second component");
  AddItem(Item(kCombo), u"Standard");
  AddItem(Item(kCombo), u"Compliant");
  SetSelection(Item(kCombo), 0);
  SetProgressRange(Item(kBar), 0, 1000);
  if (onInit) onInit(*this);
  return true;
}

// Captures the edit text and combo selection while the controls still exist, before EndDialog.
// comboAtOk stays at -2 if OK never ran.
void TestDialog::OnOK() {
  editAtOk = GetWindowText(Item(kEdit));
  comboAtOk = GetSelection(Item(kCombo));
  EndDialog(kIdOk);
}

// Only Apply is handled; returning false leaves every other id to the base dialog. The thread id
// lets a test check which thread delivered the command.
bool TestDialog::OnCommand(int32_t id, uint16_t, Hwnd) {
  if (id != kApply) return false;
  ++applyCount;
  applyThread = port::CurrentThreadId();
  if (onApply) onApply(*this);
  return true;
}

// The timer id arrives in wParam. Every message, timer or not, returns 0.
intptr_t TestDialog::OnMessage(const Message &message) {
  if (message.message == kMsgTimer && onTimer) onTimer(*this, message.wParam);
  return 0;
}

// The process id plus a per-process atomic counter keeps folders apart across parallel children
// and repeated calls, e.g. ui_test_4321_0 then ui_test_4321_1. A leftover folder of the same name
// is emptied first.
std::string TempFolder() {
  static std::atomic<int> counter{0};
  auto path = std::filesystem::path(testing::TempDir()) /
              ("ui_test_" + std::to_string(port::ProcessId()) + "_" + std::to_string(counter++));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path.string();
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A non-empty ZOV_ARTEFACT_DIR wins; otherwise a fresh temp folder is used. The folder is created
// in either case.
std::string ArtefactFolder() {
  const char *set = std::getenv("ZOV_ARTEFACT_DIR");
  std::string folder = set && *set ? set : TempFolder();
  std::filesystem::create_directories(folder);
  return folder;
}

// Splits PATH on ':' and skips empty entries. It is true when any folder holds an executable of
// that name; an unset PATH gives false.
bool OnPath(const std::string &program) {
  const char *path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

namespace {

// Pointers builds a null-terminated argv or envp array that points into the owned strings. The
// Command must outlive the array, and the list must not change while the array is in use.
struct Command {
  std::vector<std::string> args, env;
  std::vector<char *> Pointers(std::vector<std::string> &list) {
    std::vector<char *> out;
    for (auto &item : list) out.push_back(item.data());
    out.push_back(nullptr);
    return out;
  }
};

// Arguments are the wrapper first, then this program, a gtest filter for the one test and the flag
// that lets DISABLED_ tests run. A parent entry is dropped when its "NAME=" prefix equals that of
// any added entry, e.g. adding ZOV_UI=qt drops the parent's ZOV_UI. The added entries are then
// appended.
Command MakeCommand(const std::string &test, const std::vector<std::string> &env,
                    const std::vector<std::string> &wrapper) {
  Command command;
  command.args = wrapper;
  command.args.push_back(port::ModulePath());
  command.args.push_back("--gtest_filter=" + test);
  command.args.push_back("--gtest_also_run_disabled_tests");
  for (char **entry = environ; *entry; ++entry) {
    std::string item = *entry;
    bool replaced = false;
    for (const std::string &added : env)
      replaced = replaced || item.substr(0, item.find('=') + 1) == added.substr(0, added.find('=') + 1);
    if (!replaced) command.env.push_back(item);
  }
  command.env.insert(command.env.end(), env.begin(), env.end());
  return command;
}

// Polls every 20 ms without blocking. At the deadline it kills the child's whole group (negative
// pid) and reaps it. It returns the exit status, or -1 on timeout or death by signal.
int WaitFor(int pid, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);  // the child's own process group: wrappers and all
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Standard input comes from /dev/null, while standard output and error both go to a log in a fresh
// folder. The child leads a new process group so WaitFor can kill the wrapper and everything it
// started. posix_spawnp searches PATH, so a wrapper such as xvfb-run is found by name. A failed
// spawn returns exitCode -1 and empty output.
ChildResult RunChild(const std::string &test, const std::vector<std::string> &env, int seconds,
                     const std::vector<std::string> &wrapper) {
  Command command = MakeCommand(test, env, wrapper);
  std::string log = TempFolder() + "/child.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // a group of its own
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  auto args = command.Pointers(command.args), envp = command.Pointers(command.env);
  int failed = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ChildResult result;
  if (failed) return result;
  result.exitCode = WaitFor(pid, seconds);
  result.output = ReadFile(log);
  return result;
}

// The fixed Qt and X settings come first and the caller's entries after them. "-a" lets xvfb-run
// pick a free display.
ChildResult RunChildUnderXvfb(const std::string &test, const std::vector<std::string> &env, int seconds) {
  std::vector<std::string> all = {"ZOV_UI=qt", "QT_QPA_PLATFORM=xcb", "DBUS_SESSION_BUS_ADDRESS=disabled:"};
  all.insert(all.end(), env.begin(), env.end());
  return RunChild(test, all, seconds, {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24"});
}

// If the master cannot be opened, granted or unlocked, the constructor returns with pid_ at -1, so
// Wait returns -1 at once. The child opens the slave by name as fds 0 to 2 (input read-only) and
// leads its own group. posix_spawn does no PATH search, which is fine because args[0] is this
// program's full path.
TerminalChild::TerminalChild(const std::string &test, const std::vector<std::string> &env) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
  std::string terminal = ::ptsname(master_);
  Command command = MakeCommand(test, env, {});
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, terminal.c_str(), fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  auto args = command.Pointers(command.args), envp = command.Pointers(command.env);
  if (posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
}

// Waits up to a second of draining plus the kill grace before closing the master.
TerminalChild::~TerminalChild() {
  if (pid_ > 0) Wait(1);
  if (master_ >= 0) ::close(master_);
}

// Matching starts at seen_, so text consumed by an earlier Expect cannot match again. Each pass
// reads what is ready within the time left. A poll timeout or interruption loops back to the
// deadline check, and a read of zero or an error ends the wait with false.
bool TerminalChild::Expect(const std::string &text, int milliseconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    size_t found = output_.find(text, seen_);
    if (found != std::string::npos) {
      seen_ = found + text.size();
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || master_ < 0) return false;
    pollfd ready{master_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[1024];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;  // the child has gone
    output_.append(buffer, static_cast<size_t>(n));
  }
}

// One write with its result ignored; a short write is not retried.
void TerminalChild::Type(const std::string &text) {
  if (master_ >= 0) [[maybe_unused]] auto written = ::write(master_, text.data(), text.size());
}

// Expect with a marker that never appears drains output until the child closes the terminal or
// time runs out, so Output() is complete afterwards. Clearing pid_ makes later Wait calls,
// including the destructor's, return -1.
int TerminalChild::Wait(int seconds) {
  if (pid_ <= 0) return -1;
  Expect("\x01never\x01", seconds * 1000);  // reads until the child closes the terminal
  int code = WaitFor(pid_, 2);
  pid_ = -1;
  return code;
}

}  // namespace uitest
