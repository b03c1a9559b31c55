// Complex arithmetic, sign transfer and remainder: the worked cases, the
// branches of unordered operands, and random operands against numpy's
// complex arithmetic and C's fmod.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "../gu/numeric_oracle.h"
#include "../hash/container_fixture.h"
#include "math/math.h"

namespace {

using MathTest = ContainerTest;

using ComplexOp = void (*)(double, double, double, double, double *, double *);

TEST_F(MathTest, ComplexWorkedCases) {
  struct Case {
    const char *name;
    ComplexOp op;
    double re1, im1, re2, im2, re, im;
  };
  const Case cases[] = {
      {"add", ComplexAdd_MATH, 1, 2, 3, -4, 4, -2},
      {"multiply", ComplexMul_MATH, 1, 2, 3, 4, -5, 10},
      {"multiply by i", ComplexMul_MATH, 2, 3, 0, 1, -3, 2},
      {"divide", ComplexDiv_MATH, -5, 10, 3, 4, 1, 2},
      {"divide by a real", ComplexDiv_MATH, 3, 6, 3, 0, 1, 2},
      {"divide by zero", ComplexDiv_MATH, 1, 1, 0, 0, -1.0e32, -1.0e32},
      {"divide by negative zero", ComplexDiv_MATH, 1, 1, -0.0, -0.0, -1.0e32, -1.0e32},
      {"zero by zero", ComplexDiv_MATH, 0, 0, 0, 0, -1.0e32, -1.0e32},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    double re = 99, im = 99;
    c.op(c.re1, c.im1, c.re2, c.im2, &re, &im);
    EXPECT_EQ(re, c.re);
    EXPECT_EQ(im, c.im);
  }
}

TEST_F(MathTest, SignAndRemainderWorkedCases) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double a, b, sign, mod;
  };
  const Case cases[] = {
      {-3, 0, 3, nan},  // a zero b counts as positive; the remainder by 0 is not finite
      {3, -0.5, -3, 0},
      {7, 3, 7, 1},
      {-7, 3, 7, -1},
      {7, -3, -7, 1},
      {-7, -3, -7, -1},
      {7.5, 2, 7.5, 1.5},
      {-7.5, 2, 7.5, -1.5},
      {6, 3, 6, 0},
      {1, 3, 1, 1},
      {-1, 3, 1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
    EXPECT_EQ(rSign_MATH(&c.a, &c.b), c.sign);
    double mod = rMod_MATH(&c.a, &c.b);
    if (std::isnan(c.mod)) {
      EXPECT_FALSE(std::isfinite(mod));
    } else {
      EXPECT_EQ(mod, c.mod);
    }
  }
}

TEST_F(MathTest, ZerosAndUnorderedOperandsTakeTheirBranches) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double zero = 0.0, negativeZero = -0.0, one = 1.0, minusOne = -1.0, two = 2.0;
  // A zero a of either sign passes unchanged to the test of b.
  EXPECT_FALSE(std::signbit(rSign_MATH(&zero, &one)));
  EXPECT_TRUE(std::signbit(rSign_MATH(&zero, &minusOne)));
  EXPECT_TRUE(std::signbit(rSign_MATH(&negativeZero, &one)));
  EXPECT_FALSE(std::signbit(rSign_MATH(&negativeZero, &minusOne)));
  // A negative zero b is not below zero.
  EXPECT_EQ(rSign_MATH(&minusOne, &negativeZero), 1.0);
  // An unordered b negates.
  EXPECT_EQ(rSign_MATH(&two, &nan), -2.0);
  EXPECT_EQ(rSign_MATH(&minusOne, &nan), -1.0);
  EXPECT_TRUE(std::isnan(rSign_MATH(&nan, &one)));
  EXPECT_TRUE(std::isnan(rMod_MATH(&nan, &two)));
  EXPECT_TRUE(std::isnan(rMod_MATH(&two, &nan)));
}

// Random operands: products and quotients within a few units in the last
// place of numpy's complex arithmetic (which divides by another method); remainders equal to C's fmod where
// the truncated quotient is exact (quotients below 2^20 on 32-bit
// mantissas).
TEST_F(MathTest, RandomOperandsAgreeWithNumpyAndFmod) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(-100.0, 100.0);
  std::vector<double> input;
  for (int i = 0; i < 2000; ++i)
    for (int k = 0; k < 4; ++k) input.push_back(value(random));
  std::vector<double> expected = numeric_oracle::Run(Path("."), R"(
v = data.reshape(-1, 4)
p = v[:, 0] + 1j * v[:, 1]
q = v[:, 2] + 1j * v[:, 3]
r = np.empty((len(v), 4))
m = p * q
d = p / q
r[:, 0], r[:, 1], r[:, 2], r[:, 3] = m.real, m.imag, d.real, d.imag
out.write(r.astype('<f8').tobytes())
)", input);
  ASSERT_EQ(expected.size(), input.size());
  for (size_t i = 0; i < input.size(); i += 4) {
    const double *v = &input[i];
    double re, im;
    ComplexMul_MATH(v[0], v[1], v[2], v[3], &re, &im);
    // Errors are measured against the size of the terms, |p| |q| and
    // |p| / |q|: a part of the result may cancel to far less.
    double scale = std::hypot(v[0], v[1]) * std::hypot(v[2], v[3]);
    EXPECT_NEAR(re, expected[i], 4e-16 * scale) << i;
    EXPECT_NEAR(im, expected[i + 1], 4e-16 * scale) << i;
    ComplexDiv_MATH(v[0], v[1], v[2], v[3], &re, &im);
    scale = std::hypot(v[0], v[1]) / std::hypot(v[2], v[3]);
    EXPECT_NEAR(re, expected[i + 2], 1e-15 * scale) << i;
    EXPECT_NEAR(im, expected[i + 3], 1e-15 * scale) << i;
  }
  std::uniform_int_distribution<int64_t> mantissa(-(int64_t{1} << 32), int64_t{1} << 32);
  std::uniform_int_distribution<int64_t> divisor(1, int64_t{1} << 12);
  for (int i = 0; i < 20000; ++i) {
    double a = std::ldexp(static_cast<double>(mantissa(random)), -8);
    double b = std::ldexp(static_cast<double>(divisor(random)) * (i % 2 ? 1 : -1), -3);
    if (std::fabs(a / b) >= 1048576.0) continue;
    EXPECT_EQ(rMod_MATH(&a, &b), std::fmod(a, b)) << a << " mod " << b;
  }
}

TEST_F(MathTest, ComplexOutputsMustBeGiven) {
  double out = 0;
  for (ComplexOp op : {ComplexAdd_MATH, ComplexMul_MATH, ComplexDiv_MATH}) {
    EXPECT_EXIT(op(1, 2, 3, 4, nullptr, &out), testing::ExitedWithCode(1), "Assertion Failed");
    EXPECT_EXIT(op(1, 2, 3, 4, &out, nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  }
}

}  // namespace
