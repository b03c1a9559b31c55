// The Gauss-Jordan solver: the worked cases, the choice of the pivot among
// ties, singular matrices, and random systems against numpy's solve and
// inverse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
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
      // Only an exact zero is singular: a regular matrix of tiny elements
      // solves (systems near singularity: NearSingularSystemsAgainstExactSolutions).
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

// Regular systems far from well conditioned: rows graded from 1 to 1e12,
// rows of 1 and of 1e-13, diagonals with 1e-13 on them, Hilbert and
// Vandermonde matrices of several orders.  Every one is solved, and its
// forward error against the exact solution of the given doubles (python's
// fractions) is within 100 times numpy's, where numpy gets any digit right;
// numpy's error is counted as at least one rounding unit.  Two more are
// held only to the error that their condition allows (n times the
// condition times the rounding unit): nearly equal rows, where numpy's
// partial pivoting happens to eliminate without rounding and full pivoting
// cannot, and a matrix singular in decimals but not in binary.
TEST_F(GaussJordanTest, NearSingularSystemsAgainstExactSolutions) {
  std::mt19937_64 random(20270108);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  struct System {
    std::string name;
    Rows a, b;
    bool againstNumpy;
  };
  std::vector<System> systems;
  auto add = [&](std::string name, Rows a, bool againstNumpy = true) {
    Rows b(a.size(), std::vector<double>(2));
    for (auto &row : b)
      for (double &v : row) v = value(random);
    systems.push_back({std::move(name), std::move(a), std::move(b), againstNumpy});
  };
  auto randomRows = [&](int n) {
    Rows a(n, std::vector<double>(n));
    for (auto &row : a)
      for (double &v : row) v = value(random);
    return a;
  };
  for (int n : {2, 3, 5, 8}) {
    Rows a = randomRows(n);
    for (int i = 0; i < n; ++i)
      for (double &v : a[i]) v *= std::pow(10.0, 12.0 * i / (n - 1));
    add("rows graded 1 to 1e12, order " + std::to_string(n), a);
    a = randomRows(n);
    for (int i = 0; i < n; ++i)
      for (double &v : a[i]) v *= std::pow(10.0, -12.0 * i / (n - 1));
    add("rows graded 1 to 1e-12, order " + std::to_string(n), a);
    a = randomRows(n);
    for (int i = 0; i < n; i += 2)
      for (double &v : a[i]) v *= 1e-13;
    add("rows of 1 and 1e-13, order " + std::to_string(n), a);
  }
  add("diag(1, 1e-13)", {{1, 0}, {0, 1e-13}});
  add("diag(1e-13, 1, 1e-13)", {{1e-13, 0, 0}, {0, 1, 0}, {0, 0, 1e-13}});
  add("nearly equal rows", {{1, 2}, {1, 2 + 1e-13}}, false);
  add("singular in decimals", {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}, {0.7, 0.8, 0.9}}, false);
  for (int n : {4, 6, 8, 10, 11, 12, 13}) {
    Rows a(n, std::vector<double>(n));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) a[i][j] = 1.0 / (i + j + 1);
    add("Hilbert, order " + std::to_string(n), a);
  }
  for (int n : {5, 8, 10, 11, 12, 14}) {
    Rows integers(n, std::vector<double>(n)), unit(n, std::vector<double>(n));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        integers[i][j] = std::pow(i + 1.0, j);
        unit[i][j] = std::pow((i + 1.0) / n, j);
      }
    add("Vandermonde on 1..n, order " + std::to_string(n), integers);
    add("Vandermonde on (0, 1], order " + std::to_string(n), unit);
  }

  // Ours first; then the oracle takes each system with our solution.
  std::vector<double> input;
  std::vector<int16_t> statuses;
  for (const System &s : systems) {
    const Solved got = Solve(s.a, s.b);
    statuses.push_back(got.status);
    input.push_back(static_cast<double>(s.a.size()));
    for (const Rows *rows : {&s.a, &s.b, &got.b})
      for (const auto &row : *rows) input.insert(input.end(), row.begin(), row.end());
  }
  // Per system: whether the given matrix is exactly singular, its
  // condition (infinity norm), numpy's forward error (inf when it refuses)
  // and ours, each the largest error over the largest exact value.
  const std::vector<double> errors = numeric_oracle::Run(Path("."), R"(
from fractions import Fraction as F
def exact(a, b):
    n = len(a)
    m = [[F(v) for v in a[i]] + [F(v) for v in b[i]] for i in range(n)]
    for c in range(n):
        p = next((r for r in range(c, n) if m[r][c] != 0), None)
        if p is None:
            return None
        m[c], m[p] = m[p], m[c]
        for r in range(n):
            if r != c and m[r][c] != 0:
                f = m[r][c] / m[c][c]
                m[r] = [x - f * y for x, y in zip(m[r], m[c])]
    return [[m[i][n + j] / m[i][i] for j in range(len(b[0]))] for i in range(n)]
def error(x, e):
    scale = max(abs(v) for row in e for v in row)
    return float(max(abs(F(x[i][j]) - e[i][j]) for i in range(len(e)) for j in range(len(e[0]))) / scale)
at = 0
while at < len(data):
    n = int(data[at]); at += 1
    a = data[at:at + n * n].reshape(n, n); at += n * n
    b = data[at:at + 2 * n].reshape(n, 2); at += 2 * n
    ours = data[at:at + 2 * n].reshape(n, 2); at += 2 * n
    e = exact(a.tolist(), b.tolist())
    if e is None:
        out.write(np.array([1.0, 0.0, 0.0, 0.0]).astype('<f8').tobytes())
        continue
    try:
        theirs = error(np.linalg.solve(a, b).tolist(), e)
    except np.linalg.LinAlgError:
        theirs = float('inf')
    condition = np.linalg.cond(a, np.inf)
    out.write(np.array([0.0, condition, theirs, error(ours.tolist(), e)]).astype('<f8').tobytes())
)", input);
  ASSERT_EQ(errors.size(), 4 * systems.size());
  const double unit = std::numeric_limits<double>::epsilon();
  for (size_t k = 0; k < systems.size(); ++k) {
    SCOPED_TRACE(systems[k].name);
    const double singular = errors[4 * k], condition = errors[4 * k + 1];
    const double theirs = errors[4 * k + 2], ours = errors[4 * k + 3];
    ASSERT_EQ(singular, 0.0) << "the test's matrix is singular";
    EXPECT_EQ(statuses[k], 0);
    if (!systems[k].againstNumpy) {
      EXPECT_LE(ours, static_cast<double>(systems[k].a.size()) * condition * unit) << "condition " << condition;
    } else if (theirs < 1.0) {
      EXPECT_LE(ours, 100.0 * std::max(theirs, unit)) << "numpy's forward error " << theirs;
    }
  }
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
