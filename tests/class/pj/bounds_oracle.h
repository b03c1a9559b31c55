// PROJ as the reference for projected bounding rectangles, kept apart from
// the transform's header: both name a type PJ.
#pragma once
#include <string>

namespace bounds_oracle {

// The bounds of a rectangle from one CRS to another by proj_trans_bounds
// with 21 points a side (in and out: minimum X, minimum Y, maximum X,
// maximum Y); false when PROJ refuses.
bool Bounds(const std::string &from, const std::string &to, const double in[4], double out[4]);
// One point from one CRS to another; false when PROJ refuses.
bool Point(const std::string &from, const std::string &to, double *x, double *y);

}  // namespace bounds_oracle
