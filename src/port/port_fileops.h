// Portability layer: the operating-system calls on files and folders.
//
// Every call the portability layer makes on the file system goes through
// one table of functions, so that a test can wrap any of them: fail the nth
// write with ENOSPC, interrupt a read, shorten a transfer, or lose every
// change after a chosen moment as a crash would.  Each function answers a
// count or 0 on success and the negated errno code on failure; one call is
// one system call, with no retry (callers retry through RetryInterrupted).
//
// Not in the table, on purpose: the fatal path (port_fatal, port_crashdump
// and the report writer WriteAll of port_fdio), which runs with the other
// threads parked and may only make async-signal-safe calls, never through a
// table a test may have replaced; sockets, pipes, terminals, /proc and
// process spawning, which are no file-system calls; the work folder
// (getcwd, chdir), which is the process's state; the sizing and mapping of
// memory sections (port_vm), whose lost size change would be a fault in
// mapped memory rather than a lost write.  The program's own resource image
// is read once for the life of the process through the real table.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace port {

enum class FileKind {
  Missing,
  Regular,
  Directory,
  CharDevice,
  Pipe,
  Link,     // only where links are not followed
  Other,
  Unknown,  // a folder listing that does not say (ask statat)
};

struct FileFacts {
  FileKind kind = FileKind::Missing;
  int64_t size = 0;
  bool readOnly = false;  // no write permission bit at all
  uint32_t mode = 0;      // permission bits (07777)
  uint32_t owner = 0;     // user id
  uint64_t device = 0, inode = 0;
  int64_t writeTimeNs = 0;  // last change of the data, nanoseconds since 1970 UTC
};

// openat, statat, unlink and rmdir relative to the process's current folder
// (AT_FDCWD) instead of an open folder.
constexpr int kCurrentFolder = -100;

enum class FileOp {
  Open,
  Stat,
  FStat,
  Read,
  Write,
  WriteStream,
  Truncate,
  Sync,
  Close,
  Lock,
  ReadStream,
  DataSync,
  OpenAt,
  StatAt,
  MakeDir,
  Unlink,
  RemoveDir,
  Rename,
  Link,
  Chmod,
  FChmod,
  Access,
  ListFolder,
  FolderLock,
  WholeLock,
};
constexpr int kFileOpCount = 25;

struct FileOps {
  // open(2) on an operating-system path (always close-on-exec); the
  // descriptor or -errno.  A folder is opened with O_DIRECTORY, for a
  // listing or for fsync of its entries.
  int (*open)(const char *path, int flags, uint32_t mode);
  // stat(2) following links; 0 or -errno.
  int (*stat)(const char *path, FileFacts *facts);
  int (*fstat)(int fd, FileFacts *facts);
  // pread(2) and pwrite(2): the count moved (possibly short) or -errno.
  int64_t (*pread)(int fd, void *buffer, size_t count, int64_t offset);
  int64_t (*pwrite)(int fd, const void *buffer, size_t count, int64_t offset);
  // write(2) at the descriptor's own position (consoles and pipes).
  int64_t (*write)(int fd, const void *buffer, size_t count);
  int (*ftruncate)(int fd, int64_t size);
  int (*fsync)(int fd);
  int (*close)(int fd);
  // Share-mode locks on the descriptor (see AcquireShare); 0 or -errno.
  int (*share)(int fd, bool read, bool write, uint32_t share);
  // read(2) at the descriptor's own position: the count read (0 at the
  // end), or -errno.
  int64_t (*read)(int fd, void *buffer, size_t count);
  // fdatasync(2).
  int (*fdatasync)(int fd);
  // openat(2) below an open folder (or kCurrentFolder), close-on-exec.
  int (*openat)(int folder, const char *name, int flags, uint32_t mode);
  // fstatat(2); follow false reports a symbolic link itself (lstat).
  int (*statat)(int folder, const char *name, FileFacts *facts, bool follow);
  // mkdir(2).
  int (*mkdir)(const char *path, uint32_t mode);
  // unlinkat(2) of a name that is not a folder, and of an empty folder
  // (rmdir).
  int (*unlink)(int folder, const char *name);
  int (*rmdir)(int folder, const char *name);
  // rename(2), or renameat2(2) with RENAME_NOREPLACE when noReplace (which
  // some file systems refuse with EINVAL).
  int (*rename)(const char *from, const char *to, bool noReplace);
  // link(2): a second name of a file.
  int (*link)(const char *from, const char *to);
  // chmod(2) and fchmod(2) with permission bits.
  int (*chmod)(const char *path, uint32_t mode);
  int (*fchmod)(int fd, uint32_t mode);
  // access(2) with R_OK, W_OK, X_OK or F_OK.
  int (*access)(const char *path, int how);
  // getdents64(2): the next records of an open folder (struct dirent64),
  // the bytes filled, 0 after the last one, or -errno.  ListFolder of
  // port_fdio.h reads them.
  int64_t (*readdir)(int fd, void *buffer, size_t size);
  // flock(2) on an open folder: exclusive (waiting) or released.
  int (*flock)(int fd, bool exclusive);
  // An open-file-description write lock on a whole file, waiting.
  int (*lockwait)(int fd);
};

// The table in force, and the real one.  The real table is a set of plain
// system calls that never changes; another is put in force through the
// seam (port_seam.h).
const FileOps &Ops();
const FileOps &RealFileOps();

// A call interrupted this many times in a row fails with EINTR.
constexpr int kInterruptions = 64;

// Calls f (a call of the table) again while it answers -EINTR, a bounded
// number of times.
template <typename F>
auto RetryInterrupted(F f) {
  auto result = f();
  for (int tries = 1; result == -EINTR && tries < kInterruptions; ++tries) result = f();
  return result;
}

}  // namespace port
