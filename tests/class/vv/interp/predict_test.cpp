// Gap filling by prediction: rolls for short gaps, edge modes, limits that
// relax to the mean, the filter estimate against octave's arburg, and
// random vectors and parameters that must never break an invariant.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "interp_fixture.h"

namespace {

using PredictTest = InterpTest;

struct PredictCase {
  const char *name;
  std::vector<double> values;
  int16_t edge, roll;
  double fill;
  int32_t limit, length, points;
  std::vector<double> want;
};

TEST_F(PredictTest, ShortGapsEdgesAndLimits) {
  const double third = 10.0 / 3;
  PredictCase cases[] = {
      {"empty", {}, 1, 2, D, 0, 0, 0, {}},
      {"no dummies", {1, 5, 2}, 1, 2, D, 0, 0, 0, {1, 5, 2}},
      {"dummies only", {D, D, D}, 2, 2, D, 0, 0, 0, {D, D, D}},
      {"one-point gap, smooth roll", {1, 2, D, 4, 5}, 0, 2, D, 0, 0, 0, {1, 2, 3, 4, 5}},
      {"two-point gap, smooth roll", {0, D, D, 10}, 0, 2, D, 0, 0, 0, {0, 2, 8, 10}},
      {"two-point gap, linear roll", {0, D, D, 10}, 0, 1, D, 0, 0, 0, {0, third, 2 * third, 10}},
      {"edge 0 leaves the ends", {D, D, 3, 4, 5}, 0, 2, D, 0, 0, 0, {D, D, 3, 4, 5}},
      {"edge 1 extrapolates a run of two", {D, D, 3, 4}, 1, 2, D, 0, 0, 0, {1, 2, 3, 4}},
      {"edge 1 trailing", {3, 4, D, D}, 1, 2, D, 0, 0, 0, {3, 4, 5, 6}},
      {"only the first value, edge 1", {7, D, D, D, D, D}, 1, 2, D, 0, 0, 0, {7, 7, 7, 7, 7, 7}},
      {"only the last value, edge 1", {D, D, D, D, D, 7}, 1, 2, D, 0, 0, 0, {7, 7, 7, 7, 7, 7}},
      {"edge 2 rolls round the end", {D, 1, 2, 3, D}, 2, 2, D, 0, 0, 0, {1.4, 1, 2, 3, 2.6}},
      {"edge 2, linear roll", {D, 1, 2, 3, D}, 2, 1, D, 0, 0, 0, {5.0 / 3, 1, 2, 3, 7.0 / 3}},
      {"a gap found from a run that wraps round the end", {1, 2, D, D, 5, 6}, 0, 2, D, 0, 0, 0,
       {1, 2, 2.6, 4.4, 5, 6}},
      {"several gaps", {1, D, 3, D, D, 6, D, 8}, 1, 1, D, 0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const PredictCase &c : cases) {
    SCOPED_TRACE(c.name);
    VV *vv = From<double>(kDouble_GS, c.values);
    EXPECT_EQ(sPredict_VV(vv, c.edge, c.roll, c.fill, c.limit, c.length, c.points), 0);
    std::vector<double> got = Values<double>(vv, kDouble_GS);
    ExpectValues(got, c.want, 1e-12);
    Destr_VV(vv);
  }
}

// With a limit the prediction relaxes to the fill value: a short gap rolls
// from each side to the fill over limit + 1 points and blends the two.
TEST_F(PredictTest, LimitedShortGapsRollToTheFill) {
  struct Case {
    const char *name;
    std::vector<double> values;
    int16_t edge;
    double fill;
    int32_t limit;
    std::vector<double> want;
  } cases[] = {
      // a = 0, b = 10, fill 4, limit 1, linear: V1 = [0, 4, 4], V2 = [10, 4, 4];
      // blend of V1[1..2] with V2[2..1]: 4 + 0 and 4 + 0.
      {"both sides reach the fill at once", {0, D, D, 10}, 0, 4, 1, {0, 4, 4, 10}},
      // V1 = roll 0 -> 6 over 3 points = [0, 3, 6], V2 = [12, 9, 6]; blend over
      // 2 points of V1[1], V1[2] with V2[2], V2[1]: 3 + (6 - 3) / 3, 6 + (9 - 6) * 2 / 3.
      {"limit 2", {0, D, D, 12}, 0, 6, 2, {0, 4, 8, 12}},
      // Limit 9 is capped at 3, the length - 1 (a roll over 10 points would
      // not fit the gap's series): rolls over 4 points, 0 -> 6: [0, 2, 4, 6];
      // 12 -> 6: [12, 10, 8, 6]; blend of V1[1..2] = 2, 4 with V2[2], V2[1] = 8, 10.
      {"a limit beyond the length is capped", {0, D, D, 12}, 0, 6, 9, {0, 4, 8, 12}},
      // Edge, short: roll e = 3 -> fill 0 over 2 points = [3, 0], without its
      // first point: [0], then the fill.
      {"short edge", {D, D, D, 3, 4}, 1, 0, 1, {0, 0, 0, 3, 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VV *vv = From<double>(kDouble_GS, c.values);
    EXPECT_EQ(sPredict_VV(vv, c.edge, 1, c.fill, c.limit, 0, 0), 0);
    ExpectValues(Values<double>(vv, kDouble_GS), c.want, 1e-12);
    Destr_VV(vv);
  }
}

std::vector<double> Smooth(int32_t n) {
  std::vector<double> v(n);
  for (int32_t i = 0; i < n; ++i) v[i] = std::sin(0.21 * i) + 0.5 * std::cos(0.037 * i) + 0.01 * i;
  return v;
}

// A long smooth series with one gap of 20 points is predicted from both
// sides; with limit 3 only three points on each side follow the prediction
// and the middle of the gap is the mean of the values.
TEST_F(PredictTest, LongGapsArePredictedAndLimitsRelaxToTheMean) {
  const std::vector<double> truth = Smooth(300);
  std::vector<double> holed = truth;
  double sum = 0;
  int count = 0;
  for (int32_t i = 0; i < 300; ++i) {
    if (i >= 140 && i < 160) {
      holed[i] = D;
    } else {
      sum += truth[i];
      ++count;
    }
  }
  VV *vv = From<double>(kDouble_GS, holed);
  ASSERT_EQ(sPredict_VV(vv, 0, 2, D, 0, 0, 0), 0);
  std::vector<double> got = Values<double>(vv, kDouble_GS);
  // The prediction follows the oscillation, which a straight line across
  // the gap cannot.
  double predictionError = 0, lineError = 0;
  for (int32_t i = 0; i < 300; ++i) {
    if (i < 140 || i >= 160) {
      EXPECT_EQ(got[i], truth[i]) << i;
    } else {
      EXPECT_NEAR(got[i], truth[i], 0.2) << i;
      double line = truth[139] + (truth[160] - truth[139]) * (i - 139) / 21.0;
      predictionError += std::fabs(got[i] - truth[i]);
      lineError += std::fabs(line - truth[i]);
    }
  }
  EXPECT_LT(predictionError, 0.25 * lineError);
  Destr_VV(vv);

  vv = From<double>(kDouble_GS, holed);
  ASSERT_EQ(sPredict_VV(vv, 0, 2, D, 3, 0, 0), 0);
  got = Values<double>(vv, kDouble_GS);
  const double mean = sum / count;
  for (int32_t i = 143; i < 157; ++i) EXPECT_DOUBLE_EQ(got[i], mean) << i;
  for (int32_t i : {140, 159}) EXPECT_NE(got[i], D);
  Destr_VV(vv);
}

TEST_F(PredictTest, OtherTypesGoThroughDouble) {
  VV *s = From<int16_t>(kShort_GS, {1, GS_S2DM, GS_S2DM, 4});
  EXPECT_EQ(sPredict_VV(s, 0, 2, D, 0, 0, 0), 0);
  // 1 + 3/5 = 1.6 and 1 + 12/5 = 3.4 round to 2 and 3.
  EXPECT_EQ(Values<int16_t>(s, kShort_GS), (std::vector<int16_t>{1, 2, 3, 4}));
  VV *f = From<float>(kFloat_GS, {0, GS_R4DM, GS_R4DM, 10, GS_R4DM});
  EXPECT_EQ(sPredict_VV(f, 0, 2, D, 0, 0, 0), 0);
  EXPECT_EQ(Values<float>(f, kFloat_GS), (std::vector<float>{0, 2, 8, 10, GS_R4DM}));
  Destr_VV(s);
  Destr_VV(f);
}

TEST_F(PredictTest, ParametersAreCheckedFirst) {
  std::vector<double> holed = Smooth(120);
  for (int32_t i = 50; i < 70; ++i) holed[i] = D;
  VV *vv = From<double>(kDouble_GS, holed);
  EXPECT_EQ(sPredict_VV(vv, 0, 2, D, 0, 0, -1), 1);
  EXPECT_EQ(LastError(), 20336);
  EXPECT_EQ(LastParm("%1"), "-1");
  EXPECT_EQ(Values<double>(vv, kDouble_GS), holed);
  ClearErr_AP(ap_);
  // One or two points for a longer filter are raised to three.
  for (int32_t points : {1, 2}) {
    VV *w = From<double>(kDouble_GS, holed);
    EXPECT_EQ(sPredict_VV(w, 1, 2, D, 0, 8, points), 0) << points;
    EXPECT_EQ(lFindDum_VV(w, 0, -1, 0, 0), -1);
    Destr_VV(w);
  }
  Destr_VV(vv);
}

// ---------------------------------------------------------------- Burg's method against octave

std::string RunOctave(const std::string &script) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(testing::TempDir()) / ("vv_octave_" + std::to_string(std::hash<std::string>{}(script)));
  fs::create_directories(folder);
  fs::path file = folder / "oracle.m";
  std::ofstream(file) << script;
  std::string command = "octave --no-gui --quiet --no-window-system --norc '" + file.string() + "' 2>/dev/null";
  std::string output;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    EXPECT_EQ(pclose(pipe), 0) << "octave failed";
  } else {
    ADD_FAILURE() << "cannot run octave";
  }
  fs::remove_all(folder);
  return output;
}

TEST_F(PredictTest, BurgFilterAgreesWithOctave) {
  std::mt19937 random(4711);
  std::normal_distribution<double> noise(0, 1);
  struct Case {
    std::vector<double> x;
    int32_t order;
  };
  std::vector<Case> cases;
  for (int32_t n : {12, 64, 256}) {
    for (int32_t order : {3, 7, 10, 40}) {
      if (order - 1 >= n - 2) continue;  // arburg's own bound on the order
      // An autoregressive series with noise, detrended as the extension does.
      std::vector<double> x(n);
      for (int32_t i = 0; i < n; ++i)
        x[i] = (i > 1 ? 1.2 * x[i - 1] - 0.6 * x[i - 2] : 0) + noise(random) + 0.05 * i;
      double last = x[n - 1], slope = (x[n - 1] - x[0]) / (n - 1);
      for (int32_t i = 0; i < n; ++i) x[i] -= (i - (n - 1)) * slope + last;
      cases.push_back({x, order});
    }
  }
  // One octave run: a and k of every case, one after the other.
  std::ostringstream script;
  script.precision(17);
  script << "pkg load signal\n";
  for (const Case &c : cases) {
    script << "x = [";
    for (double v : c.x) script << v << " ";
    script << "]';\n[a, v, k] = arburg(x, " << c.order - 1 << ");\nprintf(\"%.17g\\n\", a);\nprintf(\"%.17g\\n\", k);\n";
  }
  std::istringstream answer(RunOctave(script.str()));
  for (const Case &c : cases) {
    const auto n = static_cast<int32_t>(c.x.size());
    SCOPED_TRACE("n " + std::to_string(n) + " order " + std::to_string(c.order));
    std::vector<double> f = c.x, b = c.x, a(c.order), refl(c.order);
    sMemcoefPredVV(n, f.data(), b.data(), c.order, a.data(), refl.data());
    EXPECT_EQ(refl[0], -1.0);
    std::vector<double> octave(2 * c.order - 1);
    for (double &v : octave) ASSERT_TRUE(answer >> v);
    for (int32_t j = 0; j < c.order; ++j) EXPECT_NEAR(a[j], octave[j], 1e-10) << "a" << j;
    for (int32_t j = 1; j < c.order; ++j) EXPECT_NEAR(refl[j], -octave[c.order + j - 1], 1e-10) << "refl" << j;
  }
}

// ---------------------------------------------------------------- random vectors and parameters

// Whatever the dummies and parameters: values stay, inner gaps are filled,
// the ends are filled exactly when an edge mode asks for it.
TEST_F(PredictTest, RandomVectorsAndParametersKeepTheInvariants) {
  std::mt19937 random(99);
  for (int round = 0; round < 400; ++round) {
    std::uniform_int_distribution<int32_t> lengthOf(1, 90);
    int32_t n = lengthOf(random);
    double density = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    std::vector<double> values(n);
    for (int32_t i = 0; i < n; ++i)
      values[i] = std::bernoulli_distribution(density)(random) ? D : std::uniform_real_distribution<double>(-5, 5)(random);
    int16_t edge = static_cast<int16_t>(std::uniform_int_distribution<int>(0, 2)(random));
    int16_t roll = static_cast<int16_t>(std::uniform_int_distribution<int>(1, 2)(random));
    double fill = std::bernoulli_distribution(0.5)(random) ? D : 1.5;
    int32_t limit = std::uniform_int_distribution<int32_t>(-2, n + 2)(random);
    int32_t length = std::uniform_int_distribution<int32_t>(-1, 300)(random);
    int32_t points = std::uniform_int_distribution<int32_t>(0, 300)(random);
    SCOPED_TRACE("round " + std::to_string(round));
    VV *vv = From<double>(kDouble_GS, values);
    ASSERT_EQ(sPredict_VV(vv, edge, roll, fill, limit, length, points), 0);
    std::vector<double> got = Values<double>(vv, kDouble_GS);
    int32_t first = -1, last = -1;
    for (int32_t i = 0; i < n; ++i) {
      if (values[i] == D) continue;
      if (first < 0) first = i;
      last = i;
    }
    for (int32_t i = 0; i < n; ++i) {
      if (values[i] != D) {
        ASSERT_EQ(got[i], values[i]) << i;
      } else if (first < 0 || ((i < first || i > last) && edge == 0)) {
        ASSERT_EQ(got[i], D) << i;
      } else {
        ASSERT_NE(got[i], D) << i;
      }
    }
    Destr_VV(vv);
  }
}

}  // namespace
