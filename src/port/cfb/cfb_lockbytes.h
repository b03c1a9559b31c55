// Portability layer: the array of bytes a compound file lives in.
//
// The engine sees its file only through this interface, so that it can sit
// on an operating-system file, a block of memory, or a byte file of the
// platform.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "port/cfb/cfb_status.h"

namespace port::cfb {

class LockBytes {
public:
  virtual ~LockBytes() = default;
  // Reads up to count bytes at offset; *read (when given) receives how many
  // were there.  Reading at or past the end is S_OK with fewer bytes.
  virtual HRESULT ReadAt(uint64_t offset, void *buffer, uint32_t count, uint32_t *read) = 0;
  // Writes count bytes at offset, growing the array as needed.
  virtual HRESULT WriteAt(uint64_t offset, const void *buffer, uint32_t count, uint32_t *written) = 0;
  // Writes like WriteAt from a block that owner keeps alive and unchanged
  // from then on: an array that holds writes until they are made durable
  // may keep a reference to the block instead of a copy.
  virtual HRESULT WriteKeptAt(uint64_t offset, const std::shared_ptr<const void> &owner, const void *buffer,
                              uint32_t count, uint32_t *written) {
    static_cast<void>(owner);
    return WriteAt(offset, buffer, count, written);
  }
  // True when the array keeps writes in memory until they are made durable,
  // so that a write call costs no transfer: the engine then hands each
  // write on as it comes instead of joining neighbours in a buffer of its
  // own first.
  virtual bool HoldsWrites() { return false; }
  // Makes what was written durable.
  virtual HRESULT Flush() = 0;
  virtual HRESULT SetSize(uint64_t size) = 0;
  // Fills size, type (kStgTyLockBytes) and mode.
  virtual HRESULT Stat(StatStg *out, uint32_t flag) = 0;
};

// Bytes in memory.
class MemoryLockBytes : public LockBytes {
public:
  MemoryLockBytes() = default;
  explicit MemoryLockBytes(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  HRESULT ReadAt(uint64_t offset, void *buffer, uint32_t count, uint32_t *read) override;
  HRESULT WriteAt(uint64_t offset, const void *buffer, uint32_t count, uint32_t *written) override;
  HRESULT Flush() override { return S_OK; }
  HRESULT SetSize(uint64_t size) override;
  HRESULT Stat(StatStg *out, uint32_t flag) override;
  const std::vector<uint8_t> &Bytes() const { return bytes_; }

private:
  std::vector<uint8_t> bytes_;
};

// Bytes of an operating-system file (a platform name, "\" or "/").
// write: opened for reading and writing; create: the file is made anew and
// must not exist yet.  Null, with *status set, when the file cannot be
// opened (STG_E_FILENOTFOUND, STG_E_FILEALREADYEXISTS, STG_E_ACCESSDENIED).
std::shared_ptr<LockBytes> OpenFileLockBytes(const std::string &name, bool write, bool create,
                                             HRESULT *status);

}  // namespace port::cfb
