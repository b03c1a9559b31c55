// Typed bulk accumulation: each type's dummy, conversions at the ends of
// the unsigned types, text elements, empty runs, vectors over several
// blocks, and the power sums about the first value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "gs/gs_types.h"
#include "st_fixture.h"
#include "vv/vv.h"

namespace {

using StData = StTest;

// n elements of a type, given as raw bytes.
template <typename T>
std::vector<unsigned char> Bytes(std::initializer_list<T> values) {
  std::vector<unsigned char> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.begin(), out.size());
  return out;
}

// Per type: two dummies among values, and what the values are as doubles.
TEST_F(StData, EachTypeCountsItsDummiesAndConvertsItsValues) {
  const struct {
    GS_TYPE type;
    std::vector<unsigned char> bytes;
    std::vector<double> values;  // the elements that are no dummies, in order
  } cases[] = {
      {kChar_GS, Bytes<int8_t>({-127, -128, 5, -127}), {-128, 5}},
      {kUShort_GS, Bytes<uint16_t>({65535, 65534, 0, 65535}), {65534, 0}},
      {kShort_GS, Bytes<int16_t>({-32767, -32768, 7, -32767}), {-32768, 7}},
      {kLong_GS, Bytes<int32_t>({-2147483647, -2147483647 - 1, 9, -2147483647}), {-2147483648.0, 9}},
      {kFloat_GS, Bytes<float>({-1.0e32f, 2.5f, std::numeric_limits<float>::quiet_NaN(), -3.0f}), {2.5, -3}},
      {kDouble_GS, Bytes<double>({-1.0e32, 2.5, std::numeric_limits<double>::infinity(), -3.0}), {2.5, -3}},
      {kUChar_GS, Bytes<uint8_t>({255, 254, 0, 255}), {254, 0}},
      {kULong_GS, Bytes<uint32_t>({4294967295u, 4294967294u, 1, 4294967295u}), {4294967294.0, 1}},
      {kXLong_GS, Bytes<int64_t>({INT64_MIN, INT64_MIN + 1, -4, INT64_MIN}), {-9223372036854775807.0, -4}},
      {kUXLong_GS, Bytes<uint64_t>({UINT64_MAX, UINT64_MAX - 1, 1ull << 63, UINT64_MAX}),
       {18446744073709551614.0, 9223372036854775808.0}},
      {-4, {'1', '.', '5', 0, 'a', 'b', 0, 0, '-', '2', 0, 0, ' ', 0, 0, 0}, {1.5, -2}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    ST *st = hCreat_ST(ap_);
    ST *one = hCreat_ST(ap_);
    ASSERT_EQ(sDataArray_ST(st, c.type, c.bytes.data(), 4), 0);
    EXPECT_EQ(st->dummies, 2);
    EXPECT_EQ(st->items, 2);
    for (double v : c.values) sData_ST(one, v);
    EXPECT_EQ(st->minimum, one->minimum);
    EXPECT_EQ(st->maximum, one->maximum);
    EXPECT_EQ(st->base, c.values[0]);
    EXPECT_EQ(st->sum1, one->sum1);
    EXPECT_EQ(st->sum2, one->sum2);
    EXPECT_EQ(st->positives, one->positives);
    EXPECT_EQ(st->zeros, one->zeros);
    EXPECT_EQ(st->minPositive, one->minPositive);
    EXPECT_NEAR(st->logSum, one->logSum, 1e-12 * std::max(1.0, std::fabs(one->logSum)));
    Destr_ST(one);
    Destr_ST(st);
  }
}

TEST_F(StData, DummiesOnlyAndEmptyRunsChangeNothingElse) {
  ST *st = hCreat_ST(ap_);
  const float dummies[3] = {GS_R4DM, GS_R4DM, GS_R4DM};
  ASSERT_EQ(sDataArray_ST(st, kFloat_GS, dummies, 3), 0);
  EXPECT_EQ(st->dummies, 3);
  EXPECT_EQ(st->items, 0);
  EXPECT_EQ(st->minimum, 1e32);
  EXPECT_EQ(st->maximum, -9e31);
  EXPECT_EQ(st->baseSet, 0);
  EXPECT_EQ(sDataArray_ST(st, kFloat_GS, dummies, 0), 0);
  EXPECT_EQ(sDataArray_ST(st, kFloat_GS, dummies, -5), 0);
  VV *empty = hCreat_VV(ap_, kDouble_GS, 0);
  EXPECT_EQ(sDataVV_ST(st, empty), 0);
  EXPECT_EQ(st->dummies, 3);
  EXPECT_EQ(st->items, 0);
  Destr_VV(empty);
  Destr_ST(st);
}

// Sums about the first value stay exact far from zero.
TEST_F(StData, PowerSumsAboutTheFirstValue) {
  ST *st = hCreat_ST(ap_);
  const double values[] = {1.0e9 + 1, 1.0e9 + 2, 1.0e9 + 3};
  ASSERT_EQ(sDataArray_ST(st, kDouble_GS, values, 3), 0);
  EXPECT_EQ(st->sum1, 3);
  EXPECT_EQ(st->sum2, 5);
  EXPECT_EQ(st->sum3, 9);
  EXPECT_EQ(st->sum4, 17);
  Destr_ST(st);
}

// The logarithms of many positive values far apart (subnormals among
// them), in several runs: the kernels' sum equals the one-value sum, and the
// smallest positive value carries across runs.
TEST_F(StData, LogarithmsAndSmallestPositiveOverRuns) {
  std::vector<double> values;
  for (int i = 0; i < 3000; ++i) values.push_back(std::pow(10.0, (i * 37 % 601) - 300) * (1 + i % 7));
  values.push_back(5e-324);
  values.push_back(-4.0);
  values.push_back(0.0);
  ST *runs = hCreat_ST(ap_);
  ST *one = hCreat_ST(ap_);
  for (size_t at = 0; at < values.size(); at += 700)
    ASSERT_EQ(sDataArray_ST(runs, kDouble_GS, values.data() + at,
                            static_cast<int32_t>(std::min<size_t>(700, values.size() - at))), 0);
  for (double v : values) sData_ST(one, v);
  EXPECT_EQ(runs->positives, one->positives);
  EXPECT_EQ(runs->minPositive, 5e-324);
  EXPECT_NEAR(runs->logSum, one->logSum, 1e-12 * std::fabs(one->logSum));
  Destr_ST(runs);
  Destr_ST(one);
}

// A histogram through the kernels: an inner edge in the upper bin.
TEST_F(StData, KernelHistogramEdges) {
  ST *st = hCreat_ST(ap_);
  Layout(st, 5, 10, 5);
  const int16_t values[] = {9, 10, 14, 15, 24, 25, 100, -32767};
  ASSERT_EQ(sDataArray_ST(st, kShort_GS, values, 8), 0);
  const int64_t expected[5] = {1, 2, 1, 1, 2};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(st->counts[i], expected[i]) << i;
  Destr_ST(st);
}

// The kernels' bins equal the one-value bins on and next to every edge,
// for widths that are not binary fractions.
TEST_F(StData, KernelBinsEqualOneValueBinsAtEdges) {
  for (double width : {0.1, 0.3, 1.0 / 3, 7.7e-5, 12345.678}) {
    SCOPED_TRACE(width);
    const double start = -1.3 * width * 7;
    std::vector<double> values;
    for (int k = -2; k <= 52; ++k) {
      const double edge = start + k * width;
      values.push_back(edge);
      values.push_back(std::nextafter(edge, 1e300));
      values.push_back(std::nextafter(edge, -1e300));
      values.push_back(std::nextafter(std::nextafter(edge, 1e300), 1e300));
      values.push_back(start + (k + 0.5) * width);
    }
    ST *kernel = hCreat_ST(ap_);
    ST *one = hCreat_ST(ap_);
    Layout(kernel, 50, start, width);
    Layout(one, 50, start, width);
    ASSERT_EQ(sDataArray_ST(kernel, kDouble_GS, values.data(), static_cast<int32_t>(values.size())), 0);
    for (double v : values) sData_ST(one, v);
    for (int b = 0; b < 50; ++b) EXPECT_EQ(kernel->counts[b], one->counts[b]) << b;
    Destr_ST(kernel);
    Destr_ST(one);
  }
}

// A vector over many blocks, whole and in a range, equals the array.
TEST_F(StData, VectorsWalkTheirBlocks) {
  const int32_t n = 3000;
  std::vector<int32_t> data(n);
  for (int32_t i = 0; i < n; ++i) data[i] = i % 7 == 3 ? GS_S4DM : (i * 37) % 1001 - 500;
  VV *vv = hCreat_VV(ap_, kLong_GS, n);
  ASSERT_EQ(Setr_VV(vv, 0, n, data.data(), kLong_GS), 0);
  ST *whole = hCreat_ST(ap_);
  ST *array = hCreat_ST(ap_);
  ASSERT_EQ(sDataVV_ST(whole, vv), 0);
  ASSERT_EQ(sDataArray_ST(array, kLong_GS, data.data(), n), 0);
  EXPECT_EQ(whole->items, array->items);
  EXPECT_EQ(whole->dummies, array->dummies);
  EXPECT_EQ(whole->sum2, array->sum2);
  ST *part = hCreat_ST(ap_);
  ST *partArray = hCreat_ST(ap_);
  ASSERT_EQ(sDataVVST(part, 1000, 1500, vv), 0);
  ASSERT_EQ(sDataArray_ST(partArray, kLong_GS, data.data() + 1000, 1500), 0);
  EXPECT_EQ(part->items + part->dummies, 1500);
  EXPECT_EQ(part->sum1, partArray->sum1);
  EXPECT_EQ(part->minimum, partArray->minimum);
  ASSERT_EQ(sDataVVST(part, 2990, -1, vv), 0);
  EXPECT_EQ(part->items + part->dummies, 1510);
  for (ST *st : {whole, array, part, partArray}) Destr_ST(st);
  Destr_VV(vv);
}

// Values of a real type that a line's validation makes dummies or keeps,
// beside random normal values, in a vector over several blocks with a
// histogram: accumulating the raw line under the validation's rules counts
// every field as validating it first and accumulating does, and leaves the
// line as it was.
template <typename T>
void ExpectUnvalidatedAsValidated(AP *ap, GS_TYPE type, T dummy, T lowest, T highest) {
  constexpr T kInf = std::numeric_limits<T>::infinity();
  constexpr T kTiny = std::numeric_limits<T>::min();
  const std::vector<T> special = {dummy,
                                  std::numeric_limits<T>::quiet_NaN(),
                                  kInf,
                                  -kInf,
                                  kTiny,
                                  -kTiny,
                                  kTiny / 2,
                                  -kTiny / 4,
                                  std::numeric_limits<T>::denorm_min(),
                                  T(0),
                                  -T(0),
                                  lowest,
                                  highest,
                                  std::nextafter(lowest, -kInf),
                                  std::nextafter(highest, kInf),
                                  std::nextafter(dummy, T(0)),
                                  std::nextafter(dummy, -kInf),
                                  std::numeric_limits<T>::max(),
                                  std::numeric_limits<T>::lowest(),
                                  T(1e-30),
                                  T(-2.5)};
  std::mt19937 random(4711);
  std::uniform_real_distribution<double> spread(-1e4, 1e4);
  std::uniform_int_distribution<size_t> pick(0, special.size() - 1);
  const int32_t n = 5000;
  std::vector<T> data(n);
  for (int32_t i = 0; i < n; ++i) data[i] = i % 5 == 0 ? special[pick(random)] : static_cast<T>(spread(random));
  std::copy(special.begin(), special.end(), data.begin() + 1);
  VV *raw = hCreat_VV(ap, type, n);
  VV *validated = hCreat_VV(ap, type, n);
  ASSERT_EQ(Setr_VV(raw, 0, n, data.data(), type), 0);
  ASSERT_EQ(Copy_VV(validated, raw), 0);
  ASSERT_EQ(sValidate_VV(validated, 0, -1), 0);
  ST *expected = hCreat_ST(ap);
  ST *got = hCreat_ST(ap);
  for (ST *st : {expected, got}) ASSERT_EQ(sHistogram_ST(st, -1e4, 250.0, 82), 0);
  ASSERT_EQ(sDataVV_ST(expected, validated), 0);
  ASSERT_EQ(sDataUnvalidatedVV_ST(got, raw), 0);
  EXPECT_EQ(got->items, expected->items);
  EXPECT_EQ(got->dummies, expected->dummies);
  EXPECT_EQ(got->positives, expected->positives);
  EXPECT_EQ(got->zeros, expected->zeros);
  EXPECT_EQ(got->base, expected->base);
  EXPECT_EQ(got->minimum, expected->minimum);
  EXPECT_EQ(got->maximum, expected->maximum);
  EXPECT_EQ(got->sum1, expected->sum1);
  EXPECT_EQ(got->sum2, expected->sum2);
  EXPECT_EQ(got->sum3, expected->sum3);
  EXPECT_EQ(got->sum4, expected->sum4);
  EXPECT_EQ(got->logSum, expected->logSum);
  EXPECT_EQ(got->minPositive, expected->minPositive);
  for (int32_t b = 0; b < got->bins; ++b) EXPECT_EQ(got->counts[b], expected->counts[b]) << "bin " << b;
  std::vector<T> after(n);
  ASSERT_EQ(Getr_VV(raw, 0, n, after.data(), type), 0);
  EXPECT_EQ(std::memcmp(after.data(), data.data(), sizeof(T) * n), 0);
  Destr_ST(expected);
  Destr_ST(got);
  Destr_VV(raw);
  Destr_VV(validated);
}

TEST_F(StData, UnvalidatedLinesCountAsValidatedOnes) {
  ExpectUnvalidatedAsValidated<float>(ap_, kFloat_GS, GS_R4DM, GS_R4MN, GS_R4MX);
  ExpectUnvalidatedAsValidated<double>(ap_, kDouble_GS, GS_R8DM, GS_R8MN, GS_R8MX);
  // Types the validation leaves alone count as sDataVV_ST counts them.
  const std::vector<int16_t> shorts = {3, GS_S2DM, -7, 0, 12};
  VV *vv = hCreat_VV(ap_, kShort_GS, 5);
  ASSERT_EQ(Setr_VV(vv, 0, 5, shorts.data(), kShort_GS), 0);
  ST *expected = hCreat_ST(ap_);
  ST *got = hCreat_ST(ap_);
  ASSERT_EQ(sDataVV_ST(expected, vv), 0);
  ASSERT_EQ(sDataUnvalidatedVV_ST(got, vv), 0);
  EXPECT_EQ(got->items, 4);
  EXPECT_EQ(got->dummies, expected->dummies);
  EXPECT_EQ(got->sum2, expected->sum2);
  Destr_ST(expected);
  Destr_ST(got);
  Destr_VV(vv);
}

}  // namespace
