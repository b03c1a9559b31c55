// Gap interpolation of vectors: each method's inner gaps, the edge modes,
// the gap limit of the spline methods, other element types, numpy's interp
// as oracle and random vectors and parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "interp_fixture.h"

namespace {

using InterpGapTest = InterpTest;

// One row: the input with D for dummies, the method and edge mode passed to sInterp_VV, and the
// expected result.
struct GapCase {
  const char *name;
  std::vector<double> values;
  int32_t method, edge;
  std::vector<double> want;
};

// The rows document each mode by example. Linear with edge 1 or 3 continues the end slopes: ends
// {D,D,4,6,D} has slope 2, which gives 0, 2 before and 8 after. Edge 2 copies the nearest value,
// and edge 0 or an unknown mode leaves the ends as dummies. All-dummy input becomes zeros except
// under edge 0.
TEST_F(InterpGapTest, MethodsAndEdgeModes) {
  const std::vector<double> ends{D, D, 4, 6, D}, parabola{D, 0, 1, 4, 9, D};
  const GapCase cases[] = {
      {"nearest", {1, D, D, D, 5}, 1, 0, {1, 1, 5, 5, 5}},
      {"linear", {1, D, D, D, 5}, 2, 0, {1, 2, 3, 4, 5}},
      {"nearest: one element takes the right-hand value", {1, D, 3}, 1, 0, {1, 3, 3}},
      {"no dummies", {3, 1, 2}, 2, 3, {3, 1, 2}},
      {"linear, edge 0", ends, 2, 0, ends},
      {"linear, edge 1 continues the end slopes", ends, 2, 1, {0, 2, 4, 6, 8}},
      {"linear, edge 2", ends, 2, 2, {4, 4, 4, 6, 6}},
      {"linear, edge 3", ends, 2, 3, {0, 2, 4, 6, 8}},
      {"nearest, edge 1 is constant", ends, 1, 1, {4, 4, 4, 6, 6}},
      {"nearest, edge 3", ends, 1, 3, {0, 2, 4, 6, 8}},
      {"an unknown edge mode leaves the ends", ends, 2, 7, ends},
      {"a single value, edge 3", {D, 5, D}, 2, 3, {5, 5, 5}},
      {"method 0 leaves inner gaps, edge 3", {5, D, 7, D}, 0, 3, {5, D, 7, 7}},
      {"an unknown method with edge 2", {D, 5, D, 7, D}, 9, 2, {5, 5, D, 7, 7}},
      {"all dummies, edge 0", {D, D, D}, 2, 0, {D, D, D}},
      {"all dummies become zeros", {D, D, D}, 1, 1, {0, 0, 0}},
      {"all dummies, method 0, edge 2", {D, D}, 0, 2, {0, 0}},
      {"all dummies, cubic, edge 3", {D, D}, 3, 3, {0, 0}},
      {"cubic, edge 0 sets the ends back", parabola, 3, 0, parabola},
      {"cubic, edge 1 keeps its own ends", parabola, 3, 1, {1, 0, 1, 4, 9, 16}},
      {"cubic, edge 2", parabola, 3, 2, {0, 0, 1, 4, 9, 9}},
      {"cubic, edge 3", parabola, 3, 3, {-1, 0, 1, 4, 9, 14}},
      {"cubic inner gap on a parabola", {0, 1, D, 9, D, 25}, 3, 0, {0, 1, 4, 9, 16, 25}},
      {"Akima, edge 0 sets the ends back", {D, 0, 2, 4, 6, D}, 4, 0, {D, 0, 2, 4, 6, D}},
      {"Akima, edge 1 keeps the end rule", {D, 0, 2, 4, 6, D}, 4, 1, {-1, 0, 2, 4, 6, 7}},
      {"Akima inner gap on a line", {0, 2, D, D, 8, 10, 12}, 4, 0, {0, 2, 4, 6, 8, 10, 12}},
      {"prediction", {1, 2, D, 4, 5}, 5, 0, {1, 2, 3, 4, 5}},
      {"prediction, edge 3 is one-sided prediction", {D, D, 3, 4}, 5, 3, {1, 2, 3, 4}},
      {"prediction, edge 0", {D, D, 3, 4}, 5, 0, {D, D, 3, 4}},
  };
  // Each row gets its own vector. Dummies must match exactly and values must be within 1e-9,
  // scaled above 1.
  for (const GapCase &c : cases) {
    SCOPED_TRACE(c.name);
    VV *vv = From<double>(kDouble_GS, c.values);
    EXPECT_EQ(sInterp_VV(vv, c.method, c.edge), 0);
    ExpectValues(Values<double>(vv, kDouble_GS), c.want, 1e-9);
    Destr_VV(vv);
  }
  // Every method from 0 to 6 accepts an empty vector with edge 3, returns 0 and leaves the length
  // at 0.
  for (int32_t method = 0; method <= 6; ++method) {
    VV *empty = Make(kDouble_GS, 0);
    EXPECT_EQ(sInterp_VV(empty, method, 3), 0) << method;
    EXPECT_EQ(Len_VV(empty), 0);
    Destr_VV(empty);
  }
}

// long_gap has four dummies between indices 0 and 5. With a gap limit of 3, cubic and Akima fill
// only the extension of 1 next to each side, indices 1 and 4. A limit of 6 fills the whole gap.
// Linear and nearest fill regardless of the limit.
TEST_F(InterpGapTest, GapLimitAndExtension) {
  const std::vector<double> long_gap{0, D, D, D, D, 10, 11, 12};
  struct Case {
    const char *name;
    std::vector<double> values;
    int32_t method, edge, gapLimit, extension;
    std::vector<bool> dummy;
  } cases[] = {
      {"cubic: only within the extension of a long gap", long_gap, 3, 0, 3, 1, {0, 0, 1, 1, 0, 0, 0, 0}},
      {"Akima alike", long_gap, 4, 0, 3, 1, {0, 0, 1, 1, 0, 0, 0, 0}},
      {"a gap within the limit is filled", long_gap, 3, 0, 6, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"linear ignores the limit", long_gap, 2, 0, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"nearest ignores the limit", long_gap, 1, 0, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"the extension stops the ends", {D, D, D, 0, 1, 4, 9, D, D, D}, 3, 1, 0, 1, {1, 1, 0, 0, 0, 0, 0, 0, 1, 1}},
      {"a negative extension reaches no further than 0", {D, 0, 1, 4, 9, D}, 3, 1, 1, -3, {1, 0, 0, 0, 0, 1}},
  };
  // Each row checks the dummy flags position by position. Any value that was present must survive
  // within 1e-9, even where a spline rewrites it.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VV *vv = From<double>(kDouble_GS, c.values);
    EXPECT_EQ(sInterpGap_VV(vv, c.method, c.edge, c.gapLimit, c.extension), 0);
    std::vector<double> got = Values<double>(vv, kDouble_GS);
    ASSERT_EQ(got.size(), c.dummy.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i] == D, c.dummy[i]) << i;
      if (c.values[i] != D) {
        EXPECT_NEAR(got[i], c.values[i], 1e-9) << i;
      }
    }
    Destr_VV(vv);
  }
}

// A Float vector without dummies comes back exactly. In the Short row, linear values of 1/3 and
// 2/3 come back as 0 and 1. Edge 0 leaves the trailing dummy, and edge 2 copies 10 and 20 outward
// in the Long row.
TEST_F(InterpGapTest, OtherTypesRoundTripThroughDouble) {
  VV *f = From<float>(kFloat_GS, {0.1f, 0.7f, 1e-7f, 3.3f});
  EXPECT_EQ(sInterp_VV(f, 2, 0), 0);
  EXPECT_EQ(Values<float>(f, kFloat_GS), (std::vector<float>{0.1f, 0.7f, 1e-7f, 3.3f}));
  VV *fc = From<float>(kFloat_GS, {0.1f, GS_R4DM, 0.7f, GS_R4DM});
  EXPECT_EQ(sInterp_VV(fc, 3, 0), 0);
  std::vector<float> spline = Values<float>(fc, kFloat_GS);
  EXPECT_EQ(spline[0], 0.1f);
  EXPECT_EQ(spline[2], 0.7f);
  EXPECT_EQ(spline[3], GS_R4DM);
  VV *s = From<int16_t>(kShort_GS, {0, GS_S2DM, GS_S2DM, 1, GS_S2DM});
  EXPECT_EQ(sInterp_VV(s, 2, 0), 0);
  EXPECT_EQ(Values<int16_t>(s, kShort_GS), (std::vector<int16_t>{0, 0, 1, 1, GS_S2DM}));
  VV *l = From<int32_t>(kLong_GS, {GS_S4DM, 10, GS_S4DM, 20});
  EXPECT_EQ(sInterp_VV(l, 1, 2), 0);
  EXPECT_EQ(Values<int32_t>(l, kLong_GS), (std::vector<int32_t>{10, 10, 20, 20}));
  for (VV *v : {f, fc, s, l}) Destr_VV(v);
}

// numpy's interp over the inner gaps of every set, in one run.
const char *const kInterpScript = R"(
(sets,) = struct.unpack_from('<i', data, 0)
at = 4
for _ in range(sets):
    (n,) = struct.unpack_from('<i', data, at)
    v = np.frombuffer(data, dtype='<f8', count=n, offset=at + 4).copy()
    at += 4 + 8 * n
    valid = v != -1.0e32
    idx = np.arange(n)
    first, last = idx[valid][0], idx[valid][-1]
    inner = (~valid) & (idx > first) & (idx < last)
    v[inner] = np.interp(idx[inner], idx[valid], v[valid])
    out.write(v.astype('<f8').tobytes())
)";

// Three sets with about 60% dummies are answered by one python run. Fixing values[1] and
// values[n-2] guarantees at least two valid values, so the script's first and last indices exist.
// The script fills only inner gaps, which is why edge 0 is used.
TEST_F(InterpGapTest, LinearAgreesWithNumpy) {
  std::mt19937 random(1213);
  std::vector<std::vector<double>> sets;
  std::string input = numpy_oracle::Pack(std::vector<int32_t>{3});
  for (int32_t n : {5, 600, 5000}) {
    std::vector<double> values(n);
    std::uniform_real_distribution<double> value(-100, 100);
    for (int32_t i = 0; i < n; ++i) values[i] = std::bernoulli_distribution(0.6)(random) ? D : value(random);
    values[1] = 3;
    values[n - 2] = -3;
    input += scipy_oracle::Pack({n}, {values});
    sets.push_back(values);
  }
  // The script writes the sets back to back. The variable at tracks where each set's slice begins
  // in the combined output.
  std::vector<double> all = numpy_oracle::Unpack<double>(numpy_oracle::Run(kInterpScript, input));
  size_t at = 0;
  for (const std::vector<double> &values : sets) {
    SCOPED_TRACE(values.size());
    // A short reply from the script stops this set instead of slicing past the end of the output.
    ASSERT_LE(at + values.size(), all.size());
    std::vector<double> want(all.begin() + at, all.begin() + at + values.size());
    at += values.size();
    VV *vv = From<double>(kDouble_GS, values);
    EXPECT_EQ(sInterp_VV(vv, 2, 0), 0);
    ExpectValues(Values<double>(vv, kDouble_GS), want, 1e-12);
    Destr_VV(vv);
  }
}

// Random vectors, methods, edge modes, limits and extensions: values stay
// (up to rounding where a spline rewrites them), inner gaps are filled by
// every filling method without a gap limit, and nothing is ever fatal.
TEST_F(InterpGapTest, RandomVectorsAndParametersKeepTheInvariants) {
  // The fixed seed repeats the same 400 rounds. The parameter ranges include method 6, edge 4, a
  // gap limit of -1 and negative extensions, and none of these may make the call fail.
  std::mt19937 random(2026);
  for (int round = 0; round < 400; ++round) {
    int32_t n = std::uniform_int_distribution<int32_t>(1, 70)(random);
    double density = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    std::vector<double> values(n);
    for (int32_t i = 0; i < n; ++i)
      values[i] = std::bernoulli_distribution(density)(random) ? D : std::uniform_real_distribution<double>(-5, 5)(random);
    int32_t method = std::uniform_int_distribution<int32_t>(0, 6)(random);
    int32_t edge = std::uniform_int_distribution<int32_t>(0, 4)(random);
    int32_t gapLimit = std::uniform_int_distribution<int32_t>(-1, 6)(random);
    int32_t extension = std::uniform_int_distribution<int32_t>(-2, 6)(random);
    SCOPED_TRACE("round " + std::to_string(round) + " method " + std::to_string(method) + " edge " +
                 std::to_string(edge));
    VV *vv = From<double>(kDouble_GS, values);
    ASSERT_EQ(sInterpGap_VV(vv, method, edge, gapLimit, extension), 0);
    std::vector<double> got = Values<double>(vv, kDouble_GS);
    // first and last are the outer valid indices. They stay -1 when every value is a dummy.
    int32_t first = -1, last = -1;
    for (int32_t i = 0; i < n; ++i) {
      if (values[i] == D) continue;
      if (first < 0) first = i;
      last = i;
    }
    // Methods 1, 2 and 5 always fill inner gaps. Cubic and Akima fill them only when the gap limit
    // is not positive. Methods 0 and 6 are not required to fill.
    bool fills = method == 1 || method == 2 || method == 5 || ((method == 3 || method == 4) && gapLimit <= 0);
    for (int32_t i = 0; i < n; ++i) {
      if (values[i] != D) {
        ASSERT_NEAR(got[i], values[i], 1e-9) << i;
      } else if (first < 0) {
        // An all-dummy vector stays all dummies exactly when the edge mode is 0 or the method is
        // 5.
        ASSERT_EQ(got[i] == D, edge == 0 || method == 5) << i;
      } else if (i > first && i < last && fills) {
        ASSERT_NE(got[i], D) << i;
      }
    }
    Destr_VV(vv);
  }
}

}  // namespace
