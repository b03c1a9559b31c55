// PROJ's side of the conic and Mercator benchmark, kept out of the
// projection object's translation unit: both name a type PJ.  Several
// operations live at once, one per method.
#pragma once
#include <cstddef>
#include <string>

namespace ipj_conic_peer {

struct Operation;
// The operation of a PROJ string; null when PROJ refuses it.
Operation *Create(const std::string &definition);
// Forward (radians to metres) or inverse in place over n points; the
// number of points converted.
size_t Forward(Operation *operation, double *x, double *y, size_t n);
size_t Inverse(Operation *operation, double *x, double *y, size_t n);
void Destroy(Operation *operation);

}  // namespace ipj_conic_peer
