// Fixture of the vector operation tests: vectors made from and read back
// into std::vector, and python3 with numpy as an independent oracle.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../hash/container_fixture.h"
#include "vv/vv.h"

class VectorOpsTest : public ContainerTest {
public:
  VV *Make(GS_TYPE type, int32_t length) {
    VV *vv = hCreat_VV(ap_, type, length);
    EXPECT_NE(vv, nullptr) << type;
    return vv;
  }
  template <typename T>
  VV *From(GS_TYPE type, const std::vector<T> &values) {
    VV *vv = Make(type, static_cast<int32_t>(values.size()));
    if (!values.empty()) {
      EXPECT_EQ(Setr_VV(vv, 0, static_cast<int32_t>(values.size()), values.data(), type), 0);
    }
    return vv;
  }
  // A string vector of fixed-size fields.
  VV *Texts(int32_t size, const std::vector<std::string> &texts) {
    VV *vv = Make(static_cast<GS_TYPE>(-size), static_cast<int32_t>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
      std::string field(size, '\0');
      std::memcpy(field.data(), texts[i].data(), texts[i].size() < field.size() ? texts[i].size() : field.size());
      EXPECT_EQ(SetE_VV(vv, static_cast<int32_t>(i), field.data()), 0);
    }
    return vv;
  }
  template <typename T>
  static std::vector<T> Values(VV *vv, GS_TYPE type) {
    std::vector<T> out(Len_VV(vv));
    if (!out.empty()) {
      EXPECT_EQ(Getr_VV(vv, 0, Len_VV(vv), out.data(), type), 0);
    }
    return out;
  }
  static std::vector<std::string> TextsOf(VV *vv) {
    std::vector<std::string> out;
    std::vector<char> field(sESize_VV(vv));
    for (int32_t i = 0; i < Len_VV(vv); ++i) {
      EXPECT_EQ(GetE_VV(vv, i, field.data()), 0);
      out.emplace_back(field.data(), strnlen(field.data(), field.size()));
    }
    return out;
  }
  // The raw bytes of every element.
  static std::string Bytes(VV *vv) {
    std::string out(static_cast<size_t>(Len_VV(vv)) * sESize_VV(vv), '\0');
    for (int32_t i = 0; i < Len_VV(vv); ++i) EXPECT_EQ(GetE_VV(vv, i, out.data() + static_cast<size_t>(i) * sESize_VV(vv)), 0);
    return out;
  }
};

namespace numpy_oracle {

// Runs a python3 script with numpy; the script reads its input bytes from
// the file named by its first argument and writes its answer as bytes to
// standard output.  A failing script fails the test.
inline std::string Run(const std::string &script, const std::string &input) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(testing::TempDir()) /
                    ("vv_numpy_" + std::to_string(std::hash<std::string>{}(script + input)));
  fs::create_directories(folder);
  fs::path scriptFile = folder / "oracle.py";
  fs::path inputFile = folder / "input.bin";
  std::ofstream(scriptFile) << "import sys, struct\nimport numpy as np\n"
                               "data = open(sys.argv[1], 'rb').read()\nout = sys.stdout.buffer\n"
                            << script;
  std::ofstream(inputFile, std::ios::binary) << input;
  // The script reads only its file; its standard input is empty, never the
  // test's own.
  std::string command = "/usr/bin/python3 '" + scriptFile.string() + "' '" + inputFile.string() + "' </dev/null";
  std::string output;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    EXPECT_EQ(pclose(pipe), 0) << "oracle script failed";
  } else {
    ADD_FAILURE() << "cannot run " << command;
  }
  fs::remove_all(folder);
  return output;
}

template <typename T>
std::string Pack(const std::vector<T> &values) {
  return std::string(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(T));
}
template <typename T>
std::vector<T> Unpack(const std::string &bytes) {
  std::vector<T> out(bytes.size() / sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

inline std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace numpy_oracle
