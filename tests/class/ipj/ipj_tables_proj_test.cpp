// Every projected system of the tables the build writes, read by its code
// and projecting one point of its EPSG area of use, against PROJ's
// conversion of the same EPSG code: the grid coordinates agree within a
// centimetre (transverse Mercator: within the error of its series, below),
// or the system is refused as a method without a form of its own must be.
// The parameters alone are compared elsewhere; a false origin in the wrong
// place passes such a comparison, the point does not.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "installed_fixture.h"
#include "ipj/ipj.h"
#include "proj_conversion.h"
#include "proj_oracle.h"
#include "proj_registry.h"

namespace {

// Where in the area of use the point lies: off its centre, so that it is
// seldom on a central meridian or at an origin.
constexpr double kAlong = 0.37, kUp = 0.61;
constexpr double kCentimetre = 0.01;
constexpr double kPi = 3.141592653589793;
// The slices the systems are checked in, each a test case of its own.
constexpr int kSlices = 24;

// EPSG methods the tables carry with a method that converts points, and
// those written with a method the set-up refuses (the Belgian Lambert,
// Cassini-Soldner, Laborde).  Any other method is written under its EPSG
// name, which the transform reader refuses.
const std::set<int> kConverted = {9801, 9802, 9822, 9818, 9807, 9810, 9809, 9811,
                                  9812, 9815, 9820, 9804, 9805, 9829};
const std::set<int> kRefusedAtSetUp = {9803, 9806, 9813};
constexpr int kTransverseMercator = 9807;

// The error of the transverse Mercator series (the forward to the sixth
// power of A = dlon cos phi): its first omitted terms, the seventh power
// in the easting and the eighth in the northing, doubled.  Against PROJ's
// exact form it bounds the difference from a few millimetres at 5 degrees
// from the central meridian to decimetres at 10 and metres beyond 12.
double SeriesError(const IPJDEF &def, double lon, double lat) {
  double phi = lat * kPi / 180.0;
  double dlon = std::remainder(lon - def.PrimeMeridian - def.Parameters[1], 360.0) * kPi / 180.0;
  double s = std::sin(phi), c = std::cos(phi), t = s / c, T = t * t;
  double e2 = def.Eccentricity * def.Eccentricity;
  double N = def.Radius / std::sqrt(1.0 - e2 * s * s);
  double A = std::fabs(dlon * c);
  double east = std::fabs(61 - 479 * T + 179 * T * T - T * T * T) * std::pow(A, 7) / 5040;
  double north = std::fabs(t) * std::fabs(1385 - 3111 * T + 543 * T * T - T * T * T) * std::pow(A, 8) / 40320;
  double k0 = def.Parameters[4] == -1.0e32 ? 1.0 : def.Parameters[4];
  return 2.0 * k0 * N * (east + north);
}

class TablesAgainstProjTest : public CsTablesTest, public ::testing::WithParamInterface<int> {
protected:
  struct Tally {
    int compared = 0, refused = 0, series = 0, noProj = 0;
    double worst = 0;  // metres
    std::string worstCode;
  };
  // One system by code: compared with PROJ, or its refusal checked.
  void Check(const std::string &code, Tally &tally) {
    SCOPED_TRACE("EPSG " + code);
    proj_registry::Crs crs;
    ASSERT_TRUE(proj_registry::FromDatabase("EPSG", code.c_str(), &crs));
    ClearErr_AP(ap_);
    Clear_IPJ(ipj_);
    if (kConverted.count(crs.methodCode) == 0 && kRefusedAtSetUp.count(crs.methodCode) == 0) {
      EXPECT_EQ(sReadPCSIPJ(ipj_, code.c_str(), ""), 1) << crs.method;
      EXPECT_EQ(LastError(), 21751) << crs.method;
      ++tally.refused;
      return;
    }
    ASSERT_EQ(sReadPCSIPJ(ipj_, code.c_str(), ""), 0) << Message();
    if (kRefusedAtSetUp.count(crs.methodCode)) {
      EXPECT_EQ(sInitProj_IPJ(ipj_, 2), 1) << crs.method;
      EXPECT_EQ(LastError(), 21717) << crs.method;
      ++tally.refused;
      return;
    }
    proj_conversion::Point p;
    if (!proj_conversion::Project(std::stoi(code), kAlong, kUp, &p)) {
      ++tally.noProj;
      return;
    }
    ASSERT_EQ(sInitProj_IPJ(ipj_, 2), 0) << Message();
    double x = p.lon, y = p.lat;
    ASSERT_EQ(sLL2PCS_IPJ(ipj_, &x, &y), 0) << Message();
    IPJDEF def = Def();
    double limit = kCentimetre;
    if (crs.methodCode == kTransverseMercator) {
      double series = SeriesError(def, p.lon, p.lat);
      if (series > kCentimetre / 2) ++tally.series;
      limit += series;
    }
    double apart = std::hypot(x - p.x, y - p.y) * p.unit;
    if (apart > tally.worst) {
      tally.worst = apart;
      tally.worstCode = code;
    }
    EXPECT_LE(apart, limit) << crs.name << " at " << p.lon << " " << p.lat << ": ours " << x << " " << y
                            << ", PROJ " << p.x << " " << p.y << " (" << p.definition << ")";
    ++tally.compared;
  }
};

TEST_P(TablesAgainstProjTest, EverySystemLandsWherePROJPutsIt) {
  std::vector<std::string> codes = Column("ipj_pcs", "CODE");
  ASSERT_GT(codes.size(), 4000u);
  size_t first = codes.size() * static_cast<size_t>(GetParam()) / kSlices;
  size_t last = codes.size() * static_cast<size_t>(GetParam() + 1) / kSlices;
  Tally tally;
  for (size_t i = first; i < last; ++i) Check(codes[i], tally);
  std::printf("systems %zu..%zu: %d compared (%d transverse Mercator beyond 5 mm of series error; farthest %.4f m, "
              "EPSG %s), %d refused, %d without a PROJ string\n",
              first, last, tally.compared, tally.series, tally.worst, tally.worstCode.c_str(), tally.refused,
              tally.noProj);
  EXPECT_EQ(tally.noProj, 0);
  EXPECT_GT(tally.compared, tally.refused);
}

INSTANTIATE_TEST_SUITE_P(Slices, TablesAgainstProjTest, ::testing::Range(0, kSlices));

// Systems at the places where their rows went wrong before: the polar
// stereographic systems of EPSG's variant B, whose false origin EPSG puts
// at the pole; a Mercator with its central meridian at 150 degrees, west
// of -30 degrees; the Hungarian oblique Mercator, whose centre is its false
// origin.
class EdgeSystemsTest : public CsTablesTest {};

TEST_F(EdgeSystemsTest, EdgeRowsLandWherePROJPutsThem) {
  struct Case {
    int code;
    std::vector<double> lon, lat;
  } cases[] = {
      {3031, {0.0, 90.0, -150.0, 179.0}, {-75.0, -80.0, -65.0, -89.0}},
      {3032, {70.0, 100.0}, {-70.0, -82.0}},
      {3976, {0.0, -120.0}, {-70.0, -77.0}},
      {3413, {-45.0, 10.0, 170.0}, {75.0, 80.0, 61.0}},
      {3995, {0.0, -90.0, 45.0}, {71.0, 85.0, 62.0}},
      {3996, {0.0, 120.0}, {75.0, 68.0}},
      {9354, {0.0, 60.0}, {-65.0, -78.0}},
      {3832, {-31.0, -60.0, -100.0, -150.0, -179.5, 120.0, 179.0}, {10.0, -20.0, 30.0, -45.0, 5.0, -10.0, 60.0}},
      {23700, {19.0485717777778, 16.2, 22.8}, {47.1443937222222, 45.8, 48.5}},
  };
  for (const Case &c : cases) {
    std::string code = std::to_string(c.code);
    SCOPED_TRACE("EPSG " + code);
    proj_conversion::Point p;
    ASSERT_TRUE(proj_conversion::Project(c.code, 0.5, 0.5, &p));
    std::vector<double> px = c.lon, py = c.lat;
    ASSERT_TRUE(proj_oracle::Forward(p.definition, px, py)) << p.definition;
    Clear_IPJ(ipj_);
    ASSERT_EQ(sReadPCSIPJ(ipj_, code.c_str(), ""), 0) << Message();
    ASSERT_EQ(sInitProj_IPJ(ipj_, 2), 0) << Message();
    for (size_t i = 0; i < c.lon.size(); ++i) {
      double x = c.lon[i], y = c.lat[i];
      ASSERT_EQ(sLL2PCS_IPJ(ipj_, &x, &y), 0) << Message();
      EXPECT_NEAR(x, px[i], 0.001) << c.lon[i] << " " << c.lat[i];
      EXPECT_NEAR(y, py[i], 0.001) << c.lon[i] << " " << c.lat[i];
    }
  }
  // The figures of the issue: EPSG 3031 at (0, -75), and the Hungarian
  // grid's own origin.
  const struct {
    const char *code;
    double lon, lat, x, y;
  } fixed[] = {{"3031", 0.0, -75.0, 0.0, 1638783.238}, {"23700", 19.0485717777778, 47.1443937222222, 650000, 200000}};
  for (const auto &f : fixed) {
    SCOPED_TRACE(f.code);
    Clear_IPJ(ipj_);
    ASSERT_EQ(sReadPCSIPJ(ipj_, f.code, ""), 0) << Message();
    ASSERT_EQ(sInitProj_IPJ(ipj_, 2), 0) << Message();
    double x = f.lon, y = f.lat;
    ASSERT_EQ(sLL2PCS_IPJ(ipj_, &x, &y), 0) << Message();
    EXPECT_NEAR(x, f.x, 0.001);
    EXPECT_NEAR(y, f.y, 0.001);
  }
}

}  // namespace
