// Portability layer: the process's standard output.
#pragma once
#include <cstddef>

namespace port {

// Writes the bytes to standard output (file descriptor 1) as they stand,
// retrying short writes.  Returns false when a write failed; callers that
// print for the user ignore that.
bool WriteStandardOutput(const char *bytes, size_t count);

}  // namespace port
