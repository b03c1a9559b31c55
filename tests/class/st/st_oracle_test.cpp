// The accumulator against numpy, scipy and GDAL on random float32 data with
// missing values (the dummy and NaN): counts, extremes, the power sums about
// the first value, the logarithms of the positive values, the histogram
// (numpy.histogram) and GDAL's population mean and deviation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../gs/python_oracle.h"
#include "st_fixture.h"

namespace {

using StOracle = StTest;

// The number after "key": in a one-line JSON object, or the i-th of its array.
double Number(const std::string &json, const std::string &key, int index = -1) {
  // A missing key fails the test and returns 0, so that the caller's comparison also fails instead
  // of parsing from npos.
  size_t at = json.find("\"" + key + "\":");
  EXPECT_NE(at, std::string::npos) << key;
  if (at == std::string::npos) return 0;
  // Skips the key, its two quotes and the colon: for "min", 6 characters.
  at += key.size() + 3;
  while (json[at] == ' ') ++at;
  if (index >= 0) {
    // Steps past '[' and then past index commas, which works only while the array holds plain
    // numbers.
    ++at;  // '['
    for (int i = 0; i < index; ++i) at = json.find(',', at) + 1;
  }
  // std::stod reads the leading number and ignores the text after it.
  return std::stod(json.substr(at));
}

// The numbers of the array after "key":.
std::vector<double> Numbers(const std::string &json, const std::string &key) {
  std::vector<double> out;
  // Unlike Number, this needs exactly one space between the colon and '['. A missing key gives an
  // empty vector, which the callers' size checks catch.
  size_t at = json.find("\"" + key + "\": [");
  if (at == std::string::npos) return out;
  at = json.find('[', at) + 1;
  // For an empty array, at already equals end, and the loop never runs.
  const size_t end = json.find(']', at);
  while (at < end) {
    size_t used = 0;
    // Each number is parsed from at most 40 characters. The count of characters used marks where
    // it ended, and the next start skips commas and spaces.
    out.push_back(std::stod(json.substr(at, 40), &used));
    at = json.find_first_not_of(", ", at + used);
  }
  return out;
}

TEST_F(StOracle, RandomFloatDataAgainstNumpyScipyAndGdal) {
  // A fixed seed makes every run draw the same data.
  std::mt19937 random(20261214);
  // Each case gives the count, the bins (0 for none), the layout, and the centre and spread of the
  // values. The third case's inner 4096 bins of 0.001 cover -2..2.096 of a unit normal.
  const struct {
    int32_t n;
    int32_t bins;
    double minimum, width;
    double centre, spread;
  } cases[] = {{5000, 12, -40, 8, 3, 25}, {777, 0, 0, 0, 1000, 0.5}, {4096, 4098, -2, 0.001, 0, 1},
               {300, 2, 0, 1, 0, 2}};
  std::vector<std::string> lines;
  std::vector<std::vector<float>> sets;
  for (const auto &c : cases) {
    std::normal_distribution<float> value(static_cast<float>(c.centre), static_cast<float>(c.spread));
    std::uniform_int_distribution<int> pick(0, 99);
    std::vector<float> data(static_cast<size_t>(c.n));
    for (float &x : data) {
      // Of each 100 draws, 4 are the float dummy, 2 are NaN, 2 are an exact zero and the rest are
      // normal values. Both missing kinds must be counted as dummies.
      const int p = pick(random);
      x = p < 4 ? GS_R4DM : p < 6 ? std::numeric_limits<float>::quiet_NaN() : p < 8 ? 0.0f : value(random);
    }
    // Forces the first value to be real, because the accumulator takes it as the base that the
    // oracle's "base" is compared with.
    if (!std::isfinite(data[0]) || data[0] == GS_R4DM) data[0] = 1.0f;
    lines.push_back(std::to_string(c.bins) + " " + std::to_string(c.minimum) + " " + std::to_string(c.width) + " " +
                    oracle::Hex(data.data(), data.size() * sizeof(float)));
    sets.push_back(std::move(data));
  }
  const std::vector<std::string> answers = Python(TestFile("st/st_oracle.py"), lines);
  ASSERT_EQ(answers.size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(k);
    const auto &c = cases[k];
    const std::string &json = answers[k];
    ST *st = hCreat_ST(ap_);
    if (c.bins > 0) {
      // std::to_string prints six decimals, and that text went to the oracle. Parsing it back
      // gives both sides the same doubles for the layout.
      ASSERT_EQ(sHistogram_ST(st, std::stod(std::to_string(c.minimum)), std::stod(std::to_string(c.width)), c.bins), 0);
    }
    ASSERT_EQ(sDataArray_ST(st, kFloat_GS, sets[k].data(), c.n), 0);
    const double n = static_cast<double>(st->items);
    EXPECT_EQ(st->items, static_cast<int64_t>(Number(json, "count")));
    // Every element is either counted as an item or as a dummy.
    EXPECT_EQ(st->items + st->dummies, c.n);
    EXPECT_EQ(st->minimum, Number(json, "min"));
    EXPECT_EQ(st->maximum, Number(json, "max"));
    EXPECT_EQ(st->base, Number(json, "base"));
    EXPECT_EQ(st->zeros, static_cast<int64_t>(Number(json, "zeros")));
    EXPECT_EQ(st->positives, static_cast<int64_t>(Number(json, "positives")));
    const double sums[4] = {st->sum1, st->sum2, st->sum3, st->sum4};
    for (int p = 0; p < 4; ++p) {
      const double expected = Number(json, "sums", p);
      // The relative 1e-9 is widened by (spread+1)^p, because the p-th power sum grows with the
      // spread. For spread 25 and p=4, the widening is 26^4 = 456976.
      EXPECT_NEAR(sums[p], expected, 1e-9 * std::max(1.0, std::fabs(expected)) * std::pow(c.spread + 1, p)) << p;
    }
    EXPECT_NEAR(st->logSum, Number(json, "logsum"), 1e-9 * std::max(1.0, std::fabs(st->logSum)));
    // The sums are about the base, so the mean adds the base back. The shift leaves the n-1
    // variance unchanged.
    const double mean = st->base + st->sum1 / n;
    const double variance = (st->sum2 - st->sum1 * st->sum1 / n) / (n - 1);
    EXPECT_NEAR(variance, Number(json, "var"), 1e-9 * Number(json, "var"));
    // GDAL: minimum, maximum, mean and the population deviation.
    EXPECT_EQ(st->minimum, Number(json, "gdal", 0));
    EXPECT_EQ(st->maximum, Number(json, "gdal", 1));
    EXPECT_NEAR(mean, Number(json, "gdal", 2), 1e-9 * std::max(1.0, std::fabs(mean)));
    // This deviation divides by n, not by n-1.
    const double deviation = std::sqrt((st->sum2 - st->sum1 * st->sum1 / n) / n);
    EXPECT_NEAR(deviation, Number(json, "gdal", 3), 1e-7 * deviation);
    const std::vector<double> hist = Numbers(json, "hist");
    // With no bins, the oracle's "hist" must be empty and no counts are read.
    ASSERT_EQ(hist.size(), static_cast<size_t>(c.bins));
    for (int32_t b = 0; b < c.bins; ++b) EXPECT_EQ(st->counts[b], static_cast<int64_t>(hist[b])) << b;
    // The statistics ids against numpy and scipy.
    auto near = [](double got, double expected, double relative) {
      EXPECT_NEAR(got, expected, relative * std::max(1.0, std::fabs(expected)));
    };
    ST_INFO info{};
    // Setting 77 beforehand shows that Get_ST leaves this field alone.
    info.reserved = 77;
    Get_ST(st, &info);
    EXPECT_EQ(info.reserved, 77);
    EXPECT_EQ(info.minimum, Number(json, "min"));
    EXPECT_EQ(info.maximum, Number(json, "max"));
    near(info.range, Number(json, "max") - Number(json, "min"), 1e-12);
    near(info.mean, Number(json, "mean"), 1e-9);
    near(info.variance, Number(json, "var"), 1e-9);
    near(info.deviation, std::sqrt(Number(json, "var")), 1e-9);
    near(info.standardError, std::sqrt(Number(json, "var") / n), 1e-9);
    near(info.skewness, Number(json, "skew"), 1e-6);
    near(info.kurtosis, Number(json, "kurt"), 1e-6);
    near(info.geometricMean, Number(json, "gmean"), 1e-9);
    const double plain[4] = {info.sum, info.sum2, info.sum3, info.sum4};
    for (int p = 0; p < 4; ++p) near(plain[p], Number(json, "sum", p), 1e-8);
    for (int32_t id = ST_MIN; id <= ST_SUM4; ++id) {
      double one = 0;
      ASSERT_EQ(sGetInfo_ST(st, id, &one), 0);
      // The list follows the id order, so id - ST_MIN picks the field that the single-id query
      // must match exactly.
      const double *fields[] = {&info.minimum, &info.maximum, &info.range, &info.mean, &info.median, &info.mode,
                                &info.geometricMean, &info.variance, &info.deviation, &info.standardError,
                                &info.skewness, &info.kurtosis, &info.base, &info.sum, &info.sum2, &info.sum3,
                                &info.sum4};
      EXPECT_EQ(one, *fields[id - ST_MIN]) << id;
    }
    if (c.bins > 2) {
      // GDAL's buckets over the inner bins, and percentages within one bin
      // of numpy's percentiles.
      const std::vector<double> inner = Numbers(json, "gdalhist");
      ASSERT_EQ(inner.size(), static_cast<size_t>(c.bins - 2));
      // The end bins hold values outside the layout, so only bins 1..bins-2 are compared with the
      // oracle's inner buckets.
      for (int32_t b = 1; b < c.bins - 1; ++b) EXPECT_EQ(st->counts[b], static_cast<int64_t>(inner[b - 1])) << b;
      const double percents[] = {5, 25, 50, 75, 95};
      for (int p = 0; p < 5; ++p) {
        const double expected = Number(json, "percentiles", p);
        // A percentile outside the inner span [binMinimum, binMinimum + (bins-2)·width) is
        // skipped. Inside it, the result must lie within one bin width.
        if (expected < st->binMinimum || expected >= st->binMinimum + (c.bins - 2) * st->binWidth) continue;
        double value = 0;
        ASSERT_EQ(sEquivalentValue_ST(st, percents[p], &value), 0);
        EXPECT_NEAR(value, expected, st->binWidth) << percents[p];
      }
    }
    Destr_ST(st);
  }
}

}  // namespace
