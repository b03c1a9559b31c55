// Fuzz harness for coordinate systems in the own XML schema: the input is a
// projection file read through the file form of the reader.  Every read
// either succeeds or fails with its error, and the system's CRC always
// follows its definition.  A system that was read is written again and must
// read back as the same system, the text written again the same
// (cs_roundtrip.h).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "ap/ap.h"
#include "cs_roundtrip.h"
#include "fuzz_support.h"
#include "ipj/ipj.h"
#include "ipj/ipj_xml.h"

namespace {

AP *g_ap = nullptr;
std::u16string g_input;

std::u16string Wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

void CheckCRC(IPJ *ipj) {
  if (ulGetCRC_IPJ(ipj) != ~ulCRC_IPJ(ipj, 0xFFFFFFFFu)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Attach();
  g_ap = hCreateSharedAP("zovxml fuzz", "1");
  std::filesystem::create_directories(fuzz::Folder() + "/user/csv");
  std::ofstream(fuzz::Folder() + "/user/csv/datumtrf.csv")
      << "Datum_trf,dX,dY,dZ,Rx,Ry,Rz,scale,datum,Area_of_use,CODE\nShift,1,2,3,0.1,0.2,0.3,4,WGS 84,World,1\n";
  g_input = Wide(fuzz::Folder() + "/input.xml");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  {
    std::ofstream out(std::string(g_input.begin(), g_input.end()), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  }
  IPJ *ipj = hCreat_IPJ(g_ap);
  if (!ipj) return 0;
  int16_t status = sImportZovXML_IPJ(ipj, g_input);
  CheckCRC(ipj);
  if (status == 0) cs_roundtrip::ZovXml(g_ap, ipj);
  Destr_IPJ(ipj);
  ClearErr_AP(g_ap);
  return 0;
}
