// Warps: fitting each type, the point-count and degenerate-point errors,
// the least-squares fit against numpy, copying and the inverse warp.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "../gu/numeric_oracle.h"
#include "warp_fixture.h"

namespace {

using namespace warp_test;

using WarpFitTest = WarpTest;

// Index 0 is the constant and indexes 1 and 2 multiply x and y: Xcoef {100, 1, 0} means x' = 100 +
// x.
void ExpectCoefficients(const WARP *warp, std::array<double, 3> x, std::array<double, 3> y, double tolerance) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(warp->record.Xcoef[i], x[i], tolerance) << "Xcoef " << i;
    EXPECT_NEAR(warp->record.Ycoef[i], y[i], tolerance) << "Ycoef " << i;
  }
}

TEST_F(WarpFitTest, ShiftAndQuarterTurn) {
  // The shift comes from the first point alone: 110 - 10 = 100 and 220 - 20 = 200. The second
  // point is not stored (Xi[1] is the dummy), and a tolerance of 0 asks for exact coefficients.
  WARP *shift = Fit(warp_type::TRANS1, {{10, 20, 110, 220}, {99, 99, 0, 0}});
  ASSERT_NE(shift, nullptr);
  ExpectCoefficients(shift, {100, 1, 0}, {200, 0, 1}, 0);
  EXPECT_EQ(shift->record.Xi[0], 10);
  EXPECT_EQ(shift->record.Xi[1], kDummy);
  Destr_WARP(shift);
  // (0, 0) stays, (1, 0) goes to (0, 1): a quarter turn anticlockwise.
  WARP *turn = Fit(warp_type::TRANS2, {{0, 0, 0, 0}, {1, 0, 0, 1}});
  ASSERT_NE(turn, nullptr);
  ExpectCoefficients(turn, {0, 0, -1}, {0, 1, 0}, 1e-15);
  Destr_WARP(turn);
  // Scale 2, a turn and a shift: both points land on their outputs.
  WARP *similar = Fit(warp_type::TRANS2, {{1, 1, 5, -3}, {4, 5, -3, 3}});
  ASSERT_NE(similar, nullptr);
  double x[2] = {1, 4}, y[2] = {1, 5};
  ASSERT_EQ(sConvertArrayXYZ_WARP(similar, x, y, nullptr, 2), 0);
  EXPECT_DOUBLE_EQ(x[0], 5);
  EXPECT_DOUBLE_EQ(y[0], -3);
  EXPECT_NEAR(x[1], -3, 1e-14);
  EXPECT_NEAR(y[1], 3, 1e-14);
  Destr_WARP(similar);
}

// Each failing fit leaves no warp and exactly its own error.
TEST_F(WarpFitTest, FailingFits) {
  struct Case {
    const char *name;
    int32_t type;
    std::vector<WARP_POINT> points;
    int16_t error;
  };
  // Each type has its own code: 21711 for a shift with no points, 21712 for a rotation without two
  // distinct inputs, 21713 for an affine fit with fewer than three points, 21748 for collinear
  // inputs, 21714 for a quadrilateral with fewer than four, 21727 for equal neighbours, and 21761
  // for multipoint with two points.
  const Case cases[] = {
      {"shift without points", warp_type::TRANS1, {}, 21711},
      {"rotation with one point", warp_type::TRANS2, {{0, 0, 1, 1}}, 21712},
      {"rotation through one input point twice", warp_type::TRANS2, {{3, 4, 0, 0}, {3, 4, 1, 1}}, 21712},
      {"affine with two points", warp_type::TRANS3, {{0, 0, 1, 1}, {1, 0, 2, 1}}, 21713},
      {"affine on a line", warp_type::TRANS3, {{0, 0, 5, 5}, {1, 1, 6, 7}, {2, 2, 8, 9}}, 21748},
      // y = 3x + c at projected coordinates: on the line up to the rounding
      // of the decimals, then 1e-6 off it over 2 km.
      {"affine on a line at projected coordinates", warp_type::TRANS3,
       {{500000.1, 6000000.3, 500010.1, 5999990.3},
        {500123.7, 6000371.1, 500133.7, 6000361.1},
        {500987.75, 6002963.25, 500997.75, 6002953.25}},
       21748},
      {"affine nearly on a line at projected coordinates", warp_type::TRANS3,
       {{500000.1, 6000000.3, 500010.1, 5999990.3},
        {500123.7, 6000371.1, 500133.7, 6000361.1},
        {502000.1, 6006000.300001, 502010.1, 6005990.3}},
       21748},
      {"quadrilateral with three points", warp_type::QUAD, {{0, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 1}}, 21714},
      {"quadrilateral with equal input neighbours", warp_type::QUAD,
       {{0, 0, 0, 0}, {1, 0, 1, 0}, {1, 0, 1, 1}, {0, 1, 0, 1}}, 21727},
      {"quadrilateral with equal output neighbours", warp_type::QUAD,
       {{0, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}, {0, 1, 0, 1}}, 21727},
      {"multipoint with two points", warp_type::MULTIPOINT, {{0, 0, 0, 0}, {1, 0, 1, 0}}, 21761},
      {"multipoint Y with two points", warp_type::MULTIPOINT_Y, {{0, 0, 0, 0}, {1, 0, 1, 0}}, 21761},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ClearErr_AP(ap_);
    // An earlier record: the collinear fit clears the stack, the others keep it.
    RegistErr_AP(ap_, 25301, "earlier");
    // An empty list still passes a non-null pointer.
    static const WARP_POINT kNone = {};
    WARP *warp = hCreat_WARP(ap_, c.type, static_cast<int32_t>(c.points.size()),
                             c.points.empty() ? &kNone : c.points.data());
    EXPECT_EQ(warp, nullptr);
    EXPECT_EQ(LastError(), c.error);
    // A collinear fit leaves only its own record, so it must clear the earlier one; every other
    // failure adds to it, which makes two.
    EXPECT_EQ(Errors(), c.error == 21748 ? 1 : 2);
    EXPECT_FALSE(LastMessage().empty());
  }
  ClearErr_AP(ap_);
}

// The least-squares affine fit of 5 to 50 points equals numpy's lstsq on
// [1, x, y]; only the first three points are stored.
TEST_F(WarpFitTest, AffineFitAgreesWithNumpy) {
  // A fixed seed makes the ten sets of 5, 10, and so on up to 50 points the same on every run.
  std::mt19937_64 random(955);
  std::uniform_real_distribution<double> spread(-1000.0, 1000.0), noise(-0.5, 0.5);
  std::vector<std::vector<WARP_POINT>> sets;
  std::vector<double> input;
  for (int n = 5; n <= 50; n += 5) {
    std::vector<WARP_POINT> points;
    for (int k = 0; k < n; ++k) {
      double x = spread(random), y = spread(random);
      points.push_back({x, y, 300 + 0.9 * x - 0.2 * y + noise(random), -50 + 0.25 * x + 1.1 * y + noise(random)});
    }
    input.push_back(n);
    // Each set is flattened as n followed by 4n values, in the order the Python loop reads them.
    for (const WARP_POINT &p : points) input.insert(input.end(), {p.xi, p.yi, p.xo, p.yo});
    sets.push_back(points);
  }
  std::vector<double> expected = numeric_oracle::Run(Path("."), R"(
at = 0
while at < len(data):
    n = int(data[at]); p = data[at + 1:at + 1 + 4 * n].reshape(-1, 4); at += 1 + 4 * n
    design = np.column_stack([np.ones(n), p[:, 0], p[:, 1]])
    for column in (2, 3):
        out.write(np.linalg.lstsq(design, p[:, column], rcond=None)[0].astype('<f8').tobytes())
)", input);
  // Six values per set: the x fit and then the y fit, each as [constant, x, y].
  ASSERT_EQ(expected.size(), sets.size() * 6);
  for (size_t s = 0; s < sets.size(); ++s) {
    SCOPED_TRACE(testing::Message() << sets[s].size() << " points");
    WARP *warp = Fit(warp_type::TRANS3, sets[s]);
    ASSERT_NE(warp, nullptr);
    for (int i = 0; i < 3; ++i) {
      // The tolerance is relative to each coefficient's size.
      EXPECT_NEAR(warp->record.Xcoef[i], expected[6 * s + i], 1e-9 * std::fabs(expected[6 * s + i]));
      EXPECT_NEAR(warp->record.Ycoef[i], expected[6 * s + 3 + i], 1e-9 * std::fabs(expected[6 * s + 3 + i]));
      EXPECT_EQ(warp->record.Xi[i], sets[s][i].xi);
      EXPECT_EQ(warp->record.Yo[i], sets[s][i].yo);
    }
    // Only the first three points are stored, so slot 3 holds the dummy.
    EXPECT_EQ(warp->record.Xi[3], kDummy);
    // The copy keeps the coefficients of all the points, not a refit of
    // the three it stores.
    WARP *copy = hCreatWARP(ap_);
    ASSERT_EQ(sCopy_WARP(copy, warp), 0);
    EXPECT_EQ(std::memcmp(&copy->record, &warp->record, sizeof copy->record), 0);
    EXPECT_EQ(eType_WARP(copy), warp_type::TRANS3);
    // Copying a warp onto itself must also succeed.
    EXPECT_EQ(sCopy_WARP(copy, copy), 0);
    // Forward then inverse returns the points.
    std::vector<double> x, y;
    for (const WARP_POINT &p : sets[s]) x.push_back(p.xi), y.push_back(p.yi);
    ASSERT_EQ(sConvertArrayXYZ_WARP(warp, x.data(), y.data(), nullptr, static_cast<int32_t>(x.size())), 0);
    ASSERT_EQ(sInvertArrayXYZ_WARP(warp, x.data(), y.data(), nullptr, static_cast<int32_t>(x.size())), 0);
    for (size_t k = 0; k < x.size(); ++k) {
      EXPECT_NEAR(x[k], sets[s][k].xi, 1e-9 * std::max(1.0, std::fabs(sets[s][k].xi)));
      EXPECT_NEAR(y[k], sets[s][k].yi, 1e-9 * std::max(1.0, std::fabs(sets[s][k].yi)));
    }
    Destr_WARP(copy);
    Destr_WARP(warp);
  }
}

// Points whose output is the dummy stay out of the plane of that output.
TEST_F(WarpFitTest, DummyOutputsStayOutOfTheirFit) {
  // The fourth point's dummy xo keeps it out of the x fit, and the fifth's dummy yo keeps it out
  // of the y fit. The three full points then give exactly x' = 1 + x and y' = 2 + y.
  WARP *warp = Fit(warp_type::TRANS3, {{0, 0, 1, 2}, {1, 0, 2, 2}, {0, 1, 1, 3}, {5, 5, kDummy, 7}, {7, 1, 8, kDummy}});
  ASSERT_NE(warp, nullptr);
  ExpectCoefficients(warp, {1, 1, 0}, {2, 0, 1}, 1e-12);
  Destr_WARP(warp);
}

TEST_F(WarpFitTest, CopiesOfEveryKind) {
  MATRIX m;
  SetRotation_MATRIX(&m, 0, 0, 30);
  m.m[3][0] = 4;
  // The sources are none, a matrix, a logarithm of y, a shift, a similarity and a quadrilateral.
  std::vector<WARP *> sources = {hCreatWARP(ap_), hCreatMatrix_WARP(ap_, &m), hCreatLog_WARP(ap_, 0, 1),
                                 Fit(warp_type::TRANS1, {{1, 2, 3, 4}}),
                                 Fit(warp_type::TRANS2, {{1, 2, 3, 4}, {2, 2, 3, 6}}),
                                 Fit(warp_type::QUAD, {{0, 0, 1, 1}, {2, 0, 4, 1}, {2, 2, 4, 5}, {0, 3, 1, 4}})};
  for (WARP *source : sources) {
    ASSERT_NE(source, nullptr);
    SCOPED_TRACE(testing::Message() << "type " << source->Type);
    // The target starts as a fitted shift, so the copy must overwrite its type and record.
    WARP *copy = Fit(warp_type::TRANS1, {{0, 0, 9, 9}});
    ASSERT_EQ(sCopy_WARP(copy, source), 0);
    EXPECT_EQ(eType_WARP(copy), eType_WARP(source));
    EXPECT_EQ(std::memcmp(&copy->record, &source->record, sizeof copy->record), 0);
    EXPECT_EQ(copy->matrixTransform, source->matrixTransform);
    EXPECT_EQ(fCompare_WARP(copy, source, 0), 1);
    EXPECT_EQ(ulCRC_WARP(copy, 0), ulCRC_WARP(source, 0));
    double x = 1.5, y = 0.5, z = 2, cx = 1.5, cy = 0.5, cz = 2;
    EXPECT_EQ(sConvertXYZ_WARP(source, &x, &y, &z), 0);
    EXPECT_EQ(sConvertXYZ_WARP(copy, &cx, &cy, &cz), 0);
    // SameBits compares bit patterns, so the copy must convert identically, not just closely.
    EXPECT_TRUE(SameBits(x, cx) && SameBits(y, cy) && SameBits(z, cz));
    if (source->Type == warp_type::LOG) {
      // The copy carries the logarithm's upper limit of 32.
      EXPECT_EQ(copy->logUpper, 32.0);
    }
    Destr_WARP(copy);
  }
  for (WARP *source : sources) Destr_WARP(source);
}

TEST_F(WarpFitTest, InverseWarps) {
  const std::vector<WARP_POINT> quad = {{0, 0, 10, 20}, {4, 0, 18, 21}, {4, 3, 17, 27}, {0, 3, 9, 26}};
  for (int32_t type : {warp_type::TRANS1, warp_type::TRANS2, warp_type::TRANS3, warp_type::QUAD}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    WARP *warp = Fit(type, quad);
    ASSERT_NE(warp, nullptr);
    WARP *inverse = hCreatInverse_WARP(warp);
    ASSERT_NE(inverse, nullptr);
    EXPECT_EQ(eType_WARP(inverse), type);
    // The type number doubles as the count of points checked: 1 for the shift, up to 4 for the
    // quadrilateral.
    for (int32_t k = 0; k < type; ++k) {
      double x = quad[k].xi, y = quad[k].yi;
      ASSERT_EQ(sConvertArrayXYZ_WARP(warp, &x, &y, nullptr, 1), 0);
      ASSERT_EQ(sConvertArrayXYZ_WARP(inverse, &x, &y, nullptr, 1), 0);
      EXPECT_NEAR(x, quad[k].xi, 1e-9);
      EXPECT_NEAR(y, quad[k].yi, 1e-9);
    }
    Destr_WARP(inverse);
    Destr_WARP(warp);
  }
  WARP *none = hCreatWARP(ap_);
  WARP *back = hCreatInverse_WARP(none);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(eType_WARP(back), warp_type::NONE);
  Destr_WARP(back);
  Destr_WARP(none);

  WARP *log = hCreatLog_WARP(ap_, 1, 0);
  back = hCreatInverse_WARP(log);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(eType_WARP(back), warp_type::LOG);
  // The inverse of a logarithm of x keeps the axis flags, which are 1 in Xi[0] and 0 in Yi[0].
  EXPECT_EQ(back->record.Xi[0], 1.0);
  EXPECT_EQ(back->record.Yi[0], 0.0);
  Destr_WARP(back);
  // A damaged flag far outside 16 bits is still a set flag.
  log->record.Yi[0] = 1e300;
  back = hCreatInverse_WARP(log);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->record.Yi[0], 1.0);
  Destr_WARP(back);
  Destr_WARP(log);

  MATRIX m;
  SetRotation_MATRIX(&m, 20, 30, 40);
  m.m[3][0] = 5, m.m[3][2] = -2;
  WARP *matrix = hCreatMatrix_WARP(ap_, &m);
  back = hCreatInverse_WARP(matrix);
  ASSERT_NE(back, nullptr);
  double x = 1, y = 2, z = 3;
  ASSERT_EQ(sConvertXYZ_WARP(matrix, &x, &y, &z), 0);
  ASSERT_EQ(sConvertXYZ_WARP(back, &x, &y, &z), 0);
  EXPECT_NEAR(x, 1, 1e-12);
  EXPECT_NEAR(y, 2, 1e-12);
  EXPECT_NEAR(z, 3, 1e-12);
  Destr_WARP(back);
  Destr_WARP(matrix);
  // A singular matrix has no inverse warp.
  SetRotation_MATRIX(&m, 20, 30, 40);
  // Zeroing row 2 makes the matrix singular.
  m.m[2][0] = m.m[2][1] = m.m[2][2] = 0;
  matrix = hCreatMatrix_WARP(ap_, &m);
  EXPECT_EQ(hCreatInverse_WARP(matrix), nullptr);
  EXPECT_EQ(LastError(), 21760);
  Destr_WARP(matrix);
  ClearErr_AP(ap_);
}

// The hexagon about the input points' bounding box: point 0 straight
// above the centre at the box's larger size, then clockwise.
TEST_F(WarpFitTest, MultipointBoundaryHexagon) {
  WARP *warp = hCreatWARP(ap_);
  // The type is set directly, with no fit, since only the boundary calculation is under test.
  warp->Type = warp_type::MULTIPOINT;
  const std::vector<WARP_POINT> points = {{0, 0, 0, 0}, {4, 1, 0, 0}, {1, 2, 0, 0}, {3, -0.5, 0, 0}};
  double x[6], y[6];
  ASSERT_EQ(sCalcMPntBoundsWARP(warp, points.data(), 4, x, y), 0);
  // The inputs span x from 0 to 4 and y from -0.5 to 2, which gives a centre of (2, 0.75) and a
  // radius of max(4, 2.5) = 4.
  const double cx = 2, cy = 0.75, r = 4;
  EXPECT_DOUBLE_EQ(x[0], cx);
  EXPECT_DOUBLE_EQ(y[0], cy + r);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(std::hypot(x[i] - cx, y[i] - cy), r, 1e-12) << i;
    // Clockwise: each step turns by -60 degrees.
    const int j = (i + 1) % 6;
    const double cross = (x[i] - cx) * (y[j] - cy) - (y[i] - cy) * (x[j] - cx);
    // For six points stepping clockwise by 60 degrees, the cross product of consecutive radius
    // vectors is -r² sin 60°.
    EXPECT_NEAR(cross, -r * r * std::sin(M_PI / 3), 1e-9) << i;
  }
  // Point 1 lies 60 degrees clockwise of the top, and point 3 lies straight below the centre.
  EXPECT_NEAR(x[1], cx + r * std::sqrt(3.0) / 2, 1e-12);
  EXPECT_NEAR(y[3], cy - r, 1e-12);
  warp->Type = warp_type::TRANS3;
  // Any type other than the two multipoint types fails the assertion, and MULTIPOINT_Y given one
  // point fails it too.
  EXPECT_EXIT(sCalcMPntBoundsWARP(warp, points.data(), 4, x, y), testing::ExitedWithCode(1), "Assertion Failed");
  warp->Type = warp_type::MULTIPOINT_Y;
  EXPECT_EXIT(sCalcMPntBoundsWARP(warp, points.data(), 1, x, y), testing::ExitedWithCode(1), "Assertion Failed");
  warp->Type = warp_type::NONE;
  Destr_WARP(warp);
}

}  // namespace
