/*
 * Answers the shell's questions about a file through the replaceable file-operations table, after
 * turning the name into an operating-system path and retrying calls that signals cut short. It
 * also starts the desktop opener and waits for it, or lets a started process be reaped on a
 * detached thread.
 */
#include "port/port_shell.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "port/port_file.h"
#include "port/port_fileops.h"
#include "port/port_process.h"
#include "port/port_sync.h"

namespace port {

bool IsProgram(const std::string &name) {
  std::string path = OsPath(name);
  FileFacts facts;
  if (RetryInterrupted([&] { return Ops().stat(path.c_str(), &facts); }) != 0 || facts.kind != FileKind::Regular ||
      RetryInterrupted([&] { return Ops().access(path.c_str(), X_OK); }) != 0)
    return false;
  // Execute bits alone do not make a program: file systems without them
  // mark every document executable.
  char head[4] = {};
  int fd = RetryInterrupted([&] { return Ops().open(path.c_str(), O_RDONLY, 0); });
  if (fd < 0) return false;
  int64_t n = RetryInterrupted([&] { return Ops().read(fd, head, sizeof head); });
  Ops().close(fd);
  // A short read can still prove a script, since two bytes are enough for "#!"; a file under two
  // bytes is never a program.
  return (n == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) || (n >= 2 && head[0] == '#' && head[1] == '!');
}

bool CanRead(const std::string &name) {
  const std::string path = OsPath(name);
  return RetryInterrupted([&] { return Ops().access(path.c_str(), R_OK); }) == 0;
}

bool HasExecuteBit(const std::string &name) {
  const std::string path = OsPath(name);
  FileFacts facts;
  return RetryInterrupted([&] { return Ops().stat(path.c_str(), &facts); }) == 0 && facts.kind == FileKind::Regular &&
         (facts.mode & 0111) != 0;
}

void ReapInBackground(Process *process) {
  if (!process) return;
  // From here the detached thread owns the handle and closes it, so the caller must not close or
  // wait on it.
  std::thread([process] {
    WaitProcess(process, kInfinite);
    CloseProcess(process);
  }).detach();
}

bool ShellOpenWait(const std::string &target, uint32_t *exitCode) {
  Process *opener = StartProcess({"xdg-open", target}, std::string(), true);
  if (!opener) return false;
  WaitProcess(opener, kInfinite);
  *exitCode = 1;
  // *exitCode holds 1 before the query, and the query may replace it with the opener's own code.
  QueryProcess(opener, nullptr, exitCode);
  CloseProcess(opener);
  return true;
}

}  // namespace port
