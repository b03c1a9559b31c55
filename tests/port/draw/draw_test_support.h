// Helpers of the drawing tests: the pinned fonts, and python3 oracles
// (python3-cairo, python3-pil) run on files in the test's own folder.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "port/tool_runner.h"

namespace drawtest {

namespace fs = std::filesystem;

// Runs a python3 script (text) with arguments in the folder; returns its
// exit status and its output in *output.
inline int RunPython(const fs::path &folder, const std::string &script, const std::string &args,
                     std::string *output) {
  const fs::path file = folder / "oracle.py";
  tooltest::WriteText(file, script);
  return tooltest::RunCommand(folder, std::string(ZOV_PYTHON3) + " " + tooltest::Quote(file) + " " + args, output);
}

// width × height random 32-bit ARGB pixels (bytes B, G, R, A), alpha
// varied over its whole range.
inline std::vector<uint8_t> RandomArgb(int width, int height, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (auto &b : pixels) b = static_cast<uint8_t>(rng());
  return pixels;
}

}  // namespace drawtest
