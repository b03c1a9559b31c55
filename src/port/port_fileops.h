// Portability layer: the operating-system calls of the byte-file layer.
//
// Every call the byte-file layer makes on a file goes through one table of
// functions, so that a test can wrap any of them: fail the nth write with
// ENOSPC, interrupt a read, shorten a transfer, or lose every write after a
// chosen moment as a crash would.  Each function answers a count or 0 on
// success and the negated errno code on failure; one call is one system
// call, with no retry (retries live in port_bfile).
#pragma once
#include <cstddef>
#include <cstdint>

namespace port {

enum class FileKind { Missing, Regular, Directory, CharDevice, Pipe, Other };

struct FileFacts {
  FileKind kind = FileKind::Missing;
  int64_t size = 0;
  bool readOnly = false;  // no write permission bit at all
};

enum class FileOp { Open, Stat, FStat, Read, Write, WriteStream, Truncate, Sync, Close, Lock };
constexpr int kFileOpCount = 10;

struct FileOps {
  // open(2) on an operating-system path; the descriptor or -errno.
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
};

// The table in force, and the real one.
const FileOps &Ops();
const FileOps &RealFileOps();
// Test hook: puts a table in force (null restores the real one) and returns
// the one it replaces.  Not for use while files are being used on other
// threads.
const FileOps *SetFileOpsForTest(const FileOps *ops);

// A ready-made wrapper for tests: counts every call and injects one kind of
// fault into a chosen call (the nth call of one operation, or the nth call
// of any operation).  Installed while it lives.
class FileFaultInjector {
public:
  enum class Fault {
    None,
    Error,  // the call fails with the given errno
    Short,  // a read or write moves only half its count (at least one byte)
    Crash,  // this and every later write, truncate and sync does nothing but reports success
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
  // errno to answer, and sets *shorten or *drop.
  int Decide(FileOp op, bool *shorten, bool *drop);

private:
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
