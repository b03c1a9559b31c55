#include "port/port_fileops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "port/port_file.h"

namespace port {
namespace {

static_assert(kCurrentFolder == AT_FDCWD);

void Facts(const struct stat &st, FileFacts *facts) {
  if (S_ISREG(st.st_mode))
    facts->kind = FileKind::Regular;
  else if (S_ISDIR(st.st_mode))
    facts->kind = FileKind::Directory;
  else if (S_ISCHR(st.st_mode))
    facts->kind = FileKind::CharDevice;
  else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    facts->kind = FileKind::Pipe;
  else if (S_ISLNK(st.st_mode))
    facts->kind = FileKind::Link;
  else
    facts->kind = FileKind::Other;
  facts->size = static_cast<int64_t>(st.st_size);
  facts->readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  facts->mode = static_cast<uint32_t>(st.st_mode & 07777);
  facts->owner = static_cast<uint32_t>(st.st_uid);
  facts->device = static_cast<uint64_t>(st.st_dev);
  facts->inode = static_cast<uint64_t>(st.st_ino);
  facts->writeTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int Answer(int rc) { return rc != 0 ? -errno : 0; }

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

int RealTruncate(int fd, int64_t size) { return Answer(ftruncate(fd, static_cast<off_t>(size))); }

int RealSync(int fd) { return Answer(fsync(fd)); }

int RealClose(int fd) { return Answer(close(fd)); }

int64_t RealRead(int fd, void *buffer, size_t count) {
  ssize_t n = ::read(fd, buffer, count);
  return n < 0 ? -errno : n;
}

int RealDataSync(int fd) { return Answer(fdatasync(fd)); }

int RealOpenAt(int folder, const char *name, int flags, uint32_t mode) {
  int fd = openat(folder, name, flags | O_CLOEXEC, static_cast<mode_t>(mode));
  return fd < 0 ? -errno : fd;
}

int RealStatAt(int folder, const char *name, FileFacts *facts, bool follow) {
  struct stat st;
  if (fstatat(folder, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return -errno;
  Facts(st, facts);
  return 0;
}

int RealMakeDir(const char *path, uint32_t mode) { return Answer(mkdir(path, static_cast<mode_t>(mode))); }

int RealUnlink(int folder, const char *name) { return Answer(unlinkat(folder, name, 0)); }

int RealRemoveDir(int folder, const char *name) { return Answer(unlinkat(folder, name, AT_REMOVEDIR)); }

int RealRename(const char *from, const char *to, bool noReplace) {
  return Answer(noReplace ? renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) : rename(from, to));
}

int RealLink(const char *from, const char *to) { return Answer(link(from, to)); }

int RealChmod(const char *path, uint32_t mode) { return Answer(chmod(path, static_cast<mode_t>(mode))); }

int RealFChmod(int fd, uint32_t mode) { return Answer(fchmod(fd, static_cast<mode_t>(mode))); }

int RealAccess(const char *path, int how) { return Answer(access(path, how)); }

int64_t RealReadFolder(int fd, void *buffer, size_t size) {
  ssize_t n = getdents64(fd, buffer, size);
  return n < 0 ? -errno : n;
}

int RealFolderLock(int fd, bool exclusive) { return Answer(flock(fd, exclusive ? LOCK_EX : LOCK_UN)); }

int RealLockWait(int fd) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however long it grows
  return Answer(fcntl(fd, F_OFD_SETLKW, &lock));
}

const FileOps kReal = {RealOpen,       RealStat,   RealFStat,    RealPRead,     RealPWrite,    RealWrite,
                       RealTruncate,   RealSync,   RealClose,    AcquireShare,  RealRead,      RealDataSync,
                       RealOpenAt,     RealStatAt, RealMakeDir,  RealUnlink,    RealRemoveDir, RealRename,
                       RealLink,       RealChmod,  RealFChmod,   RealAccess,    RealReadFolder, RealFolderLock,
                       RealLockWait};

std::atomic<const FileOps *> g_ops{&kReal};

// The injector in force; its wrapper table calls through to the table it
// replaced.
FileFaultInjector *g_injector = nullptr;
const FileOps *g_below = &kReal;

// Asks the injector about one call: 0 to go on, else the answer to give.
int Ask(FileOp op, bool *shorten, bool *drop) { return g_injector->Decide(op, shorten, drop); }

size_t Shorter(size_t count) { return count > 1 ? count / 2 : count; }

// The folder part of a name, for an open below it.
std::string FolderPart(const char *name) {
  const std::string text = name;
  const size_t slash = text.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : text.substr(0, slash);
}

// An open after the crash: nothing is created or truncated.  An existing
// name is opened as it is; a missing one, whose folder exists, gives an
// unnamed file that is gone when its descriptor closes.
int OpenAfterCrash(int folder, const char *name, int flags, uint32_t mode) {
  if (!(flags & (O_CREAT | O_TRUNC))) return g_below->openat(folder, name, flags, mode);
  FileFacts facts;
  const int found = g_below->statat(folder, name, &facts, !(flags & O_NOFOLLOW));
  if (found == 0) {
    if ((flags & O_CREAT) && (flags & O_EXCL)) return -EEXIST;
    return g_below->openat(folder, name, flags & ~(O_CREAT | O_EXCL | O_TRUNC), mode);
  }
  if (found != -ENOENT || !(flags & O_CREAT)) return found;
  const std::string parent = FolderPart(name);
  int fd = g_below->openat(folder, parent.c_str(), O_TMPFILE | O_RDWR, mode);
  if (fd == -EOPNOTSUPP || fd == -EISDIR) {
    // A file system without unnamed files: one in memory stands in.
    FileFacts where;
    if (int code = g_below->statat(folder, parent.c_str(), &where, true)) return code;
    if (where.kind != FileKind::Directory) return -ENOTDIR;
    fd = memfd_create("crashed", MFD_CLOEXEC);
    if (fd < 0) return -errno;
  }
  return fd;
}

int WrapOpen(const char *path, int flags, uint32_t mode) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Open, &s, &d)) return e;
  return d ? OpenAfterCrash(AT_FDCWD, path, flags, mode) : g_below->open(path, flags, mode);
}
int WrapStat(const char *path, FileFacts *facts) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Stat, &s, &d)) return e;
  return g_below->stat(path, facts);
}
int WrapFStat(int fd, FileFacts *facts) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::FStat, &s, &d)) return e;
  return g_below->fstat(fd, facts);
}
int64_t WrapPRead(int fd, void *buffer, size_t count, int64_t offset) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Read, &s, &d)) return e;
  return g_below->pread(fd, buffer, s ? Shorter(count) : count, offset);
}
int64_t WrapPWrite(int fd, const void *buffer, size_t count, int64_t offset) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Write, &s, &d)) return e;
  if (d) return static_cast<int64_t>(count);
  return g_below->pwrite(fd, buffer, s ? Shorter(count) : count, offset);
}
int64_t WrapWrite(int fd, const void *buffer, size_t count) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::WriteStream, &s, &d)) return e;
  if (d) return static_cast<int64_t>(count);
  return g_below->write(fd, buffer, s ? Shorter(count) : count);
}
int WrapTruncate(int fd, int64_t size) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Truncate, &s, &d)) return e;
  return d ? 0 : g_below->ftruncate(fd, size);
}
int WrapSync(int fd) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Sync, &s, &d)) return e;
  return d ? 0 : g_below->fsync(fd);
}
int WrapClose(int fd) {
  bool s = false, d = false;
  int e = Ask(FileOp::Close, &s, &d);
  g_below->close(fd);  // the descriptor is gone whatever the answer
  return e;
}
int WrapShare(int fd, bool read, bool write, uint32_t share) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Lock, &s, &d)) return e;
  return g_below->share(fd, read, write, share);
}
int64_t WrapRead(int fd, void *buffer, size_t count) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::ReadStream, &s, &d)) return e;
  return g_below->read(fd, buffer, s ? Shorter(count) : count);
}
int WrapDataSync(int fd) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::DataSync, &s, &d)) return e;
  return d ? 0 : g_below->fdatasync(fd);
}
int WrapOpenAt(int folder, const char *name, int flags, uint32_t mode) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::OpenAt, &s, &d)) return e;
  return d ? OpenAfterCrash(folder, name, flags, mode) : g_below->openat(folder, name, flags, mode);
}
int WrapStatAt(int folder, const char *name, FileFacts *facts, bool follow) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::StatAt, &s, &d)) return e;
  return g_below->statat(folder, name, facts, follow);
}
int WrapMakeDir(const char *path, uint32_t mode) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::MakeDir, &s, &d)) return e;
  return d ? 0 : g_below->mkdir(path, mode);
}
int WrapUnlink(int folder, const char *name) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Unlink, &s, &d)) return e;
  return d ? 0 : g_below->unlink(folder, name);
}
int WrapRemoveDir(int folder, const char *name) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::RemoveDir, &s, &d)) return e;
  return d ? 0 : g_below->rmdir(folder, name);
}
int WrapRename(const char *from, const char *to, bool noReplace) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Rename, &s, &d)) return e;
  return d ? 0 : g_below->rename(from, to, noReplace);
}
int WrapLink(const char *from, const char *to) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Link, &s, &d)) return e;
  return d ? 0 : g_below->link(from, to);
}
int WrapChmod(const char *path, uint32_t mode) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Chmod, &s, &d)) return e;
  return d ? 0 : g_below->chmod(path, mode);
}
int WrapFChmod(int fd, uint32_t mode) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::FChmod, &s, &d)) return e;
  return d ? 0 : g_below->fchmod(fd, mode);
}
int WrapAccess(const char *path, int how) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Access, &s, &d)) return e;
  return g_below->access(path, how);
}
int64_t WrapReadFolder(int fd, void *buffer, size_t size) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::ListFolder, &s, &d)) return e;
  return g_below->readdir(fd, buffer, size);
}
int WrapFolderLock(int fd, bool exclusive) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::FolderLock, &s, &d)) return e;
  return g_below->flock(fd, exclusive);
}
int WrapLockWait(int fd) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::WholeLock, &s, &d)) return e;
  return g_below->lockwait(fd);
}

const FileOps kWrapped = {WrapOpen,       WrapStat,   WrapFStat,    WrapPRead,    WrapPWrite,    WrapWrite,
                          WrapTruncate,   WrapSync,   WrapClose,    WrapShare,    WrapRead,      WrapDataSync,
                          WrapOpenAt,     WrapStatAt, WrapMakeDir,  WrapUnlink,   WrapRemoveDir, WrapRename,
                          WrapLink,       WrapChmod,  WrapFChmod,   WrapAccess,   WrapReadFolder, WrapFolderLock,
                          WrapLockWait};

// The calls that change what is on disk, and so are lost after a crash.
bool Changes(FileOp op) {
  switch (op) {
    case FileOp::Open:
    case FileOp::OpenAt:
    case FileOp::Write:
    case FileOp::WriteStream:
    case FileOp::Truncate:
    case FileOp::Sync:
    case FileOp::DataSync:
    case FileOp::MakeDir:
    case FileOp::Unlink:
    case FileOp::RemoveDir:
    case FileOp::Rename:
    case FileOp::Link:
    case FileOp::Chmod:
    case FileOp::FChmod:
      return true;
    case FileOp::Stat:
    case FileOp::FStat:
    case FileOp::Read:
    case FileOp::Close:
    case FileOp::Lock:
    case FileOp::ReadStream:
    case FileOp::StatAt:
    case FileOp::Access:
    case FileOp::ListFolder:
    case FileOp::FolderLock:
    case FileOp::WholeLock:
      return false;
  }
  return false;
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
  std::lock_guard<std::mutex> guard(lock_);
  fault_ = fault;
  n_ = n;
  op_ = op;
  any_ = any;
  code_ = code;
  times_ = times;
  hits_ = 0;
  fired_ = crashed_ = false;
}

void FileFaultInjector::Disarm() {
  std::lock_guard<std::mutex> guard(lock_);
  fault_ = Fault::None;
}

int64_t FileFaultInjector::Calls(FileOp op) const {
  std::lock_guard<std::mutex> guard(lock_);
  return counts_[static_cast<int>(op)];
}
int64_t FileFaultInjector::TotalCalls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return total_;
}
bool FileFaultInjector::Fired() const {
  std::lock_guard<std::mutex> guard(lock_);
  return fired_;
}
void FileFaultInjector::ResetCounts() {
  std::lock_guard<std::mutex> guard(lock_);
  for (int64_t &c : counts_) c = 0;
  total_ = 0;
}

int FileFaultInjector::Decide(FileOp op, bool *shorten, bool *drop) {
  std::lock_guard<std::mutex> guard(lock_);
  int64_t count = ++counts_[static_cast<int>(op)];
  ++total_;
  if (crashed_) {
    *drop = Changes(op);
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
      *drop = Changes(op);
      return 0;
    case Fault::None:
      break;
  }
  return 0;
}

}  // namespace port
