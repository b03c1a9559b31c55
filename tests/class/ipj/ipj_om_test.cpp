// The oblique Mercator methods: the central line by azimuth with the false
// origin at the natural origin (HOM) or at the centre (OM), and through two
// points (HOM2), against PROJ's omerc and EPSG's worked example, and their
// parameter checks.
#include <gtest/gtest.h>

#include "ipj/ipj_local.h"
#include "method_fixture.h"

namespace {

using namespace method_test;

constexpr double Dms(double d, double m, double s) { return d + m / 60 + s / 3600; }
// Everest 1830 (1967 definition).
const Ellipsoid kEverest = {6377298.556, std::sqrt(2.0 / 300.8017 - 1.0 / (300.8017 * 300.8017))};
const Ellipsoid kBessel1841 = {6377397.155, std::sqrt(2.0 / 299.1528128 - 1.0 / (299.1528128 * 299.1528128))};
const Ellipsoid kGrs1967 = {6378160.0, std::sqrt(2.0 / 298.247167427 - 1.0 / (298.247167427 * 298.247167427))};

struct System {
  const char *what;
  Ellipsoid ellipsoid;
  double latc, lonc, alpha, gamma, k0, fe, fn;  // gamma dummy: the azimuth
  double latHalfWidth, lonHalfWidth;
  // PROJ's omerc takes the natural origin's longitude from an arcsine
  // that reaches 1 at an azimuth of 90 degrees, where one rounding moves
  // it by decimetres; such a centre is checked against PROJ's Swiss
  // oblique Mercator, the same projection for that azimuth (PROJ's own
  // reading of EPSG 23700), with the centre as false origin (OM only).
  bool swiss;
};

const System kSystems[] = {
    {"Borneo", kEverest, 4, 115, Dms(53, 18, 56.9537), Dms(53, 7, 48.3685), 0.99984, 590476.87, 442857.65, 6, 6, false},
    {"Malaya on WGS 84", kWGS84, 4, 102.25, Dms(323, 1, 32.8458), Dms(323, 7, 48.3685), 0.99984, 804671, 0, 5, 5, false},
    {"Alaska panhandle, grid not rectified", kWGS84, 57, -133.6666666666667, -36.86989764, kDummy, 0.9999, 5000000,
     -5000000, 5, 8, false},
    {"southern centre", kInternational, -30, 150, 30, 25, 0.9996, 100000, 200000, 6, 6, false},
    {"central line along a parallel", kWGS84, 45, 10, 90, 90, 1.0, 0, 0, 5, 20, false},
    {"across the antimeridian", kWGS84, -20, 178, 60, 60, 1.0, 500000, 500000, 5, 6, false},
    // The central line along a parallel, where the centre lies a quarter
    // turn of the skew system from the natural origin, in either
    // hemisphere; the Hungarian grid (EPSG 23700) is one.
    {"along a parallel, northern centre", kBessel1841, 30, 140, 90, 90, 1.0, 0, 0, 3, 3, false},
    {"along a parallel, southern centre", kBessel1841, -30, 140, 90, 90, 1.0, 0, 0, 3, 3, false},
    {"Hungarian grid", kGrs1967, Dms(47, 8, 39.8174), Dms(19, 2, 54.8584), 90, 90, 0.99993, 650000, 200000, 2, 4, true},
    // Azimuths whose central line heads south of east or west at the centre.
    {"azimuth 120", kBessel1841, 30, 140, 120, 120, 1.0, 0, 0, 3, 3, false},
    {"azimuth 200, southern centre", kBessel1841, -30, 140, 200, 200, 1.0, 1000, 2000, 3, 3, false},
};

std::string Proj(const System &s, bool hom) {
  char text[512];
  if (s.swiss) {
    std::snprintf(text, sizeof text, "+proj=somerc %s +lat_0=%.17g +lon_0=%.17g +k_0=%.17g +x_0=%.17g +y_0=%.17g",
                  ProjEllipsoid(s.ellipsoid).c_str(), s.latc, s.lonc, s.k0, s.fe, s.fn);
    return text;
  }
  double gamma = s.gamma == kDummy ? s.alpha : s.gamma;
  std::snprintf(text, sizeof text,
                "+proj=omerc %s +lat_0=%.17g +lonc=%.17g +alpha=%.17g +gamma=%.17g +k=%.17g +x_0=%.17g +y_0=%.17g%s",
                ProjEllipsoid(s.ellipsoid).c_str(), s.latc, s.lonc, s.alpha, gamma, s.k0, s.fe, s.fn,
                hom ? " +no_uoff" : "");
  return text;
}

class ObliqueMercatorTest : public ProjectionMethodTest {
protected:
  // HOM (17) or OM (21): Lat0, Lon0, Az, RA, SF, FE, FN.
  IPJ *Make(const System &s, int32_t type) {
    return ProjectionMethodTest::Make(type, s.ellipsoid, {s.latc, s.lonc, s.alpha, s.gamma, s.k0, s.fe, s.fn});
  }
  // HOM2 (18): Lat1, Lon1, Lat2, Lon2, SF, FE, FN, Lat0.
  IPJ *MakeTwoPoint(const Ellipsoid &ellipsoid, double lat1, double lon1, double lat2, double lon2, double lat0) {
    return ProjectionMethodTest::Make(18, ellipsoid, {lat1, lon1, lat2, lon2, 1.0, 0, 0, lat0});
  }
  std::vector<double> lon_, lat_;
  void Seed(const System &s, uint64_t seed) {
    Points random(seed);
    lon_.clear();
    lat_.clear();
    for (int i = 0; i < 400; ++i) {
      // Within -180..180: a point across the antimeridian from the centre
      // is given on the far side.
      lon_.push_back(std::remainder(s.lonc + random.In(-s.lonHalfWidth, s.lonHalfWidth), 360.0));
      lat_.push_back(s.latc + random.In(-s.latHalfWidth, s.latHalfWidth));
    }
  }
};

TEST_F(ObliqueMercatorTest, AgreesWithProjOverEachArea) {
  for (const System &s : kSystems) {
    for (int32_t type : {17, 21}) {
      if (s.swiss && type == 17) continue;
      SCOPED_TRACE(testing::Message() << s.what << (type == 17 ? " HOM" : " OM"));
      Seed(s, 0x0b11 + type);
      Make(s, type);
      Worst worst = AgainstProj(Proj(s, type == 17), lon_, lat_);
      EXPECT_LT(worst.forward, 0.001);
      EXPECT_LT(worst.inverse, 0.003);
    }
  }
}

// EPSG's example: Timbalai 1948 / RSO Borneo.
TEST_F(ObliqueMercatorTest, PublishedExample) {
  Make(kSystems[0], 21);
  double lon = Dms(115, 48, 19.8196), lat = Dms(5, 23, 14.1129);
  auto [x, y] = Fwd(lon, lat);
  EXPECT_NEAR(x, 679245.73, 0.005);
  EXPECT_NEAR(y, 596562.78, 0.005);
  auto [ilon, ilat] = Inv(679245.73, 596562.78);
  EXPECT_LT(Apart(ilon, ilat, lon, lat), 0.01);
}

// HOM and OM differ by the one offset of the centre along the central
// line, whose sign follows the hemisphere of the centre.
TEST_F(ObliqueMercatorTest, NaturalAndCentreOriginsDifferByOneOffset) {
  for (const System &s : kSystems) {
    SCOPED_TRACE(s.what);
    Seed(s, 7);
    std::vector<double> hx = lon_, hy = lat_, ox = lon_, oy = lat_;
    Make(s, 17);
    Forward(hx, hy);
    Make(s, 21);
    Forward(ox, oy);
    double dx = ox[0] - hx[0], dy = oy[0] - hy[0];
    for (size_t i = 1; i < hx.size(); ++i) {
      EXPECT_NEAR(ox[i] - hx[i], dx, 1e-6);
      EXPECT_NEAR(oy[i] - hy[i], dy, 1e-6);
    }
    // The centre lands on the false origin in OM.
    auto centre = Fwd(s.lonc, s.latc);
    EXPECT_NEAR(centre.first, s.fe, 0.001);
    EXPECT_NEAR(centre.second, s.fn, 0.001);
    // The offset lies along the rectified grid: its direction is gamma
    // (the centre's u points north-east for a positive azimuth), its sense
    // reversed in the south.
    double gamma = (s.gamma == kDummy ? s.alpha : s.gamma) * kPi / 180;
    double along = dx * std::sin(gamma) + dy * std::cos(gamma);
    EXPECT_NEAR(std::hypot(dx, dy), std::fabs(along), 1e-6);
  }
}

// A rectified grid angle left empty is the azimuth: the same grid as with
// the azimuth given twice.
TEST_F(ObliqueMercatorTest, EmptyGridAngleIsTheAzimuth) {
  System empty = kSystems[2], given = kSystems[2];
  given.gamma = given.alpha;
  for (int32_t type : {17, 21}) {
    Make(empty, type);
    auto a = Fwd(-134.0, 58.0);
    Make(given, type);
    EXPECT_EQ(Fwd(-134.0, 58.0), a);
  }
}

TEST_F(ObliqueMercatorTest, TwoPointLineEqualsProjUpToOneOffset) {
  struct Case {
    const char *what;
    double lat1, lon1, lat2, lon2, lat0;
  } cases[] = {
      {"north-east line", 38, -110, 44, -100, 40},
      {"south", -35, 140, -25, 150, -30},
      {"points given east to west", 50, 20, 45, 5, 47},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    char text[512];
    std::snprintf(text, sizeof text,
                  "+proj=omerc %s +lat_0=%.17g +lat_1=%.17g +lon_1=%.17g +lat_2=%.17g +lon_2=%.17g +k=1 +x_0=0 +y_0=0",
                  ProjEllipsoid(kWGS84).c_str(), c.lat0, c.lat1, c.lon1, c.lat2, c.lon2);
    Points random(11);
    std::vector<double> lon, lat;
    double lonMid = (c.lon1 + c.lon2) / 2, latMid = (c.lat1 + c.lat2) / 2;
    for (int i = 0; i < 300; ++i) {
      lon.push_back(lonMid + random.In(-10, 10));
      lat.push_back(latMid + random.In(-6, 6));
    }
    std::vector<double> x = lon, y = lat, px = lon, py = lat;
    MakeTwoPoint(kWGS84, c.lat1, c.lon1, c.lat2, c.lon2, c.lat0);
    Forward(x, y);
    ASSERT_TRUE(proj_oracle::Forward(text, px, py));
    double dx = x[0] - px[0], dy = y[0] - py[0];
    for (size_t i = 1; i < x.size(); ++i) {
      EXPECT_NEAR(x[i] - px[i], dx, 0.001) << lon[i] << " " << lat[i];
      EXPECT_NEAR(y[i] - py[i], dy, 0.001) << lon[i] << " " << lat[i];
    }
    // Both points lie on the central line: the same skew v, hence on one
    // line through the grid at the line's angle.
    Inverse(x, y);
    for (size_t i = 0; i < x.size(); ++i) EXPECT_LT(Apart(x[i], y[i], lon[i], lat[i]), 0.003);
  }
}

TEST_F(ObliqueMercatorTest, DefinitionsWithoutACentralLineAreRefused) {
  struct Case {
    const char *what;
    int32_t type;
    std::vector<double> parameters;
    int16_t error;
    std::string forwardParm, inverseParm;
  } cases[] = {
      {"two points on one parallel", 18, {40, -100, 40, -90, 1, 0, 0, 40}, 21776, "OM", "OMI"},
      {"two points on one meridian", 18, {38, -100, 42, -100, 1, 0, 0, 40}, 21776, "OM", "OMI"},
      {"first point beyond the pole", 18, {91, -100, 42, -90, 1, 0, 0, 40}, 21764, "91", "91"},
      {"first point beyond the antimeridian", 18, {38, 181, 42, 170, 1, 0, 0, 40}, 21765, "181", "181"},
      {"centre beyond the pole", 17, {-90.5, 10, 30, 30, 1, 0, 0}, 21764, "-90.5", "-90.5"},
      {"HOM2 centre beyond the pole", 18, {38, -100, 42, -90, 1, 0, 0, 95}, 21764, "95", "95"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (int16_t direction : {2, 1}) {
      ProjectionMethodTest::Make(c.type, kWGS84, c.parameters);
      ClearErr_AP(ap_);
      EXPECT_EQ(sInitProj_IPJ(ipj_, direction), 1);
      EXPECT_EQ(sNumErrors_AP(ap_), 1);
      EXPECT_EQ(LastError(), c.error);
      std::string parm = LastParm("%1");
      if (c.error == 21776) {
        EXPECT_EQ(parm, direction == 2 ? c.forwardParm : c.inverseParm);
      } else {
        EXPECT_NEAR(std::stod(parm), std::stod(c.forwardParm), 1e-9);
      }
      EXPECT_EQ(ipj_->prepared, 0);
      ClearErr_AP(ap_);
    }
  }
  // The checks are strict: 90 and 180 degrees pass.
  ProjectionMethodTest::Make(18, kWGS84, {90, 180, 42, -90, 1, 0, 0, 40});
  EXPECT_EQ(sInitProj_IPJ(ipj_, 2), 0);
}

// A latitude beyond 90 degrees fails the forward with 21764 and the
// dispatcher's 21766; 90 degrees itself goes through the pole formulas;
// far from the central line v is the finite limit 1e20.
TEST_F(ObliqueMercatorTest, LatitudesAtAndBeyondThePoles) {
  Make(kSystems[0], 17);
  ASSERT_EQ(sInitProj_IPJ(ipj_, 2), 0);
  ClearErr_AP(ap_);
  double x = 115, y = 90.5;
  EXPECT_EQ(sLL2PCS_IPJ(ipj_, &x, &y), 1);
  EXPECT_EQ(sNumErrors_AP(ap_), 2);
  EXPECT_EQ(LastError(), 21766);
  sClearErrTo_AP(ap_, 1);
  EXPECT_EQ(LastError(), 21764);
  EXPECT_NEAR(std::stod(LastParm("%1")), 90.5, 1e-6);
  ClearErr_AP(ap_);
  for (double pole : {90.0, -90.0}) {
    auto p = Fwd(33.0, pole);
    EXPECT_TRUE(std::isfinite(p.first) && p.first != kDummy);
    EXPECT_TRUE(std::isfinite(p.second) && p.second != kDummy);
  }
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
  // On the sphere with the central line along the meridian through the
  // origin, the equator 90 degrees away is where U reaches -1.
  System meridian = {"meridian", kSphere, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, false};
  Make(meridian, 17);
  auto far = Fwd(90.0, 0.0);
  EXPECT_TRUE(std::fabs(far.first) == 1e20 || std::fabs(far.second) == 1e20) << far.first << " " << far.second;
}

}  // namespace
