// Portability layer: the program's resources.
//
// A program's resources (configuration, banner, installer package, message
// file, icons, dialog templates) are a resource-only PE image that the build
// (cmake/Resources.cmake, tools/respack) puts into the ELF section ".zovres"
// of the program; `objcopy --update-section .zovres=<image> program` replaces
// them in a built program.  This layer finds that section in the program's
// own file, walks the image's resource directory once (port_pe.h) and finds
// resources by type, name and language with the conventions of the resource
// functions the platform was written for: a name or type is a UTF-16 string
// or, by the small-integer convention, a number (MakeIntResource); a string
// "#123" also means the number 123; strings are compared without regard to
// ASCII case.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "port/port_pe.h"

namespace port {

// Resource types by number.
constexpr uint16_t kRtCursor = 1;
constexpr uint16_t kRtBitmap = 2;
constexpr uint16_t kRtIcon = 3;
constexpr uint16_t kRtMenu = 4;
constexpr uint16_t kRtDialog = 5;
constexpr uint16_t kRtString = 6;
constexpr uint16_t kRtRcdata = 10;
constexpr uint16_t kRtGroupCursor = 12;
constexpr uint16_t kRtGroupIcon = 14;
constexpr uint16_t kRtVersion = 16;
constexpr uint16_t kRtManifest = 24;

constexpr uint16_t kLangNeutral = 0;
constexpr uint16_t kLangEnglishUs = 0x409;

// The small-integer convention: a name pointer whose value is below 0x10000
// carries a number instead of pointing to text.
inline const char16_t *MakeIntResource(uint16_t id) {
  return reinterpret_cast<const char16_t *>(static_cast<uintptr_t>(id));
}
inline bool IsIntResource(const char16_t *name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }

// The ELF section that carries the image.
constexpr std::string_view kResourceSectionName = ".zovres";

// Finds a section of an ELF file (32- or 64-bit, little-endian) by name;
// every header, count and name is checked against the file.  Returns false
// with a reason when the file is not such an ELF file, the section is absent
// or any of its headers is damaged.
bool FindElfSection(const std::string &path, std::string_view name, uint64_t *offset, uint64_t *size,
                    std::string *error);

// One found resource; valid as long as its image.
using ResourceInfo = PeResource;

// A resource image, immutable once made.
class ResourceImage {
public:
  ~ResourceImage();
  ResourceImage(const ResourceImage &) = delete;
  ResourceImage &operator=(const ResourceImage &) = delete;

  // The image's bytes, for a walker of its own.
  std::span<const uint8_t> bytes() const { return bytes_; }
  // The file the image was read from and where the image starts in it, so
  // that a resource can be copied straight from the file: its file offset is
  // fileOffset() + the resource's data.fileOffset.  For the program's own
  // image the file is "/proc/self/exe", which stays the running program even
  // when its file on disk is replaced.
  const std::string &filePath() const { return filePath_; }
  uint64_t fileOffset() const { return fileOffset_; }

  const PeImage &pe() const { return pe_; }
  const std::vector<PeResource> &resources() const { return resources_; }

  // Reads and checks an image from memory (copied), a PE file, or an ELF
  // program carrying a ".zovres" section.  Null with the reason when the
  // image is damaged.
  static std::unique_ptr<ResourceImage> FromBytes(std::span<const uint8_t> bytes, PeStatus *status);
  static std::unique_ptr<ResourceImage> FromFile(const std::string &path, PeStatus *status);

private:
  friend const ResourceImage *ProgramResources();
  ResourceImage() = default;
  PeStatus Index();

  std::vector<uint8_t> owned_;
  void *mapping_ = nullptr;
  size_t mappingSize_ = 0;
  std::span<const uint8_t> bytes_;
  std::string filePath_;
  uint64_t fileOffset_ = 0;
  PeImage pe_;
  std::vector<PeResource> resources_;
};

// The running program's image; null when the program carries none or it is
// damaged (ProgramResourcesStatus() says which).  Made once, on first use.
const ResourceImage *ProgramResources();
PeStatus ProgramResourcesStatus();

// The resource functions.  A null module is the running program.
// FindResource takes the neutral language, else US English, else the first
// language the resource has; FindResourceEx takes exactly the one given.
const ResourceInfo *FindResource(const ResourceImage *module, const char16_t *name, const char16_t *type);
const ResourceInfo *FindResourceEx(const ResourceImage *module, const char16_t *name, const char16_t *type,
                                   uint16_t language);
// The resource's bytes in the image (null for a null resource).  Lock gives
// the same pointer back: the image stays mapped for the life of the module.
const void *LoadResource(const ResourceImage *module, const ResourceInfo *resource);
const void *LockResource(const void *loaded);
uint32_t SizeofResource(const ResourceImage *module, const ResourceInfo *resource);

}  // namespace port
