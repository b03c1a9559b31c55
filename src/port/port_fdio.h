// Portability layer: reads and writes of an open file descriptor that go on
// through interruptions and short transfers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace port {

// Reads up to count bytes at offset from the start of the file.  Returns
// the number of bytes read (fewer than count, or 0, at the end of the
// file), or -1 when the read fails (the code is then LastError()).
int64_t ReadAt(int fd, int64_t offset, void *buffer, int64_t count);

// Writes all bytes at the current position; false when a write fails.
bool WriteAll(int fd, const void *bytes, size_t count);

// Writes all bytes at offset from the start of the file, without moving the
// file position; false when a write fails.
bool WriteAllAt(int fd, int64_t offset, const void *bytes, size_t count);

// Sets the length of the file (cutting it or padding it with zeros).
bool SetFileLength(int fd, int64_t length);

// Waits until the file's data has reached the device.
bool SyncData(int fd);

}  // namespace port
