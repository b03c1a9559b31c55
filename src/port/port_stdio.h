// Portability layer: the process's standard output and standard error.
#pragma once
#include <cstddef>

namespace port {

enum class StdStream { Output = 1, Error = 2 };

// Writes all bytes (retrying short writes); false when the stream failed.
bool WriteStd(StdStream stream, const void *bytes, size_t count);
// True when the stream is a terminal.
bool IsTerminal(StdStream stream);

}  // namespace port
