// Fuzz harness for the PRJ file reader: the input is the file.  A system
// read keeps the round-trip property of the ESRI string writer
// (esri_round_trip.h); the tables that writer and its reader use are added
// to the common ones, with the ESRI unit names in "units".
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "esri_round_trip.h"
#include "ipj/ipj_files.h"
#include "ipj_file_fuzz.h"

namespace {

const char *const kEsriTables[][2] = {
    {"csv/units.csv", "Unit_length,Factor,Code,Description,PE_Unit\nmetre,1,9001,metre,Meter\n"
                      "foot,0.3048,9002,foot,Foot\nzero,0,,,\n"},
    {"csv/ellipsoid_alias.csv", "Ellipsoid_alias,Ellipsoid\nWGS 1984,WGS 84\n"},
    {"csv/Datum_Alias.csv", "Datum_Alias,Datum,Datum_trf\n*Local,WGS 84,Shift\n"},
    {"csv/esri_cs.csv", "ESRI_name,FULLSTRING\n"},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  ipj_file_fuzz::Initialize("prjipj fuzz", ".prj");
  for (const auto &table : kEsriTables) std::ofstream(fuzz::Folder() + "/user/" + table[0]) << table[1];
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return ipj_file_fuzz::Run(data, size, sReadPRJIPJ, fuzz::EsriRoundTrip);
}
