// Lambert conformal conic (one and two parallels), Albers, equidistant
// conic, polyconic and Mercator against PROJ's lcc, aea, eqdc, poly and
// merc with the same ellipsoid, on seeded points over each system's area;
// and every finite input leaving the dispatchers finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "conic_fixture.h"
#include "proj_oracle.h"

namespace {

using namespace conic_test;

constexpr double N = kDummy;

// clang-format off
const System kSystems[] = {
    {"LCC1 at 45N, k0 0.9996, WGS 84", kLCC1, 6378137.0, kWGS84,
     {45, -100, N, N, 0.9996, 500000, 200000, N}, 30, {15, 80}},
    {"LCC1 at 18N, Clarke 1866", kLCC1, 6378206.4, kClarke1866,
     {18, -77, N, N, 1.0, 250000, 150000, N}, 20, {0, 40}},
    {"LCC1 southern at 35S, k0 0.99, International 1924", kLCC1, 6378388.0, kIntl1924,
     {-35, 147, N, N, 0.99, 1000000, 5000000, N}, 25, {-75, -5}},
    {"LCC2 33/45 origin 23N 96W, Clarke 1866", kLCC2, 6378206.4, kClarke1866,
     {33, 45, 23, -96, N, 0, 0, N}, 35, {10, 75}},
    {"LCC2 southern 10S/40S origin 25S 135E, GRS 80", kLCC2, 6378137.0, kGRS80,
     {-10, -40, -25, 135, N, 300000, 5000000, N}, 30, {-75, 10}},
    {"LCC2 49/44 origin 46.5N 3E, GRS 80", kLCC2, 6378137.0, kGRS80,
     {49, 44, 46.5, 3, N, 700000, 6600000, N}, 15, {35, 60}},
    {"LCC2 on a sphere (e2 = 0)", kLCC2, 6371000.0, 0.0,
     {20, 60, 40, 10, N, 0, 0, N}, 40, {0, 85}},
    {"AEAC 29.5/45.5 origin 23N 96W, GRS 80", kAEAC, 6378137.0, kGRS80,
     {29.5, 45.5, 23, -96, N, 0, 0, N}, 40, {5, 80}},
    {"AEAC southern 18S/36S origin 0 132E, GRS 80", kAEAC, 6378137.0, kGRS80,
     {-18, -36, 0, 132, N, 0, 10000000, N}, 30, {-80, 0}},
    {"AEAC one parallel 40N, origin 30N 20E, WGS 84", kAEAC, 6378137.0, kWGS84,
     {40, 40, 30, 20, N, 100000, 0, N}, 30, {0, 85}},
    {"AEAC on a sphere (e2 = 0)", kAEAC, 6371000.0, 0.0,
     {20, 50, 0, -40, N, 0, 0, N}, 40, {-30, 85}},
    {"AEAC nearly a sphere (e2 = 1e-8)", kAEAC, 6371000.0, 1e-4,
     {20, 50, 0, -40, N, 0, 0, N}, 40, {-30, 85}},
    {"EC 20/60 origin 40N 96W, WGS 84", kEC, 6378137.0, kWGS84,
     {20, 60, 40, -96, N, 0, 0, N}, 40, {0, 85}},
    {"EC southern 20S/45S origin 30S 25E, Bessel", kEC, 6377397.155, kBessel,
     {-20, -45, -30, 25, N, 1000000, 1000000, N}, 30, {-85, 0}},
    {"EC one parallel 50N, International 1924", kEC, 6378388.0, kIntl1924,
     {50, 50, 50, 10, N, 0, 0, N}, 30, {20, 85}},
    {"EC on a sphere (e2 = 0)", kEC, 6371000.0, 0.0,
     {30, 60, 45, 0, N, 0, 0, N}, 40, {0, 85}},
    {"POLY origin 0 96W, Clarke 1866", kPOLY, 6378206.4, kClarke1866,
     {0, -96, N, N, N, 0, 0, N}, 30, {-80, 80}},
    {"POLY origin 30N 75E, WGS 84", kPOLY, 6378137.0, kWGS84,
     {30, 75, N, N, N, 500000, 1000000, N}, 30, {-60, 85}},
    {"POLY origin 20S 50W on a sphere (e2 = 0)", kPOLY, 6371000.0, 0.0,
     {-20, -50, N, N, N, 0, 0, N}, 30, {-85, 60}},
    {"MERC1 true scale on the equator, WGS 84", kMERC1, 6378137.0, kWGS84,
     {0, 0, N, N, 1.0, 0, 0, N}, 179, {-85, 85}},
    {"MERC1 true scale at 45N (SF 0.5 not used), WGS 84", kMERC1, 6378137.0, kWGS84,
     {45, 110, N, N, 0.5, 300000, 2000000, N}, 179, {-85, 85}},
    {"MERC1 true scale at 20S, Bessel", kMERC1, 6377397.155, kBessel,
     {-20, -60, N, N, 1.0, 0, 0, N}, 179, {-85, 85}},
    {"MERC1 on a sphere (e2 = 0)", kMERC1, 6371000.0, 0.0,
     {10, 20, N, N, 1.0, 0, 0, N}, 179, {-85, 85}},
};
// clang-format on

// Forward tolerances: the methods whose meridian distance is a series to
// e2^3 (EC, POLY) get 3 mm, the others 1 mm.
double ForwardTolerance(const System &s) { return s.type == kEC || s.type == kPOLY ? 0.003 : 0.001; }
// The truncated latitude series of the conics and the Mercator are held to
// 3 mm, the polyconic's iteration to 5 mm within 20 degrees of its central
// meridian, the equator included.
double InverseTolerance(const System &s) { return s.type == kPOLY ? 0.005 : 0.003; }
double InverseReach(const System &s) { return s.type == kPOLY ? 20.0 : s.dlon; }

constexpr int kPoints = 500;

TEST_F(ConicTest, ForwardAndInverseAgreeWithProj) {
  Random random(0x5eed0001);
  for (const System &s : kSystems) {
    SCOPED_TRACE(s.what);
    SCOPED_TRACE(Proj(s));
    double lon0 = CentralMeridian(s);
    std::vector<double> lon, lat;
    for (int i = 0; i < kPoints; ++i) {
      lon.push_back(lon0 + random.In(-s.dlon, s.dlon));
      lat.push_back(random.In(s.lat[0], s.lat[1]));
    }
    std::vector<double> x = lon, y = lat, px = lon, py = lat;
    Forward(s, x, y);
    ASSERT_TRUE(proj_oracle::Forward(Proj(s), px, py));
    double worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      ASSERT_TRUE(std::isfinite(px[i])) << lon[i] << " " << lat[i];
      double d = std::hypot(x[i] - px[i], y[i] - py[i]);
      if (d > worst) worst = d, at = i;
    }
    EXPECT_LT(worst, ForwardTolerance(s)) << "at " << lon[at] << " " << lat[at];

    // Both inverses of PROJ's grid coordinates.
    std::vector<double> ix, iy;
    std::vector<double> wantLon, wantLat;
    for (size_t i = 0; i < x.size(); ++i)
      if (std::fabs(lon[i] - lon0) <= InverseReach(s)) {
        ix.push_back(px[i]);
        iy.push_back(py[i]);
        wantLon.push_back(lon[i]);
        wantLat.push_back(lat[i]);
      }
    std::vector<double> gx = ix, gy = iy, qx = ix, qy = iy;
    Inverse(s, gx, gy);
    ASSERT_TRUE(proj_oracle::Inverse(Proj(s), qx, qy));
    worst = 0;
    for (size_t i = 0; i < gx.size(); ++i) {
      double d = Apart(gx[i], gy[i], qx[i], qy[i]) / InverseTolerance(s);
      if (d > worst) worst = d, at = i;
      // And PROJ's own round trip lands where it started.
      ASSERT_LT(Apart(qx[i], qy[i], wantLon[i], wantLat[i]), 1e-3);
    }
    EXPECT_LT(worst, 1.0) << "at " << wantLon[at] << " " << wantLat[at] << ", in units of its tolerance";
  }
}

// Inputs of every magnitude, inside and far outside each method's area,
// never come back as infinities or NaN: a point without a value is the
// dummy pair.
TEST_F(ConicTest, FiniteInputsGiveFiniteOutputs) {
  const double kSpecial[] = {0.0,     -0.0,     90.0,     -90.0, 180.0, -180.0, 360.0,  1e-300, -1e-300,
                             89.9999, -89.9999, 1e6,      -1e6,  1e15,  -1e15,  1e300,  -1e300, 5e307,
                             -5e307,  1.7e308,  -1.7e308, 45.0,  1e-12, 270.0,  -720.5, 1e7,    -2e7};
  Random random(0x5eed0002);
  auto pick = [&]() {
    double u = random.Unit();
    if (u < 0.4) return kSpecial[static_cast<size_t>(random.Unit() * std::size(kSpecial))];
    if (u < 0.7) return random.In(-200.0, 200.0);
    if (u < 0.9) return random.In(-3e7, 3e7);
    return std::ldexp(random.In(-1.0, 1.0), static_cast<int>(random.In(-1000.0, 1000.0)));
  };
  for (const System &s : kSystems) {
    SCOPED_TRACE(s.what);
    std::vector<double> x(2000), y(2000);
    for (size_t i = 0; i < x.size(); ++i) {
      x[i] = pick();
      y[i] = pick();
    }
    std::vector<double> fx = x, fy = y, ix = x, iy = y;
    Forward(s, fx, fy);
    Inverse(s, ix, iy);
    for (size_t i = 0; i < x.size(); ++i) {
      ASSERT_TRUE(std::isfinite(fx[i]) && std::isfinite(fy[i])) << "forward of " << x[i] << " " << y[i];
      ASSERT_TRUE(std::isfinite(ix[i]) && std::isfinite(iy[i])) << "inverse of " << x[i] << " " << y[i];
      ASSERT_EQ(fx[i] == kDummy, fy[i] == kDummy);
      ASSERT_EQ(ix[i] == kDummy, iy[i] == kDummy);
    }
  }
}

}  // namespace
