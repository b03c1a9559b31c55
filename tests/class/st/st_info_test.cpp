// Statistics derived from the accumulator: the empty object, small data
// sets whose statistics are known, the histogram set-up and its refusals,
// median and mode from the histogram, percentage values and the standard
// histogram span.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "st_fixture.h"

namespace {

using StInfo = StTest;

// Reads one double statistic through sGetInfo_ST and fails the test on a nonzero status; if the
// call writes nothing, the 0 it started with is returned.
double Get(ST *st, int32_t id) {
  double value = 0;
  EXPECT_EQ(sGetInfo_ST(st, id, &value), 0);
  return value;
}
// The start value -5 makes a call that writes nothing visible, because every count these tests
// expect is 0 or more.
int64_t GetCount(ST *st, int32_t id) {
  int64_t value = -5;
  EXPECT_EQ(sGetInfo_ST(st, id, &value), 0);
  return value;
}

// A fresh object reports zero for each count and the dummy -1e32 for every double statistic and
// for ST_MINPOS. Its histogram comes back with no bins and null counts.
TEST_F(StInfo, EmptyObject) {
  ST *st = hCreat_ST(ap_);
  for (int32_t id : {ST_ITEMS, ST_NPOS, ST_DUMMIES, ST_NZERO}) EXPECT_EQ(GetCount(st, id), 0) << id;
  // The loop depends on the ids from ST_MIN through ST_SUM4 being consecutive.
  for (int32_t id = ST_MIN; id <= ST_SUM4; ++id) EXPECT_EQ(Get(st, id), -1e32) << id;
  EXPECT_EQ(Get(st, ST_MINPOS), -1e32);
  ST_HIST hist{};
  ASSERT_EQ(sGetInfo_ST(st, ST_HIST_ID, &hist), 0);
  EXPECT_EQ(hist.bins, 0);
  EXPECT_EQ(hist.minimum, -1e32);
  EXPECT_EQ(hist.counts, nullptr);
  // Id 23 is not answered with an error status; it stops the process on an assertion.
  EXPECT_DEATH(sGetInfo_ST(st, 23, &hist), "Assertion");
  Destr_ST(st);
}

// Small sets: one value, two equal values, 1..4.
TEST_F(StInfo, SmallSets) {
  // Variance divides by n-1, and kurtosis has 3 subtracted. The sums are plain power sums: for
  // 1..4, sum2 = 1+4+9+16 = 30. Two equal values give 0, not a division by zero, for variance,
  // skew and kurtosis.
  const struct {
    std::vector<double> values;
    double mean, variance, skew, kurtosis, sum2, sum3, sum4;
  } cases[] = {
      {{6}, 6, -1e32, -1e32, -1e32, 36, 216, 1296},
      {{3, 3}, 3, 0, 0, 0, 18, 54, 162},
      // Fourth powers about 2.5 sum to 10.25, n s^4 = 100 / 9.
      {{1, 2, 3, 4}, 2.5, 5.0 / 3, 0, 10.25 * 9 / 100 - 3, 30, 100, 354},
  };
  for (const auto &c : cases) {
    ST *st = hCreat_ST(ap_);
    for (double v : c.values) sData_ST(st, v);
    EXPECT_EQ(Get(st, ST_MEAN), c.mean);
    EXPECT_DOUBLE_EQ(Get(st, ST_VARIANCE), c.variance);
    if (c.values.size() >= 2) {
      // Both are derived from the variance: for 1..4, sqrt(5/3) ≈ 1.291, and dividing by sqrt(4)
      // gives ≈ 0.645.
      EXPECT_DOUBLE_EQ(Get(st, ST_STDDEV), std::sqrt(c.variance));
      EXPECT_DOUBLE_EQ(Get(st, ST_STDERR), std::sqrt(c.variance) / std::sqrt(c.values.size()));
      EXPECT_NEAR(Get(st, ST_SKEW), c.skew, 1e-12);
      EXPECT_NEAR(Get(st, ST_KURTOSIS), c.kurtosis, 1e-12);
    } else {
      for (int32_t id : {ST_STDDEV, ST_STDERR, ST_SKEW, ST_KURTOSIS}) EXPECT_EQ(Get(st, id), -1e32);
    }
    // These are plain sums even though the accumulator keeps its sums about the base. For {6},
    // whose sums about base 6 are all 0, they still come out as 36, 216 and 1296.
    EXPECT_DOUBLE_EQ(Get(st, ST_SUM2), c.sum2);
    EXPECT_DOUBLE_EQ(Get(st, ST_SUM3), c.sum3);
    EXPECT_DOUBLE_EQ(Get(st, ST_SUM4), c.sum4);
    Destr_ST(st);
  }
}

TEST_F(StInfo, HistogramSetUp) {
  ST *st = hCreat_ST(ap_);
  sData_ST(st, 5);
  // Two bins are the fewest accepted, and setting up the histogram empties the accumulator even
  // when it succeeds.
  ASSERT_EQ(sHistogram_ST(st, 0, 1, 2), 0);
  EXPECT_EQ(st->items, 0) << "set-up empties the accumulator";
  EXPECT_EQ(st->bins, 2);
  const struct {
    double width;
    int32_t bins;
    int error;
  } refused[] = {{1, 1, 25331}, {1, 0, 25331}, {0, 5, 25332}, {-1, 5, 25332},
                 {std::numeric_limits<double>::quiet_NaN(), 5, 25332}};
  // Each refusal also leaves the accumulator empty with no layout. Fewer than two bins gives
  // 25331; a zero, negative or NaN width gives 25332.
  for (const auto &r : refused) {
    // A value is added before each call so that the emptying shows in items.
    sData_ST(st, 5);
    // Clears the last error so that LastError reports only this call.
    ClearErr_AP(ap_);
    EXPECT_EQ(sHistogram_ST(st, 0, r.width, r.bins), 1);
    EXPECT_EQ(LastError(), r.error);
    EXPECT_EQ(st->items, 0);
    EXPECT_EQ(st->bins, 0);
    EXPECT_EQ(st->counts, nullptr);
  }
  Destr_ST(st);
}

TEST_F(StInfo, MedianModeAndPercentages) {
  ST *st = hCreat_ST(ap_);
  // Counts 0, 5, 5, 0 from 0 by 1: the median is the upper edge of bin 2.
  ASSERT_EQ(sHistogram_ST(st, 0, 1, 4), 0);
  for (int i = 0; i < 5; ++i) sData_ST(st, 0.5);
  for (int i = 0; i < 5; ++i) sData_ST(st, 1.5);
  EXPECT_EQ(Get(st, ST_MEDIAN), 2.0);
  double value = 0;
  ASSERT_EQ(sEquivalentValue_ST(st, 0, &value), 0);
  EXPECT_EQ(value, 0.0) << "the histogram start, not the minimum";
  ASSERT_EQ(sEquivalentValue_ST(st, 100, &value), 0);
  EXPECT_EQ(value, 1.5) << "the maximum";
  ASSERT_EQ(sEquivalentValue_ST(st, 25, &value), 0);
  EXPECT_DOUBLE_EQ(value, 0.5);
  ASSERT_EQ(sEquivalentValue_ST(st, 75, &value), 0);
  EXPECT_DOUBLE_EQ(value, 1.5);

  // Inner counts 3, 7, 2, 7 in bins 1..4 of 6: the midpoint of bins 2 and 4.
  ASSERT_EQ(sHistogram_ST(st, 10, 2, 6), 0);
  // Value 10+2b+1 is the middle of bin b+1, which covers [10+2b, 12+2b), so bin b+1 receives
  // counts[b].
  const int counts[4] = {3, 7, 2, 7};
  for (int b = 0; b < 4; ++b)
    for (int i = 0; i < counts[b]; ++i) sData_ST(st, 10 + 2 * b + 1);
  sData_ST(st, -100);
  sData_ST(st, 100);
  sData_ST(st, 100);
  // Bins 2 and 4 tie at 7, with centres 13 and 17. Their midpoint 15 is written as the start plus
  // 2.5 widths. The three outside values fill only the end bins.
  EXPECT_EQ(Get(st, ST_MODE), 10 + 2.5 * 2);

  // No data: the dummy; no histogram: 25331; counts laid on after the data
  // hold nothing: the dummy.
  ResetAccum_ST(st);
  ASSERT_EQ(sEquivalentValue_ST(st, 50, &value), 0);
  EXPECT_EQ(value, -1e32);
  // sReset_ST drops the layout, so a percentage asked with data present but no histogram is
  // refused with 25331.
  sReset_ST(st);
  sData_ST(st, 1);
  ClearErr_AP(ap_);
  EXPECT_EQ(sEquivalentValue_ST(st, 50, &value), 1);
  EXPECT_EQ(LastError(), 25331);
  ST *laid = hCreat_ST(ap_);
  ASSERT_EQ(sHistogram_ST(laid, 0, 1, 4), 0);
  // Items is set directly, so the object claims three values while every count is zero.
  laid->items = 3;
  ASSERT_EQ(sEquivalentValue_ST(laid, 50, &value), 0);
  EXPECT_EQ(value, -1e32);
  Destr_ST(laid);
  Destr_ST(st);
}

// The cases give a span of m±4d, so 50±20 gives 30..70. A span that passes a bound is shifted
// rather than cut and keeps its width of 40. Equal bounds 7 become 7..8. The empty extremes 1e32
// and -9e31 give 0..1, and a NaN or infinite d gives a..b.
TEST(StStandardRange, FiveRanges) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double a, b, m, d, lower, upper;
  } cases[] = {
      {0, 100, 50, 5, 30, 70},      {0, 100, 10, 5, 0, 40},     {0, 100, 90, 5, 60, 100},
      {7, 7, 7, 0, 7, 8},           {1e32, -9e31, 0, -1e32, 0, 1}, {2, 9, 5, nan, 2, 9},
      {2, 9, 5, std::numeric_limits<double>::infinity(), 2, 9},
  };
  for (const auto &c : cases) {
    double lower = 0, upper = 0;
    GetStandardHistRange_ST(c.a, c.b, c.m, c.d, &lower, &upper);
    EXPECT_EQ(lower, c.lower) << c.a << " " << c.b << " " << c.m << " " << c.d;
    EXPECT_EQ(upper, c.upper);
  }
}

}  // namespace
