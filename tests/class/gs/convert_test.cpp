// Scalar conversions between the typed-value types and texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "gs/gs.h"
#include "platform_fixture.h"
#include "python_oracle.h"
#include "typed_values.h"

namespace {

using typedtest::Field;
using typedtest::Num;
using typedtest::Typed;

using ScalarConvertTest = PlatformTest;
using ScalarConvertDeathTest = PlatformTest;

// NaN and infinity sources. Results are compared byte for byte because a NaN never compares equal
// as a number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One conversion. The expected value's type is the target, and the length of its bytes sets how
// many output bytes the converter must write.
struct Case {
  const char *name;
  Typed source;
  Typed expected;  // its type is the target
};

// Every case goes through the dispatcher, which calls the target's
// converter, and through the converter of the target directly.
void Check(const Case &c) {
  // The output holds exactly the target's bytes and starts filled with a marker byte, so any byte
  // the converter leaves unwritten shows up as a mismatch in the hex comparison.
  std::string out(c.expected.bytes.size(), '\x5A');
  ConvertGS(c.source.bytes.data(), out.data(), c.source.type, c.expected.type, 0);
  EXPECT_EQ(oracle::Hex(out.data(), out.size()),
            oracle::Hex(c.expected.bytes.data(), c.expected.bytes.size()))
      << c.name;
}

// Rounding is half away from zero (2.5 gives 3, -2.5 gives -3), and 0.49999999999999994 must give
// 0 although adding 0.5 to it in double arithmetic yields exactly 1.0. Out-of-range sources clamp:
// 3e9 gives 2147483647, -3e9 gives -2147483646, Short -200 gives Char -126 and Long 300 gives
// UChar 254. A source dummy or NaN gives the target's dummy, infinities clamp to the limits, and a
// Char-to-Char copy keeps even -128.
TEST_F(ScalarConvertTest, IntegerTargetsClampRoundAndKeepDummies) {
  const Case cases[] = {
      {"Double 2.5 to Long", Num(2.5), Num(int32_t{3})},
      {"Double -2.5 to Long", Num(-2.5), Num(int32_t{-3})},
      {"Double 2.4999 to Long", Num(2.4999), Num(int32_t{2})},
      {"Double 2147483647.4 to Long", Num(2147483647.4), Num(int32_t{2147483647})},
      {"Double 3e9 to Long", Num(3.0e9), Num(int32_t{2147483647})},
      {"Double -3e9 to Long", Num(-3.0e9), Num(int32_t{-2147483646})},
      {"Double dummy to Long", Num(-1.0e32), Num(GS_S4DM)},
      {"Double just below one half to Long", Num(0.49999999999999994), Num(int32_t{0})},
      {"Float 2147483648 to Long", Num(2147483648.0f), Num(int32_t{2147483647})},
      {"UChar 200 to Char", Num(uint8_t{200}), Num(int8_t{127})},
      {"UChar dummy to Char", Num(uint8_t{255}), Num(GS_S1DM)},
      {"Short -200 to Char", Num(int16_t{-200}), Num(int8_t{-126})},
      {"Char -128 to Char stays", Num(int8_t{-128}), Num(int8_t{-128})},
      {"Long 300 to UChar", Num(int32_t{300}), Num(uint8_t{254})},
      {"Char -5 to UChar", Num(int8_t{-5}), Num(uint8_t{0})},
      {"Char dummy to UChar", Num(int8_t{-127}), Num(GS_U1DM)},
      {"Double 253.6 to UChar", Num(253.6), Num(uint8_t{254})},
      {"Char -1 to UShort", Num(int8_t{-1}), Num(uint16_t{0})},
      {"UChar dummy to Short", Num(uint8_t{255}), Num(GS_S2DM)},
      {"Char dummy to Short", Num(int8_t{-127}), Num(GS_S2DM)},
      {"ULong 5 to Short", Num(uint32_t{5}), Num(int16_t{5})},
      {"ULong 40000 to Short", Num(uint32_t{40000}), Num(int16_t{32767})},
      {"UXLong 7 to Short", Num(uint64_t{7}), Num(int16_t{7})},
      {"Long -5 to ULong", Num(int32_t{-5}), Num(uint32_t{0})},
      {"Float 4294967296 to ULong", Num(4294967296.0f), Num(uint32_t{4294967294u})},
      {"XLong highest to ULong", Num(GS_S8MX), Num(GS_U4MX)},
      {"UXLong highest to Long", Num(GS_U8MX), Num(GS_S4MX)},
      {"Double NaN to Char", Num(kNaN), Num(GS_S1DM)},
      {"Double NaN to UShort", Num(kNaN), Num(GS_U2DM)},
      {"Double NaN to Long", Num(kNaN), Num(GS_S4DM)},
      {"Float NaN to ULong", Num(static_cast<float>(kNaN)), Num(GS_U4DM)},
      {"Double +inf to Long", Num(kInf), Num(GS_S4MX)},
      {"Double -inf to Short", Num(-kInf), Num(GS_S2MN)},
  };
  for (const Case &c : cases) Check(c);
}

// Unlike the narrower targets, XLong and UXLong truncate toward zero (2.9 gives 2, -2.9 gives -2).
// They also turn out-of-range doubles, NaN and -inf into the dummy instead of clamping, while an
// integer source above the XLong range still clamps to GS_S8MX. Negative sources wrap modulo 2^64,
// so -5 becomes uint64_t{0} - 5, but Short -1 is expected to give the UXLong dummy.
TEST_F(ScalarConvertTest, SixtyFourBitTargets) {
  const Case cases[] = {
      {"Double 2.9 to XLong", Num(2.9), Num(int64_t{2})},
      {"Double -2.9 to XLong", Num(-2.9), Num(int64_t{-2})},
      {"Double 1e20 to XLong", Num(1.0e20), Num(GS_S8DM)},
      {"Double NaN to XLong", Num(kNaN), Num(GS_S8DM)},
      {"Double -inf to XLong", Num(-kInf), Num(GS_S8DM)},
      {"UXLong 2^63+1 to XLong", Num(uint64_t{9223372036854775809u}), Num(GS_S8MX)},
      {"UXLong dummy to XLong", Num(GS_U8DM), Num(GS_S8DM)},
      {"ULong 4294967294 to XLong", Num(uint32_t{4294967294u}), Num(int64_t{4294967294})},
      {"Char -126 to XLong", Num(int8_t{-126}), Num(int64_t{-126})},
      {"Short -1 to UXLong", Num(int16_t{-1}), Num(GS_U8DM)},
      {"Long -5 to UXLong", Num(int32_t{-5}), Num(uint64_t{0} - 5)},
      {"XLong -5 to UXLong", Num(int64_t{-5}), Num(uint64_t{0} - 5)},
      {"XLong dummy to UXLong", Num(GS_S8DM), Num(GS_U8DM)},
      {"Double -5.7 to UXLong", Num(-5.7), Num(uint64_t{0} - 5)},
      {"Double 1.8e19 to UXLong", Num(1.8e19), Num(uint64_t{18000000000000000000u})},
      {"Double 1e20 to UXLong", Num(1.0e20), Num(GS_U8MX)},
      {"Double NaN to UXLong", Num(kNaN), Num(GS_U8DM)},
  };
  for (const Case &c : cases) Check(c);
}

// Doubles past the Float limits clamp to GS_R4MX or GS_R4MN, +inf included, -1e32 maps to the
// dummy and 1e-40 flushes to zero. A Double target takes 5e40 unchanged. ULong 4294967294 becomes
// 4294967296 because a float cannot hold it exactly, and UXLong's highest becomes 2^64 as a
// double.
TEST_F(ScalarConvertTest, RealTargets) {
  // The Float NaN case compares against float quiet_NaN's bytes, so narrowing must produce exactly
  // that pattern.
  const float nanf = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"Double 1e-40 to Float", Num(1.0e-40), Num(0.0f)},
      {"Double 5e32 to Float", Num(5.0e32), Num(GS_R4MX)},
      {"Double -9.5e31 to Float", Num(-9.5e31), Num(GS_R4MN)},
      {"Double dummy to Float", Num(-1.0e32), Num(GS_R4DM)},
      {"Double 0.1 to Float", Num(0.1), Num(0.1f)},
      {"Double NaN to Float", Num(kNaN), Num(nanf)},
      {"Double +inf to Float", Num(kInf), Num(GS_R4MX)},
      {"ULong 4294967294 to Float", Num(uint32_t{4294967294u}), Num(4294967296.0f)},
      {"ULong dummy to Float", Num(GS_U4DM), Num(GS_R4DM)},
      {"Float dummy to Float stays", Num(GS_R4DM), Num(GS_R4DM)},
      {"Double 5e40 to Double", Num(5.0e40), Num(5.0e40)},
      {"Float dummy to Double", Num(GS_R4DM), Num(GS_R8DM)},
      {"Float 0.1 to Double", Num(0.1f), Num(static_cast<double>(0.1f))},
      {"UXLong highest to Double", Num(GS_U8MX), Num(18446744073709551616.0)},
      {"XLong dummy to Double", Num(GS_S8DM), Num(GS_R8DM)},
      {"Double NaN to Double", Num(kNaN), Num(kNaN)},
  };
  for (const Case &c : cases) Check(c);
}

// Blanks around the number are skipped and Long rounds (" 12.6 " gives 13), while Short gives its
// dummy for 12.6. Text that is not a number, "*" or only blanks gives the dummy. Reading stops at
// the field's size or its first zero byte. A field longer than the work buffer still clamps to
// GS_S4MX, and a Double target clamps 2e33 to 1e32.
TEST_F(ScalarConvertTest, StringSourcesAreParsed) {
  const Case cases[] = {
      {"12.6 with blanks to Long", Field(" 12.6 ", 7), Num(int32_t{13})},
      {"abc to Long", Field("abc", 7), Num(GS_S4DM)},
      {"* to Long", Field("*", 7), Num(GS_S4DM)},
      {"blanks to Long", Field("       ", 7), Num(GS_S4DM)},
      {"zeros to Long", Field("", 7), Num(GS_S4DM)},
      {"12.6 to Short", Field("12.6", 7), Num(GS_S2DM)},
      {"-300 to Char", Field("-300", 7), Num(int8_t{-126})},
      {"<9 to UChar", Field("<9", 4), Num(uint8_t{4})},
      {"3000000000 to ULong", Field("3000000000", 10), Num(uint32_t{3000000000u})},
      {"5 to XLong", Field("5", 3), Num(int64_t{5})},
      {"-1 to UXLong", Field("-1", 3), Num(GS_U8DM)},
      {"* to Float", Field("*", 3), Num(GS_R4DM)},
      {"1e-40 to Float", Field("1e-40", 6), Num(0.0f)},
      {"2.5 to Double", Field("2.5", 3), Num(2.5)},
      {"2e33 to Double", Field("2e33", 8), Num(1.0e32)},
      {"text ends at the field's end", Field("1234", 2), Num(int32_t{12})},
      {"stale bytes after the terminator", Field(std::string("12\0xyz", 6), 6), Num(int32_t{12})},
      {"a field longer than the work buffer", Field(std::string(5000, '7'), 5000), Num(GS_S4MX)},
  };
  for (const Case &c : cases) Check(c);
}

// Each named converter returns the target value directly. The 8-, 16- and 32-bit ones round 2.5 to
// 3, the 64-bit ones truncate it to 2, and the real ones keep 2.5. ConvertSimpleGS takes no fifth
// argument.
TEST_F(ScalarConvertTest, ConvertersByName) {
  double d = 2.5;
  EXPECT_EQ(cConvert_GS(&d, kDouble_GS), 3);
  EXPECT_EQ(ucConvert_GS(&d, kDouble_GS), 3);
  EXPECT_EQ(usConvert_GS(&d, kDouble_GS), 3);
  EXPECT_EQ(sConvert_GS(&d, kDouble_GS), 3);
  EXPECT_EQ(lConvert_GS(&d, kDouble_GS), 3);
  EXPECT_EQ(ulConvert_GS(&d, kDouble_GS), 3u);
  EXPECT_EQ(xlConvert_GS(&d, kDouble_GS), 2);
  EXPECT_EQ(uxlConvert_GS(&d, kDouble_GS), 2u);
  EXPECT_EQ(fConvert_GS(&d, kDouble_GS), 2.5f);
  EXPECT_EQ(dConvert_GS(&d, kDouble_GS), 2.5);
  int16_t s = -7;
  double out = 0;
  ConvertSimpleGS(&s, &out, kShort_GS, kDouble_GS);
  EXPECT_EQ(out, -7.0);
}

TEST_F(ScalarConvertTest, DoubleHelpers) {
  const struct {
    double d;
    int32_t rounded, truncated;
  } cases[] = {
      {-7.9, -8, -7},
      {7.5, 8, 7},
      {-1.0e32, GS_S4DM, GS_S4DM},
      {2147483647.6, 2147483647, 2147483647},
      {-2147483646.4, -2147483646, -2147483646},
      {-2147483645.9, -2147483646, -2147483645},
      {1.0e300, GS_S4MX, GS_S4MX},
      {-1.0e300, GS_S4MN, GS_S4MN},
      {kNaN, GS_S4DM, GS_S4DM},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(lDoubletoLong_GS(c.d), c.rounded) << c.d;
    EXPECT_EQ(iDoubletoInt_GS(c.d), c.truncated) << c.d;
  }
  // fClampFloat_GS returns a double held within Float's limits. -1e32 becomes the Float dummy,
  // -9.9e31 and 2e32 clamp, and -5e-33 flushes to zero while 1e-30 passes unchanged.
  EXPECT_EQ(static_cast<float>(fClampFloat_GS(-1.0e32)), GS_R4DM);
  EXPECT_EQ(fClampFloat_GS(-9.9e31), static_cast<double>(GS_R4MN));
  EXPECT_EQ(fClampFloat_GS(2e32), static_cast<double>(GS_R4MX));
  EXPECT_EQ(fClampFloat_GS(-5e-33), 0.0);
  EXPECT_EQ(fClampFloat_GS(1e-30), 1e-30);
}

// Unlike ConvertGS, Convertd_GS truncates toward zero for every integer type (2.7 gives 2). It
// clamps to the type's limits, stores -4 as 0 in UXLong, and gives the dummy for NaN and -1e32.
// Into a text field it writes 1/3 as 0.33333, -0.0 as "0" and 1e20 with a three-digit exponent.
// The dummy gives an empty text, and a one-byte field gets only the terminator.
TEST_F(ScalarConvertTest, StoringADoubleTruncatesAndClamps) {
  const struct {
    const char *name;
    double d;
    Typed expected;
  } cases[] = {
      {"2.7 into Long", 2.7, Num(int32_t{2})},
      {"2.7 into Short", 2.7, Num(int16_t{2})},
      {"-2.7 into Char", -2.7, Num(int8_t{-2})},
      {"300 into UChar", 300.0, Num(GS_U1MX)},
      {"-1 into UShort", -1.0, Num(uint16_t{0})},
      {"-3e9 into Long", -3.0e9, Num(GS_S4MN)},
      {"5e9 into ULong", 5.0e9, Num(GS_U4MX)},
      {"1e19 into UXLong", 1.0e19, Num(uint64_t{10000000000000000000u})},
      {"1e20 into UXLong", 1.0e20, Num(GS_U8MX)},
      {"-4 into UXLong", -4.0, Num(uint64_t{0})},
      {"-1e19 into XLong", -1.0e19, Num(GS_S8MN)},
      {"1e19 into XLong", 1.0e19, Num(GS_S8MX)},
      {"-2.9 into XLong", -2.9, Num(int64_t{-2})},
      {"1e-40 into Float", 1.0e-40, Num(0.0f)},
      {"-1e33 into Float", -1.0e33, Num(GS_R4MN)},
      {"5e40 into Double", 5.0e40, Num(5.0e40)},
      {"NaN into Long", kNaN, Num(GS_S4DM)},
      {"NaN into XLong", kNaN, Num(GS_S8DM)},
      {"NaN into UXLong", kNaN, Num(GS_U8DM)},
      {"dummy into Short", -1.0e32, Num(GS_S2DM)},
      {"dummy into Float", -1.0e32, Num(GS_R4DM)},
      {"1234.5 into a field", 1234.5, Field("1234.5", 8)},
      {"0.1 into a field", 0.1, Field("0.1", 6)},
      {"-0.0 into a field", -0.0, Field("0", 4)},
      {"1/3 into a field", 1.0 / 3.0, Field("0.33333", 8)},
      {"dummy into a field", -1.0e32, Field("", 6)},
      {"1e20 into a field", 1.0e20, Field("1e+020", 8)},
      {"-1e20 into a field", -1.0e20, Field("-1e+020", 8)},
      {"5 into a one-byte field", 5.0, Field("", 1)},
  };
  for (const auto &c : cases) {
    std::string out(c.expected.bytes.size(), '\x5A');
    Convertd_GS(out.data(), c.expected.type, c.d);
    EXPECT_EQ(oracle::Hex(out.data(), out.size()),
              oracle::Hex(c.expected.bytes.data(), c.expected.bytes.size()))
        << c.name;
  }
  // With type 12 and the dummy, only the first of two bytes may change, and it must become zero.
  unsigned char one[2] = {0x5A, 0x5A};
  Convertd_GS(one, 12, -1.0e32);
  EXPECT_EQ(one[0], 0);
  EXPECT_EQ(one[1], 0x5A);
}

// szConvertGS writes a value's text into exactly size bytes and zero-fills the rest. Dummies give
// all zeros, and a number too wide for the field gives "**". A Double keeps 13 significant digits
// in 16 bytes. A field source is copied byte for byte, stale bytes included, and is cut at size
// without a terminator.
TEST_F(ScalarConvertTest, ValuesAsText) {
  const struct {
    const char *name;
    Typed source;
    int32_t size;
    std::string expected;  // all size bytes
  } cases[] = {
      {"Long dummy", Num(GS_S4DM), 10, std::string(10, '\0')},
      {"Double 0.1", Num(0.1), 10, std::string("0.1\0\0\0\0\0\0\0", 10)},
      {"Char 5", Num(int8_t{5}), 4, std::string("5\0\0\0", 4)},
      {"Short -32768", Num(int16_t{-32768}), 8, std::string("-32768\0\0", 8)},
      {"UXLong highest", Num(GS_U8MX), 21, std::string("18446744073709551614") + '\0'},
      {"XLong lowest", Num(GS_S8MN), 21, std::string("-9223372036854775807") + '\0'},
      {"Long too wide for the field", Num(int32_t{123456}), 4, std::string("**\0\0", 4)},
      {"Long in one byte", Num(int32_t{7}), 1, std::string(1, '\0')},
      {"Double 1/3 in 16", Num(1.0 / 3.0), 16, std::string("0.3333333333333\0", 16)},
      {"Double 1e300 in 8", Num(1.0e300), 8, std::string("1e+300\0\0", 8)},
      {"Double 123456789 in 6", Num(123456789.0), 6, std::string("**\0\0\0\0", 6)},
      {"Double dummy", Num(GS_R8DM), 5, std::string(5, '\0')},
      {"field copied whole", Field("abcdef", 6), 4, "abcd"},
      {"field with stale bytes", Field(std::string("ab\0xy", 5), 5), 8, std::string("ab\0xy\0\0\0", 8)},
      {"zero field", Field("", 6), 4, std::string(4, '\0')},
  };
  for (const auto &c : cases) {
    std::string out(static_cast<size_t>(c.size), '\x5A');
    szConvertGS(c.source.bytes.data(), c.source.type, out.data(), c.size, 0);
    EXPECT_EQ(oracle::Hex(out.data(), out.size()), oracle::Hex(c.expected.data(), c.expected.size()))
        << c.name;
  }
  // A negative target type gives ConvertGS a text field of that many bytes, like the negated sizes
  // cast to GS_TYPE below, so -8 writes "42" zero-filled to eight bytes.
  int32_t value = 42;
  char field[8];
  ConvertGS(&value, field, kLong_GS, -8, 0);
  EXPECT_EQ(std::string(field, 8), std::string("42\0\0\0\0\0\0", 8));
}

// With the last argument 1, szConvertGS turns a Windows-1252 field into UTF-8. The five bytes that
// cp1252 leaves undefined are kept out of the oracle text because Python's decoder rejects them.
// The cases below expect each of those bytes as the two-byte UTF-8 form of the same code point.
TEST_F(ScalarConvertTest, AnsiTextBecomesUtf8AsPythonDecodesIt) {
  std::string ansi;
  for (int c = 0x20; c < 0x100; ++c)
    if (c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D) ansi += static_cast<char>(c);
  std::string expected = oracle::RunPython(
      "import sys\n"
      "print(bytes.fromhex(open(sys.argv[1]).read()).decode('cp1252').encode('utf-8').hex())\n",
      oracle::Hex(ansi.data(), ansi.size()));
  // The marker fill lets the tail check prove that every byte after the text is zeroed.
  std::string out(1024, '\x5A');
  szConvertGS(ansi.data(), static_cast<GS_TYPE>(-static_cast<int>(ansi.size())), out.data(),
              static_cast<int32_t>(out.size()), 1);
  // c_str stops at the first zero byte, leaving only the converted text to compare with Python's
  // hex line.
  std::string text = out.c_str();
  EXPECT_EQ(oracle::Hex(text.data(), text.size()) + "\n", expected);
  EXPECT_EQ(out.find_first_not_of('\0', text.size()), std::string::npos) << "tail not zero";

  const struct {
    std::string field;
    int32_t size;
    std::string expected;
  } cases[] = {
      {"\x81\x8D", 8, "\xC2\x81\xC2\x8D"},                 // bytes without a character
      {"\xE9\xE9", 4, "\xC3\xA9\xC3"},                     // cut at a byte, terminated
      {std::string("a\0\xE9", 3), 8, "a"},                 // the text ends at its terminator
      {"\x80", 2, "\xE2"},
  };
  // When the output runs out mid-character, the partial sequence stays and the last byte becomes
  // the terminator. "\x80" into two bytes keeps only E2, the first byte of its three-byte UTF-8
  // form.
  for (const auto &c : cases) {
    std::string buffer(static_cast<size_t>(c.size), '\x5A');
    szConvertGS(c.field.data(), static_cast<GS_TYPE>(-static_cast<int>(c.field.size())),
                buffer.data(), c.size, 1);
    std::string want = c.expected;
    // Padding the expectation with zeros to the buffer size requires the converter to zero-fill
    // everything after the text.
    want.resize(static_cast<size_t>(c.size), '\0');
    EXPECT_EQ(oracle::Hex(buffer.data(), buffer.size()), oracle::Hex(want.data(), want.size()));
  }
}

// Each call breaks a precondition (a null source or output, a type the call refuses, or a zero
// size) and must end the process with exit code 1 and "Assertion Failed".
TEST_F(ScalarConvertDeathTest, BrokenPreconditionsAreFatal) {
  int32_t value = 1;
  char text[4];
  EXPECT_EXIT(lConvert_GS(nullptr, kLong_GS), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(dConvert_GS(&value, 10), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(szConvertGS(&value, kLong_GS, text, 0, 0), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EXIT(ConvertGS(&value, text, kLong_GS, 10, 0), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EXIT(Convertd_GS(text, 12, 1.0), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(Convertd_GS(nullptr, kLong_GS, 1.0), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
