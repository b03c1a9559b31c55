// Helpers for tests that run outside tools (respack, objcopy, the mingw
// binutils, python3 with pefile) in a temporary folder of their own.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tooltest {

namespace fs = std::filesystem;

inline fs::path MakeTempFolder(const std::string &prefix) {
  const auto *info = testing::UnitTest::GetInstance()->current_test_info();
  fs::path p = fs::path(testing::TempDir()) /
               (prefix + "_" + info->name() + "_" + std::to_string(std::random_device()()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

inline std::vector<uint8_t> ReadBytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(in ? static_cast<size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(in ? bytes.size() : static_cast<size_t>(in.gcount()));
  return bytes;
}

inline std::string ReadText(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteBytes(const fs::path &path, const void *data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
}
inline void WriteText(const fs::path &path, const std::string &text) { WriteBytes(path, text.data(), text.size()); }

inline std::string Quote(const fs::path &p) {
  std::string q = "'";
  for (char c : p.string()) {
    if (c == '\'') q += "'\\''";
    else q.push_back(c);
  }
  return q + "'";
}

// Runs a shell command with its output (stdout and stderr) in a file of the
// folder; returns the exit status.
inline int RunCommand(const fs::path &folder, const std::string &command, std::string *output = nullptr) {
  const fs::path out = folder / "command-output.txt";
  const int rc = std::system((command + " >" + Quote(out) + " 2>&1").c_str());
  const std::string text = ReadText(out);
  if (output) *output = text;
  if (rc != 0) ADD_FAILURE() << "command failed (" << rc << "): " << command << "\n" << text;
  return rc;
}

inline bool HaveProgram(const std::string &name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Lists a PE file's resources and version with python3-pefile, one line per
// resource: "type name language rva size", then "version fileMS fileLS
// productMS productLS" when the file has a version resource.
inline const char *kPefileLister = R"PY(
import sys, pefile
pe = pefile.PE(sys.argv[1])
def label(e):
    return '"%s"' % str(e.name) if e.name is not None else str(e.id)
for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    for n in t.directory.entries:
        for l in n.directory.entries:
            d = l.data.struct
            print(label(t), label(n), l.id, d.OffsetToData, d.Size)
if hasattr(pe, 'VS_FIXEDFILEINFO'):
    f = pe.VS_FIXEDFILEINFO[0]
    print('version', f.FileVersionMS, f.FileVersionLS, f.ProductVersionMS, f.ProductVersionLS)
)PY";

}  // namespace tooltest
