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
