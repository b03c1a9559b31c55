// Order test of vectors: direction, repeats, skipped dummy pairs and the
// comparison of each element type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "interp_fixture.h"

namespace {

using VectorOrderTest = InterpTest;

// Order 1 means rising, 2 falling and 0 neither or undecided; repeat becomes 1 once an equal
// adjacent pair is met. A pair with a dummy on either side is skipped, so {1, 2, D, 0} only
// compares 1 with 2. The scan stops at the first change of direction: in {1, 2, 1, 1} the later
// equal pair is never reached, while in {1, 1, 2, 1} the repeat was already seen.
TEST_F(VectorOrderTest, DirectionAndRepeatsOfDoubles) {
  // A NaN compared with anything counts as equal, so {0, NaN, 1} gives a repeat and no direction.
  const double nan = std::nan("");
  struct Case {
    const char *name;
    std::vector<double> values;
    int32_t order;
    int16_t repeat;
  } cases[] = {
      {"empty", {}, 0, 0},
      {"one element", {4}, 0, 0},
      {"increasing with a repeat", {1, 2, 2, 3}, 1, 1},
      {"decreasing", {3, 2, 1}, 2, 0},
      {"direction changes", {1, 3, 2}, 0, 0},
      {"all equal", {5, 5, 5}, 0, 1},
      {"no comparable pair", {1, D, 0}, 0, 0},
      {"pair after a dummy never compared", {1, 2, D, 0}, 1, 0},
      {"NaN pairs count as equal", {0, nan, 1}, 0, 1},
      {"repeat after the change is not seen", {1, 2, 1, 1}, 0, 0},
      {"repeat before the change is kept", {1, 1, 2, 1}, 0, 1},
      {"dummies only", {D, D, D}, 0, 0},
      {"leading dummies", {D, D, 1, 2}, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VV *vv = From<double>(kDouble_GS, c.values);
    // Both outputs start at -1 so the checks prove Order_VV writes them, even for an empty vector.
    int32_t order = -1;
    int16_t repeat = -1;
    EXPECT_EQ(Order_VV(vv, &order, &repeat), 0);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(repeat, c.repeat);
    Destr_VV(vv);
  }
}

// Each type compares in its own arithmetic and skips its own dummy.
TEST_F(VectorOrderTest, EachTypeComparesInItsOwnArithmetic) {
  // UChar 250, 3 must fall because the bytes compare unsigned. In {1, 2, 255, 0} the 255 is
  // skipped as the UChar dummy; compared, it would turn the direction. 2^60 and 2^60 + 1 round to
  // the same double, so they rise only when compared as 64-bit integers, and 2^63 rises from 1
  // only when read unsigned.
  struct Case {
    const char *name;
    VV *vv;
    int32_t order;
    int16_t repeat;
  } cases[] = {
      {"UChar 250, 3 decreases", From<uint8_t>(kUChar_GS, {250, 3}), 2, 0},
      {"Char -3, 4 increases", From<int8_t>(kChar_GS, {-3, 4}), 1, 0},
      {"Char dummy skipped", From<int8_t>(kChar_GS, {5, GS_S1DM, -100}), 0, 0},
      {"UChar dummy skipped", From<uint8_t>(kUChar_GS, {1, 2, 255, 0}), 1, 0},
      {"UShort above 32767", From<uint16_t>(kUShort_GS, {40000, 100}), 2, 0},
      {"Short", From<int16_t>(kShort_GS, {-5, -5, 7}), 1, 1},
      {"Short dummy", From<int16_t>(kShort_GS, {GS_S2DM, 3}), 0, 0},
      {"ULong above 2^31", From<uint32_t>(kULong_GS, {1, 3000000000u}), 1, 0},
      {"Long", From<int32_t>(kLong_GS, {9, -9}), 2, 0},
      {"XLong beyond doubles' precision", From<int64_t>(kXLong_GS, {(int64_t{1} << 60), (int64_t{1} << 60) + 1}), 1, 0},
      {"UXLong top bit", From<uint64_t>(kUXLong_GS, {1, uint64_t{1} << 63}), 1, 0},
      {"Float dummy", From<float>(kFloat_GS, {1, GS_R4DM, 0.5f}), 0, 0},
      {"Float NaN", From<float>(kFloat_GS, {std::nanf(""), 1, 2}), 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t order = -1;
    int16_t repeat = -1;
    EXPECT_EQ(Order_VV(c.vv, &order, &repeat), 0);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(repeat, c.repeat);
    Destr_VV(c.vv);
  }
}

// Long vectors across many blocks against a plain scan.
TEST_F(VectorOrderTest, LongVectorsAcrossBlocks) {
  // Index i holds i / 2. So 255.5 at index 512 repeats the value at 511, and -1 at the last index
  // turns the direction at the final pair, which gives order 0.
  std::vector<double> up(20000);
  for (size_t i = 0; i < up.size(); ++i) up[i] = static_cast<double>(i) * 0.5;
  struct Case {
    const char *name;
    size_t at;
    double value;
    int32_t order;
    int16_t repeat;
  } cases[] = {
      {"increasing", 0, 0.0, 1, 0},
      {"repeat at a block boundary", 512, 255.5, 1, 1},
      {"turn at the very end", 19999, -1.0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh copy and changes one element; the first case writes 0 over 0, leaving
    // a plain rising series.
    std::vector<double> values = up;
    values[c.at] = c.value;
    VV *vv = From<double>(kDouble_GS, values);
    int32_t order = -1;
    int16_t repeat = -1;
    EXPECT_EQ(Order_VV(vv, &order, &repeat), 0);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(repeat, c.repeat);
    Destr_VV(vv);
  }
}

using VectorOrderDeathTest = VectorOrderTest;

// A string vector and a null vector must both end the child process with exit code 1 instead of
// returning an error code.
TEST_F(VectorOrderDeathTest, StringsAndNullAreFatal) {
  int32_t order;
  int16_t repeat;
  VV *texts = Texts(4, {"a", "b"});
  EXPECT_EXIT(Order_VV(texts, &order, &repeat), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(Order_VV(nullptr, &order, &repeat), testing::ExitedWithCode(1), "");
  Destr_VV(texts);
}

}  // namespace
