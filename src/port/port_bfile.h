// Portability layer: the operating-system side of byte files.  The nine
// open modes on open(2), share modes as open-file-description locks,
// positional transfers that never move a file pointer, and the process's
// standard output and standard error as descriptors 1 and 2.  Every call
// goes through the table of port_fileops.h.  Results are 0 or an errno code.
#pragma once
#include <cstdint>
#include <string>

#include "port/port_fileops.h"

namespace port {

// Open modes: 0 ReadOnly, 1 WriteNew, 2 WriteOld, 3 WriteOnly, 4 AppendOnly,
// 5 Full, 6 ReadAllowWrite, 7 ReadWriteAllowRead, 8 CreateAllowRead.
constexpr int32_t kByteFileModes = 9;

struct ByteFileOpen {
  int fd = -1;
  int32_t mode = 0;              // the mode in force: 0 after the read-only fallback
  bool readOnlyInstead = false;  // modes 2 and 7 fell back to reading
  int32_t error = 0;             // errno of the failure when fd is -1
  FileFacts facts;               // what the open file is, when fd is one
};

// Opens a platform name in a mode.  Files are created with mode 0666 less
// the umask; an existing file is emptied only after its share locks were
// granted.  A file whose read-only attribute is set is never opened for
// writing; modes 2 and 7 then open it for reading.  A temporary file (its
// name reserved by exclusive creation) is never opened through a link.
ByteFileOpen OpenByteFile(const std::string &name, int32_t mode, bool temporary);

// Descriptor 1 (standard output) or 2 (standard error) when it is open,
// else -1.
int ConsoleDescriptor(bool standardError);

// The rest of ReadFileAt after its first transfer, which gave first (a
// count or -errno).
int32_t ReadFileAtRest(int fd, int64_t offset, void *buffer, int32_t count, int64_t first, int32_t *done);

// Reads up to count bytes at offset, going on after interruptions and short
// transfers; *done is the count read (short only at the end of the file).
// A read that one transfer completes costs that transfer and no call more.
inline int32_t ReadFileAt(int fd, int64_t offset, void *buffer, int32_t count, int32_t *done) {
  if (count <= 0) {
    *done = 0;
    return 0;
  }
  int64_t n = Ops().pread(fd, buffer, static_cast<size_t>(count), offset);
  if (n == count) {
    *done = count;
    return 0;
  }
  return ReadFileAtRest(fd, offset, buffer, count, n, done);
}
// Writes count bytes at offset; a write that moves nothing is ENOSPC.
int32_t WriteFileAt(int fd, int64_t offset, const void *buffer, int32_t count, int32_t *done);
// Writes at the descriptor's own position (consoles, pipes).
int32_t WriteStreamAll(int fd, const void *buffer, int32_t count, int32_t *done);
int32_t FileFactsOf(int fd, FileFacts *facts);
int32_t FileFactsOfName(const std::string &name, FileFacts *facts);
int32_t TruncateFile(int fd, int64_t size);
int32_t SyncFile(int fd);
// Closes the descriptor (it is gone whatever the answer); an error code
// when the system reported that written bytes may not have been stored.
int32_t CloseFile(int fd);

// Error codes that mean that a file on the network (or its device) was lost
// and the file may be opened again.
bool IsConnectionLost(int32_t code);

}  // namespace port
