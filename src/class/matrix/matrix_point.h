// Matrices: what the point transforms share (inside the matrix module).
#pragma once
#include <cmath>

#include "gs/gs_types.h"

namespace matrix_point {

// A missing coordinate; tested by exact equality.
constexpr double kDummy = GS_R8DM;

// A perspective weight that gives a point: finite and not zero.  Any other
// weight makes the point missing instead of infinite or NaN.
inline bool UsableWeight(double w) { return w != 0.0 && std::isfinite(w); }

}  // namespace matrix_point
