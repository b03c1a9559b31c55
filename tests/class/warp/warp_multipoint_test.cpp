// Warps of the multipoint types: the fit and its networks, conversion
// inside and outside the networks, the control points handed back, copies,
// comparison, the inverse, damaged network pairs, and a coordinate
// system's reverse multipoint warp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <tuple>

#include "ipj/ipj.h"
#include "mp/mp.h"
#include "tin/tin.h"
#include "vv/vv.h"
#include "warp_fixture.h"

namespace {

using namespace warp_test;

struct NodeList {
  std::vector<double> x, y, z;
};

class WarpMultipointTest : public WarpTest {
protected:
  std::vector<double> Values(VV *vv) {
    std::vector<double> out(static_cast<size_t>(Len_VV(vv)));
    if (!out.empty()) {
      EXPECT_EQ(Getr_VV(vv, 0, Len_VV(vv), out.data(), kDouble_GS), 0);
    }
    return out;
  }
  VV *Vector(const std::vector<double> &values) {
    VV *vv = hCreat_VV(ap_, kDouble_GS, static_cast<int32_t>(values.size()));
    if (!values.empty()) {
      EXPECT_EQ(Setr_VV(vv, 0, static_cast<int32_t>(values.size()), values.data(), kDouble_GS), 0);
    }
    return vv;
  }
  NodeList Nodes(TIN *tin) {
    VV *x = hCreat_VV(ap_, kDouble_GS, 0), *y = hCreat_VV(ap_, kDouble_GS, 0), *z = hCreat_VV(ap_, kDouble_GS, 0);
    EXPECT_EQ(sGetNodes_TIN(tin, x, y, z), 0);
    NodeList out{Values(x), Values(y), Values(z)};
    Destr_VV(x);
    Destr_VV(y);
    Destr_VV(z);
    return out;
  }
  // A network of the points with values, made outside any warp.
  TIN *Network(const std::vector<double> &x, const std::vector<double> &y, const std::vector<double> &z) {
    VV *vx = Vector(x), *vy = Vector(y), *vz = Vector(z);
    TIN *tin = hCreat_TIN(ap_, vx, vy, vz);
    EXPECT_NE(tin, nullptr);
    Destr_VV(vx);
    Destr_VV(vy);
    Destr_VV(vz);
    return tin;
  }
  // Converts the points through the warp; the status must be 0.
  std::pair<std::vector<double>, std::vector<double>> Convert(WARP *warp, std::vector<double> x,
                                                               std::vector<double> y) {
    EXPECT_EQ(sConvertArrayXYZ_WARP(warp, x.data(), y.data(), nullptr, static_cast<int32_t>(x.size())), 0)
        << LastError();
    return {x, y};
  }
  // The points in the networks' node order: ascending in input X.
  static std::vector<WARP_POINT> ByInputX(std::vector<WARP_POINT> points) {
    std::stable_sort(points.begin(), points.end(),
                     [](const WARP_POINT &a, const WARP_POINT &b) { return a.xi < b.xi; });
    return points;
  }
  // Seeded scattered control points with a smooth, not affine, mapping.
  static std::vector<WARP_POINT> Scattered(int n, uint32_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> spread(0.0, 1000.0);
    std::vector<WARP_POINT> points;
    for (int k = 0; k < n; ++k) {
      const double x = 5000 + spread(random), y = -300 + spread(random);
      points.push_back(
          {x, y, 12 + 1.01 * x + 0.02 * y + 3 * std::sin(x / 150), 7 - 0.03 * x + y + 2 * std::cos(y / 90)});
    }
    return points;
  }
};

// Three points give networks of nine nodes: the points ascending in X,
// then the boundary hexagon; each node holds its displacement, and every
// control point converts onto its output.
TEST_F(WarpMultipointTest, ThreePointsGiveNineNodesMappingOntoTheirOutputs) {
  const std::vector<WARP_POINT> points = {{10, 20, 15, 18}, {30, 25, 36, 22}, {18, 40, 21, 47}};
  const std::vector<WARP_POINT> nodes = ByInputX(points);
  for (int32_t type : {warp_type::MULTIPOINT, warp_type::MULTIPOINT_Y}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    WARP *warp = Fit(type, points);
    ASSERT_NE(warp, nullptr);
    EXPECT_EQ(eType_WARP(warp), type);
    EXPECT_EQ(lPoints_WARP(warp), 9);
    double bx[6], by[6];
    ASSERT_EQ(sCalcMPntBoundsWARP(warp, points.data(), 3, bx, by), 0);
    const bool yOnly = type == warp_type::MULTIPOINT_Y;
    EXPECT_EQ(fIsEmpty_TIN(warp->xNetwork), yOnly ? 1 : 0);
    const NodeList ys = Nodes(warp->yNetwork);
    ASSERT_EQ(ys.x.size(), 9u);
    for (size_t k = 0; k < 9; ++k) {
      const double x = k < 3 ? nodes[k].xi : bx[k - 3], y = k < 3 ? nodes[k].yi : by[k - 3];
      EXPECT_EQ(ys.x[k], x) << k;
      EXPECT_EQ(ys.y[k], y) << k;
    }
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(ys.z[k], nodes[k].yo - nodes[k].yi) << k;
    if (!yOnly) {
      const NodeList xs = Nodes(warp->xNetwork);
      EXPECT_EQ(xs.x, ys.x);
      EXPECT_EQ(xs.y, ys.y);
      for (size_t k = 0; k < 3; ++k) EXPECT_EQ(xs.z[k], nodes[k].xo - nodes[k].xi) << k;
    }
    // The trend is the affine fit through the three points in the
    // networks' order (output X kept at the input X for MULTIPOINT_Y), so
    // that the points the warp gives out make the same warp.
    std::vector<WARP_POINT> trendPoints = nodes;
    for (WARP_POINT &p : trendPoints) p.xo = yOnly ? p.xi : p.xo;
    WARP *affine = Fit(warp_type::TRANS3, trendPoints);
    ASSERT_NE(affine, nullptr);
    EXPECT_EQ(std::memcmp(&warp->record, &affine->record, sizeof warp->record), 0);
    Destr_WARP(affine);

    std::vector<double> x, y;
    for (const WARP_POINT &p : points) x.push_back(p.xi), y.push_back(p.yi);
    auto [cx, cy] = Convert(warp, x, y);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(cx[k], yOnly ? points[k].xi : points[k].xo, 1e-12) << k;
      EXPECT_NEAR(cy[k], points[k].yo, 1e-12) << k;
    }
    // So do many points in any order, with a mapping that is not affine.
    const std::vector<WARP_POINT> many = Scattered(60, 41);
    WARP *large = Fit(type, many);
    ASSERT_NE(large, nullptr);
    x.clear(), y.clear();
    for (const WARP_POINT &p : many) x.push_back(p.xi), y.push_back(p.yi);
    std::tie(cx, cy) = Convert(large, x, y);
    for (size_t k = 0; k < many.size(); ++k) {
      EXPECT_NEAR(cx[k], yOnly ? many[k].xi : many[k].xo, 1e-9) << k;
      EXPECT_NEAR(cy[k], many[k].yo, 1e-9) << k;
    }
    Destr_WARP(large);
    Destr_WARP(warp);
  }
}

// Control points that follow one affine map make the multipoint warp that
// map: inside, the natural-neighbour interpolation reproduces the linear
// displacement, outside, the trend is the map itself.  Points that the
// networks count as lying on an edge are interpolated a little way towards
// the triangle's inside: they are left out.
TEST_F(WarpMultipointTest, AffineControlPointsGiveTheAffineMap) {
  std::mt19937_64 random(77);
  std::uniform_real_distribution<double> spread(-500.0, 500.0);
  auto map = [](double x, double y) { return std::pair{100 + 0.98 * x - 0.2 * y, -40 + 0.21 * x + 1.03 * y}; };
  std::vector<WARP_POINT> points;
  for (int k = 0; k < 40; ++k) {
    const double x = spread(random), y = spread(random);
    const auto [u, v] = map(x, y);
    points.push_back({x, y, u, v});
  }
  WARP *warp = Fit(warp_type::MULTIPOINT, points);
  ASSERT_NE(warp, nullptr);
  std::vector<double> x, y;
  for (int k = 0; k < 200; ++k) x.push_back(spread(random) * 0.6), y.push_back(spread(random) * 0.6);
  x.push_back(1e6), y.push_back(-2e6);  // far outside the hexagon
  auto [cx, cy] = Convert(warp, x, y);
  int onEdge = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    int32_t triangle = -1, edge = -1;
    ASSERT_EQ(sLocateTriangleTIN(warp->yNetwork, x[i], y[i], &triangle), 0);
    if (triangle >= 0 && bOnEdgeTIN(warp->yNetwork, x[i], y[i], triangle, &edge)) {
      ++onEdge;
      continue;
    }
    const auto [u, v] = map(x[i], y[i]);
    EXPECT_NEAR(cx[i], u, 1e-9 * std::max(1.0, std::fabs(u))) << i;
    EXPECT_NEAR(cy[i], v, 1e-9 * std::max(1.0, std::fabs(v))) << i;
  }
  EXPECT_LT(onEdge, 40);
  Destr_WARP(warp);
}

// Inside the networks the interpolated displacement moves a point; outside
// (dummy displacement) both coordinates follow the trend, bit for bit the
// affine fit to the control points the warp gives out (in the networks'
// order, each output the input plus its displacement, output X the input
// X for MULTIPOINT_Y), so that the points it gives out make the same warp.
// MULTIPOINT_Y keeps X inside.
TEST_F(WarpMultipointTest, InsideInterpolatedOutsideTrendAndYOnlyKeepsX) {
  const std::vector<WARP_POINT> points = Scattered(30, 5);
  const std::vector<double> inX = {5100, 5500, 5900, 5321.5}, inY = {-200, 200, 600, 111.25};
  const std::vector<double> outX = {-1e5, 5500, 9e6}, outY = {0, 1e7, -3e5};
  for (int32_t type : {warp_type::MULTIPOINT, warp_type::MULTIPOINT_Y}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    WARP *warp = Fit(type, points);
    ASSERT_NE(warp, nullptr);
    auto [ix, iy] = Convert(warp, inX, inY);
    for (size_t i = 0; i < inX.size(); ++i) {
      if (type == warp_type::MULTIPOINT_Y) {
        EXPECT_EQ(ix[i], inX[i]) << i;
      } else {
        EXPECT_NE(ix[i], inX[i]) << i;
      }
      EXPECT_NE(iy[i], inY[i]) << i;
      // Near the fitted surface, well away from the far trend.
      EXPECT_NEAR(iy[i], 7 - 0.03 * inX[i] + inY[i], 3.5) << i;
    }
    auto [ox, oy] = Convert(warp, outX, outY);
    std::vector<double> tx = outX, ty = outY;
    int32_t n = 0;
    WARP_POINT *given = nullptr;
    ASSERT_EQ(sLoadMultiPoints_WARP(warp, &n, &given), 0);
    ASSERT_EQ(n, 30);
    WARP *trend = Fit(warp_type::TRANS3, std::vector<WARP_POINT>(given, given + n));
    Free_MP(hGethMP_AP(ap_), given);
    ASSERT_NE(trend, nullptr);
    ASSERT_EQ(sConvertArrayXYZ_WARP(trend, tx.data(), ty.data(), nullptr, 3), 0);
    Destr_WARP(trend);
    for (size_t i = 0; i < outX.size(); ++i) {
      EXPECT_TRUE(SameBits(ox[i], tx[i]) && SameBits(oy[i], ty[i])) << i;
    }
    Destr_WARP(warp);
  }
}

// Dummy points pass unchanged with their Z, Z is never touched, n = 0 does
// nothing, and the vector form converts like the array form.
TEST_F(WarpMultipointTest, DummiesZAndVectors) {
  WARP *warp = Fit(warp_type::MULTIPOINT, Scattered(12, 9));
  ASSERT_NE(warp, nullptr);
  double x[4] = {kDummy, 5400, 5500, 5600}, y[4] = {0, kDummy, 100, 200}, z[4] = {1, 2, kDummy, 4};
  ASSERT_EQ(sConvertArrayXYZ_WARP(warp, x, y, z, 4), 0);
  EXPECT_EQ(x[0], kDummy);
  EXPECT_EQ(y[0], 0);
  EXPECT_EQ(x[1], 5400);
  EXPECT_EQ(y[1], kDummy);
  EXPECT_NE(x[2], 5500);
  EXPECT_EQ(z[0], 1);
  EXPECT_EQ(z[2], kDummy);
  EXPECT_EQ(z[3], 4);
  EXPECT_EQ(sConvertArrayXYZ_WARP(warp, x, y, z, 0), 0);
  EXPECT_EQ(sConvertXYZMPntWARP(warp, nullptr, nullptr, 0), 0);

  const std::vector<double> px = {5400, 5500, 5600, kDummy}, py = {0, 100, 200, 5};
  VV *vx = Vector(px), *vy = Vector(py);
  ASSERT_EQ(sConvertVVMPntWARP(warp, vx, vy), 0);
  auto [ax, ay] = Convert(warp, px, py);
  EXPECT_EQ(Values(vx), ax);
  EXPECT_EQ(Values(vy), ay);
  Destr_VV(vx);
  Destr_VV(vy);
  // The inverse conversion is refused before any point moves.
  double u = 5400, v = 0;
  EXPECT_EQ(sInvertArrayXYZ_WARP(warp, &u, &v, nullptr, 1), 1);
  EXPECT_EQ(LastError(), 21760);
  EXPECT_EQ(u, 5400);
  ClearErr_AP(ap_);
  Destr_WARP(warp);
}

// The control points come back as the networks' nodes (boundary included)
// up to the capacity, and without the boundary from the loader; MULTIPOINT_Y
// outputs keep the input X.
TEST_F(WarpMultipointTest, ControlPointsBack) {
  const std::vector<WARP_POINT> points = ByInputX(Scattered(8, 3));
  for (int32_t type : {warp_type::MULTIPOINT, warp_type::MULTIPOINT_Y}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    WARP *warp = Fit(type, points);
    ASSERT_NE(warp, nullptr);
    const bool yOnly = type == warp_type::MULTIPOINT_Y;
    std::vector<WARP_POINT> got(20);
    int32_t kind = 0, count = -1;
    ASSERT_EQ(sGet_WARP(warp, &kind, &count, got.data(), 20), 0);
    EXPECT_EQ(kind, type);
    ASSERT_EQ(count, 14);
    ASSERT_EQ(sGet_WARP(warp, &kind, &count, got.data(), 5), 0);
    EXPECT_EQ(count, 5);
    ASSERT_EQ(sGet_WARP(warp, &kind, &count, nullptr, 0), 0);
    EXPECT_EQ(count, 0);

    int32_t n = 0;
    WARP_POINT *loaded = nullptr;
    ASSERT_EQ(sLoadMultiPoints_WARP(warp, &n, &loaded), 0);
    ASSERT_EQ(n, 8);
    for (int32_t k = 0; k < n; ++k) {
      EXPECT_EQ(loaded[k].xi, points[k].xi);
      EXPECT_EQ(loaded[k].yi, points[k].yi);
      if (yOnly) {
        EXPECT_EQ(loaded[k].xo, points[k].xi);
      } else {
        EXPECT_NEAR(loaded[k].xo, points[k].xo, 1e-9);
      }
      EXPECT_NEAR(loaded[k].yo, points[k].yo, 1e-9);
    }
    Free_MP(hGethMP_AP(ap_), loaded);
    Destr_WARP(warp);
  }
}

// Points with a missing or non-finite coordinate stay out of both networks
// alike; fewer than three usable points are too few.
TEST_F(WarpMultipointTest, UnusablePointsStayOut) {
  const double nan = std::nan("");
  std::vector<WARP_POINT> points = {{0, 0, 1, 1},      {10, 0, 11, 2},       {0, 10, 1, 12},
                                    {5, 5, kDummy, 7}, {6, 6, 7, kDummy},    {kDummy, 1, 2, 3},
                                    {2, nan, 3, 4},    {3, 3, INFINITY, 4}};
  WARP *warp = Fit(warp_type::MULTIPOINT, points);
  ASSERT_NE(warp, nullptr);
  EXPECT_EQ(lNodes_TIN(warp->xNetwork), 9);
  EXPECT_EQ(lNodes_TIN(warp->yNetwork), 9);
  int32_t n = 0;
  WARP_POINT *loaded = nullptr;
  ASSERT_EQ(sLoadMultiPoints_WARP(warp, &n, &loaded), 0);
  EXPECT_EQ(n, 3);
  Free_MP(hGethMP_AP(ap_), loaded);
  Destr_WARP(warp);
  // MULTIPOINT_Y does not use the output X: a dummy there is no loss.
  warp = Fit(warp_type::MULTIPOINT_Y, {{0, 0, kDummy, 1}, {10, 0, 11, 2}, {0, 10, 1, 12}});
  ASSERT_NE(warp, nullptr);
  EXPECT_EQ(lPoints_WARP(warp), 9);
  Destr_WARP(warp);

  ClearErr_AP(ap_);
  points.erase(points.begin() + 2);
  EXPECT_EQ(hCreat_WARP(ap_, warp_type::MULTIPOINT, static_cast<int32_t>(points.size()), points.data()), nullptr);
  EXPECT_EQ(LastError(), 21761);
  ClearErr_AP(ap_);
  // Points on one line have no trend.
  const std::vector<WARP_POINT> line = {{0, 0, 1, 1}, {1, 1, 2, 2}, {2, 2, 3, 3}, {3, 3, 4, 5}};
  EXPECT_EQ(hCreat_WARP(ap_, warp_type::MULTIPOINT, 4, line.data()), nullptr);
  EXPECT_EQ(LastError(), 21748);
  ClearErr_AP(ap_);
  // Coordinates whose boundary overflows make no storable network.
  const std::vector<WARP_POINT> huge = {{-1e308, 0, 0, 0}, {1e308, 0, 1, 1}, {0, 1e308, 2, 2}};
  EXPECT_EQ(hCreat_WARP(ap_, warp_type::MULTIPOINT_Y, 3, huge.data()), nullptr);
  EXPECT_EQ(LastError(), 21748);
  ClearErr_AP(ap_);
}

// A copy owns networks of its own equal to the source's: it compares
// equal, has the same checksum and converts bit for bit alike after the
// source is gone; clearing drops the networks.
TEST_F(WarpMultipointTest, CopiesCompareAndClear) {
  const std::vector<WARP_POINT> points = Scattered(20, 11);
  const std::vector<double> x = {5100, 5500, 5900, -1e5}, y = {-200, 200, 600, 3};
  for (int32_t type : {warp_type::MULTIPOINT, warp_type::MULTIPOINT_Y}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    WARP *source = Fit(type, points);
    ASSERT_NE(source, nullptr);
    auto [sx, sy] = Convert(source, x, y);
    WARP *copy = Fit(warp_type::TRANS1, {{0, 0, 1, 1}});
    ASSERT_EQ(sCopy_WARP(copy, source), 0);
    EXPECT_EQ(eType_WARP(copy), type);
    EXPECT_EQ(fCompare_WARP(copy, source, 0), 1);
    EXPECT_EQ(ulCRC_WARP(copy, 0), ulCRC_WARP(source, 0));
    EXPECT_NE(copy->yNetwork, source->yNetwork);
    EXPECT_EQ(std::memcmp(&copy->record, &source->record, sizeof copy->record), 0);
    Destr_WARP(source);
    auto [cx, cy] = Convert(copy, x, y);
    for (size_t i = 0; i < x.size(); ++i) EXPECT_TRUE(SameBits(cx[i], sx[i]) && SameBits(cy[i], sy[i])) << i;

    // Another fit, the other type, and the plain trend all differ.
    std::vector<WARP_POINT> moved = points;
    moved[4].yo += 0.5;
    WARP *other = Fit(type, moved);
    WARP *otherType =
        Fit(type == warp_type::MULTIPOINT ? warp_type::MULTIPOINT_Y : warp_type::MULTIPOINT, points);
    WARP *trend = Fit(warp_type::TRANS3, points);
    for (WARP *w : {other, otherType, trend}) {
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(fCompare_WARP(copy, w, 0), 0);
      EXPECT_NE(ulCRC_WARP(copy, 0), ulCRC_WARP(w, 0));
      Destr_WARP(w);
    }
    ClearWARP(copy);
    EXPECT_EQ(eType_WARP(copy), warp_type::NONE);
    EXPECT_EQ(copy->xNetwork, nullptr);
    EXPECT_EQ(copy->yNetwork, nullptr);
    EXPECT_EQ(lPoints_WARP(copy), 0);
    Destr_WARP(copy);
  }
}

// The inverse is fitted to the control points with input and output
// traded: it takes every output back onto its input.
TEST_F(WarpMultipointTest, InverseTakesOutputsBack) {
  const std::vector<WARP_POINT> points = Scattered(25, 21);
  for (int32_t type : {warp_type::MULTIPOINT, warp_type::MULTIPOINT_Y}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    WARP *warp = Fit(type, points);
    ASSERT_NE(warp, nullptr);
    WARP *inverse = hCreatInverse_WARP(warp);
    ASSERT_NE(inverse, nullptr) << LastError();
    EXPECT_EQ(eType_WARP(inverse), type);
    EXPECT_EQ(lPoints_WARP(inverse), 31);
    int32_t n = 0;
    WARP_POINT *back = nullptr;
    ASSERT_EQ(sLoadMultiPoints_WARP(inverse, &n, &back), 0);
    ASSERT_EQ(n, 25);
    // The inverse's nodes ascend in its input X, the forward outputs.
    std::vector<WARP_POINT> traded;
    for (const WARP_POINT &p : points)
      traded.push_back({type == warp_type::MULTIPOINT ? p.xo : p.xi, p.yo, p.xi, p.yi});
    traded = ByInputX(traded);
    for (int32_t k = 0; k < n; ++k) {
      EXPECT_NEAR(back[k].xi, traded[k].xi, 1e-9);
      EXPECT_NEAR(back[k].yi, traded[k].yi, 1e-9);
      EXPECT_NEAR(back[k].xo, traded[k].xo, 1e-9);
      EXPECT_NEAR(back[k].yo, traded[k].yo, 1e-9);
    }
    Free_MP(hGethMP_AP(ap_), back);
    Destr_WARP(inverse);
    Destr_WARP(warp);
  }
}

// Networks that are not a sound pair give 1 with 25301 from the loader,
// and no inverse, never an assertion.
TEST_F(WarpMultipointTest, UnsoundNetworkPairsAreRefusedByTheLoader) {
  const std::vector<double> x = {0, 10, 0, 10, 5, 3, 7, 2}, y = {0, 0, 10, 10, 5, 8, 1, 6};
  const std::vector<double> z(8, 1.0);
  std::vector<double> nudged = x;
  nudged[5] += 1e-6;
  struct Case {
    const char *name;
    int32_t type;
    std::function<TIN *()> xs, ys;
  };
  const auto first = [&](size_t n) {
    return std::vector<double>(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
  };
  const auto firstY = [&](size_t n) {
    return std::vector<double>(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
  };
  const Case cases[] = {
      {"node counts differ", warp_type::MULTIPOINT, [&] { return Network(x, y, z); },
       [&] { return Network(first(7), firstY(7), std::vector<double>(7, 1.0)); }},
      {"coordinates differ", warp_type::MULTIPOINT, [&] { return Network(x, y, z); },
       [&] { return Network(nudged, y, z); }},
      {"six nodes", warp_type::MULTIPOINT, [&] { return Network(first(6), firstY(6), std::vector<double>(6, 1.0)); },
       [&] { return Network(first(6), firstY(6), std::vector<double>(6, 1.0)); }},
      {"six nodes, Y only", warp_type::MULTIPOINT_Y, [&] { return hCreatEmpty_TIN(ap_); },
       [&] { return Network(first(6), firstY(6), std::vector<double>(6, 1.0)); }},
      {"empty X network of a MULTIPOINT warp", warp_type::MULTIPOINT, [&] { return hCreatEmpty_TIN(ap_); },
       [&] { return Network(x, y, z); }},
      {"Y network without values", warp_type::MULTIPOINT_Y, [&] { return hCreatEmpty_TIN(ap_); },
       [&] {
         VV *vx = Vector(x), *vy = Vector(y);
         TIN *tin = hCreat_TIN(ap_, vx, vy, nullptr);
         Destr_VV(vx);
         Destr_VV(vy);
         return tin;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WARP *warp = hCreatWARP(ap_);
    warp->Type = c.type;
    warp->xNetwork = c.xs();
    warp->yNetwork = c.ys();
    ASSERT_NE(warp->xNetwork, nullptr);
    ASSERT_NE(warp->yNetwork, nullptr);
    ClearErr_AP(ap_);
    static WARP_POINT sentinel;
    int32_t n = 99;
    WARP_POINT *points = &sentinel;
    EXPECT_EQ(sLoadMultiPoints_WARP(warp, &n, &points), 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(points, nullptr);
    EXPECT_EQ(LastError(), 25301);
    EXPECT_EQ(LastParm("%1"), "WARP");
    EXPECT_EQ(hCreatInverse_WARP(warp), nullptr);
    Destr_WARP(warp);
  }
  // The same nodes, valued, are a sound pair.
  WARP *warp = hCreatWARP(ap_);
  warp->Type = warp_type::MULTIPOINT;
  warp->xNetwork = Network(x, y, z);
  warp->yNetwork = Network(x, y, z);
  int32_t n = 0;
  WARP_POINT *points = nullptr;
  ASSERT_EQ(sLoadMultiPoints_WARP(warp, &n, &points), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(points[1].xo, 11);
  EXPECT_EQ(points[1].yo, 1);
  Free_MP(hGethMP_AP(ap_), points);
  Destr_WARP(warp);
  ClearErr_AP(ap_);
}

// A coordinate system's reverse MULTIPOINT_Y warp is fitted with only the
// two Y values of each point exchanged: it takes (x, output y) back to
// (x, input y).  MULTIPOINT trades the whole pairs.
TEST_F(WarpMultipointTest, CoordinateSystemReverseMultipointWarps) {
  const std::vector<WARP_POINT> points = Scattered(15, 31);
  for (int32_t type : {warp_type::MULTIPOINT_Y, warp_type::MULTIPOINT}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    IPJ *ipj = hCreat_IPJ(ap_);
    ASSERT_NE(ipj, nullptr);
    ASSERT_EQ(sAddWarp_IPJ(ipj, type, static_cast<int32_t>(points.size()), points.data()), 0) << LastError();
    const bool yOnly = type == warp_type::MULTIPOINT_Y;
    for (const WARP_POINT &p : points) {
      double x = p.xi, y = p.yi, z = 0;
      ASSERT_EQ(sConvertWarpArrayFor_IPJ(ipj, &x, &y, &z, 1), 0);
      const double xo = yOnly ? p.xi : p.xo;
      EXPECT_NEAR(x, xo, 1e-9);
      EXPECT_NEAR(y, p.yo, 1e-9);
      x = xo, y = p.yo;
      ASSERT_EQ(sConvertWarpArrayRev_IPJ(ipj, &x, &y, &z, 1), 0);
      EXPECT_NEAR(x, p.xi, 1e-9);
      EXPECT_NEAR(y, p.yi, 1e-9);
    }
    Destr_IPJ(ipj);
  }
}

}  // namespace
