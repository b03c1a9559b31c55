#include "port/port_bfile.h"

#include <fcntl.h>

#include <cerrno>

#include "port/port_file.h"

namespace port {
namespace {

struct ModeRow {
  bool read, write;
  uint32_t share;
  bool create, empty, fallback;
};

// The nine modes: access, sharing allowed to others, creation.
constexpr ModeRow kModes[kByteFileModes] = {
    {true, false, kShareRead, false, false, false},               // ReadOnly
    {true, true, kShareNone, true, true, false},                  // WriteNew
    {true, true, kShareNone, false, false, true},                 // WriteOld
    {false, true, kShareRead, true, true, false},                 // WriteOnly
    {false, true, kShareRead, true, false, false},                // AppendOnly
    {true, true, kShareRead | kShareWrite, false, false, false},  // Full
    {true, false, kShareRead | kShareWrite, false, false, false}, // ReadAllowWrite
    {true, true, kShareRead, false, false, true},                 // ReadWriteAllowRead
    {true, true, kShareRead, true, true, false},                  // CreateAllowRead
};

int StatOf(const std::string &path, FileFacts *facts) {
  return RetryInterrupted([&] { return Ops().stat(path.c_str(), facts); });
}

// Errors of a read-write open after which the file may still be read: the
// file is read-only, or somebody holds it in a way that excludes writers.
bool WriteRefused(int32_t code) {
  return code == EACCES || code == EPERM || code == EROFS || code == EBUSY || code == ETXTBSY;
}

// Opens the path in the row's mode; *facts are then the open file's.
int Open(const std::string &path, const ModeRow &row, bool temporary, int32_t *error, FileFacts *facts) {
  if (row.write) {
    // Before a file is opened for writing (and perhaps created or emptied)
    // its name is looked at: a folder, or a file whose read-only attribute
    // forbids writing to anybody, root included, is refused.  A file opened
    // only for reading is looked at once it is open.
    int st = StatOf(path, facts);
    if (st != 0 && st != -ENOENT && st != -EACCES && st != -ENOTDIR) {
      *error = -st;
      return -1;
    }
    if (st == 0 && facts->kind == FileKind::Directory) {
      *error = EISDIR;
      return -1;
    }
    if (st == 0 && facts->readOnly && facts->kind == FileKind::Regular) {
      *error = EACCES;
      return -1;
    }
  }
  int flags = row.read && row.write ? O_RDWR : (row.write ? O_WRONLY : O_RDONLY);
  if (row.create) flags |= O_CREAT;
  if (temporary) flags |= O_NOFOLLOW;
  int fd = RetryInterrupted([&] { return Ops().open(path.c_str(), flags, 0666); });
  if (fd < 0) {
    *error = -fd;
    return -1;
  }
  int code = RetryInterrupted([&] { return Ops().fstat(fd, facts); });
  if (code == 0 && facts->kind == FileKind::Directory) code = -EISDIR;
  if (code == 0 && facts->kind == FileKind::Regular) code = RetryInterrupted([&] { return Ops().share(fd, row.read, row.write, row.share); });
  if (code == 0 && row.empty && facts->kind == FileKind::Regular && facts->size != 0) {
    code = Ops().ftruncate(fd, 0);
    facts->size = 0;
  }
  if (code != 0) {
    Ops().close(fd);
    *error = -code;
    return -1;
  }
  return fd;
}

}  // namespace

ByteFileOpen OpenByteFile(const std::string &name, int32_t mode, bool temporary) {
  ByteFileOpen result;
  result.mode = mode;
  if (mode < 0 || mode >= kByteFileModes) {
    result.error = EINVAL;
    return result;
  }
  if (name.empty()) {
    result.error = ENOENT;
    return result;
  }
  std::string path = OsPath(name);
  const ModeRow &row = kModes[mode];
  if (row.fallback) {
    // Only a file whose read-only attribute is clear is tried for writing;
    // a missing file takes the fallback too, which then fails.
    FileFacts facts;
    int st = StatOf(path, &facts);
    if (st != 0 && st != -ENOENT && st != -EACCES && st != -ENOTDIR) {
      // The attributes could not be read: a failure, not a read-only file.
      result.error = -st;
      return result;
    }
    if (st == 0 && !facts.readOnly) {
      result.fd = Open(path, row, temporary, &result.error, &result.facts);
      if (result.fd >= 0 || !WriteRefused(result.error)) return result;
    }
    result.mode = 0;
    result.readOnlyInstead = true;
    result.fd = Open(path, kModes[0], temporary, &result.error, &result.facts);
    if (result.fd < 0) result.readOnlyInstead = false;
    return result;
  }
  result.fd = Open(path, row, temporary, &result.error, &result.facts);
  return result;
}

int ConsoleDescriptor(bool standardError) {
  int fd = standardError ? 2 : 1;
  FileFacts facts;
  return Ops().fstat(fd, &facts) == 0 ? fd : -1;
}

int32_t ReadFileAtRest(int fd, int64_t offset, void *buffer, int32_t count, int64_t first, int32_t *done) {
  auto *out = static_cast<char *>(buffer);
  int32_t got = 0;
  int tries = 0;
  for (int64_t n = first;; n = Ops().pread(fd, out + got, static_cast<size_t>(count - got), offset + got)) {
    if (n == -EINTR) {
      if (++tries >= kInterruptions) {
        *done = got;
        return EINTR;
      }
      continue;
    }
    if (n < 0) {
      *done = got;
      return static_cast<int32_t>(-n);
    }
    if (n == 0) break;
    tries = 0;
    got += static_cast<int32_t>(n);
    if (got >= count) break;
  }
  *done = got;
  return 0;
}

namespace {

// Writes all count bytes through transfer(bytes, length, written so far),
// which answers a byte count or a negative error; an interrupted transfer
// is tried again a few times, a transfer that writes nothing is a full
// disk.  0, or the error with *done the bytes written before it.
template <class Transfer>
int32_t WriteAll(Transfer transfer, const void *buffer, int32_t count, int32_t *done) {
  const auto *in = static_cast<const char *>(buffer);
  int32_t put = 0;
  int tries = 0;
  while (put < count) {
    int64_t n = transfer(in + put, static_cast<size_t>(count - put), put);
    if (n == -EINTR && ++tries < kInterruptions) continue;
    if (n <= 0) {
      *done = put;
      return n == 0 ? ENOSPC : static_cast<int32_t>(-n);
    }
    tries = 0;
    put += static_cast<int32_t>(n);
  }
  *done = put;
  return 0;
}

}  // namespace

int32_t WriteFileAt(int fd, int64_t offset, const void *buffer, int32_t count, int32_t *done) {
  auto transfer = [&](const char *bytes, size_t length, int32_t put) {
    return Ops().pwrite(fd, bytes, length, offset + put);
  };
  return WriteAll(transfer, buffer, count, done);
}

int32_t WriteStreamAll(int fd, const void *buffer, int32_t count, int32_t *done) {
  return WriteAll([&](const char *bytes, size_t length, int32_t) { return Ops().write(fd, bytes, length); }, buffer,
                  count, done);
}

int32_t FileFactsOf(int fd, FileFacts *facts) {
  return -RetryInterrupted([&] { return Ops().fstat(fd, facts); });
}

int32_t FileFactsOfName(const std::string &name, FileFacts *facts) { return -StatOf(OsPath(name), facts); }

int32_t TruncateFile(int fd, int64_t size) {
  return -RetryInterrupted([&] { return Ops().ftruncate(fd, size); });
}

int32_t SyncFile(int fd) {
  int code = RetryInterrupted([&] { return Ops().fsync(fd); });
  // Descriptors that cannot be synchronised (pipes, devices) hold nothing
  // to write back.
  return code == -EINVAL || code == -EROFS ? 0 : -code;
}

int32_t CloseFile(int fd) {
  if (fd < 0) return 0;
  int code = Ops().close(fd);
  return code == -EINTR ? 0 : -code;  // an interrupted close has still closed
}

bool IsConnectionLost(int32_t code) {
  switch (code) {
    case ESTALE:
    case EIO:
    case ENOTCONN:
    case ECONNRESET:
    case ECONNABORTED:
    case ENETRESET:
    case ENETDOWN:
    case EHOSTDOWN:
    case EHOSTUNREACH:
      return true;
    default:
      return false;
  }
}

}  // namespace port
