// PROJ's reading and writing of ESRI projection strings, as the independent
// reference for the projection object's own.  Kept apart from the
// projection object's header: both name a type PJ.
#pragma once
#include <map>
#include <string>

namespace esri_oracle {

// A coordinate reference system as PROJ understands it, in plain units:
// metres, degrees, scale factors.
struct System {
  bool projected = false;
  std::string method;      // PROJ's name of the conversion method
  int methodCode = 0;      // its EPSG code, 0 when it has none
  double a = 0;            // semi-major axis
  double e = 0;            // first eccentricity
  double primeMeridian = 0;  // degrees
  double unitFactor = 0;   // metres per unit of the first axis (projected)
  std::map<int, double> parameters;  // EPSG parameter code -> value
};

// PROJ's ESRI string of a system of its database ("EPSG", "32633"); ""
// when PROJ has none.
std::string EsriText(const char *authority, const char *code);
// The system of PROJ's database, and PROJ's reading of a WKT or ESRI
// string; false when PROJ cannot.
bool FromDatabase(const char *authority, const char *code, System *out);
bool FromText(const std::string &text, System *out);

}  // namespace esri_oracle
