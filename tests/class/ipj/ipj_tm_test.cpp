// Transverse Mercator, ellipsoidal and spherical, against PROJ's tmerc
// (its series form, "+approx") through the projection object's dispatchers,
// and the method's own edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "ipj/ipj.h"
#include "proj_oracle.h"

namespace {

constexpr double kDummy = -1.0e32;
constexpr double kPi = std::numbers::pi;

struct System {
  const char *what;
  int32_t type;
  double a, e;  // e = 0: a sphere
  double lat0, lon0, k0, fe, fn;
};

const System kSystems[] = {
    {"UTM 33N on WGS 84", 11, 6378137.0, 0.0818191908426215, 0, 15, 0.9996, 500000, 0},
    {"UTM 33S on WGS 84, south oriented", 12, 6378137.0, 0.0818191908426215, 0, 15, 0.9996, 500000, 10000000},
    {"national grid on Airy", 11, 6377563.396, 0.0816733743281685, 49, -2, 0.9996012717, 400000, -100000},
    {"zone 4 on Bessel", 11, 6377397.155, 0.0816968312225275, 0, 12, 1.0, 4500000, 0},
    {"southern origin on Clarke 1866", 11, 6378206.4, 0.0822718542230039, -30, 145, 0.9999, 200000, 300000},
    {"sphere as an ellipsoid (e2 = 0)", 11, 6371000.0, 0.0, 10, -60, 1.0, 0, 0},
};

std::string Proj(const System &s) {
  char text[512];
  std::snprintf(text, sizeof text,
                "+proj=tmerc +approx +a=%.17g +es=%.17g +lat_0=%.17g +lon_0=%.17g +k_0=%.17g +x_0=%.17g +y_0=%.17g",
                s.a, s.e * s.e, s.lat0, s.lon0, s.k0, s.fe, s.fn);
  return text;
}

class TransverseMercatorTest : public PolygonTest {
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
    const double parameters[8] = {s.lat0, s.lon0, kDummy, kDummy, s.k0, s.fe, s.fn, kDummy};
    std::memcpy(def.Parameters, parameters, sizeof parameters);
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
  // One point forward through the evaluator of a prepared object, radians
  // in, metres out.
  std::pair<double, double> Eval(const System &s, double dlonDegrees, double latDegrees) {
    Make(s);
    EXPECT_EQ(sInitProj_IPJ(ipj_, 2), 0);
    double x = s.lon0 + dlonDegrees, y = latDegrees;
    EXPECT_EQ(sLL2PCS_IPJ(ipj_, &x, &y), 0);
    return {x, y};
  }
  IPJ *ipj_ = nullptr;
};

// Latitudes every 5 degrees up to the limit, with the equator itself
// replaced by 0.5 degrees: PROJ's spherical series takes the northing there
// as the arc cosine of a value next to 1, which loses 10 cm.
std::vector<double> Latitudes(double limit) {
  std::vector<double> out;
  for (double phi = -limit; phi <= limit; phi += 5.0) out.push_back(phi == 0.0 ? 0.5 : phi);
  return out;
}

// Ground distance in metres between two geographic points close together.
double Apart(double lon1, double lat1, double lon2, double lat2) {
  constexpr double kMetresPerDegree = 6378137.0 * kPi / 180.0;
  double dy = (lat1 - lat2) * kMetresPerDegree;
  double dx = (lon1 - lon2) * kMetresPerDegree * std::cos(lat1 * kPi / 180.0);
  return std::hypot(dx, dy);
}

TEST_F(TransverseMercatorTest, AgreesWithProjWithinSixDegrees) {
  for (const System &s : kSystems) {
    SCOPED_TRACE(s.what);
    std::vector<double> lon, lat;
    for (double dl = -6.0; dl <= 6.0; dl += 1.0)
      for (double phi : Latitudes(80.0)) {
        lon.push_back(s.lon0 + dl);
        lat.push_back(phi);
      }
    std::vector<double> x = lon, y = lat, px = lon, py = lat;
    Make(s);
    Forward(x, y);
    ASSERT_TRUE(proj_oracle::Forward(Proj(s), px, py));
    double worstForward = 0, worstInverse = 0, worstNear = 0;
    for (size_t i = 0; i < x.size(); ++i) worstForward = std::max(worstForward, std::hypot(x[i] - px[i], y[i] - py[i]));
    EXPECT_LT(worstForward, 0.02);
    // Both inverses of PROJ's own grid coordinates.
    std::vector<double> ilon = px, ilat = py, plon = px, plat = py;
    Inverse(ilon, ilat);
    ASSERT_TRUE(proj_oracle::Inverse(Proj(s), plon, plat));
    for (size_t i = 0; i < ilon.size(); ++i) {
      double apart = Apart(ilon[i], ilat[i], plon[i], plat[i]);
      worstInverse = std::max(worstInverse, apart);
      if (std::fabs(lon[i] - s.lon0) <= 3.0) worstNear = std::max(worstNear, apart);
    }
    EXPECT_LT(worstInverse, 0.05);
    EXPECT_LT(worstNear, 0.001);
  }
}

TEST_F(TransverseMercatorTest, SouthOrientedEqualsTransverseMercator) {
  System tm = kSystems[1];
  tm.type = 11;
  System tms = kSystems[1];
  for (double dl : {-5.0, 0.0, 2.5})
    for (double phi : {-70.0, -10.0, 33.3}) EXPECT_EQ(Eval(tm, dl, phi), Eval(tms, dl, phi));
}

TEST_F(TransverseMercatorTest, CentralMeridianAndPoles) {
  for (const System &s : kSystems) {
    SCOPED_TRACE(s.what);
    std::vector<double> px = {s.lon0, s.lon0}, py = {37.5, 90.0};
    ASSERT_TRUE(proj_oracle::Forward(Proj(s), px, py));
    auto [x, y] = Eval(s, 0.0, 37.5);
    // The dispatcher's degree factor differs from the set-up's in the last
    // digits: the central meridian lands micrometres from it.
    EXPECT_NEAR(x, s.fe, 1e-5);
    EXPECT_NEAR(y, py[0], 0.001);
    // Within 1e-6 radians of the pole the easting is the false easting
    // exactly, whatever the longitude; the northing is the meridian
    // distance of the pole.
    for (double dl : {0.0, 3.0, -170.0}) {
      auto [xp, yp] = Eval(s, dl, 90.0 - 2e-5);
      EXPECT_EQ(xp, s.fe);
      EXPECT_NEAR(yp, py[1], 3.0);
    }
    auto [xs, ys] = Eval(s, 2.0, -90.0);
    EXPECT_EQ(xs, s.fe);
    // The two poles lie symmetric about the equator's northing.
    EXPECT_NEAR(ys, 2 * Eval(s, 0.0, 0.0).second - py[1], 0.01);
  }
}

// More than 90 degrees from the central meridian a point is reached over
// the pole: 120 degrees east at 30 degrees north is evaluated as 60 degrees
// west at latitude 150, north of the pole's northing; its inverse lies on
// the far side again.  A northing south of the south pole has no point.
TEST_F(TransverseMercatorTest, FarSideIsReachedOverThePole) {
  const System &s = kSystems[0];
  auto far = Eval(s, 120.0, 30.0);
  auto moved = Eval(s, -60.0, 150.0);
  auto pole = Eval(s, 0.0, 90.0);
  EXPECT_NEAR(far.first, moved.first, 1e-4);
  EXPECT_NEAR(far.second, moved.second, 1e-4);
  EXPECT_GT(far.second, pole.second);

  Make(s);
  ASSERT_EQ(sInitProj_IPJ(ipj_, 1), 0);
  std::vector<double> x = {far.first, s.fe + 1000.0, s.fe}, y = {far.second, pole.second + 100000.0,
                                                                 -pole.second - 100000.0};
  ASSERT_EQ(sPCS2LLArray_IPJ(ipj_, x.data(), y.data(), 3), 0);
  EXPECT_LT(y[0], 90.0);
  EXPECT_GT(std::fabs(rWrapAngle_IPJ((x[1] - s.lon0) * kPi / 180)), kPi / 2);
  EXPECT_GT(y[1], 85.0);
  EXPECT_EQ(x[2], kDummy);
  EXPECT_EQ(y[2], kDummy);
}

// The spherical method works on its own sphere whatever the datum says.
TEST_F(TransverseMercatorTest, SphericalAgreesWithProjOnItsSphere) {
  const System systems[] = {
      {"spherical, origin at 0", 13, 6378137.0, 0.0818191908426215, 0, 0, 1.0, 0, 0},
      {"spherical, shifted origin", 13, 6377563.396, 0.08167337, 40, -100, 0.9996, 500000, 200000},
  };
  auto [x1, y1] = Eval(systems[0], 1.0, 0.0);
  EXPECT_NEAR(x1, 6371204.0 * std::atanh(std::sin(kPi / 180)), 1e-6);
  EXPECT_NEAR(x1, 111200.0, 100.0);
  EXPECT_NEAR(y1, 0.0, 1e-9);
  for (const System &s : systems) {
    SCOPED_TRACE(s.what);
    char definition[256];
    std::snprintf(definition, sizeof definition,
                  "+proj=tmerc +approx +R=6371204 +lat_0=%.17g +lon_0=%.17g +k_0=%.17g +x_0=%.17g +y_0=%.17g", s.lat0,
                  s.lon0, s.k0, s.fe, s.fn);
    std::vector<double> lon, lat;
    for (double dl = -30.0; dl <= 30.0; dl += 5.0)
      for (double phi : Latitudes(85.0)) {
        lon.push_back(s.lon0 + dl);
        lat.push_back(phi);
      }
    std::vector<double> x = lon, y = lat, px = lon, py = lat;
    Make(s);
    Forward(x, y);
    ASSERT_TRUE(proj_oracle::Forward(definition, px, py));
    for (size_t i = 0; i < x.size(); ++i) {
      EXPECT_NEAR(x[i], px[i], 0.001) << lon[i] << " " << lat[i];
      EXPECT_NEAR(y[i], py[i], 0.001) << lon[i] << " " << lat[i];
    }
    Inverse(x, y);
    for (size_t i = 0; i < x.size(); ++i) EXPECT_LT(Apart(x[i], y[i], lon[i], lat[i]), 0.001);
  }
}

}  // namespace
