// PROJ's own conversion of a projected system of the EPSG registry, by
// code: the area of use, one point inside it and PROJ's grid coordinates
// of that point.  Kept apart from the projection object's header: both
// name a type PJ.
#pragma once
#include <string>

namespace proj_conversion {

struct Point {
  double lon = 0, lat = 0;  // degrees, Greenwich, on the system's own datum
  double x = 0, y = 0;      // PROJ's easting and northing in the system's unit
  double unit = 0;          // metres per unit of the system
  std::string definition;   // the PROJ string that converted it
};

// The point at fractions (along, up) of the system's area of use, west to
// east and south to north, projected by PROJ.  Axis directions are left
// aside (easting and northing as the method gives them).  False when PROJ
// has no such system, no area of use, or no PROJ string for it.
bool Project(int code, double along, double up, Point *out);

}  // namespace proj_conversion
