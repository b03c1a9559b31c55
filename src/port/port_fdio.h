// Portability layer: reads and writes of an open file descriptor that go on
// through interruptions and short transfers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "port/port_fileops.h"

namespace port {

// Files of data.  Every call goes through the file-operations table
// (port_fileops.h), so that tests can inject faults; a failure leaves its
// code in errno (LastError()).

// Reads up to count bytes at offset from the start of the file.  Returns
// the number of bytes read (fewer than count, or 0, at the end of the
// file), or -1 when the read fails.
int64_t ReadAt(int fd, int64_t offset, void *buffer, int64_t count);

// Writes all bytes at the descriptor's own position; false when a write
// fails.
bool WriteFileAll(int fd, const void *bytes, size_t count);

// Writes all bytes at offset from the start of the file, without moving the
// file position; false when a write fails.
bool WriteAllAt(int fd, int64_t offset, const void *bytes, size_t count);

// Sets the length of the file (cutting it or padding it with zeros).
bool SetFileLength(int fd, int64_t length);

// Waits until the file's data has reached the device.
bool SyncData(int fd);

struct FolderEntry {
  std::string name;
  FileKind kind;  // Unknown when the file system does not say
};
// Appends the entries of an open folder, from its position to the end ("."
// and ".." included, in the system's order); 0, or -errno when reading
// stops (what was read before is kept).
int ListFolder(int fd, std::vector<FolderEntry> *entries);

// Reports and the standard streams.  Straight system calls, never through
// the table: the fatal path writes its reports with it while the other
// threads are parked, so it stays async-signal-safe (no lock, no
// allocation) and out of reach of a test's faults.
bool WriteAll(int fd, const void *bytes, size_t count);

}  // namespace port
