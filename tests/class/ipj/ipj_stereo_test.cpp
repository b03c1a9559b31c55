// The stereographic methods (polar, oblique, oblique on the conformal
// sphere) against PROJ's stere and sterea over each system's area, and
// their hemisphere, pole and origin cases.
#include <gtest/gtest.h>

#include "method_fixture.h"

namespace {

using namespace method_test;

constexpr Ellipsoid kBessel = {6377397.155, 0.0816968312225275};

struct System {
  const char *what;
  int32_t type;  // 14 PS, 15 OS, 24 OS2
  Ellipsoid ellipsoid;
  double lat0, lon0, k0, fe, fn;
  double latLow, latHigh, lonHalfWidth;  // the area of the seeded points
};

const System kSystems[] = {
    {"PS north pole, scaled", 14, kWGS84, 90, 0, 0.994, 2000000, 2000000, 55, 90, 180},
    {"PS south pole, scaled", 14, kWGS84, -90, 0, 0.994, 2000000, 2000000, -90, -55, 180},
    {"PS true scale at 70 north", 14, kWGS84, 70, -45, 1.0, 0, 0, 50, 90, 180},
    {"PS true scale at 71 south", 14, kInternational, -71, 0, 1.0, 100000, -200000, -90, -50, 180},
    {"PS true scale at the equator", 14, kWGS84, 0, 10, 1.0, 0, 0, 20, 90, 180},
    {"OS Netherlands on Bessel", 15, kBessel, 52.15616055555555, 5.38763888888889, 0.9999079, 155000, 463000, 45,
     60, 12},
    {"OS southern origin", 15, kWGS84, -30, 25, 0.9999, 0, 1000000, -45, -15, 15},
    {"OS within 0.1 degree of the pole", 15, kWGS84, 89.95, 0, 0.994, 2000000, 2000000, 60, 90, 180},
    {"OS2 Netherlands on Bessel", 24, kBessel, 52.15616055555555, 5.38763888888889, 0.9999079, 155000, 463000, 45,
     60, 12},
    {"OS2 southern origin near the antimeridian", 24, kInternational, -41, 175, 0.9999, 500000, 800000, -50, -32,
     12},
    {"OS2 Prince Edward Island", 24, kWGS84, 47.25, -63, 0.999912, 400000, 800000, 40, 55, 10},
};

// PROJ's definition: stere about the pole for PS (the false northing less
// PROJ's own northing of the origin), stere or sterea for the oblique
// methods, their polar form at the pole.
std::string Proj(const System &s) {
  char text[512];
  std::string ellipsoid = ProjEllipsoid(s.ellipsoid);
  bool polar = std::fabs(90.0 - std::fabs(s.lat0)) < 0.1;
  if (s.type == 14 && !polar) {
    double pole = s.lat0 < 0 ? -90 : 90;
    std::snprintf(text, sizeof text, "+proj=stere %s +lat_0=%g +lat_ts=%.17g +lon_0=%.17g +x_0=%.17g +y_0=0",
                  ellipsoid.c_str(), pole, s.lat0, s.lon0, s.fe);
    std::vector<double> x = {s.lon0}, y = {s.lat0};
    proj_oracle::Forward(text, x, y);
    std::snprintf(text, sizeof text, "+proj=stere %s +lat_0=%g +lat_ts=%.17g +lon_0=%.17g +x_0=%.17g +y_0=%.17g",
                  ellipsoid.c_str(), pole, s.lat0, s.lon0, s.fe, s.fn - y[0]);
    return text;
  }
  if (polar) {
    std::snprintf(text, sizeof text, "+proj=stere %s +lat_0=%g +lon_0=%.17g +k=%.17g +x_0=%.17g +y_0=%.17g",
                  ellipsoid.c_str(), s.lat0 < 0 ? -90.0 : 90.0, s.lon0, s.k0, s.fe, s.fn);
    return text;
  }
  std::snprintf(text, sizeof text, "+proj=%s %s +lat_0=%.17g +lon_0=%.17g +k=%.17g +x_0=%.17g +y_0=%.17g",
                s.type == 24 ? "sterea" : "stere", ellipsoid.c_str(), s.lat0, s.lon0, s.k0, s.fe, s.fn);
  return text;
}

class StereographicTest : public ProjectionMethodTest {
protected:
  IPJ *Make(const System &s) { return ProjectionMethodTest::Make(s.type, s.ellipsoid, {s.lat0, s.lon0, kDummy, kDummy, s.k0, s.fe, s.fn}); }
};

TEST_F(StereographicTest, AgreesWithProjOverEachArea) {
  Points random(0x5eed5);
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

// EPSG's worked example of the conformal-sphere method.
TEST_F(StereographicTest, PublishedExampleOfTheConformalSphere) {
  Make(kSystems[8]);
  auto [x, y] = Fwd(6.0, 53.0);
  EXPECT_NEAR(x, 196105.283, 0.001);
  EXPECT_NEAR(y, 557057.739, 0.001);
  auto [lon, lat] = Inv(196105.283, 557057.739);
  EXPECT_LT(Apart(lon, lat, 6.0, 53.0), 0.003);
}

// Across the antimeridian from the origin the longitude difference is
// reduced before the conformal sphere's factor: PROJ's result.
TEST_F(StereographicTest, ConformalSphereAcrossTheAntimeridian) {
  const System &s = kSystems[9];
  Make(s);
  std::vector<double> lon = {-179.0, -176.5, 179.9, 181.0}, lat = {-40.0, -45.0, -38.0, -41.0};
  std::vector<double> px = lon, py = lat;
  ASSERT_TRUE(proj_oracle::Forward(Proj(s), px, py));
  for (size_t i = 0; i < lon.size(); ++i) {
    auto [x, y] = Fwd(lon[i], lat[i]);
    EXPECT_NEAR(x, px[i], 0.001) << lon[i];
    EXPECT_NEAR(y, py[i], 0.001) << lon[i];
  }
}

TEST_F(StereographicTest, PolarOrigins) {
  // Origin at a pole: the pole is the false origin and k0 scales.
  for (double lat0 : {90.0, -90.0}) {
    SCOPED_TRACE(lat0);
    ProjectionMethodTest::Make(14, kWGS84, {lat0, 20, kDummy, kDummy, 1.0, 1000, 2000});
    // The dispatchers' degree factors differ from the set-up's in the last
    // digits: micrometres here, none in the evaluators.
    auto pole = Fwd(77.0, lat0);
    EXPECT_NEAR(pole.first, 1000, 1e-4);
    EXPECT_NEAR(pole.second, 2000, 1e-4);
    auto [x1, y1] = Fwd(20.0, lat0 > 0 ? 80.0 : -80.0);
    ProjectionMethodTest::Make(14, kWGS84, {lat0, 20, kDummy, kDummy, 0.5, 1000, 2000});
    auto [x2, y2] = Fwd(20.0, lat0 > 0 ? 80.0 : -80.0);
    EXPECT_NEAR(x1, 1000, 1e-4);
    EXPECT_NEAR(y2 - 2000, 0.5 * (y1 - 2000), 1e-4);
    // On the central meridian: below the pole in the north, above it in
    // the south.
    if (lat0 > 0) {
      EXPECT_LT(y1, 2000);
    } else {
      EXPECT_GT(y1, 2000);
    }
    // The inverse of the false origin is exactly the pole on lambda0.
    auto [lon, lat] = EvalInverse(1000, 2000);
    EXPECT_EQ(lat, lat0 * 0.017453292519943295);
    EXPECT_EQ(lon, 20 * 0.017453292519943295);
  }
}

TEST_F(StereographicTest, TrueScaleOrigins) {
  for (double lat0 : {71.0, -71.0}) {
    SCOPED_TRACE(lat0);
    double pole = lat0 > 0 ? 90.0 : -90.0;
    ProjectionMethodTest::Make(14, kWGS84, {lat0, -30, kDummy, kDummy, 1.0, 5000, 7000});
    auto origin = Fwd(-30.0, lat0);
    EXPECT_NEAR(origin.first, 5000, 1e-4);
    EXPECT_NEAR(origin.second, 7000, 1e-4);
    auto polePoint = Fwd(-30.0, pole);
    auto north = Fwd(-30.0, lat0 > 0 ? 80.0 : -80.0);
    // The scale factor has no effect at true scale.
    ProjectionMethodTest::Make(14, kWGS84, {lat0, -30, kDummy, kDummy, 0.5, 5000, 7000});
    auto scaled = Fwd(-30.0, lat0 > 0 ? 80.0 : -80.0);
    EXPECT_EQ(scaled, north);
    if (lat0 > 0) {
      EXPECT_GT(polePoint.second, 7000);
    } else {
      // The south pole is the centre; north of it the northing is greater.
      EXPECT_LT(polePoint.second, 7000);
      EXPECT_GT(north.second, polePoint.second);
    }
    // Forward and inverse share the false origin: the pole's grid point
    // goes back to the pole exactly.
    auto evalPole = EvalForward(-30 * 0.017453292519943295, pole * 0.017453292519943295);
    auto [lon, lat] = EvalInverse(evalPole.first, evalPole.second);
    EXPECT_EQ(lat, pole * 0.017453292519943295);
    EXPECT_EQ(lon, -30 * 0.017453292519943295);
  }
  // An origin on the equator is a north polar projection true to scale at
  // the equator, both ways.
  ProjectionMethodTest::Make(14, kWGS84, {0.0, 0, kDummy, kDummy, 1.0, 0, 0});
  auto equator = Fwd(0.0, 0.0);
  EXPECT_NEAR(equator.second, 0.0, 1e-4);
  auto polePoint = Fwd(0.0, 90.0);
  EXPECT_NEAR(polePoint.second, kWGS84.a, 1e-4);
  auto [lon, lat] = Inv(0.0, kWGS84.a);
  EXPECT_NEAR(lat, 90.0, 1e-8);
  auto back = Inv(equator.first, equator.second);
  EXPECT_NEAR(back.second, 0.0, 1e-8);
}

// The oblique methods switch to the polar form within 0.1 degree of a
// pole: the pole, not the origin, is then the false origin.
TEST_F(StereographicTest, PolarSwitchOfTheObliqueMethods) {
  struct Case {
    int32_t type;
    double lat0;
    bool polar;
  } cases[] = {{15, 89.95, true}, {15, 89.8, false}, {24, 89.95, true}, {24, 89.8, false},
               {15, -89.95, true}, {24, -89.8, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.lat0);
    ProjectionMethodTest::Make(c.type, kWGS84, {c.lat0, 40, kDummy, kDummy, 1.0, 300, 400});
    auto origin = Fwd(40.0, c.lat0);
    auto pole = Fwd(40.0, c.lat0 > 0 ? 90.0 : -90.0);
    auto atFalseOrigin = c.polar ? pole : origin;
    EXPECT_NEAR(atFalseOrigin.first, 300, 1e-4);
    EXPECT_NEAR(atFalseOrigin.second, 400, 1e-4);
    auto other = c.polar ? origin : pole;
    EXPECT_GT(std::fabs(other.second - 400), 1000);
    // In the polar form the central meridian is not multiplied by n: a
    // point 90 degrees east lies due east of the pole.
    if (c.polar) {
      auto east = Fwd(130.0, c.lat0 > 0 ? 80.0 : -80.0);
      EXPECT_NEAR(east.second, 400, 1e-4);
    }
    auto [lon, lat] = Inv(300, 400);
    EXPECT_NEAR(lat, c.polar ? (c.lat0 > 0 ? 90.0 : -90.0) : c.lat0, 1e-8);
  }
}

TEST_F(StereographicTest, OriginsGoBothWays) {
  for (const System &s : kSystems) {
    if (s.type == 14 || std::fabs(s.lat0) > 89.9) continue;
    SCOPED_TRACE(s.what);
    Make(s);
    auto [x, y] = Fwd(s.lon0, s.lat0);
    EXPECT_NEAR(x, s.fe, 1e-4);
    EXPECT_NEAR(y, s.fn, 1e-4);
    auto [lon, lat] = Inv(s.fe, s.fn);
    EXPECT_NEAR(lon, s.lon0, 1e-8);
    EXPECT_NEAR(lat, s.lat0, 1e-8);
    if (s.type == 24) {
      // The origin itself, in either hemisphere.
      auto origin = EvalInverse(s.fe, s.fn);
      EXPECT_EQ(origin.first, s.lon0 * 0.017453292519943295);
      EXPECT_EQ(origin.second, s.lat0 * 0.017453292519943295);
    }
  }
}

// Forward longitudes: the oblique methods reduce them, the polar one does
// not need to (only sines and cosines of the difference); inverse
// longitudes always come back within -180..180.
TEST_F(StereographicTest, LongitudesAroundTheWorld) {
  for (const System &s : kSystems) {
    SCOPED_TRACE(s.what);
    Make(s);
    double lat = (s.latLow + s.latHigh) / 2;
    auto a = Fwd(s.lon0 + 3.0, lat);
    auto b = Fwd(s.lon0 + 363.0, lat);
    EXPECT_NEAR(a.first, b.first, 1e-4);
    EXPECT_NEAR(a.second, b.second, 1e-4);
    auto [lon, back] = Inv(b.first, b.second);
    EXPECT_GE(lon, -180.0 - 1e-9);
    EXPECT_LE(lon, 180.0 + 1e-9);
    EXPECT_NEAR(back, lat, 1e-7);
  }
}

}  // namespace
