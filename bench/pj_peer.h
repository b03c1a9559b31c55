// PROJ's side of the transform benchmark, kept out of the transform's
// translation unit: both name a type PJ.
#pragma once
#include <cstddef>
#include <string>

namespace pj_peer {

// Creates an operation of a PROJ pipeline; its number (from 0), or -1 when
// PROJ refuses it.
int Create(const std::string &definition);
// Forward in place over n points (z may be null) through operation number
// operation; the number converted.
size_t Forward(int operation, double *x, double *y, double *z, size_t n);
// Destroys every operation.
void Destroy();

}  // namespace pj_peer
