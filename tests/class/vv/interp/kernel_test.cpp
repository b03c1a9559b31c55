// The interpolation kernels: the shared frame (extension, tolerance, wide
// intervals), each kernel's own rules at the data's ends, and agreement
// with numpy and scipy on random data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "interp_fixture.h"

namespace {

using KernelTest = InterpTest;

struct KernelCase {
  const char *name;
  KernelFn kernel;
  std::vector<double> xs, ys;
  int32_t n;
  double x0, dx, gap, ext;
  std::vector<double> want;
};

void RunTable(KernelTest *test, const std::vector<KernelCase> &cases, double tolerance) {
  for (const KernelCase &c : cases) {
    SCOPED_TRACE(c.name);
    InterpTest::ExpectValues(test->RunKernel(c.kernel, c.xs, c.ys, c.n, c.x0, c.dx, c.gap, c.ext), c.want,
                             tolerance);
  }
}

TEST_F(KernelTest, LinearAndNearestFrame) {
  const std::vector<double> x2{0, 2}, y2{0, 4}, x10{0, 10};
  RunTable(this,
           {
               {"linear extends the end segments", sLinearVV, x2, y2, 5, -1, 1, 0, 10, {-2, 0, 2, 4, 6}},
               {"nearest keeps the end values, a tie goes right", sNearestVV, x2, y2, 5, -1, 1, 0, 10,
                {0, 0, 4, 4, 4}},
               {"linear without extension", sLinearVV, x2, y2, 5, -1, 1, 0, 0, {D, 0, 2, 4, D}},
               {"nearest without extension", sNearestVV, x2, y2, 5, -1, 1, 0, 0, {D, 0, 4, 4, D}},
               {"one point: linear tolerance", sLinearVV, {3}, {7}, 3, 2, 1, 0, 0, {D, 7, D}},
               {"one point: within the linear tolerance", sLinearVV, {3}, {7}, 2, 2.9995, 1, 0, 0, {7, D}},
               {"one point: just outside it", sLinearVV, {3}, {7}, 1, 2.9985, 1, 0, 0, {D}},
               {"one point: nearest has no tolerance", sNearestVV, {3}, {7}, 2, 2.9995, 1, 0, 0, {D, D}},
               {"one point: nearest exactly on it", sNearestVV, {3}, {7}, 3, 2, 1, 0, 0, {D, 7, D}},
               {"one point extended", sLinearVV, {3}, {7}, 5, 1, 1, 0, 1, {D, 7, 7, 7, D}},
               {"linear wide interval", sLinearVV, x10, x10, 11, 0, 1, 5, 2, {0, 1, 2, D, D, D, D, D, 8, 9, 10}},
               {"nearest wide interval", sNearestVV, x10, x10, 11, 0, 1, 5, 2,
                {0, 0, 0, D, D, D, D, D, 10, 10, 10}},
               {"gap 0 fills the range", sLinearVV, x10, x10, 11, 0, 1, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
               {"negative gap fills the range", sNearestVV, x10, x10, 11, 0, 1, -3, 0,
                {0, 0, 0, 0, 0, 10, 10, 10, 10, 10, 10}},
               {"interval not wider than gap", sLinearVV, x10, x10, 3, 4, 1, 10, 0, {4, 5, 6}},
               {"positions on data points", sNearestVV, {0, 1, 2, 3}, {5, 6, 7, 8}, 4, 0, 1, 0, 0, {5, 6, 7, 8}},
               {"start beyond the data", sLinearVV, {0, 1, 2}, {0, 1, 4}, 3, 2.5, 0.5, 0, 1, {5.5, 7, D}},
               {"start before the data", sNearestVV, {0, 1, 2}, {0, 1, 4}, 3, -1, 0.5, 0, 1, {0, 0, 0}},
               {"no outputs", sLinearVV, x2, y2, 0, 0, 1, 0, 0, {}},
           },
           1e-12);
}

TEST_F(KernelTest, AkimaEndRuleAndFrame) {
  const std::vector<double> xs{0, 1, 2, 3, 4, 5}, line{0, 2, 4, 6, 8, 10};
  RunTable(this,
           {
               {"a line, then the added points", sAkimaVV, xs, line, 8, 0, 1, 0, 2, {0, 2, 4, 6, 8, 10, 11, 11.5}},
               {"between the points of a line", sAkimaVV, xs, line, 5, 0.5, 1, 0, 0, {1, 3, 5, 7, 9}},
               {"no extension, no tolerance", sAkimaVV, xs, line, 3, -0.5, 0.5, 0, 0, {D, 0, 1}},
               {"no extension past the end", sAkimaVV, xs, line, 2, 5, 0.0001, 0, 0, {10, D}},
               {"before the data the added points fall back", sAkimaVV, xs, line, 3, -2, 1, 0, 2, {-2.4, -1, 0}},
               {"two points are the linear kernel", sAkimaVV, {0, 2}, {0, 4}, 5, -1, 1, 0, 10, {-2, 0, 2, 4, 6}},
               {"two points, linear tolerance", sAkimaVV, {3, 4}, {7, 8}, 1, 2.9995, 1, 0, 0, {6.9995}},
               {"wide interval", sAkimaVV, {0, 1, 2, 10, 11, 12}, {0, 1, 2, 10, 11, 12}, 13, 0, 1, 3, 1,
                {0, 1, 2, 3, D, D, D, D, D, 9, 10, 11, 12}},
           },
           1e-12);
}

// Where the neighbouring slope differences sum to 0.01 or less the plain
// average is the slope: on a straight run with a kink the curve stays on
// the run's line up to the kink's neighbour.
TEST_F(KernelTest, AkimaSmallSlopeDifferencesAverage) {
  std::vector<double> xs{0, 1, 2, 3, 4, 5, 6}, ys{0, 1, 2, 3, 4.004, 5.008, 6.012};
  // At X = 2: w around are |m2 - m1| = 0 and |m0 - m(-1)| = 0: the average 1.
  // At X = 3: |m3 - m2| = 0.004 and |m1 - m0| = 0: sum 0.004, the average.
  std::vector<double> got = RunKernel(sAkimaVV, xs, ys, 1, 2.5, 1, 0, 0);
  double t1 = 1.0, t2 = (1.0 + 1.004) / 2, m = 1.0, h = 1.0, u = 0.5;
  double p2 = (3 * m - 2 * t1 - t2) / h, p3 = (t1 + t2 - 2 * m) / (h * h);
  ExpectValues(got, {2 + u * (t1 + u * (p2 + u * p3))}, 1e-14);
}

TEST_F(KernelTest, CubicReproducesParabolas) {
  const std::vector<double> xs{0, 1, 2, 3, 4}, squares{0, 1, 4, 9, 16};
  RunTable(this,
           {
               {"mid-points and the end of the extension", sCubicVV, xs, squares, 6, 0.5, 1, 0, 1,
                {0.25, 2.25, 6.25, 12.25, 20.25, D}},
               {"the end cubics continue", sCubicVV, xs, squares, 7, -1, 1, 0, 1.5, {1, 0, 1, 4, 9, 16, 25}},
               {"two points are the linear kernel", sCubicVV, {0, 2}, {0, 4}, 5, -1, 1, 0, 10, {-2, 0, 2, 4, 6}},
           },
           1e-9);
  // A wide interval: only positions more than E + t from both its ends are
  // dummy; the others keep the spline's values.
  std::vector<double> got = RunKernel(sCubicVV, {0, 5, 6, 7}, {0, 10, 11, 12}, 8, 0, 1, 3, 1);
  ASSERT_EQ(got.size(), 8u);
  for (int k : {2, 3}) EXPECT_EQ(got[k], D) << k;
  for (int k : {0, 1, 4, 5, 6, 7}) EXPECT_NE(got[k], D) << k;
  EXPECT_EQ(got[0], 0);
  EXPECT_NEAR(got[5], 10, 1e-12);
  EXPECT_NEAR(got[7], 12, 1e-12);
}

// Unequal spacing: the tolerance below a data point takes the next interval.
TEST_F(KernelTest, CubicTakesTheNextIntervalWithinItsTolerance) {
  std::vector<double> xs{0, 1, 3, 4}, ys{1, -1, 2, 0};
  std::vector<double> below = RunKernel(sCubicVV, xs, ys, 2, 0.5, 2.5 - 1e-8, 0, 0);
  ASSERT_EQ(below.size(), 2u);
  EXPECT_NEAR(below[1], 2, 1e-6);
}

// ---------------------------------------------------------------- oracles

// One python run answers every data set: the script defines f(X, Y, P)
// and the loop applies it to each set in turn.
const char *const kLoop = R"(
(sets,) = struct.unpack_from('<i', data, 0)
at = 4
for _ in range(sets):
    m, n = struct.unpack_from('<ii', data, at)
    a = np.frombuffer(data, dtype='<f8', count=2 * m + n, offset=at + 8)
    at += 8 + 8 * (2 * m + n)
    out.write(np.asarray(f(a[:m], a[m:2 * m], a[2 * m:]), dtype='<f8').tobytes())
)";

struct DataSet {
  std::vector<double> xs, ys, ps;
  double x0, dx;
};

// Random sets of m points each, with n = perPoint * m + extra positions
// across the data.
std::vector<DataSet> RandomSets(uint32_t seed, const std::vector<int32_t> &sizes, int32_t perPoint, int32_t extra) {
  std::mt19937 random(seed);
  std::vector<DataSet> sets;
  for (int32_t m : sizes) {
    DataSet set;
    InterpTest::RandomData(random, m, &set.xs, &set.ys);
    int32_t n = perPoint * m + extra;
    set.x0 = set.xs.front();
    set.dx = (set.xs.back() - set.xs.front()) / (n - 1) * (1 - 1e-12);
    set.ps.resize(n);
    for (int32_t k = 0; k < n; ++k) set.ps[k] = k * set.dx + set.x0;
    sets.push_back(std::move(set));
  }
  return sets;
}

// The oracle's values for every set, in order.
std::vector<std::vector<double>> Oracle(const std::string &function, const std::vector<DataSet> &sets) {
  std::string input = numpy_oracle::Pack(std::vector<int32_t>{static_cast<int32_t>(sets.size())});
  for (const DataSet &set : sets)
    input += scipy_oracle::Pack({static_cast<int32_t>(set.xs.size()), static_cast<int32_t>(set.ps.size())},
                                {set.xs, set.ys, set.ps});
  std::vector<double> all = numpy_oracle::Unpack<double>(numpy_oracle::Run(function + kLoop, input));
  std::vector<std::vector<double>> answers;
  size_t at = 0;
  for (const DataSet &set : sets) {
    if (at + set.ps.size() > all.size()) break;
    answers.emplace_back(all.begin() + at, all.begin() + at + set.ps.size());
    at += set.ps.size();
  }
  EXPECT_EQ(answers.size(), sets.size());
  return answers;
}

const char *const kCubic = R"(
from scipy.interpolate import CubicSpline
def parabola_slope(x, y, at):
    x0, x1, x2 = x
    y0, y1, y2 = y
    return (y0 * ((at - x1) + (at - x2)) / ((x0 - x1) * (x0 - x2)) +
            y1 * ((at - x0) + (at - x2)) / ((x1 - x0) * (x1 - x2)) +
            y2 * ((at - x0) + (at - x1)) / ((x2 - x0) * (x2 - x1)))
def f(X, Y, P):
    b0 = parabola_slope(X[:3], Y[:3], X[0])
    bn = parabola_slope(X[-3:], Y[-3:], X[-1])
    return CubicSpline(X, Y, bc_type=((1, b0), (1, bn)))(P)
)";

// Dense outputs (several per interval, over several vector blocks) and
// sparse ones (many intervals passed between two outputs).
TEST_F(KernelTest, CubicAgreesWithScipy) {
  std::vector<DataSet> sets = RandomSets(20261213, {3, 4, 5, 17, 300, 2000}, 3, 7);
  for (DataSet &set : RandomSets(20261214, {40, 2000}, 0, 23)) sets.push_back(std::move(set));
  std::vector<std::vector<double>> want = Oracle(kCubic, sets);
  for (size_t i = 0; i < want.size(); ++i) {
    const DataSet &set = sets[i];
    SCOPED_TRACE(testing::Message() << set.xs.size() << " points, " << set.ps.size() << " outputs");
    std::vector<double> got =
        RunKernel(sCubicVV, set.xs, set.ys, static_cast<int32_t>(set.ps.size()), set.x0, set.dx, 0, 0);
    ExpectValues(got, want[i], 1e-9);
  }
}

// Akima's slopes away from the ends (scipy's end rule differs), where the
// slope differences at both ends of the interval sum clearly above 0.01;
// elsewhere NaN.
const char *const kAkima = R"(
from scipy.interpolate import Akima1DInterpolator
def f(X, Y, P):
    m = len(X)
    v = Akima1DInterpolator(X, Y)(P)
    s = np.diff(Y) / np.diff(X)
    j = np.clip(np.searchsorted(X, P, side='left') - 1, 0, m - 2)
    keep = (j >= 2) & (j <= m - 4)
    jj = np.clip(j, 2, m - 4)
    left = np.abs(s[jj + 1] - s[jj]) + np.abs(s[jj - 1] - s[jj - 2])
    right = np.abs(s[jj + 2] - s[jj + 1]) + np.abs(s[jj] - s[jj - 1])
    keep &= (left > 0.02) & (right > 0.02)
    return np.where(keep, v, np.nan)
)";

TEST_F(KernelTest, AkimaAgreesWithScipyAwayFromTheEnds) {
  std::vector<DataSet> sets = RandomSets(531, {7, 40, 500}, 5, 3);
  std::vector<std::vector<double>> want = Oracle(kAkima, sets);
  for (size_t i = 0; i < want.size(); ++i) {
    const DataSet &set = sets[i];
    SCOPED_TRACE(set.xs.size());
    auto n = static_cast<int32_t>(set.ps.size());
    std::vector<double> got = RunKernel(sAkimaVV, set.xs, set.ys, n, set.x0, set.dx, 0, 0);
    ASSERT_EQ(want[i].size(), got.size());
    int compared = 0;
    for (int32_t k = 0; k < n; ++k) {
      if (std::isnan(want[i][k])) continue;
      ++compared;
      EXPECT_NEAR(got[k], want[i][k], 1e-9 * (std::fabs(want[i][k]) > 1 ? std::fabs(want[i][k]) : 1)) << k;
    }
    EXPECT_GT(compared, n / 3);
  }
}

const char *const kLinear = R"(
def f(X, Y, P):
    return np.interp(P, X, Y)
)";

TEST_F(KernelTest, LinearAgreesWithNumpy) {
  std::vector<DataSet> sets = RandomSets(7, {2, 3, 100, 3000}, 2, 11);
  std::vector<std::vector<double>> want = Oracle(kLinear, sets);
  for (size_t i = 0; i < want.size(); ++i) {
    const DataSet &set = sets[i];
    SCOPED_TRACE(set.xs.size());
    std::vector<double> got =
        RunKernel(sLinearVV, set.xs, set.ys, static_cast<int32_t>(set.ps.size()), set.x0, set.dx, 0, 0);
    ExpectValues(got, want[i], 1e-12);
  }
}

// The added points of Akima's end rule flatten out: far beyond the data the
// curve settles, and a long extension ends without walking point by point.
TEST_F(KernelTest, AkimaFarBeyondTheDataSettles) {
  std::vector<double> xs{0, 1e-3, 2e-3, 3e-3}, ys{0, 1, 3, 4};
  std::vector<double> got = RunKernel(sAkimaVV, xs, ys, 3, 0, 1e6, 0, 1e7);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], 0);
  // Increments 0.5, 0.25, ... after the last point's 4: the limit is 5.
  EXPECT_NEAR(got[1], 5, 1e-12);
  EXPECT_EQ(got[1], got[2]);
}

using KernelDeathTest = KernelTest;

TEST_F(KernelDeathTest, BrokenPreconditionsAreFatal) {
  struct Case {
    const char *name;
    void (*action)(AP *);
  } cases[] = {
      {"null cursor", [](AP *) { sLinearVV(nullptr, nullptr, nullptr, 1, 0, 1, 0, 0); }},
      {"no data",
       [](AP *ap) {
         VV *v = hCreat_VV(ap, kDouble_GS, 0);
         VV *o = hCreat_VV(ap, kDouble_GS, 1);
         sNearestVV(hCreat_VVV(v, 0), hCreat_VVV(v, 0), hCreat_VVV(o, 1), 1, 0, 1, 0, 0);
       }},
      {"not Double",
       [](AP *ap) {
         VV *v = hCreat_VV(ap, kFloat_GS, 2);
         VV *o = hCreat_VV(ap, kDouble_GS, 1);
         sCubicVV(hCreat_VVV(v, 0), hCreat_VVV(v, 0), hCreat_VVV(o, 1), 1, 0, 1, 0, 0);
       }},
      {"output too short",
       [](AP *ap) {
         VV *v = hCreat_VV(ap, kDouble_GS, 2);
         VV *o = hCreat_VV(ap, kDouble_GS, 1);
         sAkimaVV(hCreat_VVV(v, 0), hCreat_VVV(v, 0), hCreat_VVV(o, 1), 2, 0, 1, 0, 0);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.action(ap_), testing::ExitedWithCode(1), "");
  }
}

}  // namespace
