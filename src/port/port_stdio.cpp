#include "port/port_stdio.h"

#include <unistd.h>

#include <cerrno>

namespace port {

bool WriteStd(StdStream stream, const void *bytes, size_t count) {
  int fd = static_cast<int>(stream);
  const char *p = static_cast<const char *>(bytes);
  while (count > 0) {
    ssize_t n = write(fd, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool IsTerminal(StdStream stream) { return isatty(static_cast<int>(stream)) == 1; }

}  // namespace port
