// PROJ's side of the stereographic, azimuthal, oblique Mercator, map-grid
// and Robinson benchmark, kept out of the projection object's translation
// unit: both name a type PJ.  One operation per method lives at once.
#pragma once
#include <cstddef>
#include <string>

namespace ipj_azimuthal_peer {

struct Operation;
// The operation of a PROJ string; null when PROJ refuses it.
Operation *Create(const std::string &definition);
// Forward (radians to metres) or inverse in place over n points; the
// number of points converted.
size_t Forward(Operation *operation, double *x, double *y, size_t n);
size_t Inverse(Operation *operation, double *x, double *y, size_t n);
void Destroy(Operation *operation);

}  // namespace ipj_azimuthal_peer
