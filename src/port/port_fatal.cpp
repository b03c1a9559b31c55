/*
 * Supplies the low-level steps of a fatal report: creating the report file and folder, writing to
 * standard error, ending the process at once, and a watchdog based on SIGALRM. The watchdog's
 * message and exit code live in atomics. ArmFatalWatchdog stores them before installing the
 * handler and starting the alarm, and OnWatchdog only writes the message and calls _exit.
 */
#include "port/port_fatal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "port/port_fdio.h"

namespace port {
namespace {

std::atomic<const char *> g_watchdogMessage{nullptr};
std::atomic<int> g_watchdogCode{1};

void OnWatchdog(int) {
  WriteStdErrorText(g_watchdogMessage.load());
  _exit(g_watchdogCode.load());
}

int OpenNew(const char *osPath) {
  int fd;
  do {
    // O_CREAT with O_EXCL fails with EEXIST when anything already has the name, including a link.
    // O_NOFOLLOW and the 0600 mode keep the new file private to the owner. The loop retries only
    // when a signal interrupted the open.
    fd = open(osPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int CreateReportFile(const char *osPath) {
  if (!osPath || !*osPath) return -1;
  int fd = OpenNew(osPath);
  if (fd >= 0 || errno != EEXIST) return fd;
  struct stat st;
  // lstat looks at the name itself, so a link left there is unlinked and its target is not
  // touched. A folder is refused rather than removed.
  if (lstat(osPath, &st) != 0 || S_ISDIR(st.st_mode) || unlink(osPath) != 0) return -1;
  return OpenNew(osPath);
}

int CreateNewFile(const char *osPath) { return osPath && *osPath ? OpenNew(osPath) : -1; }

void MakeReportFolder(const char *osPath) {
  if (osPath && *osPath) mkdir(osPath, 0777);
}

void CloseReportFile(int fd) {
  if (fd >= 0) close(fd);
}

void WriteStdErrorText(const char *text) {
  if (text) WriteAll(STDERR_FILENO, text, std::strlen(text));
}

void EndProcessNow(int code) { _exit(code); }

void ArmFatalWatchdog(uint32_t seconds, const char *message, int code) {
  g_watchdogMessage.store(message);
  g_watchdogCode.store(code);
  struct sigaction action = {};
  action.sa_handler = OnWatchdog;
  sigemptyset(&action.sa_mask);
  // The handler is installed before the alarm is started below, so an alarm always finds
  // OnWatchdog.
  sigaction(SIGALRM, &action, nullptr);
  // The thread that reports must be able to take the alarm.
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
  ::alarm(seconds * kSanitizerScale);
}

void DisarmFatalWatchdog() { ::alarm(0); }

}  // namespace port
