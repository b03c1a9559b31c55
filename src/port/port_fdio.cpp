#include "port/port_fdio.h"

#include <unistd.h>

#include <cerrno>

namespace port {

int64_t ReadAt(int fd, int64_t offset, void *buffer, int64_t count) {
  if (fd < 0 || offset < 0 || count < 0 || (count > 0 && buffer == nullptr)) {
    errno = EINVAL;
    return -1;
  }
  auto *out = static_cast<char *>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd, out + done, static_cast<size_t>(count - done), static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool WriteAll(int fd, const void *bytes, size_t count) {
  const char *p = static_cast<const char *>(bytes);
  while (count > 0) {
    ssize_t n = write(fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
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
    ssize_t n = pwrite(fd, p, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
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
  while (ftruncate(fd, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool SyncData(int fd) {
  while (fdatasync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace port
