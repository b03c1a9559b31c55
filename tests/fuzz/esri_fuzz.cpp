// Fuzz harness for the ESRI projection string reader and writer: the input
// is the string.  Small coordinate-system tables are in place so that names
// are found as well as missed.  A reading either fills the system with a
// known method or fails with its error; a system read keeps the round-trip
// property of esri_round_trip.h (refused, or written text that reads back as
// the same system and is written again unchanged).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ap/ap.h"
#include "esri_round_trip.h"
#include "fuzz_support.h"
#include "ipj/ipj.h"
#include "ipj/ipj_esri.h"

namespace {

AP *g_ap = nullptr;

const char *const kTables[][2] = {
    {"ellipsoid", "Ellipsoid,Major_axis,Eccentricity,CODE\nWGS 84,6378137,298.257223563,7030\n"},
    {"ellipsoid_alias", "Ellipsoid_alias,Ellipsoid\nWGS 1984,WGS 84\n"},
    {"datum", "Datum,Ellipsoid,Prime_meridian,Datum_trf,CODE,ESRI,ESRISHORTS,Geoid\n"
              "WGS 84,WGS 84,0,,4326,GCS_WGS_1984,WGS_1984|A,\nOld,WGS 84,0,Shift,1,GCS_Old,,\n"},
    {"Datum_Alias", "Datum_Alias,Datum,Datum_trf\n*Local,Old,Shift\n"},
    {"datumtrf", "Datum_trf,dX,dY,dZ,Rx,Ry,Rz,scale,datum,Area_of_use,CODE\nShift,1,2,3,0.1,0.2,0.3,4,Old,World,1\n"},
    {"ldatum", "ldatum,Datum_trf\n"},
    {"units", "Unit_length,Factor,Code,Description,PE_Unit\nmetre,1,9001,metre,Meter\nfoot,0.3048,9002,foot,Foot\n"
              "link,,9098,link,Link\n"},
    // One stored string that reads back, one that does not.
    {"esri_cs", "ESRI_name,FULLSTRING\nUTM_zone_33N,\"GEOGCS[\"\"GCS_WGS_1984\"\"]\"\n"
                "WGS_1984_UTM_Zone_33N,\"PROJCS[\"\"WGS_1984_UTM_Zone_33N\"\",GEOGCS[\"\"GCS_WGS_1984\"\",DATUM[\"\"D_WGS_1984\"\",SPHEROID[\"\"WGS_1984\"\",6378137.0,298.257223563]],PRIMEM[\"\"Greenwich\"\",0.0],UNIT[\"\"Degree\"\",0.0174532925199433]],PROJECTION[\"\"Transverse_Mercator\"\"],PARAMETER[\"\"False_Easting\"\",500000.0],PARAMETER[\"\"False_Northing\"\",0.0],PARAMETER[\"\"Central_Meridian\"\",15.0],PARAMETER[\"\"Scale_Factor\"\",0.9996],PARAMETER[\"\"Latitude_Of_Origin\"\",0.0],UNIT[\"\"Meter\"\",1.0]]\"\n"},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Attach();
  g_ap = hCreateSharedAP("esri fuzz", "1");
  std::string folder = fuzz::Folder() + "/user/csv";
  std::filesystem::create_directories(folder);
  for (const auto &table : kTables) std::ofstream(folder + "/" + table[0] + ".csv") << table[1];
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text = fuzz::Text(data, size);
  IPJ *ipj = hCreat_IPJ(g_ap);
  if (!ipj) return 0;
  if (sScanESRI_IPJ(ipj, text.c_str()) == 0) {
    if (eProjType_IPJ(ipj) == 0) __builtin_trap();
    std::u16string wide;
    sGetESRI_IPJ(ipj, &wide);
    fuzz::EsriRoundTrip(ipj);
  }
  Destr_IPJ(ipj);
  ClearErr_AP(g_ap);
  return 0;
}
