// Test support of the portability layer: the test hooks over the layer's
// seam (port_seam.h) and a fault injector that wraps the file-operations
// table (port_fileops.h).  Tests and benchmarks link it; the product never
// does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <optional>

#include "port/port_fileops.h"
#include "port/port_osversion.h"

namespace port {

// While set, OleInitialize fails.
void SetOleInitializeFailsForTesting(bool fail);

// While set, the cryptographic component cannot be created.
void SetCryptoComponentFailsForTesting(bool fail);

// Replaces the version record (nullopt: the running host again); queryFails
// makes every query fail.
void SetOsVersionForTesting(std::optional<OsVersion> version, bool queryFails = false);

// The next count allocations (or reallocations, or locks) of movable memory
// blocks (port_gmem.h) fail; 0 lets them all succeed again.
void MemFailAllocForTest(int32_t count);
void MemFailReAllocForTest(int32_t count);
void MemFailLockForTest(int32_t count);

// The scheduler state /proc gives a thread of this process ('S' while it
// sleeps in a blocking call, 'R' while it runs), '?' when it cannot be read.
char ThreadStateForTest(uint32_t tid);

// A readable and writable page with an inaccessible page right after it,
// so that a read past the page's end faults; null when it cannot be mapped.
// Given back with FreeGuardedPageForTest.
char *GuardedPageForTest(size_t *size);
void FreeGuardedPageForTest(char *page);

// Puts a table of file operations in force (null restores the real one) and
// returns the one it replaces.  Not for use while files are being used on
// other threads.
const FileOps *SetFileOpsForTest(const FileOps *ops);

// The registry's bound on a root's file (0: kRegMaxFileBytes again), and
// the size from which a root's file is indexed for reads instead of held
// whole (0: the default, 1 MiB).
void SetRegistryFileLimitForTest(uint64_t bytes);
void SetRegistryIndexFromForTest(uint64_t bytes);
// The size from which changes to a root go to its change log, and the least
// size of a log before it is folded (0: the defaults).
void SetRegistryLogForTest(uint64_t fromBytes, uint64_t foldFromBytes);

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
  // From now on only the calling thread's calls are counted and can be hit:
  // a sweep over every call of one operation then does not shift when a
  // thread of the platform happens to touch a file in between.
  void OnlyThisThread();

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
  bool onlyOne_ = false;
  std::thread::id only_;
};

}  // namespace port
