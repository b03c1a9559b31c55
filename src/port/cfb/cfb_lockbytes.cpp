/*
 * Implements the two byte arrays behind the compound-file engine. MemoryLockBytes keeps the bytes
 * in a vector that grows on write. A file-backed class, reachable only through OpenFileLockBytes,
 * forwards each call to the port descriptor functions. Both report HRESULT codes: a failed growth
 * or length change becomes STG_E_MEDIUMFULL, and a short read is S_OK with a smaller count. The
 * file object owns its descriptor, closes it when the last shared pointer is released, and refuses
 * writes and size changes unless it was opened for writing.
 */
#include "port/cfb/cfb_lockbytes.h"

#include <cstring>
#include <new>

#include "port/port_fdio.h"
#include "port/port_file.h"

namespace port::cfb {

HRESULT MemoryLockBytes::ReadAt(uint64_t offset, void *buffer, uint32_t count, uint32_t *read) {
  uint32_t n = 0;
  // Offsets at or past the end copy nothing and still succeed. For example, with 10 bytes held,
  // offset 8 and count 5 copy 2 bytes.
  if (offset < bytes_.size()) {
    uint64_t left = bytes_.size() - offset;
    n = left < count ? static_cast<uint32_t>(left) : count;
    if (n > 0) std::memcpy(buffer, bytes_.data() + offset, n);
  }
  if (read) *read = n;
  return S_OK;
}

HRESULT MemoryLockBytes::WriteAt(uint64_t offset, const void *buffer, uint32_t count,
                                 uint32_t *written) {
  if (written) *written = 0;
  // A zero-length write neither grows the vector nor touches buffer, even at an offset far past
  // the end.
  if (count == 0) return S_OK;
  try {
    // Growing value-initialises the new bytes, so a write at offset 100 into 10 bytes leaves bytes
    // 10 to 99 zero. A length the vector cannot hold throws length_error and is reported like an
    // allocation failure.
    if (offset + count > bytes_.size()) bytes_.resize(offset + count);
  } catch (const std::bad_alloc &) {
    return STG_E_MEDIUMFULL;
  } catch (const std::length_error &) {
    return STG_E_MEDIUMFULL;
  }
  std::memcpy(bytes_.data() + offset, buffer, count);
  if (written) *written = count;
  return S_OK;
}

HRESULT MemoryLockBytes::SetSize(uint64_t size) {
  try {
    bytes_.resize(size);
  } catch (const std::bad_alloc &) {
    return STG_E_MEDIUMFULL;
  } catch (const std::length_error &) {
    return STG_E_MEDIUMFULL;
  }
  return S_OK;
}

// The flag is ignored because a lock-bytes object has no name to leave out.
HRESULT MemoryLockBytes::Stat(StatStg *out, uint32_t) {
  *out = StatStg{};
  out->type = kStgTyLockBytes;
  out->size = bytes_.size();
  out->mode = kStgmReadWrite;
  return S_OK;
}

namespace {

class FileLockBytes : public LockBytes {
public:
  FileLockBytes(int fd, bool write) : fd_(fd), write_(write) {}
  ~FileLockBytes() override { port::Close(fd_); }

  HRESULT ReadAt(uint64_t offset, void *buffer, uint32_t count, uint32_t *read) override {
    if (read) *read = 0;
    // A negative count is a failure. A short count at the end of the file is passed on as success,
    // matching MemoryLockBytes.
    int64_t n = port::ReadAt(fd_, static_cast<int64_t>(offset), buffer, count);
    if (n < 0) return STG_E_READFAULT;
    if (read) *read = static_cast<uint32_t>(n);
    return S_OK;
  }
  HRESULT WriteAt(uint64_t offset, const void *buffer, uint32_t count, uint32_t *written) override {
    if (written) *written = 0;
    // A read-only object refuses here, before the descriptor is touched.
    if (!write_) return STG_E_ACCESSDENIED;
    if (!port::WriteAllAt(fd_, static_cast<int64_t>(offset), buffer, count)) return STG_E_WRITEFAULT;
    if (written) *written = count;
    return S_OK;
  }
  HRESULT Flush() override {
    // A read-only object has nothing to make durable, so Flush succeeds without syncing.
    if (write_ && !port::SyncData(fd_)) return STG_E_WRITEFAULT;
    return S_OK;
  }
  HRESULT SetSize(uint64_t size) override {
    if (!write_) return STG_E_ACCESSDENIED;
    return port::SetFileLength(fd_, static_cast<int64_t>(size)) ? S_OK : STG_E_MEDIUMFULL;
  }
  HRESULT Stat(StatStg *out, uint32_t) override {
    *out = StatStg{};
    int64_t size = 0;
    // The size comes from the descriptor each time, so it reflects writes made through this
    // object.
    if (!port::SizeOf(fd_, &size)) return STG_E_ACCESSDENIED;
    out->type = kStgTyLockBytes;
    out->size = static_cast<uint64_t>(size);
    out->mode = write_ ? kStgmReadWrite : kStgmRead;
    return S_OK;
  }

private:
  int fd_;
  bool write_;
};

}  // namespace

std::shared_ptr<LockBytes> OpenFileLockBytes(const std::string &name, bool write, bool create,
                                             HRESULT *status) {
  if (create) {
    // Creation requires that nothing at all exists under the name, while opening requires an
    // existing regular file.
    if (port::KindOf(name) != port::PathKind::None) {
      *status = STG_E_FILEALREADYEXISTS;
      return nullptr;
    }
  } else if (port::KindOf(name) != port::PathKind::File) {
    *status = STG_E_FILENOTFOUND;
    return nullptr;
  }
  // Creating always asks for write access. A writer shares nothing, while a reader lets others
  // read.
  int fd = port::OpenShared(name, write || create, write ? port::kShareNone : port::kShareRead,
                            create ? port::Disposition::CreateNew : port::Disposition::OpenExisting);
  // The name is checked again because something may have appeared after the first check; anything
  // else is reported as access denied.
  if (fd < 0) {
    *status = create && port::KindOf(name) != port::PathKind::None ? STG_E_FILEALREADYEXISTS
                                                                      : STG_E_ACCESSDENIED;
    return nullptr;
  }
  *status = S_OK;
  // An object made with create is writable even when write was false.
  return std::make_shared<FileLockBytes>(fd, write || create);
}

}  // namespace port::cfb
