// Geocentric conversions of a coordinate system against PROJ's cart and
// helmert operations, their edge points (origin, poles, the axes), the
// default ellipsoid, the datum-transform scale, dummies, and the
// application of the coordinate warps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "proj_oracle3d.h"
#include "warp/warp.h"

namespace {

// Marks an absent coordinate or definition value. The tests below check how each conversion passes
// it through or replaces it.
constexpr double kDummy = -1.0e32;
constexpr double kWgs84E = 0.08181919084;
// There are 648000 arc seconds in pi radians, so one arc second is about 4.8481e-6 radians.
constexpr double kRadiansPerArcSecond = 3.141592653589793 / 648000.0;

struct Ellipsoid {
  const char *name;
  double a, e;
};
// Every system in the tests uses one of these ellipsoids: its semi-major axis and its first
// eccentricity.
constexpr Ellipsoid kEllipsoids[] = {
    {"WGS 84", 6378137.0, kWgs84E},
    {"International 1924", 6378388.0, 0.08199188997902977},
    {"Clarke 1866", 6378206.4, 0.08227185422300323},
};

std::string Number(double v) {
  char text[40];
  // %.17g prints enough digits for a double to read back exactly, so the PROJ strings carry the
  // test's values unchanged.
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

std::string CartOf(const Ellipsoid &e) {
  // PROJ's +es is e squared; for WGS 84, 0.0818191908 squared is about 0.00669438.
  return "+proj=cart +a=" + Number(e.a) + " +es=" + Number(e.e * e.e);
}

class GeocentricTest : public PolygonTest {
protected:
  // made_ owns every object System creates. They are destroyed here before the base fixture tears
  // down.
  void TearDown() override {
    for (IPJ *ipj : made_) Destr_IPJ(ipj);
    PolygonTest::TearDown();
  }
  // Geographic on an ellipsoid with a datum transform: translation (m),
  // rotations (arc seconds, as PROJ takes them) and scale (ppm).
  IPJ *System(const Ellipsoid &e, const double shift[3] = nullptr, const double rotation[3] = nullptr,
              double ppm = 0.0, double scale = 0.0) {
    IPJ *ipj = hCreat_IPJ(ap_);
    EXPECT_NE(ipj, nullptr);
    made_.push_back(ipj);
    // Starts from a geographic WGS 84 definition, then overwrites only the ellipsoid and the
    // datum-transform fields.
    MakeWGS84_IPJ(ipj);
    IPJDEF def;
    GetDef_IPJ(ipj, &def);
    def.Radius = e.a;
    def.Eccentricity = e.e;
    def.Dx = shift ? shift[0] : 0.0;
    def.Dy = shift ? shift[1] : 0.0;
    def.Dz = shift ? shift[2] : 0.0;
    // IPJDEF holds rotations in radians, while the PROJ helmert strings below pass the same values
    // in arc seconds.
    def.Rx = rotation ? rotation[0] * kRadiansPerArcSecond : 0.0;
    def.Ry = rotation ? rotation[1] * kRadiansPerArcSecond : 0.0;
    def.Rz = rotation ? rotation[2] * kRadiansPerArcSecond : 0.0;
    // A nonzero ppm takes precedence; for example, -20.489 gives 1 - 2.0489e-5. Otherwise scale is
    // stored as given, and its default of 0 means no scale change.
    def.ScaleAdjust = ppm != 0.0 ? 1.0 + ppm * 1e-6 : scale;
    SetDef_IPJ(ipj, &def);
    return ipj;
  }
  std::vector<IPJ *> made_;
};

// Random points over the whole ellipsoid, heights from below the sea to
// low orbit.
std::vector<proj_oracle::Point3> RandomPoints(int count, uint32_t seed) {
  // A fixed seed makes the points the same on every run. One point in five gets height 0,
  // exercising the surface exactly.
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> lon(-180.0, 180.0), lat(-89.999, 89.999), height(-11000.0, 40000.0);
  std::vector<proj_oracle::Point3> points;
  for (int i = 0; i < count; ++i) points.push_back({lon(random), lat(random), i % 5 == 0 ? 0.0 : height(random)});
  // Three fixed points are added after the random ones, so the vector holds count+3 points: the
  // antimeridian, a point just west of it and south of the equator, and a point near the north
  // pole.
  points.push_back({180.0, 45.0, 0.0});
  points.push_back({-179.999999, -0.000001, 1.0});
  points.push_back({0.0, 89.9999999, 100.0});
  return points;
}

// PROJ's cart takes longitude and latitude in radians. The copy is converted, and heights are left
// in metres.
std::vector<proj_oracle::Point3> InRadians(std::vector<proj_oracle::Point3> points) {
  for (auto &p : points) {
    p[0] *= 3.141592653589793 / 180.0;
    p[1] *= 3.141592653589793 / 180.0;
  }
  return points;
}

// Longitudes compared on the circle, so that 180 and -180 agree.
double LonDifference(double a, double b) {
  // For example, a=179.9 and b=-179.9 give fmod(359.8, 360) = 359.8, which becomes 0.2. A pair of
  // 180 and -180 gives 0.
  double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

TEST_F(GeocentricTest, GeographicToGeocentricAndBackMatchProjCart) {
  for (const Ellipsoid &e : kEllipsoids) {
    SCOPED_TRACE(e.name);
    IPJ *ipj = System(e);
    std::vector<proj_oracle::Point3> points = RandomPoints(2000, 7);
    std::vector<proj_oracle::Point3> expected = InRadians(points);
    ASSERT_TRUE(proj_oracle::Trans3(CartOf(e), true, expected));
    for (size_t i = 0; i < points.size(); ++i) {
      double x = points[i][0], y = points[i][1], z = points[i][2];
      // Passing 0 as the last argument leaves the datum transform out, so the result must match
      // PROJ's cart alone.
      ASSERT_EQ(sLL2XYZ_IPJ(ipj, &x, &y, &z, 0), 0);
      ASSERT_NEAR(x, expected[i][0], 1e-3) << i;
      ASSERT_NEAR(y, expected[i][1], 1e-3) << i;
      ASSERT_NEAR(z, expected[i][2], 1e-3) << i;
      // Back from PROJ's geocentric point.
      x = expected[i][0], y = expected[i][1], z = expected[i][2];
      ASSERT_EQ(sXYZ2LL_IPJ(ipj, &x, &y, &z, 0), 0);
      // The longitude is compared on the circle because 180 may come back as -180. Its range is
      // checked after the comparison.
      ASSERT_LE(LonDifference(x, points[i][0]), 1e-9) << i;
      ASSERT_NEAR(y, points[i][1], 1e-9) << i;
      ASSERT_NEAR(z, points[i][2], 1e-3) << i;
      EXPECT_GE(x, -180.0);
      EXPECT_LE(x, 180.0 + 1e-9);
    }
  }
}

// The datum transform in its position-vector sense, against PROJ's
// linearised helmert shift; the reverse undoes it to within a millimetre.
TEST_F(GeocentricTest, DatumTransformMatchesProjHelmert) {
  struct Case {
    const char *name;
    double shift[3], rotation[3], ppm;
  };
  const Case cases[] = {
      {"translation only", {-87.0, -98.0, -121.0}, {0, 0, 0}, 0.0},
      {"seven parameters", {446.448, -125.157, 542.06}, {0.15, 0.247, 0.842}, -20.489},
      {"large rotations", {-24.0, 123.0, 94.0}, {-1.5, 2.25, -4.75}, 8.3},
      {"scale only", {0, 0, 0}, {0, 0, 0}, 3.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // All cases use the International 1924 ellipsoid.
    const Ellipsoid &e = kEllipsoids[1];
    IPJ *ipj = System(e, c.shift, c.rotation, c.ppm);
    std::string helmert = "+proj=helmert +convention=position_vector +x=" + Number(c.shift[0]) +
                          " +y=" + Number(c.shift[1]) + " +z=" + Number(c.shift[2]) + " +rx=" +
                          Number(c.rotation[0]) + " +ry=" + Number(c.rotation[1]) + " +rz=" +
                          Number(c.rotation[2]) + " +s=" + Number(c.ppm);
    std::vector<proj_oracle::Point3> points = RandomPoints(1000, 11);
    std::vector<proj_oracle::Point3> expected = InRadians(points);
    ASSERT_TRUE(proj_oracle::Trans3(CartOf(e), true, expected));
    // The expected point is cart followed by helmert. undone applies helmert's inverse to that
    // result, which should give the plain geocentric point.
    ASSERT_TRUE(proj_oracle::Trans3(helmert, true, expected));
    std::vector<proj_oracle::Point3> undone = expected;
    ASSERT_TRUE(proj_oracle::Trans3(helmert, false, undone));
    for (size_t i = 0; i < points.size(); ++i) {
      double x = points[i][0], y = points[i][1], z = points[i][2];
      // Passing 1 applies the datum transform after the geocentric conversion.
      ASSERT_EQ(sLL2XYZ_IPJ(ipj, &x, &y, &z, 1), 0);
      ASSERT_NEAR(x, expected[i][0], 1e-3) << i;
      ASSERT_NEAR(y, expected[i][1], 1e-3) << i;
      ASSERT_NEAR(z, expected[i][2], 1e-3) << i;
      // Back: the geographic point of the shift removed, put on the
      // ellipsoid again without the shift, lies where PROJ's inverse does.
      x = expected[i][0], y = expected[i][1], z = expected[i][2];
      // The reverse conversion is made with the transform and the forward one without it. The
      // result therefore sits where PROJ's inverse helmert puts the point, checking that the
      // reverse removes the shift.
      ASSERT_EQ(sXYZ2LL_IPJ(ipj, &x, &y, &z, 1), 0);
      ASSERT_EQ(sLL2XYZ_IPJ(ipj, &x, &y, &z, 0), 0);
      ASSERT_NEAR(x, undone[i][0], 1e-3) << i;
      ASSERT_NEAR(y, undone[i][1], 1e-3) << i;
      ASSERT_NEAR(z, undone[i][2], 1e-3) << i;
    }
  }
}

TEST_F(GeocentricTest, EdgePointsForward) {
  // The polar radius b = a*sqrt(1-e²), about 6356752.314 m.
  const double b = 6378137.0 * std::sqrt(1.0 - kWgs84E * kWgs84E);
  struct Case {
    double lon, lat, h, x, y, z;
  };
  const Case cases[] = {
      {0, 0, 0, 6378137.0, 0, 0},   {90, 0, 0, 0, 6378137.0, 0},   {180, 0, 0, -6378137.0, 0, 0},
      {-90, 0, 0, 0, -6378137.0, 0}, {17.5, 90, 0, 0, 0, b},         {-123, -90, 10, 0, 0, -b - 10},
      {0, 0, -1000, 6377137.0, 0, 0},
  };
  IPJ *ipj = System(kEllipsoids[0]);
  for (const Case &c : cases) {
    double x = c.lon, y = c.lat, z = c.h;
    ASSERT_EQ(sLL2XYZ_IPJ(ipj, &x, &y, &z, 0), 0);
    // The degree factor is 1.7453292519938e-2: a right angle is off by
    // 3e-13 radians, some micrometres on the ground.
    EXPECT_NEAR(x, c.x, 1e-5) << c.lon << " " << c.lat;
    EXPECT_NEAR(y, c.y, 1e-5) << c.lon << " " << c.lat;
    EXPECT_NEAR(z, c.z, 1e-5) << c.lon << " " << c.lat;
  }
  double x = 0, y = 0, z = 0;
  // At longitude 0 and latitude 0, the cosines are exactly 1 and the sines exactly 0, so the
  // result is checked with exact equality.
  ASSERT_EQ(sLL2XYZ_IPJ(ipj, &x, &y, &z, 0), 0);
  EXPECT_EQ(x, 6378137.0);
  EXPECT_EQ(y, 0.0);
  EXPECT_EQ(z, 0.0);
}

TEST_F(GeocentricTest, EdgePointsBack) {
  struct Case {
    double x, y, z, lon, lat;
  };
  const Case cases[] = {
      {6378137.0, 0, 0, 0, 0},  {0, 1.0e6, 0, 90, 0},     {0, -1.0e6, 0, -90, 0},
      {-6378137.0, 0, 0, 180, 0}, {-1.0e6, -1.0, 0, -179.99994270422048, 0},
      {-1.0e6, 1.0, 0, 179.99994270422048, 0},
  };
  IPJ *ipj = System(kEllipsoids[0]);
  for (const Case &c : cases) {
    double x = c.x, y = c.y, z = c.z;
    ASSERT_EQ(sXYZ2LL_IPJ(ipj, &x, &y, &z, 0), 0);
    EXPECT_NEAR(x, c.lon, 1e-9) << c.x << " " << c.y;
    EXPECT_NEAR(y, c.lat, 1e-9) << c.x << " " << c.y;
  }
  double x = 6378137.0, y = 0, z = 0;
  ASSERT_EQ(sXYZ2LL_IPJ(ipj, &x, &y, &z, 0), 0);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(y, 0.0);
  EXPECT_NEAR(z, 0.0, 1e-9);
}

TEST_F(GeocentricTest, ThePolarAxisIsRefused) {
  // The translation adds 100 m in x.
  const double shift[3] = {100.0, 0.0, 0.0};
  IPJ *ipj = System(kEllipsoids[0], shift);
  // Shifted by the transform onto the axis: the point keeps the values
  // with the transform removed.
  double x = 100.0, y = 0.0, z = 6356752.0;
  // Removing the 100 m shift puts the point at x = y = 0 on the polar axis, so the call returns 1.
  // The coordinates are left holding the shifted-back values.
  EXPECT_EQ(sXYZ2LL_IPJ(ipj, &x, &y, &z, 1), 1);
  EXPECT_EQ(LastError(), 21762);
  EXPECT_EQ(Message(), "Unable to convert from cartesian to Lat-Long coordinates, bad value with X = Y = 0.");
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(y, 0.0);
  EXPECT_EQ(z, 6356752.0);
  // Arrays stop at the point: earlier ones converted, later ones untouched.
  std::vector<double> xs = {6378137.0, 0.0, 0.0}, ys = {0.0, 0.0, 1.0e6}, zs = {0.0, -5.0e6, 0.0};
  // This array call passes 0, so no transform is applied: the first point lies 100 m above the
  // equator at longitude 0. The second lies on the polar axis and stops the call, and the third
  // keeps its inputs.
  xs[0] += 100.0;
  EXPECT_EQ(sXYZ2LLArray_IPJ(ipj, xs.data(), ys.data(), zs.data(), 3, 0), 1);
  EXPECT_EQ(xs[0], 0.0);
  EXPECT_NEAR(zs[0], 100.0, 1e-6);
  EXPECT_EQ(ys[1], 0.0);
  EXPECT_EQ(xs[2], 0.0);
  EXPECT_EQ(ys[2], 1.0e6);
  // Directly, the helper refuses without an error record.
  double px = 0, py = 0, pz = 1;
  // The helper takes a and e² directly. The point (0, 0, 1) lies on the axis, so it returns 1 and
  // pz is unchanged.
  EXPECT_EQ(Cart2LLIPJ(&px, &py, &pz, 6378137.0, kWgs84E * kWgs84E), 1);
  EXPECT_EQ(pz, 1.0);
}

TEST_F(GeocentricTest, ArraysConvertEveryPointAndNothingForNoPoints) {
  IPJ *ipj = System(kEllipsoids[0]);
  std::vector<double> xs = {0, 90, -45}, ys = {0, 0, 30}, zs = {0, 0, 100};
  // A count of zero or a negative count changes nothing and still returns 0.
  EXPECT_EQ(sLL2XYZArray_IPJ(ipj, xs.data(), ys.data(), zs.data(), 0, 0), 0);
  EXPECT_EQ(xs[0], 0.0);
  EXPECT_EQ(sLL2XYZArray_IPJ(ipj, xs.data(), ys.data(), zs.data(), -3, 0), 0);
  EXPECT_EQ(xs[1], 90.0);
  ASSERT_EQ(sLL2XYZArray_IPJ(ipj, xs.data(), ys.data(), zs.data(), 3, 0), 0);
  EXPECT_EQ(xs[0], 6378137.0);
  ASSERT_EQ(sXYZ2LLArray_IPJ(ipj, xs.data(), ys.data(), zs.data(), 3, 0), 0);
  EXPECT_NEAR(xs[1], 90.0, 1e-9);
  EXPECT_NEAR(xs[2], -45.0, 1e-9);
  EXPECT_NEAR(ys[2], 30.0, 1e-9);
  EXPECT_NEAR(zs[2], 100.0, 1e-6);
}

TEST_F(GeocentricTest, ADummyEllipsoidBecomesWGS84InTheObject) {
  IPJ *ipj = System(kEllipsoids[1]);
  IPJDEF def;
  GetDef_IPJ(ipj, &def);
  // Only the eccentricity is marked absent. Yet the conversion writes both WGS 84 values into the
  // object, replacing the International 1924 radius as well.
  def.Eccentricity = kDummy;
  SetDef_IPJ(ipj, &def);
  double x = 0, y = 0, z = 0;
  ASSERT_EQ(sLL2XYZ_IPJ(ipj, &x, &y, &z, 0), 0);
  EXPECT_EQ(x, 6378137.0);
  GetDef_IPJ(ipj, &def);
  // Packed record: compared by value.
  EXPECT_EQ(double{def.Radius}, 6378137.0);
  EXPECT_EQ(double{def.Eccentricity}, kWgs84E);
  // The reverse conversion does the same.
  def.Radius = kDummy;
  SetDef_IPJ(ipj, &def);
  x = 6378137.0, y = 0, z = 0;
  ASSERT_EQ(sXYZ2LL_IPJ(ipj, &x, &y, &z, 0), 0);
  GetDef_IPJ(ipj, &def);
  EXPECT_EQ(double{def.Radius}, 6378137.0);
}

// ScaleAdjust 1, 0 and the dummy all mean no scale; another value scales.
TEST_F(GeocentricTest, ScaleAndTranslationOfTheDatumTransform) {
  struct Case {
    double scale, factor;
  };
  // Scales of 1, 0 and the dummy leave the point unscaled. With 1.00001, x = 6378137*1.00001 + 100
  // = 6378300.78137, so the scale applies before the translation.
  const Case cases[] = {{1.0, 1.0}, {0.0, 1.0}, {kDummy, 1.0}, {1.00001, 1.00001}};
  const double shift[3] = {100.0, -20.0, 5.0};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.scale);
    IPJ *ipj = System(kEllipsoids[0], shift, nullptr, 0.0, c.scale);
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(sLL2XYZ_IPJ(ipj, &x, &y, &z, 1), 0);
    EXPECT_DOUBLE_EQ(x, 6378137.0 * c.factor + 100.0);
    EXPECT_DOUBLE_EQ(y, -20.0);
    EXPECT_DOUBLE_EQ(z, 5.0);
    // The reverse with the transform returns the point to longitude 0, latitude 0 and height 0.
    ASSERT_EQ(sXYZ2LL_IPJ(ipj, &x, &y, &z, 1), 0);
    EXPECT_NEAR(x, 0.0, 1e-12);
    EXPECT_NEAR(y, 0.0, 1e-12);
    EXPECT_NEAR(z, 0.0, 1e-6);
    // Without the shift argument the transform stays out.
    x = 0, y = 0, z = 0;
    ASSERT_EQ(sLL2XYZ_IPJ(ipj, &x, &y, &z, 0), 0);
    EXPECT_EQ(x, 6378137.0);
    EXPECT_EQ(y, 0.0);
  }
}

TEST_F(GeocentricTest, DummiesOnPreparedAndUnpreparedSystems) {
  IPJ *plain = System(kEllipsoids[0]);
  IPJ *prepared = System(kEllipsoids[0]);
  // Only this object is prepared with sInitProj_IPJ. With a dummy in any coordinate, the plain
  // object leaves the point as it was, while the prepared one turns all three coordinates into
  // dummies. Both return 0.
  ASSERT_EQ(sInitProj_IPJ(prepared, 2), 0);
  for (int which = 0; which < 3; ++which) {
    // The two conversions share a signature, so one loop drives both through function pointers.
    for (auto convert : {sLL2XYZ_IPJ, sXYZ2LL_IPJ}) {
      double p[3] = {10.0, 20.0, 30.0};
      p[which] = kDummy;
      double q[3] = {p[0], p[1], p[2]};
      EXPECT_EQ(convert(plain, &p[0], &p[1], &p[2], 1), 0);
      EXPECT_EQ(convert(prepared, &q[0], &q[1], &q[2], 1), 0);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p[i], i == which ? kDummy : 10.0 * (i + 1));
        EXPECT_EQ(q[i], kDummy);
      }
    }
  }
}

TEST_F(GeocentricTest, AngleOfAVector) {
  constexpr double pi = 3.141592653589793;
  struct Case {
    double x, y, angle;
  };
  const Case cases[] = {{0, 0, 0},        {0, 2, pi / 2},          {0, -2, 3 * pi / 2},  {1, 0, 0},
                        {-1, 0, pi},      {1, 1, pi / 4},          {-1, 1, 3 * pi / 4},  {-1, -1, 5 * pi / 4},
                        {1, -1, 7 * pi / 4}, {1, -1e-300, 2 * pi}};
  // Angles run from 0 up to 2π. (0, 0) gives 0, and a y just below zero with x = 1 gives 2π rather
  // than 0.
  for (const Case &c : cases) EXPECT_NEAR(rAngleOfIPJ(c.x, c.y), c.angle, 1e-15) << c.x << " " << c.y;
  double x = 1, y = 2, z = 3;
  // The small-angle rotation adds cross terms such as x - y*rz + z*ry. With these values each pair
  // cancels; for example, x = 1 - 0.6 + 0.6.
  RotateSmallIPJ(&x, &y, &z, 0.1, 0.2, 0.3);
  EXPECT_DOUBLE_EQ(x, 1 - 2 * 0.3 + 3 * 0.2);
  EXPECT_DOUBLE_EQ(y, 2 - 3 * 0.1 + 1 * 0.3);
  EXPECT_DOUBLE_EQ(z, 3 - 1 * 0.2 + 2 * 0.1);
}

// ---------------------------------------------------------------- coordinate warps

TEST_F(GeocentricTest, ForwardWarpOfOnePoint) {
  IPJ *ipj = System(kEllipsoids[0]);
  double x = 1, y = kDummy, z = 5;
  // With no warp held, a dummy y turns x and z into dummies as well, and a whole point passes
  // through unchanged.
  EXPECT_EQ(sConvertWarpFor_IPJ(ipj, &x, &y, &z), 0);
  EXPECT_EQ(x, kDummy);
  EXPECT_EQ(z, kDummy);
  x = 1, y = 2, z = 5;
  EXPECT_EQ(sConvertWarpFor_IPJ(ipj, &x, &y, &z), 0);
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(y, 2.0);
  const WARP_POINT shift = {0, 0, 10, 20};
  // A single-point TRANS1 warp built from this point adds 10 to x and 20 to y, as the checks that
  // follow show.
  ASSERT_EQ(sAddWarp_IPJ(ipj, warp_type::TRANS1, 1, &shift), 0);
  EXPECT_EQ(sConvertWarpFor_IPJ(ipj, &x, &y, &z), 0);
  EXPECT_EQ(x, 11.0);
  EXPECT_EQ(y, 22.0);
  x = kDummy, y = 2, z = 5;
  EXPECT_EQ(sConvertWarpFor_IPJ(ipj, &x, &y, &z), 0);
  EXPECT_EQ(y, kDummy);
  std::vector<double> xs = {1, 2}, ys = {3, 4};
  // A null z array is accepted. The reverse array call then undoes the forward shift exactly.
  EXPECT_EQ(sConvertWarpArrayFor_IPJ(ipj, xs.data(), ys.data(), nullptr, 2), 0);
  EXPECT_EQ(xs, (std::vector<double>{11, 12}));
  EXPECT_EQ(sConvertWarpArrayRev_IPJ(ipj, xs.data(), ys.data(), nullptr, 2), 0);
  EXPECT_EQ(xs, (std::vector<double>{1, 2}));
  EXPECT_EQ(ys, (std::vector<double>{3, 4}));
}

// A logarithmic forward warp is undone by its own inverse whatever reverse
// warp is held; without a reverse warp nothing is undone.
TEST_F(GeocentricTest, ReverseOfALogarithmicWarpIsItsInverse) {
  IPJ *ipj = System(kEllipsoids[0]);
  // The warps are set on the object directly. The reverse results below show the log warp's
  // inverse raising 10 to x and leaving y alone, for example 2 becomes 100, while the held
  // translation is not applied.
  ipj->forward = hCreatLog_WARP(ap_, 1, 0);
  const WARP_POINT shift = {0, 0, 10, 20};
  ipj->reverse = hCreat_WARP(ap_, warp_type::TRANS1, 1, &shift);
  ASSERT_NE(ipj->forward, nullptr);
  ASSERT_NE(ipj->reverse, nullptr);
  std::vector<double> xs = {2.0, 3.0}, ys = {5.0, 6.0};
  ASSERT_EQ(sConvertWarpArrayRev_IPJ(ipj, xs.data(), ys.data(), nullptr, 2), 0);
  EXPECT_DOUBLE_EQ(xs[0], 100.0);
  EXPECT_DOUBLE_EQ(xs[1], 1000.0);
  EXPECT_EQ(ys, (std::vector<double>{5.0, 6.0}));
  // The reverse warp was attached by hand, so it is destroyed and nulled by hand. After that,
  // reverse calls leave the values unchanged, and the forward log warp brings 100 back to 2.
  Destr_WARP(ipj->reverse);
  ipj->reverse = nullptr;
  ASSERT_EQ(sConvertWarpArrayRev_IPJ(ipj, xs.data(), ys.data(), nullptr, 2), 0);
  EXPECT_DOUBLE_EQ(xs[0], 100.0);
  ASSERT_EQ(sConvertWarpArrayFor_IPJ(ipj, xs.data(), ys.data(), nullptr, 2), 0);
  EXPECT_DOUBLE_EQ(xs[0], 2.0);
}

}  // namespace
