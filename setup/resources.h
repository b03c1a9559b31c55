// The program's own resources, as the setup program reads them: find, load
// and lock in one call, with the step that failed in the answer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

class ResourceReader {
 public:
  enum class Result { kOk, kNotFound, kNotLoaded, kNotLocked };

  virtual ~ResourceReader() = default;
  // Finds the resource of that type and name, loads and locks it.  On kOk the
  // bytes stay valid for the reader's life.
  virtual Result Lock(std::u16string_view type, std::u16string_view name,
                      const uint8_t **bytes, size_t *size) = 0;
};

// The running program's own resources (the image it carries, see
// port/port_resource.h); a program without one finds nothing.
ResourceReader &ProgramResources();
