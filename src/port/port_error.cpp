#include "port/port_error.h"

#include <cerrno>
#include <cstring>

namespace port {

std::string SystemErrorText(int32_t code) {
  char buffer[256];
  buffer[0] = 0;
  // The GNU strerror_r returns its text, which may or may not be buffer.
  const char *text = strerror_r(code, buffer, sizeof buffer);
  if (!text || std::strncmp(text, "Unknown error", 13) == 0) return std::string();
  return text;
}

int32_t LastError() { return errno; }

}  // namespace port
