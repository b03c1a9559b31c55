// Pieces shared by the warp's source files.
#pragma once
#include "sys/sys.h"
#include "warp/warp.h"

namespace warp_local {

constexpr double kDummy = -1.0e32;

inline void AssertWarp(const WARP *warp) { AssertTag_SYS(warp, kTag_WARP); }

inline bool IsMultipoint(int32_t type) {
  return type == warp_type::MULTIPOINT || type == warp_type::MULTIPOINT_Y;
}

// The log limits: the base-10 logarithms of 1e32 and 1e-32.
inline void SetLogLimits(WARP *warp) {
  warp->logUpper = 32.0;
  warp->logLower = -32.0;
}

// ---------------------------------------------------------------- multipoint (warp_multipoint.cpp)
// True when the networks are a sound pair: a Y network of more than six
// valued nodes, and an X network that is empty or holds the same node
// coordinates, valued.
bool SoundNetworks(WARP *warp);
// MULTIPOINT_Y when the X network is empty, else MULTIPOINT.
int32_t TypeOfNetworks(WARP *warp);
void DestroyNetworks(WARP *warp);
// The first count nodes as control points {X, Y, X + dX, Y + dY}; dX is 0
// for MULTIPOINT_Y.
int16_t NetworkPoints(WARP *warp, int32_t count, WARP_POINT *points);
// Gives destination (cleared) copies of the source's networks.
int16_t CopyNetworks(WARP *destination, WARP *source);
// Both warps' networks hold the same nodes with the same values, to the
// last bit.
bool SameNetworks(WARP *a, WARP *b);
// The multipoint fit of the warp's type to n control points.
int16_t FitMultipoint(WARP *warp, int32_t n, const WARP_POINT *points);

}  // namespace warp_local
