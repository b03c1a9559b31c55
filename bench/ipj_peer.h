// PROJ's side of the projection benchmark, kept out of the projection
// object's translation unit: both name a type PJ.
#pragma once
#include <cstddef>
#include <string>

namespace ipj_peer {

// Creates the operation of a PROJ string; false when PROJ refuses it.
bool Create(const std::string &definition);
// Forward (radians to metres) or inverse in place over n points; the
// number of points converted.
size_t Forward(double *x, double *y, size_t n);
size_t Inverse(double *x, double *y, size_t n);
void Destroy();

}  // namespace ipj_peer
