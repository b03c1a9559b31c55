// Fuzz harness for the WRP file reader: the input is the file.
#include <cstddef>
#include <cstdint>

#include "ipj/ipj_files.h"
#include "ipj_file_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  ipj_file_fuzz::Initialize("wrpipj fuzz", ".wrp");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return ipj_file_fuzz::Run(data, size, sReadWRPIPJ);
}
