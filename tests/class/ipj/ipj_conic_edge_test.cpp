// The conic, polyconic and Mercator methods at their special points: false
// origins, cone constants, apexes and poles, one standard parallel,
// degenerate cones, the equator shortcut of the polyconic and the refused
// latitudes of the Mercator.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "conic_fixture.h"
#include "mp/mp.h"
#include "proj_oracle.h"

namespace {

using namespace conic_test;

constexpr double N = kDummy;
// The dispatchers' degree factor (the set-up's is pi / 180).
constexpr double kPointRadians = 0.01745329251993791;

class ConicEdgeTest : public ConicTest {
protected:
  // The cone constant n as the map shows it: the image of the meridian
  // dlon degrees east of the central meridian (0 here) is a straight line
  // turned by n dlon from the central one.
  double ConeConstant(const System &s, double dlon) {
    auto [x1, y1] = Grid(s, dlon, 30.0);
    auto [x2, y2] = Grid(s, dlon, 60.0);
    return std::atan2(x1 - x2, y2 - y1) / (dlon * kPointRadians);
  }
};

TEST_F(ConicEdgeTest, OriginIsTheFalseOriginBothWays) {
  const System systems[] = {
      {"LCC1", kLCC1, 6378137.0, kWGS84, {45, -100, N, N, 0.9996, 500000, 200000, N}, 0, {0, 0}},
      {"LCC2", kLCC2, 6378206.4, kClarke1866, {33, 45, 23, -96, N, 1000, 2000, N}, 0, {0, 0}},
      {"LCC2 southern", kLCC2, 6378137.0, kGRS80, {-10, -40, -25, 135, N, 300000, 5000000, N}, 0, {0, 0}},
      {"AEAC", kAEAC, 6378137.0, kGRS80, {29.5, 45.5, 23, -96, N, 7, -9, N}, 0, {0, 0}},
      {"AEAC sphere", kAEAC, 6371000.0, 0.0, {20, 50, -10, 40, N, 7, -9, N}, 0, {0, 0}},
      {"EC", kEC, 6378137.0, kWGS84, {20, 60, 40, -96, N, 100, 200, N}, 0, {0, 0}},
      {"POLY", kPOLY, 6378137.0, kWGS84, {30, 75, N, N, N, 500000, 1000000, N}, 0, {0, 0}},
      {"MERC1 at 45N", kMERC1, 6378137.0, kWGS84, {45, 110, N, N, 1.0, 300000, 2000000, N}, 0, {0, 0}},
  };
  for (const System &s : systems) {
    SCOPED_TRACE(s.what);
    double lon0 = CentralMeridian(s), lat0 = OriginLatitude(s);
    auto [x, y] = Grid(s, lon0, lat0);
    // The two degree factors differ in the last digits: micrometres.
    EXPECT_NEAR(x, s.p[5], 1e-5);
    EXPECT_NEAR(y, s.p[6], 1e-5);
    // The inverse latitude series are truncated: up to 3 mm.
    auto [lon, lat] = Geo(s, s.p[5], s.p[6]);
    EXPECT_NEAR(lon, lon0, 1e-9);
    EXPECT_NEAR(lat, lat0, 3e-8);
  }
}

TEST_F(ConicEdgeTest, LambertConeConstants) {
  struct Case {
    System s;
    double n;
  } cases[] = {
      // One parallel: n is the sine of the latitude of origin.
      {{"LCC1 45N k0 0.9996", kLCC1, 6378137.0, kWGS84, {45, 0, N, N, 0.9996, 0, 0, N}, 0, {0, 0}}, std::sin(kPi / 4)},
      // Two equal parallels: the same, not the limit of the two-parallel
      // quotient.
      {{"LCC2 40/40", kLCC2, 6378137.0, kWGS84, {40, 40, 30, 0, N, 0, 0, N}, 0, {0, 0}}, std::sin(40 * kPi / 180)},
      // A southern cone opens to the north: n < 0.
      {{"LCC2 20S/50S", kLCC2, 6378137.0, kWGS84, {-20, -50, -35, 0, N, 0, 0, N}, 0, {0, 0}}, N},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.s.what);
    double n = ConeConstant(c.s, 10.0);
    if (c.n != N) {
      EXPECT_NEAR(n, c.n, 1e-12);
    } else {
      EXPECT_LT(n, -0.5);
      EXPECT_GT(n, -0.8);
    }
  }
}

TEST_F(ConicEdgeTest, LambertOneParallelEqualsTwoEqualParallels) {
  const System one = {"LCC1 40N", kLCC1, 6378137.0, kWGS84, {40, 10, N, N, 1.0, 1000, 2000, N}, 0, {0, 0}};
  const System two = {"LCC2 40/40", kLCC2, 6378137.0, kWGS84, {40, 40, 40, 10, N, 1000, 2000, N}, 0, {0, 0}};
  for (double lon : {-20.0, 10.0, 33.0})
    for (double lat : {-10.0, 40.0, 75.0}) {
      EXPECT_EQ(Grid(one, lon, lat), Grid(two, lon, lat)) << lon << " " << lat;
      EXPECT_EQ(Geo(one, lon * 1e4, lat * 1e5), Geo(two, lon * 1e4, lat * 1e5)) << lon << " " << lat;
    }
}

// 190 degrees east of the central meridian is 170 degrees west of it for
// the cones; the Mercator does not reduce: its easting repeats the world.
TEST_F(ConicEdgeTest, LongitudeBeyond180FromTheCentralMeridian) {
  const System cones[] = {
      {"LCC2", kLCC2, 6378137.0, kWGS84, {33, 45, 23, -96, N, 0, 0, N}, 0, {0, 0}},
      {"AEAC", kAEAC, 6378137.0, kWGS84, {29.5, 45.5, 23, -96, N, 0, 0, N}, 0, {0, 0}},
      {"EC", kEC, 6378137.0, kWGS84, {20, 60, 40, -96, N, 0, 0, N}, 0, {0, 0}},
      {"POLY", kPOLY, 6378137.0, kWGS84, {0, -96, N, N, N, 0, 0, N}, 0, {0, 0}},
      {"MERC1", kMERC1, 6378137.0, kWGS84, {0, -96, N, N, 1.0, 0, 0, N}, 0, {0, 0}},
  };
  for (const System &s : cones) {
    SCOPED_TRACE(s.what);
    auto east = Grid(s, -96.0 + 190.0, 50.0);
    auto west = Grid(s, -96.0 - 170.0, 50.0);
    // 190 and -170 degrees become radians with a rounding of their own:
    // micrometres apart.
    EXPECT_NEAR(east.first, west.first, 1e-4);
    EXPECT_NEAR(east.second, west.second, 1e-4);
  }
}

// A Mercator whose central meridian is far from Greenwich (EPSG 3832,
// 150 degrees east) puts every longitude on the sheet about that meridian,
// as PROJ does: a point west of -30 degrees is not a world to the east.
TEST_F(ConicEdgeTest, MercatorLongitudesAboutTheCentralMeridian) {
  for (double lon0 : {150.0, -150.0, 0.0}) {
    const System merc = {"MERC1", kMERC1, 6378137.0, kWGS84, {0, lon0, N, N, 1.0, 0, 0, N}, 0, {0, 0}};
    std::vector<double> lon, lat;
    for (double l = -180.0; l <= 180.0; l += 7.5) {
      lon.push_back(l);
      lat.push_back(std::fmod(l * 0.37, 70.0));
    }
    std::vector<double> px = lon, py = lat;
    ASSERT_TRUE(proj_oracle::Forward(Proj(merc), px, py));
    for (size_t i = 0; i < lon.size(); ++i) {
      SCOPED_TRACE(testing::Message() << lon0 << ": " << lon[i] << " " << lat[i]);
      auto [x, y] = Grid(merc, lon[i], lat[i]);
      // The half turn itself may land on either edge.
      if (std::fabs(std::remainder(lon[i] - lon0, 360.0)) == 180.0) {
        EXPECT_NEAR(std::fabs(x), std::fabs(px[i]), 1e-3);
      } else {
        EXPECT_NEAR(x, px[i], 1e-3);
      }
      EXPECT_NEAR(y, py[i], 1e-3);
      EXPECT_LE(std::fabs(x), 6378137.0 * kPi + 1e-3);
    }
  }
}

// Towards the apex (the pole on the side the cone opens to) every
// meridian converges on one point: the false easting, the northing k0 rho0
// + FN.  The pole itself is not treated apart: the dispatcher's 90 degrees
// lie 5e-13 radians short of it, which leaves a cone of n = 0.7 a
// centimetre from the apex; the evaluator given the pole exactly is on it.
TEST_F(ConicEdgeTest, LambertApexAtThePole) {
  const System systems[] = {
      {"LCC1 45N", kLCC1, 6378137.0, kWGS84, {45, -100, N, N, 0.9996, 500000, 200000, N}, 0, {0, 0}},
      {"LCC2 southern", kLCC2, 6378137.0, kGRS80, {-10, -40, -25, 135, N, 300000, 5000000, N}, 0, {0, 0}},
  };
  for (const System &s : systems) {
    SCOPED_TRACE(s.what);
    double pole = s.type == kLCC1 ? 90.0 : -90.0, lon0 = CentralMeridian(s);
    std::vector<double> ax = {lon0}, ay = {pole};
    ASSERT_TRUE(proj_oracle::Forward(Proj(s), ax, ay));
    EXPECT_NEAR(ax[0], s.p[5], 1e-6);
    for (double dl : {0.0, 50.0, -120.0}) {
      double last = INFINITY;
      for (double away : {1.0, 1e-2, 1e-4}) {
        double lat = pole > 0 ? pole - away : pole + away;
        auto [x, y] = Grid(s, lon0 + dl, lat);
        std::vector<double> px = {lon0 + dl}, py = {lat};
        ASSERT_TRUE(proj_oracle::Forward(Proj(s), px, py));
        // Next to the apex the dispatcher's degree factor, 3e-16 off pi /
        // 180, moves a point by millimetres.
        EXPECT_NEAR(x, px[0], 0.01);
        EXPECT_NEAR(y, py[0], 0.01);
        double apart = std::hypot(x - ax[0], y - ay[0]);
        EXPECT_LT(apart, last);
        last = apart;
      }
    }
    // The apex goes back to the pole.
    EXPECT_NEAR(Geo(s, ax[0], ay[0]).second, pole, 1e-9);
  }
  const System &north = systems[0];
  auto [x, y] = Grid(north, -20.0, 90.0);
  std::vector<double> ax = {-100.0}, ay = {90.0};
  ASSERT_TRUE(proj_oracle::Forward(Proj(north), ax, ay));
  EXPECT_NEAR(x, ax[0], 0.05);
  EXPECT_NEAR(y, ay[0], 0.05);
  Make(north);
  double a = north.a, e2 = north.e * north.e, phi = 45 * kPi / 180, k0 = 0.9996, lambda0 = -100 * kPi / 180;
  double fe = 500000, fn = 200000;
  void *block = hInitLLLC_IPJ(ipj_, &a, &e2, &phi, &phi, &phi, &k0, &lambda0, &fe, &fn);
  ASSERT_NE(block, nullptr);
  for (double lon : {-100.0, 0.0, 150.0}) {
    double ex = lon * kPi / 180, ey = kPi / 2;
    EXPECT_EQ(sEvalLLLC_IPJ(block, &ex, &ey), 0);
    EXPECT_EQ(ex, fe);
    EXPECT_NEAR(ey, ay[0], 0.001);
  }
  Free_MP(hGethMP_AP(ap_), block);
}

TEST_F(ConicEdgeTest, AlbersConeConstants) {
  struct Case {
    System s;
    double n;
  } cases[] = {
      // Two equal parallels on the ellipsoid: n is the sine of the parallel.
      {{"AEAC 40/40 ellipsoid", kAEAC, 6378137.0, kWGS84, {40, 40, 30, 0, N, 0, 0, N}, 0, {0, 0}},
       std::sin(40 * kPi / 180)},
      // The sphere: the mean of the two sines.
      {{"AEAC 20/50 sphere", kAEAC, 6371000.0, 0.0, {20, 50, 0, 0, N, 0, 0, N}, 0, {0, 0}},
       (std::sin(20 * kPi / 180) + std::sin(50 * kPi / 180)) / 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.s.what);
    EXPECT_NEAR(ConeConstant(c.s, 10.0), c.n, 1e-12);
  }
  // The ellipsoid's two-parallel constant is not the sphere's.
  System ellipsoid = cases[1].s;
  ellipsoid.e = kWGS84;
  EXPECT_GT(std::fabs(ConeConstant(ellipsoid, 10.0) - cases[1].n), 1e-4);
}

// Forward then inverse comes back within the truncation of the latitude
// series, up to the poles themselves (whose inverse rounding could carry
// the sine of the latitude just past 1).
TEST_F(ConicEdgeTest, RoundTripsUpToThePoles) {
  struct Case {
    System s;
    double farPole;  // lies at infinity (the conformal cones): not compared
  } cases[] = {
      {{"LCC1", kLCC1, 6378137.0, kWGS84, {45, -100, N, N, 0.9996, 500000, 200000, N}, 0, {0, 0}}, -90.0},
      {{"LCC2 southern", kLCC2, 6378137.0, kGRS80, {-10, -40, -25, 135, N, 300000, 5000000, N}, 0, {0, 0}}, 90.0},
      {{"AEAC", kAEAC, 6378137.0, kGRS80, {29.5, 45.5, 23, -96, N, 0, 0, N}, 0, {0, 0}}, 0.0},
      {{"AEAC southern", kAEAC, 6378137.0, kGRS80, {-18, -36, 0, 132, N, 0, 0, N}, 0, {0, 0}}, 0.0},
      {{"AEAC sphere", kAEAC, 6371000.0, 0.0, {20, 50, 0, -40, N, 0, 0, N}, 0, {0, 0}}, 0.0},
      {{"EC", kEC, 6378137.0, kWGS84, {20, 60, 40, -96, N, 0, 0, N}, 0, {0, 0}}, 0.0},
      {{"MERC1", kMERC1, 6378137.0, kWGS84, {30, 10, N, N, 1.0, 0, 0, N}, 0, {0, 0}}, 0.0},
  };
  for (const Case &c : cases) {
    const System &s = c.s;
    SCOPED_TRACE(s.what);
    double lon0 = CentralMeridian(s);
    std::vector<double> lon, lat;
    for (double dl : {-25.0, 0.0, 17.0})
      for (double phi : {-90.0, -89.9, -60.0, -1.0, 0.0, 45.0, 85.0, 89.9, 90.0}) {
        if (phi == c.farPole || (s.type == kMERC1 && std::fabs(phi) > 89.0)) continue;
        lon.push_back(lon0 + dl);
        lat.push_back(phi);
      }
    std::vector<double> x = lon, y = lat;
    Forward(s, x, y);
    Inverse(s, x, y);
    for (size_t i = 0; i < x.size(); ++i) {
      SCOPED_TRACE(std::to_string(lon[i]) + " " + std::to_string(lat[i]));
      // At a pole the inverse's arc sine of a value next to 1 turns a few
      // units of the last place into 4e-8 radians.
      EXPECT_NEAR(y[i], lat[i], std::fabs(lat[i]) == 90.0 ? 5e-6 : 3e-8);
      if (std::fabs(lat[i]) < 89.0) {
        EXPECT_NEAR(x[i], lon[i], 1e-8);
      }
    }
  }
}

// A cone of two parallels symmetric about the equator has n = 0, as has
// one on an ellipsoid of no size: every point, both ways, is the dummy
// pair.
TEST_F(ConicEdgeTest, EquidistantDegenerateConesGiveDummies) {
  const System systems[] = {
      {"EC 30N/30S on a sphere", kEC, 6371000.0, 0.0, {30, -30, 0, 0, N, 0, 0, N}, 0, {0, 0}},
      {"EC 30N/30S on WGS 84", kEC, 6378137.0, kWGS84, {30, -30, 0, 0, N, 0, 0, N}, 0, {0, 0}},
      {"EC with a = 0", kEC, 0.0, kWGS84, {20, 60, 40, 0, N, 0, 0, N}, 0, {0, 0}},
  };
  for (const System &s : systems) {
    SCOPED_TRACE(s.what);
    std::vector<double> x = {0.0, 10.0, -50.0}, y = {0.0, 45.0, -10.0};
    std::vector<double> fx = x, fy = y, ix = x, iy = y;
    Forward(s, fx, fy);
    Inverse(s, ix, iy);
    for (size_t i = 0; i < x.size(); ++i) {
      EXPECT_EQ(fx[i], kDummy);
      EXPECT_EQ(fy[i], kDummy);
      EXPECT_EQ(ix[i], kDummy);
      EXPECT_EQ(iy[i], kDummy);
    }
  }
}

// On a sphere the meridian distance is a phi and the inverse latitude the
// rectifying one itself: the central meridian is true to scale both ways.
TEST_F(ConicEdgeTest, EquidistantOnASphere) {
  const System s = {"EC on a sphere", kEC, 6371000.0, 0.0, {30, 60, 45, 0, N, 100, 200, N}, 0, {0, 0}};
  for (double lat : {-80.0, 0.0, 45.0, 89.0}) {
    auto [x, y] = Grid(s, 0.0, lat);
    EXPECT_NEAR(x, 100.0, 1e-9);
    EXPECT_NEAR(y, 200.0 + 6371000.0 * (lat * kPointRadians - 45 * kPi / 180), 1e-6);
    EXPECT_NEAR(Geo(s, x, y).second, lat, 1e-9);
  }
}

class PolyconicTest : public ConicEdgeTest {
protected:
  const System s_ = {"POLY", kPOLY, 6378137.0, kWGS84, {30, 0, N, N, N, 1000, 0, N}, 0, {0, 0}};
};

// The equator is straight and true to scale; its points take the
// inverse's shortcut back, to a latitude of exactly 0.
TEST_F(PolyconicTest, EquatorAndCentralMeridian) {
  std::vector<double> px = {0.0, 0.0}, py = {0.0, 50.0};
  ASSERT_TRUE(proj_oracle::Forward(Proj(s_), px, py));
  double equator = Grid(s_, 0.0, 0.0).second;
  EXPECT_NEAR(equator, py[0], 0.003);  // -M0
  for (double lon : {-170.0, -3.0, 25.0, 179.0}) {
    auto [x, y] = Grid(s_, lon, 0.0);
    EXPECT_NEAR(x, 1000.0 + 6378137.0 * lon * kPointRadians, 1e-6);
    EXPECT_EQ(y, equator);
    auto [glon, glat] = Geo(s_, x, y);
    EXPECT_EQ(glat, 0.0);
    EXPECT_NEAR(glon, lon, 1e-9);
  }
  auto [x, y] = Grid(s_, 0.0, 50.0);
  EXPECT_EQ(x, 1000.0);
  EXPECT_NEAR(y, py[1], 0.003);  // M(50) - M0
}

// Exactly 180 degrees from the central meridian is the western edge.
TEST_F(PolyconicTest, HalfTurnIsWest) {
  Make(s_);
  MP *pool = hGethMP_AP(ap_);
  double a = 6378137.0, e2 = kWGS84 * kWGS84, phi0 = 0.0, lambda0 = 0.0, fe = 0.0, fn = 0.0;
  void *block = hInitLLNA_IPJ(ipj_, &a, &e2, &phi0, &lambda0, &fe, &fn);
  ASSERT_NE(block, nullptr);
  for (double lat : {0.0, 0.5}) {
    double x1 = kPi, y1 = lat, x2 = -kPi, y2 = lat;
    EXPECT_EQ(sEvalLLNA_IPJ(block, &x1, &y1), 0);
    EXPECT_EQ(sEvalLLNA_IPJ(block, &x2, &y2), 0);
    EXPECT_EQ(x1, x2);
    EXPECT_EQ(y1, y2);
    EXPECT_LT(x1, 0.0);
  }
  Free_MP(pool, block);
}

// Near the equator the inverse's Newton steps shrink long before the
// latitude is found; the inverse of PROJ's grid coordinates still lands
// within a millimetre of the point, far from the central meridian too.
TEST_F(PolyconicTest, InverseNearTheEquator) {
  std::vector<double> lon, lat;
  for (double dlon : {1.0, 5.0, 20.0, 35.0})
    for (double l : {-0.05, -0.02, -0.011, -0.003, 0.0007, 0.004, 0.01, 0.015, 0.02, 0.03, 0.1}) {
      lon.push_back(dlon);
      lat.push_back(l);
    }
  for (double lat0 : {0.0, 30.0}) {
    System s = s_;
    s.p[0] = lat0;
    std::vector<double> px = lon, py = lat;
    ASSERT_TRUE(proj_oracle::Forward(Proj(s), px, py));
    for (size_t i = 0; i < lon.size(); ++i) {
      SCOPED_TRACE(testing::Message() << lat0 << ": " << lon[i] << " " << lat[i]);
      auto [glon, glat] = Geo(s, px[i], py[i]);
      EXPECT_LT(method_test::Apart(glon, glat, lon[i], lat[i]), 0.001);
    }
  }
}

// Latitudes from 1e-12 to 10 degrees either side of the equator, near
// and far from the central meridian, with origins at 60 degrees north and
// south, 30 north and on the equator: the round trip lands within 0.1 mm
// of the point.  Where PROJ's own round trip lands within 0.1 mm (its
// forward loses the northing's 1 - cos E term near the equator), our
// inverse of PROJ's grid coordinates lands within 1 mm of PROJ's (the
// meridian distance series differ by that much at 60 degrees).
TEST_F(PolyconicTest, RoundTripsNearTheEquator) {
  std::vector<double> lon, lat;
  for (double dlon : {-35.0, -5.0, 0.5, 1.0, 20.0})
    for (double exponent = -12; exponent <= 1; exponent += 0.5)
      for (double sign : {-1.0, 1.0}) {
        lon.push_back(dlon + 10.0);
        lat.push_back(sign * std::pow(10.0, exponent));
      }
  int compared = 0;
  for (double lat0 : {60.0, -60.0, 0.0, 30.0}) {
    System s = s_;
    s.p[0] = lat0;
    s.p[1] = 10.0;
    s.p[6] = 2000;
    std::vector<double> x = lon, y = lat;
    Forward(s, x, y);
    std::vector<double> gx = x, gy = y;
    Inverse(s, gx, gy);
    std::vector<double> px = lon, py = lat;
    ASSERT_TRUE(proj_oracle::Forward(Proj(s), px, py));
    std::vector<double> qx = px, qy = py;
    ASSERT_TRUE(proj_oracle::Inverse(Proj(s), qx, qy));
    std::vector<double> rx = px, ry = py;
    Inverse(s, rx, ry);
    for (size_t i = 0; i < lon.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "origin " << lat0 << ": " << lon[i] << " " << lat[i]);
      EXPECT_LT(method_test::Apart(gx[i], gy[i], lon[i], lat[i]), 1e-4);
      if (method_test::Apart(qx[i], qy[i], lon[i], lat[i]) < 1e-4) {
        ++compared;
        EXPECT_LT(method_test::Apart(rx[i], ry[i], qx[i], qy[i]), 1e-3);
      }
    }
  }
  EXPECT_GT(compared, 0);
}

// Within 1e-4 radians of a pole the inverse gives the central meridian; a
// point the iteration cannot reach is the dummy pair.
TEST_F(PolyconicTest, PoleAndUnreachablePoints) {
  for (double lat : {89.995, -89.995}) {
    auto [x, y] = Grid(s_, 40.0, lat);
    auto [glon, glat] = Geo(s_, x, y);
    EXPECT_NEAR(glon, 0.0, 1e-12);
    EXPECT_NEAR(glat, lat, 1e-4);
  }
  auto [far, north] = Geo(s_, 1e12, 3e7);
  EXPECT_EQ(far, kDummy);
  EXPECT_EQ(north, kDummy);
}

TEST_F(ConicEdgeTest, MercatorScaleFromTheLatitudeOfOrigin) {
  System equator = {"MERC1 equator", kMERC1, 6378137.0, kWGS84, {0, 5, N, N, 1.0, 100, 200, N}, 0, {0, 0}};
  System at45 = equator;
  at45.p[0] = 45.0;
  const double e2 = kWGS84 * kWGS84;
  const double K = std::sqrt(1.0 - e2 / 2.0) / std::cos(kPi / 4);
  auto [x0, y0] = Grid(equator, 5.0, 0.0);
  EXPECT_NEAR(x0, 100.0, 1e-6);
  EXPECT_NEAR(y0, 200.0, 1e-9);
  for (double lon : {-60.0, 7.0, 150.0})
    for (double lat : {-70.0, 0.5, 33.0}) {
      auto [xe, ye] = Grid(equator, lon, lat);
      auto [x4, y4] = Grid(at45, lon, lat);
      EXPECT_NEAR((x4 - 100.0) * K, xe - 100.0, 1e-6);
      EXPECT_NEAR((y4 - 200.0) * K, ye - 200.0, 1e-6);
      // The scale factor parameter has no effect.
      System scaled = at45;
      scaled.p[4] = 0.5;
      EXPECT_EQ(Grid(scaled, lon, lat), Grid(at45, lon, lat));
    }
  EXPECT_NEAR(Grid(equator, 6.0, 0.0).first - 100.0, 6378137.0 * kPointRadians, 1e-6);
}

TEST_F(ConicEdgeTest, MercatorRefusesLatitudesOfOriginAtOrBeyondThePoles) {
  struct Case {
    double lat0;
    const char *message;  // null: accepted
  } cases[] = {
      {90.0, "The latitude 90 degree is out of the valid range of -90 to 90 degree."},
      {-90.0, "The latitude -90 degree is out of the valid range of -90 to 90 degree."},
      {120.0, "The latitude 120 degree is out of the valid range of -90 to 90 degree."},
      {89.9999, nullptr},
      {-89.9999, nullptr},
  };
  for (const Case &c : cases) {
    for (int16_t direction : {1, 2}) {
      SCOPED_TRACE(std::to_string(c.lat0) + " direction " + std::to_string(direction));
      Make({"MERC1", kMERC1, 6378137.0, kWGS84, {c.lat0, 0, N, N, 1.0, 0, 0, N}, 0, {0, 0}});
      ClearErr_AP(ap_);
      if (!c.message) {
        EXPECT_EQ(sInitProj_IPJ(ipj_, direction), 0);
        EXPECT_EQ(sNumErrors_AP(ap_), 0);
        continue;
      }
      EXPECT_EQ(sInitProj_IPJ(ipj_, direction), 1);
      EXPECT_EQ(sNumErrors_AP(ap_), 1);
      EXPECT_EQ(LastError(), 21764);
      EXPECT_EQ(Message(), c.message);
      // Unprepared: the dummy is not turned into a pair.
      double x = kDummy, y = 5.0;
      EXPECT_EQ(direction == 2 ? sLL2PCS_IPJ(ipj_, &x, &y) : sPCS2LL_IPJ(ipj_, &x, &y), 0);
      EXPECT_EQ(y, 5.0);
      ClearErr_AP(ap_);
    }
  }
  // A dummy latitude of origin cannot come through the work area (it keeps
  // 0 there); given to the inits it is refused as well.
  MP *pool = hGethMP_AP(ap_);
  double a = 6378137.0, e2 = kWGS84 * kWGS84, phi0 = kDummy, k0 = 1.0, lambda0 = 0.0, fe = 0.0, fn = 0.0;
  EXPECT_EQ(hInitLLEM_IPJ(ipj_, &a, &e2, &phi0, &k0, &lambda0, &fe, &fn), nullptr);
  EXPECT_EQ(LastError(), 21764);
  EXPECT_EQ(hInitEMLL_IPJ(ipj_, &a, &e2, &phi0, &k0, &lambda0, &fe, &fn), nullptr);
  EXPECT_EQ(LastError(), 21764);
  phi0 = 0.5;
  void *block = hInitEMLL_IPJ(ipj_, &a, &e2, &phi0, &k0, &lambda0, &fe, &fn);
  ASSERT_NE(block, nullptr);
  Free_MP(pool, block);
}

}  // namespace
