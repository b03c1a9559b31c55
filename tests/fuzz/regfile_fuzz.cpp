// The registry file parser on any bytes.  What it reads, written out and
// read again, reads completely and writes out the same text.
#include <cstdlib>

#include "fuzz_support.h"
#include "port/port_regfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE";
  port::regfile::Key first;
  port::regfile::ParseRegFile(std::string_view(reinterpret_cast<const char *>(data), size), kRoot, &first);
  const std::string text = port::regfile::FormatRegFile(first, kRoot);
  port::regfile::Key second;
  if (port::regfile::ParseRegFile(text, kRoot, &second) != 0) std::abort();
  if (port::regfile::FormatRegFile(second, kRoot) != text) std::abort();
  return 0;
}
