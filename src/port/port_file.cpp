#include "port/port_file.h"

#include "port/port_env.h"
#include "port/port_fdio.h"
#include "port/port_fileops.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace port {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A descriptor, or -errno.
int OpenPath(const std::string &name, int flags, uint32_t mode = 0) {
  const std::string path = OsPath(name);
  return RetryInterrupted([&] { return Ops().open(path.c_str(), flags, mode); });
}

// What a name is, not following a final link; 0 or -errno.
int LinkFacts(const std::string &path, FileFacts *facts) {
  return RetryInterrupted([&] { return Ops().statat(kCurrentFolder, path.c_str(), facts, false); });
}

int NameFacts(const std::string &path, FileFacts *facts) {
  return RetryInterrupted([&] { return Ops().stat(path.c_str(), facts); });
}

int DescriptorFacts(int fd, FileFacts *facts) {
  return RetryInterrupted([&] { return Ops().fstat(fd, facts); });
}

// Seconds of a time in nanoseconds, rounded down as the system's own
// seconds are.
int64_t WholeSeconds(int64_t ns) {
  constexpr int64_t kSecond = 1000000000;
  return ns >= 0 ? ns / kSecond : -((-ns + kSecond - 1) / kSecond);
}

// Share-mode bytes, far beyond any file's data.
constexpr off_t kShareBase = INT64_MAX - 16;
enum ShareByte { kAccessRead = 0, kAccessWrite = 1, kDenyRead = 2, kDenyWrite = 3 };

// True when another open file holds one of count bytes from the byte.
bool Held(int fd, int byte, int count) {
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kShareBase + byte;
  probe.l_len = count;
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;  // no locks on this file system
  return probe.l_type != F_UNLCK;
}

void Hold(int fd, int byte, int count) {
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareBase + byte;
  lock.l_len = count;
  fcntl(fd, F_OFD_SETLK, &lock);
}

// Calls step(first byte, count) for each run of adjacent share bytes in
// the mask (bit n for byte n), so that neighbouring bytes cost one call;
// stops at the first step that answers true, and answers that.
template <class Step>
bool EachRun(uint32_t bytes, Step step) {
  for (int b = 0; b <= kDenyWrite;) {
    if (!(bytes & (1u << b))) {
      ++b;
      continue;
    }
    int end = b + 1;
    while (end <= kDenyWrite && (bytes & (1u << end))) ++end;
    if (step(b, end - b)) return true;
    b = end;
  }
  return false;
}

// Resolves "." and ".." in the components of text; the result never climbs
// above the root.
std::vector<std::string> Components(const std::string &text) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = i;
    while (j < text.size() && !IsSeparator(text[j])) ++j;
    std::string part = text.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  return parts;
}

std::string Join(const std::string &root, const std::vector<std::string> &parts, char separator,
                 bool trailing) {
  std::string out = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  if (trailing && !parts.empty()) out += separator;
  return out;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string OsPath(const std::string &name) {
  std::string out = name;
  for (char &c : out)
    if (c == '\\') c = '/';
  return out;
}

PathKind KindOf(const std::string &name) {
  FileFacts facts;
  if (name.empty() || NameFacts(OsPath(name), &facts) != 0) return PathKind::None;
  return facts.kind == FileKind::Directory ? PathKind::Dir : PathKind::File;
}

MakeDirResult MakeDir(const std::string &name, uint32_t mode) {
  if (name.empty()) return MakeDirResult::Failed;
  const std::string path = OsPath(name);
  const int code = RetryInterrupted([&] { return Ops().mkdir(path.c_str(), mode); });
  if (code == 0) return MakeDirResult::Created;
  return code == -EEXIST ? MakeDirResult::Exists : MakeDirResult::Failed;
}

bool RemoveDir(const std::string &name) {
  if (name.empty()) return false;
  const std::string path = OsPath(name);
  return RetryInterrupted([&] { return Ops().rmdir(kCurrentFolder, path.c_str()); }) == 0;
}

bool RemoveFile(const std::string &name) {
  if (name.empty()) return false;
  const std::string path = OsPath(name);
  return RetryInterrupted([&] { return Ops().unlink(kCurrentFolder, path.c_str()); }) == 0;
}

bool SyncToDisk(const std::string &name) {
  const int fd = OpenPath(name, O_RDONLY);
  if (fd < 0) return false;
  const bool ok = RetryInterrupted([&] { return Ops().fsync(fd); }) == 0;
  Ops().close(fd);
  return ok;
}

bool RenameNoReplace(const std::string &from, const std::string &to) {
  if (from.empty() || to.empty()) return false;
  std::string a = OsPath(from), b = OsPath(to);
  const int code = RetryInterrupted([&] { return Ops().rename(a.c_str(), b.c_str(), true); });
  if (code == 0) return true;
  if (code != -EINVAL && code != -ENOSYS) return false;
  // A file system without the flag: test, then move.
  FileFacts facts;
  if (LinkFacts(b, &facts) == 0) return false;
  return RetryInterrupted([&] { return Ops().rename(a.c_str(), b.c_str(), false); }) == 0;
}

SaveTargetKind SaveTarget(const std::string &name, std::string *resolved) {
  *resolved = name;
  if (name.empty()) return SaveTargetKind::Refused;
  const std::string path = OsPath(name);
  FileFacts facts;
  const int code = LinkFacts(path, &facts);
  if (code == -ENOENT) return SaveTargetKind::Missing;
  if (code != 0) return SaveTargetKind::Failed;
  if (facts.kind == FileKind::Link) {
    // The whole chain of links, resolved by the system; a link that leads
    // nowhere, or round in a loop, has no file to save.
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return SaveTargetKind::Refused;
    *resolved = real;
    std::free(real);
    if (LinkFacts(*resolved, &facts) != 0) return SaveTargetKind::Failed;
  }
  return facts.kind == FileKind::Regular ? SaveTargetKind::Regular : SaveTargetKind::Refused;
}

bool RenameReplace(const std::string &from, const std::string &to) {
  if (from.empty() || to.empty()) return false;
  std::string target;
  const SaveTargetKind kind = SaveTarget(to, &target);
  if (kind == SaveTargetKind::Refused || kind == SaveTargetKind::Failed || kind == SaveTargetKind::Failed) return false;
  std::string a = OsPath(from), b = OsPath(target);
  return RetryInterrupted([&] { return Ops().rename(a.c_str(), b.c_str(), false); }) == 0;
}

bool CopyFile(const std::string &from, const std::string &to) {
  // Not blocking: a pipe must not hold the copy until a writer comes.
  int in = OpenPath(from, O_RDONLY | O_NONBLOCK);
  if (in < 0) return false;
  FileFacts source;
  if (DescriptorFacts(in, &source) != 0 || source.kind != FileKind::Regular) {
    Ops().close(in);
    return false;
  }
  std::string resolved;
  const SaveTargetKind kind = SaveTarget(to, &resolved);
  FileFacts target;
  if (kind == SaveTargetKind::Refused || kind == SaveTargetKind::Failed ||
      (kind == SaveTargetKind::Regular && NameFacts(OsPath(resolved), &target) == 0 &&
       // The same file, or a target whose read-only attribute forbids it.
       ((target.device == source.device && target.inode == source.inode) || target.readOnly))) {
    Ops().close(in);
    return false;
  }
  // Opened without truncating and not through a link: what was opened is
  // checked once more before anything in it changes, should the name have
  // been replaced by something else since it was looked at.
  int out = OpenPath(resolved, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, source.mode);
  FileFacts opened;
  if (out >= 0 && (DescriptorFacts(out, &opened) != 0 || opened.kind != FileKind::Regular ||
                   RetryInterrupted([&] { return Ops().ftruncate(out, 0); }) != 0)) {
    Ops().close(out);
    out = -1;
  }
  if (out < 0) {
    Ops().close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    int64_t n = RetryInterrupted([&] { return Ops().read(in, buffer, sizeof buffer); });
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteFileAll(out, buffer, static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  if (ok) Ops().fchmod(out, source.mode);
  Ops().close(in);
  if (Ops().close(out) != 0) ok = false;
  return ok;
}

bool GetReadOnly(const std::string &name, bool *readOnly) {
  FileFacts facts;
  if (name.empty() || NameFacts(OsPath(name), &facts) != 0) return false;
  *readOnly = facts.readOnly;
  return true;
}

bool SetReadOnly(const std::string &name, bool readOnly) {
  FileFacts facts;
  std::string path = OsPath(name);
  if (name.empty() || NameFacts(path, &facts) != 0) return false;
  constexpr uint32_t kWriteBits = 0222, kOwnerWrite = 0200;
  const uint32_t mode = readOnly ? (facts.mode & ~kWriteBits) : (facts.mode | kOwnerWrite);
  return RetryInterrupted([&] { return Ops().chmod(path.c_str(), mode); }) == 0;
}

int OpenShared(const std::string &name, bool write, uint32_t share, Disposition disposition,
               uint32_t mode) {
  if (name.empty()) return -1;
  int flags = write ? O_RDWR : O_RDONLY;
  if (disposition == Disposition::CreateNew) flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
  int fd = OpenPath(name, flags, mode);
  if (fd < 0) return -1;
  FileFacts facts;
  if (DescriptorFacts(fd, &facts) != 0 || facts.kind == FileKind::Directory ||
      (write && disposition == Disposition::OpenExisting && facts.readOnly)) {
    Ops().close(fd);
    return -1;
  }
  if (Ops().share(fd, true, write, share) != 0) {
    Ops().close(fd);
    return -1;
  }
  return fd;
}

int AcquireShare(int fd, bool read, bool write, uint32_t share) {
  // The bytes another open file must not hold, and the bytes this one then
  // holds: its access, and what it denies to others.
  uint32_t refused = 0, held = 0;
  if (read) refused |= 1u << kDenyRead, held |= 1u << kAccessRead;
  if (write) refused |= 1u << kDenyWrite, held |= 1u << kAccessWrite;
  if (!(share & kShareRead)) refused |= 1u << kAccessRead, held |= 1u << kDenyRead;
  if (!(share & kShareWrite)) refused |= 1u << kAccessWrite, held |= 1u << kDenyWrite;
  if (EachRun(refused, [&](int byte, int count) { return Held(fd, byte, count); })) return -EBUSY;
  EachRun(held, [&](int byte, int count) {
    Hold(fd, byte, count);
    return false;
  });
  return 0;
}

void Close(int fd) {
  if (fd >= 0) Ops().close(fd);
}

int LockFile(const std::string &name) {
  int fd = OpenPath(name, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  // A wait for a lock is interrupted by every signal that arrives meanwhile,
  // however long it lasts: it is taken up again each time.
  int rc;
  do {
    rc = Ops().lockwait(fd);
  } while (rc == -EINTR);
  if (rc != 0) {
    Ops().close(fd);
    return -1;
  }
  return fd;
}

void UnlockFile(int fd) {
  if (fd >= 0) Ops().close(fd);
}

bool SizeOf(int fd, int64_t *size) {
  FileFacts facts;
  if (DescriptorFacts(fd, &facts) != 0) return false;
  *size = facts.size;
  return true;
}

bool LastWriteTime(int fd, int64_t *seconds) {
  FileFacts facts;
  if (DescriptorFacts(fd, &facts) != 0) return false;
  *seconds = WholeSeconds(facts.writeTimeNs);
  return true;
}

bool FileStamp(const std::string &name, int64_t *size, int64_t *seconds) {
  FileFacts facts;
  if (name.empty() || NameFacts(OsPath(name), &facts) != 0 || facts.kind == FileKind::Directory) return false;
  *size = facts.size;
  *seconds = WholeSeconds(facts.writeTimeNs);
  return true;
}

CreateResult CreateExclusive(const std::string &name) {
  if (name.empty()) return CreateResult::Failed;
  int fd = OpenPath(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return fd == -EEXIST ? CreateResult::Exists : CreateResult::Failed;
  Ops().close(fd);
  return CreateResult::Created;
}

bool WriteNewFile(const std::string &name, const char *data, size_t size) {
  int fd = OpenPath(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = WriteFileAll(fd, data, size);
  if (Ops().close(fd) != 0) ok = false;
  return ok;
}

// The stream's own reads and writes are the C library's: only the open goes
// through the table.
std::FILE *OpenAppend(const std::string &name) {
  int fd = OpenPath(name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  std::FILE *stream = fdopen(fd, "a");
  if (!stream) Ops().close(fd);
  return stream;
}

std::FILE *OpenRead(const std::string &name) {
  int fd = OpenPath(name, O_RDONLY);
  if (fd < 0) return nullptr;
  FileFacts facts;
  std::FILE *stream = nullptr;
  if (DescriptorFacts(fd, &facts) == 0 && facts.kind != FileKind::Directory) stream = fdopen(fd, "r");
  if (!stream) Ops().close(fd);
  return stream;
}

bool GetWorkDir(std::string *folder) {
  // Most folders fit the stack buffer; the heap is asked only for longer
  // ones, as this is called for every name made absolute or local.
  char first[4096];
  if (getcwd(first, sizeof first)) {
    *folder = first;
    return true;
  }
  if (errno != ERANGE) return false;
  std::vector<char> buffer(2 * sizeof first);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) {
      *folder = buffer.data();
      return true;
    }
    if (errno != ERANGE || buffer.size() > (1u << 20)) return false;
    buffer.resize(buffer.size() * 2);
  }
}

namespace {
std::atomic<uint64_t> g_workDirGeneration{0};
}  // namespace

bool SetWorkDir(const std::string &folder) {
  if (folder.empty() || chdir(OsPath(folder).c_str()) != 0) return false;
  g_workDirGeneration.fetch_add(1, std::memory_order_release);
  return true;
}

uint64_t WorkDirGeneration() { return g_workDirGeneration.load(std::memory_order_acquire); }

namespace {

// work: the current folder, asked for when null and needed.
bool FullPathNameIn(const std::string &name, const std::string *work, std::string *full) {
  if (name.empty()) return false;
  bool trailing = IsSeparator(name.back());
  size_t colon = name.find(':');
  bool drive = colon != std::string::npos && colon > 0;
  for (size_t i = 0; drive && i < colon; ++i) drive = !IsSeparator(name[i]);
  if (drive) {
    if (colon + 1 >= name.size() || !IsSeparator(name[colon + 1])) return false;
    *full = Join(name.substr(0, colon + 1) + "\\", Components(name.substr(colon + 1)), '\\', trailing);
    return true;
  }
  std::string text = name;
  if (!IsSeparator(name[0])) {
    std::string asked;
    if (!work && !GetWorkDir(&asked)) return false;
    text = (work ? *work : asked) + "/" + name;
  }
  *full = Join("/", Components(text), '/', trailing);
  return true;
}

}  // namespace

bool FullPathName(const std::string &name, std::string *full) { return FullPathNameIn(name, nullptr, full); }

bool FullPathName(const std::string &name, const std::string &work, std::string *full) {
  return FullPathNameIn(name, &work, full);
}

bool MatchFilePattern(const char *name, const char *pattern) {
  std::string p = pattern ? pattern : "";
  if (p == "*.*") p = "*";
  size_t n = std::strlen(name), m = p.size();
  // after[j]: the pattern from j on holds only "*".
  std::vector<char> after(m + 1, 1);
  for (size_t j = m; j-- > 0;) after[j] = after[j + 1] && p[j] == '*';
  // match[i][j]: name from i matches pattern from j; filled from the end.
  std::vector<std::vector<char>> match(n + 1, std::vector<char>(m + 1, 0));
  match[n][m] = 1;
  for (size_t j = m; j-- > 0;) {
    for (size_t i = n + 1; i-- > 0;) {
      char c = p[j];
      bool more = i < n;
      bool ok;
      if (c == '*')
        ok = match[i][j + 1] || (more && match[i + 1][j]);
      else if (c == '?')
        ok = more && match[i + 1][j + 1];
      else if (c == '.')
        ok = (more && name[i] == '.' && match[i + 1][j + 1]) || (!more && after[j + 1]);
      else
        ok = more && Lower(name[i]) == Lower(c) && match[i + 1][j + 1];
      match[i][j] = ok;
    }
  }
  return match[0][0] != 0;
}

bool FindFiles(const std::string &folder, const char *pattern, std::vector<FoundEntry> *found) {
  std::string path = folder.empty() ? std::string(".") : OsPath(folder);
  const int fd = OpenPath(path, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  // A listing that stops early gives what it read, as a search that ends.
  std::vector<FolderEntry> entries;
  ListFolder(fd, &entries);
  for (const FolderEntry &entry : entries) {
    if (!MatchFilePattern(entry.name.c_str(), pattern)) continue;
    bool isFolder = entry.kind == FileKind::Directory;
    if (entry.kind == FileKind::Unknown) {
      FileFacts facts;
      isFolder = RetryInterrupted([&] { return Ops().statat(fd, entry.name.c_str(), &facts, false); }) == 0 &&
                 facts.kind == FileKind::Directory;
    }
    found->push_back(FoundEntry{entry.name, isFolder});
  }
  Ops().close(fd);
  return true;
}

std::string PrivateTempFolder(const std::string &base) {
  if (base.empty()) return std::string();
  std::string root = OsPath(base);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const uint32_t uid = static_cast<uint32_t>(geteuid());
  std::string folder = (root == "/" ? std::string() : root) + "/zov-" + std::to_string(uid);
  if (MakeDir(folder, 0700) == MakeDirResult::Failed) return std::string();
  FileFacts facts;
  if (LinkFacts(folder, &facts) != 0 || facts.kind != FileKind::Directory || facts.owner != uid) return std::string();
  if ((facts.mode & 077) != 0 && RetryInterrupted([&] { return Ops().chmod(folder.c_str(), 0700); }) != 0)
    return std::string();
  return folder;
}

std::string UserPrivateTempFolder() {
  std::string base;
  for (const char *name : {"VEVUZID", "TMP", "TEMP", "TMPDIR"}) {
    if (GetEnvironment(name, &base) && !base.empty()) break;
    base.clear();
  }
  if (base.empty()) base = "/tmp";
  std::string folder = OsPath(base);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // A folder the variable names but that is missing yet is made ours.
  if (MakeDir(folder, 0700) == MakeDirResult::Failed) return std::string();
  FileFacts facts;
  if (LinkFacts(folder, &facts) == 0 && facts.kind == FileKind::Directory && facts.owner == geteuid() &&
      (facts.mode & 022) == 0)
    return folder;
  return PrivateTempFolder(base);
}

}  // namespace port
