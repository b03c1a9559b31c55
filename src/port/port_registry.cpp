#include "port/port_registry.h"

#include "port/port_fdio.h"

#include <fcntl.h>
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include "port/port_bytes.h"
#include "port/port_crypto.h"
#include "port/port_fileops.h"
#include "port/port_regfile.h"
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

struct Hive {
  Key root;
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
};

// A file changed this recently may be changed again under the same stamp.
bool RecentlyChanged(const FileStamp &stamp) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return nowNs - stamp.mtimeNs < 2000000000;
}

struct Registry {
  std::mutex lock;
  std::string folder;  // the folder the hives were read from
  Hive hives[2];
};

Registry &TheRegistry() {
  static Registry registry;
  return registry;
}

std::string HomeFolder() {
  if (const char *home = std::getenv("HOME"); home && *home) return home;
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

// Keeps a copy of a damaged file beside it (bytes as read, or a second link
// when the file was too large to read) and reports it once.
void KeepDamaged(Hive &hive, const std::string &path, const std::string *bytes, size_t unreadable) {
  if (hive.reported == hive.stamp) return;
  hive.reported = hive.stamp;
  const std::string kept = KeptName(path, hive.stamp);
  bool keptNow = false;
  if (bytes) {
    int fd = RetryInterrupted(
        [&] { return Ops().open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600); });
    if (fd >= 0) {
      // No fsync: the damaged file itself stays where it is.
      keptNow = WriteFileAll(fd, bytes->data(), bytes->size());
      if (Ops().close(fd) != 0) keptNow = false;
      if (!keptNow) RetryInterrupted([&] { return Ops().unlink(kCurrentFolder, kept.c_str()); });
    }
  } else {
    keptNow = RetryInterrupted([&] { return Ops().link(path.c_str(), kept.c_str()); }) == 0;
  }
  FileFacts facts;
  const bool isKept =
      keptNow || RetryInterrupted([&] { return Ops().statat(kCurrentFolder, kept.c_str(), &facts, false); }) == 0;
  std::string text = "registry: " + path;
  text += bytes ? " does not parse completely (" + std::to_string(unreadable) + " unreadable lines)"
                : " is larger than the registry reads";
  text += isKept ? "; kept as " + kept : "; no copy could be kept";
  text += "; the root is refused until the file is mended or removed";
  Report(text);
}

// Brings the hive up to the file on disk: Ok, Failed when the file exists
// but cannot be read, Damaged when it does not parse completely.
RegStatus Refresh(Hive &hive, const std::string &path, const char *rootName) {
  FileFacts facts;
  if (const int code = RetryInterrupted([&] { return Ops().stat(path.c_str(), &facts); }); code != 0) {
    if (code != -ENOENT) return RegStatus::Failed;
    if (!hive.loaded || hive.stamp.present || hive.damaged) {
      hive.root = Key();
      hive.stamp = FileStamp();
      hive.damaged = false;
      hive.loaded = true;
    }
    return RegStatus::Ok;
  }
  if (hive.loaded && hive.stamp == StampOf(facts) && !hive.racy)
    return hive.damaged ? RegStatus::Damaged : RegStatus::Ok;
  const bool sameStamp = hive.loaded && hive.stamp == StampOf(facts);
  hive.loaded = false;
  int fd = RetryInterrupted([&] { return Ops().open(path.c_str(), O_RDONLY, 0); });
  if (fd < 0) return RegStatus::Failed;
  if (RetryInterrupted([&] { return Ops().fstat(fd, &facts); }) != 0 || facts.kind != FileKind::Regular) {
    Ops().close(fd);
    return RegStatus::Failed;
  }
  if (static_cast<uint64_t>(facts.size) > g_fileLimit.load()) {
    Ops().close(fd);
    hive.root = Key();
    hive.stamp = StampOf(facts);
    hive.damaged = true;
    hive.racy = false;
    hive.loaded = true;
    KeepDamaged(hive, path, nullptr, 0);
    return RegStatus::Damaged;
  }
  std::string bytes;
  ReadWholeFile(fd, static_cast<uint64_t>(facts.size), &bytes);
  Ops().close(fd);
  const size_t digest = std::hash<std::string>()(bytes);
  if (!(sameStamp && digest == hive.digest)) {
    Key root;
    const size_t unreadable = regfile::ParseRegFile(bytes, rootName, &root);
    hive.damaged = unreadable != 0;
    hive.stamp = StampOf(facts);
    if (hive.damaged) {
      hive.root = Key();  // partial data is never handed out
      KeepDamaged(hive, path, &bytes, unreadable);
    } else {
      hive.root = std::move(root);
    }
  }
  hive.stamp = StampOf(facts);
  hive.digest = digest;
  hive.racy = RecentlyChanged(hive.stamp);
  hive.loaded = true;
  return hive.damaged ? RegStatus::Damaged : RegStatus::Ok;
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
  if (ok && RetryInterrupted([&] { return Ops().rename(temp.c_str(), path.c_str(), false); }) != 0) ok = false;
  if (!ok) {
    RetryInterrupted([&] { return Ops().unlink(kCurrentFolder, temp.c_str()); });
    return RegStatus::Failed;
  }
  if (RetryInterrupted([&] { return Ops().fsync(folderFd); }) != 0) return RegStatus::Failed;
  hive.stamp = StampOf(facts);  // rename keeps the inode, size and time
  hive.digest = std::hash<std::string>()(text);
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

// Runs a reading operation on a root's current tree.
RegStatus Read(RegRoot root, const std::function<RegStatus(Key &)> &operation) {
  if (static_cast<unsigned>(root) > 1) return RegStatus::Invalid;
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  std::string folder = RegistryFolder();
  if (folder.empty()) return RegStatus::Failed;
  if (folder != r.folder) {
    r.folder = folder;
    for (Hive &h : r.hives) h = Hive();
  }
  unsigned index = static_cast<unsigned>(root);
  Hive &hive = r.hives[index];
  if (RegStatus s = Refresh(hive, RegistryFile(root), kRootNames[index]); s != RegStatus::Ok) return s;
  return operation(hive.root);
}

// Runs a changing operation: the folder is locked against other processes,
// the tree brought up to date, changed, and written back when the operation
// says it changed something.
RegStatus Modify(RegRoot root, const std::function<RegStatus(Key &, bool *changed)> &operation) {
  if (static_cast<unsigned>(root) > 1) return RegStatus::Invalid;
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  std::string folder = RegistryFolder();
  if (folder.empty() || !MakeFolders(folder)) return RegStatus::Failed;
  if (folder != r.folder) {
    r.folder = folder;
    for (Hive &h : r.hives) h = Hive();
  }
  int folderFd = RetryInterrupted([&] { return Ops().open(folder.c_str(), O_RDONLY | O_DIRECTORY, 0); });
  if (folderFd < 0) return RegStatus::Failed;
  // A wait for the lock is taken up again after every signal, however many.
  for (int code; (code = Ops().flock(folderFd, true)) != 0;) {
    if (code != -EINTR) {
      Ops().close(folderFd);
      return RegStatus::Failed;
    }
  }
  unsigned index = static_cast<unsigned>(root);
  Hive &hive = r.hives[index];
  const std::string path = RegistryFile(root);
  RegStatus status = Refresh(hive, path, kRootNames[index]);
  if (status == RegStatus::Ok) {
    bool changed = false;
    status = operation(hive.root, &changed);
    if (status == RegStatus::Ok && changed) {
      status = Store(hive, folderFd, folder, path, kRootNames[index]);
      if (status != RegStatus::Ok) hive.loaded = false;  // the tree holds a change the file does not
    }
  }
  Ops().flock(folderFd, false);
  Ops().close(folderFd);
  return status;
}

}  // namespace

void SetRegistryFileLimitForTest(uint64_t bytes) { g_fileLimit = bytes ? bytes : kRegMaxFileBytes; }

void SetRegistryReport(RegistryReport report) {
  std::lock_guard<std::mutex> guard(g_reportLock);
  g_report = std::move(report);
}

std::string UserConfigFolder() {
  if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && *config) return std::string(config) + "/quarlex";
  std::string home = HomeFolder();
  if (home.empty()) return std::string();
  return home + "/.config/quarlex";
}

std::string RegistryFolder() {
  if (const char *dir = std::getenv("QUARLEX_REGISTRY_DIR"); dir && *dir) return dir;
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
  RegStatus status = Read(root, [&](Key &tree) {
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
  return Read(key.root, [&](Key &tree) {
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
  return Read(key.root, [&](Key &tree) {
    Key *k = Walk(&tree, key.path);
    if (!k) return RegStatus::NotFound;
    names->clear();
    for (const auto &[folded, sub] : k->subkeys) names->push_back(sub->name);
    return RegStatus::Ok;
  });
}

RegStatus RegEnumValues(const RegKey &key, std::vector<RegValueInfo> *values) {
  if (!ValidKey(key)) return RegStatus::Invalid;
  return Read(key.root, [&](Key &tree) {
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
