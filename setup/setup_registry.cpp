#include "setup_registry.h"

#include <cstring>

namespace setup {
namespace {

// Stands in for the registry layer until the program reads a real one: no
// key can be opened, so every registry check fails and the NT 4 hotfix key
// counts as absent.
class PlaceholderRegistry final : public Registry {
 public:
  std::unique_ptr<RegistryKey> OpenKey(const std::u16string &) override { return nullptr; }
};

Registry *g_testRegistry = nullptr;

Registry &Current() {
  static PlaceholderRegistry program;
  return g_testRegistry != nullptr ? *g_testRegistry : program;
}

}  // namespace

void SetRegistryForTesting(Registry *registry) { g_testRegistry = registry; }

std::unique_ptr<RegistryKey> OpenKey(const std::u16string &path) { return Current().OpenKey(path); }

bool ReadDword(RegistryKey &key, const std::u16string &name, uint32_t *value) {
  std::vector<uint8_t> data;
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
    const uint16_t high = i + 1 < data.size() ? data[i + 1] : 0;
    const auto unit = static_cast<char16_t>(low | (high << 8));
    if (unit == 0) break;
    read.push_back(unit);
  }
  *text = std::move(read);
  return true;
}

}  // namespace setup
