// Finite coordinates of any size through the stereographic, azimuthal,
// oblique Mercator, map-grid and Robinson methods never come out as NaN or
// infinity: each result is finite or the dummy pair.
#include <gtest/gtest.h>

#include "method_fixture.h"

namespace {

using namespace method_test;

struct System {
  const char *what;
  int32_t type;
  Ellipsoid ellipsoid;
  std::vector<double> parameters;
};

const std::vector<System> &Systems() {
  static const std::vector<System> systems = {
      {"PS north pole", 14, kWGS84, {90, 0, kDummy, kDummy, 0.994, 2e6, 2e6}},
      {"PS true scale south", 14, kWGS84, {-71, 0, kDummy, kDummy, 1, 0, 0}},
      {"PS equator", 14, kSphere, {0, 0, kDummy, kDummy, 1, 0, 0}},
      {"OS", 15, kWGS84, {52, 5, kDummy, kDummy, 0.9999, 155000, 463000}},
      {"OS polar", 15, kWGS84, {-89.95, 5, kDummy, kDummy, 0.9999, 0, 0}},
      {"OS2", 24, kWGS84, {-41, 175, kDummy, kDummy, 0.9999, 5e5, 8e5}},
      {"OS2 polar", 24, kSphere, {89.95, 0, kDummy, kDummy, 1, 0, 0}},
      {"LAEA ellipsoid", 22, kWGS84, {52, 10, kDummy, kDummy, kDummy, 4321000, 3210000}},
      {"LAEA ellipsoid polar", 22, kWGS84, {-90, 10, kDummy, kDummy, kDummy, 0, 0}},
      {"LAEA sphere", 22, kSphere, {30, 10, kDummy, kDummy, kDummy, 0, 0}},
      {"LAEA sphere polar", 22, kSphere, {90, 10, kDummy, kDummy, kDummy, 0, 0}},
      {"HOM", 17, kWGS84, {4, 115, 53.3, 53.1, 0.99984, 590476.87, 442857.65}},
      {"OM", 21, kWGS84, {-30, 150, 90, 90, 1, 0, 0}},
      {"HOM2", 18, kWGS84, {38, -110, 44, -100, 1, 0, 0, 40}},
      {"NZMG", 16, kInternational, {-41, 173, kDummy, kDummy, kDummy, 2510000, 6023150}},
      {"ROB", 23, kSphere, {kDummy, 20, kDummy, kDummy, kDummy, 0, 0}},
  };
  return systems;
}

// Values of every size: ordinary ones, huge and tiny ones, and the
// special angles.
double Coordinate(Points &random, double ordinary) {
  switch (static_cast<int>(random.Unit() * 8)) {
  case 0:
    return random.In(-1, 1) * 1e300;
  case 1:
    return random.In(-1, 1) * std::pow(10.0, random.In(-300, 300));
  case 2: {
    const double special[] = {0.0, -0.0, 90.0, -90.0, 180.0, -180.0, 360.0, 1e-300};
    return special[static_cast<int>(random.Unit() * 8)];
  }
  case 3:
    return random.In(-1e9, 1e9);
  default:
    return random.In(-ordinary, ordinary);
  }
}

bool FiniteOrDummyPair(double x, double y) {
  if (x == kDummy && y == kDummy) return true;
  // Robinson gives a dummy longitude alone where the parallel has no length.
  return std::isfinite(x) && std::isfinite(y);
}

class RandomInputTest : public ProjectionMethodTest {};

TEST_F(RandomInputTest, FiniteInFiniteOrDummyOut) {
  Points random(0xf1417e);
  for (const System &s : Systems()) {
    SCOPED_TRACE(s.what);
    Make(s.type, s.ellipsoid, s.parameters);
    ASSERT_EQ(sInitProj_IPJ(ipj_, 2), 0);
    for (int i = 0; i < 3000; ++i) {
      double x = Coordinate(random, 200), y = Coordinate(random, 100);
      double lon = x, lat = y;
      int16_t status = sLL2PCS_IPJ(ipj_, &x, &y);
      if (status != 0) {
        // Only the oblique Mercator refuses, and only beyond the poles.
        EXPECT_TRUE(s.type == 17 || s.type == 18 || s.type == 21);
        EXPECT_GT(std::fabs(lat), 90.0);
        EXPECT_EQ(x, kDummy);
        ClearErr_AP(ap_);
        continue;
      }
      EXPECT_TRUE(FiniteOrDummyPair(x, y) || (s.type == 23 && std::isfinite(y))) << lon << " " << lat;
    }
    ASSERT_EQ(sInitProj_IPJ(ipj_, 1), 0);
    for (int i = 0; i < 3000; ++i) {
      double x = Coordinate(random, 2e7), y = Coordinate(random, 2e7);
      double e = x, n = y;
      EXPECT_EQ(sPCS2LL_IPJ(ipj_, &x, &y), 0);
      EXPECT_TRUE(FiniteOrDummyPair(x, y) || (s.type == 23 && x == kDummy && std::isfinite(y))) << e << " " << n;
    }
    EXPECT_EQ(sNumErrors_AP(ap_), 0);
  }
}

}  // namespace
