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
void KeepDamaged(Hive &hive, const std::string &path, int fd, uint64_t size, size_t unreadable) {
  if (hive.reported == hive.stamp) return;
  hive.reported = hive.stamp;
  const std::string kept = KeptName(path, hive.stamp);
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
  text += parsed ? " does not parse completely (" + std::to_string(unreadable) + " unreadable lines)"
                 : " is larger than the registry reads";
  text += isKept ? "; kept as " + kept : "; no copy could be kept";
  text += "; the root is refused until the file is mended or removed";
  Report(text);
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
RegStatus Store(Hive &hive, int folderFd, const std::string &folder, const std::string &path,
                const char *rootName) {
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
  const unsigned index = static_cast<unsigned>(root);
  const std::string path = RegistryFile(root);
  // A file changed in place between its index and the read of a key is
  // indexed again, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = -1;
    if (RegStatus s = Refresh(*hive, path, kRootNames[index], false, &fd); s != RegStatus::Ok) return s;
    if (fd < 0) return operation(hive->root);
    Key part;
    bool loaded = hive->index.LoadKey(
        names, withSubkeys,
        [fd](uint64_t offset, char *buffer, size_t count) {
          return ReadAt(fd, static_cast<int64_t>(offset), buffer, static_cast<int64_t>(count));
        },
        &part);
    // A change written while the sections were read shows in the file's
    // stamp: what was read may mix two versions.
    FileFacts facts;
    loaded = loaded && RetryInterrupted([&] { return Ops().fstat(fd, &facts); }) == 0 && StampOf(facts) == hive->stamp;
    Ops().close(fd);
    if (loaded) return operation(part);
    hive->loaded = false;
  }
  return RegStatus::Failed;
}

// Runs a changing operation: the folder is locked against other processes,
// the whole tree brought up to date, changed, and written back when the
// operation says it changed something.
RegStatus Modify(RegRoot root, const std::function<RegStatus(Key &, bool *changed)> &operation) {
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
  const unsigned index = static_cast<unsigned>(root);
  const std::string path = RegistryFile(root);
  int unused = -1;
  RegStatus status = Refresh(*hive, path, kRootNames[index], true, &unused);
  if (status == RegStatus::Ok) {
    bool changed = false;
    status = operation(hive->root, &changed);
    if (status == RegStatus::Ok && changed) {
      status = Store(*hive, folderFd, folder, path, kRootNames[index]);
      if (status != RegStatus::Ok) hive->loaded = false;  // the tree holds a change the file does not
    }
  }
  Ops().flock(folderFd, false);
  Ops().close(folderFd);
  return status;
}

}  // namespace

void SetRegistryFileLimit(uint64_t bytes) { g_fileLimit = bytes ? bytes : kRegMaxFileBytes; }

void SetRegistryIndexFrom(uint64_t bytes) { g_indexFrom = bytes ? bytes : kIndexFromBytes; }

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
  RegStatus status = Modify(root, [&](Key &tree, bool *changed) {
    Key *k = &tree;
    for (const std::string &name : names) {
      Key *next = k->FindSubkey(name);
      if (!next) {
        next = k->AddSubkey(name);
        *changed = true;
      }
      k = next;
    }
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
  return Modify(root, [&](Key &tree, bool *changed) {
    std::vector<std::string> parentNames(names.begin(), names.end() - 1);
    Key *parent = Walk(&tree, parentNames);
    if (!parent || !parent->RemoveSubkey(names.back())) return RegStatus::NotFound;
    *changed = true;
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
  return Modify(key.root, [&](Key &tree, bool *changed) {
    Key *k = Walk(&tree, key.path);
    if (!k) return RegStatus::NotFound;
    k->SetValue(name, type, std::vector<uint8_t>(data.begin(), data.end()));
    *changed = true;
    return RegStatus::Ok;
  });
}

RegStatus RegDeleteValue(const RegKey &key, std::string_view name) {
  if (!ValidKey(key) || !regfile::ValidValueName(name)) return RegStatus::Invalid;
  return Modify(key.root, [&](Key &tree, bool *changed) {
    Key *k = Walk(&tree, key.path);
    if (!k || !k->RemoveValue(name)) return RegStatus::NotFound;
    *changed = true;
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
