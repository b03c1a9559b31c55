// Fixture of the conic, polyconic and Mercator method tests: systems of
// each method on several ellipsoids, their PROJ definitions with the same
// semi-major axis and squared eccentricity, and conversion through the
// projection object's dispatchers.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "ipj/ipj.h"
#include "method_fixture.h"

namespace conic_test {

constexpr double kDummy = -1.0e32;
constexpr double kPi = std::numbers::pi;
constexpr double kWGS84 = 0.0818191908426215;
constexpr double kGRS80 = 0.0818191910428158;
constexpr double kClarke1866 = 0.0822718542230039;
constexpr double kIntl1924 = 0.0819918899790298;
constexpr double kBessel = 0.0816968312225275;

enum Code : int32_t { kLCC1 = 2, kLCC2 = 3, kAEAC = 5, kEC = 6, kPOLY = 7, kMERC1 = 8 };

// One system: the method code and the eight Parameters in the method
// table's order (a parameter the method does not have is the dummy), with
// the area its random points are drawn from: longitudes within dlon of the
// central meridian, latitudes in lat[0]..lat[1].
struct System {
  const char *what;
  int32_t type;
  double a, e;
  double p[8];
  double dlon, lat[2];
};

inline double CentralMeridian(const System &s) {
  return s.type == kLCC1 || s.type == kPOLY || s.type == kMERC1 ? s.p[1] : s.p[3];
}
inline double OriginLatitude(const System &s) {
  if (s.type == kMERC1) return 0.0;  // the latitude parameter is the one of true scale
  return s.type == kLCC1 || s.type == kPOLY ? s.p[0] : s.p[2];
}

// The same system as a PROJ string.
inline std::string Proj(const System &s) {
  char text[512];
  const double *p = s.p;
  int used = std::snprintf(text, sizeof text, "+a=%.17g +es=%.17g ", s.a, s.e * s.e);
  char *out = text + used;
  size_t room = sizeof text - static_cast<size_t>(used);
  switch (s.type) {
    case kLCC1:
      std::snprintf(out, room, "+proj=lcc +lat_1=%.17g +lat_0=%.17g +lon_0=%.17g +k_0=%.17g +x_0=%.17g +y_0=%.17g",
                    p[0], p[0], p[1], p[4], p[5], p[6]);
      break;
    case kLCC2:
    case kAEAC:
    case kEC:
      std::snprintf(out, room, "+proj=%s +lat_1=%.17g +lat_2=%.17g +lat_0=%.17g +lon_0=%.17g +x_0=%.17g +y_0=%.17g",
                    s.type == kLCC2   ? "lcc"
                    : s.type == kAEAC ? "aea"
                                      : "eqdc",
                    p[0], p[1], p[2], p[3], p[5], p[6]);
      break;
    case kPOLY:
      std::snprintf(out, room, "+proj=poly +lat_0=%.17g +lon_0=%.17g +x_0=%.17g +y_0=%.17g", p[0], p[1], p[5], p[6]);
      break;
    case kMERC1:
      // The scale factor is not used: the latitude of origin gives the scale.
      std::snprintf(out, room, "+proj=merc +lat_ts=%.17g +lon_0=%.17g +x_0=%.17g +y_0=%.17g", p[0], p[1], p[5], p[6]);
      break;
    default:
      break;
  }
  return text;
}

// Ground distances and seeded points as the other method tests take them.
using method_test::Apart;
using Random = method_test::Points;

class ConicTest : public PolygonTest {
protected:
  void TearDown() override {
    if (ipj_) Destr_IPJ(ipj_);
    PolygonTest::TearDown();
  }
  IPJ *Make(const System &s) {
    if (ipj_) Destr_IPJ(ipj_);
    ipj_ = hCreat_IPJ(ap_);
    IPJDEF def{};
    def.Radius = s.a;
    def.Eccentricity = s.e;
    def.Dx = kDummy;
    def.ScaleAdjust = 1.0;
    def.Units.Scale = 1.0;
    def.ProjType = s.type;
    std::memcpy(def.Parameters, s.p, sizeof s.p);
    SetDef_IPJ(ipj_, &def);
    return ipj_;
  }
  // Arrays through a system prepared for the direction.
  void Forward(const System &s, std::vector<double> &x, std::vector<double> &y) {
    Make(s);
    ASSERT_EQ(sInitProj_IPJ(ipj_, 2), 0);
    ASSERT_EQ(sLL2PCSArray_IPJ(ipj_, x.data(), y.data(), static_cast<int32_t>(x.size())), 0);
  }
  void Inverse(const System &s, std::vector<double> &x, std::vector<double> &y) {
    Make(s);
    ASSERT_EQ(sInitProj_IPJ(ipj_, 1), 0);
    ASSERT_EQ(sPCS2LLArray_IPJ(ipj_, x.data(), y.data(), static_cast<int32_t>(x.size())), 0);
  }
  // One point each way.
  std::pair<double, double> Grid(const System &s, double lon, double lat) {
    std::vector<double> x = {lon}, y = {lat};
    Forward(s, x, y);
    return {x[0], y[0]};
  }
  std::pair<double, double> Geo(const System &s, double east, double north) {
    std::vector<double> x = {east}, y = {north};
    Inverse(s, x, y);
    return {x[0], y[0]};
  }
  IPJ *ipj_ = nullptr;
};

}  // namespace conic_test
