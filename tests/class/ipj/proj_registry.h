// PROJ's own reading of EPSG objects, as the independent reference for the
// installation's coordinate-system tables.  Kept apart from the projection
// object's header: both name a type PJ.
#pragma once
#include <map>
#include <string>

namespace proj_registry {

// What PROJ reports for an EPSG coordinate reference system, in plain
// units: metres, degrees, scale factors.
struct Crs {
  std::string name;
  double a = 0;                 // semi-major axis
  double e = 0;                 // first eccentricity
  double primeMeridian = 0;     // degrees
  double unitFactor = 0;        // metres per unit of the first axis (projected)
  int methodCode = 0;           // EPSG method of the conversion (projected)
  std::map<int, double> parameters;  // EPSG parameter code -> value
};

// A geographic or projected system by code; false when PROJ has none.
bool Geographic(int code, Crs *out);
bool Projected(int code, Crs *out);

// The seven parameters of an EPSG transformation to WGS 84 as PROJ gives
// them: shifts in metres, rotations in arc-seconds in the position-vector
// sense, scale change in parts per million.  False when PROJ cannot express
// the transformation so.
bool ToWgs84(int code, double values[7]);

}  // namespace proj_registry
