// Conversion of arrays of typed values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "platform_fixture.h"
#include "python_oracle.h"
#include "typed_values.h"

namespace {

using typedtest::Field;
using typedtest::Num;
using typedtest::Typed;

using BufferConvertTest = PlatformTest;
using BufferConvertDeathTest = PlatformTest;

// Packs values of one type into one array.
std::string Pack(const std::vector<Typed> &values) {
  // Each value's bytes are appended in order with no separator. Element i therefore starts at i
  // times the width of one value.
  std::string out;
  for (const Typed &v : values) out += v.bytes;
  return out;
}

// The destination is pre-filled with 0x5A so that any byte the conversion leaves unwritten shows
// up in the hex. Its size is the count times the destination element size. The source type comes
// from the first value, so every value in the source must share that type.
std::string Convert(const std::vector<Typed> &source, GS_TYPE destinationType, int16_t ansi = 0) {
  std::string from = Pack(source);
  std::string to(source.size() * static_cast<size_t>(lElementSize_GS(destinationType)), '\x5A');
  ConvertBufferGS(to.data(), destinationType, from.data(), source[0].type,
                  static_cast<int32_t>(source.size()), ansi);
  return oracle::Hex(to.data(), to.size());
}

// The destination type is the type of the first expected value. For example, Long 300 lies above
// the UChar limit the rules give as 254, so it becomes the UChar dummy. Double 2.5 and -2.5 round
// away from zero to 3 and -3, and 1.0e10 is beyond Long, so it becomes the Long dummy.
TEST_F(BufferConvertTest, ValuesThatDoNotFitBecomeDummies) {
  const struct {
    const char *name;
    std::vector<Typed> source;
    std::vector<Typed> expected;
  } cases[] = {
      {"Long to UChar", {Num(int32_t{5}), Num(int32_t{300}), Num(GS_S4DM)},
       {Num(uint8_t{5}), Num(GS_U1DM), Num(GS_U1DM)}},
      {"Double to Long", {Num(2.5), Num(-2.5), Num(1.0e10)},
       {Num(int32_t{3}), Num(int32_t{-3}), Num(GS_S4DM)}},
      {"Double to XLong rounds", {Num(2.5), Num(-2.5), Num(4503599627370497.0)},
       {Num(int64_t{3}), Num(int64_t{-3}), Num(int64_t{4503599627370497})}},
      {"ULong to Short", {Num(uint32_t{5}), Num(uint32_t{70000})}, {Num(int16_t{5}), Num(GS_S2DM)}},
      {"UXLong to Long", {Num(uint64_t{7}), Num(uint64_t{1} << 40)}, {Num(int32_t{7}), Num(GS_S4DM)}},
      {"Float to Long", {Num(2147483648.0f)}, {Num(GS_S4DM)}},
      {"Float to ULong", {Num(4294967296.0f)}, {Num(GS_U4DM)}},
      {"Double to Float keeps tiny values", {Num(1.0e-40), Num(-9.5e31), Num(GS_R8DM)},
       {Num(static_cast<float>(1.0e-40)), Num(GS_R4DM), Num(GS_R4DM)}},
      {"Short to UXLong", {Num(int16_t{-1}), Num(int16_t{9})}, {Num(GS_U8DM), Num(uint64_t{9})}},
      {"Double to UXLong", {Num(-0.3), Num(1.8e19), Num(18446744073709551616.0)},
       {Num(GS_U8DM), Num(uint64_t{18000000000000000000u}), Num(GS_U8DM)}},
      {"NaN to integers and reals",
       {Num(std::numeric_limits<double>::quiet_NaN())},
       {Num(GS_S4DM)}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Convert(c.source, c.expected[0].type), oracle::Hex(Pack(c.expected).data(), Pack(c.expected).size()))
        << c.name;
  // Double NaN to Float is checked with isnan rather than by bytes, since a NaN need not have a
  // single bit pattern. The rules keep it a NaN instead of turning it into the Float dummy.
  double nan = std::numeric_limits<double>::quiet_NaN();
  float single = 0;
  ConvertBufferSimpleGS(&single, kFloat_GS, &nan, kDouble_GS, 1);
  EXPECT_TRUE(std::isnan(single));
}

// Copying to the same type must behave like a move. Shifting forward by one gives 1,1,2,3,4,5,
// whereas a naive forward element-by-element copy would spread the 1 over every cell. The backward
// shift leaves the last two values untouched.
TEST_F(BufferConvertTest, SameTypeMovesOverlappingArrays) {
  int32_t values[6] = {1, 2, 3, 4, 5, GS_S4DM};
  ConvertBufferSimpleGS(values + 1, kLong_GS, values, kLong_GS, 5);
  const int32_t forward[6] = {1, 1, 2, 3, 4, 5};
  EXPECT_EQ(std::memcmp(values, forward, sizeof values), 0);
  ConvertBufferSimpleGS(values, kLong_GS, values + 2, kLong_GS, 4);
  const int32_t backward[6] = {2, 3, 4, 5, 4, 5};
  EXPECT_EQ(std::memcmp(values, backward, sizeof values), 0);
}

// Destination type -8 is read here as an 8-byte text field: three values give 24 bytes, each
// number written as text and zero-padded. " 12.6" rounds to 13, and "abc" does not parse, so it
// gives the Long dummy.
TEST_F(BufferConvertTest, StringElementsGoThroughTheScalarConversions) {
  EXPECT_EQ(Convert({Num(int8_t{5}), Num(int8_t{-126}), Num(int8_t{127})}, -8),
            oracle::Hex("5\0\0\0\0\0\0\0-126\0\0\0\0" "127\0\0\0\0\0", 24));
  EXPECT_EQ(Convert({Field(" 12.6", 6), Field("abc", 6), Field("-7", 6)}, kLong_GS),
            oracle::Hex(Pack({Num(int32_t{13}), Num(GS_S4DM), Num(int32_t{-7})}).data(), 12));
  // Equal string codes: moved as they stand, or converted from ANSI.
  EXPECT_EQ(Convert({Field("\xE9x", 3), Field("ab", 3)}, -3, 0),
            oracle::Hex("\xE9x\0ab\0", 6));
  // With ansi set, the single byte E9 becomes the two bytes C3 A9. The 4-byte field still holds
  // them with the x and a terminating zero.
  EXPECT_EQ(Convert({Field("\xE9x", 4), Field("ab", 4)}, -4, 1),
            oracle::Hex("\xC3\xA9x\0ab\0\0", 8));
}

// An unknown destination type writes nothing and returns normally. An unknown source type, by
// contrast, is fatal (see the last test).
TEST_F(BufferConvertTest, UnknownDestinationConvertsNothing) {
  int32_t source[2] = {1, 2};
  unsigned char destination[2] = {0x5A, 0x5A};
  ConvertBufferSimpleGS(destination, 12, source, kLong_GS, 2);
  EXPECT_EQ(destination[0], 0x5A);
  EXPECT_EQ(destination[1], 0x5A);
}

// Sample values of each type: dummies, limits, values beside them, and
// reals that test rounding, NaN and infinity.
std::vector<Typed> Samples(GS_TYPE type) {
  // Each list holds the type's dummy, its limits and values just beyond them. The reals also probe
  // half-way rounding, NaN, infinities and denormals.
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  switch (type) {
    case kChar_GS:
      return {Num(int8_t{-128}), Num(GS_S1DM), Num(GS_S1MN), Num(int8_t{-1}), Num(int8_t{0}),
              Num(int8_t{5}), Num(GS_S1MX)};
    case kUShort_GS:
      return {Num(uint16_t{0}), Num(uint16_t{127}), Num(uint16_t{300}), Num(uint16_t{40000}),
              Num(GS_U2MX), Num(GS_U2DM)};
    case kShort_GS:
      return {Num(int16_t{-32768}), Num(GS_S2DM), Num(GS_S2MN), Num(int16_t{-300}),
              Num(int16_t{-1}), Num(int16_t{0}), Num(int16_t{128}), Num(GS_S2MX)};
    case kLong_GS:
      return {Num(std::numeric_limits<int32_t>::min()), Num(GS_S4DM), Num(GS_S4MN),
              Num(int32_t{-70000}), Num(int32_t{-1}), Num(int32_t{0}), Num(int32_t{300}),
              Num(int32_t{70000}), Num(GS_S4MX)};
    case kFloat_GS: {
      std::vector<Typed> v;
      // The nextafter calls step one float past the Float minimum and maximum, so that both sides
      // of the range check are sampled.
      for (float f : {GS_R4DM, GS_R4MN, std::nextafter(GS_R4MN, -1e38f), GS_R4MX,
                      std::nextafter(GS_R4MX, 1e38f), -2147483648.0f, 2147483648.0f,
                      4294967296.0f, 9223372036854775808.0f, 18446744073709551616.0f, -2.5f,
                      -0.5f, -0.3f, 0.0f, 0.49999997f, 0.5f, 2.5f, 126.5f, 127.4f, 254.5f,
                      65534.5f, 1e-40f, static_cast<float>(nan), static_cast<float>(inf),
                      static_cast<float>(-inf)})
        v.push_back(Num(f));
      return v;
    }
    case kDouble_GS: {
      std::vector<Typed> v;
      // 0.49999999999999994 is the largest double below 0.5. Adding 0.5 to it in double arithmetic
      // rounds up to 1.0, while exact half-away rounding gives 0.
      for (double d : {GS_R8DM, -9.0e31, -9.1e31, 1.0e32, 1.1e32, nan, inf, -inf, -2.5, 2.5,
                       0.49999999999999994, -0.49999999999999994, -0.0, 127.5, -126.5,
                       -126.6, 32767.49, 65534.5, 2147483647.4, 2147483647.6, -2147483646.4,
                       -2147483646.6, 4294967294.4, 1.0e10, 4503599627370497.0,
                       9223372036854774784.0, 9223372036854775808.0, -9223372036854775808.0,
                       1.8e19, 18446744073709551616.0, 1e-40, 0.1})
        v.push_back(Num(d));
      return v;
    }
    case kUChar_GS:
      return {Num(uint8_t{0}), Num(uint8_t{5}), Num(uint8_t{127}), Num(uint8_t{200}),
              Num(GS_U1MX), Num(GS_U1DM)};
    case kULong_GS:
      return {Num(uint32_t{0}), Num(uint32_t{5}), Num(uint32_t{70000}), Num(uint32_t{2147483647}),
              Num(uint32_t{2147483648u}), Num(GS_U4MX), Num(GS_U4DM)};
    case kXLong_GS:
      return {Num(GS_S8DM), Num(GS_S8MN), Num(-(int64_t{1} << 40)), Num(int64_t{-5}),
              Num(int64_t{0}), Num(int64_t{7}), Num(int64_t{1} << 40),
              Num((int64_t{1} << 53) + 1), Num(GS_S8MX)};
    // The outer loop runs types 0 to 9, so the default case supplies type 9, matching the UXLong
    // slot in the rules' format table.
    default:
      return {Num(uint64_t{0}), Num(uint64_t{7}), Num(uint64_t{1} << 40),
              Num(uint64_t{1} << 63), Num(GS_U8MX), Num(GS_U8DM)};
  }
}

// The rules for numeric pairs written out again with exact arithmetic.
constexpr const char *kBufferRules = R"PY(
import math, struct, sys
from fractions import Fraction

FMT = {0: '<b', 1: '<H', 2: '<h', 3: '<i', 4: '<f', 5: '<d', 6: '<B', 7: '<I', 8: '<q', 9: '<Q'}

def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]

DUMMY = {0: -127, 1: 65535, 2: -32767, 3: -2147483647, 4: f32(-1e32), 5: -1e32,
         6: 255, 7: 2**32 - 1, 8: -2**63, 9: 2**64 - 1}
LOW = {0: -126, 1: 0, 2: -32766, 3: -2147483646, 6: 0, 7: 0, 8: -2**63 + 1, 9: 0}
HIGH = {0: 127, 1: 65534, 2: 32767, 3: 2147483647, 6: 254, 7: 2**32 - 2, 8: 2**63 - 1,
        9: 2**64 - 2}
REAL = (4, 5)

def int_to_f32(v):
    a = abs(v)
    if a < 2**24:
        return float(v)
    shift = a.bit_length() - 24
    m, r = divmod(a, 1 << shift)
    half = 1 << (shift - 1)
    if r > half or (r == half and m & 1):
        m += 1
    return math.copysign(float(m << shift), v)

def half_away(q):
    n = math.floor(abs(q) + Fraction(1, 2))
    return n if q >= 0 else -n

def convert(ts, td, v):
    if v == DUMMY[ts]:
        return DUMMY[td]
    if td == 5:
        return float(v)
    if td == 4:
        if ts == 5:
            if v < f32(-9e31) or v > f32(1e32):
                return DUMMY[4]
            return f32(v)
        return int_to_f32(v)
    if ts in REAL:
        if math.isnan(v) or math.isinf(v):
            return DUMMY[td]
        q = Fraction(v)
        if q < LOW[td] or q > HIGH[td]:
            return DUMMY[td]
        return half_away(q)
    return v if LOW[td] <= v <= HIGH[td] else DUMMY[td]

for line in open(sys.argv[1]):
    ts, td, source = line.split()
    ts, td = int(ts), int(td)
    if ts == td:
        print(source)
        continue
    v = struct.unpack(FMT[ts], bytes.fromhex(source))[0]
    print(struct.pack(FMT[td], convert(ts, td, v)).hex())
)PY";

// All 100 ordered pairs of the ten numeric types are covered. Each pair converts its whole sample
// array in a single call, and each element adds one input line for the rules, one actual hex
// string and one label, all in the same order.
TEST_F(BufferConvertTest, EveryNumericPairFollowsTheRules) {
  std::ostringstream input;
  std::vector<std::string> actual, labels;
  for (GS_TYPE ts = 0; ts <= 9; ++ts) {
    std::vector<Typed> samples = Samples(ts);
    std::string from = Pack(samples);
    for (GS_TYPE td = 0; td <= 9; ++td) {
      size_t size = static_cast<size_t>(lElementSize_GS(td));
      // This is the same 0x5A fill as in Convert, so unwritten bytes differ from any expected
      // value.
      std::string to(samples.size() * size, '\x5A');
      ConvertBufferSimpleGS(to.data(), td, from.data(), ts, static_cast<int32_t>(samples.size()));
      for (size_t i = 0; i < samples.size(); ++i) {
        std::string source = oracle::Hex(samples[i].bytes.data(), samples[i].bytes.size());
        input << ts << ' ' << td << ' ' << source << '\n';
        actual.push_back(oracle::Hex(to.data() + i * size, size));
        labels.push_back(std::to_string(ts) + " -> " + std::to_string(td) + " of " + source);
      }
    }
  }
  // The rules print exactly one line per input line, in input order. Line i is therefore the
  // expectation for actual[i]. Equal types echo the source bytes unchanged. Dummies map to
  // dummies. Reals round half away from zero using exact fractions, and out-of-range or non-finite
  // values give the destination dummy.
  std::istringstream expected(oracle::RunPython(kBufferRules, input.str()));
  std::string line;
  size_t i = 0;
  // The loop stops at whichever ends first, the rules' output or the actual results.
  for (; std::getline(expected, line) && i < actual.size(); ++i)
    EXPECT_EQ(actual[i], line) << labels[i];
  // i reaches actual.size() only if the rules returned at least one line per element.
  EXPECT_EQ(i, actual.size()) << "the oracle gave too few results";
}

// A zero count, a null destination, a null source or an unknown source type each end the process
// with exit code 1 and an "Assertion Failed" message. The suite name ends in DeathTest, so gtest
// runs it before the other tests.
TEST_F(BufferConvertDeathTest, BrokenPreconditionsAreFatal) {
  int32_t a[2] = {1, 2}, b[2];
  EXPECT_EXIT(ConvertBufferSimpleGS(b, kLong_GS, a, kLong_GS, 0), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EXIT(ConvertBufferSimpleGS(nullptr, kLong_GS, a, kLong_GS, 1), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EXIT(ConvertBufferSimpleGS(b, kLong_GS, nullptr, kLong_GS, 1), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EXIT(ConvertBufferSimpleGS(b, kLong_GS, a, 12, 1), testing::ExitedWithCode(1),
              "Assertion Failed");
}

}  // namespace
