// Fuzz harness for the WRP file reader: the input is the file.  A system
// that was read (a base system with its warps) is written in the own XML
// schema, which carries the warps, and must read back as the same system
// (cs_roundtrip.h).
#include <cstddef>
#include <cstdint>

#include "cs_roundtrip.h"
#include "ipj/ipj_files.h"
#include "ipj_file_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  ipj_file_fuzz::Initialize("wrpipj fuzz", ".wrp");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return ipj_file_fuzz::Run(data, size, sReadWRPIPJ,
                            [](IPJ *ipj) { cs_roundtrip::ZovXml(ipj_file_fuzz::g_ap, ipj); });
}
