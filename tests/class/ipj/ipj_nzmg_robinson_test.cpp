// The New Zealand Map Grid against PROJ's nzmg, and Robinson against
// natural cubic splines of scipy through the same 19-node table, with the
// two methods' fixed ellipsoids and edge cases.
#include <gtest/gtest.h>

#include <cstring>

#include "../vv/vv_fixture.h"
#include "ipj/ipj_local.h"
#include "method_fixture.h"

namespace {

using namespace method_test;

class MapGridTest : public ProjectionMethodTest {
protected:
  // NZMG (16): Lat0, Lon0, -, -, -, FE, FN.
  IPJ *MakeGrid(const Ellipsoid &ellipsoid) {
    return Make(16, ellipsoid, {-41, 173, kDummy, kDummy, kDummy, 2510000, 6023150});
  }
};

constexpr char kNZMG[] = "+proj=nzmg +ellps=intl +lat_0=-41 +lon_0=173 +x_0=2510000 +y_0=6023150";

TEST_F(MapGridTest, AgreesWithProjOverNewZealand) {
  Points random(0x2e0);
  std::vector<double> lon, lat;
  for (int i = 0; i < 600; ++i) {
    lon.push_back(random.In(166, 179));
    lat.push_back(random.In(-47.5, -34));
  }
  MakeGrid(kInternational);
  std::vector<double> x = lon, y = lat, px = lon, py = lat;
  Forward(x, y);
  ASSERT_TRUE(proj_oracle::Forward(kNZMG, px, py));
  for (size_t i = 0; i < x.size(); ++i) EXPECT_LT(std::hypot(x[i] - px[i], y[i] - py[i]), 0.001) << lon[i] << " " << lat[i];
  // Both inverses of PROJ's grid coordinates.
  std::vector<double> ilon = px, ilat = py, plon = px, plat = py;
  Inverse(ilon, ilat);
  ASSERT_TRUE(proj_oracle::Inverse(kNZMG, plon, plat));
  for (size_t i = 0; i < x.size(); ++i) EXPECT_LT(Apart(ilon[i], ilat[i], plon[i], plat[i]), 0.003) << lon[i] << " " << lat[i];
}

// The grid works on its own ellipsoid, whatever the datum, and writes that
// ellipsoid's axis into the system.
TEST_F(MapGridTest, FixedEllipsoid) {
  MakeGrid(kInternational);
  auto a = Fwd(174.76, -36.85);
  MakeGrid(kWGS84);
  EXPECT_EQ(Fwd(174.76, -36.85), a);
  IPJDEF def;
  GetDef_IPJ(ipj_, &def);
  double radius = def.Radius;
  EXPECT_EQ(radius, 6378388.0);
  MakeGrid(kSphere);
  EXPECT_EQ(Inv(a.first, a.second), Inv(a.first, a.second));
  auto back = Inv(a.first, a.second);
  EXPECT_LT(Apart(back.first, back.second, 174.76, -36.85), 0.003);
}

TEST_F(MapGridTest, OriginAndTheFarSide) {
  MakeGrid(kInternational);
  // The dispatchers' degree factors differ from the set-up's in the last
  // digits: micrometres from the false origin, which the evaluators map
  // exactly.
  auto origin = Fwd(173.0, -41.0);
  EXPECT_NEAR(origin.first, 2510000.0, 1e-4);
  EXPECT_NEAR(origin.second, 6023150.0, 1e-4);
  auto [lon, lat] = Inv(2510000.0, 6023150.0);
  EXPECT_NEAR(lon, 173.0, 1e-8);
  EXPECT_NEAR(lat, -41.0, 1e-8);
  ASSERT_EQ(sInitProj_IPJ(ipj_, 2), 0);
  // Radians as the set-up converts them.
  constexpr double kRadian = 0.017453292519943295;
  double x = 173.0 * kRadian, y = -41.0 * kRadian;
  ASSERT_EQ(sEvalLLNZ_IPJ(ipj_->block, &x, &y), 0);
  EXPECT_EQ(x, 2510000.0);
  EXPECT_EQ(y, 6023150.0);
  ASSERT_EQ(sInitProj_IPJ(ipj_, 1), 0);
  ASSERT_EQ(sEvalNZLL_IPJ(ipj_->block, &x, &y), 0);
  EXPECT_EQ(x, 173.0 * kRadian);
  EXPECT_EQ(y, -41.0 * kRadian);
  // 100 degrees east of the central meridian is evaluated as 80 degrees
  // west reached over the pole, at latitude 180 - phi; the series is far
  // outside its range there, so only the digits it keeps are compared.
  auto east = Fwd(273.0, 10.0);
  auto over = Fwd(93.0, 170.0);
  EXPECT_NEAR(east.first / over.first, 1.0, 1e-9);
  EXPECT_NEAR(east.second / over.second, 1.0, 1e-9);
}

class RobinsonTest : public ProjectionMethodTest {
protected:
  // ROB (23): -, Lon0, -, -, -, FE, FN.
  IPJ *MakeWorld(const Ellipsoid &ellipsoid, double lon0, double fe, double fn) {
    return Make(23, ellipsoid, {kDummy, lon0, kDummy, kDummy, kDummy, fe, fn});
  }
};

constexpr double kR = 6371000.0;
constexpr double kPlen[19] = {1.0000, 0.9986, 0.9954, 0.9900, 0.9822, 0.9730, 0.9600, 0.9427, 0.9216, 0.8962,
                              0.8679, 0.8350, 0.7986, 0.7597, 0.7186, 0.6732, 0.6213, 0.5722, 0.5322};
constexpr double kPdfe[19] = {0.0000, 0.0620, 0.1240, 0.1860, 0.2480, 0.3100, 0.3720, 0.4340, 0.4958, 0.5571,
                              0.6176, 0.6769, 0.7346, 0.7903, 0.8435, 0.8936, 0.9394, 0.9761, 1.0000};

std::string Pack(const std::vector<double> &values) {
  return std::string(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(double));
}
std::vector<double> Unpack(const std::string &bytes) {
  std::vector<double> out(bytes.size() / sizeof(double));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(double));
  return out;
}

// scipy's natural splines: for each latitude (degrees) P and Q, and for
// each distance ratio Q' and P of Q'.
constexpr char kSplines[] = R"(
from scipy.interpolate import CubicSpline
v = np.frombuffer(data, dtype='<f8')
n = int(v[0]); lat = v[1:1 + n]; ratio = v[1 + n:]
nodes = np.arange(0.0, 91.0, 5.0)
plen = np.array([1.0000, 0.9986, 0.9954, 0.9900, 0.9822, 0.9730, 0.9600, 0.9427, 0.9216, 0.8962,
                 0.8679, 0.8350, 0.7986, 0.7597, 0.7186, 0.6732, 0.6213, 0.5722, 0.5322])
pdfe = np.array([0.0000, 0.0620, 0.1240, 0.1860, 0.2480, 0.3100, 0.3720, 0.4340, 0.4958, 0.5571,
                 0.6176, 0.6769, 0.7346, 0.7903, 0.8435, 0.8936, 0.9394, 0.9761, 1.0000])
P = CubicSpline(nodes, plen, bc_type='natural')
Q = CubicSpline(nodes, pdfe, bc_type='natural')
L = CubicSpline(pdfe, nodes, bc_type='natural')
f = L(ratio)
out.write(np.concatenate([P(lat), Q(lat), f, P(f)]).astype('<f8').tobytes())
)";

TEST_F(RobinsonTest, BothDirectionsEqualNaturalSplines) {
  const double lon0 = 20, fe = 1000, fn = -2000;
  Points random(0x40b);
  std::vector<double> lon, lat, east, north;
  for (int i = 0; i < 500; ++i) {
    lon.push_back(lon0 + random.In(-180, 180));
    lat.push_back(random.In(-90, 90));
    east.push_back(fe + random.In(-1.7e7, 1.7e7) * (i % 2 ? 0.3 : 1.0));
    north.push_back(fn + random.In(-1.3523, 1.3523) * kR);
  }
  std::vector<double> input = {static_cast<double>(lat.size())};
  for (double phi : lat) input.push_back(std::fabs(phi));
  for (double y : north) input.push_back(std::fabs((y - fn) / (kR * 1.3523)));
  std::vector<double> spline = Unpack(numpy_oracle::Run(kSplines, Pack(input)));
  size_t n = lat.size();
  ASSERT_EQ(spline.size(), 4 * n);

  MakeWorld(kWGS84, lon0, fe, fn);
  std::vector<double> x = lon, y = lat;
  Forward(x, y);
  for (size_t i = 0; i < n; ++i) {
    double dl = std::remainder(lon[i] - lon0, 360.0);
    double wantX = spline[i] * kR * dl * 0.8487 * kPi / 180 + fe;
    double wantY = (lat[i] < 0 ? -1 : 1) * spline[n + i] * kR * 1.3523 + fn;
    EXPECT_NEAR(x[i], wantX, 0.001) << lon[i] << " " << lat[i];
    EXPECT_NEAR(y[i], wantY, 0.001) << lon[i] << " " << lat[i];
  }
  x = east;
  y = north;
  Inverse(x, y);
  for (size_t i = 0; i < n; ++i) {
    double f = spline[2 * n + i];
    double wantLat = north[i] < fn ? -f : f;
    double wantLon = (east[i] - fe) / (kR * spline[3 * n + i] * 0.8487 * kPi / 180) + lon0;
    // Whole turns beyond one are dropped, the sign kept.
    if (std::fabs(wantLon) > 360.0) wantLon = std::fmod(wantLon, 360.0);
    // A millimetre on the sphere, in degrees.
    double mm = 0.001 / kR * 180 / kPi;
    EXPECT_NEAR(y[i], wantLat, mm) << east[i] << " " << north[i];
    EXPECT_NEAR((x[i] - wantLon) * std::cos(wantLat * kPi / 180), 0.0, mm) << east[i] << " " << north[i];
  }
}

TEST_F(RobinsonTest, NodesGiveTheTable) {
  MakeWorld(kWGS84, 0, 0, 0);
  for (int k = 0; k < 19; ++k) {
    SCOPED_TRACE(5 * k);
    auto [x, y] = Fwd(100.0, 5.0 * k);
    // To the dispatcher's degree factor: a few micrometres.
    EXPECT_NEAR(x, kPlen[k] * kR * 100 * 0.8487 * kPi / 180, 1e-4);
    EXPECT_NEAR(y, kPdfe[k] * kR * 1.3523, 1e-4);
    auto south = Fwd(-100.0, -5.0 * k);
    EXPECT_EQ(south.first, -x);
    EXPECT_EQ(south.second, k == 0 ? y : -y);
    auto [lon, lat] = Inv(x, y);
    EXPECT_NEAR(lat, 5.0 * k, 1e-9);
    EXPECT_NEAR(lon, 100.0, 1e-9);
  }
  // 45 degrees on the central meridian.
  MakeWorld(kWGS84, 30, 500, 700);
  auto [x, y] = Fwd(30.0, 45.0);
  EXPECT_NEAR(x, 500, 1e-4);
  EXPECT_NEAR(y, 700 + 0.5571 * 1.3523 * kR, 1e-4);
  auto origin = EvalForward(30 * 0.017453292519943295, 0.0);
  EXPECT_EQ(origin.first, 500);
  EXPECT_EQ(origin.second, 700);
}

TEST_F(RobinsonTest, EdgesOfTheTable) {
  MakeWorld(kWGS84, 30, 500, 700);
  int16_t before = sNumErrors_AP(ap_);
  // Beyond the pole: both dummies, status 0.
  for (double lat : {90.5, -90.5}) {
    auto [x, y] = Fwd(40.0, lat);
    EXPECT_EQ(x, kDummy);
    EXPECT_EQ(y, kDummy);
  }
  for (double y : {700 + 1.3524 * kR, 700 - 1.3524 * kR}) {
    auto [lon, lat] = Inv(500, y);
    EXPECT_EQ(lon, kDummy);
    EXPECT_EQ(lat, kDummy);
  }
  EXPECT_EQ(sNumErrors_AP(ap_), before);
  // The pole line itself is the last interval's end.
  auto pole = Fwd(130.0, 90.0);
  EXPECT_NEAR(pole.second, 700 + 1.3523 * kR, 1e-4);
  EXPECT_NEAR(pole.first, 500 + 0.5322 * kR * 100 * 0.8487 * kPi / 180, 1e-4);
  // Longitudes are reduced about the central meridian.
  auto a = Fwd(30.0 + 190.0, 20.0);
  auto b = Fwd(30.0 - 170.0, 20.0);
  EXPECT_NEAR(a.first, b.first, 1e-4);
  EXPECT_EQ(a.second, b.second);
  auto huge = Fwd(1e300, 20.0);
  EXPECT_TRUE(std::isfinite(huge.first));
}

// The sphere is fixed whatever the datum, and its radius is written into
// the system.
TEST_F(RobinsonTest, FixedSphere) {
  MakeWorld(kWGS84, 0, 0, 0);
  auto a = Fwd(33.0, 44.0);
  MakeWorld(kInternational, 0, 0, 0);
  EXPECT_EQ(Fwd(33.0, 44.0), a);
  IPJDEF def;
  GetDef_IPJ(ipj_, &def);
  double radius = def.Radius;
  EXPECT_EQ(radius, 6371000.0);
}

}  // namespace
