#include "port/port_deltree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "port/port_file.h"

namespace port {
namespace {

// Deeper trees are refused rather than run out of descriptors or stack.
constexpr int kMaxDepth = 256;

void MakeOwnerWritable(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU) fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
}

// Deletes every entry of the open folder; takes the descriptor.
bool EmptyFolder(int fd, int depth) {
  if (depth > kMaxDepth) {
    close(fd);
    return false;
  }
  MakeOwnerWritable(fd);
  DIR *dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return false;
  }
  // The names first: the folder changes while its entries go.
  std::vector<std::string> names;
  errno = 0;
  while (const dirent *entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
    errno = 0;
  }
  bool ok = errno == 0;
  const int at = dirfd(dir);
  for (size_t i = 0; ok && i < names.size(); ++i) {
    const char *name = names[i].c_str();
    struct stat st;
    if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
    } else if (S_ISDIR(st.st_mode)) {
      // Opened without following a link: a folder swapped for a link since
      // the look is refused here.
      int sub = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ok = sub >= 0 && EmptyFolder(sub, depth + 1) && unlinkat(at, name, AT_REMOVEDIR) == 0;
    } else {
      ok = unlinkat(at, name, 0) == 0;
    }
  }
  closedir(dir);
  return ok;
}

}  // namespace

bool DeleteTree(const std::string &folder) {
  std::string path = OsPath(folder);
  // A trailing separator would make the open follow a final link.
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path == "/") return false;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  if (!EmptyFolder(fd, 0)) return false;
  return rmdir(path.c_str()) == 0;
}

}  // namespace port
