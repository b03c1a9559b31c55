// Significant-digit comparison of doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../hash/container_fixture.h"
#include "ipj/ipj_digits.h"

namespace {

using DigitsTest = ContainerTest;
// The dummy counts as the same as itself at every digit count, and as different from 1.0.
constexpr double kDummy = -1.0e32;

TEST_F(DigitsTest, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double a, b;
    int32_t digits;
    bool same;
  };
  const Case cases[] = {
      {0.1 + 0.2, 0.3, 0, false},
      {0.1 + 0.2, 0.3, 13, true},
      {0.1 + 0.2, 0.3, 17, false},
      {1.0, 1.0, 0, true},
      {-0.0, 0.0, 0, true},
      {kDummy, kDummy, 0, true},
      {kDummy, kDummy, 1, true},
      {kDummy, kDummy, 9, true},
      {kDummy, kDummy, 17, true},
      {kDummy, 1.0, 5, false},
      {nan, nan, 0, false},
      {nan, nan, 10, false},
      {nan, 1.0, 10, false},
      {1.0, nan, 3, false},
      {123456.0, 123457.0, 5, true},
      {123456.0, 123457.0, 6, false},
      {-2.5e-7, -2.5000001e-7, 7, true},
      {-2.5e-7, -2.5000001e-7, 9, false},
      {1.0, -1.0, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b << " to " << c.digits);
    EXPECT_EQ(fCompDouble_IPJ(c.a, c.b, c.digits), c.same);
    EXPECT_EQ(fCompDouble_IPJ(c.b, c.a, c.digits), c.same);
  }
}

// Counts 18 and -1 must end the process with code 1 and an "Assertion Failed" message.
TEST_F(DigitsTest, CountOutsideTheTableIsFatal) {
  EXPECT_EXIT(fCompDouble_IPJ(1, 1, 18), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(fCompDouble_IPJ(1, 1, -1), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
