// Reads the resources carried in this program's own file and prints them,
// for the resource tests.
//
//   resource_probe             one line per resource: type name language
//                              size hex-bytes, after a status line
//   resource_probe TYPE NAME   the resource through FindResource, Load,
//                              Lock and Sizeof; numbers by MakeIntResource
//
// Every line of bytes is checked against a copy read straight from the
// program file at the resource's file offset.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "port/port_resource.h"
#include "port/port_utf16.h"

namespace {

std::string NameText(const port::PeResourceName &n) {
  if (!n.isString) return std::to_string(n.id);
  std::string s;
  port::Utf16ToUtf8(n.text, &s);
  return "\"" + s + "\"";
}

std::string Hex(const uint8_t *p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(d[p[i] >> 4]);
    s.push_back(d[p[i] & 15]);
  }
  return s.empty() ? "-" : s;
}

bool SameAsFile(const port::ResourceImage *image, const port::PeResource &r) {
  if (r.data.size == 0) return true;
  std::ifstream in(image->filePath(), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(image->fileOffset() + r.data.fileOffset));
  std::vector<char> copy(r.data.size);
  in.read(copy.data(), static_cast<std::streamsize>(copy.size()));
  return in.gcount() == static_cast<std::streamsize>(copy.size()) &&
         std::memcmp(copy.data(), image->bytes().data() + r.data.fileOffset, copy.size()) == 0;
}

// A command-line name: digits are a number, anything else UTF-16 text.
const char16_t *Argument(const char *text, std::u16string *storage) {
  if (*text >= '0' && *text <= '9') return port::MakeIntResource(static_cast<uint16_t>(std::stoi(text)));
  port::Utf8ToUtf16(text, storage);
  return storage->c_str();
}

}  // namespace

int main(int argc, char **argv) {
  const port::ResourceImage *image = port::ProgramResources();
  std::printf("status %s\n", port::PeStatusText(port::ProgramResourcesStatus()));
  if (!image) return 0;
  if (argc == 3) {
    std::u16string typeText, nameText;
    const char16_t *type = Argument(argv[1], &typeText);
    const char16_t *name = Argument(argv[2], &nameText);
    const port::ResourceInfo *found = port::FindResource(nullptr, name, type);
    if (!found) {
      std::printf("not found\n");
      return 0;
    }
    const void *data = port::LockResource(port::LoadResource(nullptr, found));
    const uint32_t size = port::SizeofResource(nullptr, found);
    std::printf("found %u %u %s\n", found->language, size, Hex(static_cast<const uint8_t *>(data), size).c_str());
    return 0;
  }
  for (const port::PeResource &r : image->resources()) {
    const uint8_t *data = image->bytes().data() + r.data.fileOffset;
    std::printf("%s %s %u %u %s%s\n", NameText(r.type).c_str(), NameText(r.name).c_str(), r.language,
                r.data.size, Hex(data, r.data.size).c_str(), SameAsFile(image, r) ? "" : " file-mismatch");
  }
  return 0;
}
