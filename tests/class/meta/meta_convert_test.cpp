// Numeric conversion between the predefined types of a metadata store: the
// saturation rules at each type's bounds, dummies, NaN and infinities,
// truncation toward zero in every rounding mode, and the refused pairs.
#include "meta/meta.h"
#include "sys/sys.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>

#include "meta_fixture.h"

namespace {

// Adds nothing of its own; each test converts through the inherited meta_ store.
class MetaConvertTest : public MetaStoreTest {
protected:
};

// A typed value: its predefined type and its bytes.
struct Typed {
  // The predefined type; the tests pass its token to sConvertMETA.
  MetaPredefined type;
  // Eight bytes hold the widest values (I8, U8, R8); a narrower value fills the leading bytes and
  // the rest stay zero.
  uint8_t bytes[8];
  // The count of meaningful bytes, taken from sizeof the value; it limits both the value
  // comparison and the untouched-tail check.
  int width;
};
// The width follows the argument's C++ type, so each wrapper below must pass exactly the type its
// tag names: I2 passes int16_t and gets width 2. Bytes are copied in host byte order.
template <class V>
Typed Make(MetaPredefined type, V v) {
  Typed t{type, {}, static_cast<int>(sizeof v)};
  std::memcpy(t.bytes, &v, sizeof v);
  return t;
}
Typed I1(int8_t v) { return Make(kPdI1, v); }
Typed U1(uint8_t v) { return Make(kPdU1, v); }
Typed I2(int16_t v) { return Make(kPdI2, v); }
Typed U2(uint16_t v) { return Make(kPdU2, v); }
Typed I4(int32_t v) { return Make(kPdI4, v); }
Typed U4(uint32_t v) { return Make(kPdU4, v); }
Typed I8(int64_t v) { return Make(kPdI8, v); }
Typed U8(uint64_t v) { return Make(kPdU8, v); }
Typed R4(float v) { return Make(kPdR4, v); }
Typed R8(double v) { return Make(kPdR8, v); }

// Renders a value for failure messages: I1, U1 and the reals as numbers, any other type as the hex
// bytes of its width.
std::string Show(const Typed &t) {
  char text[64];
  switch (t.type) {
    // The cast reads the stored byte as signed, so -5 prints as -5 rather than 251.
    case kPdI1: return "I1 " + std::to_string(static_cast<int8_t>(t.bytes[0]));
    case kPdU1: return "U1 " + std::to_string(t.bytes[0]);
    case kPdR4: {
      float f;
      std::memcpy(&f, t.bytes, 4);
      // %.9g has enough digits to tell any two floats apart, so saturated values such as 1.0e32f
      // and a neighbour stay distinguishable.
      std::snprintf(text, sizeof text, "R4 %.9g", f);
      return text;
    }
    case kPdR8: {
      double d;
      std::memcpy(&d, t.bytes, 8);
      // %.17g does the same for doubles.
      std::snprintf(text, sizeof text, "R8 %.17g", d);
      return text;
    }
    default: {
      std::string s = "type " + std::to_string(t.type) + " bytes";
      for (int i = 0; i < t.width; ++i) {
        std::snprintf(text, sizeof text, " %02x", t.bytes[i]);
        s += text;
      }
      return s;
    }
  }
}

// The rows expect a NaN of either sign to become the destination's dummy, while infinities
// saturate.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();

struct Case {
  Typed from, to;  // to: the destination type and the expected value
};

// The rows encode each destination's valid range as the converter must keep it. The dummy sits
// just outside that range: for I1, -127 is the dummy, so the lowest valid value is -126; for U1,
// 255 is the dummy, so the highest is 254. Reals saturate to 1.0e32 and -9.0e31 because -1.0e32 is
// their dummy. Large integers round to the nearest real: 2^53+1 has no double, so it becomes 2^53.
TEST_F(MetaConvertTest, ValuesSaturateAtTheValidRangeAndDummiesStayDummies) {
  const Case rows[] = {
      // In range: the exact value; integer to real the nearest.
      {I4(-5), U1(0)}, {I4(-5), U4(0)}, {I4(-5), I1(-5)}, {I4(-5), R8(-5.0)},
      {U4(4000000000u), R8(4000000000.0)},
      {I8(INT64_MAX), R8(9223372036854775808.0)},
      {I8((int64_t{1} << 53) + 1), R8(9007199254740992.0)},
      {I4(16777217), R4(16777216.0f)},
      // Each integer destination: its highest, one past it, its lowest, one
      // below it (which is the dummy's value and must not become the dummy).
      {I4(127), I1(127)}, {I4(128), I1(127)}, {I4(-126), I1(-126)}, {I4(-127), I1(-126)}, {I4(-300), I1(-126)},
      {I4(254), U1(254)}, {I4(255), U1(254)}, {I4(300), U1(254)}, {I4(-1), U1(0)},
      {I4(32767), I2(32767)}, {I4(32768), I2(32767)}, {I4(-32766), I2(-32766)}, {I4(-32767), I2(-32766)},
      {I4(65534), U2(65534)}, {I4(65535), U2(65534)}, {I4(40000), U2(40000)}, {I4(-5), U2(0)},
      {I8(2147483647), I4(2147483647)}, {I8(2147483648), I4(2147483647)},
      {I8(-2147483646), I4(-2147483646)}, {I8(-2147483647), I4(-2147483646)},
      {I8(INT64_MIN + 1), I4(-2147483646)},
      {I8(4294967294), U4(4294967294u)}, {I8(4294967295), U4(4294967294u)}, {I8(-1), U4(0)},
      {U8(uint64_t{INT64_MAX}), I8(INT64_MAX)}, {U8(uint64_t{INT64_MAX} + 1), I8(INT64_MAX)},
      {U8(UINT64_MAX - 1), I8(INT64_MAX)},
      {I8(INT64_MAX), U8(uint64_t{INT64_MAX})}, {I8(-1), U8(0)}, {I8(INT64_MIN + 1), U8(0)},
      // Unsigned sources into narrower and signed destinations.
      {U4(4000000000u), I4(2147483647)}, {U4(4000000000u), I1(127)},
      {U2(65534), I1(127)}, {U2(65534), U1(254)}, {U2(65534), I4(65534)},
      // Dummies of every type give the destination's dummy.
      {I1(-127), I4(-2147483647)}, {U1(255), R4(-1.0e32f)}, {I2(-32767), R8(-1.0e32)},
      {U2(65535), U1(255)}, {I4(-2147483647), I2(-32767)}, {U4(0xFFFFFFFFu), U8(UINT64_MAX)},
      {I8(INT64_MIN), R4(-1.0e32f)}, {U8(UINT64_MAX), I1(-127)}, {R4(-1.0e32f), R8(-1.0e32)},
      {R8(-1.0e32), I4(-2147483647)}, {R8(-1.0e32), R4(-1.0e32f)}, {R8(-1.0e32), U2(65535)},
      // Reals to integers: toward zero, then the same bounds.
      {R8(3.7), I4(3)}, {R8(-3.7), I4(-3)}, {R8(0.9), U1(0)}, {R8(-0.9), U4(0)}, {R8(-0.9), I1(0)},
      {R8(2.5e10), I4(2147483647)}, {R8(-2.5e10), I4(-2147483646)},
      {R8(65534.9), U2(65534)}, {R8(65535.0), U2(65534)}, {R8(4294967294.5), U4(4294967294u)},
      {R8(0x1p63), I8(INT64_MAX)}, {R8(-0x1p63), I8(INT64_MIN + 1)}, {R8(-1e300), I8(INT64_MIN + 1)},
      {R8(1.0e19), U8(10000000000000000000u)}, {R8(0x1p64), U8(UINT64_MAX - 1)},
      {R8(0x1.fffffffffffffp63), U8(18446744073709549568u)}, {R8(0x1p63), U8(uint64_t{1} << 63)},
      {R4(2147483648.0f), I4(2147483647)}, {R4(-2147483648.0f), I4(-2147483646)}, {R4(3.9f), I2(3)},
      // NaN is a missing value; infinities saturate.
      {R8(kNaN), I4(-2147483647)}, {R8(-kNaN), U8(UINT64_MAX)}, {R8(kNaN), R4(-1.0e32f)},
      {R4(kNaNf), R8(-1.0e32)}, {R4(kNaNf), U2(65535)},
      {R8(kInf), I4(2147483647)}, {R8(kInf), U8(UINT64_MAX - 1)}, {R8(kInf), R4(1.0e32f)},
      {R8(-kInf), I4(-2147483646)}, {R8(-kInf), U4(0)}, {R8(-kInf), R4(-9.0e31f)},
      {R4(kInff), R8(kInf)}, {R4(-kInff), I8(INT64_MIN + 1)},
      // Reals between precisions.
      {R8(-9.5e31), R4(-9.0e31f)}, {R8(2.0e32), R4(1.0e32f)},
      {R8(static_cast<double>(-1.0e32f)), R4(-9.0e31f)},  // not the double dummy
      {R8(0.1), R4(0.1f)}, {R4(0.1f), R8(static_cast<double>(0.1f))}, {R4(-9.0e31f), R8(static_cast<double>(-9.0e31f))},
  };
  // Each row converts into a 16-byte buffer, which is wider than any destination.
  for (const Case &row : rows) {
    uint8_t out[16];
    // The 0xAB fill makes any byte written past the destination's width visible in the tail check
    // below.
    std::memset(out, 0xAB, sizeof out);
    ASSERT_EQ(sConvertMETA(meta_, T(row.from.type), row.from.bytes, T(row.to.type), out, sizeof out), 0)
        << Show(row.from) << " -> " << Show(row.to);
    // got takes the destination's type and width from the expected row and then the actual bytes,
    // so Show prints the result in the destination's own form.
    Typed got = row.to;
    std::memcpy(got.bytes, out, row.to.width);
    // Only the destination's width is compared; the remaining bytes are covered by the tail loop.
    EXPECT_EQ(std::memcmp(out, row.to.bytes, row.to.width), 0) << Show(row.from) << ": " << Show(got)
                                                               << ", expected " << Show(row.to);
    // Exactly the destination's width is written.
    for (size_t i = row.to.width; i < sizeof out; ++i) ASSERT_EQ(out[i], 0xAB) << Show(row.from);
  }
}

TEST_F(MetaConvertTest, RealsTruncateTowardZeroInEveryRoundingMode) {
  // The mode is saved so later tests run under the mode they started with.
  const int saved = std::fegetround();
  // The expectation uses std::trunc, which ignores the mode. The conversion must therefore not
  // round through the current mode: 2.5 would give 3 under FE_UPWARD, and -2.5 would give -3 under
  // FE_DOWNWARD, but both must give 2 and -2.
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TONEAREST, FE_TOWARDZERO}) {
    // A nonzero return means the mode is unsupported, and the test stops there.
    ASSERT_EQ(std::fesetround(mode), 0);
    // 1e15 + 0.5 is exactly representable (its spacing there is 0.125), so upward rounding would
    // give 1e15 + 1.
    for (double v : {3.7, -3.7, 0.5, -0.5, 2.5, -2.5, 1e15 + 0.5}) {
      int64_t i8 = 0;
      ASSERT_EQ(sConvertMETA(meta_, T(kPdR8), &v, T(kPdI8), &i8, 8), 0);
      EXPECT_EQ(i8, static_cast<int64_t>(std::trunc(v))) << mode << " " << v;
    }
    // This also checks the float-to-I2 path: -7.75 must give -7 in every mode, not -8.
    float f = -7.75f;
    int16_t i2 = 0;
    ASSERT_EQ(sConvertMETA(meta_, T(kPdR4), &f, T(kPdI2), &i2, 2), 0);
    EXPECT_EQ(i2, -7) << mode;
  }
  // The mode is restored before the final check, so a failed expectation above cannot leave it
  // changed.
  std::fesetround(saved);
  EXPECT_EQ(std::fegetround(), saved);
}

TEST_F(MetaConvertTest, UnsupportedPairsFailWithoutWriting) {
  // The derived type "Count" has I4 as its base, yet the rows expect it refused in both
  // directions.
  int32_t cls = hCreateClass_META(meta_, "User", T(kPdBase));
  int32_t derived = hCreateType_META(meta_, "Count", cls, T(kPdI4));
  ASSERT_NE(derived, -1);
  const struct {
    int32_t from, to;
  } rows[] = {
      {T(kPdU8), T(kPdR8)}, {T(kPdU8), T(kPdR4)},      // no unsigned 64-bit to a real
      {T(kPdI4), T(kPdI4)},                            // the same type
      {T(kPdBool), T(kPdI4)}, {T(kPdI4), T(kPdBool)},  // enumerations
      {T(kPdString), T(kPdI4)}, {T(kPdI4), T(kPdBytes)}, {T(kPdEnum), T(kPdU4)},
      {derived, T(kPdI8)}, {T(kPdI8), derived},        // only the predefined types themselves
      {-1, T(kPdI4)},
  };
  for (const auto &row : rows) {
    // A nonzero input byte gives the converter something real to write, and the 0xAB fill shows
    // whether it wrote anything.
    uint8_t in[8] = {1, 0, 0, 0, 0, 0, 0, 0}, out[8];
    std::memset(out, 0xAB, sizeof out);
    // A refusal returns 1, and the loop below checks that no output byte changed.
    EXPECT_EQ(sConvertMETA(meta_, row.from, in, row.to, out, sizeof out), 1) << row.from << " -> " << row.to;
    for (uint8_t b : out) ASSERT_EQ(b, 0xAB);
  }
}

}  // namespace
