// Portability layer: reading memory that may not be readable.
#pragma once
#include <cstddef>

namespace port {

// Copies up to size bytes from source into target and returns how many
// could be read: the copy stops at the first byte whose page is not
// readable (0 for a null or unmapped source).  Never faults.
size_t CopyReadable(void *target, const void *source, size_t size);

}  // namespace port
