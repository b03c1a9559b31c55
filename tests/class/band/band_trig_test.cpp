// Sampling tables and fixed-point interpolation of band rendering.
#include <gtest/gtest.h>

#include <vector>

#include "band/band.h"

namespace {

// Holds what a table maker writes: the first source cell, the span of cells, one step per sample
// and, for interpolation, one fraction per sample.
struct Axis {
  int32_t first, span;
  std::vector<int32_t> steps, fractions;
};

Axis Near(double origin, double cell, double start, double step, int32_t n) {
  Axis a;
  a.steps.resize(n);
  MakeNearTrigBAND(origin, cell, start, step, n, &a.first, &a.span, a.steps.data());
  return a;
}
Axis Interp(double origin, double cell, double start, double step, int32_t n) {
  Axis a;
  a.steps.resize(n);
  a.fractions.resize(n);
  MakeInterpTrigBAND(origin, cell, start, step, n, &a.first, &a.span, a.steps.data(), a.fractions.data());
  return a;
}

TEST(BandTrigTest, NearestTablesTruncateTowardZero) {
  // In the fourth case samples centred at 101, 105 and 109 fall in cells 0, 2 and 4 of width 2
  // from origin 100, so first is 0, the steps are the moves 0, 2, 2 and span 5 covers cells 0 to
  // 4.
  struct Case {
    double origin, cell, start, step;
    int32_t n;
    int32_t first, span;
    std::vector<int32_t> steps;
  } cases[] = {
      {0, 1, -0.25, 0.5, 4, 0, 2, {0, 0, 1, 0}},
      {0, 1, -0.8, 0.8, 2, 0, 1, {0, 0}},     // 0.3 cell outside the edge: trunc(-0.3) = 0
      {0, 1, -1.6, 1.0, 3, -1, 2, {0, 1, 0}},  // trunc(-1.1) = -1: outside the grid
      {100, 2, 99, 4, 3, 0, 5, {0, 2, 2}},
      {0, 1, -1e30, 1e30, 3, -536870912, 1073741825, {0, 536870912, 536870912}},  // held at +-2^29
  };
  for (const Case &c : cases) {
    Axis a = Near(c.origin, c.cell, c.start, c.step, c.n);
    EXPECT_EQ(a.first, c.first) << c.start;
    EXPECT_EQ(a.span, c.span) << c.start;
    EXPECT_EQ(a.steps, c.steps) << c.start;
  }
}

TEST(BandTrigTest, InterpolationTablesCarryTheSignOfTheFraction) {
  // Samples at -0.25, 0.25, 0.75 and 1.25 cells: the first three stay in cell 0 with fractions
  // -0.25, 0.25 and 0.75 of 16384, the last moves one cell on with 0.25.
  Axis a = Interp(0, 1, -0.25, 0.5, 4);
  EXPECT_EQ(a.first, 0);
  EXPECT_EQ(a.span, 3);
  EXPECT_EQ(a.steps, (std::vector<int32_t>{0, 0, 0, 1}));
  EXPECT_EQ(a.fractions, (std::vector<int32_t>{-4096, 4096, 12288, 4096}));
  // Half a fraction unit rounds away from zero.
  Axis b = Interp(0, 16384, 0.5, 16384, 2);
  EXPECT_EQ(b.fractions, (std::vector<int32_t>{1, 1}));
  Axis c = Interp(0, 16384, -0.5, 16384, 1);
  EXPECT_EQ(c.fractions, (std::vector<int32_t>{-1}));
}

TEST(BandTrigTest, InterpolationModes) {
  const int64_t m = kMarker64_BAND;
  // Mode 0 gives a*16384 + (b - a)*f, so 10 and 20 at half a cell give 245760; modes 1 and 2 mark
  // a or b missing, giving the present value times 16384 on its side of 8192 and the marker on the
  // other.
  struct X {
    int32_t a, b, mode, f;
    int64_t expected;
  } xs[] = {
      {10, 20, 0, 8192, 245760},
      {kDummy_BAND, 20, 1, 8191, m},
      {kDummy_BAND, 20, 1, 8192, 20 * 16384},
      {10, kDummy_BAND, 2, 8191, 10 * 16384},
      {10, kDummy_BAND, 2, 8192, m},
      {10, kDummy_BAND, 2, -4096, 10 * 16384},
      {kDummy_BAND, kDummy_BAND, 3, 0, m},
      {2147483647, -2147483646, 0, 16384, int64_t{-2147483646} * 16384},  // difference beyond a long
  };
  for (const X &x : xs) EXPECT_EQ(xInterpXBAND(x.a, x.b, x.mode, x.f), x.expected) << x.a << " " << x.mode;
  // The Y form turns 16384-scaled rows back into plain values, truncating toward zero: 20 -
  // 10*4096/16384 = 17.5 gives 17, and -17.5 gives -17.
  struct Y {
    int64_t a, b;
    int32_t mode, f, expected;
  } ys[] = {
      {10 * 16384, 20 * 16384, 0, 8192, 15},
      {20 * 16384, 10 * 16384, 0, -4096, 17},  // falling difference below the centre: magnitude
      {20 * 16384, 10 * 16384, 0, 4096, 17},   // 20 - 10 / 4 truncated
      {-20 * 16384, -10 * 16384, 0, 4096, -17},
      {m, 20 * 16384, 1, 8192, 20},
      {m, 20 * 16384, 1, 8191, kDummy_BAND},
      {10 * 16384, m, 2, 8191, 10},
      {10 * 16384, m, 2, 8192, kDummy_BAND},
      {m, m, 3, 0, kDummy_BAND},
  };
  for (const Y &y : ys) EXPECT_EQ(lInterpYBAND(y.a, y.b, y.mode, y.f), y.expected) << y.a << " " << y.f;
}

TEST(BandTrigTest, EvaluationWalksTheSteps) {
  const int32_t src[] = {5, kDummy_BAND, 7, 9};
  const int32_t steps[] = {0, 1, 1, 0, 1};
  int32_t near[5];
  // Each step is added to the source index before its sample is taken: indices 0, 1, 2, 2, 3.
  EvalNearTrigBAND(steps, 5, src, near);
  EXPECT_EQ(std::vector<int32_t>(near, near + 5), (std::vector<int32_t>{5, kDummy_BAND, 7, 7, 9}));
  const int32_t isteps[] = {0, 0, 1, 1};
  const int32_t fractions[] = {0, 12288, 0, 8192};
  int64_t x[4];
  // Each sample mixes src[index] and src[index + 1] with its fraction, the missing-value rules
  // above chosen by which neighbour is kDummy_BAND.
  EvalInterpTrigBAND(isteps, fractions, 4, src, x);
  EXPECT_EQ(x[0], 5 * 16384);        // right neighbour missing, fraction low
  EXPECT_EQ(x[1], kMarker64_BAND);   // fraction high
  EXPECT_EQ(x[2], kMarker64_BAND);   // left missing, fraction low
  EXPECT_EQ(x[3], 7 * 16384 + 2 * 8192);
  const int64_t rowA[] = {10 * 16384, kMarker64_BAND, 4 * 16384};
  const int64_t rowB[] = {20 * 16384, 6 * 16384, kMarker64_BAND};
  int32_t y[3];
  // Both rows mix at half a cell: 10 and 20 give 15, a missing left with fraction 8192 takes the
  // right, and a missing right gives kDummy_BAND.
  Eval2InterpTrigBAND(8192, 3, rowA, rowB, y);
  EXPECT_EQ(std::vector<int32_t>(y, y + 3), (std::vector<int32_t>{15, 6, kDummy_BAND}));
}

TEST(BandTrigTest, SwapRedBlueExchangesBytesZeroAndTwo) {
  // A group count of 1 covers pixels 0 to 7; exchanging bytes 0 and 2 of 0x11223344 gives
  // 0x11443322.
  std::vector<uint32_t> pixels(16, 0x11223344u);
  pixels[15] = 0xAABBCCDDu;
  SwapRedBlueBAND(pixels.data(), 1);
  EXPECT_EQ(pixels[0], 0x11443322u);
  EXPECT_EQ(pixels[7], 0x11443322u);
  EXPECT_EQ(pixels[8], 0x11223344u);  // beyond the group count
  SwapRedBlueBAND(pixels.data() + 8, 1);
  EXPECT_EQ(pixels[15], 0xAADDCCBBu);
}

TEST(BandTrigDeathTest, BrokenPreconditionsAreFatal) {
  int32_t first, span, steps[1], fractions[1];
  // A zero cell, a negative step and mode 4 each end the process.
  EXPECT_DEATH(MakeNearTrigBAND(0, 0, 0, 1, 1, &first, &span, steps), "");
  EXPECT_DEATH(MakeInterpTrigBAND(0, 1, 0, -1, 1, &first, &span, steps, fractions), "");
  EXPECT_DEATH(xInterpXBAND(1, 2, 4, 0), "");
}

}  // namespace
