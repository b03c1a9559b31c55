// The built-in expression functions: both tables against their golden
// rows, the edge table, the numeric rows against python3's math module on
// a grid with domain edges and dummies, dates against python3's calendar,
// and the table functions against python3's csv module.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "../gu/numeric_oracle.h"
#include "ap/ap.h"
#include "expr/expr.h"
#include "expr/expr_local.h"
#include "gs/gs.h"
#include "isolated_fixture.h"
#include "mt/mt.h"

namespace {

// The dummy that marks a missing number. The cases below expect it both for dummy inputs and for
// results outside a function's domain, such as SQRT(-1).
constexpr double D = GS_R8DM;
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Finds a row by name: lFindFunction_EXPR gives the index that both tables share. A failed lookup
// (-1) records a test failure and falls back to row 0, so the caller never indexes before the
// table.
const EXPR_FUNC &Row(const EXPR_FUNC *table, const char *name) {
  int32_t i = lFindFunction_EXPR(name);
  EXPECT_GE(i, 0) << name;
  return table[i < 0 ? 0 : i];
}
// Casts the scalar row's generic pointer to the signature F. The caller must name the type that
// matches the row, for example EXPR_S2 for DIV or EXPR_SSUBSTR for SUBSTR, since the cast itself
// checks nothing.
template <typename F>
F Scalar(const char *name) {
  return reinterpret_cast<F>(Row(ExprScalarFuncs, name).function);
}
// The same for the vector table, whose signatures add a mask and an element count, as in EXPR_V1
// for SQRT.
template <typename F>
F Vector(const char *name) {
  return reinterpret_cast<F>(Row(ExprVectorFuncs, name).function);
}

// Equal, both NaN, or within one unit in the last place.
bool Close(double got, double want) {
  // NaN matches only NaN.
  if (std::isnan(got) || std::isnan(want)) return std::isnan(got) && std::isnan(want);
  if (got == want) return true;
  // Infinities and the dummy pass only when equal, so a value one ulp from D is not taken for D.
  if (!std::isfinite(got) || !std::isfinite(want) || got == D || want == D) return false;
  // The allowed gap is one ulp above want: for want = 1.0 it is 2^-52, about 2.2e-16.
  return std::fabs(got - want) <= std::fabs(std::nextafter(want, kInf) - want);
}

// Gives each test a shared AP handle and an MT made from it; FINDROW and TABLELOOKUP take mt_ as
// their first argument. TearDown destroys the MT before releasing the AP, the reverse of SetUp,
// and clears the AP's error state in between.
class ExprTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    ap_ = hCreateSharedAP("Expression Test", "1");
    ASSERT_NE(ap_, nullptr);
    mt_ = hCreat_MT(ap_);
  }
  void TearDown() override {
    Destr_MT(mt_);
    ClearErr_AP(ap_);
    ReleaseSharedAP(ap_);
    IsolatedTest::TearDown();
  }
  AP *ap_ = nullptr;
  MT *mt_ = nullptr;
};

TEST_F(ExprTest, GoldenRows) {
  const char *names[kFunctions_EXPR] = {
      "ABS", "MIN", "MAX", "DIV", "SIGN", "CEIL", "FLOOR", "ROUND", "SQRT", "LOG", "LOG10", "EXP", "EXP10", "POW",
      "SIN", "SINH", "ASIN", "COS", "COSH", "ACOS", "TAN", "TANH", "ATAN", "ATAN2", "SIN_DEG", "SINH_DEG",
      "ASIN_DEG", "COS_DEG", "COSH_DEG", "ACOS_DEG", "TAN_DEG", "TANH_DEG", "ATAN_DEG", "ATAN2_DEG", "CLIP",
      "WINDOW", "DATE", "DATE_FROM_LONG", "DATE_TO_LONG", "DATE_YEAR", "DATE_MONTH", "DATE_DAY", "TIME",
      "TIME_FROM_LONG", "TIME_TO_LONG", "TIME_FROM_SECONDS", "TIME_TO_SECONDS", "TIME_HOUR", "TIME_MIN",
      "TIME_SEC", "STRLEN", "SUBSTR", "FINDSTR", "FINDROW", "TABLELOOKUP"};
  const std::vector<std::string> two = {"MIN", "MAX", "DIV", "SIGN", "POW", "ATAN2", "ATAN2_DEG"};
  const std::vector<std::string> three = {"CLIP", "WINDOW", "DATE", "TIME"};
  const std::vector<std::pair<std::string, uint32_t>> strings = {
      {"STRLEN", 0x101}, {"SUBSTR", 0x183}, {"FINDSTR", 0x302}, {"FINDROW", 0xF03}, {"TABLELOOKUP", 0xB83}};
  // Both tables must list the same names in the order of names[], each row with its own non-null
  // scalar and vector function.
  for (int32_t i = 0; i < kFunctions_EXPR; ++i) {
    const std::string name = names[i];
    EXPECT_EQ(name, ExprVectorFuncs[i].name);
    EXPECT_EQ(name, ExprScalarFuncs[i].name);
    EXPECT_NE(ExprVectorFuncs[i].function, nullptr);
    EXPECT_NE(ExprScalarFuncs[i].function, nullptr);
    EXPECT_NE(reinterpret_cast<void *>(ExprVectorFuncs[i].function), reinterpret_cast<void *>(ExprScalarFuncs[i].function));
    // Builds the expected type word for each row. The vector form's word is its argument count (1,
    // 2 or 3). The scalar form adds 0x40, except for CLIP and WINDOW. The string and table
    // functions have fixed words that both forms share. For POW that gives 2 and 0x42, for CLIP 3
    // and 3, and for SUBSTR 0x183 twice.
    uint32_t vector = 1, scalar;
    for (const auto &s : two) vector = s == name ? 2 : vector;
    for (const auto &s : three) vector = s == name ? 3 : vector;
    scalar = vector | 0x40;
    if (name == "CLIP" || name == "WINDOW") scalar = vector;
    for (const auto &s : strings)
      if (s.first == name) vector = scalar = s.second;
    EXPECT_EQ(ExprVectorFuncs[i].types, vector) << name;
    EXPECT_EQ(ExprScalarFuncs[i].types, scalar) << name;
    // The lookup index equals the row's position, which Row relies on for both tables.
    EXPECT_EQ(lFindFunction_EXPR(names[i]), i);
  }
  // Names are matched case by case, so lowercase "abs" is not found.
  EXPECT_EQ(lFindFunction_EXPR("abs"), -1);
  // The degree factor is pinned exactly to pi rounded to 3.1415926535898, divided by 180. It
  // therefore differs from M_PI / 180 (0.017453292519943295), and every degree result carries that
  // factor.
  EXPECT_EQ(kDegree_EXPR, 0.017453292519943334);
  EXPECT_EQ(kDegree_EXPR, 3.1415926535898 / 180);
}

TEST_F(ExprTest, ScalarNumericTable) {
  // The expected values show these rules. DIV truncates toward zero (-7 / 2 is -3). It gives the
  // dummy when the quotient leaves the int32 range (-2147483648 / -1, 1e10 / 3) or when an
  // argument is NaN or infinite. TIME turns hours, minutes and seconds into decimal hours, so
  // TIME(1, 30, 36) is 1 + 0.5 + 0.01 = 1.51. TIME_TO_SECONDS(0.5) is 1800.
  struct Case {
    const char *name;
    std::vector<double> args;
    double result;
  } cases[] = {
      {"MIN", {3, D}, D},
      {"MAX", {3, D}, 3},
      {"DIV", {7, 2}, 3},
      {"DIV", {-7, 2}, -3},
      {"DIV", {7, 0.5}, D},
      {"DIV", {-2147483648.0, -1}, D},
      {"DIV", {-2147483648.0, 1}, -2147483648.0},
      {"DIV", {1e10, 3}, D},
      {"DIV", {kNaN, 3}, D},
      {"DIV", {3, kInf}, D},
      {"DIV", {D, 1}, D},
      {"SIGN", {0, 5}, -5},
      {"SIGN", {2, -5}, 5},
      {"ROUND", {2.5}, 2},
      {"ROUND", {2.6}, 3},
      {"ROUND", {-2.5}, -2},
      {"ROUND", {-2.7}, -3},
      {"ABS", {D}, 1.0e32},
      {"SQRT", {D}, D},
      {"LOG", {D}, D},
      {"LOG10", {0}, D},
      {"EXP", {1000}, D},
      {"POW", {0, -1}, D},
      {"POW", {-8, 1.0 / 3}, D},
      {"SIN", {2.0e18}, D},
      {"SIN", {kInf}, D},
      {"TAN", {kInf}, D},
      {"SINH", {100}, D},
      {"COSH", {-100}, D},
      {"ASIN", {1.5}, D},
      {"ACOS", {-1.0000001}, D},
      {"ATAN2", {1, 0}, M_PI / 2},
      {"ATAN2", {0, -1}, M_PI},
      {"ASIN_DEG", {2}, D},
      {"CLIP", {5, D, 3}, 3},
      {"CLIP", {-5, 0, D}, 0},
      {"CLIP", {D, 0, 1}, D},
      {"CLIP", {0.5, 0, 1}, 0.5},
      {"WINDOW", {5, D, 3}, D},
      {"WINDOW", {-5, D, 3}, -5},
      {"WINDOW", {-5, 0, D}, D},
      {"WINDOW", {D, 0, 1}, D},
      {"DATE", {kNaN, 1, 1}, D},
      {"DATE", {2000, 1e12, 1}, D},
      {"DATE_FROM_LONG", {kInf}, D},
      {"DATE_FROM_LONG", {D}, D},
      {"TIME", {40000, 0, 0}, D},
      {"TIME", {1, kNaN, 0}, D},
      {"TIME", {1, 30, 36}, 1.51},
      {"TIME_FROM_LONG", {3e9}, D},
      {"TIME_FROM_LONG", {5400}, 1.5},
      {"TIME_TO_LONG", {1.5}, 5400},
      {"TIME_TO_LONG", {-1}, D},
      {"TIME_TO_SECONDS", {-1}, D},
      {"TIME_TO_SECONDS", {0.5}, 1800},
      {"TIME_FROM_SECONDS", {1800}, 0.5},
      {"TIME_HOUR", {13.5}, 13},
      {"TIME_MIN", {13.5}, 30},
      {"TIME_SEC", {13.5 + 1.25 / 3600}, 1.25},
      {"DATE_YEAR", {2000.5}, 2000},
  };
  for (const Case &c : cases) {
    double got;
    // The argument count picks the signature, so a three-argument case casts to EXPR_S3.
    switch (c.args.size()) {
      case 1: got = Scalar<EXPR_S1>(c.name)(c.args[0]); break;
      case 2: got = Scalar<EXPR_S2>(c.name)(c.args[0], c.args[1]); break;
      default: got = Scalar<EXPR_S3>(c.name)(c.args[0], c.args[1], c.args[2]); break;
    }
    // Close allows one ulp. The absolute 1e-12 fallback lets results such as M_PI / 2 from ATAN2
    // or 1.51 from TIME pass when they differ in more than the last bit.
    EXPECT_TRUE(Close(got, c.result) || std::fabs(got - c.result) < 1e-12) << c.name << " gave " << got;
  }
  // Degree forms read their argument in degrees, so SIN_DEG(90) and COS_DEG(180) lie within 1e-15
  // of 1 and -1.
  EXPECT_NEAR(Scalar<EXPR_S1>("SIN_DEG")(90), 1.0, 1e-15);
  EXPECT_NEAR(Scalar<EXPR_S1>("COS_DEG")(180), -1.0, 1e-15);
  // Inverse degree forms take plain values and give degrees.
  EXPECT_NEAR(Scalar<EXPR_S1>("ASIN_DEG")(1), 90.0, 1e-11);
  EXPECT_NEAR(Scalar<EXPR_S1>("ACOS_DEG")(0), 90.0, 1e-11);
  EXPECT_NEAR(Scalar<EXPR_S1>("ATAN_DEG")(1), 45.0, 1e-11);
  // ATAN2_DEG keeps atan2's quadrants: (1, -1) lies in the second and gives 135, and (200, 200)
  // gives 45 however large the pair.
  EXPECT_NEAR(Scalar<EXPR_S2>("ATAN2_DEG")(1, -1), 135.0, 1e-11);
  EXPECT_NEAR(Scalar<EXPR_S2>("ATAN2_DEG")(200, 200), 45.0, 1e-11);
}

TEST_F(ExprTest, VectorFormsApplyDummiesAndMasks) {
  const double a[5] = {4, D, -1, 9, 16};
  double out[5] = {-7, -7, -7, -7, -7};
  // SQRT's vector form writes the dummy both for a dummy input and for -1. With no mask, it writes
  // every element.
  Vector<EXPR_V1>("SQRT")(a, 12345, out, 99, nullptr, 5);
  EXPECT_EQ(std::vector<double>(out, out + 5), (std::vector<double>{2, D, D, 3, 4}));
  const int32_t mask[5] = {0, 1, 0, 1, 0};
  double masked[5] = {-7, -7, -7, -7, -7};
  // With a mask, only elements whose entry is nonzero are written. Indices 0, 2 and 4 keep -7,
  // while index 1 still receives the dummy for its dummy input.
  Vector<EXPR_V1>("SQRT")(a, 0, masked, 0, mask, 5);
  EXPECT_EQ(std::vector<double>(masked, masked + 5), (std::vector<double>{-7, D, -7, 3, -7}));

  // MIN with a dummy gives the dummy; CLIP's bounds may be dummies.
  const double x[3] = {3, D, 5}, lo[3] = {D, 0, D}, hi[3] = {1, 1, D};
  double r[3];
  // MIN gives the dummy when either argument is one. Each element here has a dummy in x or lo, so
  // all three results are D.
  Vector<EXPR_V2>("MIN")(x, 0, lo, 0, r, 0, nullptr, 3);
  EXPECT_EQ(std::vector<double>(r, r + 3), (std::vector<double>{D, D, D}));
  // A dummy bound counts as no bound. 3 is clipped to hi = 1 with lo missing, 5 passes with both
  // bounds missing, and a dummy x stays the dummy.
  Vector<EXPR_V3>("CLIP")(x, 0, lo, 0, hi, 0, r, 0, nullptr, 3);
  EXPECT_EQ(std::vector<double>(r, r + 3), (std::vector<double>{1, D, 5}));
  // WINDOW keeps x when it lies inside its bounds and gives the dummy outside them. 3 exceeds hi =
  // 1, so it gives D; 5 with no bounds stays 5.
  Vector<EXPR_V3>("WINDOW")(x, 0, lo, 0, hi, 0, r, 0, nullptr, 3);
  EXPECT_EQ(std::vector<double>(r, r + 3), (std::vector<double>{D, D, 5}));
  // DATE needs all three.
  const double y[2] = {2000, 2000}, m[2] = {1, D}, d[2] = {1, 1};
  // A date value starts at its year: 1 January 2000 is exactly 2000.0, and DATE_YEAR(2000.5) above
  // is 2000. A dummy month turns the whole result into the dummy.
  Vector<EXPR_V3>("DATE")(y, 0, m, 0, d, 0, r, 0, nullptr, 2);
  EXPECT_EQ(r[0], 2000.0);
  EXPECT_EQ(r[1], D);

  // Degree forms leave the caller's arrays as they were.
  double degrees[3] = {90, D, 30};
  double b[3] = {1, 1, 1};
  Vector<EXPR_V1>("SIN_DEG")(degrees, 0, r, 0, nullptr, 3);
  EXPECT_EQ(std::vector<double>(degrees, degrees + 3), (std::vector<double>{90, D, 30}));
  EXPECT_NEAR(r[0], 1.0, 1e-15);
  EXPECT_EQ(r[1], D);
  Vector<EXPR_V2>("ATAN2_DEG")(degrees, 0, b, 0, r, 0, nullptr, 3);
  EXPECT_EQ(std::vector<double>(degrees, degrees + 3), (std::vector<double>{90, D, 30}));
  EXPECT_EQ(std::vector<double>(b, b + 3), (std::vector<double>{1, 1, 1}));
  // ATAN2_DEG takes y from the first array and x from the second, so r[2] is atan2(30, 1) in
  // degrees.
  EXPECT_NEAR(r[2], std::atan2(30.0, 1.0) / kDegree_EXPR, 1e-12);
  Vector<EXPR_V1>("SQRT")(a, 0, out, 0, nullptr, 0);  // n = 0 touches nothing
}

// DIV and CLIP have loops of their own that compute several elements at
// once.  At every lane width the processor offers, at every start and
// length (so that each loop's tail is reached), with and without a mask,
// in place and with a result array that overlaps an argument, every result
// bit equals the scalar form's under the vector dummy rule.
TEST_F(ExprTest, WideLoopsOfDivAndClipEqualTheScalarForms) {
  // The values sit at the edges DIV meets when it converts to int32 (2147483647.9, -2147483648.9,
  // 2147483648.0, 1e10). They also include signed zeros, infinities, NaN, the dummy and the tiny
  // 1e-300, so each lane meets every special case.
  const std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1, -1, 2, -3, 7, -7.9, 2147483647.0, 2147483647.9,
                                      -2147483648.0, -2147483648.9, -2147483649.0, 2147483648.0, 1e10, -1e300,
                                      kInf, -kInf, kNaN, D, 3.7, 1e-300};
  const size_t v = values.size();
  std::vector<double> a, b, c;
  // a and b hold every ordered pair of values, 24 × 24 = 576 elements. c picks a third value by
  // (7i + 3j) mod 24, so CLIP's upper bound varies apart from the other two arguments.
  for (size_t i = 0; i < v; ++i)
    for (size_t j = 0; j < v; ++j) {
      a.push_back(values[i]);
      b.push_back(values[j]);
      c.push_back(values[(i * 7 + j * 3) % v]);
    }
  const int32_t total = static_cast<int32_t>(a.size());
  std::vector<int32_t> mask(a.size());
  uint32_t seed = 12345;
  // A linear congruential sequence leaves about one element in three unselected. Selected entries
  // carry arbitrary nonzero values, so the loops must treat any nonzero mask word as selected.
  for (int32_t &m : mask) m = ((seed = seed * 1103515245u + 12345u) >> 16) % 3 == 0 ? 0 : static_cast<int32_t>(seed);

  EXPR_S2 div = Scalar<EXPR_S2>("DIV");
  EXPR_S3 clip = Scalar<EXPR_S3>("CLIP");
  // The expected value. DIV follows the vector rule: a dummy in either argument gives the dummy
  // before the scalar form is called. CLIP comes straight from the scalar form, which already
  // treats dummy bounds as missing.
  auto want = [&](bool isDiv, size_t k) {
    return isDiv ? ((a[k] == D || b[k] == D) ? D : div(a[k], b[k])) : clip(a[k], b[k], c[k]);
  };
  // Bit equality, so -0.0 against 0.0, or a different NaN, fails.
  auto same = [](double x, double y) { return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y); };
  // Offsets a, b, c and the mask by first, so the loops start on unaligned elements, while out
  // always starts at its own beginning.
  auto run = [&](bool isDiv, const double *x, double *out, const int32_t *m, int32_t first, int32_t n) {
    if (isDiv)
      Vector<EXPR_V2>("DIV")(x + first, 0, b.data() + first, 0, out, 0, m ? m + first : nullptr, n);
    else
      Vector<EXPR_V3>("CLIP")(x + first, 0, b.data() + first, 0, c.data() + first, 0, out, 0,
                              m ? m + first : nullptr, n);
  };

  // The lane limit is global state. Restore sets it back to 4 at scope exit, even when an ASSERT
  // returns early, so later tests are not left at a narrower width.
  const int32_t widest = expr::SimdLanes();
  struct Restore {
    ~Restore() { expr::LimitSimdLanes(4); }
  } restore;
  std::vector<int32_t> widths;
  // Only widths the processor reports are tried. Without at least a two-lane loop, the test has
  // nothing wide to compare.
  for (int32_t lanes : {1, 2, 4})
    if (lanes <= widest) widths.push_back(lanes);
  ASSERT_GE(widths.back(), 2) << "no wide loop on this processor";
  for (int32_t lanes : widths) {
    // The limit must take effect exactly, or the run would test another width.
    expr::LimitSimdLanes(lanes);
    ASSERT_EQ(expr::SimdLanes(), lanes);
    for (bool isDiv : {true, false}) {
      const char *name = isDiv ? "DIV" : "CLIP";
      for (bool masked : {false, true}) {
        // Whole arrays, then every start 0..4 with lengths 0..9.
        std::vector<std::pair<int32_t, int32_t>> spans = {{0, total}};
        // Lengths 0 to 9 cover full two- and four-lane blocks plus every remainder, at five start
        // offsets: 50 short spans after the whole array.
        for (int32_t first = 0; first < 5; ++first)
          for (int32_t n = 0; n < 10; ++n) spans.push_back({first, n});
        for (auto [first, n] : spans) {
          // 4321 marks untouched slots, so an unselected element must keep it.
          std::vector<double> out(static_cast<size_t>(n), 4321.0);
          run(isDiv, a.data(), out.data(), masked ? mask.data() : nullptr, first, n);
          for (int32_t i = 0; i < n; ++i) {
            const size_t k = static_cast<size_t>(first + i);
            const double expected = masked && !mask[k] ? 4321.0 : want(isDiv, k);
            ASSERT_TRUE(same(out[i], expected)) << name << " lanes " << lanes << " masked " << masked << " at "
                                                << k << ": " << a[k] << ", " << b[k] << " gave " << out[i];
          }
        }
        // In place: the result array is the first argument.
        std::vector<double> inPlace = a;
        // In place, an unselected element keeps its input a[k].
        run(isDiv, inPlace.data(), inPlace.data(), masked ? mask.data() : nullptr, 0, total);
        for (int32_t k = 0; k < total; ++k) {
          const double expected = masked && !mask[k] ? a[k] : want(isDiv, static_cast<size_t>(k));
          ASSERT_TRUE(same(inPlace[k], expected)) << name << " in place, lanes " << lanes << " at " << k;
        }
        // The result one element ahead of the first argument: each element
        // reads the result the one before it wrote, as element by element.
        std::vector<double> shifted(a.size() + 1);
        // chain replays the element-by-element order, in which element k's result becomes element
        // k+1's input. Unselected elements leave chain[k+1] as it was, matching an unwritten slot.
        std::copy(a.begin(), a.end(), shifted.begin());
        std::vector<double> chain = shifted;
        for (int32_t k = 0; k < total; ++k) {
          if (masked && !mask[k]) continue;
          const double x = chain[k];
          chain[k + 1] = isDiv ? ((x == D || b[k] == D) ? D : div(x, b[k])) : clip(x, b[k], c[k]);
        }
        // Writing one ahead of the input means a loop that loaded several inputs before storing
        // would read stale values and differ from chain.
        run(isDiv, shifted.data(), shifted.data() + 1, masked ? mask.data() : nullptr, 0, total);
        for (int32_t k = 0; k <= total; ++k)
          ASSERT_TRUE(same(shifted[k], chain[k])) << name << " overlapping, lanes " << lanes << " at " << k;
      }
    }
  }
}

// ---------------------------------------------------------------- python3 math

TEST_F(ExprTest, NumericRowsMatchPythonMath) {
  // 42 points: signed zeros, values either side of ±1 for ASIN and ACOS, 709 and 710 around EXP's
  // overflow, -745 near its underflow, 1e18 and 2e18 around SIN's dummy limit, int32 edges,
  // infinities, NaN and the dummy.
  const std::vector<double> grid = {0.0, -0.0, 0.25, -0.25, 0.5, -0.5, 1, -1, 1.0000001, -1.0000001, 2.5, -2.5, 2.6,
                                    -2.7, 3.14159, 7, -7, 10, -10, 45, 90, -90, 180, 360, 100, 709, 710, -745, 1e18,
                                    -1e18, 2e18, 1e300, -1e300, 1e-300, 2147483647.5, -2147483648.5, 2147483648.0,
                                    -2147483648.0, kInf, -kInf, kNaN, D};
  const std::vector<std::string> one = {"ABS", "CEIL", "FLOOR", "ROUND", "SQRT", "LOG", "LOG10", "EXP", "EXP10",
                                        "SIN", "SINH", "ASIN", "COS", "COSH", "ACOS", "TAN", "TANH", "ATAN",
                                        "SIN_DEG", "SINH_DEG", "ASIN_DEG", "COS_DEG", "COSH_DEG", "ACOS_DEG",
                                        "TAN_DEG", "TANH_DEG", "ATAN_DEG"};
  const std::vector<std::string> two = {"MIN", "MAX", "DIV", "SIGN", "POW", "ATAN2", "ATAN2_DEG"};
  // The script is read from the fixture tree and cut to start at "import math", dropping whatever
  // comes before it.
  const std::string script = IsolatedTest::ReadFile(std::string(ZOV_FIXTURE_DIR) + "/../class/expr/expr_oracle.py");
  // The oracle returns each one-argument function over the grid, then each two-argument function
  // over all grid pairs: 27 × 42 + 7 × 42 × 42 = 13482 values.
  std::vector<double> want = numeric_oracle::Run(Path(""), script.substr(script.find("import math")), grid);
  const size_t n = grid.size();
  ASSERT_EQ(want.size(), one.size() * n + two.size() * n * n);

  // at walks want in that same order across both loops.
  size_t at = 0;
  std::vector<double> out(n * n);
  for (const std::string &name : one) {
    Vector<EXPR_V1>(name.c_str())(grid.data(), 0, out.data(), 0, nullptr, static_cast<int32_t>(n));
    for (size_t i = 0; i < n; ++i, ++at) {
      EXPECT_TRUE(Close(out[i], want[at])) << name << "(" << grid[i] << ") gave " << out[i] << " not " << want[at];
      // The scalar form agrees wherever the dummy rule is not involved.
      if (grid[i] != D) {
        EXPECT_TRUE(Close(Scalar<EXPR_S1>(name.c_str())(grid[i]), out[i])) << name << grid[i];
      }
    }
  }
  // Element i * n + j is the pair (grid[i], grid[j]), so the two-argument results line up with the
  // order in which want is read.
  std::vector<double> a(n * n), b(n * n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      a[i * n + j] = grid[i];
      b[i * n + j] = grid[j];
    }
  for (const std::string &name : two) {
    Vector<EXPR_V2>(name.c_str())(a.data(), 0, b.data(), 0, out.data(), 0, nullptr, static_cast<int32_t>(n * n));
    for (size_t k = 0; k < n * n; ++k, ++at) {
      EXPECT_TRUE(Close(out[k], want[at])) << name << "(" << a[k] << ", " << b[k] << ") gave " << out[k] << " not "
                                           << want[at];
      if (a[k] != D && b[k] != D) {
        EXPECT_TRUE(Close(Scalar<EXPR_S2>(name.c_str())(a[k], b[k]), out[k])) << name << a[k] << "," << b[k];
      }
    }
  }
}

TEST_F(ExprTest, DayNumbersMatchPythonOrdinals) {
  // Per year from 1582 on: the ordinal of 1 January and the twelve month
  // lengths, from python3's datetime and calendar.
  const std::string script =
      "import calendar, datetime\n"
      "rows = []\n"
      "for y in range(1582, 10000):\n"
      "    rows.append(datetime.date(y, 1, 1).toordinal() + 1721425)\n"
      "    rows += [calendar.monthrange(y, m)[1] for m in range(1, 13)]\n"
      "out.write(np.array(rows, dtype='<f8').tobytes())\n";
  std::vector<double> years = numeric_oracle::Run(Path(""), script, {});
  // 8418 years of 13 numbers each: the ordinal of 1 January shifted by 1721425, then the twelve
  // month lengths.
  ASSERT_EQ(years.size(), (10000u - 1582u) * 13u);
  EXPR_S3 date = Scalar<EXPR_S3>("DATE");
  EXPR_S1 toLong = Scalar<EXPR_S1>("DATE_TO_LONG");
  EXPR_S1 fromLong = Scalar<EXPR_S1>("DATE_FROM_LONG");
  int32_t failures = 0;
  // Checking stops after ten failures.
  for (int32_t y = 1582; y < 10000 && failures < 10; ++y) {
    const double *row = &years[static_cast<size_t>(y - 1582) * 13];
    // day starts at the year's first day number and advances once per day walked, so each date's
    // expected number needs no further arithmetic.
    double day = row[0];
    for (int32_t m = 1; m <= 12; ++m) {
      for (int32_t d = 1; d <= static_cast<int32_t>(row[m]); ++d, ++day) {
        // Dates before 15 October 1582 are skipped, but continue still runs the loop's ++day, so
        // the count stays in step for the rest of that year.
        if (y == 1582 && (m < 10 || (m == 10 && d < 15))) continue;
        const double value = date(y, m, d);
        if (toLong(value) != day) {
          ADD_FAILURE() << y << "-" << m << "-" << d << " gave " << toLong(value) << " not " << day;
          ++failures;
        }
        // DATE_FROM_LONG is checked only on each month's first day, where it must give back
        // exactly DATE's value.
        if (d == 1 && fromLong(day) != value) {
          ADD_FAILURE() << "day " << day << " gave " << fromLong(day) << " not " << value;
          ++failures;
        }
      }
    }
  }
}

// ---------------------------------------------------------------- strings

TEST_F(ExprTest, ScalarForms) {
  // SUBSTR's cases. Start counts from 0, and the output's size includes a terminator, so size 3
  // keeps two characters, "bc". A count of infinity takes the rest of the string. Dummy, NaN or
  // negative positions give the empty string.
  struct Sub {
    const char *s;
    double start, count;
    int32_t size;
    std::string out;
  } subs[] = {
      {"abcdef", 2, 10, 32, "cdef"}, {"abc", 3, 1, 32, ""},   {"abc", 0.5, 1, 32, "b"},  {"abc", -1, 2, 32, ""},
      {"abc", 0, 0, 32, ""},         {"abc", D, 1, 32, ""},   {"abc", 0, D, 32, ""},     {"abcdef", 1, 4, 3, "bc"},
      {"abc", kNaN, 1, 32, ""},      {"abc", 1, kInf, 32, "bc"},
  };
  auto substr = Scalar<EXPR_SSUBSTR>("SUBSTR");
  for (const Sub &c : subs) {
    char out[32];
    std::memset(out, 'x', sizeof out);
    substr(out, c.size, c.s, c.start, c.count);
    EXPECT_EQ(std::string(out), c.out) << c.s << " " << c.start << " " << c.count;
    // Every byte after the result, up to size, is zeroed, not just the terminator.
    for (int32_t i = static_cast<int32_t>(c.out.size()); i < c.size; ++i) EXPECT_EQ(out[i], 0) << i;
  }
  char untouched[4] = "zz";
  // With size 0 nothing is written, not even a terminator.
  substr(untouched, 0, "abc", 0, 1);
  EXPECT_STREQ(untouched, "zz");

  auto findstr = Scalar<EXPR_SFINDSTR>("FINDSTR");
  // FINDSTR gives a 0-based byte offset and ignores case, so "LL" in "Hello" is at 2. No match
  // gives the dummy, and an empty pattern matches at 0.
  EXPECT_EQ(findstr("Hello", "LL"), 2);
  EXPECT_EQ(findstr("abc", "x"), D);
  EXPECT_EQ(findstr("abc", ""), 0);
  // Offsets count bytes, so the two-byte sequence before "z" puts it at 4. STRLEN below likewise
  // counts that sequence as two.
  EXPECT_EQ(findstr("ab\xc3\xa9z", "Z"), 4);
  EXPECT_EQ(Scalar<EXPR_SSTRLEN>("STRLEN")("h\xc3\xa9llo"), 6);
}

TEST_F(ExprTest, VectorFormsReadRowsWithinTheirWidth) {
  // Rows of 4 bytes without terminators.
  const char s[12] = {'a', 'b', 'c', 'd', 'x', 'y', 0, 0, 'H', 'E', 'L', 'L'};
  double lengths[3] = {-1, -1, -1};
  // Strings come as rows of a fixed width that need no terminator. Row 0 "abcd" fills its 4 bytes
  // and has length 4; row 1 "xy" stops at its first zero.
  Vector<EXPR_VSTRLEN>("STRLEN")(s, 4, lengths, 0, nullptr, 3);
  EXPECT_EQ(std::vector<double>(lengths, lengths + 3), (std::vector<double>{4, 2, 4}));

  const char sub[6] = {'C', 'D', 'y', 0, 'l', 'l'};
  double found[3] = {-1, -1, -1};
  const int32_t mask[3] = {1, 1, 0};
  // The pattern rows are 2 bytes wide. "CD" is found in "abcd" at 2, ignoring case, and "y" in
  // "xy" at 1. The masked third element keeps -1.
  Vector<EXPR_VFINDSTR>("FINDSTR")(s, 4, sub, 2, found, 0, mask, 3);
  EXPECT_EQ(std::vector<double>(found, found + 3), (std::vector<double>{2, 1, -1}));

  const double start[3] = {1, 0, 2}, count[3] = {2, 9, 5};
  char out[9];
  std::memset(out, '#', sizeof out);
  // Each output row is 3 bytes with its terminator inside. They hold "bc", then "xy" cut at the
  // input row's end for count 9, then "LL" from "HELL" starting at 2.
  Vector<EXPR_VSUBSTR>("SUBSTR")(s, 4, start, 0, count, 0, out, 3, nullptr, 3);
  EXPECT_EQ(std::string(out, 9), std::string("bc\0xy\0LL\0", 9));

  // Widths below 1: empty rows in, nothing written out.
  double zero = -1;
  // Width 0 reads every input row as empty, so the length is 0.
  Vector<EXPR_VSTRLEN>("STRLEN")(s, 0, &zero, 0, nullptr, 1);
  EXPECT_EQ(zero, 0);
  char untouched[4] = "abc";
  Vector<EXPR_VSUBSTR>("SUBSTR")(s, 4, start, 0, count, 0, untouched, 0, nullptr, 1);
  EXPECT_STREQ(untouched, "abc");
}

// ---------------------------------------------------------------- tables

TEST_F(ExprTest, TableFunctionsMatchPythonCsv) {
  // Five records and four fields. Each query's expected row comes from python3's csv module,
  // through a script built alongside the C++ buffers.
  const std::string csv = Path("stations.csv");
  WriteFile(csv,
            "Station,Region,Elevation,Owner\n"
            "S01,north,120.5,Ames\nS02,south,87,Bolt\nS03,north,230,Cray\nS04,east,15,Ames\nS05,west,440,Dunn\n");
  struct Query {
    const char *field;
    const char *value;
  } queries[] = {{"Station", "S03"}, {"Station", "S05"}, {"Station", "S99"}, {"Region", "north"},
                 {"Region", "east"}, {"Owner", "Ames"},  {"Owner", "Zorn"},  {"Elevation", "87"},
                 {"Height", "87"}};
  const size_t n = sizeof queries / sizeof queries[0];
  const int32_t w = 16;
  // Fields and values are packed in 16-byte rows, one per query, zero padded by strncpy.
  std::vector<char> table(n * w, 0), fields(n * w, 0), values(n * w, 0);
  std::string expectedScript = "import csv\nrows = list(csv.DictReader(open(r'" + csv + "')))\nres = []\n";
  std::strcpy(table.data(), csv.size() < 16 ? "" : "");
  // The table name is passed as one row whose width is the whole path plus its terminator.
  std::vector<char> tableRow(csv.size() + 1, 0);
  std::memcpy(tableRow.data(), csv.c_str(), csv.size());
  for (size_t i = 0; i < n; ++i) {
    std::strncpy(&fields[i * w], queries[i].field, w);
    std::strncpy(&values[i * w], queries[i].value, w);
    // Python gives the 0-based index of the first record whose field equals the value, or -1.0e32
    // when none does. An unknown field such as Height also gives -1.0e32, through r.get.
    expectedScript += std::string("res.append(next((i for i, r in enumerate(rows) if r.get('") + queries[i].field +
                      "') == '" + queries[i].value + "'), -1.0e32))\n";
  }
  // Every field of every row, in order, then the row count.
  expectedScript +=
      "for f in ['Station', 'Region', 'Elevation', 'Owner']:\n"
      "    res += [float(len(r[f])) for r in rows]\n"
      "out.write(np.array(res, dtype='<f8').tobytes())\n"
      "for f in ['Station', 'Region', 'Elevation', 'Owner']:\n"
      "    out.write(''.join(r[f].ljust(16, '\\0') for r in rows).encode())\n";
  // The oracle writes doubles then text: read the raw bytes.
  std::vector<double> raw = numeric_oracle::Run(Path(""), expectedScript, {});
  // 29 doubles (9 row indices and 20 field lengths), then 4 × 5 × 16 = 320 text bytes, all
  // returned as doubles; hence the check is on the byte count.
  const size_t records = 5, numbers = n + 4 * records;
  ASSERT_EQ(raw.size() * 8, numbers * 8 + 4 * records * 16);
  // The field texts follow the numbers. Field f of record r starts at byte (f * 5 + r) * 16 and is
  // padded with zeros.
  const char *texts = reinterpret_cast<const char *>(raw.data() + numbers);

  double rows[n];
  std::fill(rows, rows + n, -5.0);
  // The vector form answers all nine queries in one call. Each answer must equal the python row,
  // as must the scalar form given the plain path.
  Vector<EXPR_VFINDROW>("FINDROW")(mt_, tableRow.data(), static_cast<int32_t>(tableRow.size()), fields.data(), w,
                                   values.data(), w, rows, 0, nullptr, static_cast<int32_t>(n));
  auto findrow = Scalar<EXPR_SFINDROW>("FINDROW");
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(rows[i], raw[i]) << queries[i].field << "=" << queries[i].value;
    EXPECT_EQ(findrow(mt_, csv.c_str(), queries[i].field, queries[i].value), raw[i]) << queries[i].field;
  }

  const char *names[4] = {"Station", "Region", "Elevation", "Owner"};
  auto lookup = Scalar<EXPR_STABLELOOKUP>("TABLELOOKUP");
  for (int f = 0; f < 4; ++f) {
    std::vector<char> field(records * w, 0);
    std::vector<double> row(records + 1);
    // Row r asks for record 4 - r, so the records are read in reverse order.
    for (size_t r = 0; r < records; ++r) {
      std::strncpy(&field[r * w], names[f], w);
      row[r] = static_cast<double>(records - 1 - r) + 0.75;  // truncated to the record
    }
    std::vector<char> out(records * w, '?');
    Vector<EXPR_VTABLELOOKUP>("TABLELOOKUP")(mt_, tableRow.data(), static_cast<int32_t>(tableRow.size()), field.data(),
                                             w, row.data(), 0, out.data(), w, nullptr, static_cast<int32_t>(records));
    for (size_t r = 0; r < records; ++r) {
      const size_t record = records - 1 - r;
      const std::string want(texts + (f * records + record) * 16);
      // The vector output has 16-byte rows, so the comparison stops at 16 bytes.
      EXPECT_EQ(std::string(&out[r * w]), want.substr(0, 16)) << names[f] << " " << record;
      char one[8];
      std::memset(one, '?', sizeof one);
      // The scalar form writes into 8 bytes and keeps at most 7 characters before its terminator,
      // which is why want is cut to 7.
      lookup(mt_, one, sizeof one, csv.c_str(), names[f], static_cast<double>(record));
      EXPECT_EQ(std::string(one), want.substr(0, 7)) << names[f] << " " << record;
    }
  }

  // Rows that select nothing keep the vector form's old text; the scalar
  // form clears its output first.
  char kept[2 * 8] = "old";
  std::strcpy(kept + 8, "old");
  // Two 8-byte rows, both naming Owner.
  const char field[2 * 8] = "Owner\0\0\0Owner";
  // A dummy and a NaN row index select no record.
  const double bad[2] = {D, kNaN};
  Vector<EXPR_VTABLELOOKUP>("TABLELOOKUP")(mt_, tableRow.data(), static_cast<int32_t>(tableRow.size()), field, 8, bad,
                                           0, kept, 8, nullptr, 2);
  EXPECT_STREQ(kept, "old");
  EXPECT_STREQ(kept + 8, "old");
  char cleared[8] = "old";
  // Record 9 lies past the five records, so the scalar form leaves an empty string.
  lookup(mt_, cleared, sizeof cleared, csv.c_str(), "Owner", 9);
  EXPECT_STREQ(cleared, "");
}

TEST_F(ExprTest, MissingTableGivesDummiesAndEmptyTexts) {
  // A table file that doesn't exist. FINDROW gives the dummy for every selected element, and
  // TABLELOOKUP clears every selected output row to zeros. This differs from a row that selects
  // nothing in a present table, which keeps its old text.
  const std::string name = Path("absent.csv");
  std::vector<char> table(name.begin(), name.end());
  table.push_back(0);
  const char field[2 * 4] = {'K', 0, 0, 0, 'K', 0, 0, 0};
  const char value[2 * 4] = {'a', 0, 0, 0, 'b', 0, 0, 0};
  const double row[2] = {0, 1};
  // Runs only the unmasked case: the list holds a single null mask.
  for (const int32_t *mask : {static_cast<const int32_t *>(nullptr)}) {
    double found[2] = {5, 5};
    Vector<EXPR_VFINDROW>("FINDROW")(mt_, table.data(), static_cast<int32_t>(table.size()), field, 4, value, 4, found,
                                     0, mask, 2);
    EXPECT_EQ(found[0], D);
    EXPECT_EQ(found[1], D);
    char out[2 * 4] = {'o', 'l', 'd', 0, 'o', 'l', 'd', 0};
    Vector<EXPR_VTABLELOOKUP>("TABLELOOKUP")(mt_, table.data(), static_cast<int32_t>(table.size()), field, 4, row, 0,
                                             out, 4, mask, 2);
    EXPECT_EQ(std::string(out, 8), std::string(8, '\0'));
  }
  // With a mask, the unselected first element keeps its 5 and only the second gets the dummy.
  const int32_t mask[2] = {0, 1};
  double found[2] = {5, 5};
  Vector<EXPR_VFINDROW>("FINDROW")(mt_, table.data(), static_cast<int32_t>(table.size()), field, 4, value, 4, found, 0,
                                   mask, 2);
  EXPECT_EQ(found[0], 5);
  EXPECT_EQ(found[1], D);
  // The scalar forms agree: a dummy row and an empty text.
  EXPECT_EQ(Scalar<EXPR_SFINDROW>("FINDROW")(mt_, name.c_str(), "K", "a"), D);
  char out[4] = "old";
  Scalar<EXPR_STABLELOOKUP>("TABLELOOKUP")(mt_, out, 4, name.c_str(), "K", 0);
  EXPECT_STREQ(out, "");
}

}  // namespace
