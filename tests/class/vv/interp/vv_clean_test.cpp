// Dummy removal and regular resampling of vectors: edge cases by table,
// and resampling against numpy.interp.
#include <cmath>
#include <random>
#include <sstream>

#include "../../gs/python_oracle.h"
#include "../vv_fixture.h"
#include "ap/ap.h"
#include "vv/vv_clean.h"

namespace {

// The value -1e32, which these tests treat as the Double dummy: sRemoveDummy_VV drops it, and
// sResample_VV writes it wherever it cannot compute a value.
constexpr double kD = -1.0e32;

}  // namespace

using VectorCleanTest = VectorOpsTest;

// Each element type loses its own dummy: -32767 for Short and the empty string for text. A Long
// vector with no dummies keeps its order, and an empty vector stays empty without an error.
TEST_F(VectorCleanTest, RemoveDummyFromOneVector) {
  VV *d = From<double>(kDouble_GS, {1, kD, 2, kD});
  ASSERT_EQ(sRemoveDummy_VV(d), 0);
  EXPECT_EQ(Values<double>(d, kDouble_GS), (std::vector<double>{1, 2}));
  VV *s = From<int16_t>(kShort_GS, {5, -32767, 7});
  ASSERT_EQ(sRemoveDummy_VV(s), 0);
  EXPECT_EQ(Values<int16_t>(s, kShort_GS), (std::vector<int16_t>{5, 7}));
  VV *t = Texts(8, {"a", "", "b"});
  ASSERT_EQ(sRemoveDummy_VV(t), 0);
  EXPECT_EQ(TextsOf(t), (std::vector<std::string>{"a", "b"}));
  VV *clean = From<int32_t>(kLong_GS, {3, 1, 2});
  ASSERT_EQ(sRemoveDummy_VV(clean), 0);
  EXPECT_EQ(Values<int32_t>(clean, kLong_GS), (std::vector<int32_t>{3, 1, 2}));
  VV *empty = Make(kDouble_GS, 0);
  ASSERT_EQ(sRemoveDummy_VV(empty), 0);
  EXPECT_EQ(Len_VV(empty), 0);
  // A long vector crossing blocks keeps its order.
  std::vector<double> many, kept;
  // Every position with i % 3 == 1 holds a dummy, so 2000 of the 3000 values remain: 0, 2, 3, 5,
  // 6, and so on, in the order they had.
  for (int i = 0; i < 3000; ++i) {
    many.push_back(i % 3 == 1 ? kD : i);
    if (i % 3 != 1) kept.push_back(i);
  }
  VV *m = From<double>(kDouble_GS, many);
  ASSERT_EQ(sRemoveDummy_VV(m), 0);
  EXPECT_EQ(Values<double>(m, kDouble_GS), kept);
  for (VV *v : {d, s, t, clean, empty, m}) Destr_VV(v);
}

// A position is dropped from every vector when any one of them holds a dummy there, and a longer
// vector is first cut to the shorter length. For example, x {1, kD, 3} and y {4, 5, kD} lose
// position 1 because of x and position 2 because of y, which leaves {1} and {4}.
TEST_F(VectorCleanTest, RemoveDummyFromParallelVectors) {
  struct Case {
    const char *name;
    std::vector<double> x, y, z;  // z empty: the two-vector form
    std::vector<double> ex, ey, ez;
  };
  const Case cases[] = {
      {"dummies at different places", {1, kD, 3}, {4, 5, kD}, {}, {1}, {4}, {}},
      {"second empty", {1, 2, 3}, {}, {}, {}, {}, {}},
      {"longer first is cut", {1, 2, 3, 4, 5}, {6, 7, 8}, {}, {1, 2, 3}, {6, 7, 8}, {}},
      {"three vectors", {1, 2, 3, 4}, {5, 6, 7, 8}, {9, kD, 11, 12}, {1, 3, 4}, {5, 7, 8}, {9, 11, 12}},
      {"three, dummy in x and y", {kD, 2, 3}, {1, 2, kD}, {1, 2, 3}, {2}, {2}, {2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VV *x = From<double>(kDouble_GS, c.x), *y = From<double>(kDouble_GS, c.y);
    // An empty z selects the two-vector form. In the three-vector form a dummy in z alone also
    // removes that position from x and y, as in the "three vectors" case.
    if (c.z.empty()) {
      ASSERT_EQ(sRemoveDummy2_VV(x, y), 0);
    } else {
      VV *z = From<double>(kDouble_GS, c.z);
      ASSERT_EQ(sRemoveDummy3_VV(x, y, z), 0);
      EXPECT_EQ(Values<double>(z, kDouble_GS), c.ez);
      Destr_VV(z);
    }
    EXPECT_EQ(Values<double>(x, kDouble_GS), c.ex);
    EXPECT_EQ(Values<double>(y, kDouble_GS), c.ey);
    Destr_VV(x);
    Destr_VV(y);
  }
  // Other types are tested through their double copy: a Long dummy drops
  // the position from a Double partner.
  VV *l = From<int32_t>(kLong_GS, {1, -2147483647, 3}), *d = From<double>(kDouble_GS, {0.5, 1.5, 2.5});
  // The Long dummy -2147483647 at index 1 of l removes index 1 from d as well, so 1.5 goes and 0.5
  // and 2.5 stay.
  ASSERT_EQ(sRemoveDummy2_VV(d, l), 0);
  EXPECT_EQ(Values<int32_t>(l, kLong_GS), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Values<double>(d, kDouble_GS), (std::vector<double>{0.5, 2.5}));
  Destr_VV(l);
  Destr_VV(d);
}

// Each case resamples an input on grid x0 + i*dx onto x0New + k*dxNew. For "outside the input" the
// new positions are -0.5, 0.25, 1.0 and 1.75 over an input covering 0..1. That gives kD before the
// start, 0 + 0.25*10 = 2.5, then 10, then kD past the end. With n = -1 the count is computed: in
// "half steps" the positions 0, 0.5 and 1 give three samples.
TEST_F(VectorCleanTest, ResampleEdgeCases) {
  struct Case {
    const char *name;
    std::vector<double> in;
    double x0, dx, x0New, dxNew;
    int32_t n;
    std::vector<double> out;
  };
  const Case cases[] = {
      {"all undefined keeps the vector", {1, 2, 3}, kD, kD, kD, kD, -1, {1, 2, 3}},
      {"same grid, longer", {1, 2}, 0, 1, 0, 1, 4, {1, 2, kD, kD}},
      {"same grid, shorter", {1, 2, 3}, 0, 1, 0, 1, 2, {1, 2}},
      {"shift by two", {10, 20, 30, 40}, 0, 1, 2, 1, 5, {30, 40, kD, kD, kD}},
      {"shift by minus one", {10, 20, 30}, 0, 1, -1, 1, 3, {kD, 10, 20}},
      {"shift past the end", {10, 20}, 0, 1, 5, 1, 2, {kD, kD}},
      {"half steps, computed count", {0, 10}, 0, 1, 0, 0.5, -1, {0, 5, 10}},
      {"next to a dummy", {0, kD, 10}, 0, 1, 0, 0.5, -1, {0, kD, kD, kD, 10}},
      {"outside the input", {0, 10}, 0, 1, -0.5, 0.75, 4, {kD, 2.5, 10, kD}},
      {"count below zero gives nothing", {0, 10}, 0, 1, 5, 1, -1, {}},
  };
  // In "next to a dummy" every new sample whose neighbours include the kD at input 1 becomes kD,
  // so only the two ends, 0 and 10, survive.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VV *vv = From<double>(kDouble_GS, c.in);
    ASSERT_EQ(sResample_VV(vv, c.x0, c.dx, c.x0New, c.dxNew, c.n, 0), 0);
    EXPECT_EQ(Values<double>(vv, kDouble_GS), c.out);
    Destr_VV(vv);
  }
}

TEST_F(VectorCleanTest, ResampleOtherTypesAndRefusals) {
  // Integers round half up and truncate towards zero.
  struct ShortCase {
    std::vector<int16_t> in;
    double x0New;
    int16_t out;
  };
  // Tracing the cases: halfway between 0 and 3 is 1.5, which rounds to 2. A quarter of the way
  // from 0 to -3 is -0.75, which truncates to 0. Any neighbour equal to the Short dummy -32767
  // gives the dummy.
  for (const ShortCase &c : {ShortCase{{0, 3}, 0.5, 2}, ShortCase{{0, -3}, 0.25, 0}, ShortCase{{100, -32767}, 0.5, -32767}}) {
    VV *vv = From<int16_t>(kShort_GS, c.in);
    ASSERT_EQ(sResample_VV(vv, 0, 1, c.x0New, 1, 1, 1), 0);
    EXPECT_EQ(Values<int16_t>(vv, kShort_GS), std::vector<int16_t>{c.out}) << c.x0New;
    Destr_VV(vv);
  }
  // Above 2^53 the start sample keeps its full integer value.
  VV *big = From<int64_t>(kXLong_GS, {9007199254740993, 9007199254740997});
  ASSERT_EQ(sResample_VV(big, 0, 1, 0.5, 1, 1, 0), 0);
  // Halfway between 9007199254740993 and 9007199254740997 is 9007199254740995. Above 2^53 a double
  // holds only even integers, so this odd result shows that the value was not carried through a
  // double.
  EXPECT_EQ(Values<int64_t>(big, kXLong_GS), std::vector<int64_t>{9007199254740995});
  Destr_VV(big);
  // Strings take the nearest sample; the half position the lower one.
  VV *t = Texts(4, {"a", "b"});
  // New positions 0, 0.5 and 1 take "a", then "a" (the lower neighbour of the half position), then
  // "b".
  ASSERT_EQ(sResample_VV(t, 0, 1, 0, 0.5, -1, 0), 0);
  EXPECT_EQ(TextsOf(t), (std::vector<std::string>{"a", "a", "b"}));
  Destr_VV(t);
  // Two channels, interpolated each on its own.
  VV *rows = From<double>(kDouble_GS, {0, 100, 10, kD, 20, 300});
  // With two channels the rows interleave as channel 0 = 0, 10, 20 and channel 1 = 100, kD, 300.
  // At positions 0.5 and 1.5 channel 0 gives 5 and 15. Channel 1 touches kD both times, so the
  // interleaved result is {5, kD, 15, kD}.
  ASSERT_EQ(sResampleVV(rows, 2, 0, 1, 0.5, 1, 2, 0), 0);
  EXPECT_EQ(Values<double>(rows, kDouble_GS), (std::vector<double>{5, kD, 15, kD}));
  Destr_VV(rows);

  struct Refusal {
    double dx, dxNew;
    int32_t n;
    int16_t error;
  };
  // A zero and a negative input step give the same code, and a zero or NaN new step gives another.
  // A new step of 1e-300 with a computed count would need about 2e300 samples over two units of
  // input. Every refusal returns 1 and leaves {1, 2, 3} as it was.
  for (const Refusal &r : {Refusal{0, 1, 3, 20371}, Refusal{-1, 1, 3, 20371}, Refusal{1, 0, 3, 20372},
                           Refusal{1, std::nan(""), 3, 20372}, Refusal{1, 1e-300, -1, 20348}}) {
    SCOPED_TRACE(r.error);
    VV *vv = From<double>(kDouble_GS, {1, 2, 3});
    ClearErr_AP(ap_);
    EXPECT_EQ(sResample_VV(vv, 0, r.dx, 0.5, r.dxNew, r.n, 0), 1);
    EXPECT_EQ(LastError(), r.error);
    EXPECT_EQ(Values<double>(vv, kDouble_GS), (std::vector<double>{1, 2, 3}));
    Destr_VV(vv);
  }
  // Width times count beyond the limit, checked before it becomes an integer.
  VV *wide = From<double>(kDouble_GS, {1, 2, 3, 4});
  ClearErr_AP(ap_);
  // Two channels times 2000000000 samples is 4e9, beyond the 32-bit integer range. The test
  // expects the same code as the oversized computed count.
  EXPECT_EQ(sResampleVV(wide, 2, 0, 1, 0.5, 1, 2000000000, 0), 1);
  EXPECT_EQ(LastError(), 20348);
  Destr_VV(wide);
}

// The first grid computes its count. The second starts before the input and samples it finely with
// 20000 steps, and the third starts past most of the input. got.size() is handed to python so
// numpy evaluates exactly as many positions as the vector holds.
TEST_F(VectorCleanTest, ResampleMatchesNumpyInterp) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(-100, 100);
  std::vector<double> in(1000);
  for (double &v : in) v = u(rng);
  struct Grid {
    double x0, dx, x0New, dxNew;
    int32_t n;
  };
  for (const Grid &g : {Grid{0, 1, 0.3, 0.7, -1}, Grid{10, 0.25, 9, 0.013, 20000}, Grid{-5, 2, 100.5, 3.3, 600}}) {
    VV *vv = From<double>(kDouble_GS, in);
    ASSERT_EQ(sResample_VV(vv, g.x0, g.dx, g.x0New, g.dxNew, g.n, 0), 0);
    std::vector<double> got = Values<double>(vv, kDouble_GS);
    std::ostringstream input;
    input.precision(17);
    // Seventeen significant digits are enough for each double to read back bit for bit in python.
    input << g.x0 << ' ' << g.dx << ' ' << g.x0New << ' ' << g.dxNew << ' ' << got.size() << '\n';
    for (double v : in) input << v << '\n';
    const std::string script = R"PY(
import sys, numpy as np
f = open(sys.argv[1]).read().split()
x0, dx, x0n, dxn, n = float(f[0]), float(f[1]), float(f[2]), float(f[3]), int(f[4])
y = np.array([float(v) for v in f[5:]])
xs = x0 + dx * np.arange(len(y))
xn = np.arange(n) * dxn + x0n
r = np.interp(xn, xs, y, left=np.nan, right=np.nan)
print(' '.join(repr(float(v)) for v in r))
)PY";
    std::istringstream reference(oracle::RunPython(script, input.str()));
    size_t bad = 0;
    for (double v : got) {
      std::string text;
      reference >> text;
      const double want = std::stod(text);
      // numpy gives NaN outside the input, and there the vector must hold kD. Elsewhere the error
      // may be 1e-9 relative to the expected value, or 1e-9 absolute when that value is below 1 in
      // size.
      if (std::isnan(want) ? v != kD : std::fabs(v - want) > 1e-9 * std::max(1.0, std::fabs(want))) ++bad;
    }
    EXPECT_EQ(bad, 0u) << g.x0New;
    Destr_VV(vv);
  }
}
