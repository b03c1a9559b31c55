// The program's resource image (.zovres) on any bytes: as an image in
// memory, and as a file (a PE image or an ELF program carrying the image in
// its section) for half the inputs.  Every resource found is looked up by
// the resource functions and its bytes read.
#include "fuzz_support.h"
#include "port/port_resource.h"

namespace {

void Use(const port::ResourceImage &image) {
  for (const port::PeResource &resource : image.resources()) {
    std::u16string type, name;
    const char16_t *typeKey = resource.type.isString ? (type = resource.type.text).c_str()
                                                     : port::MakeIntResource(resource.type.id);
    const char16_t *nameKey = resource.name.isString ? (name = resource.name.text).c_str()
                                                     : port::MakeIntResource(resource.name.id);
    const port::ResourceInfo *found = port::FindResource(&image, nameKey, typeKey);
    if (!found) continue;  // a stored name of "#12" or with a zero in it finds another
    const auto *bytes = static_cast<const uint8_t *>(port::LockResource(port::LoadResource(&image, found)));
    uint32_t size = port::SizeofResource(&image, found);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < size; ++i) sum += bytes[i];
    (void)sum;
    port::FindResourceEx(&image, nameKey, typeKey, resource.language);
  }
  port::FindResource(&image, u"#1", u"CUSTOM");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  port::PeStatus status;
  if (auto image = port::ResourceImage::FromBytes(std::span<const uint8_t>(data, size), &status)) Use(*image);
  if (size > 0 && (data[size - 1] & 1))
    if (auto image = port::ResourceImage::FromFile(fuzz::WriteInput("program", data, size), &status)) Use(*image);
  return 0;
}
