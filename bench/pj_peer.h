// PROJ's side of the transform benchmark, kept out of the transform's
// translation unit: both name a type PJ.
#pragma once
#include <cstddef>
#include <string>

namespace pj_peer {

// Creates the operation of a PROJ pipeline; false when PROJ refuses it.
bool Create(const std::string &definition);
// Forward in place over n points (z may be null); the number converted.
size_t Forward(double *x, double *y, double *z, size_t n);
void Destroy();

}  // namespace pj_peer
