// Runs a python3 script (Debian's interpreter, with struct and fractions)
// as an independent oracle and returns what it printed.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace oracle {

// The script reads the file named by its first argument, which holds
// input.  Output is standard output; a failing script fails the test.
inline std::string RunPython(const std::string &script, const std::string &input) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(testing::TempDir()) /
                    ("gs_oracle_" + std::to_string(std::hash<std::string>{}(script + input)));
  fs::create_directories(folder);
  fs::path scriptFile = folder / "oracle.py";
  fs::path inputFile = folder / "input.txt";
  std::ofstream(scriptFile) << script;
  std::ofstream(inputFile) << input;
  std::string command = "/usr/bin/python3 '" + scriptFile.string() + "' '" + inputFile.string() + "'";
  std::string output;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    int status = pclose(pipe);
    EXPECT_EQ(status, 0) << "oracle script failed";
  } else {
    ADD_FAILURE() << "cannot run " << command;
  }
  fs::remove_all(folder);
  return output;
}

inline std::string Hex(const void *bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const auto *b = static_cast<const unsigned char *>(bytes);
  for (size_t i = 0; i < n; ++i) {
    out += digits[b[i] >> 4];
    out += digits[b[i] & 15];
  }
  return out;
}

}  // namespace oracle
