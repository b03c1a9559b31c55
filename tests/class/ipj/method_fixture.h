// Fixture of the projection-method tests: a system of one method on one
// ellipsoid, converted through the public dispatchers, and PROJ strings of
// the same definition as the reference.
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
#include "ipj/ipj_local.h"
#include "proj_oracle.h"

namespace method_test {

constexpr double kDummy = -1.0e32;
constexpr double kPi = std::numbers::pi;

struct Ellipsoid {
  double a, e;
};
constexpr Ellipsoid kWGS84 = {6378137.0, 0.0818191908426215};
constexpr Ellipsoid kInternational = {6378388.0, 0.08199188997902977};
constexpr Ellipsoid kSphere = {6371000.0, 0.0};

// "+a=... +es=..." of an ellipsoid.
inline std::string ProjEllipsoid(const Ellipsoid &ellipsoid) {
  char text[128];
  std::snprintf(text, sizeof text, "+a=%.17g +es=%.17g", ellipsoid.a, ellipsoid.e * ellipsoid.e);
  return text;
}

// Ground distance in metres between two geographic points close together.
inline double Apart(double lon1, double lat1, double lon2, double lat2) {
  constexpr double kMetresPerDegree = 6378137.0 * kPi / 180.0;
  double dlon = std::remainder(lon1 - lon2, 360.0);
  double dy = (lat1 - lat2) * kMetresPerDegree;
  double dx = dlon * kMetresPerDegree * std::cos(lat1 * kPi / 180.0);
  return std::hypot(dx, dy);
}

// Reproducible points: a xorshift generator.
class Points {
public:
  explicit Points(uint64_t seed) : seed_(seed) {}
  double Unit() {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 7;
    seed_ ^= seed_ << 17;
    return static_cast<double>(seed_ >> 11) * 0x1.0p-53;
  }
  double In(double low, double high) { return low + (high - low) * Unit(); }

private:
  uint64_t seed_;
};

}  // namespace method_test

class ProjectionMethodTest : public PolygonTest {
protected:
  void TearDown() override {
    if (ipj_) Destr_IPJ(ipj_);
    PolygonTest::TearDown();
  }
  // A system of a method; parameters in the order of the method's
  // parameter slots (unset ones dummy).
  IPJ *Make(int32_t type, const method_test::Ellipsoid &ellipsoid, const std::vector<double> &parameters) {
    if (ipj_) Destr_IPJ(ipj_);
    ipj_ = hCreat_IPJ(ap_);
    IPJDEF def{};
    def.Radius = ellipsoid.a;
    def.Eccentricity = ellipsoid.e;
    def.Dx = method_test::kDummy;
    def.ScaleAdjust = 1.0;
    def.Units.Scale = 1.0;
    def.ProjType = type;
    double p[8];
    for (int i = 0; i < 8; ++i) p[i] = i < static_cast<int>(parameters.size()) ? parameters[i] : method_test::kDummy;
    std::memcpy(def.Parameters, p, sizeof p);
    SetDef_IPJ(ipj_, &def);
    return ipj_;
  }
  void Forward(std::vector<double> &x, std::vector<double> &y) {
    ASSERT_EQ(sInitProj_IPJ(ipj_, 2), 0);
    ASSERT_EQ(sLL2PCSArray_IPJ(ipj_, x.data(), y.data(), static_cast<int32_t>(x.size())), 0);
  }
  void Inverse(std::vector<double> &x, std::vector<double> &y) {
    ASSERT_EQ(sInitProj_IPJ(ipj_, 1), 0);
    ASSERT_EQ(sPCS2LLArray_IPJ(ipj_, x.data(), y.data(), static_cast<int32_t>(x.size())), 0);
  }
  std::pair<double, double> Fwd(double lon, double lat) {
    EXPECT_EQ(sInitProj_IPJ(ipj_, 2), 0);
    EXPECT_EQ(sLL2PCS_IPJ(ipj_, &lon, &lat), 0);
    return {lon, lat};
  }
  std::pair<double, double> Inv(double x, double y) {
    EXPECT_EQ(sInitProj_IPJ(ipj_, 1), 0);
    EXPECT_EQ(sPCS2LL_IPJ(ipj_, &x, &y), 0);
    return {x, y};
  }
  // One point through the method's own evaluators, radians and metres,
  // without the dispatchers' degree factors.
  std::pair<double, double> EvalForward(double lambda, double phi) {
    EXPECT_EQ(sInitProj_IPJ(ipj_, 2), 0);
    EXPECT_EQ(MethodUnit_IPJ(ipj_->def.ProjType)->forward(ipj_->block, &lambda, &phi), 0);
    return {lambda, phi};
  }
  std::pair<double, double> EvalInverse(double x, double y) {
    EXPECT_EQ(sInitProj_IPJ(ipj_, 1), 0);
    EXPECT_EQ(MethodUnit_IPJ(ipj_->def.ProjType)->inverse(ipj_->block, &x, &y), 0);
    return {x, y};
  }
  // Forward against PROJ's forward, and our inverse of PROJ's grid
  // coordinates against the points themselves: the worst distances.
  struct Worst {
    double forward = 0, inverse = 0;
  };
  Worst AgainstProj(const std::string &definition, const std::vector<double> &lon, const std::vector<double> &lat) {
    Worst worst;
    std::vector<double> x = lon, y = lat, px = lon, py = lat;
    Forward(x, y);
    EXPECT_TRUE(proj_oracle::Forward(definition, px, py)) << definition;
    for (size_t i = 0; i < x.size(); ++i) {
      double d = std::hypot(x[i] - px[i], y[i] - py[i]);
      EXPECT_TRUE(std::isfinite(d)) << lon[i] << " " << lat[i];
      if (d > worst.forward) worst.forward = d;
    }
    Inverse(px, py);
    for (size_t i = 0; i < x.size(); ++i) {
      double d = method_test::Apart(px[i], py[i], lon[i], lat[i]);
      EXPECT_TRUE(std::isfinite(d)) << lon[i] << " " << lat[i];
      if (d > worst.inverse) worst.inverse = d;
    }
    return worst;
  }
  IPJ *ipj_ = nullptr;
};
