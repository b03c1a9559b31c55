// numpy as an independent oracle for the numeric tests: a python3 script
// reads little-endian doubles from the file named by its first argument and
// writes its answer as doubles to standard output.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace numeric_oracle {

// Runs script with data bound to the input as a numpy float64 array and out
// to the binary standard output.  A failing script fails the test.
inline std::vector<double> Run(const std::string &folder, const std::string &script,
                               const std::vector<double> &input) {
  std::string scriptFile = folder + "/oracle.py";
  std::string inputFile = folder + "/oracle_in.bin";
  std::ofstream(scriptFile) << "import sys\nimport numpy as np\n"
                               "data = np.fromfile(sys.argv[1], dtype='<f8')\nout = sys.stdout.buffer\n"
                            << script;
  std::ofstream(inputFile, std::ios::binary)
      .write(reinterpret_cast<const char *>(input.data()), static_cast<std::streamsize>(input.size() * sizeof(double)));
  // The script reads only its file; its standard input is empty, never the
  // test's own.
  std::string command = "/usr/bin/python3 '" + scriptFile + "' '" + inputFile + "' </dev/null";
  std::string bytes;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) bytes.append(chunk, n);
    EXPECT_EQ(pclose(pipe), 0) << "oracle script failed";
  } else {
    ADD_FAILURE() << "cannot run " << command;
  }
  std::vector<double> output(bytes.size() / sizeof(double));
  if (!output.empty()) std::memcpy(output.data(), bytes.data(), output.size() * sizeof(double));
  return output;
}

}  // namespace numeric_oracle
