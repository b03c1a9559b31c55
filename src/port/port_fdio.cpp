/*
 * Reads, writes, truncates, syncs and lists folders on file descriptors through the calls of
 * Ops(). Interrupted calls are retried through RetryInterrupted. Those calls report a failure as a
 * negative error code, and Failed turns it into errno plus the answer the caller returns. The read
 * and write loops repeat until the whole count has moved or the call reports no progress.
 * ListFolder instead returns the negative code itself. WriteAll calls write directly and checks
 * errno on its own.
 */
#include "port/port_fdio.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace port {
namespace {

// The kind a folder record gives.
FileKind KindOfRecord(unsigned char type) {
  // FIFOs and sockets both count as Pipe, and block devices count as Other. DT_UNKNOWN comes from
  // file systems that do not fill in the type, so the caller has to ask for it.
  switch (type) {
    case DT_REG:
      return FileKind::Regular;
    case DT_DIR:
      return FileKind::Directory;
    case DT_CHR:
      return FileKind::CharDevice;
    case DT_FIFO:
    case DT_SOCK:
      return FileKind::Pipe;
    case DT_LNK:
      return FileKind::Link;
    case DT_UNKNOWN:
      return FileKind::Unknown;
    default:
      return FileKind::Other;
  }
}

// Answers a failed call: errno holds its code.
template <typename T>
T Failed(int64_t code, T answer) {
  // Calls return minus the error code, so -13 sets errno to 13.
  errno = static_cast<int>(-code);
  return answer;
}

}  // namespace

int64_t ReadAt(int fd, int64_t offset, void *buffer, int64_t count) {
  // A count of zero with a null buffer is allowed and reads nothing.
  if (fd < 0 || offset < 0 || count < 0 || (count > 0 && buffer == nullptr)) {
    errno = EINVAL;
    return -1;
  }
  auto *out = static_cast<char *>(buffer);
  int64_t done = 0;
  while (done < count) {
    int64_t n = RetryInterrupted(
        [&] { return Ops().pread(fd, out + done, static_cast<size_t>(count - done), offset + done); });
    if (n < 0) return Failed(n, int64_t{-1});
    // End of file ends the loop with a short count. Reading 100 bytes at offset 950 of a 1000-byte
    // file returns 50.
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool WriteFileAll(int fd, const void *bytes, size_t count) {
  const char *p = static_cast<const char *>(bytes);
  while (count > 0) {
    int64_t n = RetryInterrupted([&] { return Ops().write(fd, p, count); });
    if (n < 0) return Failed(n, false);
    // A write that moves nothing returns false without touching errno, rather than looping
    // forever.
    if (n == 0) return false;
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAllAt(int fd, int64_t offset, const void *bytes, size_t count) {
  if (fd < 0 || offset < 0) {
    errno = EINVAL;
    return false;
  }
  const char *p = static_cast<const char *>(bytes);
  while (count > 0) {
    int64_t n = RetryInterrupted([&] { return Ops().pwrite(fd, p, count, offset); });
    if (n < 0) return Failed(n, false);
    if (n == 0) return false;
    p += n;
    offset += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool SetFileLength(int fd, int64_t length) {
  if (length < 0) {
    errno = EINVAL;
    return false;
  }
  int code = RetryInterrupted([&] { return Ops().ftruncate(fd, length); });
  // On failure, Failed sets errno and gives false.
  return code == 0 || Failed(code, false);
}

bool SyncData(int fd) {
  int code = RetryInterrupted([&] { return Ops().fdatasync(fd); });
  return code == 0 || Failed(code, false);
}

int ListFolder(int fd, std::vector<FolderEntry> *entries) {
  // Aligned to 8 bytes to match the 64-bit fields of the records.
  alignas(8) char buffer[16384];
  // The record layout of getdents64: inode, offset, record length, type,
  // then the name with its terminating zero.
  constexpr size_t kLength = offsetof(struct dirent64, d_reclen);
  constexpr size_t kType = offsetof(struct dirent64, d_type);
  constexpr size_t kName = offsetof(struct dirent64, d_name);
  for (;;) {
    int64_t n = RetryInterrupted([&] { return Ops().readdir(fd, buffer, sizeof buffer); });
    if (n < 0) return static_cast<int>(n);
    if (n == 0) return 0;
    for (size_t at = 0; at + kName < static_cast<size_t>(n);) {
      unsigned short length;
      std::memcpy(&length, buffer + at + kLength, sizeof length);
      // A record must be longer than its header and must fit inside the bytes read; otherwise the
      // listing ends with -EIO. Entries are appended to the vector, and the ones added before an
      // error stay there.
      if (length <= kName || at + length > static_cast<size_t>(n)) return -EIO;
      const char *name = buffer + at + kName;
      // strnlen stops at the end of the record, so a name without its terminator never reads past
      // it.
      entries->push_back(FolderEntry{std::string(name, strnlen(name, length - kName)),
                                     KindOfRecord(static_cast<unsigned char>(buffer[at + kType]))});
      at += length;
    }
  }
}

bool WriteAll(int fd, const void *bytes, size_t count) {
  const char *p = static_cast<const char *>(bytes);
  while (count > 0) {
    ssize_t n = write(fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes, or any error other than EINTR, gives false.
    if (n <= 0) return false;
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace port
