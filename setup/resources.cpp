#include "resources.h"

#include <string>

#include "port/port_resource.h"

namespace {

// Resource names and types as the resource functions take them: text, or a
// number by the small-integer convention ("#123" is the number 123 there).
class ProgramResourceReader final : public ResourceReader {
 public:
  Result Lock(std::u16string_view type, std::u16string_view name, const uint8_t **bytes,
              size_t *size) override {
    *bytes = nullptr;
    *size = 0;
    const port::ResourceImage *image = port::ProgramResources();
    if (image == nullptr) return Result::kNotFound;
    const std::u16string typeText(type), nameText(name);
    const port::ResourceInfo *found = port::FindResource(image, nameText.c_str(), typeText.c_str());
    if (found == nullptr) return Result::kNotFound;
    const void *loaded = port::LoadResource(image, found);
    if (loaded == nullptr) return Result::kNotLoaded;
    const void *locked = port::LockResource(loaded);
    if (locked == nullptr) return Result::kNotLocked;
    *bytes = static_cast<const uint8_t *>(locked);
    *size = port::SizeofResource(image, found);
    return Result::kOk;
  }
};

}  // namespace

ResourceReader &ProgramResources() {
  static ProgramResourceReader resources;
  return resources;
}
