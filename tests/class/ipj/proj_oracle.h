// PROJ as the independent reference for projection arithmetic.  Kept apart
// from the projection object's header: both name a type PJ.
#pragma once
#include <string>
#include <vector>

namespace proj_oracle {

// Converts points in place with the operation of a PROJ string: degrees to
// metres forward, metres to degrees inverse.  False when PROJ refuses the
// string; a point PROJ cannot convert becomes NaN.
bool Forward(const std::string &definition, std::vector<double> &x, std::vector<double> &y);
bool Inverse(const std::string &definition, std::vector<double> &x, std::vector<double> &y);

// The name of an EPSG coordinate reference system in PROJ's database; ""
// when it has none.
std::string CrsName(int code);

}  // namespace proj_oracle
