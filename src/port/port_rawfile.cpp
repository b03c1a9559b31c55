/*
 * Owns at most one file descriptor, closing it on destruction, on reassignment and before any new
 * open. A move hands the descriptor over and leaves -1 in the source, so exactly one object closes
 * it.
 */
#include "port/port_rawfile.h"

#include "port/port_fdio.h"

#include <fcntl.h>

#include <cerrno>

#include "port/port_file.h"
#include "port/port_fileops.h"

namespace port {

RawFile::~RawFile() { Close(); }

RawFile::RawFile(RawFile &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

RawFile &RawFile::operator=(RawFile &&other) noexcept {
  // Without this check, a self-move would close the descriptor and then keep the closed number.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

RawFile::OpenResult RawFile::OpenRead(const std::string &name) {
  Close();
  const std::string path = OsPath(name);
  const int fd = RetryInterrupted([&] { return Ops().open(path.c_str(), O_RDONLY, 0); });
  fd_ = fd >= 0 ? fd : -1;
  return fd >= 0 ? OpenResult::Ok : OpenResult::Failed;
}

RawFile::OpenResult RawFile::CreateNew(const std::string &name, uint32_t mode) {
  Close();
  const std::string path = OsPath(name);
  const int fd =
      RetryInterrupted([&] { return Ops().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode); });
  fd_ = fd >= 0 ? fd : -1;
  if (fd >= 0) return OpenResult::Ok;
  // The open operation reports failure as a negative errno value, which is how an existing name is
  // told apart from other failures.
  return fd == -EEXIST ? OpenResult::Exists : OpenResult::Failed;
}

int64_t RawFile::ReadAt(uint64_t offset, void *out, size_t size) {
  // Offsets above INT64_MAX are refused because the descriptor read takes a signed offset.
  if (fd_ < 0 || offset > static_cast<uint64_t>(INT64_MAX)) return -1;
  return port::ReadAt(fd_, static_cast<int64_t>(offset), out, static_cast<int64_t>(size));
}

bool RawFile::Write(const void *data, size_t size) {
  return fd_ >= 0 && WriteFileAll(fd_, data, size);
}

bool RawFile::Close() {
  if (fd_ < 0) return true;
  int fd = fd_;
  // fd_ is cleared before closing, so a failed close is never retried by a later call or by the
  // destructor.
  fd_ = -1;
  return Ops().close(fd) == 0;
}

}  // namespace port
