// Resource images for the tests of the installer database: PE images made
// with the resource packer from lists written by the test, read and
// rewritten as bytes, and the oracle's view of them (/usr/bin/python3 with
// pefile).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "component_test_support.h"

namespace image_test {

struct Resource {
  std::string type, name;
  int language = 0;
  std::string bytes;
};

inline std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed + (i >> 8)) & 0xFF);
  return bytes;
}

inline void WriteFile(const std::filesystem::path &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::filesystem::path &path) { return component_test::ReadText(path); }

// Packs the resources into a PE image at `image`.  Names of digits only are
// numbers; others are quoted, so that they may hold blanks.
inline void Pack(const std::filesystem::path &folder, const std::vector<Resource> &resources,
                 const std::filesystem::path &image) {
  std::filesystem::create_directories(folder);
  std::string list;
  for (size_t i = 0; i < resources.size(); ++i) {
    const std::string file = "resource" + std::to_string(i) + ".bin";
    WriteFile(folder / file, resources[i].bytes);
    const std::string &name = resources[i].name;
    const bool number = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
    list += resources[i].type + " " + (number ? name : "\"" + name + "\"") + " " +
            std::to_string(resources[i].language) + " " + file + "\n";
  }
  WriteFile(folder / "list.txt", list);
  const std::string command =
      std::string(ZOV_RESPACK) + " -o '" + image.string() + "' '" + (folder / "list.txt").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// What pefile finds for the named resources of type BINARY: name -> (file
// offset of the first language's data, size).
inline std::map<std::string, std::pair<uint64_t, uint32_t>> PefileBinaryResources(const std::filesystem::path &file,
                                                                                  const std::filesystem::path &work) {
  const auto script = work / "pefile_binary.py";
  WriteFile(script,
            "import pefile, sys\n"
            "pe = pefile.PE(sys.argv[1])\n"
            "for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:\n"
            "    if t.name is None or str(t.name) != 'BINARY':\n"
            "        continue\n"
            "    for n in t.directory.entries:\n"
            "        if n.name is None:\n"
            "            continue\n"
            "        d = n.directory.entries[0].data.struct\n"
            "        print('%d %d %s' % (pe.get_offset_from_rva(d.OffsetToData), d.Size, n.name))\n");
  const auto output = work / "pefile_binary.out";
  const std::string command = std::string(ZOV_PYTHON3) + " '" + script.string() + "' '" + file.string() + "' > '" +
                              output.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::map<std::string, std::pair<uint64_t, uint32_t>> found;
  std::istringstream in(ReadFile(output));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    uint64_t offset = 0;
    uint32_t size = 0;
    fields >> offset >> size;
    std::string name;
    std::getline(fields, name);
    found[name.substr(1)] = {offset, size};
  }
  return found;
}

}  // namespace image_test
