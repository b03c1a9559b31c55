// The PE reader on any bytes, in memory and (for half the inputs) from a
// file: headers, the resource walk, every data entry read as a version
// resource, and the image's version resource.
#include "fuzz_support.h"
#include "port/port_pe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  port::PeFixedFileInfo info;
  if (size > 0 && (data[size - 1] & 1))
    port::ReadFileFixedFileInfo(fuzz::WriteInput("image.exe", data, size), &info);
  port::PeImage image;
  if (image.Parse(std::span<const uint8_t>(data, size)) != port::PeStatus::Ok) return 0;
  std::vector<port::PeResource> resources;
  port::WalkResources(image, &resources);
  for (const port::PeResource &resource : resources)
    if (const uint8_t *bytes = image.PointerAt(resource.data.fileOffset, resource.data.size))
      port::ParseVersionInfo(std::span<const uint8_t>(bytes, resource.data.size), &info);
  port::ReadFixedFileInfo(image, &info);
  return 0;
}
