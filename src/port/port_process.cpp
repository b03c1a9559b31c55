/*
 * Starts other programs and tracks each in a heap-allocated Process record. QueryProcess and
 * WaitProcess both go through Reap, which collects the child at most once and caches its exit code
 * under the record's mutex, so later calls read the saved state. The caller owns the record and
 * frees it with CloseProcess once no other thread is using it. The file also splits and quotes
 * Windows-form command lines, and sends restart requests to a hook, to a counter in test mode, or
 * to systemctl.
 */
#include "port/port_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>

#include "port/port_env.h"
#include "port/port_stdio.h"
#include "port/port_sync.h"

extern char **environ;

namespace port {

// ended and exitCode are written only by Reap with lock held; once ended is set, waitpid is never
// called again for this pid.
struct Process {
  pid_t pid = 0;
  bool ended = false;
  uint32_t exitCode = 0;
  std::mutex lock;
};

std::vector<std::string> SplitCommandLine(const std::string &commandLine) {
  std::vector<std::string> args;
  for (CommandLineArgument &a : SplitCommandLineWithPlaces(commandLine)) args.push_back(std::move(a.text));
  return args;
}

std::string QuoteCommandLineArgument(const std::string &argument, bool always) {
  // Example: "a b\" contains a blank, so it is quoted as "a b\\" (the trailing backslash is
  // doubled) and splits back to a b\.
  if (!always && !argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t slashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote become 2n+1 backslashes, so x\"y is written as x\\\"y; the
      // splitter reads this as one backslash and a literal quote.
      quoted.append(2 * slashes + 1, '\\');
    } else {
      quoted.append(slashes, '\\');
    }
    slashes = 0;
    quoted += c;
  }
  // Trailing backslashes are doubled so that the closing quote is not read as escaped.
  quoted.append(2 * slashes, '\\');
  return quoted + '"';
}

std::vector<CommandLineArgument> SplitCommandLineWithPlaces(const std::string &commandLine) {
  std::vector<CommandLineArgument> args;
  size_t i = 0, n = commandLine.size();
  for (;;) {
    while (i < n && (commandLine[i] == ' ' || commandLine[i] == '\t')) ++i;
    if (i >= n) break;
    const size_t begin = i;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = commandLine[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t slashes = 0;
        while (i < n && commandLine[i] == '\\') {
          ++slashes;
          ++i;
        }
        // Three backslashes and a quote give one backslash and a literal quote. Two backslashes
        // give one backslash and leave the quote to toggle quoting.
        if (i < n && commandLine[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes, "a""b" gives a"b; outside quotes a doubled quote toggles quoting twice.
        if (quoted && i + 1 < n && commandLine[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    // i stops at the separating blank or the end, so [begin, i) covers the argument's quotes and
    // escapes as written.
    args.push_back(CommandLineArgument{std::move(arg), begin, i});
  }
  return args;
}

Process *StartProcess(const std::vector<std::string> &argv, const std::string &folder, bool detached) {
  if (argv.empty() || argv[0].empty()) return nullptr;
  std::vector<char *> args;
  // The pointers come from argv's strings, which stay alive until posix_spawnp returns.
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // Opens /dev/null on descriptor 0 in the child before the program runs.
  if (detached) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return nullptr;
  auto *process = new (std::nothrow) Process;
  if (!process) return nullptr;
  process->pid = pid;
  return process;
}

namespace {

// Reaps the child when it has ended; the lock is held.
void Reap(Process *process, bool wait) {
  if (process->ended) return;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(process->pid, &status, wait ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  // Under WNOHANG a result of 0 means the child is still running. An error also leaves ended
  // false, so a later call tries again.
  if (r != process->pid) return;
  process->ended = true;
  if (WIFEXITED(status)) {
    uint32_t code = static_cast<uint32_t>(WEXITSTATUS(status));
    process->exitCode = code == 194 ? 3010 : code;
  } else {
    // A child ended by a signal reports 128 plus the signal number; for example, SIGKILL (9) gives
    // 137.
    process->exitCode = 128u + static_cast<uint32_t>(WTERMSIG(status));
  }
}

}  // namespace

bool QueryProcess(Process *process, bool *running, uint32_t *exitCode) {
  if (!process) return false;
  std::lock_guard<std::mutex> guard(process->lock);
  Reap(process, false);
  if (running) *running = !process->ended;
  if (exitCode) *exitCode = process->ended ? process->exitCode : 0;
  return true;
}

bool WaitProcess(Process *process, uint32_t milliseconds) {
  if (!process) return false;
  if (milliseconds == kInfinite) {
    std::lock_guard<std::mutex> guard(process->lock);
    // Blocks while holding the lock, so other callers on this Process wait until the child ends.
    Reap(process, true);
    return process->ended;
  }
  // Polls every 2 ms and releases the lock between polls. A timeout of 0 still checks once before
  // giving up.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(process->lock);
      Reap(process, false);
      if (process->ended) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int32_t ProcessIdOf(const Process *process) { return process ? process->pid : 0; }

void CloseProcess(Process *process) { delete process; }

bool ShellOpen(const std::string &path) {
  Process *opener = StartProcess({"xdg-open", path}, std::string(), true);
  if (!opener) return false;
  // The opener hands the document over and ends; reap it in the background.
  std::thread([opener] {
    // The thread owns opener, so the caller must not use it after ShellOpen returns.
    WaitProcess(opener, kInfinite);
    CloseProcess(opener);
  }).detach();
  return true;
}

namespace {
std::mutex g_restartLock;
RestartHook g_restartHook;
std::atomic<uint32_t> g_recordedRestarts{0};

// Test mode: QUARLEX_TEST_MODE begins with "1".
bool InTestMode() {
  std::string value;
  return GetEnvironmentExact("QUARLEX_TEST_MODE", &value) && value[0] == '1';
}
}  // namespace

void SetRestartHook(RestartHook hook) {
  std::lock_guard<std::mutex> guard(g_restartLock);
  g_restartHook = std::move(hook);
}

bool RequestRestart() {
  RestartHook hook;
  {
    std::lock_guard<std::mutex> guard(g_restartLock);
    hook = g_restartHook;
  }
  if (hook) return hook();
  if (InTestMode()) {
    // A test never restarts the machine: the request is only recorded.
    g_recordedRestarts.fetch_add(1);
    static const char kLine[] = "Restart requested: not restarting in test mode\n";
    WriteStd(StdStream::Error, kLine, sizeof kLine - 1);
    return true;
  }
  Process *manager = StartProcess({"systemctl", "reboot"}, std::string(), true);
  if (!manager) return false;
  bool ok = WaitProcess(manager, kInfinite);
  // Starts at 1, so a result that cannot be read counts as a failed reboot.
  uint32_t code = 1;
  QueryProcess(manager, nullptr, &code);
  CloseProcess(manager);
  return ok && code == 0;
}

uint32_t RecordedRestartRequests() { return g_recordedRestarts.load(); }

}  // namespace port
