// Interpolation by method: the checks on the data, the Double copies of
// other types, the kernel dispatch and what the output holds afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "interp_fixture.h"

namespace {

using SplineTest = InterpTest;

// Each refused case must return 1 and record its error number with sSpline_VV as the function. It
// must also leave the prefilled output untouched, for every output type and all four kernels.
// Dummies are checked before order, so {0, D, 2} reports 20333, not 20332. Spacing must be finite
// and positive: zero, negative, infinite and NaN all give 20335.
TEST_F(SplineTest, RefusedDataLeaveTheOutputAsItWas) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *name;
    std::vector<double> xs, ys;
    double dx;
    int16_t error;
  } cases[] = {
      {"a repeat", {0, 1, 1, 2}, {0, 1, 2, 3}, 1, 20332},
      {"decreasing", {3, 2, 1}, {0, 1, 2}, 1, 20332},
      {"a dummy in X before any order check", {0, D, 2}, {0, 1, 2}, 1, 20333},
      {"a dummy in Y", {0, 1, 2}, {0, D, 2}, 1, 20333},
      {"all of X equal", {1, 1}, {0, 1}, 1, 20332},
      {"zero spacing", {0, 1}, {0, 1}, 0, 20335},
      {"negative spacing", {0, 1}, {0, 1}, -1, 20335},
      {"infinite spacing", {0, 1}, {0, 1}, inf, 20335},
      {"no spacing at all", {0, 1}, {0, 1}, std::nan(""), 20335},
  };
  for (const Case &c : cases) {
    for (GS_TYPE outType : {kDouble_GS, kFloat_GS, kShort_GS}) {
      for (int32_t method = 0; method < 4; ++method) {
        SCOPED_TRACE(std::string(c.name) + " output type " + std::to_string(outType) + " kernel " +
                     std::to_string(method));
        VV *x = From<double>(kDouble_GS, c.xs);
        VV *y = From<double>(kDouble_GS, c.ys);
        // The output is filled with 1, 2, 3 from a Double array. A Short holds these exactly, so
        // reading the output back as Double can be compared with before for every output type.
        VV *out = Make(outType, 0);
        std::vector<double> before{1, 2, 3};
        ASSERT_EQ(SetLn_VV(out, 3), 0);
        ASSERT_EQ(Setr_VV(out, 0, 3, before.data(), kDouble_GS), 0);
        EXPECT_EQ(sSpline_VV(x, y, out, 5, 0, c.dx, 0, 0, method), 1);
        EXPECT_EQ(LastError(), c.error);
        EXPECT_EQ(LastFunction(), "sSpline_VV");
        EXPECT_EQ(Values<double>(out, kDouble_GS), before);
        // Clears the recorded error, so each pass checks only the error of its own call.
        ClearErr_AP(ap_);
        for (VV *v : {x, y, out}) Destr_VV(v);
      }
    }
  }
}

// X {2, 1} falls and Y holds a dummy, so both checks fail; only the dummy message appears.
// Replacing the dummy by 1 then lets the order check report its own message.
TEST_F(SplineTest, MessagesOfTheChecks) {
  VV *x = From<double>(kDouble_GS, {2, 1});
  VV *y = From<double>(kDouble_GS, {0, D});
  VV *out = Make(kDouble_GS, 0);
  EXPECT_EQ(sSpline_VV(x, y, out, 1, 0, 1, 0, 0, 0), 1);
  EXPECT_NE(LastMessage().find("Data contains dummies.  Cannot spline data with dummies."), std::string::npos);
  ClearErr_AP(ap_);
  double v = 1;
  ASSERT_EQ(SetE_VV(y, 1, &v), 0);
  EXPECT_EQ(sSpline_VV(x, y, out, 1, 0, 1, 0, 0, 0), 1);
  EXPECT_NE(LastMessage().find("Cannot interpolate data because it is not a function.  The X VV"), std::string::npos);
  EXPECT_NE(LastMessage().find("either backtracks or repeats."), std::string::npos);
  ClearErr_AP(ap_);
  for (VV *vv : {x, y, out}) Destr_VV(vv);
}

TEST_F(SplineTest, EmptyDataAndNoPositions) {
  for (int32_t method = 0; method < 4; ++method) {
    SCOPED_TRACE(method);
    VV *x = Make(kDouble_GS, 0);
    VV *y = Make(kDouble_GS, 0);
    // The two-element Float output must come back with the four asked elements, all the Float
    // dummy, although a spacing of -1 would be refused if there were data.
    VV *out = From<float>(kFloat_GS, {1, 2});
    EXPECT_EQ(sSpline_VV(x, y, out, 4, 0, -1, 0, 0, method), 0);  // no data: no other check
    EXPECT_EQ(Values<float>(out, kFloat_GS), std::vector<float>(4, GS_R4DM));
    VV *xs = From<double>(kDouble_GS, {0, 1, 2});
    VV *ys = From<double>(kDouble_GS, {0, 1, 2});
    // With data but no positions asked, the output is cut to length zero.
    EXPECT_EQ(sSpline_VV(xs, ys, out, 0, 0, 1, 0, 0, method), 0);
    EXPECT_EQ(Len_VV(out), 0);
    for (VV *v : {x, y, out, xs, ys}) Destr_VV(v);
  }
}

// Every kernel through the dispatch, with other element types on all sides.
TEST_F(SplineTest, KernelsThroughOtherTypes) {
  // Methods 0 to 3 are linear, cubic, Akima and nearest, and position i is x0 + i·dx. Linear from
  // -1 with ext 10 extrapolates to -2 and 6. Nearest at 1, midway between 0 and 2, takes the upper
  // value 4. Cubic from 0.5 with ext 1 fills 4.5 but leaves 5.5, which is 1.5 past the last
  // abscissa, as a dummy.
  struct Case {
    const char *name;
    int32_t method;
    std::vector<double> xs, ys;
    int32_t n;
    double x0, dx, gap, ext;
    std::vector<double> want;
  } cases[] = {
      {"linear", 0, {0, 2}, {0, 4}, 5, -1, 1, 0, 10, {-2, 0, 2, 4, 6}},
      {"cubic with two points is linear", 1, {0, 2}, {0, 4}, 5, -1, 1, 0, 10, {-2, 0, 2, 4, 6}},
      {"Akima with two points is linear", 2, {0, 2}, {0, 4}, 5, -1, 1, 0, 10, {-2, 0, 2, 4, 6}},
      {"nearest", 3, {0, 2}, {0, 4}, 5, -1, 1, 0, 10, {0, 0, 4, 4, 4}},
      {"cubic on a parabola", 1, {0, 1, 2, 3, 4}, {0, 1, 4, 9, 16}, 6, 0.5, 1, 0, 1,
       {0.25, 2.25, 6.25, 12.25, 20.25, D}},
      {"Akima on a line", 2, {0, 1, 2, 3, 4, 5}, {0, 2, 4, 6, 8, 10}, 8, 0, 1, 0, 2, {0, 2, 4, 6, 8, 10, 11, 11.5}},
      {"one point, no order check", 1, {3}, {7}, 3, 2, 1, 0, 0, {D, 7, D}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Double everywhere, then Long abscissas, Float values and a Float output.
    VV *x = From<double>(kDouble_GS, c.xs);
    VV *y = From<double>(kDouble_GS, c.ys);
    VV *out = Make(kDouble_GS, 0);
    EXPECT_EQ(sSpline_VV(x, y, out, c.n, c.x0, c.dx, c.gap, c.ext, c.method), 0);
    ExpectValues(Values<double>(out, kDouble_GS), c.want, 1e-9);
    // Every abscissa in the table is a whole number, so the Long copy loses nothing. The Float
    // output must equal each expected value cast to float, with the Float dummy where a dummy is
    // expected.
    VV *xl = Make(kLong_GS, 0);
    VV *yf = Make(kFloat_GS, 0);
    VV *of = Make(kFloat_GS, 0);
    ASSERT_EQ(Copy_VV(xl, x), 0);
    ASSERT_EQ(Copy_VV(yf, y), 0);
    EXPECT_EQ(sSpline_VV(xl, yf, of, c.n, c.x0, c.dx, c.gap, c.ext, c.method), 0);
    std::vector<float> got = Values<float>(of, kFloat_GS);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      if (c.want[i] == D) {
        EXPECT_EQ(got[i], GS_R4DM) << i;
      } else {
        EXPECT_EQ(got[i], static_cast<float>(c.want[i])) << i;
      }
    }
    // The caller's data are not changed.
    EXPECT_EQ(Values<double>(x, kDouble_GS), c.xs);
    for (VV *v : {x, y, out, xl, yf, of}) Destr_VV(v);
  }
}

// An output that is one of the inputs gets the same values as a separate
// output: the data are read whole before the output replaces them.
TEST_F(SplineTest, AnOutputThatIsAnInput) {
  const std::vector<double> xs{0, 1, 3, 4, 6}, ys{2, -1, 0, 5, 1};
  for (int32_t method = 0; method < 4; ++method) {
    SCOPED_TRACE(method);
    VV *x = From<double>(kDouble_GS, xs);
    VV *y = From<double>(kDouble_GS, ys);
    VV *out = Make(kDouble_GS, 0);
    ASSERT_EQ(sSpline_VV(x, y, out, 25, -0.5, 0.25, 0, 1, method), 0);
    std::vector<double> want = Values<double>(out, kDouble_GS);
    // Same call with X as the output: its 5 data points must be read before X becomes the 25
    // results.
    ASSERT_EQ(sSpline_VV(x, y, x, 25, -0.5, 0.25, 0, 1, method), 0);
    EXPECT_EQ(Values<double>(x, kDouble_GS), want);
    // X now holds results, so a fresh copy of the abscissas is needed to test Y as the output.
    VV *x2 = From<double>(kDouble_GS, xs);
    ASSERT_EQ(sSpline_VV(x2, y, y, 25, -0.5, 0.25, 0, 1, method), 0);
    EXPECT_EQ(Values<double>(y, kDouble_GS), want);
    for (VV *v : {x, y, out, x2}) Destr_VV(v);
  }
}

// Data and output in one contiguous area or in blocks: the same values,
// across many blocks of data and of output.
TEST_F(SplineTest, MemoryBasedAndBlockVectorsAgree) {
  std::mt19937 random(17);
  std::vector<double> xs, ys;
  RandomData(random, 1500, &xs, &ys);
  const int32_t n = 4000;
  // Positions run from 3 below the first abscissa to 3 above the last. With ext 2 the first
  // position lies out of reach and must stay a dummy, which the last check confirms.
  const double x0 = xs.front() - 3, dx = (xs.back() - xs.front() + 6) / n;
  for (int32_t method = 0; method < 4; ++method) {
    SCOPED_TRACE(method);
    std::vector<double> results[2];
    for (int memory = 0; memory < 2; ++memory) {
      VV *x = From<double>(kDouble_GS, xs);
      VV *y = From<double>(kDouble_GS, ys);
      VV *out = Make(kDouble_GS, n);
      if (memory) {
        // This pass turns all three vectors into contiguous memory; the other pass leaves them in
        // blocks.
        for (VV *v : {x, y, out}) ASSERT_EQ(sMakeMemBased_VV(v), 0);
      }
      ASSERT_EQ(sSpline_VV(x, y, out, n, x0, dx, 1.5, 2, method), 0);
      results[memory] = Values<double>(out, kDouble_GS);
      for (VV *v : {x, y, out}) Destr_VV(v);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0].front(), D);
  }
}

using SplineDeathTest = SplineTest;

// Each action runs in a child process that must end with exit code 1, so the vectors it makes are
// never destroyed. GS_S4DM as the kernel is fatal even with empty data, which otherwise skips
// every check. Kernel 4 gets valid two-point data, so only the kernel number is wrong.
TEST_F(SplineDeathTest, BrokenPreconditionsAreFatal) {
  struct Case {
    const char *name;
    void (*action)(AP *);
  } cases[] = {
      {"null output", [](AP *ap) {
         VV *v = hCreat_VV(ap, kDouble_GS, 1);
         sSpline_VV(v, v, nullptr, 1, 0, 1, 0, 0, 0);
       }},
      {"unequal lengths", [](AP *ap) {
         sSpline_VV(hCreat_VV(ap, kDouble_GS, 1), hCreat_VV(ap, kDouble_GS, 2), hCreat_VV(ap, kDouble_GS, 0), 1, 0,
                    1, 0, 0, 0);
       }},
      {"negative count", [](AP *ap) {
         VV *v = hCreat_VV(ap, kDouble_GS, 1);
         sSpline_VV(v, v, hCreat_VV(ap, kDouble_GS, 0), -1, 0, 1, 0, 0, 0);
       }},
      {"the long dummy as kernel, even without data", [](AP *ap) {
         VV *v = hCreat_VV(ap, kDouble_GS, 0);
         sSpline_VV(v, v, hCreat_VV(ap, kDouble_GS, 0), 1, 0, 1, 0, 0, GS_S4DM);
       }},
      {"an unknown kernel", [](AP *ap) {
         VV *v = hCreat_VV(ap, kDouble_GS, 2);
         double two[2] = {0, 1};
         Setr_VV(v, 0, 2, two, kDouble_GS);
         sSpline_VV(v, v, hCreat_VV(ap, kDouble_GS, 0), 1, 0, 1, 0, 0, 4);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.action(ap_), testing::ExitedWithCode(1), "");
  }
}

}  // namespace
