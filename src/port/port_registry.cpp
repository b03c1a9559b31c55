#include "port/port_registry.h"

#include "port/port_env.h"
#include "port/port_fdio.h"

#include <fcntl.h>
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include "port/port_bytes.h"
#include "port/port_crypto.h"
#include "port/port_file.h"
#include "port/port_fileops.h"
#include "port/port_regfile.h"
#include "port/port_reglog.h"
#include "port/port_seam.h"
#include "port/port_utf16.h"

namespace port {
namespace {

using regfile::Key;

constexpr const char *kRootNames[2] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"};

// What identifies one version of a root's file.
struct FileStamp {
  bool present = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileStamp &) const = default;
};

FileStamp StampOf(const FileFacts &facts) {
  FileStamp s;
  s.present = true;
  s.device = facts.device;
  s.inode = facts.inode;
  s.size = facts.size;
  s.mtimeNs = facts.writeTimeNs;
  return s;
}

// Reads of a root whose file is at least this large index the file instead
// of holding its whole tree: a key is then read from its own sections.
constexpr uint64_t kIndexFromBytes = 1u << 20;

// What a hive knows of its root's change log (port_reglog.h), for the
// version of the file it holds.
struct LogState {
  bool checked = false;   // the log was looked at for this version of the file
  bool present = false;   // a log of this version of the file is in force
  bool stale = false;     // a log is there that belongs to no version held
  bool folded = false;    // a log is there that was folded into this version
  bool damaged = false;   // the log's header or a record does not check
  FileStamp stamp;        // of the log as last read
  reglog::Header header;
  uint64_t validEnd = 0;  // the header and the whole records, from the start
  uint64_t nextSequence = 1;
  uint64_t changeBytes = 0;  // the changes' text, all told
  bool applied = false;      // the hive's tree holds changes of the log
  reglog::Overlay overlay;   // the changes, when the hive holds an index
};

struct Hive {
  std::mutex lock;     // operations on this root are serialised
  std::string folder;  // the folder the hive was read from
  // What the hive holds of the file: its whole tree, or (for reads of a
  // large file) the index of its sections, never both.
  Key root;
  regfile::SectionIndex index;
  bool indexed = false;
  FileStamp stamp;
  bool loaded = false;
  // The file did not parse completely (or cannot be read whole): the root
  // is refused until the file changes, and never written over.
  bool damaged = false;
  FileStamp reported;  // the damaged version already reported
  // File times have the kernel's coarse granularity: a file read within
  // that window of its last change may change again without a new stamp.
  // Such a hive compares the file's bytes (by digest) on the next look.
  bool racy = false;
  size_t digest = 0;
  LogState log;
  FileStamp logReported;  // the damaged log version already reported
  // A digest of samples of the file's bytes, which ties a log to it.
  bool sampled = false;
  uint64_t sample = 0;

  // The file's content was read again (or is gone): nothing of a log has
  // been read for it.
  void ResetLog() {
    log = LogState();
    sampled = false;
  }

  // Forgets everything read (another folder, or a tree that holds a change
  // the file does not).
  void Forget() {
    root = Key();
    index.Clear();
    indexed = false;
    stamp = FileStamp();
    loaded = false;
    damaged = false;
    reported = FileStamp();
    racy = false;
    digest = 0;
    ResetLog();
    logReported = FileStamp();
  }
};

// A file changed this recently may be changed again under the same stamp.
bool RecentlyChanged(const FileStamp &stamp) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return nowNs - stamp.mtimeNs < 2000000000;
}

struct Registry {
  Hive hives[2];
};

Registry &TheRegistry() {
  static Registry registry;
  return registry;
}

std::string HomeFolder() {
  if (std::string home; GetEnvironmentExact("HOME", &home) && !home.empty()) return home;
  struct passwd pw, *found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return std::string();
}

bool MakeFolders(const std::string &path) {
  if (path.empty()) return false;
  FileFacts facts;
  if (RetryInterrupted([&] { return Ops().stat(path.c_str(), &facts); }) == 0)
    return facts.kind == FileKind::Directory;
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
  const int code = RetryInterrupted([&] { return Ops().mkdir(path.c_str(), 0700); });
  return code == 0 || code == -EEXIST;
}

// A digest of a file's bytes, given in order in pieces of any size: the
// hashes of its 1 MiB blocks combined, so that it does not depend on how
// the bytes were read.
class Digest {
public:
  void Add(std::string_view bytes) {
    while (!bytes.empty()) {
      if (block_.empty() && bytes.size() >= kBlock) {
        Mix(bytes.substr(0, kBlock));
        bytes.remove_prefix(kBlock);
        continue;
      }
      const size_t take = std::min(bytes.size(), kBlock - block_.size());
      block_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (block_.size() == kBlock) {
        Mix(block_);
        block_.clear();
      }
    }
  }
  size_t Value() {
    if (!block_.empty()) Mix(block_);
    block_.clear();
    return value_;
  }

private:
  static constexpr size_t kBlock = 1u << 20;
  void Mix(std::string_view block) { value_ = value_ * 0x9E3779B97F4A7C15ull ^ std::hash<std::string_view>()(block); }
  std::string block_;
  size_t value_ = 0;
};

size_t DigestOf(std::string_view bytes) {
  Digest digest;
  digest.Add(bytes);
  return digest.Value();
}

// Reads the first size bytes of an open file in pieces, in order, and hands
// each to use; false when a read fails or use does.  A file cut meanwhile
// is read as far as it goes.
bool ReadPieces(int fd, uint64_t size, const std::function<bool(std::string_view)> &use) {
  std::string piece(static_cast<size_t>(std::min<uint64_t>(size, 1u << 20)), '\0');
  for (uint64_t offset = 0; offset < size;) {
    const int64_t n = ReadAt(fd, static_cast<int64_t>(offset), piece.data(),
                             static_cast<int64_t>(std::min<uint64_t>(piece.size(), size - offset)));
    if (n < 0) return false;
    if (n == 0) break;
    if (!use(std::string_view(piece.data(), static_cast<size_t>(n)))) return false;
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// The digest of an open file's bytes; false when a read fails.
bool DigestOfFile(int fd, uint64_t size, size_t *value) {
  Digest digest;
  if (!ReadPieces(fd, size, [&](std::string_view piece) {
        digest.Add(piece);
        return true;
      }))
    return false;
  *value = digest.Value();
  return true;
}

// Reads up to size bytes; what a failing read leaves out is missing, which
// the parser then finds.
void ReadWholeFile(int fd, uint64_t size, std::string *out) {
  out->resize(size);
  size_t done = 0;
  while (done < size) {
    int64_t n = RetryInterrupted([&] { return Ops().read(fd, out->data() + done, size - done); });
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  out->resize(done);
}

std::atomic<uint64_t> g_fileLimit{kRegMaxFileBytes};
std::atomic<uint64_t> g_indexFrom{kIndexFromBytes};

std::mutex g_reportLock;
RegistryReport g_report;

void Report(const std::string &text) {
  RegistryReport report;
  {
    std::lock_guard<std::mutex> guard(g_reportLock);
    report = g_report;
  }
  if (report) {
    report(text);
    return;
  }
  const std::string line = text + "\n";
  WriteAll(2, line.data(), line.size());
}

// The name a damaged file is kept under: its own name and its modification
// time, so that every process keeps one version once.
std::string KeptName(const std::string &path, const FileStamp &stamp) {
  time_t seconds = static_cast<time_t>(stamp.mtimeNs / 1000000000);
  struct tm utc;
  gmtime_r(&seconds, &utc);
  char when[32];
  strftime(when, sizeof when, "%Y%m%dT%H%M%S", &utc);
  char nanos[16];
  std::snprintf(nanos, sizeof nanos, ".%09lldZ", static_cast<long long>(stamp.mtimeNs % 1000000000));
  return path + ".damaged-" + when + nanos;
}

// Keeps a copy of a damaged file beside it (its bytes, read from the
// descriptor the damage was found through, or a second link when
// unreadable is 0: the file was too large to read) and reports it once.
// why says what is wrong with a file that was read (unreadable above 0);
// null: that it does not parse completely.
void KeepDamagedFile(FileStamp *reported, const FileStamp &stamp, const std::string &path, int fd, uint64_t size,
                     size_t unreadable, const char *why) {
  if (*reported == stamp) return;
  *reported = stamp;
  const std::string kept = KeptName(path, stamp);
  const bool parsed = unreadable != 0;
  bool keptNow = false;
  if (parsed) {
    int out = RetryInterrupted(
        [&] { return Ops().open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600); });
    if (out >= 0) {
      // No fsync: the damaged file itself stays where it is.
      keptNow = ReadPieces(fd, size, [out](std::string_view piece) {
        return WriteFileAll(out, piece.data(), piece.size());
      });
      if (Ops().close(out) != 0) keptNow = false;
      if (!keptNow) RetryInterrupted([&] { return Ops().unlink(kCurrentFolder, kept.c_str()); });
    }
  } else {
    keptNow = RetryInterrupted([&] { return Ops().link(path.c_str(), kept.c_str()); }) == 0;
  }
  FileFacts facts;
  const bool isKept =
      keptNow || RetryInterrupted([&] { return Ops().statat(kCurrentFolder, kept.c_str(), &facts, false); }) == 0;
  std::string text = "registry: " + path;
  text += !parsed ? std::string(" is larger than the registry reads")
         : why    ? std::string(why)
                  : " does not parse completely (" + std::to_string(unreadable) + " unreadable lines)";
  text += isKept ? "; kept as " + kept : "; no copy could be kept";
  text += "; the root is refused until the file is mended or removed";
  Report(text);
}

void KeepDamaged(Hive &hive, const std::string &path, int fd, uint64_t size, size_t unreadable) {
  KeepDamagedFile(&hive.reported, hive.stamp, path, fd, size, unreadable, nullptr);
}

// A large file's index is kept beside it for the processes that come after
// the one that built it; see LoadSideIndex.
bool LoadSideIndex(const std::string &path, const FileStamp &stamp, int fd, const char *rootName,
                   regfile::SectionIndex *index);
void StoreSideIndex(const std::string &path, const FileStamp &stamp, int fd, const char *rootName,
                    const regfile::SectionIndex &index);

// Brings the hive up to the file on disk: Ok, Failed when the file exists
// but cannot be read, Damaged when it does not parse completely.  With
// whole, the hive then holds the whole tree.  Without, a file of at least
// g_indexFrom bytes is indexed instead (unless the hive holds its current
// tree), and *indexedFd is left open on the version indexed, for the
// caller to read keys from and close; it is -1 when the hive holds a tree.
RegStatus Refresh(Hive &hive, const std::string &path, const char *rootName, bool whole, int *indexedFd) {
  *indexedFd = -1;
  FileFacts facts;
  if (const int code = RetryInterrupted([&] { return Ops().stat(path.c_str(), &facts); }); code != 0) {
    if (code != -ENOENT) return RegStatus::Failed;
    if (!hive.loaded || hive.stamp.present || hive.damaged || hive.indexed) {
      hive.root = Key();
      hive.index.Clear();
      hive.ResetLog();
      hive.indexed = false;
      hive.stamp = FileStamp();
      hive.damaged = false;
      hive.loaded = true;
    }
    return RegStatus::Ok;
  }
  if (hive.loaded && hive.stamp == StampOf(facts) && !hive.racy && !hive.indexed)
    return hive.damaged ? RegStatus::Damaged : RegStatus::Ok;
  int fd = RetryInterrupted([&] { return Ops().open(path.c_str(), O_RDONLY | O_NONBLOCK, 0); });
  if (fd < 0) return RegStatus::Failed;
  if (RetryInterrupted([&] { return Ops().fstat(fd, &facts); }) != 0 || facts.kind != FileKind::Regular) {
    Ops().close(fd);
    return RegStatus::Failed;
  }
  const FileStamp stamp = StampOf(facts);
  const uint64_t size = static_cast<uint64_t>(facts.size);
  bool same = hive.loaded && hive.stamp == stamp;
  if (same && hive.racy) {
    size_t digest = 0;
    same = DigestOfFile(fd, size, &digest) && digest == hive.digest;
    if (same) hive.racy = RecentlyChanged(stamp);
  }
  if (same && (hive.damaged || !hive.indexed || !whole)) {
    if (hive.indexed && !hive.damaged) {
      *indexedFd = fd;
      return RegStatus::Ok;
    }
    Ops().close(fd);
    return hive.damaged ? RegStatus::Damaged : RegStatus::Ok;
  }
  hive.root = Key();
  hive.index.Clear();
  hive.ResetLog();
  hive.indexed = false;
  hive.stamp = stamp;
  hive.loaded = true;
  if (size > g_fileLimit.load()) {
    hive.damaged = true;
    hive.racy = false;  // its bytes are never read
    KeepDamaged(hive, path, fd, size, 0);
    Ops().close(fd);
    return RegStatus::Damaged;
  }
  // Only a file read within the clock's tick of its change needs the
  // digest of what was read (a file older than that cannot become younger).
  const bool racy = RecentlyChanged(stamp);
  Digest digest;
  size_t unreadable = 0;
  bool read = false;
  // A file old enough that its stamp tells its versions apart may have its
  // index beside it, built by an earlier process from this very version.
  if (!whole && size >= g_indexFrom.load() && !racy && LoadSideIndex(path, stamp, fd, rootName, &hive.index)) {
    hive.indexed = true;
    read = true;
  } else if (!whole && size >= g_indexFrom.load()) {
    // The index reads the file once, in order: the digest sees every byte.
    const auto readPiece = [fd, racy, &digest](uint64_t offset, char *buffer, size_t count) {
      const int64_t n = ReadAt(fd, static_cast<int64_t>(offset), buffer, static_cast<int64_t>(count));
      if (n > 0 && racy) digest.Add(std::string_view(buffer, static_cast<size_t>(n)));
      return n;
    };
    switch (hive.index.Build(size, readPiece, rootName, &unreadable)) {
      case regfile::SectionIndex::Result::Indexed:
        hive.indexed = true;
        read = true;
        if (!racy) StoreSideIndex(path, stamp, fd, rootName, hive.index);
        break;
      case regfile::SectionIndex::Result::Damaged: read = true; break;
      case regfile::SectionIndex::Result::NotIndexable: digest = Digest(); break;
      case regfile::SectionIndex::Result::ReadFailed:
        hive.loaded = false;
        Ops().close(fd);
        return RegStatus::Failed;
    }
  }
  if (!read) {
    std::string bytes;
    ReadWholeFile(fd, size, &bytes);
    if (racy) digest.Add(bytes);
    unreadable = regfile::ParseRegFile(bytes, rootName, &hive.root);
    if (unreadable != 0) hive.root = Key();  // partial data is never handed out
  }
  hive.digest = digest.Value();
  hive.racy = racy;
  hive.damaged = unreadable != 0;
  if (hive.damaged) {
    KeepDamaged(hive, path, fd, size, unreadable);
    Ops().close(fd);
    return RegStatus::Damaged;
  }
  if (hive.indexed) {
    *indexedFd = fd;
    return RegStatus::Ok;
  }
  Ops().close(fd);
  return RegStatus::Ok;
}

// Temporary files are named "." root name "." and six characters; they are
// only made with the folder locked, so one found with the lock held belongs
// to a writer that died.
void RemoveStaleTemporaries(const std::string &folder) {
  const int fd = RetryInterrupted([&] { return Ops().open(folder.c_str(), O_RDONLY | O_DIRECTORY, 0); });
  if (fd < 0) return;
  std::vector<FolderEntry> entries;
  ListFolder(fd, &entries);
  for (const FolderEntry &entry : entries) {
    const std::string_view name = entry.name;
    for (const char *root : kRootNames) {
      const size_t prefix = std::strlen(root) + 2;
      if (name.size() == prefix + 6 && name[0] == '.' && name.substr(1, prefix - 2) == root &&
          name[prefix - 1] == '.') {
        RetryInterrupted([&] { return Ops().unlink(fd, entry.name.c_str()); });
      }
    }
  }
  Ops().close(fd);
}

// Creates the temporary file of a root exclusively (mode 0600, never through
// a link): "." root name "." and six random letters or digits.  The
// descriptor or -errno; *temp is its name.
int CreateTemporary(const std::string &folder, const char *rootName, std::string *temp) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  int fd = -EEXIST;
  for (int attempt = 0; attempt < 100 && fd == -EEXIST; ++attempt) {
    uint8_t random[6];
    if (!RandomBytes(random, sizeof random)) return -EIO;
    *temp = folder + "/." + rootName + ".";
    for (uint8_t r : random) *temp += kLetters[r % (sizeof kLetters - 1)];
    fd = RetryInterrupted(
        [&] { return Ops().open(temp->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600); });
  }
  return fd;
}

// The side index: "<file>.index", holding the magic, the file's stamp
// (device, inode, size, modification time), a digest of samples of its
// bytes, the index's own form, and a digest of all of that.  A copy that
// differs from the file in any of these, or does not read whole, is built
// again; it is written to a temporary name and renamed over, so a reader
// sees a whole copy or none.  It holds nothing that is not in the file: a
// lost or damaged copy costs one pass over the file.
constexpr std::string_view kSideMagic = "QXREGIX1";
constexpr size_t kSideHead = 8 + 5 * 8;  // the magic and five words

std::string SideIndexPath(const std::string &path) { return path + ".index"; }

// The first and last 16 KiB and 32 pieces of 1 KiB spread between them: an
// edit in place that keeps the size and the time is caught where it lands
// on one of them; the file's own sections are checked again as they are
// read.
bool SampleDigest(int fd, uint64_t size, size_t *value) {
  Digest digest;
  std::string piece;
  auto take = [&](uint64_t offset, uint64_t count) {
    count = std::min(count, size - std::min(offset, size));
    piece.resize(static_cast<size_t>(count));
    const int64_t n = ReadAt(fd, static_cast<int64_t>(offset), piece.data(), static_cast<int64_t>(count));
    if (n != static_cast<int64_t>(count)) return false;
    digest.Add(piece);
    return true;
  };
  constexpr uint64_t kEnd = 16 << 10, kPage = 1 << 10, kPages = 32;
  if (!take(0, kEnd) || !take(size > kEnd ? size - kEnd : 0, kEnd)) return false;
  for (uint64_t i = 1; i < kPages; ++i)
    if (!take(size / kPages * i, kPage)) return false;
  *value = digest.Value();
  return true;
}

void PutWord64(std::string *out, uint64_t word) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>(word >> (8 * i)));
}
uint64_t GetWord64(const char *at) {
  uint64_t word = 0;
  for (int i = 0; i < 8; ++i) word |= static_cast<uint64_t>(static_cast<unsigned char>(at[i])) << (8 * i);
  return word;
}

std::string SideHead(const FileStamp &stamp, size_t sample) {
  std::string head(kSideMagic);
  PutWord64(&head, stamp.device);
  PutWord64(&head, stamp.inode);
  PutWord64(&head, static_cast<uint64_t>(stamp.size));
  PutWord64(&head, static_cast<uint64_t>(stamp.mtimeNs));
  PutWord64(&head, sample);
  return head;
}

bool LoadSideIndex(const std::string &path, const FileStamp &stamp, int fd, const char *rootName,
                   regfile::SectionIndex *index) {
  const std::string side = SideIndexPath(path);
  const int in = RetryInterrupted([&] { return Ops().open(side.c_str(), O_RDONLY | O_NOFOLLOW, 0); });
  if (in < 0) return false;
  FileFacts facts;
  std::string bytes;
  // An index holds 20 bytes a section, and a section takes more than that
  // of the file.
  const bool fits = RetryInterrupted([&] { return Ops().fstat(in, &facts); }) == 0 &&
                    facts.kind == FileKind::Regular && facts.size >= static_cast<int64_t>(kSideHead + 8) &&
                    facts.size <= stamp.size + static_cast<int64_t>(kSideHead + 64);
  if (fits) ReadWholeFile(in, static_cast<uint64_t>(facts.size), &bytes);
  const bool read = fits && bytes.size() == static_cast<size_t>(facts.size);
  Ops().close(in);
  if (!read) return false;
  const std::string_view body = std::string_view(bytes).substr(0, bytes.size() - 8);
  size_t sample = 0;
  if (GetWord64(bytes.data() + body.size()) != DigestOf(body) ||
      !SampleDigest(fd, static_cast<uint64_t>(stamp.size), &sample) ||
      body.substr(0, kSideHead) != SideHead(stamp, sample))
    return false;
  return index->Deserialize(body.substr(kSideHead), static_cast<uint64_t>(stamp.size), rootName);
}

void StoreSideIndex(const std::string &path, const FileStamp &stamp, int fd, const char *rootName,
                    const regfile::SectionIndex &index) {
  size_t sample = 0;
  if (!SampleDigest(fd, static_cast<uint64_t>(stamp.size), &sample)) return;
  std::string bytes = SideHead(stamp, sample);
  index.Serialize(&bytes);
  PutWord64(&bytes, DigestOf(bytes));
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string temp;
  const int out = CreateTemporary(folder, rootName, &temp);
  if (out < 0) return;
  bool ok = WriteFileAll(out, bytes.data(), bytes.size());
  if (Ops().close(out) != 0) ok = false;
  const std::string side = SideIndexPath(path);
  if (!ok || !RenameReplace(temp, side))
    RetryInterrupted([&] { return Ops().unlink(kCurrentFolder, temp.c_str()); });
}

// Writes the hive to a temporary file beside its file and renames it over;
// the folder is synchronised so that the rename survives a crash.
// beforeRename, when given, runs once the new text is on the disk; the
// write stops when it fails.
RegStatus Store(Hive &hive, int folderFd, const std::string &folder, const std::string &path, const char *rootName,
                const std::function<bool(const std::string &text)> &beforeRename = nullptr) {
  const std::string text = regfile::FormatRegFile(hive.root, rootName);
  if (text.size() > g_fileLimit.load()) return RegStatus::TooLarge;  // it could not be read back
  RemoveStaleTemporaries(folder);
  std::string temp;
  int fd = CreateTemporary(folder, rootName, &temp);
  if (fd < 0) return RegStatus::Failed;
  FileFacts facts;
  bool ok = WriteFileAll(fd, text.data(), text.size()) &&
            RetryInterrupted([&] { return Ops().fsync(fd); }) == 0 &&
            RetryInterrupted([&] { return Ops().fstat(fd, &facts); }) == 0;
  if (Ops().close(fd) != 0) ok = false;
  if (ok && beforeRename && !beforeRename(text)) ok = false;
  if (ok && !RenameReplace(temp, path)) ok = false;
  if (!ok) {
    RetryInterrupted([&] { return Ops().unlink(kCurrentFolder, temp.c_str()); });
    return RegStatus::Failed;
  }
  if (RetryInterrupted([&] { return Ops().fsync(folderFd); }) != 0) return RegStatus::Failed;
  hive.stamp = StampOf(facts);  // rename keeps the inode, size and time
  hive.digest = DigestOf(text);
  hive.racy = RecentlyChanged(hive.stamp);
  return RegStatus::Ok;
}

// Changes to a root whose file is at least this large go to its change log
// (port_reglog.h) instead of into the file; the log is folded into the file
// once it would pass a share of the file's size, or this many bytes when
// that is more.
constexpr uint64_t kLogFromBytes = 1u << 20;
constexpr uint64_t kLogFoldFromBytes = 256u << 10;
constexpr uint64_t kLogFoldShare = 32;
std::atomic<uint64_t> g_logFrom{kLogFromBytes};
std::atomic<uint64_t> g_logFoldFrom{kLogFoldFromBytes};

std::string LogPath(const std::string &path) { return path + ".log"; }

// The digest of samples of the file the hive holds, which ties a log to
// that version.  *changed when the file on disk is no longer that version.
bool SampleHive(Hive &hive, const std::string &path, bool *changed) {
  if (hive.sampled) return true;
  const int fd = RetryInterrupted([&] { return Ops().open(path.c_str(), O_RDONLY, 0); });
  if (fd < 0) {
    *changed = true;
    return false;
  }
  FileFacts facts;
  bool ok = RetryInterrupted([&] { return Ops().fstat(fd, &facts); }) == 0;
  if (ok && StampOf(facts) != hive.stamp) {
    *changed = true;
    ok = false;
  }
  ok = ok && reglog::SampleDigest(fd, static_cast<uint64_t>(facts.size), &hive.sample);
  Ops().close(fd);
  hive.sampled = ok;
  return ok;
}

// Brings what the hive holds of the root's log up to the log on disk: new
// records are replayed onto the tree, or kept for the reads of an indexed
// file.  *reload when the hive's tree holds changes that the log no longer
// has (another log, or none), or the file changed meanwhile: the caller
// reads the file again.  A log that belongs to no version of the file held
// is stale: reads leave it out, the next write keeps it aside.  A log with
// a damaged header or record refuses the root (Damaged) until it changes.
RegStatus RefreshLog(Hive &hive, const std::string &path, const char *rootName, bool *reload) {
  *reload = false;
  LogState &log = hive.log;
  const std::string logPath = LogPath(path);
  FileFacts facts;
  if (const int code = RetryInterrupted([&] { return Ops().stat(logPath.c_str(), &facts); }); code != 0) {
    if (code != -ENOENT) return RegStatus::Failed;
    if (log.applied) {
      *reload = true;
      return RegStatus::Ok;
    }
    log = LogState();
    log.checked = true;
    return RegStatus::Ok;
  }
  // Writers only ever append to a log, and a log in place of another is
  // another file: a log of the same stamp is the one read, unless bytes
  // after its last whole record (a torn tail, which the next writer cuts
  // off and writes over) may have changed without changing the stamp.
  if (log.checked && (log.present || log.stale || log.folded || log.damaged) && log.stamp == StampOf(facts) &&
      !(log.present && static_cast<uint64_t>(facts.size) != log.validEnd))
    return log.damaged ? RegStatus::Damaged : RegStatus::Ok;
  // Not a pipe's open that waits for a writer.
  const int fd = RetryInterrupted([&] { return Ops().open(logPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0); });
  if (fd == -ENOENT) {  // folded meanwhile
    *reload = true;
    return RegStatus::Ok;
  }
  if (fd < 0) return RegStatus::Failed;
  struct Closer {
    int fd;
    ~Closer() { Ops().close(fd); }
  } closer{fd};
  if (RetryInterrupted([&] { return Ops().fstat(fd, &facts); }) != 0) return RegStatus::Failed;
  const FileStamp stamp = StampOf(facts);
  const uint64_t size = static_cast<uint64_t>(facts.size);
  auto staleLog = [&] {
    if (log.applied) {
      *reload = true;
      return RegStatus::Ok;
    }
    log = LogState();
    log.checked = log.stale = true;
    log.stamp = stamp;
    return RegStatus::Ok;
  };
  if (facts.kind != FileKind::Regular || !hive.stamp.present || hive.damaged) return staleLog();
  if (size > g_fileLimit.load()) {
    log.checked = log.damaged = true;
    log.stamp = stamp;
    KeepDamagedFile(&hive.logReported, stamp, logPath, fd, size, 0, nullptr);
    return RegStatus::Damaged;
  }
  // A log is only ever made whole (its header written to a temporary file,
  // synchronised and renamed in), and writers only append after the header
  // or cut back to a record's end: a header that is cut short or does not
  // check was damaged, and the records after it (acknowledged changes)
  // cannot be read.  The root is refused, as for a damaged record, rather
  // than the log taken for another version's and kept aside by the next
  // write, which would drop those changes without a word.
  std::string head(reglog::kHeaderBytes, '\0');
  const int64_t got = ReadAt(fd, 0, head.data(), static_cast<int64_t>(head.size()));
  if (got < 0) return RegStatus::Failed;
  head.resize(static_cast<size_t>(got));
  reglog::Header header;
  if (!reglog::ReadHeader(head, &header)) {
    if (log.applied) {  // the tree holds changes of the log: read the file again
      *reload = true;
      return RegStatus::Ok;
    }
    log = LogState();
    log.checked = log.damaged = true;
    log.stamp = stamp;
    KeepDamagedFile(&hive.logReported, stamp, logPath, fd, size, 1,
                    head.size() < reglog::kHeaderBytes ? " is shorter than its header"
                                                       : " has a header that does not check");
    return RegStatus::Damaged;
  }
  bool changed = false;
  if (!SampleHive(hive, path, &changed)) {
    if (!changed) return RegStatus::Failed;
    *reload = true;
    return RegStatus::Ok;
  }
  const bool bound = header.fileSize == static_cast<uint64_t>(hive.stamp.size) && header.sample == hive.sample;
  // The records after those already read, or all of them for another log.
  if (!bound || !(log.present && log.header.id == header.id && size >= log.validEnd)) {
    if (log.applied) {
      *reload = true;
      return RegStatus::Ok;
    }
    log = LogState();
    log.header = header;
    log.validEnd = reglog::kHeaderBytes;
  }
  std::string bytes(static_cast<size_t>(size - log.validEnd), '\0');
  if (ReadAt(fd, static_cast<int64_t>(log.validEnd), bytes.data(), static_cast<int64_t>(bytes.size())) !=
      static_cast<int64_t>(bytes.size()))
    return RegStatus::Failed;
  const reglog::Scan scan = reglog::ScanRecords(bytes, header.id, log.nextSequence);
  uint64_t foldedSize = 0, foldedSample = 0;
  if (!bound) {
    // A log folded into the file it names, left behind by a writer stopped
    // before it could remove it, holds nothing the file does not.
    for (std::string_view change : scan.changes) {
      if (reglog::ReadFoldMark(change, &foldedSize, &foldedSample) &&
          foldedSize == static_cast<uint64_t>(hive.stamp.size) && foldedSample == hive.sample) {
        if (log.applied) {
          *reload = true;
          return RegStatus::Ok;
        }
        log = LogState();
        log.checked = log.folded = true;
        log.stamp = stamp;
        return RegStatus::Ok;
      }
    }
    return staleLog();
  }
  std::vector<std::pair<bool, std::vector<std::string>>> keys(scan.changes.size());
  std::vector<bool> marks(scan.changes.size());
  bool whole = scan.end != reglog::Scan::End::Damaged;
  for (size_t i = 0; i < scan.changes.size() && whole; ++i) {
    // A fold mark of a fold that never took place changes nothing.
    marks[i] = reglog::ReadFoldMark(scan.changes[i], &foldedSize, &foldedSample);
    whole = marks[i] || regfile::ReadChange(scan.changes[i], rootName, &keys[i].first, &keys[i].second);
  }
  if (!whole) {
    log.checked = log.damaged = true;
    log.stamp = stamp;
    KeepDamagedFile(&hive.logReported, stamp, logPath, fd, size, 1, " holds a change record that does not check");
    return RegStatus::Damaged;
  }
  for (size_t i = 0; i < scan.changes.size(); ++i) {
    if (marks[i]) continue;
    if (hive.indexed) {
      log.overlay.Add(scan.changes[i], keys[i].first, keys[i].second);
    } else {
      regfile::ApplyChange(scan.changes[i], rootName, &hive.root);
      log.applied = true;
    }
    log.changeBytes += scan.changes[i].size();
  }
  log.checked = log.present = true;
  log.stale = log.damaged = false;
  log.header = header;
  log.stamp = stamp;
  log.validEnd += scan.validBytes;
  log.nextSequence = scan.nextSequence;
  return RegStatus::Ok;
}

// Brings the hive up to its file and log on disk (see Refresh); *fd as
// Refresh gives it.
RegStatus Bring(Hive &hive, const std::string &path, const char *rootName, bool whole, int *fd) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (RegStatus s = Refresh(hive, path, rootName, whole, fd); s != RegStatus::Ok) return s;
    bool reload = false;
    RegStatus s = hive.damaged ? RegStatus::Ok : RefreshLog(hive, path, rootName, &reload);
    if (s == RegStatus::Ok && !reload && hive.log.present) return s;
    // Without a log of its own, the file must still be the version read: a
    // fold between the look at the file and the look at its log removes the
    // log of the version read.
    FileFacts facts;
    const int code = RetryInterrupted([&] { return Ops().stat(path.c_str(), &facts); });
    const bool same = code == 0 ? StampOf(facts) == hive.stamp : code == -ENOENT && !hive.stamp.present;
    if (s != RegStatus::Ok || (same && !reload)) {
      if (s != RegStatus::Ok && *fd >= 0) {
        Ops().close(*fd);
        *fd = -1;
      }
      return s;
    }
    if (*fd >= 0) Ops().close(*fd);
    *fd = -1;
    hive.loaded = false;
  }
  return RegStatus::Failed;
}

// Keeps a stale log aside, under a name of its own, and reports it.
void KeepStaleLog(Hive &hive, int folderFd, const std::string &path) {
  const std::string logPath = LogPath(path);
  const std::string kept = logPath + ".stale-" + KeptName("", hive.log.stamp).substr(std::strlen(".damaged-"));
  const bool moved = RetryInterrupted([&] { return Ops().rename(logPath.c_str(), kept.c_str(), false); }) == 0;
  if (moved) RetryInterrupted([&] { return Ops().fsync(folderFd); });
  Report("registry: " + logPath + " belongs to another version of " + path + "; its changes are not part of the root" +
         (moved ? "; kept as " + kept : std::string()));
  hive.log = LogState();
  hive.log.checked = true;
}

// Starts the log of the version of the file the hive holds: its header is
// written to a temporary file, synchronised and renamed in.
RegStatus StartLog(Hive &hive, int folderFd, const std::string &folder, const std::string &path,
                   const char *rootName) {
  bool changed = false;
  if (!SampleHive(hive, path, &changed)) return RegStatus::Failed;
  reglog::Header header;
  if (!RandomBytes(&header.id, sizeof header.id)) return RegStatus::Failed;
  header.fileSize = static_cast<uint64_t>(hive.stamp.size);
  header.sample = hive.sample;
  const std::string bytes = reglog::FormatHeader(header);
  RemoveStaleTemporaries(folder);
  std::string temp;
  const int fd = CreateTemporary(folder, rootName, &temp);
  if (fd < 0) return RegStatus::Failed;
  FileFacts facts;
  bool ok = WriteFileAll(fd, bytes.data(), bytes.size()) && RetryInterrupted([&] { return Ops().fsync(fd); }) == 0 &&
            RetryInterrupted([&] { return Ops().fstat(fd, &facts); }) == 0;
  if (Ops().close(fd) != 0) ok = false;
  const std::string logPath = LogPath(path);
  if (ok && !RenameReplace(temp, logPath)) ok = false;
  if (!ok) {
    RetryInterrupted([&] { return Ops().unlink(kCurrentFolder, temp.c_str()); });
    return RegStatus::Failed;
  }
  if (RetryInterrupted([&] { return Ops().fsync(folderFd); }) != 0) return RegStatus::Failed;
  hive.log = LogState();
  hive.log.checked = hive.log.present = true;
  hive.log.header = header;
  hive.log.stamp = StampOf(facts);
  hive.log.validEnd = bytes.size();
  return RegStatus::Ok;
}

// Writes one record after the log's last whole one (cutting off a torn
// tail first), on the disk before it returns.
bool AppendRecord(Hive &hive, const std::string &path, const std::string &change) {
  LogState &log = hive.log;
  const std::string logPath = LogPath(path);
  const int fd = RetryInterrupted([&] { return Ops().open(logPath.c_str(), O_RDWR | O_NOFOLLOW, 0); });
  if (fd < 0) return false;
  const std::string record = reglog::FormatRecord(log.header.id, log.nextSequence, change);
  FileFacts facts;
  bool ok = RetryInterrupted([&] { return Ops().fstat(fd, &facts); }) == 0 && facts.kind == FileKind::Regular &&
            static_cast<uint64_t>(facts.size) >= log.validEnd;
  // A torn tail that a stopped writer left is cut off first.
  if (ok && static_cast<uint64_t>(facts.size) > log.validEnd)
    ok = SetFileLength(fd, static_cast<int64_t>(log.validEnd));
  ok = ok && WriteAllAt(fd, static_cast<int64_t>(log.validEnd), record.data(), record.size()) &&
       RetryInterrupted([&] { return Ops().fsync(fd); }) == 0 &&
       RetryInterrupted([&] { return Ops().fstat(fd, &facts); }) == 0;
  if (Ops().close(fd) != 0) ok = false;
  if (!ok) {
    log.stamp = FileStamp();  // read the log again next time
    return false;
  }
  log.stamp = StampOf(facts);
  log.validEnd += record.size();
  ++log.nextSequence;
  return true;
}

// Appends one change to the root's log.
RegStatus Append(Hive &hive, int folderFd, const std::string &folder, const std::string &path, const char *rootName,
                 const std::string &change, bool remove, const std::vector<std::string> &names) {
  if (!hive.log.present) {
    if (RegStatus s = StartLog(hive, folderFd, folder, path, rootName); s != RegStatus::Ok) return s;
  }
  if (!AppendRecord(hive, path, change)) return RegStatus::Failed;
  LogState &log = hive.log;
  log.changeBytes += change.size();
  if (hive.indexed) {
    log.overlay.Add(change, remove, names);
  } else {
    regfile::ApplyChange(change, rootName, &hive.root);
    log.applied = true;
  }
  return RegStatus::Ok;
}

// Writes the whole root with one change applied (the log, if any, folded
// in) and removes the log.
RegStatus Fold(Hive &hive, int folderFd, const std::string &folder, const std::string &path, const char *rootName,
               const std::string &change) {
  int unused = -1;
  if (RegStatus s = Bring(hive, path, rootName, true, &unused); s != RegStatus::Ok) return s;
  regfile::ApplyChange(change, rootName, &hive.root);
  const bool hadLog = hive.log.present;
  const bool leftOver = hadLog || hive.log.folded;
  std::function<bool(const std::string &)> markFolded;
  if (hadLog)
    markFolded = [&](const std::string &text) {
      return AppendRecord(hive, path, reglog::FoldMark(text.size(), reglog::SampleDigestOf(text)));
    };
  if (RegStatus s = Store(hive, folderFd, folder, path, rootName, markFolded); s != RegStatus::Ok) {
    hive.loaded = false;  // the tree holds a change the file does not
    return s;
  }
  hive.ResetLog();
  hive.log.checked = true;
  // The file now holds every change of the log.  A stop before the log is
  // gone leaves it tied to the old version of the file: stale, and left out.
  const std::string logPath = LogPath(path);
  if (leftOver && RetryInterrupted([&] { return Ops().unlink(kCurrentFolder, logPath.c_str()); }) == 0)
    RetryInterrupted([&] { return Ops().fsync(folderFd); });
  // A large root is read through its index again rather than held whole.
  if (static_cast<uint64_t>(hive.stamp.size) >= g_indexFrom.load()) {
    hive.root = Key();
    hive.loaded = false;
  }
  return RegStatus::Ok;
}

// Writes one change (the text of one section) to the root: appended to the
// log of a large file, else the whole file written again.
RegStatus WriteChange(Hive &hive, int folderFd, const std::string &folder, const std::string &path,
                      const char *rootName, const std::string &change) {
  bool remove = false;
  std::vector<std::string> names;
  if (!regfile::ReadChange(change, rootName, &remove, &names)) return RegStatus::Failed;
  if (hive.log.stale) KeepStaleLog(hive, folderFd, path);
  const uint64_t fileSize = hive.stamp.present ? static_cast<uint64_t>(hive.stamp.size) : 0;
  const uint64_t logBytes = (hive.log.present ? hive.log.validEnd : reglog::kHeaderBytes) + change.size() +
                            reglog::kRecordHeadBytes;
  const bool toLog = hive.stamp.present && !hive.damaged && fileSize >= g_logFrom.load() &&
                     logBytes <= std::max(fileSize / kLogFoldShare, g_logFoldFrom.load()) &&
                     fileSize + hive.log.changeBytes + change.size() <= g_fileLimit.load();
  if (toLog) return Append(hive, folderFd, folder, path, rootName, change, remove, names);
  return Fold(hive, folderFd, folder, path, rootName, change);
}

// Splits a key path at "\" and checks every name.
RegStatus SplitPath(std::string_view path, std::vector<std::string> *names) {
  names->clear();
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t sep = path.find('\\', pos);
    std::string_view part =
        path.substr(pos, sep == std::string_view::npos ? std::string_view::npos : sep - pos);
    if (!part.empty()) {
      if (!regfile::ValidKeyName(part)) return RegStatus::Invalid;
      names->emplace_back(part);
      if (names->size() > kRegMaxDepth) return RegStatus::Invalid;
    }
    if (sep == std::string_view::npos) break;
    pos = sep + 1;
  }
  return RegStatus::Ok;
}

bool ValidKey(const RegKey &key) {
  if (static_cast<unsigned>(key.root) > 1 || key.path.size() > kRegMaxDepth) return false;
  for (const std::string &name : key.path)
    if (!regfile::ValidKeyName(name)) return false;
  return true;
}

Key *Walk(Key *root, const std::vector<std::string> &names) {
  Key *key = root;
  for (const std::string &name : names) {
    key = key->FindSubkey(name);
    if (!key) return nullptr;
  }
  return key;
}

// The hive of a root, locked, and forgotten when the registry folder moved.
// Null when there is no folder.
Hive *LockedHive(RegRoot root, std::unique_lock<std::mutex> *guard, std::string *folder) {
  Hive &hive = TheRegistry().hives[static_cast<unsigned>(root)];
  *guard = std::unique_lock<std::mutex>(hive.lock);
  *folder = RegistryFolder();
  if (folder->empty()) return nullptr;
  if (*folder != hive.folder) {
    hive.Forget();
    hive.folder = *folder;
  }
  return &hive;
}

// The part of an indexed file's root that holds the key at names (with
// withSubkeys also its subkeys' names), read from the file's sections
// through fd and with the log's changes replayed on it.  False when the
// sections cannot be read as indexed (the file changed in place).
bool LoadPart(Hive &hive, int fd, const std::vector<std::string> &names, bool withSubkeys, const char *rootName,
              Key *part) {
  bool loaded = hive.index.LoadKey(
      names, withSubkeys,
      [fd](uint64_t offset, char *buffer, size_t count) {
        return ReadAt(fd, static_cast<int64_t>(offset), buffer, static_cast<int64_t>(count));
      },
      part);
  // A change written while the sections were read shows in the file's
  // stamp: what was read may mix two versions.
  FileFacts facts;
  loaded = loaded && RetryInterrupted([&] { return Ops().fstat(fd, &facts); }) == 0 && StampOf(facts) == hive.stamp;
  if (loaded) hive.log.overlay.Replay(names, rootName, part);
  return loaded;
}

// Runs a reading operation on the tree of a root that holds the key at
// names (with withSubkeys also its subkeys' names): the whole tree, or the
// part read for it through the index of a large file.
RegStatus Read(RegRoot root, const std::vector<std::string> &names, bool withSubkeys,
               const std::function<RegStatus(Key &)> &operation) {
  if (static_cast<unsigned>(root) > 1) return RegStatus::Invalid;
  std::unique_lock<std::mutex> guard;
  std::string folder;
  Hive *hive = LockedHive(root, &guard, &folder);
  if (!hive) return RegStatus::Failed;
  const char *rootName = kRootNames[static_cast<unsigned>(root)];
  const std::string path = RegistryFile(root);
  // A file changed in place between its index and the read of a key is
  // indexed again, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = -1;
    if (RegStatus s = Bring(*hive, path, rootName, false, &fd); s != RegStatus::Ok) return s;
    if (fd < 0) return operation(hive->root);
    Key part;
    const bool loaded = LoadPart(*hive, fd, names, withSubkeys, rootName, &part);
    Ops().close(fd);
    if (loaded) return operation(part);
    hive->loaded = false;
  }
  return RegStatus::Failed;
}

// Runs a changing operation: the folder is locked against other processes,
// the root brought up to date, and the operation, given the tree that holds
// the key at names, says what it changes as the text of one section (empty:
// nothing), which is then written (see WriteChange).
RegStatus Modify(RegRoot root, const std::vector<std::string> &names,
                 const std::function<RegStatus(Key &, std::string *change)> &operation) {
  if (static_cast<unsigned>(root) > 1) return RegStatus::Invalid;
  std::unique_lock<std::mutex> guard;
  std::string folder;
  Hive *hive = LockedHive(root, &guard, &folder);
  if (!hive || !MakeFolders(folder)) return RegStatus::Failed;
  int folderFd = RetryInterrupted([&] { return Ops().open(folder.c_str(), O_RDONLY | O_DIRECTORY, 0); });
  if (folderFd < 0) return RegStatus::Failed;
  // A wait for the lock is taken up again after every signal, however many.
  for (int code; (code = Ops().flock(folderFd, true)) != 0;) {
    if (code != -EINTR) {
      Ops().close(folderFd);
      return RegStatus::Failed;
    }
  }
  const char *rootName = kRootNames[static_cast<unsigned>(root)];
  const std::string path = RegistryFile(root);
  RegStatus status = RegStatus::Failed;
  std::string change;
  for (int attempt = 0; attempt < 2 && status == RegStatus::Failed; ++attempt) {
    int fd = -1;
    status = Bring(*hive, path, rootName, false, &fd);
    if (status != RegStatus::Ok) break;
    Key part;
    Key *tree = &hive->root;
    if (fd >= 0) {
      const bool loaded = LoadPart(*hive, fd, names, false, rootName, &part);
      Ops().close(fd);
      if (!loaded) {
        hive->loaded = false;
        status = RegStatus::Failed;
        continue;
      }
      tree = &part;
    }
    status = operation(*tree, &change);
  }
  if (status == RegStatus::Ok && !change.empty())
    status = WriteChange(*hive, folderFd, folder, path, rootName, change);
  Ops().flock(folderFd, false);
  Ops().close(folderFd);
  return status;
}

// The section of the key at names, to hold value lines.
std::string SectionOf(RegRoot root, const std::vector<std::string> &names, bool remove = false) {
  std::string text;
  regfile::AppendSectionLine(&text, kRootNames[static_cast<unsigned>(root)], names, remove);
  return text;
}

}  // namespace

void SetRegistryFileLimit(uint64_t bytes) { g_fileLimit = bytes ? bytes : kRegMaxFileBytes; }

void SetRegistryIndexFrom(uint64_t bytes) { g_indexFrom = bytes ? bytes : kIndexFromBytes; }

void SetRegistryLog(uint64_t fromBytes, uint64_t foldFromBytes) {
  g_logFrom = fromBytes ? fromBytes : kLogFromBytes;
  g_logFoldFrom = foldFromBytes ? foldFromBytes : kLogFoldFromBytes;
}

void SetRegistryReport(RegistryReport report) {
  std::lock_guard<std::mutex> guard(g_reportLock);
  g_report = std::move(report);
}

std::string UserConfigFolder() {
  if (std::string config; GetEnvironmentExact("XDG_CONFIG_HOME", &config) && !config.empty()) return config + "/quarlex";
  std::string home = HomeFolder();
  if (home.empty()) return std::string();
  return home + "/.config/quarlex";
}

std::string RegistryFolder() {
  if (std::string dir; GetEnvironmentExact("QUARLEX_REGISTRY_DIR", &dir) && !dir.empty()) return dir;
  std::string folder = UserConfigFolder();
  return folder.empty() ? folder : folder + "/registry";
}

std::string RegistryFile(RegRoot root) {
  std::string folder = RegistryFolder();
  if (folder.empty() || static_cast<unsigned>(root) > 1) return std::string();
  return folder + "/" + kRootNames[static_cast<unsigned>(root)] + ".reg";
}

RegStatus RegOpenKey(RegRoot root, std::string_view path, RegKey *key) {
  std::vector<std::string> names;
  if (RegStatus s = SplitPath(path, &names); s != RegStatus::Ok) return s;
  RegStatus status = Read(root, names, false, [&](Key &tree) {
    return Walk(&tree, names) ? RegStatus::Ok : RegStatus::NotFound;
  });
  if (status == RegStatus::Ok) {
    key->root = root;
    key->path = std::move(names);
  }
  return status;
}

RegStatus RegCreateKey(RegRoot root, std::string_view path, RegKey *key) {
  std::vector<std::string> names;
  if (RegStatus s = SplitPath(path, &names); s != RegStatus::Ok) return s;
  // An existing key is opened without a write; a missing one is created
  // with every missing key above it.
  RegStatus status = Modify(root, names, [&](Key &tree, std::string *change) {
    if (!Walk(&tree, names)) *change = SectionOf(root, names);
    return RegStatus::Ok;
  });
  if (status == RegStatus::Ok) {
    key->root = root;
    key->path = std::move(names);
  }
  return status;
}

RegStatus RegDeleteKey(RegRoot root, std::string_view path) {
  std::vector<std::string> names;
  if (RegStatus s = SplitPath(path, &names); s != RegStatus::Ok) return s;
  if (names.empty()) return RegStatus::Invalid;
  return Modify(root, names, [&](Key &tree, std::string *change) {
    if (!Walk(&tree, names)) return RegStatus::NotFound;
    *change = SectionOf(root, names, true);
    return RegStatus::Ok;
  });
}

RegStatus RegQueryValue(const RegKey &key, std::string_view name, uint32_t *type,
                        std::vector<uint8_t> *data) {
  if (!ValidKey(key) || !regfile::ValidValueName(name)) return RegStatus::Invalid;
  return Read(key.root, key.path, false, [&](Key &tree) {
    Key *k = Walk(&tree, key.path);
    if (!k) return RegStatus::NotFound;
    regfile::Value *v = k->FindValue(name);
    if (!v) return RegStatus::NotFound;
    *type = v->type;
    *data = v->data;
    return RegStatus::Ok;
  });
}

RegStatus RegSetValue(const RegKey &key, std::string_view name, uint32_t type,
                      std::span<const uint8_t> data) {
  if (!ValidKey(key) || !regfile::ValidValueName(name)) return RegStatus::Invalid;
  if (data.size() > kRegMaxValueBytes) return RegStatus::TooLarge;
  return Modify(key.root, key.path, [&](Key &tree, std::string *change) {
    if (!Walk(&tree, key.path)) return RegStatus::NotFound;
    *change = SectionOf(key.root, key.path);
    regfile::AppendValueLine(change, regfile::Value{std::string(name), type, std::vector<uint8_t>(data.begin(), data.end())});
    return RegStatus::Ok;
  });
}

RegStatus RegDeleteValue(const RegKey &key, std::string_view name) {
  if (!ValidKey(key) || !regfile::ValidValueName(name)) return RegStatus::Invalid;
  return Modify(key.root, key.path, [&](Key &tree, std::string *change) {
    Key *k = Walk(&tree, key.path);
    if (!k || !k->FindValue(name)) return RegStatus::NotFound;
    *change = SectionOf(key.root, key.path);
    regfile::AppendValueRemoval(change, name);
    return RegStatus::Ok;
  });
}

RegStatus RegEnumSubkeys(const RegKey &key, std::vector<std::string> *names) {
  if (!ValidKey(key)) return RegStatus::Invalid;
  return Read(key.root, key.path, true, [&](Key &tree) {
    Key *k = Walk(&tree, key.path);
    if (!k) return RegStatus::NotFound;
    names->clear();
    for (const auto &[folded, sub] : k->subkeys) names->push_back(sub->name);
    return RegStatus::Ok;
  });
}

RegStatus RegEnumValues(const RegKey &key, std::vector<RegValueInfo> *values) {
  if (!ValidKey(key)) return RegStatus::Invalid;
  return Read(key.root, key.path, false, [&](Key &tree) {
    Key *k = Walk(&tree, key.path);
    if (!k) return RegStatus::NotFound;
    values->clear();
    for (const regfile::Value &v : k->values()) values->push_back(RegValueInfo{v.name, v.type});
    return RegStatus::Ok;
  });
}

RegStatus RegQueryString(const RegKey &key, std::string_view name, uint32_t *type,
                         std::string *utf8) {
  std::vector<uint8_t> data;
  RegStatus status = RegQueryValue(key, name, type, &data);
  if (status != RegStatus::Ok) return status;
  if (*type != kRegSz && *type != kRegExpandSz) return RegStatus::WrongType;
  *utf8 = Utf8OfUtf16LeText(data);
  return RegStatus::Ok;
}

RegStatus RegSetString(const RegKey &key, std::string_view name, uint32_t type,
                       std::string_view utf8) {
  if (type != kRegSz && type != kRegExpandSz) return RegStatus::WrongType;
  std::u16string wide;
  if (!Utf8ToUtf16(utf8, &wide)) return RegStatus::Invalid;
  if (wide.size() >= kRegMaxValueBytes / 2) return RegStatus::TooLarge;
  std::vector<uint8_t> data = Utf16LeBytes(wide);
  return RegSetValue(key, name, type, data);
}

RegStatus RegQueryDword(const RegKey &key, std::string_view name, uint32_t *value) {
  uint32_t type;
  std::vector<uint8_t> data;
  RegStatus status = RegQueryValue(key, name, &type, &data);
  if (status != RegStatus::Ok) return status;
  if (type != kRegDword || data.size() != 4) return RegStatus::WrongType;
  *value = Le32(data.data());
  return RegStatus::Ok;
}

RegStatus RegSetDword(const RegKey &key, std::string_view name, uint32_t value) {
  const uint8_t data[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                           static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return RegSetValue(key, name, kRegDword, data);
}

}  // namespace port
