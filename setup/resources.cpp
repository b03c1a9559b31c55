#include "resources.h"

namespace {

class NoResources final : public ResourceReader {
 public:
  Result Lock(std::u16string_view, std::u16string_view, const uint8_t **bytes,
              size_t *size) override {
    *bytes = nullptr;
    *size = 0;
    return Result::kNotFound;
  }
};

}  // namespace

ResourceReader &ProgramResources() {
  static NoResources resources;
  return resources;
}
