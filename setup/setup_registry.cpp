/*
 * Reads the registry through a replaceable Registry: OpenKey goes to the seam's replacement when
 * one is set, else to one process-wide PortRegistry over the platform's local-machine root. A key
 * only hands back a value's raw bytes; ReadDword and ReadString turn those bytes into a
 * little-endian word or UTF-16 text.
 */
#include "setup_registry.h"

#include "port/port_registry.h"
#include "setup_seam.h"
#include "setup_text.h"

namespace setup {
namespace {

// The platform's registry, local-machine root.
class PortKey final : public RegistryKey {
 public:
  explicit PortKey(port::RegKey key) : key_(std::move(key)) {}
  bool QueryValue(const std::u16string &name, std::vector<uint8_t> *data) override {
    // The type the platform reports is not passed on; callers judge a value by its bytes alone.
    uint32_t type = port::kRegNone;
    return port::RegQueryValue(key_, Utf16ToUtf8(name), &type, data) == port::RegStatus::Ok;
  }

 private:
  port::RegKey key_;
};

class PortRegistry final : public Registry {
 public:
  std::unique_ptr<RegistryKey> OpenKey(const std::u16string &path) override {
    port::RegKey key;
    if (port::RegOpenKey(port::RegRoot::LocalMachine, Utf16ToUtf8(path), &key) != port::RegStatus::Ok) {
      return nullptr;
    }
    return std::make_unique<PortKey>(std::move(key));
  }
};

// Not owned: whoever calls SetRegistry keeps the replacement alive while it is in force.
Registry *g_replacement = nullptr;

Registry &Current() {
  static PortRegistry program;
  return g_replacement != nullptr ? *g_replacement : program;
}

}  // namespace

void SetRegistry(Registry *registry) { g_replacement = registry; }

std::unique_ptr<RegistryKey> OpenKey(const std::u16string &path) { return Current().OpenKey(path); }

bool ReadDword(RegistryKey &key, const std::u16string &name, uint32_t *value) {
  std::vector<uint8_t> data;
  // Example: stored bytes 01 02 give 0x0201; an empty value reads as 0 and succeeds.
  if (!key.QueryValue(name, &data) || data.size() > 4) return false;
  uint32_t word = 0;
  for (size_t i = 0; i < data.size(); ++i) word |= uint32_t{data[i]} << (8 * i);
  *value = word;
  return true;
}

bool ReadString(RegistryKey &key, const std::u16string &name, std::u16string *text) {
  std::vector<uint8_t> data;
  if (!key.QueryValue(name, &data)) return false;
  std::u16string read;
  for (size_t i = 0; i < data.size(); i += 2) {
    const uint16_t low = data[i];
    // An odd length makes the last byte a unit with a zero high byte: bytes 41 00 42 give "AB".
    const uint16_t high = i + 1 < data.size() ? data[i + 1] : 0;
    const auto unit = static_cast<char16_t>(low | (high << 8));
    // A stored terminator and anything after it are dropped.
    if (unit == 0) break;
    read.push_back(unit);
  }
  *text = std::move(read);
  return true;
}

}  // namespace setup
