// Fuzz harness for the WMS coordinate-system string reader: the input is the
// string; every other input also passes a box.  Small tables are in place so
// that codes are found as well as missed.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "ap/ap.h"
#include "fuzz_support.h"
#include "ipj/ipj.h"
#include "ipj/ipj_wms.h"

namespace {

// Created once in LLVMFuzzerInitialize and shared by every run.
AP *g_ap = nullptr;

// Each row pairs a table name with the CSV text written for it. The "Shifted" datum names the
// "Shift" row of the datumtrf table, so a lookup can follow one table into another. The ldatum
// table has only its header, so any lookup there finds nothing.
const char *const kTables[][2] = {
    {"ellipsoid", "Ellipsoid,Major_axis,Eccentricity\nWGS 84,6378137,298.257223563\n"},
    {"datum", "Datum,Ellipsoid,Prime_meridian,Datum_trf,CODE\nWGS 84,WGS 84,0,,4326\nShifted,WGS 84,0,Shift,4999\n"},
    {"datumtrf", "Datum_trf,dX,dY,dZ,Rx,Ry,Rz,scale,datum,Area_of_use,CODE\nShift,1,2,3,0.1,0.2,0.3,4,Shifted,World,1\n"},
    {"ldatum", "Name,Datum_trf\n"},
    {"transform", "Transform,Method,Unit_length,Unit_angle,P1,P2,P3,P4,P5,P6,P7,P8,CODE\n"
                  "UTM zone 33N,Transverse Mercator,metre,degree,0,15,,,0.9996,500000,0,,16033\n"},
    {"ipj_pcs", "PCS_name,Transform,Datum,CODE\nWGS 84 / UTM zone 33N,UTM zone 33N,WGS 84,32633\n"},
    {"units", "Unit_length,Factor,Code,Description\nmetre,1,9001,metre\nfoot,0.3048,9002,foot\n"},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Attach();
  g_ap = hCreateSharedAP("wmsipj fuzz", "1");
  std::string folder = fuzz::Folder() + "/user/csv";
  std::filesystem::create_directories(folder);
  // The temporary stream is closed and flushed at the end of each statement, so every table file
  // is complete before the first input runs.
  for (const auto &table : kTables) std::ofstream(folder + "/" + table[0] + ".csv") << table[1];
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text = fuzz::Text(data, size);
  IPJ *ipj = hCreat_IPJ(g_ap);
  if (!ipj) return 0;
  double box[4] = {0, 0, 1, 1};
  // Odd sizes pass the unit box {0, 0, 1, 1} and even sizes pass null; a 5-byte input passes the
  // box. The reader's status is not checked.
  sScanWMSCoordString_IPJ(ipj, text.c_str(), size % 2 ? box : nullptr);
  // The stored CRC must be the complement of one computed from seed 0xFFFFFFFF. The check is
  // skipped when the projection type is 0.
  if (ulGetCRC_IPJ(ipj) != ~ulCRC_IPJ(ipj, 0xFFFFFFFFu) && eProjType_IPJ(ipj) != 0) __builtin_trap();
  Destr_IPJ(ipj);
  ClearErr_AP(g_ap);
  return 0;
}
