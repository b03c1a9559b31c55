// The accumulator against numpy, scipy and GDAL on random float32 data with
// missing values (the dummy and NaN): counts, extremes, the power sums about
// the first value, the logarithms of the positive values, the histogram
// (numpy.histogram) and GDAL's population mean and deviation.
#include <gtest/gtest.h>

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
  size_t at = json.find("\"" + key + "\":");
  EXPECT_NE(at, std::string::npos) << key;
  if (at == std::string::npos) return 0;
  at += key.size() + 3;
  while (json[at] == ' ') ++at;
  if (index >= 0) {
    ++at;  // '['
    for (int i = 0; i < index; ++i) at = json.find(',', at) + 1;
  }
  return std::stod(json.substr(at));
}

// The numbers of the array after "key":.
std::vector<double> Numbers(const std::string &json, const std::string &key) {
  std::vector<double> out;
  size_t at = json.find("\"" + key + "\": [");
  if (at == std::string::npos) return out;
  at = json.find('[', at) + 1;
  const size_t end = json.find(']', at);
  while (at < end) {
    size_t used = 0;
    out.push_back(std::stod(json.substr(at, 40), &used));
    at = json.find_first_not_of(", ", at + used);
  }
  return out;
}

TEST_F(StOracle, RandomFloatDataAgainstNumpyScipyAndGdal) {
  std::mt19937 random(20261214);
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
      const int p = pick(random);
      x = p < 4 ? GS_R4DM : p < 6 ? std::numeric_limits<float>::quiet_NaN() : p < 8 ? 0.0f : value(random);
    }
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
    if (c.bins > 0) Layout(st, c.bins, std::stod(std::to_string(c.minimum)), std::stod(std::to_string(c.width)));
    ASSERT_EQ(sDataArray_ST(st, kFloat_GS, sets[k].data(), c.n), 0);
    const double n = static_cast<double>(st->items);
    EXPECT_EQ(st->items, static_cast<int64_t>(Number(json, "count")));
    EXPECT_EQ(st->items + st->dummies, c.n);
    EXPECT_EQ(st->minimum, Number(json, "min"));
    EXPECT_EQ(st->maximum, Number(json, "max"));
    EXPECT_EQ(st->base, Number(json, "base"));
    EXPECT_EQ(st->zeros, static_cast<int64_t>(Number(json, "zeros")));
    EXPECT_EQ(st->positives, static_cast<int64_t>(Number(json, "positives")));
    const double sums[4] = {st->sum1, st->sum2, st->sum3, st->sum4};
    for (int p = 0; p < 4; ++p) {
      const double expected = Number(json, "sums", p);
      EXPECT_NEAR(sums[p], expected, 1e-9 * std::max(1.0, std::fabs(expected)) * std::pow(c.spread + 1, p)) << p;
    }
    EXPECT_NEAR(st->logSum, Number(json, "logsum"), 1e-9 * std::max(1.0, std::fabs(st->logSum)));
    const double mean = st->base + st->sum1 / n;
    const double variance = (st->sum2 - st->sum1 * st->sum1 / n) / (n - 1);
    EXPECT_NEAR(variance, Number(json, "var"), 1e-9 * Number(json, "var"));
    // GDAL: minimum, maximum, mean and the population deviation.
    EXPECT_EQ(st->minimum, Number(json, "gdal", 0));
    EXPECT_EQ(st->maximum, Number(json, "gdal", 1));
    EXPECT_NEAR(mean, Number(json, "gdal", 2), 1e-9 * std::max(1.0, std::fabs(mean)));
    const double deviation = std::sqrt((st->sum2 - st->sum1 * st->sum1 / n) / n);
    EXPECT_NEAR(deviation, Number(json, "gdal", 3), 1e-7 * deviation);
    const std::vector<double> hist = Numbers(json, "hist");
    ASSERT_EQ(hist.size(), static_cast<size_t>(c.bins));
    for (int32_t b = 0; b < c.bins; ++b) EXPECT_EQ(st->counts[b], static_cast<int64_t>(hist[b])) << b;
    Destr_ST(st);
  }
}

}  // namespace
