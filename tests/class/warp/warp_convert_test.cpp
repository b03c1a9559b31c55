// Warps: point conversion of every type, dummies, the logarithm's limits,
// the quadrilateral's corners and edges, and the exact inverses.
#include <gtest/gtest.h>

#include <cmath>

#include "warp_fixture.h"

namespace {

using namespace warp_test;

using WarpConvertTest = WarpTest;

// Control points as (xi, yi, xo, yo): the corners of a 4 by 3 rectangle, sent to a skewed
// quadrilateral.
const std::vector<WARP_POINT> kQuad = {{0, 0, 10, 20}, {4, 0, 18, 21}, {4, 3, 17, 27}, {0, 3, 9, 26}};

TEST_F(WarpConvertTest, DummyPointsPassUnchangedWithTheirZ) {
  // One warp of each kind: none, matrix, logarithm of x and y, and the four fitted types.
  std::vector<WARP *> warps = {hCreatWARP(ap_)};
  MATRIX m;
  SetRotation_MATRIX(&m, 10, 20, 30);
  warps.push_back(hCreatMatrix_WARP(ap_, &m));
  warps.push_back(hCreatLog_WARP(ap_, 1, 1));
  for (int32_t type : {warp_type::TRANS1, warp_type::TRANS2, warp_type::TRANS3, warp_type::QUAD})
    warps.push_back(Fit(type, kQuad));
  for (WARP *warp : warps) {
    ASSERT_NE(warp, nullptr);
    SCOPED_TRACE(testing::Message() << "type " << warp->Type);
    // Point 0 has a dummy x, point 1 a dummy y, and point 2 both; every z must survive unchanged.
    double x[3] = {kDummy, 1, kDummy}, y[3] = {2, kDummy, kDummy}, z[3] = {3, 4, 5};
    ASSERT_EQ(sConvertArrayXYZ_WARP(warp, x, y, z, 3), 0);
    EXPECT_EQ(x[0], kDummy);
    EXPECT_EQ(y[0], 2);
    EXPECT_EQ(x[1], 1);
    EXPECT_EQ(y[1], kDummy);
    EXPECT_EQ(z[0], 3);
    EXPECT_EQ(z[1], 4);
    EXPECT_EQ(z[2], 5);
    // The quadrilateral and the matrix are skipped here because their inverse conversion fails
    // with 21760.
    if (warp->Type != warp_type::QUAD && warp->Type != warp_type::MATRIX) {
      ASSERT_EQ(sInvertArrayXYZ_WARP(warp, x, y, z, 3), 0);
      EXPECT_EQ(x[0], kDummy);
      EXPECT_EQ(y[1], kDummy);
    }
    // Nothing to convert succeeds.
    EXPECT_EQ(sConvertArrayXYZ_WARP(warp, nullptr, nullptr, nullptr, 0), 0);
  }
  for (WARP *warp : warps) Destr_WARP(warp);
}

TEST_F(WarpConvertTest, MatrixUsesZeroForAMissingZ) {
  MATRIX m;
  SetRotation_MATRIX(&m, 30, 0, 0);  // about x: z feeds y
  m.m[3][0] = 1;
  WARP *warp = hCreatMatrix_WARP(ap_, &m);
  ASSERT_NE(warp, nullptr);
  // A dummy z counts as 0: point 0 (dummy z) and point 1 (z of 0) must give the same x and y,
  // while z[0] keeps its dummy. A null z array must give the same x and y again.
  double x[2] = {1, 1}, y[2] = {2, 2}, z[2] = {kDummy, 0};
  ASSERT_EQ(sConvertArrayXYZ_WARP(warp, x, y, z, 2), 0);
  EXPECT_EQ(z[0], kDummy);
  EXPECT_EQ(x[0], x[1]);
  EXPECT_EQ(y[0], y[1]);
  EXPECT_NE(z[1], 0.0);
  double nx = 1, ny = 2;
  ASSERT_EQ(sConvertArrayXYZ_WARP(warp, &nx, &ny, nullptr, 1), 0);
  EXPECT_EQ(nx, x[1]);
  EXPECT_EQ(ny, y[1]);
  // The matrix warp has no inverse conversion.
  ASSERT_EQ(sInvertArrayXYZ_WARP(warp, &nx, &ny, nullptr, 1), 1);
  EXPECT_EQ(LastError(), 21760);
  EXPECT_EQ(nx, x[1]);
  Destr_WARP(warp);
  ClearErr_AP(ap_);
}

TEST_F(WarpConvertTest, LogarithmAndItsLimits) {
  WARP *warp = hCreatLog_WARP(ap_, 1, 0);
  ASSERT_NE(warp, nullptr);
  struct Case {
    double x, log;
  };
  // The forward conversion is log10 clamped to [-32, 32]: 100 gives 2, zero and negatives give
  // -32, and 1e40 gives 32.
  const Case forward[] = {{100, 2}, {1, 0}, {0, -32}, {-5, -32}, {1e-40, -32}, {1e40, 32}, {1e32, 32}};
  for (const Case &c : forward) {
    double x = c.x, y = 7, z = 9;
    ASSERT_EQ(sConvertXYZ_WARP(warp, &x, &y, &z), 0);
    EXPECT_EQ(x, c.log) << c.x;
    EXPECT_EQ(y, 7);
    EXPECT_EQ(z, 9);
  }
  // The inverse is 10 to the power of the value, clamped to the same range: 40 gives 1e32, and -33
  // gives 1e-32.
  const Case backward[] = {{100, 2}, {1e32, 40}, {1e-32, -33}, {1, 0}};
  for (const Case &c : backward) {
    double x = c.log, y = 7;
    ASSERT_EQ(sInvertArrayXYZ_WARP(warp, &x, &y, nullptr, 1), 0);
    EXPECT_EQ(x, c.x) << c.log;
    EXPECT_EQ(y, 7);
  }
  Destr_WARP(warp);
  // Y only.
  warp = hCreatLog_WARP(ap_, 0, 1);
  double x = 1000, y = 1000;
  ASSERT_EQ(sConvertArrayXYZ_WARP(warp, &x, &y, nullptr, 1), 0);
  EXPECT_EQ(x, 1000);
  EXPECT_EQ(y, 3);
  Destr_WARP(warp);
}

TEST_F(WarpConvertTest, QuadrilateralCornersAndEdges) {
  WARP *warp = Fit(warp_type::QUAD, kQuad);
  ASSERT_NE(warp, nullptr);
  for (const WARP_POINT &p : kQuad) {
    double x = p.xi, y = p.yi;
    ASSERT_EQ(sConvertArrayXYZ_WARP(warp, &x, &y, nullptr, 1), 0);
    EXPECT_NEAR(x, p.xo, 1e-12);
    EXPECT_NEAR(y, p.yo, 1e-12);
  }
  // Points on input edge k land on output edge k.
  for (int k = 0; k < 4; ++k) {
    const WARP_POINT &a = kQuad[k], &b = kQuad[(k + 1) % 4];
    for (double t : {0.25, 0.5, 0.8}) {
      double x = a.xi + t * (b.xi - a.xi), y = a.yi + t * (b.yi - a.yi);
      ASSERT_EQ(sConvertArrayXYZ_WARP(warp, &x, &y, nullptr, 1), 0);
      // A zero cross product of the output edge from a to b with the converted point, taken
      // relative to a, means the point lies on that output edge.
      const double cross = (b.xo - a.xo) * (y - a.yo) - (b.yo - a.yo) * (x - a.xo);
      EXPECT_NEAR(cross, 0.0, 1e-9) << "edge " << k << " at " << t;
    }
  }
  // The quadrilateral has no inverse conversion: nothing is touched.
  double x[2] = {1, 2}, y[2] = {3, 4};
  EXPECT_EQ(sInvertArrayXYZ_WARP(warp, x, y, nullptr, 2), 1);
  EXPECT_EQ(LastError(), 21760);
  EXPECT_EQ(x[0], 1);
  EXPECT_EQ(y[1], 4);
  ClearErr_AP(ap_);
  // Output lines that are all parallel: the first point that is not a
  // dummy fails with 21714 and the points after it stay as they were.
  for (int k = 0; k < 4; ++k) warp->record.Ao[k] = 1, warp->record.Bo[k] = 0;
  // Point 0 has a dummy x and is passed over, so point 1 is the one that fails.
  double px[3] = {kDummy, 1, 2}, py[3] = {5, 1, 2};
  EXPECT_EQ(sConvertArrayXYZ_WARP(warp, px, py, nullptr, 3), 1);
  EXPECT_EQ(LastError(), 21714);
  EXPECT_EQ(px[1], 1);
  EXPECT_EQ(px[2], 2);
  EXPECT_EQ(py[2], 2);
  Destr_WARP(warp);
  ClearErr_AP(ap_);
}

TEST_F(WarpConvertTest, LinearWarpsInvertExactly) {
  for (int32_t type : {warp_type::TRANS1, warp_type::TRANS2, warp_type::TRANS3}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    WARP *warp = Fit(type, kQuad);
    ASSERT_NE(warp, nullptr);
    // The points span large magnitudes, so the tolerances further down grow with the values.
    double x[3] = {0, -12.5, 1e5}, y[3] = {0, 7.25, -3e4};
    ASSERT_EQ(sConvertArrayXYZ_WARP(warp, x, y, nullptr, 3), 0);
    ASSERT_EQ(sInvertArrayXYZ_WARP(warp, x, y, nullptr, 3), 0);
    EXPECT_NEAR(x[0], 0, 1e-9);
    EXPECT_NEAR(y[1], 7.25, 1e-9);
    EXPECT_NEAR(x[2], 1e5, 1e-9 * 1e5);
    EXPECT_NEAR(y[2], -3e4, 1e-9 * 3e4);
    // A flat warp cannot be inverted: no point changes.
    warp->record.Xcoef[1] = 2 * warp->record.Ycoef[1];
    warp->record.Xcoef[2] = 2 * warp->record.Ycoef[2];
    double kept = x[1];
    EXPECT_EQ(sInvertArrayXYZ_WARP(warp, x, y, nullptr, 3), 1);
    EXPECT_EQ(LastError(), 21760);
    EXPECT_EQ(x[1], kept);
    Destr_WARP(warp);
    ClearErr_AP(ap_);
  }
}

}  // namespace
