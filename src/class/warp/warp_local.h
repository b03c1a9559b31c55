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

}  // namespace warp_local
