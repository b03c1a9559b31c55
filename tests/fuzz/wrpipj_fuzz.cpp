// Fuzz harness for the WRP file reader: the input is the file.  A system
// that was read (a base system with its warps) is written in the own XML
// schema, which carries the warps, and must read back as the same system
// (cs_roundtrip.h).
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "cs_roundtrip.h"
#include "ipj/ipj_files.h"
#include "ipj_file_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  ipj_file_fuzz::Initialize("wrpipj fuzz", ".wrp");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  {
    std::ofstream out(ipj_file_fuzz::g_file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  }
  AP *ap = ipj_file_fuzz::g_ap;
  IPJ *ipj = hCreat_IPJ(ap);
  if (!ipj) return 0;
  int16_t status = sReadWRPIPJ(ipj, ipj_file_fuzz::g_file.c_str());
  if (ulGetCRC_IPJ(ipj) != ~ulCRC_IPJ(ipj, 0xFFFFFFFFu) && eProjType_IPJ(ipj) != 0) __builtin_trap();
  if (status == 0) cs_roundtrip::ZovXml(ap, ipj);
  Destr_IPJ(ipj);
  ClearErr_AP(ap);
  return 0;
}
