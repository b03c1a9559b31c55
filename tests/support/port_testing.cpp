/*
 * Forwards the port-layer test hooks to the seam, keeps per-kind counters for failing
 * movable-memory calls, maps guarded pages and reads thread states from /proc, and implements
 * FileFaultInjector. The injector's constructor installs kWrapped, whose every wrapper first asks
 * Decide (through Ask) and then either returns the injected error, shortens the transfer, acts as
 * a machine after a crash, or calls through g_below, the table that was in force before. The
 * destructor puts the old table back, clears g_injector and waits for any Ask still running before
 * g_below goes back to the real table.
 */
#include "port_testing.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "port/port_seam.h"

namespace port {

namespace {

// Movable-memory calls of each kind still to fail, by MemCall.
std::atomic<int32_t> g_memFailures[static_cast<int>(MemCall::Lock) + 1];

// Counts one failure down when the call's kind has any left.
bool MemFailsNow(MemCall call) {
  // One atomic counter per MemCall; the array is sized so that MemCall::Lock, the last kind, is
  // its top index.
  std::atomic<int32_t> &left = g_memFailures[static_cast<int>(call)];
  int32_t n = left.load();
  // compare_exchange_weak reloads n when another thread got in first, so n ends as the value this
  // call took one from. With a count of 2 the first two calls return true (2 to 1, 1 to 0) and the
  // third sees 0 and returns false.
  while (n > 0 && !left.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0;
}

void MemFailNext(MemCall call, int32_t count) {
  // The store overwrites whatever was left of an earlier count rather than adding to it;
  // installing the hook on every call keeps it in force once any count has been set.
  g_memFailures[static_cast<int>(call)].store(count);
  SetMemFault(MemFailsNow);
}

}  // namespace

void SetOleInitializeFailsForTesting(bool fail) { SetOleInitializeFails(fail); }

void SetCryptoComponentFailsForTesting(bool fail) { SetCryptoComponentFails(fail); }

void SetOsVersionForTesting(std::optional<OsVersion> version, bool queryFails) {
  SetOsVersionOverride(std::move(version), queryFails);
}

void MemFailAllocForTest(int32_t count) { MemFailNext(MemCall::Alloc, count); }
void MemFailReAllocForTest(int32_t count) { MemFailNext(MemCall::ReAlloc, count); }
void MemFailLockForTest(int32_t count) { MemFailNext(MemCall::Lock, count); }

const FileOps *SetFileOpsForTest(const FileOps *ops) { return SetFileOps(ops); }

char *GuardedPageForTest(size_t *size) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Two pages are mapped together so that the second can be made inaccessible; with a 4096-byte
  // page, 8192 bytes are mapped and the caller gets offsets 0 to 4095.
  void *pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return nullptr;
  if (mprotect(static_cast<char *>(pages) + page, page, PROT_NONE) != 0) {
    munmap(pages, 2 * page);
    return nullptr;
  }
  *size = page;
  return static_cast<char *>(pages);
}

void FreeGuardedPageForTest(char *page) {
  // The page size is read again to unmap both pages, so page must be the pointer
  // GuardedPageForTest returned.
  if (page) munmap(page, 2 * static_cast<size_t>(sysconf(_SC_PAGESIZE)));
}

char ThreadStateForTest(uint32_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The state follows the name, which is in parentheses and may hold any.
  size_t paren = text.rfind(')');
  // A stat line reads "tid (name) S ...", so the state is two characters past the last ')', after
  // its space; searching from the end copes with a name such as "a) b".
  return paren != std::string::npos && paren + 2 < text.size() ? text[paren + 2] : '?';
}

void SetRegistryFileLimitForTest(uint64_t bytes) { SetRegistryFileLimit(bytes); }
void SetRegistryIndexFromForTest(uint64_t bytes) { SetRegistryIndexFrom(bytes); }
void SetRegistryLogForTest(uint64_t fromBytes, uint64_t foldFromBytes) { SetRegistryLog(fromBytes, foldFromBytes); }

namespace {

// The injector in force; its wrapper table calls through to the table it
// replaced.
// The injector in place, and the calls of other threads inside it: a
// thread may still be in a wrapped call (it took the wrapped table just
// before the injector was taken down), so the injector waits for them
// before it goes.
std::atomic<FileFaultInjector *> g_injector{nullptr};
// The number of threads inside Ask; the destructor spins until it is 0.
std::atomic<int> g_inFlight{0};
// The table the wrappers call through: the one in force when the injector was made, else the real
// one.
std::atomic<const FileOps *> g_below{&RealFileOps()};

// Asks the injector about one call: 0 to go on, else the answer to give.
int Ask(FileOp op, bool *shorten, bool *drop) {
  // The count is raised before the injector is loaded: the destructor clears g_injector before it
  // waits, so a thread that may already hold the old pointer is still counted and waited for, and
  // one that arrives later loads null.
  g_inFlight.fetch_add(1);
  FileFaultInjector *injector = g_injector.load();
  const int answer = injector ? injector->Decide(op, shorten, drop) : 0;
  g_inFlight.fetch_sub(1);
  return answer;
}

// Halves any count above 1 (7 becomes 3) and leaves 0 and 1 as they are, so a shortened transfer
// still moves at least one byte.
size_t Shorter(size_t count) { return count > 1 ? count / 2 : count; }

// The folder part of a name, for an open below it.
std::string FolderPart(const char *name) {
  const std::string text = name;
  // For "a/b" the folder is "a", for "/x" it is "/", and for a bare "x" it is ".".
  const size_t slash = text.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : text.substr(0, slash);
}

// An open after the crash: nothing is created or truncated.  An existing
// name is opened as it is; a missing one, whose folder exists, gives an
// unnamed file that is gone when its descriptor closes.
int OpenAfterCrash(int folder, const char *name, int flags, uint32_t mode) {
  if (!(flags & (O_CREAT | O_TRUNC))) return g_below.load()->openat(folder, name, flags, mode);
  FileFacts facts;
  // The name is stat'ed the way the open would resolve it: following a final link unless
  // O_NOFOLLOW is given.
  const int found = g_below.load()->statat(folder, name, &facts, !(flags & O_NOFOLLOW));
  if (found == 0) {
    if ((flags & O_CREAT) && (flags & O_EXCL)) return -EEXIST;
    // The creation and truncation flags are stripped so that the existing file is opened with its
    // contents as they were.
    return g_below.load()->openat(folder, name, flags & ~(O_CREAT | O_EXCL | O_TRUNC), mode);
  }
  // Any error other than a missing name, or a missing name without O_CREAT, is what the real open
  // would report, so it is passed back as a negative errno.
  if (found != -ENOENT || !(flags & O_CREAT)) return found;
  const std::string parent = FolderPart(name);
  // O_TMPFILE makes a file with no name in the parent folder, so nothing of it appears in the
  // folder's listing or remains after its descriptor closes.
  int fd = g_below.load()->openat(folder, parent.c_str(), O_TMPFILE | O_RDWR, mode);
  if (fd == -EOPNOTSUPP || fd == -EISDIR) {
    // A file system without unnamed files: one in memory stands in.
    FileFacts where;
    // The parent is checked first so that a missing or non-folder parent yields the same error an
    // open would give, not a memory file.
    if (int code = g_below.load()->statat(folder, parent.c_str(), &where, true)) return code;
    if (where.kind != FileKind::Directory) return -ENOTDIR;
    fd = memfd_create("crashed", MFD_CLOEXEC);
    if (fd < 0) return -errno;
  }
  return fd;
}

// Every wrapper follows one pattern: a nonzero answer from Ask is returned without touching the
// table below; otherwise *drop chooses the after-crash behaviour and *shorten halves the count.
int WrapOpen(const char *path, int flags, uint32_t mode) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Open, &s, &d)) return e;
  return d ? OpenAfterCrash(AT_FDCWD, path, flags, mode) : g_below.load()->open(path, flags, mode);
}
int WrapStat(const char *path, FileFacts *facts) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Stat, &s, &d)) return e;
  return g_below.load()->stat(path, facts);
}
int WrapFStat(int fd, FileFacts *facts) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::FStat, &s, &d)) return e;
  return g_below.load()->fstat(fd, facts);
}
int64_t WrapPRead(int fd, void *buffer, size_t count, int64_t offset) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Read, &s, &d)) return e;
  return g_below.load()->pread(fd, buffer, s ? Shorter(count) : count, offset);
}
int64_t WrapPWrite(int fd, const void *buffer, size_t count, int64_t offset) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Write, &s, &d)) return e;
  // A dropped write claims to have written everything, so the caller carries on as if the data
  // were stored.
  if (d) return static_cast<int64_t>(count);
  return g_below.load()->pwrite(fd, buffer, s ? Shorter(count) : count, offset);
}
int64_t WrapWrite(int fd, const void *buffer, size_t count) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::WriteStream, &s, &d)) return e;
  if (d) return static_cast<int64_t>(count);
  return g_below.load()->write(fd, buffer, s ? Shorter(count) : count);
}
int WrapTruncate(int fd, int64_t size) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Truncate, &s, &d)) return e;
  return d ? 0 : g_below.load()->ftruncate(fd, size);
}
int WrapSync(int fd) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Sync, &s, &d)) return e;
  return d ? 0 : g_below.load()->fsync(fd);
}
int WrapClose(int fd) {
  bool s = false, d = false;
  int e = Ask(FileOp::Close, &s, &d);
  // The injected error comes back only after the real close, so the descriptor is never leaked.
  g_below.load()->close(fd);  // the descriptor is gone whatever the answer
  return e;
}
int WrapShare(int fd, bool read, bool write, uint32_t share) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Lock, &s, &d)) return e;
  return g_below.load()->share(fd, read, write, share);
}
int64_t WrapRead(int fd, void *buffer, size_t count) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::ReadStream, &s, &d)) return e;
  return g_below.load()->read(fd, buffer, s ? Shorter(count) : count);
}
int WrapDataSync(int fd) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::DataSync, &s, &d)) return e;
  return d ? 0 : g_below.load()->fdatasync(fd);
}
int WrapOpenAt(int folder, const char *name, int flags, uint32_t mode) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::OpenAt, &s, &d)) return e;
  return d ? OpenAfterCrash(folder, name, flags, mode) : g_below.load()->openat(folder, name, flags, mode);
}
int WrapStatAt(int folder, const char *name, FileFacts *facts, bool follow) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::StatAt, &s, &d)) return e;
  return g_below.load()->statat(folder, name, facts, follow);
}
int WrapMakeDir(const char *path, uint32_t mode) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::MakeDir, &s, &d)) return e;
  return d ? 0 : g_below.load()->mkdir(path, mode);
}
int WrapUnlink(int folder, const char *name) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Unlink, &s, &d)) return e;
  return d ? 0 : g_below.load()->unlink(folder, name);
}
int WrapRemoveDir(int folder, const char *name) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::RemoveDir, &s, &d)) return e;
  return d ? 0 : g_below.load()->rmdir(folder, name);
}
int WrapRename(const char *from, const char *to, bool noReplace) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Rename, &s, &d)) return e;
  return d ? 0 : g_below.load()->rename(from, to, noReplace);
}
int WrapLink(const char *from, const char *to) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Link, &s, &d)) return e;
  return d ? 0 : g_below.load()->link(from, to);
}
int WrapChmod(const char *path, uint32_t mode) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Chmod, &s, &d)) return e;
  return d ? 0 : g_below.load()->chmod(path, mode);
}
int WrapFChmod(int fd, uint32_t mode) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::FChmod, &s, &d)) return e;
  return d ? 0 : g_below.load()->fchmod(fd, mode);
}
int WrapAccess(const char *path, int how) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::Access, &s, &d)) return e;
  return g_below.load()->access(path, how);
}
int64_t WrapReadFolder(int fd, void *buffer, size_t size) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::ListFolder, &s, &d)) return e;
  return g_below.load()->readdir(fd, buffer, size);
}
int WrapFolderLock(int fd, bool exclusive) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::FolderLock, &s, &d)) return e;
  return g_below.load()->flock(fd, exclusive);
}
int WrapLockWait(int fd) {
  bool s = false, d = false;
  if (int e = Ask(FileOp::WholeLock, &s, &d)) return e;
  return g_below.load()->lockwait(fd);
}

// Aggregate initialisation is positional, so these wrappers must stay in the order of FileOps's
// members.
const FileOps kWrapped = {WrapOpen,       WrapStat,   WrapFStat,    WrapPRead,    WrapPWrite,    WrapWrite,
                          WrapTruncate,   WrapSync,   WrapClose,    WrapShare,    WrapRead,      WrapDataSync,
                          WrapOpenAt,     WrapStatAt, WrapMakeDir,  WrapUnlink,   WrapRemoveDir, WrapRename,
                          WrapLink,       WrapChmod,  WrapFChmod,   WrapAccess,   WrapReadFolder, WrapFolderLock,
                          WrapLockWait};

// The calls that change what is on disk, and so are lost after a crash.
bool Changes(FileOp op) {
  switch (op) {
    // Opens count as changes because one with O_CREAT or O_TRUNC can create or empty a file; their
    // dropped form is OpenAfterCrash.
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
  // Reached only for a value outside the enumerators.
  return false;
}

}  // namespace

FileFaultInjector::FileFaultInjector() {
  // g_below and g_injector are set before the wrapped table goes in, so the first wrapped call
  // already sees both.
  previous_ = &Ops();
  g_below = previous_;
  g_injector = this;
  SetFileOpsForTest(&kWrapped);
}

FileFaultInjector::~FileFaultInjector() {
  // The old table goes back first so no new wrapped calls begin; then the injector is cleared, and
  // only after every caller has left Ask is g_below reset.
  SetFileOpsForTest(previous_);
  g_injector = nullptr;
  while (g_inFlight.load() != 0) std::this_thread::yield();
  g_below = &RealFileOps();
}

void FileFaultInjector::Arm(Fault fault, int64_t n, FileOp op, bool any, int code, int64_t times) {
  std::lock_guard<std::mutex> guard(lock_);
  fault_ = fault;
  n_ = n;
  op_ = op;
  any_ = any;
  code_ = code;
  times_ = times;
  // Arm clears the firing and crash state but not the counts: n is matched against counts kept
  // since construction or the last ResetCounts.
  hits_ = 0;
  fired_ = crashed_ = false;
}

void FileFaultInjector::Disarm() {
  std::lock_guard<std::mutex> guard(lock_);
  // crashed_ is left as it is: Decide checks it before fault_, so changes stay lost after Disarm
  // until the next Arm.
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

void FileFaultInjector::OnlyThisThread() {
  std::lock_guard<std::mutex> guard(lock_);
  onlyOne_ = true;
  only_ = std::this_thread::get_id();
}

int FileFaultInjector::Decide(FileOp op, bool *shorten, bool *drop) {
  std::lock_guard<std::mutex> guard(lock_);
  // Calls from other threads are neither counted nor hit, yet once crashed their changes are
  // dropped too, as the whole machine has stopped.
  if (onlyOne_ && std::this_thread::get_id() != only_) {
    *drop = crashed_ && Changes(op);
    return 0;
  }
  int64_t count = ++counts_[static_cast<int>(op)];
  ++total_;
  if (crashed_) {
    *drop = Changes(op);
    return 0;
  }
  if (fault_ == Fault::None) return 0;
  // Arm(Error, 3, FileOp::Write) hits the third Write call; with any set, the third call of any
  // operation.
  bool hit = any_ ? total_ == n_ : (op == op_ && count == n_);
  // After the first hit, later calls of the same kind (any kind when any_) keep firing until hits_
  // reaches times_. With times 2, the nth call and the next matching one fire, and no later call
  // does.
  bool again = fired_ && (times_ < 0 || hits_ < times_) && (any_ || op == op_);
  if (!hit && !again) return 0;
  // Once fired, a fault fires again only through again, so n coming round once more after
  // ResetCounts does not add hits beyond times.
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
      // The crash call itself is the first one lost when it changes the disk.
      crashed_ = true;
      *drop = Changes(op);
      return 0;
    case Fault::None:
      break;
  }
  return 0;
}

}  // namespace port
