// The registry as the setup program reads it: keys under the local-machine
// root, opened for reading values.  The installed checks and the Windows
// version test read through this interface; the seam (setup_seam.h) puts
// another registry in its place.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace setup {

// An open key; closed when destroyed.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // The bytes of a value as stored, whatever its type.  False when the value
  // is missing or cannot be read.
  virtual bool QueryValue(const std::u16string &name, std::vector<uint8_t> *data) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens an existing key below the local-machine root ("\"-separated path);
  // null when it cannot be opened.
  virtual std::unique_ptr<RegistryKey> OpenKey(const std::u16string &path) = 0;
};

// Opens a key of the local-machine root for reading values; null when it
// cannot be opened.
std::unique_ptr<RegistryKey> OpenKey(const std::u16string &path);

// Reads a value into a 32-bit word, as a four-byte read does: a value of
// more than four bytes fails, a shorter one fills the low bytes (little
// endian) and leaves the others zero.
bool ReadDword(RegistryKey &key, const std::u16string &name, uint32_t *value);

// Reads a value as UTF-16 little-endian text up to its first NUL; an odd
// last byte is the low half of a last unit.
bool ReadString(RegistryKey &key, const std::u16string &name, std::u16string *text);

}  // namespace setup
