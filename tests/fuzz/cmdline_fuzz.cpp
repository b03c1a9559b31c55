// The command-line splitter, on any text.  Splitting never yields more
// arguments than the text has bytes, and an argument never holds more bytes
// than the text.
#include <cstdlib>

#include "fuzz_support.h"
#include "port/port_process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string line = fuzz::Text(data, size);
  std::vector<std::string> args = port::SplitCommandLine(line);
  size_t total = 0;
  for (const std::string &arg : args) total += arg.size();
  if (args.size() > line.size() + 1 || total > line.size()) std::abort();
  return 0;
}
