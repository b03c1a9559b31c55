#include "port/port_fileview.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "port/port_file.h"
#include "port/port_fileops.h"

namespace port {
namespace {

FileIdentity IdentityFrom(const FileFacts &facts) {
  return FileIdentity{facts.device, facts.inode, facts.size, facts.writeTimeNs};
}

// Reads the view's pages in: one call instead of a fault per page.  Older
// systems without the populating advice only get the read-ahead hint.
bool ReadPagesIn(void *at, size_t size) {
  int code;
  do {
    code = madvise(at, size, MADV_POPULATE_READ) == 0 ? 0 : errno;
  } while (code == EINTR);
  if (code == EINVAL) {
    madvise(at, size, MADV_WILLNEED);
    return true;
  }
  return code == 0;
}

}  // namespace

bool FileIdentityOf(const std::string &name, FileIdentity *identity) {
  FileFacts facts;
  const std::string path = OsPath(name);
  if (path.empty() || RetryInterrupted([&] { return Ops().stat(path.c_str(), &facts); }) != 0 ||
      facts.kind != FileKind::Regular)
    return false;
  *identity = IdentityFrom(facts);
  return true;
}

bool MapFileView(const std::string &name, int64_t bytes, FileView *view) {
  std::memset(view, 0, sizeof *view);
  const std::string path = OsPath(name);
  if (bytes < 1 || path.empty() || static_cast<uint64_t>(bytes) > SIZE_MAX) return false;
  const int fd = RetryInterrupted([&] { return Ops().open(path.c_str(), O_RDONLY | O_NONBLOCK, 0); });
  if (fd < 0) return false;
  FileFacts facts;
  const bool fits = RetryInterrupted([&] { return Ops().fstat(fd, &facts); }) == 0 &&
                    facts.kind == FileKind::Regular && facts.size >= bytes;
  void *at = fits ? mmap(nullptr, static_cast<size_t>(bytes), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
  // The view holds the file; the descriptor is not needed any more (a pipe
  // opened without waiting for a writer is refused above).
  Ops().close(fd);
  if (at == MAP_FAILED) return false;
  if (!ReadPagesIn(at, static_cast<size_t>(bytes))) {
    munmap(at, static_cast<size_t>(bytes));
    return false;
  }
  view->bytes = static_cast<const unsigned char *>(at);
  view->size = bytes;
  view->identity = IdentityFrom(facts);
  return true;
}

void UnmapFileView(FileView *view) {
  if (view->bytes) munmap(const_cast<unsigned char *>(view->bytes), static_cast<size_t>(view->size));
  std::memset(view, 0, sizeof *view);
}

}  // namespace port
