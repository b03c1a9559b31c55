// Typed values: sizes, dummies and limits of the ten element types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "gs/gs.h"
#include "platform_fixture.h"
#include "python_oracle.h"

namespace {

using TypedValueTest = PlatformTest;
using TypedValueDeathTest = PlatformTest;

// One row per element type: its code, its size in bytes and the bit pattern of its dummy value.
struct TypeRow {
  GS_TYPE code;
  int32_t size;
  uint64_t dummyBits;  // the dummy read as a little-endian integer of size bytes
};

constexpr TypeRow kTypes[] = {
    {kChar_GS, 1, 0x81},           {kUShort_GS, 2, 0xFFFF},
    {kShort_GS, 2, 0x8001},        {kLong_GS, 4, 0x80000001},
    {kFloat_GS, 4, 0xF49DC5AE},    {kDouble_GS, 8, 0xC693B8B5B5056E17},
    {kUChar_GS, 1, 0xFF},          {kULong_GS, 4, 0xFFFFFFFF},
    {kXLong_GS, 8, 0x8000000000000000}, {kUXLong_GS, 8, 0xFFFFFFFFFFFFFFFF}};

// Dummy_GS writes the value at offset 1 of a buffer filled with 0x5A. The bytes on either side
// show that it writes exactly the type's size, and sCheckDummy_GS must then recognise the value.
TEST_F(TypedValueTest, EveryTypeHasItsSizeAndDummyBits) {
  for (const TypeRow &row : kTypes) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(kTypeSize_GS[row.code], row.size);
    EXPECT_EQ(lElementSize_GS(row.code), row.size);
    unsigned char value[12];
    std::memset(value, 0x5A, sizeof value);
    Dummy_GS(value + 1, row.code);
    uint64_t bits = 0;
    std::memcpy(&bits, value + 1, static_cast<size_t>(row.size));
    EXPECT_EQ(bits, row.dummyBits);
    EXPECT_EQ(value[0], 0x5A);
    EXPECT_EQ(value[1 + row.size], 0x5A) << "wrote beyond the value";
    EXPECT_EQ(sCheckDummy_GS(value + 1, row.code), 1);
  }
  // A negative code is a string field of that many bytes; the unknown code 12 counts as one byte.
  EXPECT_EQ(lElementSize_GS(-7), 7);
  EXPECT_EQ(lElementSize_GS(12), 1);
}

TEST_F(TypedValueTest, IntegerLimitsLieBesideTheDummies) {
  // Each signed dummy is one above the type's minimum, and the smallest valid value (MN) one above
  // that.
  EXPECT_EQ(GS_S1DM, std::numeric_limits<int8_t>::min() + 1);
  EXPECT_EQ(GS_S1MN, std::numeric_limits<int8_t>::min() + 2);
  EXPECT_EQ(GS_S1MX, std::numeric_limits<int8_t>::max());
  EXPECT_EQ(GS_S2DM, std::numeric_limits<int16_t>::min() + 1);
  EXPECT_EQ(GS_S2MN, std::numeric_limits<int16_t>::min() + 2);
  EXPECT_EQ(GS_S2MX, std::numeric_limits<int16_t>::max());
  EXPECT_EQ(GS_S4DM, std::numeric_limits<int32_t>::min() + 1);
  EXPECT_EQ(GS_S4MN, std::numeric_limits<int32_t>::min() + 2);
  EXPECT_EQ(GS_S4MX, std::numeric_limits<int32_t>::max());
  // The 8-byte signed dummy is the minimum itself, so MN is the minimum plus one.
  EXPECT_EQ(GS_S8DM, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(GS_S8MN, std::numeric_limits<int64_t>::min() + 1);
  EXPECT_EQ(GS_S8MX, std::numeric_limits<int64_t>::max());
  // Unsigned dummies are the maximum, and the largest valid value is one below it.
  EXPECT_EQ(GS_U1DM, std::numeric_limits<uint8_t>::max());
  EXPECT_EQ(GS_U1MX, std::numeric_limits<uint8_t>::max() - 1);
  EXPECT_EQ(GS_U2DM, std::numeric_limits<uint16_t>::max());
  EXPECT_EQ(GS_U2MX, std::numeric_limits<uint16_t>::max() - 1);
  EXPECT_EQ(GS_U4DM, std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(GS_U4MX, std::numeric_limits<uint32_t>::max() - 1);
  EXPECT_EQ(GS_U8DM, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(GS_U8MX, std::numeric_limits<uint64_t>::max() - 1);
}

TEST_F(TypedValueTest, RealConstantsAreTheNearestSingleAndDoubleValues) {
  // Python packs -1.0e32, -9.0e31 and 1.0e32 as little-endian single and double values. Matching
  // these bytes shows that the R4 constants are the nearest singles and the R8 constants the
  // nearest doubles.
  std::string expected = oracle::RunPython(
      "import struct, sys\n"
      "for t in open(sys.argv[1]).read().split():\n"
      "    print(struct.pack('<f', float(t)).hex(), struct.pack('<d', float(t)).hex())\n",
      "-1.0e32 -9.0e31 1.0e32");
  std::ostringstream actual;
  for (auto [single, real] : {std::pair{GS_R4DM, GS_R8DM}, {GS_R4MN, GS_R8MN}, {GS_R4MX, GS_R8MX}})
    actual << oracle::Hex(&single, 4) << ' ' << oracle::Hex(&real, 8) << '\n';
  EXPECT_EQ(actual.str(), expected);
  EXPECT_DOUBLE_EQ(GS_R4DM, -1.0000000331813535e32);
  EXPECT_DOUBLE_EQ(GS_R4MN, -9.00000010520405e31);
  EXPECT_DOUBLE_EQ(GS_R4MX, 1.0000000331813535e32);
  // Narrowing the double dummy gives exactly the single dummy.
  EXPECT_EQ(static_cast<float>(GS_R8DM), GS_R4DM);
}

// Bytes of a value of type T.
struct Case {
  const char *name;
  GS_TYPE code;
  unsigned char bytes[8];
  int16_t dummy;
};

template <class T>
Case Make(const char *name, GS_TYPE code, T v, int16_t dummy) {
  Case c{name, code, {}, dummy};
  // Copies only sizeof v bytes, so smaller types leave the rest of the array zero.
  std::memcpy(c.bytes, &v, sizeof v);
  return c;
}

TEST_F(TypedValueTest, OnlyTheExactDummyCounts) {
  // Only the exact dummy bits count. NaN and neighbours do not, but the float literal
  // -9.9999999e31f and -1e32 narrowed to float round to the single dummy, so both count.
  const Case cases[] = {
      Make("Char -128", kChar_GS, int8_t{-128}, 0),
      Make("Char -126", kChar_GS, int8_t{-126}, 0),
      Make("Short -32768", kShort_GS, int16_t{-32768}, 0),
      Make("Long -2147483648", kLong_GS, std::numeric_limits<int32_t>::min(), 0),
      Make("XLong high 0x80000000 low 1", kXLong_GS, int64_t{-9223372036854775807}, 0),
      Make("UXLong highest", kUXLong_GS, GS_U8MX, 0),
      Make("UChar 254", kUChar_GS, uint8_t{254}, 0),
      Make("ULong 0", kULong_GS, uint32_t{0}, 0),
      Make("Float -9.9999999e31", kFloat_GS, -9.9999999e31f, 1),
      Make("Float -9.99e31", kFloat_GS, -9.99e31f, 0),
      Make("Float NaN", kFloat_GS, std::numeric_limits<float>::quiet_NaN(), 0),
      Make("Double NaN", kDouble_GS, std::numeric_limits<double>::quiet_NaN(), 0),
      Make("Double next to the dummy", kDouble_GS, std::nextafter(GS_R8DM, 0.0), 0),
      Make("Double -1e32 narrowed", kFloat_GS, static_cast<float>(-1.0e32), 1),
      Make("Double dummy", kDouble_GS, -1.0e32, 1),
  };
  for (const Case &c : cases) EXPECT_EQ(sCheckDummy_GS(c.bytes, c.code), c.dummy) << c.name;
}

TEST_F(TypedValueTest, StringFieldIsADummyOnlyWhenEveryByteIsZero) {
  // A string field is a dummy only when all its bytes are zero. Code 12 checks a single byte.
  const struct {
    const char *bytes;
    GS_TYPE code;
    int16_t dummy;
  } cases[] = {
      {"ab\0\0\0\0", -6, 0},
      {"\0\0\0\0\0\0", -6, 1},
      {"\0\0\0\0\0x", -6, 0},
      {"\0", -1, 1},
      {"\0stale", -6, 0},
      {"\0", 12, 1},
      {"a", 12, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(sCheckDummy_GS(c.bytes, c.code), c.dummy) << c.code;
  // Dummy_GS turns a field of 'x' bytes into a dummy for fields of 1, 6 and 255 bytes.
  for (GS_TYPE code : {-1, -6, -255}) {
    std::string field(static_cast<size_t>(-code), 'x');
    Dummy_GS(field.data(), code);
    EXPECT_EQ(sCheckDummy_GS(field.data(), code), 1) << code;
  }
}

TEST_F(TypedValueTest, DummyOfStringOrUnknownCodeClearsExactlyItsBytes) {
  unsigned char field[8];
  std::memset(field, 0xAA, sizeof field);
  // Code -4 clears four bytes, and the unknown code 12 below clears one; the 0xAA bytes after them
  // stay.
  Dummy_GS(field, -4);
  const unsigned char four[8] = {0, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(std::memcmp(field, four, 8), 0);
  std::memset(field, 0xAA, sizeof field);
  Dummy_GS(field, 12);
  const unsigned char one[8] = {0, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(std::memcmp(field, one, 8), 0);
}

TEST_F(TypedValueDeathTest, NullValueIsFatal) {
  // A null value pointer ends the process with code 1, for both writing and checking.
  EXPECT_EXIT(Dummy_GS(nullptr, kLong_GS), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sCheckDummy_GS(nullptr, kLong_GS), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
