// Fixture of the warp tests: an application object with its pool, and
// helpers that build control points and look at a warp's record.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../hash/container_fixture.h"
#include "warp/warp.h"

namespace warp_test {

constexpr double kDummy = -1.0e32;

class WarpTest : public ContainerTest {
protected:
  // A fitted warp; the fit must succeed.
  WARP *Fit(int32_t type, const std::vector<WARP_POINT> &points) {
    WARP *warp = hCreat_WARP(ap_, type, static_cast<int32_t>(points.size()), points.data());
    EXPECT_NE(warp, nullptr) << "type " << type << ": error " << LastError();
    return warp;
  }
  int16_t Errors() { return sNumErrors_AP(ap_); }
};

// The record's doubles in order.
inline const double *Doubles(const WARP *warp) { return warp->record.Xcoef; }

inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace warp_test
