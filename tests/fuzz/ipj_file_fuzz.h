// The common part of the fuzz harnesses of the coordinate-system file
// readers (".prj", ".wrp"): the input is the file.  Small coordinate-system
// tables (and the datum tables of the projection-file form) are in place so
// that names are found as well as missed.  Every reading either fills the
// system or fails with its error, and a filled system's CRC is its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "ap/ap.h"
#include "fuzz_support.h"
#include "ipj/ipj.h"

namespace ipj_file_fuzz {

inline AP *g_ap = nullptr;
inline std::string g_file;

inline const char *const kTables[][2] = {
    {"csv/ellipsoid.csv", "Ellipsoid,Major_axis,Eccentricity\nWGS 84,6378137,298.257223563\n"},
    {"csv/datum.csv", "Datum,Ellipsoid,Prime_meridian,Datum_trf,CODE\nWGS 84,WGS 84,0,WGS 84,4326\n"},
    {"csv/datumtrf.csv", "Datum_trf,dX,dY,dZ,Rx,Ry,Rz,scale,datum,Area_of_use,CODE\n"
                         "WGS 84,0,0,0,0,0,0,0,WGS 84,World,6326\nShift,1,2,3,0.1,0.2,0.3,4,WGS 84,World,1\n"},
    {"csv/ldatum.csv", "Name,Datum_trf\n"},
    {"csv/transform.csv", "Transform,Method,Unit_length,Unit_angle,P1,P2,P3,P4,P5,P6,P7,P8,CODE\n"
                          "UTM zone 33N,Transverse Mercator,metre,degree,0,15,,,0.9996,500000,0,,16033\n"},
    {"csv/ipj_pcs.csv", "PCS_name,Transform,Datum,CODE\nWGS 84 / UTM zone 33N,UTM zone 33N,WGS 84,32633\n"},
    {"csv/units.csv", "Unit_length,Factor,Code,Description\nmetre,1,9001,metre\nfoot,0.3048,9002,foot\nzero,0,,\n"},
    {"csv/mapproj.csv", "Name,Type,POSC\nWGS84,Datum,WGS 84\nSHIFT,D,Shift\n"},
    {"etc/mapproj.dtm", "PLAIN,6378000,0.08\nSHIFTED,6378100,0.081,-10,20,-30,1,2,3\nBROKEN,x\n"},
};

// Writes the tables once; the input file takes the reader's extension.
inline void Initialize(const char *name, const char *extension) {
  fuzz::Attach();
  g_ap = hCreateSharedAP(name, "1");
  std::string user = fuzz::Folder() + "/user";
  std::filesystem::create_directories(user + "/csv");
  std::filesystem::create_directories(user + "/etc");
  for (const auto &table : kTables) std::ofstream(user + "/" + table[0]) << table[1];
  g_file = fuzz::Folder() + "/input" + extension;
}

// One input through the reader; property, when given, checks what a
// successful reading filled.
inline int Run(const uint8_t *data, size_t size, int16_t (*reader)(IPJ *, const char *),
               void (*property)(IPJ *) = nullptr) {
  {
    std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  }
  IPJ *ipj = hCreat_IPJ(g_ap);
  if (!ipj) return 0;
  int16_t status = reader(ipj, g_file.c_str());
  if (ulGetCRC_IPJ(ipj) != ~ulCRC_IPJ(ipj, 0xFFFFFFFFu) && eProjType_IPJ(ipj) != 0) __builtin_trap();
  if (status == 0 && property) property(ipj);
  Destr_IPJ(ipj);
  ClearErr_AP(g_ap);
  return 0;
}

}  // namespace ipj_file_fuzz
