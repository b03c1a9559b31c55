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

}  // namespace port
