/*
 * Each StdStream value is the descriptor number itself, so it goes straight to WriteAll and
 * isatty.
 */
#include "port/port_stdio.h"

#include "port/port_fdio.h"

#include <unistd.h>

#include <cerrno>

namespace port {

bool WriteStd(StdStream stream, const void *bytes, size_t count) {
  return WriteAll(static_cast<int>(stream), bytes, count);
}

bool IsTerminal(StdStream stream) { return isatty(static_cast<int>(stream)) == 1; }

}  // namespace port
