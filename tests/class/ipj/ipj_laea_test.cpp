// Lambert azimuthal equal-area on the sphere and the ellipsoid, oblique and
// polar, against PROJ's laea, and the method's origin and pole cases.
#include <gtest/gtest.h>

#include "method_fixture.h"

namespace {

using namespace method_test;

struct System {
  const char *what;
  Ellipsoid ellipsoid;
  double lat0, lon0, fe, fn;
  double latLow, latHigh, lonHalfWidth;
};

const System kSystems[] = {
    {"Europe on the ellipsoid", kWGS84, 52, 10, 4321000, 3210000, 25, 75, 40},
    {"southern oblique on the ellipsoid", kInternational, -35, 140, 1000000, 2000000, -70, 0, 50},
    {"north pole on the ellipsoid", kWGS84, 90, -150, 0, 0, 20, 90, 180},
    {"south pole on the ellipsoid", kWGS84, -90, 0, 100, 200, -90, -20, 180},
    {"within 0.1 degree of the pole", kWGS84, 89.95, 0, 0, 0, 30, 90, 180},
    {"oblique on the sphere", kSphere, 45, -100, 0, 0, 0, 85, 60},
    {"north pole on the sphere", kSphere, 90, 0, 0, 0, 0, 90, 180},
    {"south pole on the sphere", kSphere, -90, 30, 0, 0, -90, 0, 180},
    {"equatorial on the sphere", kSphere, 0, 0, 0, 0, -80, 80, 80},
};

std::string Proj(const System &s) {
  char text[512];
  bool polar = std::fabs(90.0 - std::fabs(s.lat0)) <= 0.1;
  std::snprintf(text, sizeof text, "+proj=laea %s +lat_0=%.17g +lon_0=%.17g +x_0=%.17g +y_0=%.17g",
                s.ellipsoid.e == 0 ? "+R=6371000" : ProjEllipsoid(s.ellipsoid).c_str(),
                polar ? (s.lat0 > 0 ? 90.0 : -90.0) : s.lat0, s.lon0, s.fe, s.fn);
  return text;
}

class AzimuthalEqualAreaTest : public ProjectionMethodTest {
protected:
  IPJ *Make(const System &s) { return ProjectionMethodTest::Make(22, s.ellipsoid, {s.lat0, s.lon0, kDummy, kDummy, kDummy, s.fe, s.fn}); }
};

TEST_F(AzimuthalEqualAreaTest, AgreesWithProjOverEachArea) {
  Points random(0x1aea);
  for (const System &s : kSystems) {
    SCOPED_TRACE(s.what);
    std::vector<double> lon, lat;
    for (int i = 0; i < 400; ++i) {
      lon.push_back(s.lon0 + random.In(-s.lonHalfWidth, s.lonHalfWidth));
      lat.push_back(random.In(s.latLow, s.latHigh));
    }
    Make(s);
    Worst worst = AgainstProj(Proj(s), lon, lat);
    EXPECT_LT(worst.forward, 0.001);
    EXPECT_LT(worst.inverse, 0.003);
  }
}

TEST_F(AzimuthalEqualAreaTest, OriginsAndPoles) {
  for (const System &s : kSystems) {
    SCOPED_TRACE(s.what);
    Make(s);
    bool polar = std::fabs(90.0 - std::fabs(s.lat0)) <= 0.1;
    double pole = s.lat0 > 0 ? 90.0 : -90.0;
    // The dispatchers' degree factors differ from the set-up's in the last
    // digits: the origin lands micrometres from the false origin.
    auto [x, y] = Fwd(s.lon0, polar ? pole : s.lat0);
    EXPECT_NEAR(x, s.fe, 1e-4);
    EXPECT_NEAR(y, s.fn, 1e-4);
    auto [lon, lat] = Inv(s.fe, s.fn);
    EXPECT_NEAR(lat, polar ? pole : s.lat0, 1e-7);
    if (!polar) {
      EXPECT_NEAR(lon, s.lon0, 1e-7);
    }
    if (polar) {
      // On the central meridian 10 degrees from the pole: below the pole's
      // northing in the north, above it in the south.
      auto near = Fwd(s.lon0, s.lat0 > 0 ? 80.0 : -80.0);
      EXPECT_NEAR(near.first, s.fe, 1e-4);
      if (s.lat0 > 0) {
        EXPECT_LT(near.second, s.fn);
      } else {
        EXPECT_GT(near.second, s.fn);
      }
    }
  }
}

// 89.95 degrees uses the polar formulas: the pole is the false origin;
// 89.8 degrees the oblique ones: the origin is.
// On the ellipsoid the pole itself is at distance 0 exactly from a polar
// origin, in either hemisphere.
TEST_F(AzimuthalEqualAreaTest, PoleOfAPolarOriginIsTheFalseOrigin) {
  for (double pole : {90.0, -90.0}) {
    ProjectionMethodTest::Make(22, kWGS84, {pole, 25, kDummy, kDummy, kDummy, 100, 200});
    auto [x, y] = EvalForward(0.3, pole * 0.017453292519943295);
    EXPECT_EQ(x, 100.0);
    EXPECT_EQ(y, 200.0);
  }
}

TEST_F(AzimuthalEqualAreaTest, PolarSwitch) {
  for (const Ellipsoid &ellipsoid : {kWGS84, kSphere}) {
    ProjectionMethodTest::Make(22, ellipsoid, {89.95, 0, kDummy, kDummy, kDummy, 0, 0});
    auto pole = Fwd(0.0, 90.0);
    EXPECT_NEAR(pole.second, 0.0, 1e-4);
    EXPECT_GT(std::fabs(Fwd(0.0, 89.95).second), 1000);
    ProjectionMethodTest::Make(22, ellipsoid, {89.8, 0, kDummy, kDummy, kDummy, 0, 0});
    EXPECT_NEAR(Fwd(0.0, 89.8).second, 0.0, 1e-4);
    EXPECT_GT(std::fabs(Fwd(0.0, 90.0).second), 1000);
  }
}

// Beyond the projection's circle the inverse has no point, nor has the
// antipode of a polar origin's pole: dummies without an error.  Inverse
// longitudes come back within -180..180; forward ones are not reduced but
// enter only through sines and cosines.
TEST_F(AzimuthalEqualAreaTest, OutsideTheCircleAndLongitudes) {
  Make(kSystems[0]);
  int16_t before = sNumErrors_AP(ap_);
  auto outside = Inv(4321000 + 2.1 * kWGS84.a, 3210000);
  EXPECT_EQ(outside.first, kDummy);
  EXPECT_EQ(outside.second, kDummy);
  EXPECT_EQ(sNumErrors_AP(ap_), before);
  auto a = Fwd(10.0 + 170.0, 50.0);
  auto b = Fwd(10.0 - 190.0, 50.0);
  EXPECT_NEAR(a.first, b.first, 1e-4);
  EXPECT_NEAR(a.second, b.second, 1e-4);
  // Within -180..180 up to the dispatcher's ten-decimal degree factor.
  auto [lon, lat] = Inv(a.first, a.second);
  EXPECT_GE(lon, -180.0 - 1e-9);
  EXPECT_LE(lon, 180.0 + 1e-9);
  EXPECT_LT(Apart(lon, lat, 180.0, 50.0), 0.001);
}

}  // namespace
