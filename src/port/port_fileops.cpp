/*
 * Builds the real file-operations table from thin wrappers over system calls, each answering a
 * count or descriptor on success and -errno on failure, and keeps an atomic pointer to the table
 * in use. Ops() reads that pointer on every call and SetFileOps swaps it, so a test can install
 * its own table and later put the previous one back. Facts turns a stat record into the layer's
 * FileFacts for the three stat wrappers.
 */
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
#include "port/port_seam.h"

namespace port {
namespace {

// The *at wrappers pass the layer's current-folder value straight to the system, so it must be the
// system's own value.
static_assert(kCurrentFolder == AT_FDCWD);

// A socket is reported as Pipe; Link can only come from RealStatAt without following, since stat
// and fstat follow links.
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
  // Read-only means no write bit for anyone: mode 0444 is read-only, 0644 is not.
  facts->readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  facts->mode = static_cast<uint32_t>(st.st_mode & 07777);
  facts->owner = static_cast<uint32_t>(st.st_uid);
  facts->device = static_cast<uint64_t>(st.st_dev);
  facts->inode = static_cast<uint64_t>(st.st_ino);
  // Nanoseconds since 1970: seconds 2 and nanoseconds 500 give 2000000500; a time before 1970
  // (seconds -1, nanoseconds 500) gives -999999500.
  facts->writeTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Any nonzero result counts as failure; errno must be read before another call can change it.
int Answer(int rc) { return rc != 0 ? -errno : 0; }

int RealOpen(const char *path, int flags, uint32_t mode) {
  // Close-on-exec is added to every open so no descriptor passes to a program started later.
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
  // Both names are taken from the current folder; a file system without the no-replace flag
  // answers -EINVAL or -ENOSYS, which RenameNoReplace handles by testing, then moving.
  return Answer(noReplace ? renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) : rename(from, to));
}

int RealLink(const char *from, const char *to) { return Answer(link(from, to)); }

int RealChmod(const char *path, uint32_t mode) { return Answer(chmod(path, static_cast<mode_t>(mode))); }

int RealFChmod(int fd, uint32_t mode) { return Answer(fchmod(fd, static_cast<mode_t>(mode))); }

int RealAccess(const char *path, int how) { return Answer(access(path, how)); }

// Answers the number of bytes of raw folder records placed in the buffer, 0 at the end of the
// folder.
int64_t RealReadFolder(int fd, void *buffer, size_t size) {
  ssize_t n = getdents64(fd, buffer, size);
  return n < 0 ? -errno : n;
}

// False releases the lock; no shared lock is ever asked for.
int RealFolderLock(int fd, bool exclusive) { return Answer(flock(fd, exclusive ? LOCK_EX : LOCK_UN)); }

int RealLockWait(int fd) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // The lock belongs to the open file description, so it is released only when every descriptor to
  // it is closed; an interrupted wait answers -EINTR, which LockFile retries.
  lock.l_len = 0;  // the whole file, however long it grows
  return Answer(fcntl(fd, F_OFD_SETLKW, &lock));
}

// Positional: the order must follow the fields of FileOps; the share slot is AcquireShare itself.
const FileOps kReal = {RealOpen,       RealStat,   RealFStat,    RealPRead,     RealPWrite,    RealWrite,
                       RealTruncate,   RealSync,   RealClose,    AcquireShare,  RealRead,      RealDataSync,
                       RealOpenAt,     RealStatAt, RealMakeDir,  RealUnlink,    RealRemoveDir, RealRename,
                       RealLink,       RealChmod,  RealFChmod,   RealAccess,    RealReadFolder, RealFolderLock,
                       RealLockWait};

std::atomic<const FileOps *> g_ops{&kReal};

}  // namespace

const FileOps &Ops() { return *g_ops.load(std::memory_order_relaxed); }
const FileOps &RealFileOps() { return kReal; }

// Null puts the real table back; the table replaced is returned so a caller can restore it.
const FileOps *SetFileOps(const FileOps *ops) { return g_ops.exchange(ops ? ops : &kReal); }

}  // namespace port
