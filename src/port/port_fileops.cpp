#include "port/port_fileops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "port/port_file.h"

namespace port {
namespace {

void Facts(const struct stat &st, FileFacts *facts) {
  if (S_ISREG(st.st_mode))
    facts->kind = FileKind::Regular;
  else if (S_ISDIR(st.st_mode))
    facts->kind = FileKind::Directory;
  else if (S_ISCHR(st.st_mode))
    facts->kind = FileKind::CharDevice;
  else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    facts->kind = FileKind::Pipe;
  else
    facts->kind = FileKind::Other;
  facts->size = static_cast<int64_t>(st.st_size);
  facts->readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

int RealOpen(const char *path, int flags, uint32_t mode) {
  int fd = open(path, flags | O_CLOEXEC, static_cast<mode_t>(mode));
  return fd < 0 ? -errno : fd;
}

int RealStat(const char *path, FileFacts *facts) {
  struct stat st;
  if (stat(path, &st) != 0) return -errno;
  Facts(st, facts);
  return 0;
}

int RealFStat(int fd, FileFacts *facts) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -errno;
  Facts(st, facts);
  return 0;
}

int64_t RealPRead(int fd, void *buffer, size_t count, int64_t offset) {
  ssize_t n = pread(fd, buffer, count, static_cast<off_t>(offset));
  return n < 0 ? -errno : n;
}

int64_t RealPWrite(int fd, const void *buffer, size_t count, int64_t offset) {
  ssize_t n = pwrite(fd, buffer, count, static_cast<off_t>(offset));
  return n < 0 ? -errno : n;
}

int64_t RealWrite(int fd, const void *buffer, size_t count) {
  ssize_t n = ::write(fd, buffer, count);
  return n < 0 ? -errno : n;
}

int RealTruncate(int fd, int64_t size) { return ftruncate(fd, static_cast<off_t>(size)) != 0 ? -errno : 0; }

int RealSync(int fd) { return fsync(fd) != 0 ? -errno : 0; }

int RealClose(int fd) { return close(fd) != 0 ? -errno : 0; }

const FileOps kReal = {RealOpen,  RealStat,     RealFStat, RealPRead, RealPWrite,
                       RealWrite, RealTruncate, RealSync,  RealClose, AcquireShare};

std::atomic<const FileOps *> g_ops{&kReal};

// The injector in force; its wrapper table calls through to the table it
// replaced.
FileFaultInjector *g_injector = nullptr;
const FileOps *g_below = &kReal;

int WrapOpen(const char *path, int flags, uint32_t mode) {
  bool s = false, d = false;
  if (int e = g_injector->Decide(FileOp::Open, &s, &d)) return e;
  return g_below->open(path, flags, mode);
}
int WrapStat(const char *path, FileFacts *facts) {
  bool s = false, d = false;
  if (int e = g_injector->Decide(FileOp::Stat, &s, &d)) return e;
  return g_below->stat(path, facts);
}
int WrapFStat(int fd, FileFacts *facts) {
  bool s = false, d = false;
  if (int e = g_injector->Decide(FileOp::FStat, &s, &d)) return e;
  return g_below->fstat(fd, facts);
}
size_t Shorter(size_t count) { return count > 1 ? count / 2 : count; }
int64_t WrapPRead(int fd, void *buffer, size_t count, int64_t offset) {
  bool s = false, d = false;
  if (int e = g_injector->Decide(FileOp::Read, &s, &d)) return e;
  return g_below->pread(fd, buffer, s ? Shorter(count) : count, offset);
}
int64_t WrapPWrite(int fd, const void *buffer, size_t count, int64_t offset) {
  bool s = false, d = false;
  if (int e = g_injector->Decide(FileOp::Write, &s, &d)) return e;
  if (d) return static_cast<int64_t>(count);
  return g_below->pwrite(fd, buffer, s ? Shorter(count) : count, offset);
}
int64_t WrapWrite(int fd, const void *buffer, size_t count) {
  bool s = false, d = false;
  if (int e = g_injector->Decide(FileOp::WriteStream, &s, &d)) return e;
  if (d) return static_cast<int64_t>(count);
  return g_below->write(fd, buffer, s ? Shorter(count) : count);
}
int WrapTruncate(int fd, int64_t size) {
  bool s = false, d = false;
  if (int e = g_injector->Decide(FileOp::Truncate, &s, &d)) return e;
  return d ? 0 : g_below->ftruncate(fd, size);
}
int WrapSync(int fd) {
  bool s = false, d = false;
  if (int e = g_injector->Decide(FileOp::Sync, &s, &d)) return e;
  return d ? 0 : g_below->fsync(fd);
}
int WrapClose(int fd) {
  bool s = false, d = false;
  int e = g_injector->Decide(FileOp::Close, &s, &d);
  g_below->close(fd);  // the descriptor is gone whatever the answer
  return e;
}
int WrapShare(int fd, bool read, bool write, uint32_t share) {
  bool s = false, d = false;
  if (int e = g_injector->Decide(FileOp::Lock, &s, &d)) return e;
  return g_below->share(fd, read, write, share);
}

const FileOps kWrapped = {WrapOpen,  WrapStat,     WrapFStat, WrapPRead, WrapPWrite,
                          WrapWrite, WrapTruncate, WrapSync,  WrapClose, WrapShare};

bool Moves(FileOp op) {
  return op == FileOp::Write || op == FileOp::WriteStream || op == FileOp::Truncate || op == FileOp::Sync;
}

}  // namespace

const FileOps &Ops() { return *g_ops.load(std::memory_order_relaxed); }
const FileOps &RealFileOps() { return kReal; }

const FileOps *SetFileOpsForTest(const FileOps *ops) { return g_ops.exchange(ops ? ops : &kReal); }

FileFaultInjector::FileFaultInjector() {
  previous_ = &Ops();
  g_below = previous_;
  g_injector = this;
  SetFileOpsForTest(&kWrapped);
}

FileFaultInjector::~FileFaultInjector() {
  SetFileOpsForTest(previous_);
  g_injector = nullptr;
  g_below = &kReal;
}

void FileFaultInjector::Arm(Fault fault, int64_t n, FileOp op, bool any, int code, int64_t times) {
  fault_ = fault;
  n_ = n;
  op_ = op;
  any_ = any;
  code_ = code;
  times_ = times;
  hits_ = 0;
  fired_ = crashed_ = false;
}

void FileFaultInjector::Disarm() { fault_ = Fault::None; }

int64_t FileFaultInjector::Calls(FileOp op) const { return counts_[static_cast<int>(op)]; }
int64_t FileFaultInjector::TotalCalls() const { return total_; }
bool FileFaultInjector::Fired() const { return fired_; }
void FileFaultInjector::ResetCounts() {
  for (int64_t &c : counts_) c = 0;
  total_ = 0;
}

int FileFaultInjector::Decide(FileOp op, bool *shorten, bool *drop) {
  int64_t count = ++counts_[static_cast<int>(op)];
  ++total_;
  if (crashed_) {
    *drop = Moves(op);
    return 0;
  }
  if (fault_ == Fault::None) return 0;
  bool hit = any_ ? total_ == n_ : (op == op_ && count == n_);
  bool again = fired_ && (times_ < 0 || hits_ < times_) && (any_ || op == op_);
  if (!hit && !again) return 0;
  if (fired_ && !again) return 0;
  fired_ = true;
  ++hits_;
  switch (fault_) {
    case Fault::Error:
      return -code_;
    case Fault::Short:
      *shorten = true;
      return 0;
    case Fault::Crash:
      crashed_ = true;
      *drop = Moves(op);
      return 0;
    case Fault::None:
      break;
  }
  return 0;
}

}  // namespace port
