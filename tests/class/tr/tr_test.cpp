// Trend surfaces: least-squares fits of orders 0 to 3 against numpy's
// lstsq on the design matrix in the coefficients' term order, dummies,
// empty and singular fits, the kept first solve, and the order check.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "../gu/numeric_oracle.h"
#include "../hash/container_fixture.h"
#include "report_reader.h"
#include "tr/tr.h"

namespace {

constexpr double kDoubleDummy = -1.0e32;
constexpr double kFloatDummy = -1.0000000331813535e32;  // the float dummy widened

using TrendTest = ContainerTest;
using Coefficients = std::array<double, 10>;

// Output arrays start filled with a value no fit gives, to see what a call
// left untouched.
constexpr double kUntouched = 12345.0;
Coefficients Untouched() {
  Coefficients out;
  out.fill(kUntouched);
  return out;
}

TEST_F(TrendTest, TermCounts) {
  EXPECT_EQ(lTerms_TR(0), 1);
  EXPECT_EQ(lTerms_TR(1), 3);
  EXPECT_EQ(lTerms_TR(2), 6);
  EXPECT_EQ(lTerms_TR(3), 10);
}

// Random points on x, y in [-1, 1] with a noisy cubic z, interleaved with
// points whose z is either dummy.  numpy fits the accepted points only.
TEST_F(TrendTest, FitsAgreeWithNumpyLstsq) {
  std::mt19937_64 random(4187);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  struct Point {
    double x, y, z;
  };
  std::vector<Point> points;
  std::vector<double> input;
  for (int i = 0; i < 500; ++i) {
    double x = unit(random), y = unit(random);
    double z = 3 - 2 * x + 0.5 * y + x * x - 1.5 * x * y + 0.25 * y * y + 0.75 * x * x * x - y * y * y +
               0.1 * unit(random);
    points.push_back({x, y, z});
    input.insert(input.end(), {x, y, z});
    if (i % 50 == 7) points.push_back({x + 0.5, y, i % 100 == 7 ? kDoubleDummy : kFloatDummy});
  }
  std::vector<double> expected = numeric_oracle::Run(Path("."), R"(
p = data.reshape(-1, 3)
x, y, z = p[:, 0], p[:, 1], p[:, 2]
terms = [np.ones_like(x), x, y, x*x, x*y, y*y, x**3, x*x*y, x*y*y, y**3]
for m in (1, 3, 6, 10):
    design = np.column_stack(terms[:m])
    out.write(np.linalg.lstsq(design, z, rcond=None)[0].astype('<f8').tobytes())
)", input);
  ASSERT_EQ(expected.size(), 20u);
  size_t at = 0;
  for (int32_t order = 0; order <= 3; ++order) {
    SCOPED_TRACE(testing::Message() << "order " << order);
    TR *trend = hCreat_TR(ap_, order);
    ASSERT_NE(trend, nullptr);
    for (const Point &p : points) Next_TR(trend, p.x, p.y, p.z);
    Coefficients got = Untouched();
    ASSERT_EQ(sCoef_TR(trend, got.data()), 0);
    int32_t m = lTerms_TR(order);
    for (int32_t i = 0; i < m; ++i)
      EXPECT_NEAR(got[i], expected[at + i], 1e-9 * std::max(1.0, std::fabs(expected[at + i]))) << "term " << i;
    for (int32_t i = m; i < 10; ++i) EXPECT_EQ(got[i], kUntouched);
    at += m;
    Destr_TR(trend);
  }
}

// Points at projected coordinates (x near 5e5, y near 6e6, a few km
// across) with a noisy cubic z: the surface of every order equals numpy's
// lstsq on the same terms (fitted on coordinates centred on the mean, where
// the design matrix is well conditioned) within 1e-9 relative, at the
// points and at other points of the area.  The plain coefficients describe
// the same surface: evaluated exactly (python fractions) they give the
// same values within what rounding the coefficients to doubles allows.
TEST_F(TrendTest, ProjectedCoordinatesKeepTheFit) {
  std::mt19937_64 random(9114);
  std::uniform_real_distribution<double> east(512000.0, 515500.0), north(6143000.0, 6146000.0), unit(-1, 1);
  std::vector<std::array<double, 3>> points;
  std::vector<std::array<double, 2>> probes;
  for (int i = 0; i < 400; ++i) {
    const double x = east(random), y = north(random);
    const double u = (x - 513000.0) / 1000.0, v = (y - 6144000.0) / 1000.0;
    points.push_back({x, y, 250.0 + 12 * u - 7 * v + 3 * u * u - 2 * u * v + v * v + 0.5 * u * u * u - v * v * v +
                                0.01 * unit(random)});
  }
  for (int i = 0; i < 100; ++i) probes.push_back({east(random), north(random)});
  std::vector<double> input{static_cast<double>(points.size())};
  for (const auto &p : points) input.insert(input.end(), p.begin(), p.end());
  for (const auto &p : probes) input.insert(input.end(), p.begin(), p.end());
  const std::vector<double> expected = numeric_oracle::Run(Path("."), R"(
n = int(data[0])
p = data[1:1 + 3 * n].reshape(-1, 3)
q = np.concatenate([p[:, :2], data[1 + 3 * n:].reshape(-1, 2)])
mx, my = p[:, 0].mean(), p[:, 1].mean()
def terms(xy):
    x, y = xy[:, 0] - mx, xy[:, 1] - my
    return [np.ones_like(x), x, y, x*x, x*y, y*y, x**3, x*x*y, x*y*y, y**3]
for m in (1, 3, 6, 10):
    c = np.linalg.lstsq(np.column_stack(terms(p[:, :2])[:m]), p[:, 2], rcond=None)[0]
    out.write((np.column_stack(terms(q)[:m]) @ c).astype('<f8').tobytes())
)", input);
  const size_t values = points.size() + probes.size();
  ASSERT_EQ(expected.size(), 4 * values);
  std::vector<double> plain;
  for (int32_t order = 0; order <= 3; ++order) {
    SCOPED_TRACE(testing::Message() << "order " << order);
    TR *trend = hCreat_TR(ap_, order);
    ASSERT_NE(trend, nullptr);
    EXPECT_EQ(rValue_TR(trend, 1, 1), kDoubleDummy);
    for (const auto &p : points) Next_TR(trend, p[0], p[1], p[2]);
    Coefficients got = Untouched();
    ASSERT_EQ(sCoef_TR(trend, got.data()), 0);
    plain.insert(plain.end(), got.begin(), got.begin() + lTerms_TR(order));
    int off = 0;
    for (size_t k = 0; k < values; ++k) {
      const auto &at = k < points.size() ? std::array<double, 2>{points[k][0], points[k][1]} : probes[k - points.size()];
      const double want = expected[order * values + k];
      if (!(std::fabs(rValue_TR(trend, at[0], at[1]) - want) <= 1e-9 * std::fabs(want))) ++off;
    }
    EXPECT_EQ(off, 0);
    Destr_TR(trend);
  }
  // The plain coefficients against numpy's fitted values, exactly
  // evaluated at every 20th point.
  std::vector<double> check{static_cast<double>(points.size())};
  for (const auto &p : points) check.insert(check.end(), {p[0], p[1]});
  for (int order = 0; order < 4; ++order)
    check.insert(check.end(), expected.begin() + order * values, expected.begin() + order * values + points.size());
  check.insert(check.end(), plain.begin(), plain.end());
  const std::vector<double> worst = numeric_oracle::Run(Path("."), R"(
from fractions import Fraction as F
n = int(data[0])
p = data[1:1 + 2 * n].reshape(-1, 2)
fitted = data[1 + 2 * n:1 + 6 * n].reshape(4, n)
c = data[1 + 6 * n:]
at = 0
for order, m in enumerate((1, 3, 6, 10)):
    k = c[at:at + m]; at += m
    worst = 0.0
    for i in range(0, n, 20):
        x, y = F(p[i][0]), F(p[i][1])
        t = [1, x, y, x*x, x*y, y*y, x**3, x*x*y, x*y*y, y**3]
        worst = max(worst, abs(float(sum(F(k[j]) * t[j] for j in range(m)) - F(fitted[order][i]))))
    out.write(np.array([worst]).astype('<f8').tobytes())
)", check);
  ASSERT_EQ(worst.size(), 4u);
  // Values near 250.  The plain terms reach 1e9 at order 2 and 1e14 at
  // order 3 at these coordinates: rounding the coefficients to doubles
  // alone moves the values by that much times 1e-16.
  const double bound[4] = {1e-12, 1e-9, 1e-6, 1e-2};
  for (int order = 0; order < 4; ++order) EXPECT_LT(worst[order], bound[order]) << "order " << order;
}

// Surfaces that the points do not determine are refused with status 1 and
// no record: fewer points than terms, collinear points at order 1 at
// projected coordinates (on the line up to rounding, or 1e-6 m off it),
// points on a line for order 2, coincident points that leave fewer
// distinct points than terms.  The well-posed neighbours of each solve.
TEST_F(TrendTest, UndeterminedSurfacesAreRefused) {
  std::vector<std::array<double, 3>> line, nearLine, offLine;
  for (int k = 0; k < 12; ++k) {
    const double t = 173.25 * k;
    line.push_back({500000.1 + t, 6000000.3 + 3 * t, 10.0 + k});
    nearLine.push_back({500000.1 + t, 6000000.3 + 3 * t + (k == 5 ? 1e-6 : 0.0), 10.0 + k});
    offLine.push_back({500000.1 + t, 6000000.3 + 3 * t + (k % 3) * 0.7, 10.0 + k});
  }
  std::vector<std::array<double, 3>> grid;
  for (int k = 0; k < 16; ++k) grid.push_back({500000.0 + 100.0 * (k % 4), 6000000.0 + 80.0 * (k / 4), 0.5 * k});
  auto first = [](const std::vector<std::array<double, 3>> &p, size_t n) {
    return std::vector<std::array<double, 3>>(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n));
  };
  std::vector<std::array<double, 3>> coincident = first(grid, 5);
  coincident.push_back(grid[2]);
  coincident.push_back(grid[3]);
  struct Case {
    const char *name;
    int32_t order;
    std::vector<std::array<double, 3>> points;
    int16_t status;
  };
  const Case cases[] = {
      {"order 1 on a line", 1, line, 1},
      {"order 1 nearly on a line", 1, nearLine, 1},
      {"order 1 off a line", 1, offLine, 0},
      {"order 2 on a line", 2, line, 1},
      {"order 2 with five points", 2, first(grid, 5), 1},
      {"order 2 with six points", 2, {grid[0], grid[1], grid[2], grid[4], grid[5], grid[8]}, 0},
      {"order 2 with five distinct of seven", 2, coincident, 1},
      {"order 3 with nine points", 3, first(grid, 9), 1},
      {"order 3 on a grid", 3, grid, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ClearErr_AP(ap_);
    TR *trend = hCreat_TR(ap_, c.order);
    ASSERT_NE(trend, nullptr);
    for (const auto &p : c.points) Next_TR(trend, p[0], p[1], p[2]);
    Coefficients got = Untouched();
    EXPECT_EQ(sCoef_TR(trend, got.data()), c.status);
    EXPECT_EQ(LastError(), 0);
    if (c.status != 0) {
      EXPECT_EQ(got, Untouched());
      EXPECT_EQ(rValue_TR(trend, c.points[0][0], c.points[0][1]), kDoubleDummy);
    } else {
      // Through the points where they fix the surface exactly.
      if (c.points.size() == static_cast<size_t>(lTerms_TR(c.order))) {
        for (const auto &p : c.points) EXPECT_NEAR(rValue_TR(trend, p[0], p[1]), p[2], 1e-9);
      }
    }
    Destr_TR(trend);
  }
}

TEST_F(TrendTest, ExactFits) {
  struct Case {
    const char *name;
    int32_t order;
    std::vector<std::array<double, 3>> points;
    std::vector<double> coefficients;
  };
  const Case cases[] = {
      {"order 0 is the mean", 0, {{0, 0, 1}, {5, 7, 2}, {-1, 3, 6}, {2, 2, kDoubleDummy}}, {3}},
      {"plane through three points", 1, {{0, 0, 1}, {1, 0, 3}, {0, 1, -1}}, {1, 2, -2}},
      {"quadratic on a grid", 2,
       {{0, 0, 1}, {1, 0, 2}, {2, 0, 5}, {0, 1, 1}, {1, 1, 3}, {0, 2, 1}, {2, 2, 9}},
       {1, 0, 0, 1, 1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TR *trend = hCreat_TR(ap_, c.order);
    ASSERT_NE(trend, nullptr);
    for (const auto &p : c.points) Next_TR(trend, p[0], p[1], p[2]);
    Coefficients got = Untouched();
    ASSERT_EQ(sCoef_TR(trend, got.data()), 0);
    for (size_t i = 0; i < c.coefficients.size(); ++i) EXPECT_NEAR(got[i], c.coefficients[i], 1e-12) << i;
    Destr_TR(trend);
  }
}

// Without accepted points every order answers m zeros, and holds them.
TEST_F(TrendTest, NoAcceptedPointsGiveZeros) {
  for (int32_t order = 0; order <= 3; ++order) {
    for (bool dummies : {false, true}) {
      SCOPED_TRACE(testing::Message() << "order " << order << (dummies ? " with dummies" : " empty"));
      TR *trend = hCreat_TR(ap_, order);
      ASSERT_NE(trend, nullptr);
      if (dummies) {
        Next_TR(trend, 1, 2, kDoubleDummy);
        Next_TR(trend, 3, 4, kFloatDummy);
      }
      Coefficients got = Untouched();
      ASSERT_EQ(sCoef_TR(trend, got.data()), 0);
      int32_t m = lTerms_TR(order);
      for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(got[i], i < m ? 0.0 : kUntouched) << i;
      // Points added afterwards do not change what was handed out.
      Next_TR(trend, 1, 1, 5);
      Coefficients again = Untouched();
      ASSERT_EQ(sCoef_TR(trend, again.data()), 0);
      EXPECT_EQ(again, got);
      Destr_TR(trend);
    }
  }
}

// Two points cannot fix a plane: status 1, the output untouched, and no
// coefficients held, so the fit succeeds once a third point arrives.
TEST_F(TrendTest, SingularFitLeavesTheOutputAndSolvesLater) {
  TR *trend = hCreat_TR(ap_, 1);
  ASSERT_NE(trend, nullptr);
  Next_TR(trend, 0, 0, 0);
  Next_TR(trend, 1, 1, 1);
  Coefficients got = Untouched();
  EXPECT_EQ(sCoef_TR(trend, got.data()), 1);
  EXPECT_EQ(got, Untouched());
  EXPECT_EQ(LastError(), 0);
  Next_TR(trend, 1, 0, 3);
  ASSERT_EQ(sCoef_TR(trend, got.data()), 0);
  // z = 3x - 2y through (0, 0, 0), (1, 1, 1), (1, 0, 3).
  EXPECT_NEAR(got[0], 0, 1e-12);
  EXPECT_NEAR(got[1], 3, 1e-12);
  EXPECT_NEAR(got[2], -2, 1e-12);
  Destr_TR(trend);
}

TEST_F(TrendTest, TheFirstSolveIsKept) {
  for (int32_t order = 0; order <= 3; ++order) {
    SCOPED_TRACE(testing::Message() << "order " << order);
    TR *trend = hCreat_TR(ap_, order);
    ASSERT_NE(trend, nullptr);
    for (int i = 0; i < 40; ++i) Next_TR(trend, i % 7, i / 7, i * 0.5 - (i % 3));
    Coefficients first = Untouched();
    ASSERT_EQ(sCoef_TR(trend, first.data()), 0);
    for (int i = 0; i < 40; ++i) Next_TR(trend, i, -i, 100.0 * i);
    Coefficients second = Untouched();
    ASSERT_EQ(sCoef_TR(trend, second.data()), 0);
    EXPECT_EQ(second, first);
    Destr_TR(trend);
  }
}

TEST_F(TrendTest, BrokenPreconditionsAreFatal) {
  double out[10];
  EXPECT_EXIT(hCreat_TR(ap_, 4), testing::ExitedWithCode(1), "Assertion Failed");
  // The child's report, in the run's user folder, names the assertion and
  // the place in the trend code.
  std::string report = NewestReport();
  std::vector<std::string> records = ReadReport(report);
  ASSERT_EQ(records.size(), 7u) << report;
  std::string all;
  for (const std::string &record : records) all += record + "\n";
  EXPECT_NE(all.find("Assertion Failed"), std::string::npos) << all;
  EXPECT_NE(all.find("tr.cpp {"), std::string::npos) << all;
  EXPECT_EXIT(hCreat_TR(ap_, -1), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(hCreat_TR(nullptr, 1), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(Next_TR(nullptr, 1, 2, 3), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sCoef_TR(nullptr, out), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(Destr_TR(nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  // Any record that is not a trend fails its tag test.
  std::array<uint64_t, 128> stranger{};
  EXPECT_EXIT(Next_TR(reinterpret_cast<TR *>(stranger.data()), 1, 2, 3), testing::ExitedWithCode(1),
              "Assertion Failed");
  TR *trend = hCreat_TR(ap_, 2);
  ASSERT_NE(trend, nullptr);
  EXPECT_EXIT(sCoef_TR(trend, nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  Destr_TR(trend);
}

}  // namespace
