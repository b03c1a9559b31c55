// The vector loops of SIN and ATAN2: every loop width against python3's
// math module on a few million seeded points (the domain's ranges, points
// next to multiples of pi/2, quotients next to the reduction's region
// boundaries, extreme exponents and the special values), within one unit
// in the last place; and the loops' handling of masks, dummies, short
// tails, in-place and overlapping result arrays.
//
// The two-lane and four-lane loops may differ from each other in the last
// bit (the wider one fuses multiplies and adds); each is held to the bound
// on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "../gu/numeric_oracle.h"
#include "expr/expr.h"
#include "expr/expr_local.h"
#include "gs/gs.h"
#include "isolated_fixture.h"

namespace {

constexpr double D = GS_R8DM;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiniest = std::numeric_limits<double>::denorm_min();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kHalfPi = 1.5707963267948966;

EXPR_V1 VectorSin() { return reinterpret_cast<EXPR_V1>(ExprVectorFuncs[lFindFunction_EXPR("SIN")].function); }
EXPR_V2 VectorAtan2() { return reinterpret_cast<EXPR_V2>(ExprVectorFuncs[lFindFunction_EXPR("ATAN2")].function); }

// Equal bits for dummies, NaN, infinities and zeros; otherwise the same sign
// and at most one representable double apart.
bool WithinOneUlp(double got, double want) {
  if (std::isnan(want) || std::isnan(got)) return std::isnan(want) && std::isnan(got);
  if (want == D || got == D || std::isinf(want) || want == 0 || got == 0)
    return std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want);
  if (std::signbit(got) != std::signbit(want)) return false;
  const int64_t a = std::bit_cast<int64_t>(std::fabs(got)), b = std::bit_cast<int64_t>(std::fabs(want));
  return a - b <= 1 && b - a <= 1;
}

// The loop widths this processor offers: 1, 2 and, with AVX2, 4.
std::vector<int32_t> Widths() {
  std::vector<int32_t> widths;
  const int32_t widest = expr::SimdLanes();
  for (int32_t lanes : {1, 2, 4})
    if (lanes <= widest) widths.push_back(lanes);
  return widths;
}

struct RestoreLanes {
  ~RestoreLanes() { expr::LimitSimdLanes(4); }
};

class ExprTrigTest : public IsolatedTest {};

// ---------------------------------------------------------------- the points

struct Points {
  std::vector<double> sin;   // SIN's arguments
  std::vector<double> y, x;  // ATAN2's argument pairs
};

// A small seeded generator (splitmix64): millions of draws stay cheap in
// unoptimised, instrumented builds.
struct Random {
  uint64_t state;
  uint64_t operator()() {
    uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
};

// The points of SIN, or those of ATAN2.
Points MakePoints(bool forSin) {
  Random random{0x5eed2026};
  auto unit = [](Random &r) { return static_cast<double>(r() >> 11) * 0x1p-53; };
  auto sign = [&] { return (random() & 1) ? -1.0 : 1.0; };
  auto logUniform = [&](int low, int high) {
    return sign() * std::ldexp(1.0 + unit(random), low + static_cast<int>(random() % (high - low)));
  };
  Points p;
  if (forSin) {
    // SIN: the kernel's own range, the ordinary range, magnitudes from 2^-35
    // to 2^20, the whole fast range, and points a few ulps from k pi/2.
    for (int i = 0; i < 300000; ++i) p.sin.push_back(sign() * unit(random) * 0.7853981633974483);
    for (int i = 0; i < 300000; ++i) p.sin.push_back(sign() * unit(random) * 100.0);
    for (int i = 0; i < 300000; ++i) p.sin.push_back(logUniform(-35, 20));
    for (int i = 0; i < 150000; ++i) p.sin.push_back(sign() * unit(random) * 1.0e6);
    for (int i = 0; i < 200000; ++i) {
      const double k = static_cast<double>(1 + random() % 636000);
      double x = k * kHalfPi;
      for (int step = static_cast<int>(random() % 17) - 8; step != 0; step += step > 0 ? -1 : 1)
        x = std::nextafter(x, step > 0 ? kInf : -kInf);
      p.sin.push_back(sign() * x);
    }
    const double sinEdges[] = {0.0,
                               -0.0,
                               kTiniest,
                               -kTiniest,
                               2.2250738585072014e-308,
                               0x1p-27,
                               0x1p-26,
                               0.7853981633974483,
                               0.7853981633974484,
                               kHalfPi,
                               3.141592653589793,
                               1.0e6,
                               -1.0e6,
                               1.0e6 + 1.0,
                               123456789.0,
                               1.0e18,
                               -1.0e18,
                               1.0000000000000001e18,
                               1.0e300,
                               kInf,
                               -kInf,
                               kNaN,
                               D,
                               std::nextafter(D, 0.0)};
    for (double e : sinEdges) {
      p.sin.push_back(e);
      p.sin.push_back(std::nextafter(e, kInf));
      p.sin.push_back(std::nextafter(e, -kInf));
    }

    return p;
  }

  auto pair = [&](double y, double x) {
    p.y.push_back(y);
    p.x.push_back(x);
  };
  // ATAN2: the ordinary range, magnitudes from 2^-60 to 2^60, quotients next
  // to the region boundaries and the quadrant lines, extreme exponents
  // (beyond the fast range too), and the cross product of special values.
  for (int i = 0; i < 300000; ++i) pair(sign() * unit(random) * 100.0, sign() * unit(random) * 100.0);
  for (int i = 0; i < 300000; ++i) pair(logUniform(-60, 60), logUniform(-60, 60));
  const double ratios[] = {0.4375, 0.6875, 1.1875, 2.4375, 1.0, 0.5, 1.5};
  for (int i = 0; i < 300000; ++i) {
    const double x = logUniform(-20, 20);
    const double nudge = std::ldexp(sign() * unit(random), -10 - static_cast<int>(random() % 40));
    pair(sign() * std::fabs(x) * ratios[random() % 7] * (1.0 + nudge), x);
  }
  for (int i = 0; i < 200000; ++i) pair(logUniform(-1070, 1023), logUniform(-1070, 1023));
  const double atanEdges[] = {0.0,      -0.0,
                              1.0,      -1.0,
                              kTiniest, -kTiniest,
                              kMax,     -kMax,
                              kInf,     -kInf,
                              kNaN,     D,
                              0x1p900,  0x1.0000000000001p900,
                              0x1p-900, 0x1.fffffffffffffp-901,
                              -2.5,     1e-300};
  for (double y : atanEdges)
    for (double x : atanEdges) pair(y, x);
  return p;
}

// python3's math with the functions' dummy rules: SIN gives the dummy
// beyond 1e18 and for NaN; both give it for a dummy argument.
const char *const kOracle = R"(
import math
v = data.tolist()
ns = int(v[0])
s = v[1:1 + ns]
rest = v[1 + ns:]
m = len(rest) // 2
D = -1.0e32
def sin_(x):
    if x == D or x > 1.0e18 or x < -1.0e18:
        return D
    try:
        r = math.sin(x)
    except ValueError:
        return D
    return D if math.isnan(r) else r
def atan2_(y, x):
    return D if y == D or x == D else math.atan2(y, x)
r = [sin_(x) for x in s] + [atan2_(y, x) for y, x in zip(rest[:m], rest[m:])]
out.write(np.array(r, dtype='<f8').tobytes())
)";

// ---------------------------------------------------------------- accuracy

// Runs the points through python3's math and through every wide loop.
void CheckAgainstPython(const std::string &folder, const Points &p) {
  std::vector<double> input = {static_cast<double>(p.sin.size())};
  input.insert(input.end(), p.sin.begin(), p.sin.end());
  input.insert(input.end(), p.y.begin(), p.y.end());
  input.insert(input.end(), p.x.begin(), p.x.end());
  const std::vector<double> want = numeric_oracle::Run(folder, kOracle, input);
  const size_t ns = p.sin.size(), na = p.y.size();
  ASSERT_EQ(want.size(), ns + na);

  RestoreLanes restore;
  const std::vector<int32_t> widths = Widths();
  ASSERT_GE(widths.back(), 2) << "no wide loop on this processor";
  std::vector<double> out(ns + na);
  for (int32_t lanes : widths) {
    if (lanes == 1) continue;  // the library's own functions, element by element
    expr::LimitSimdLanes(lanes);
    VectorSin()(p.sin.data(), 0, out.data(), 0, nullptr, static_cast<int32_t>(ns));
    VectorAtan2()(p.y.data(), 0, p.x.data(), 0, out.data() + ns, 0, nullptr, static_cast<int32_t>(na));
    size_t failures = 0;
    for (size_t i = 0; i < ns + na && failures < 10; ++i)
      if (!WithinOneUlp(out[i], want[i])) {
        ++failures;
        if (i < ns)
          ADD_FAILURE() << "SIN lanes " << lanes << ": sin(" << std::hexfloat << p.sin[i] << ") gave " << out[i]
                        << " not " << want[i];
        else
          ADD_FAILURE() << "ATAN2 lanes " << lanes << ": atan2(" << std::hexfloat << p.y[i - ns] << ", " << p.x[i - ns]
                        << ") gave " << out[i] << " not " << want[i];
      }
  }
}

TEST_F(ExprTrigTest, SinOfEveryLoopWidthIsWithinOneUlpOfPythonMath) { CheckAgainstPython(Path(""), MakePoints(true)); }

TEST_F(ExprTrigTest, Atan2OfEveryLoopWidthIsWithinOneUlpOfPythonMath) {
  CheckAgainstPython(Path(""), MakePoints(false));
}

// ---------------------------------------------------------------- loop rules

TEST_F(ExprTrigTest, WideLoopsKeepMasksDummiesTailsAndOverlaps) {
  const std::vector<double> values = {0.0,  -0.0,  0.5,        -0.5,   1,     -1,     2.5,      -3,
                                      7.25, 1.0e6, -1.0e6 - 1, 1.0e17, -2e18, 1e-310, 0x1p-901, 0x1p901,
                                      kMax, kInf,  -kInf,      kNaN,   D,     3.7,    -123.4,   0.4375};
  const size_t v = values.size();
  std::vector<double> a, b;
  for (size_t i = 0; i < v; ++i)
    for (size_t j = 0; j < v; ++j) {
      a.push_back(values[i]);
      b.push_back(values[j]);
    }
  const int32_t total = static_cast<int32_t>(a.size());
  std::vector<int32_t> mask(a.size());
  uint32_t seed = 977;
  for (int32_t &m : mask) m = ((seed = seed * 1103515245u + 12345u) >> 16) % 3 == 0 ? 0 : static_cast<int32_t>(seed);

  // The element-by-element forms with the dummy rule.
  auto want = [&](bool isSin, double x, size_t k) {
    if (isSin) return x == D ? D : expr::SIN(x);
    return (x == D || b[k] == D) ? D : expr::ATAN2(x, b[k]);
  };
  auto same = [](double x, double y) { return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y); };
  auto run = [&](bool isSin, const double *x, double *out, const int32_t *m, int32_t first, int32_t n) {
    if (isSin)
      VectorSin()(x + first, 0, out, 0, m ? m + first : nullptr, n);
    else
      VectorAtan2()(x + first, 0, b.data() + first, 0, out, 0, m ? m + first : nullptr, n);
  };

  RestoreLanes restore;
  for (int32_t lanes : Widths()) {
    expr::LimitSimdLanes(lanes);
    for (bool isSin : {true, false}) {
      const char *name = isSin ? "SIN" : "ATAN2";
      for (bool masked : {false, true}) {
        // Whole arrays, then every start 0..4 with lengths 0..9.
        std::vector<std::pair<int32_t, int32_t>> spans = {{0, total}};
        for (int32_t first = 0; first < 5; ++first)
          for (int32_t n = 0; n < 10; ++n) spans.push_back({first, n});
        for (auto [first, n] : spans) {
          std::vector<double> out(static_cast<size_t>(n) + 1, 4321.0);
          run(isSin, a.data(), out.data(), masked ? mask.data() : nullptr, first, n);
          for (int32_t i = 0; i < n; ++i) {
            const size_t k = static_cast<size_t>(first + i);
            if (masked && !mask[k]) {
              ASSERT_TRUE(same(out[i], 4321.0)) << name << " lanes " << lanes << " wrote unselected " << k;
            } else {
              ASSERT_TRUE(WithinOneUlp(out[i], want(isSin, a[k], k)))
                  << name << " lanes " << lanes << " masked " << masked << " at " << k << ": " << a[k] << ", " << b[k]
                  << " gave " << out[i];
            }
          }
          ASSERT_TRUE(same(out[n], 4321.0)) << name << " wrote past the end";
        }
        // In place: the result array is the first argument.
        std::vector<double> inPlace = a;
        run(isSin, inPlace.data(), inPlace.data(), masked ? mask.data() : nullptr, 0, total);
        for (int32_t k = 0; k < total; ++k) {
          const size_t s = static_cast<size_t>(k);
          if (masked && !mask[s])
            ASSERT_TRUE(same(inPlace[s], a[s])) << name << " in place, lanes " << lanes << " at " << k;
          else
            ASSERT_TRUE(WithinOneUlp(inPlace[s], want(isSin, a[s], s)))
                << name << " in place, lanes " << lanes << " at " << k;
        }
        // The result one element ahead of the first argument: each element
        // reads the result the one before it wrote, as element by element.
        std::vector<double> shifted(a.size() + 1);
        std::copy(a.begin(), a.end(), shifted.begin());
        std::vector<double> chain = shifted;
        for (size_t k = 0; k < a.size(); ++k)
          if (!masked || mask[k]) chain[k + 1] = want(isSin, chain[k], k);
        run(isSin, shifted.data(), shifted.data() + 1, masked ? mask.data() : nullptr, 0, total);
        for (size_t k = 0; k <= a.size(); ++k)
          ASSERT_TRUE(same(shifted[k], chain[k])) << name << " overlapping, lanes " << lanes << " at " << k;
      }
    }
  }
}

}  // namespace
