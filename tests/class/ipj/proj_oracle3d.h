// PROJ's three-dimensional operations (geocentric coordinates, datum
// shifts) as the independent reference for the geocentric conversions.
// Kept apart from the projection object's header: both name a type PJ.
#pragma once
#include <array>
#include <string>
#include <vector>

namespace proj_oracle {

using Point3 = std::array<double, 3>;

// Runs the operation of a PROJ string on the points in place, forward or
// inverse, in PROJ's own units (radians for angles, metres otherwise).
// False when PROJ refuses the string; a point PROJ cannot convert becomes
// NaN.
bool Trans3(const std::string &definition, bool forward, std::vector<Point3> &points);

}  // namespace proj_oracle
