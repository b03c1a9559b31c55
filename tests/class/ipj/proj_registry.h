// PROJ's own reading of coordinate systems, as the independent reference
// for the installation's coordinate-system tables and the ESRI strings.  Kept apart from the projection
// object's header: both name a type PJ.
#pragma once
#include <map>
#include <string>

namespace proj_registry {

// What PROJ reports for a coordinate reference system, in plain units:
// metres, degrees, scale factors.
struct Crs {
  std::string name;
  bool projected = false;
  double a = 0;                 // semi-major axis
  double e = 0;                 // first eccentricity
  double primeMeridian = 0;     // degrees
  double unitFactor = 0;        // metres per unit of the first axis (projected)
  std::string method;           // PROJ's name of the conversion method (projected)
  int methodCode = 0;           // its EPSG code, 0 when it has none
  std::map<int, double> parameters;  // EPSG parameter code -> value
  int uncoded = 0;              // parameters without an EPSG code, left out
};
// A geographic or projected system by code; false when PROJ has none.
bool Geographic(int code, Crs *out);
bool Projected(int code, Crs *out);

// The seven parameters of an EPSG transformation to WGS 84 as PROJ gives
// them: shifts in metres, rotations in arc-seconds in the position-vector
// sense, scale change in parts per million.  False when PROJ cannot express
// the transformation so.
bool ToWgs84(int code, double values[7]);
// A system of any authority of PROJ's database ("EPSG", "32633"), and
// PROJ's reading of a WKT or ESRI string; false when PROJ cannot, or when
// the system is neither geographic 2-D nor projected.
bool FromDatabase(const char *authority, const char *code, Crs *out);
bool FromText(const std::string &text, Crs *out);
// PROJ's ESRI string of a system of its database; "" when it has none.
std::string EsriText(const char *authority, const char *code);

}  // namespace proj_registry
