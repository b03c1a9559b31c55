#include "port/port_file.h"

#include "port/port_env.h"
#include "port/port_fdio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace port {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

int OpenPath(const std::string &name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(OsPath(name).c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool HasWriteBit(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

// Share-mode bytes, far beyond any file's data.
constexpr off_t kShareBase = INT64_MAX - 16;
enum ShareByte { kAccessRead = 0, kAccessWrite = 1, kDenyRead = 2, kDenyWrite = 3 };

// True when another open file holds the byte.
bool Held(int fd, ShareByte byte) {
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kShareBase + byte;
  probe.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;  // no locks on this file system
  return probe.l_type != F_UNLCK;
}

void Hold(int fd, ShareByte byte) {
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareBase + byte;
  lock.l_len = 1;
  fcntl(fd, F_OFD_SETLK, &lock);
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
  struct stat st;
  if (name.empty() || stat(OsPath(name).c_str(), &st) != 0) return PathKind::None;
  return S_ISDIR(st.st_mode) ? PathKind::Dir : PathKind::File;
}

MakeDirResult MakeDir(const std::string &name, uint32_t mode) {
  if (name.empty()) return MakeDirResult::Failed;
  if (mkdir(OsPath(name).c_str(), static_cast<mode_t>(mode)) == 0) return MakeDirResult::Created;
  return errno == EEXIST ? MakeDirResult::Exists : MakeDirResult::Failed;
}

bool RemoveDir(const std::string &name) { return !name.empty() && rmdir(OsPath(name).c_str()) == 0; }

bool RemoveFile(const std::string &name) { return !name.empty() && unlink(OsPath(name).c_str()) == 0; }

bool SyncToDisk(const std::string &name) {
  const int fd = open(OsPath(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

bool RenameNoReplace(const std::string &from, const std::string &to) {
  if (from.empty() || to.empty()) return false;
  std::string a = OsPath(from), b = OsPath(to);
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: test, then move.
  struct stat st;
  if (lstat(b.c_str(), &st) == 0) return false;
  return rename(a.c_str(), b.c_str()) == 0;
}

bool RenameReplace(const std::string &from, const std::string &to) {
  if (from.empty() || to.empty()) return false;
  return rename(OsPath(from).c_str(), OsPath(to).c_str()) == 0;
}

bool CopyFile(const std::string &from, const std::string &to) {
  int in = OpenPath(from, O_RDONLY);
  if (in < 0) return false;
  struct stat source;
  if (fstat(in, &source) != 0 || S_ISDIR(source.st_mode)) {
    close(in);
    return false;
  }
  struct stat target;
  if (stat(OsPath(to).c_str(), &target) == 0) {
    // The same file, or a target whose read-only attribute forbids it.
    if ((target.st_dev == source.st_dev && target.st_ino == source.st_ino) || S_ISDIR(target.st_mode) ||
        !HasWriteBit(target.st_mode)) {
      close(in);
      return false;
    }
  }
  int out = OpenPath(to, O_WRONLY | O_CREAT | O_TRUNC, source.st_mode & 07777);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAll(out, buffer, static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  if (ok) fchmod(out, source.st_mode & 07777);
  close(in);
  if (close(out) != 0) ok = false;
  return ok;
}

bool GetReadOnly(const std::string &name, bool *readOnly) {
  struct stat st;
  if (name.empty() || stat(OsPath(name).c_str(), &st) != 0) return false;
  *readOnly = !HasWriteBit(st.st_mode);
  return true;
}

bool SetReadOnly(const std::string &name, bool readOnly) {
  struct stat st;
  std::string path = OsPath(name);
  if (name.empty() || stat(path.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  return chmod(path.c_str(), mode) == 0;
}

int OpenShared(const std::string &name, bool write, uint32_t share, Disposition disposition,
               uint32_t mode) {
  if (name.empty()) return -1;
  int flags = write ? O_RDWR : O_RDONLY;
  if (disposition == Disposition::CreateNew) flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
  int fd = OpenPath(name, flags, static_cast<mode_t>(mode));
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
      (write && disposition == Disposition::OpenExisting && !HasWriteBit(st.st_mode))) {
    close(fd);
    return -1;
  }
  if (AcquireShare(fd, true, write, share) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int AcquireShare(int fd, bool read, bool write, uint32_t share) {
  bool conflict = (read && Held(fd, kDenyRead)) || (write && Held(fd, kDenyWrite)) ||
                  (!(share & kShareRead) && Held(fd, kAccessRead)) ||
                  (!(share & kShareWrite) && Held(fd, kAccessWrite));
  if (conflict) return -EBUSY;
  if (read) Hold(fd, kAccessRead);
  if (write) Hold(fd, kAccessWrite);
  if (!(share & kShareRead)) Hold(fd, kDenyRead);
  if (!(share & kShareWrite)) Hold(fd, kDenyWrite);
  return 0;
}

void Close(int fd) {
  if (fd >= 0) close(fd);
}

int LockFile(const std::string &name) {
  int fd = OpenPath(name, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however long it grows
  int rc;
  do {
    rc = fcntl(fd, F_OFD_SETLKW, &lock);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void UnlockFile(int fd) {
  if (fd >= 0) close(fd);
}

bool SizeOf(int fd, int64_t *size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  *size = static_cast<int64_t>(st.st_size);
  return true;
}

bool LastWriteTime(int fd, int64_t *seconds) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  *seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  return true;
}

CreateResult CreateExclusive(const std::string &name) {
  if (name.empty()) return CreateResult::Failed;
  int fd = OpenPath(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return errno == EEXIST ? CreateResult::Exists : CreateResult::Failed;
  close(fd);
  return CreateResult::Created;
}

bool WriteNewFile(const std::string &name, const char *data, size_t size) {
  int fd = OpenPath(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data, size);
  if (close(fd) != 0) ok = false;
  return ok;
}

std::FILE *OpenAppend(const std::string &name) {
  int fd = OpenPath(name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  std::FILE *stream = fdopen(fd, "a");
  if (!stream) close(fd);
  return stream;
}

std::FILE *OpenRead(const std::string &name) {
  int fd = OpenPath(name, O_RDONLY);
  if (fd < 0) return nullptr;
  struct stat st;
  std::FILE *stream = nullptr;
  if (fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) stream = fdopen(fd, "r");
  if (!stream) close(fd);
  return stream;
}

bool GetWorkDir(std::string *folder) {
  std::vector<char> buffer(4096);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) {
      *folder = buffer.data();
      return true;
    }
    if (errno != ERANGE || buffer.size() > (1u << 20)) return false;
    buffer.resize(buffer.size() * 2);
  }
}

bool SetWorkDir(const std::string &folder) { return !folder.empty() && chdir(OsPath(folder).c_str()) == 0; }

bool FullPathName(const std::string &name, std::string *full) {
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
    std::string work;
    if (!GetWorkDir(&work)) return false;
    text = work + "/" + name;
  }
  *full = Join("/", Components(text), '/', trailing);
  return true;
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
  DIR *dir = opendir(path.c_str());
  if (!dir) return false;
  while (struct dirent *entry = readdir(dir)) {
    if (!MatchFilePattern(entry->d_name, pattern)) continue;
    bool isFolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      isFolder = fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    found->push_back(FoundEntry{entry->d_name, isFolder});
  }
  closedir(dir);
  return true;
}

std::string PrivateTempFolder(const std::string &base) {
  if (base.empty()) return std::string();
  std::string root = OsPath(base);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  uid_t uid = geteuid();
  std::string folder = (root == "/" ? std::string() : root) + "/zov-" + std::to_string(uid);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) return std::string();
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return std::string();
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
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  struct stat st;
  if (lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0)
    return folder;
  return PrivateTempFolder(base);
}

}  // namespace port
