#include "port/port_deltree.h"

#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "port/port_fdio.h"
#include "port/port_file.h"
#include "port/port_fileops.h"

namespace port {
namespace {

// Deeper trees are refused rather than run out of descriptors or stack.
constexpr int kMaxDepth = 256;

void MakeOwnerWritable(int fd) {
  constexpr uint32_t kOwnerAll = 0700;
  FileFacts facts;
  if (RetryInterrupted([&] { return Ops().fstat(fd, &facts); }) == 0 && (facts.mode & kOwnerAll) != kOwnerAll)
    RetryInterrupted([&] { return Ops().fchmod(fd, facts.mode | kOwnerAll); });
}

// Deletes every entry of the open folder; takes the descriptor.
bool EmptyFolder(int fd, int depth) {
  if (depth > kMaxDepth) {
    Ops().close(fd);
    return false;
  }
  MakeOwnerWritable(fd);
  // The names first: the folder changes while its entries go.
  std::vector<FolderEntry> entries;
  bool ok = ListFolder(fd, &entries) == 0;
  for (size_t i = 0; ok && i < entries.size(); ++i) {
    const char *name = entries[i].name.c_str();
    if (entries[i].name == "." || entries[i].name == "..") continue;
    FileFacts facts;
    if (RetryInterrupted([&] { return Ops().statat(fd, name, &facts, false); }) != 0) {
      ok = false;
    } else if (facts.kind == FileKind::Directory) {
      // Opened without following a link: a folder swapped for a link since
      // the look is refused here.
      int sub = RetryInterrupted([&] { return Ops().openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0); });
      ok = sub >= 0 && EmptyFolder(sub, depth + 1) &&
           RetryInterrupted([&] { return Ops().rmdir(fd, name); }) == 0;
    } else {
      ok = RetryInterrupted([&] { return Ops().unlink(fd, name); }) == 0;
    }
  }
  Ops().close(fd);
  return ok;
}

}  // namespace

bool DeleteTree(const std::string &folder) {
  std::string path = OsPath(folder);
  // A trailing separator would make the open follow a final link.
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path == "/") return false;
  int fd = RetryInterrupted([&] { return Ops().open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0); });
  if (fd < 0) return false;
  if (!EmptyFolder(fd, 0)) return false;
  return RetryInterrupted([&] { return Ops().rmdir(kCurrentFolder, path.c_str()); }) == 0;
}

}  // namespace port
