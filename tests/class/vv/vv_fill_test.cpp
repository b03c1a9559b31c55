// Fills, dummies, validation and the linear transform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "vv/vv.h"
#include "vv_fixture.h"

namespace {

using VectorFillTest = VectorOpsTest;

// Each case starts with `initial` copies of 7.0 and fills `count` elements from `start` with 1.0.
// The expectations fix the rules: a start past the end grows the vector and zeros the gap. A count
// of 0 changes nothing. A count of -1 runs to the current end. That gives one element when start
// equals a non-zero length, for example 3 elements from 3 gives 4, and none on an empty vector at
// 0.
TEST_F(VectorFillTest, FillRangesGrowAndClearTheGap) {
  struct Case {
    const char *name;
    int32_t initial;  // elements of 7.0 before the call
    int32_t start, count;
    std::vector<double> expected;
  } cases[] = {
      {"past the end of an empty vector", 0, 10, 5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}},
      {"count -1 at the length appends one", 3, 3, -1, {7, 7, 7, 1}},
      {"count -1 from inside", 4, 1, -1, {7, 1, 1, 1}},
      {"count 0", 3, 1, 0, {7, 7, 7}},
      {"count -1 on an empty vector", 0, 0, -1, {}},
      {"range reaching past the end", 3, 2, 3, {7, 7, 1, 1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // An initial of 0 gives an empty vector, since From skips Setr_VV when there are no values.
    VV *vv = From<double>(kDouble_GS, std::vector<double>(c.initial, 7.0));
    double one = 1.0;
    // The fill value goes in by address as raw element bytes, so its type must match the vector's,
    // double here.
    ASSERT_EQ(sFillN_VV(vv, c.start, c.count, &one), 0);
    EXPECT_EQ(Values<double>(vv, kDouble_GS), c.expected);
    Destr_VV(vv);
  }
}

TEST_F(VectorFillTest, GapLeftByAFillReadsAsZeroEvenOverOldData) {
  // A vector shortened and filled again past its end must not show the
  // values it held before in the gap.
  VV *vv = From<int32_t>(kLong_GS, std::vector<int32_t>(3000, 99));
  // Shortening to 2 leaves the old 99s behind the new length. The fill at 2500 must then show
  // elements 2 to 2499 as 0 rather than any of those 99s.
  ASSERT_EQ(SetLn_VV(vv, 2), 0);
  int32_t five = 5;
  ASSERT_EQ(sFillN_VV(vv, 2500, 10, &five), 0);
  std::vector<int32_t> values = Values<int32_t>(vv, kLong_GS);
  // 2500 elements up to the start of the fill plus the 10 filled ones.
  ASSERT_EQ(values.size(), 2510u);
  for (int32_t i = 2; i < 2500; ++i) ASSERT_EQ(values[i], 0) << i;
  for (int32_t i = 2500; i < 2510; ++i) ASSERT_EQ(values[i], 5) << i;
  Destr_VV(vv);
}

TEST_F(VectorFillTest, WholeFillsAndDummies) {
  VV *vv = From<double>(kDouble_GS, {1, 2, 3, 4, 5, 6, 7});
  double nine = 9;
  // A length of -1 keeps the current 7 elements and sets each to 9.
  ASSERT_EQ(Fill_VV(vv, -1, &nine), 0);
  EXPECT_EQ(Values<double>(vv, kDouble_GS), std::vector<double>(7, 9.0));
  ASSERT_EQ(Fill_VV(vv, 3000, &nine), 0);  // several blocks
  EXPECT_EQ(Values<double>(vv, kDouble_GS), std::vector<double>(3000, 9.0));
  // A length below the current one shortens the vector as well as filling it.
  ASSERT_EQ(Fill_VV(vv, 2, &nine), 0);
  EXPECT_EQ(Len_VV(vv), 2);
  Destr_VV(vv);

  // Each numeric type with the bytes one of its dummy elements holds. A negative type code is a
  // string vector of that many bytes per element, as the fixture's Texts builds with -size.
  struct Case {
    GS_TYPE type;
    std::string dummy;  // the bytes of one dummy element
  } cases[] = {
      {kChar_GS, "\x81"},
      {kUShort_GS, std::string("\xFF\xFF", 2)},
      {kShort_GS, std::string("\x01\x80", 2)},
      {kLong_GS, std::string("\x01\x00\x00\x80", 4)},
      {kFloat_GS, std::string("\xAE\xC5\x9D\xF4", 4)},
      {kDouble_GS, std::string("\x17\x6E\x05\xB5\xB5\xB8\x93\xC6", 8)},
      {kUChar_GS, "\xFF"},
      {kULong_GS, std::string(4, '\xFF')},
      {kXLong_GS, std::string("\0\0\0\0\0\0\0\x80", 8)},
      {kUXLong_GS, std::string(8, '\xFF')},
      {-5, std::string(5, '\0')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    VV *v = Make(c.type, 1300);
    // One element's worth of 0x01 bytes, sized from the vector's own element size. No dummy in the
    // table is all 0x01, so leftover fill bytes would show up in Bytes.
    std::string ones(static_cast<size_t>(sESize_VV(v)), '\x01');
    ASSERT_EQ(Fill_VV(v, -1, ones.data()), 0);
    // A length of -1 keeps all 1300 elements and overwrites each with the dummy.
    ASSERT_EQ(sDummy_VV(v, -1), 0);
    std::string expected;
    for (int i = 0; i < 1300; ++i) expected += c.dummy;
    EXPECT_EQ(Bytes(v), expected);
    // A length of 3 sets the length as well as the dummies.
    ASSERT_EQ(sDummy_VV(v, 3), 0);
    EXPECT_EQ(Len_VV(v), 3);
    ASSERT_EQ(Fill_VV(v, -1, ones.data()), 0);
    // Start 1, count 4 on a length of 3 reaches past the end. The vector grows to 5, and element 0
    // keeps its 0x01 bytes.
    ASSERT_EQ(sDummyN_VV(v, 1, 4), 0);  // grows to 5
    EXPECT_EQ(Bytes(v), ones + c.dummy + c.dummy + c.dummy + c.dummy);
    // A count of 0 neither writes nor changes the length.
    ASSERT_EQ(sDummyN_VV(v, 0, 0), 0);
    EXPECT_EQ(Len_VV(v), 5);
    Destr_VV(v);
  }
}

TEST_F(VectorFillTest, ValidationKeepsOnlyOrdinaryReals) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  struct Case {
    double value;
    bool kept;
  } cases[] = {{nan, false},      {inf, false},    {-inf, false},   {1e-310, false}, {2e32, false},
               {-9.5e31, false},  {0.0, true},     {-0.0, true},    {-1.0e32, true}, {-9.0e31, true},
               {1.0e32, true},    {1.5, true},     {-2.5e-300, true}};
  std::vector<double> input;
  for (const Case &c : cases) input.push_back(c.value);
  VV *d = From<double>(kDouble_GS, input);
  ASSERT_EQ(sValidate_VV(d, 0, -1), 0);
  std::vector<double> out = Values<double>(d, kDouble_GS);
  for (size_t i = 0; i < input.size(); ++i) {
    SCOPED_TRACE(input[i]);
    // memcmp compares the bits, so a kept -0.0 must keep its sign; EXPECT_EQ would take -0.0 and
    // 0.0 as equal.
    if (cases[i].kept) EXPECT_EQ(std::memcmp(&out[i], &input[i], 8), 0);
    else EXPECT_EQ(out[i], GS_R8DM);
  }
  Destr_VV(d);

  // A range validates only itself; start past the end does nothing.
  VV *part = From<double>(kDouble_GS, {nan, nan, nan});
  // Start 1, count 1 validates only the middle NaN.
  ASSERT_EQ(sValidate_VV(part, 1, 1), 0);
  // A start equal to the length of 3 is accepted and changes nothing.
  ASSERT_EQ(sValidate_VV(part, 3, -1), 0);
  std::vector<double> p = Values<double>(part, kDouble_GS);
  EXPECT_TRUE(std::isnan(p[0]) && p[1] == GS_R8DM && std::isnan(p[2]));
  Destr_VV(part);

  // The Long dummy, a plain value and the lowest int32 go in. Validating an integer vector must
  // leave its bytes exactly as they were.
  VV *l = From<int32_t>(kLong_GS, {GS_S4DM, 5, -2147483647 - 1});
  std::string before = Bytes(l);
  ASSERT_EQ(sValidate_VV(l, 0, -1), 0);
  EXPECT_EQ(Bytes(l), before);
  Destr_VV(l);
}

// Every float bit pattern class against numpy's isfinite and the limits,
// in both widths.
TEST_F(VectorFillTest, ValidationAgreesWithNumpy) {
  std::vector<uint32_t> floatBits;
  std::vector<uint64_t> doubleBits;
  // Seed of a 64-bit xorshift generator; any non-zero seed keeps it from sticking at zero.
  uint64_t state = 88172645463325252ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // 20000 patterns of each width. i % 5 picks which part of the bit pattern is random and which is
  // forced.
  for (int i = 0; i < 20000; ++i) {
    uint64_t r = next();
    // Bias towards the interesting exponents: around the limits, zero, max.
    switch (i % 5) {
      // Fully random bits; the float takes the low 32 bits.
      case 0: doubleBits.push_back(r); floatBits.push_back(static_cast<uint32_t>(r)); break;
      // Keeps the random sign and mantissa and forces the exponent field to a fixed value.
      case 1: doubleBits.push_back((r & 0x800FFFFFFFFFFFFFull) | (uint64_t{0x469} << 52)); floatBits.push_back((static_cast<uint32_t>(r) & 0x807FFFFFu) | (0xE9u << 23)); break;
      // Clears the exponent field, which by IEEE 754 gives zeros and subnormals.
      case 2: doubleBits.push_back(r & 0x800FFFFFFFFFFFFFull); floatBits.push_back(static_cast<uint32_t>(r) & 0x807FFFFFu); break;
      // Sets every exponent bit, which by IEEE 754 gives infinities and NaNs.
      case 3: doubleBits.push_back(r | 0x7FF0000000000000ull); floatBits.push_back(static_cast<uint32_t>(r) | 0x7F800000u); break;
      default: {
        // (r % 2001 - 1000) * 1e-3 lies in [-1, 1], so the value ranges from 0 to 2 * GS_R8MN in
        // steps of a thousandth of it.
        double v = GS_R8MN * (1 + (static_cast<double>(r % 2001) - 1000) * 1e-3);
        uint64_t b;
        std::memcpy(&b, &v, 8);
        doubleBits.push_back(b);
        float f = static_cast<float>(v);
        uint32_t fb;
        std::memcpy(&fb, &f, 4);
        floatBits.push_back(fb);
      }
    }
  }
  // These two patterns, read little-endian, are the bytes listed as the Double and Float dummies
  // in WholeFillsAndDummies, so the dummy itself is among the inputs.
  doubleBits.push_back(0xC693B8B5B5056E17ull);
  floatBits.push_back(0xF49DC5AEu);
  // The input starts with a 4-byte count, read by the script's struct.unpack_from('<i', ...). The
  // floats follow, then the doubles.
  int32_t count = static_cast<int32_t>(floatBits.size());
  std::string input = std::string(reinterpret_cast<const char *>(&count), 4) + numpy_oracle::Pack(floatBits) +
                      numpy_oracle::Pack(doubleBits);
  // fix marks as bad every non-finite value, every non-zero value below the type's smallest
  // normal, and every value outside [lo, hi] that is not the dummy. Each bad value is replaced
  // with the dummy.
  std::string expected = numpy_oracle::Run(R"(
n = struct.unpack_from('<i', data, 0)[0]
f = np.frombuffer(data, dtype='<f4', count=n, offset=4).copy()
d = np.frombuffer(data, dtype='<f8', offset=4 + 4 * n).copy()
def fix(a, lo, hi, dm, tiny):
    with np.errstate(invalid='ignore'):
        bad = ~np.isfinite(a) | ((a != 0) & (np.abs(a) < tiny)) | (((a < lo) | (a > hi)) & (a != dm))
    a[bad] = dm
    return a
out.write(fix(f, np.float32(-9.0e31), np.float32(1.0e32), np.float32(-1.0e32), np.finfo(np.float32).tiny).tobytes())
out.write(fix(d, -9.0e31, 1.0e32, -1.0e32, np.finfo(np.float64).tiny).tobytes())
)", input);
  // The size check guards the two substr calls below.
  ASSERT_EQ(expected.size(), floatBits.size() * 4 + doubleBits.size() * 8);
  // Same-type range writes move the bits unchanged.
  std::vector<float> floats(floatBits.size());
  // Floats are built by copying bits, not by conversion, so NaN payloads and subnormals reach the
  // vector exactly.
  std::memcpy(floats.data(), floatBits.data(), floatBits.size() * 4);
  std::vector<double> doubles(doubleBits.size());
  std::memcpy(doubles.data(), doubleBits.data(), doubleBits.size() * 8);
  VV *fv = From<float>(kFloat_GS, floats);
  ASSERT_EQ(sValidate_VV(fv, 0, -1), 0);
  // The first floatBits.size() * 4 bytes of the oracle's answer are the floats.
  EXPECT_EQ(Bytes(fv), expected.substr(0, floatBits.size() * 4));
  VV *dv = From<double>(kDouble_GS, doubles);
  ASSERT_EQ(sValidate_VV(dv, 0, -1), 0);
  EXPECT_EQ(Bytes(dv), expected.substr(floatBits.size() * 4));
  for (VV *v : {fv, dv}) Destr_VV(v);
}

TEST_F(VectorFillTest, TransformSkipsDummiesInEveryType) {
  VV *d = From<double>(kDouble_GS, {1, GS_R8DM, -4});
  // The expectations show each element becomes (x + 10) * 2: 1 gives 22 and -4 gives 12, while the
  // dummy stays.
  ASSERT_EQ(sTrans_VV(d, 10, 2), 0);
  EXPECT_EQ(Values<double>(d, kDouble_GS), (std::vector<double>{22, GS_R8DM, 12}));
  Destr_VV(d);
  VV *s = From<int16_t>(kShort_GS, {1, GS_S2DM});
  ASSERT_EQ(sTrans_VV(s, 10, 2), 0);
  EXPECT_EQ(Values<int16_t>(s, kShort_GS), (std::vector<int16_t>{22, GS_S2DM}));
  Destr_VV(s);
  // A result outside the type becomes its dummy.
  VV *c = From<int8_t>(kChar_GS, {100, 1});
  // 100 * 2 = 200 does not fit in a signed char, so it becomes GS_S1DM, while 1 * 2 = 2 fits.
  ASSERT_EQ(sTrans_VV(c, 0, 2), 0);
  EXPECT_EQ(Values<int8_t>(c, kChar_GS), (std::vector<int8_t>{GS_S1DM, 2}));
  Destr_VV(c);
  VV *e = Make(kFloat_GS, 0);
  // An empty vector transforms successfully.
  EXPECT_EQ(sTrans_VV(e, 1, 1), 0);
  Destr_VV(e);
}

using VectorFillDeathTest = VectorFillTest;

TEST_F(VectorFillDeathTest, BrokenPreconditionsAreFatal) {
  struct Case {
    const char *name;
    void (*action)(AP *);
  } cases[] = {
      {"negative start", [](AP *ap) { double v = 0; sFillN_VV(hCreat_VV(ap, kDouble_GS, 1), -1, 1, &v); }},
      {"null value", [](AP *ap) { sFillN_VV(hCreat_VV(ap, kDouble_GS, 1), 0, 1, nullptr); }},
      {"negative dummy count", [](AP *ap) { sDummyN_VV(hCreat_VV(ap, kDouble_GS, 1), 0, -1); }},
      {"dummy length below -1", [](AP *ap) { sDummy_VV(hCreat_VV(ap, kDouble_GS, 1), -2); }},
      {"validation past the end", [](AP *ap) { sValidate_VV(hCreat_VV(ap, kDouble_GS, 3), 1, 5); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each action runs in a child process that must exit with code 1. The empty pattern accepts
    // any output.
    EXPECT_EXIT(c.action(ap_), testing::ExitedWithCode(1), "");
  }
}

}  // namespace
