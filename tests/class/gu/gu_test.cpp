// The Gauss-Jordan solver: the worked cases, the choice of the pivot among
// ties, singular matrices, and random systems against numpy's solve and
// inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "../hash/container_fixture.h"
#include "gu/gu.h"
#include "numeric_oracle.h"

namespace {

using Rows = std::vector<std::vector<double>>;

class GaussJordanTest : public ContainerTest {
protected:
  double **Matrix(const Rows &rows) {
    auto n = static_cast<int16_t>(rows.size());
    auto m = static_cast<int16_t>(rows[0].size());
    double **matrix = Alloc_Matrix_GU(ap_, n, m);
    EXPECT_NE(matrix, nullptr);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < m; ++j) matrix[i][j] = rows[i][j];
    return matrix;
  }
  static Rows Values(double **matrix, size_t n, size_t m) {
    Rows rows(n, std::vector<double>(m));
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < m; ++j) rows[i][j] = matrix[i][j];
    return rows;
  }
  struct Solved {
    int16_t status;
    Rows a, b;
  };
  Solved Solve(const Rows &a, const Rows &b) {
    double **ma = Matrix(a);
    double **mb = Matrix(b);
    Solved out;
    out.status = sGaussj_GU(ap_, ma, static_cast<int16_t>(a.size()), mb, static_cast<int16_t>(b[0].size()));
    out.a = Values(ma, a.size(), a.size());
    out.b = Values(mb, b.size(), b[0].size());
    Free_Matrix_GU(ap_, mb);
    Free_Matrix_GU(ap_, ma);
    return out;
  }
};

TEST_F(GaussJordanTest, MatricesAreRowPointersOverOneRowMajorBlock) {
  double **matrix = Alloc_Matrix_GU(ap_, 3, 5);
  ASSERT_NE(matrix, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(matrix[i], matrix[0] + 5 * i);
  // The block holds all 15 elements: the pool's guards catch a write past it.
  for (int i = 0; i < 15; ++i) matrix[0][i] = i;
  EXPECT_EQ(matrix[2][4], 14.0);
  Free_Matrix_GU(ap_, matrix);
  // 32767 x 32767 doubles are more bytes than one block can hold: none,
  // and the row pointers go back to the pool (a leak would end the test).
  EXPECT_EQ(Alloc_Matrix_GU(ap_, 32767, 32767), nullptr);
  EXPECT_EQ(Alloc_Matrix_GU(ap_, 32767, 8193), nullptr);
}

TEST_F(GaussJordanTest, WorkedCases) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char *name;
    Rows a, b;
    int16_t status;
    Rows inverse, solution;  // checked when the status is 0
  };
  const Case cases[] = {
      {"one by one", {{2}}, {{4}}, 0, {{0.5}}, {{2}}},
      {"exchange is its own inverse", {{0, 1}, {1, 0}}, {{3}, {5}}, 0, {{0, 1}, {1, 0}}, {{5}, {3}}},
      {"two right-hand sides", {{4, 0}, {0, 0.5}}, {{8, 1}, {1, 2}}, 0, {{0.25, 0}, {0, 2}}, {{2, 0.25}, {2, 4}}},
      {"equal rows", {{1, 2, 3}, {4, 5, 6}, {1, 2, 3}}, {{1}, {2}, {3}}, -1, {}, {}},
      {"zero", {{0}}, {{1}}, -1, {}, {}},
      {"zero column", {{1, 0}, {2, 0}}, {{1}, {1}}, -1, {}, {}},
      // Singular, but rounding leaves the last pivot near 1e-17 rather than
      // 0: counted singular against the matrix's scale.
      {"singular after rounding", {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}, {0.7, 0.8, 0.9}}, {{1}, {2}, {3}}, -1, {}, {}},
      {"nearly equal rows", {{1, 2}, {1, 2 + 1e-13}}, {{1}, {1}}, -1, {}, {}},
      // The test is relative: a regular matrix of tiny elements solves.
      {"tiny but regular", {{0x1p-600, 0}, {0, 0x1p-601}}, {{1}, {1}}, 0, {{0x1p600, 0}, {0, 0x1p601}},
       {{0x1p600}, {0x1p601}}},
      // No element compares with the running greatest: no pivot at all.
      {"not a number", {{nan}}, {{1}}, -1, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Solved got = Solve(c.a, c.b);
    EXPECT_EQ(got.status, c.status);
    if (c.status != 0) continue;
    EXPECT_EQ(got.a, c.inverse);
    EXPECT_EQ(got.b, c.solution);
  }
}

// With ties the last element of greatest magnitude in row-major order is
// the first pivot.  A singular matrix stops after the pivots it could use,
// so the partly reduced values show which ones were taken.
TEST_F(GaussJordanTest, TheLastGreatestElementIsThePivot) {
  // (0, 2) ties with (0, 0): rows 0 and 2 are exchanged and row 2 scaled by
  // 1/2; the rest is zero and the next pivot (1, 1) is zero.  Taking (0, 0)
  // first would have scaled row 0 in place.
  Solved got = Solve({{2, 0, 2}, {0, 0, 0}, {0, 0, 0}}, {{1}, {2}, {3}});
  EXPECT_EQ(got.status, -1);
  EXPECT_EQ(got.a, (Rows{{0, 0, 0}, {0, 0, 0}, {1, 0, 0.5}}));
  EXPECT_EQ(got.b, (Rows{{3}, {2}, {0.5}}));

  // Ties of sign: -1 at (2, 1) is last among the magnitudes 1.  Rows 2 and
  // 1 are exchanged, the pivot row is negated and row 0 cleared with it;
  // the next pivot (2, 2) is zero.  Taking (0, 1) first would have given
  // the right-hand side {2, 1, 4}.
  got = Solve({{0, 1, 0}, {0, 0, 0}, {0, -1, 0}}, {{1}, {2}, {3}});
  EXPECT_EQ(got.status, -1);
  EXPECT_EQ(got.a, (Rows{{0, 1, 0}, {0, -1, 0}, {0, 0, 0}}));
  EXPECT_EQ(got.b, (Rows{{4}, {-3}, {2}}));

  // A solvable matrix of ties still solves exactly.
  got = Solve({{1, -1, 1}, {1, 1, -1}, {-1, 1, 1}}, {{1}, {1}, {1}});
  ASSERT_EQ(got.status, 0);
  EXPECT_EQ(got.b, (Rows{{1}, {1}, {1}}));
  EXPECT_EQ(got.a, (Rows{{0.5, 0.5, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}}));
}

// Random well-conditioned systems of orders 1 to 10 with 1 to 3 right-hand
// sides: inverse and solutions within 1e-12 of numpy's, relative to the
// largest element of numpy's answer.
TEST_F(GaussJordanTest, RandomSystemsAgreeWithNumpy) {
  std::mt19937_64 random(20261213);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  struct System {
    int n, m;
    Rows a, b;
  };
  std::vector<System> systems;
  std::vector<double> input;
  for (int round = 0; round < 3; ++round) {
    for (int n = 1; n <= 10; ++n) {
      System s{n, 1 + (n + round) % 3, Rows(n, std::vector<double>(n)), {}};
      s.b.assign(n, std::vector<double>(s.m));
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) s.a[i][j] = value(random) + (i == j ? n : 0.0);
        for (int j = 0; j < s.m; ++j) s.b[i][j] = 10 * value(random);
      }
      input.push_back(n);
      input.push_back(s.m);
      for (auto &row : s.a) input.insert(input.end(), row.begin(), row.end());
      for (auto &row : s.b) input.insert(input.end(), row.begin(), row.end());
      systems.push_back(s);
    }
  }
  std::vector<double> expected = numeric_oracle::Run(Path("."), R"(
at = 0
while at < len(data):
    n, m = int(data[at]), int(data[at + 1]); at += 2
    a = data[at:at + n * n].reshape(n, n); at += n * n
    b = data[at:at + n * m].reshape(n, m); at += n * m
    out.write(np.linalg.inv(a).astype('<f8').tobytes())
    out.write(np.linalg.solve(a, b).astype('<f8').tobytes())
)", input);
  size_t at = 0;
  for (const System &s : systems) {
    SCOPED_TRACE(testing::Message() << "order " << s.n << ", " << s.m << " right-hand sides");
    ASSERT_LE(at + s.n * s.n + s.n * s.m, expected.size());
    Solved got = Solve(s.a, s.b);
    ASSERT_EQ(got.status, 0);
    auto check = [&](const Rows &ours, size_t columns) {
      double scale = 0;
      for (size_t k = 0; k < s.n * columns; ++k) scale = std::max(scale, std::fabs(expected[at + k]));
      for (int i = 0; i < s.n; ++i)
        for (size_t j = 0; j < columns; ++j)
          EXPECT_NEAR(ours[i][j], expected[at + i * columns + j], 1e-12 * scale) << i << "," << j;
      at += s.n * columns;
    };
    check(got.a, s.n);
    check(got.b, s.m);
  }
  EXPECT_EQ(at, expected.size());
}

TEST_F(GaussJordanTest, BrokenPreconditionsAreFatal) {
  double **one = Alloc_Matrix_GU(ap_, 1, 1);
  ASSERT_NE(one, nullptr);
  one[0][0] = 1;
  EXPECT_EXIT(Alloc_Matrix_GU(ap_, 0, 3), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(Alloc_Matrix_GU(ap_, 3, -1), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(Free_Matrix_GU(ap_, nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sGaussj_GU(ap_, one, 0, one, 1), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sGaussj_GU(ap_, one, 1, one, 0), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sGaussj_GU(ap_, one, 1, nullptr, 1), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sGaussj_GU(nullptr, one, 1, one, 1), testing::ExitedWithCode(1), "Assertion Failed");
  Free_Matrix_GU(ap_, one);
}

}  // namespace
