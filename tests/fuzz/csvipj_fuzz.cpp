// Fuzz harness for the coordinate-system table readers: the first byte
// picks the table (transform, ellipsoid, units, datum, datumtrf or
// ipj_pcs), the first line of the
// rest is the name or code looked up, and the remaining lines are the
// table's rows under its fixed header.  Every read either fills the
// system or fails with error records; the system stays usable (its name
// and checksum are taken after each read).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "ap/ap.h"
#include "fuzz_support.h"
#include "ipj/ipj.h"

namespace {

AP *g_ap = nullptr;
std::string g_folder;

constexpr int kTableCount = 6;
const char *const kTables[kTableCount][2] = {
    {"transform", "Transform,Method,Unit_length,Unit_angle,P1,P2,P3,P4,P5,P6,P7,P8,CODE\n"},
    {"ellipsoid", "Ellipsoid,Major_axis,Eccentricity\n"},
    {"units", "Unit_length,Factor,Code,Description\n"},
    {"datum", "Datum,Ellipsoid,Prime_meridian,Datum_trf,CODE\n"},
    {"datumtrf", "Datum_trf,dX,dY,dZ,Rx,Ry,Rz,scale,datum,Area_of_use,CODE\n"},
    {"ipj_pcs", "PCS_name,Transform,Datum,CODE\n"},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Attach();
  g_ap = hCreateSharedAP("csvipj fuzz", "1");
  g_folder = fuzz::Folder() + "/user/csv";
  std::filesystem::create_directories(g_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  int table = data[0] % kTableCount;
  std::string body = fuzz::Text(data + 1, size - 1);
  size_t end = body.find('\n');
  std::string key = body.substr(0, end).c_str();
  std::string rows = end == std::string::npos ? std::string() : body.substr(end + 1);
  std::string file = std::string(kTables[table][1]) + rows;
  // Only the chosen table exists: the others are removed so that a lookup
  // through them fails rather than reading an earlier input's.
  for (const auto &other : kTables) std::filesystem::remove(g_folder + "/" + other[0] + ".csv");
  fuzz::WriteInput(std::string("user/csv/") + kTables[table][0] + ".csv",
                   reinterpret_cast<const uint8_t *>(file.data()), file.size());
  IPJ *ipj = hCreat_IPJ(g_ap);
  if (!ipj) return 0;
  switch (table) {
  case 0: sReadTransformIPJ(ipj, key.c_str()); break;
  case 1: sReadEllipsoidIPJ(ipj, key.c_str()); break;
  case 2: sReadUnitsIPJ(ipj, key.c_str()); break;
  case 3: sReadDatumIPJ(ipj, key.c_str(), ""); break;
  case 4: sReadDatumTrfIPJ(ipj, key.c_str()); break;
  default: sReadPCSIPJ(ipj, key.c_str(), ""); break;
  }
  char name[256];
  GetName_IPJ(ipj, 0, name, sizeof name);
  GetName_IPJ(ipj, 10, name, sizeof name);
  if (ulGetCRC_IPJ(ipj) != ~ulCRC_IPJ(ipj, 0xFFFFFFFFu) && eProjType_IPJ(ipj) != 0) __builtin_trap();
  Destr_IPJ(ipj);
  ClearErr_AP(g_ap);
  // The next input brings its own table.
  ClearHandles_AP(g_ap);
  return 0;
}
