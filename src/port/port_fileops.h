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
#include <mutex>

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
// system calls that never changes.
const FileOps &Ops();
const FileOps &RealFileOps();
// Test hook: puts a table in force (null restores the real one) and returns
// the one it replaces.  Not for use while files are being used on other
// threads.
const FileOps *SetFileOpsForTest(const FileOps *ops);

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

// A ready-made wrapper for tests: counts every call and injects one kind of
// fault into a chosen call (the nth call of one operation, or the nth call
// of any operation).  Installed while it lives.
//
// A crash is modelled as a machine that stops at the crash call having
// stored, in order, every change asked before it and none from it on; the
// process runs on, and whatever it changes from then on never reaches the
// disk, so that the files a test reads afterwards are those the next start
// of the machine would find.  From the crash call on:
// - write, pwrite, ftruncate: change nothing, report the full count or 0;
// - fsync, fdatasync: do nothing and succeed;
// - open and openat: never truncate, never create: an existing file is
//   opened without O_TRUNC (O_EXCL still refuses it with EEXIST); a missing
//   name gives an unnamed empty file that vanishes with its descriptor;
// - mkdir, unlink, rmdir, rename, link, chmod, fchmod: change nothing and
//   succeed, as their directory entries or inodes were never written;
// - reads, stats, listings, access, locks and close: run as usual, as they
//   change nothing on disk.
// The model never loses a change made before the crash call, even one not
// yet forced to disk; tests that must prove that data is forced to disk
// before it is renamed check the order of the calls themselves.
class FileFaultInjector {
public:
  enum class Fault {
    None,
    Error,  // the call fails with the given errno
    Short,  // a read or write moves only half its count (at least one byte)
    Crash,  // this and every later change of the disk is lost (see above)
  };
  FileFaultInjector();
  ~FileFaultInjector();
  FileFaultInjector(const FileFaultInjector &) = delete;
  FileFaultInjector &operator=(const FileFaultInjector &) = delete;

  // Arms a fault at call number n (1-based) of op; any=true counts calls of
  // every operation instead.  An error or short transfer hits that call and
  // the next times - 1 calls of the same kind; times below 0: every later one.
  void Arm(Fault fault, int64_t n, FileOp op, bool any = false, int code = 0, int64_t times = 1);
  void Disarm();
  int64_t Calls(FileOp op) const;
  int64_t TotalCalls() const;
  bool Fired() const;
  void ResetCounts();

  // Internal: decides for one call; returns 0 to go on, else the negated
  // errno to answer, and sets *shorten or *drop (the call must change
  // nothing on disk).
  int Decide(FileOp op, bool *shorten, bool *drop);

private:
  // Calls of other threads (a watcher reading the registry, say) are
  // counted too; the lock keeps the counts whole.
  mutable std::mutex lock_;
  const FileOps *previous_;
  Fault fault_ = Fault::None;
  FileOp op_ = FileOp::Open;
  bool any_ = false, fired_ = false, crashed_ = false;
  int64_t times_ = 1, hits_ = 0;
  int code_ = 0;
  int64_t n_ = 0;
  int64_t counts_[kFileOpCount] = {};
  int64_t total_ = 0;
};

}  // namespace port
