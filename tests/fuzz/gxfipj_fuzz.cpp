// Fuzz harness for the GXF records reader: the input is the five records
// (name, datum, projection, units, datum transform), one a line.  Small
// coordinate-system tables are in place so that named lookups succeed as
// well as fail.  Every read either fills the system or fails with error
// records; a system that was read is written as GXF records and in the own
// XML schema, and each text reads back as the same system
// (cs_roundtrip.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ap/ap.h"
#include "cs_roundtrip.h"
#include "fuzz_support.h"
#include "ipj/ipj.h"

namespace {

AP *g_ap = nullptr;

const char *const kTables[][2] = {
    {"ellipsoid", "Ellipsoid,Major_axis,Eccentricity\nWGS 84,6378137,298.257223563\n"},
    {"datum", "Datum,Ellipsoid,Prime_meridian,Datum_trf,CODE\nWGS 84,WGS 84,0,WGS 84,4326\n"},
    {"datumtrf", "Datum_trf,dX,dY,dZ,Rx,Ry,Rz,scale,datum,Area_of_use,CODE\n"
                 "WGS 84,0,0,0,0,0,0,0,WGS 84,World,6326\nShift,1,2,3,0.1,0.2,0.3,4,WGS 84,World,1\n"},
    {"transform", "Transform,Method,Unit_length,Unit_angle,P1,P2,P3,P4,P5,P6,P7,P8,CODE\n"
                  "UTM zone 33N,Transverse Mercator,m,degree,0,15,,,0.9996,500000,0,,16033\n"},
    {"ipj_pcs", "PCS_name,Transform,Datum,CODE\nWGS 84 / UTM zone 33N,UTM zone 33N,WGS 84,32633\n"},
    {"units", "Unit_length,Factor,Code,Description\nm,1,9001,metre\nftUS,0.3048006096012192,9003,US foot\n"},
    {"ldatum", "Name,Datum_trf\n"},
};

std::string Line(const std::string &text, size_t *at) {
  size_t end = text.find('\n', *at);
  if (end == std::string::npos) end = text.size();
  std::string line = text.substr(*at < text.size() ? *at : text.size(), end - std::min(*at, end));
  *at = end + 1;
  return line.c_str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Attach();
  g_ap = hCreateSharedAP("gxfipj fuzz", "1");
  std::string folder = fuzz::Folder() + "/user/csv";
  std::filesystem::create_directories(folder);
  for (const auto &table : kTables) std::ofstream(folder + "/" + table[0] + ".csv") << table[1];
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text = fuzz::Text(data, size);
  size_t at = 0;
  std::string records[5];
  for (std::string &record : records) record = Line(text, &at);
  IPJ *ipj = hCreat_IPJ(g_ap);
  if (!ipj) return 0;
  // Only the default form: a "<file>" is never opened outside the working
  // folder.
  int16_t status = sSetGXF_IPJ(ipj, records[0].c_str(), records[1].c_str(), records[2].c_str(),
                               records[3].c_str(), records[4].c_str());
  if (ulGetCRC_IPJ(ipj) != ~ulCRC_IPJ(ipj, 0xFFFFFFFFu) && eProjType_IPJ(ipj) != 0) __builtin_trap();
  if (status == 0) {
    cs_roundtrip::Gxf(g_ap, ipj);
    cs_roundtrip::ZovXml(g_ap, ipj);
  }
  char out[5][256];
  GetGXF_IPJ(ipj, out[0], out[1], out[2], out[3], out[4], 256);
  for (auto &record : out)
    if (std::strlen(record) >= 256) __builtin_trap();
  IPJ *again = hCreat_IPJ(g_ap);
  if (again) {
    sSetGXF_IPJ(again, out[0], out[1], out[2], out[3], out[4]);
    Destr_IPJ(again);
  }
  Destr_IPJ(ipj);
  ClearErr_AP(g_ap);
  return 0;
}
