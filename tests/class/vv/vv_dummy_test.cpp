// Finding dummies, ranges of values and 2-D pairs with binary search.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "vv/vv.h"
#include "vv/vvv.h"
#include "vv_fixture.h"

namespace {

using VectorDummyTest = VectorOpsTest;

// lFindDum_VV takes (start, end, valid, backward), where end -1 means the last element, and
// returns -1 when nothing is found. For d = {dm, dm, 3, dm} the first and last valid element is 2,
// the first dummy is 0 and the last is 3. Out-of-range ends are clamped: -5..99 on a Short vector
// of 4 searches 0..3. A float or double NaN counts as valid.
TEST_F(VectorDummyTest, SearchesBothWaysForEitherKind) {
  VV *d = From<double>(kDouble_GS, {GS_R8DM, GS_R8DM, 3.0, GS_R8DM});
  VV *l = From<int32_t>(kLong_GS, {1, 2, 3, 4, 5});
  VV *s = From<int16_t>(kShort_GS, {1, 2, 3, GS_S2DM});
  VV *t = Texts(4, {"", "a"});
  VV *f = From<float>(kFloat_GS, {GS_R4DM, std::nanf("")});
  VV *n = From<double>(kDouble_GS, {std::nan(""), 1.0});
  VV *e = Make(kDouble_GS, 0);
  struct Case {
    const char *name;
    VV *vv;
    int32_t start, end;
    int16_t valid, backward;
    int32_t expected;
  } cases[] = {
      {"first valid", d, 0, -1, 1, 0, 2},       {"last valid", d, 0, -1, 1, 1, 2},
      {"first dummy", d, 0, -1, 0, 0, 0},       {"last dummy", d, 0, -1, 0, 1, 3},
      {"inside a range", d, 1, 2, 0, 1, 1},     {"end before start", l, 3, 1, 1, 0, -1},
      {"none found", l, 0, -1, 0, 0, -1},       {"clamped ends", s, -5, 99, 0, 0, 3},
      {"clamped ends backward", s, -5, 99, 1, 1, 2},
      {"empty string", t, 0, -1, 0, 0, 0},      {"text", t, 0, -1, 1, 0, 1},
      {"NaN is not a dummy", f, 0, -1, 1, 0, 1},
      {"double NaN is valid", n, 0, -1, 1, 0, 0},
      {"empty vector", e, 0, -1, 0, 0, -1},     {"empty vector backward", e, 5, 3, 1, 1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lFindDum_VV(c.vv, c.start, c.end, c.valid, c.backward), c.expected);
  }
  for (VV *v : {d, l, s, t, f, n, e}) Destr_VV(v);
}

// Every type's dummy, across block boundaries, found against a plain scan.
TEST_F(VectorDummyTest, EveryTypeAcrossBlocks) {
  // Each type, the element type -3 included, gets dummies at 4095, 4096 and 8191 in a vector
  // filled with bytes of 1. A forward search from 4097 skips the first two, and a backward search
  // ending at 8190 finds 4096. Then the whole vector is made dummy except 5000, and the
  // valid-element searches must find only that one.
  for (GS_TYPE type : {kChar_GS, kUShort_GS, kShort_GS, kLong_GS, kFloat_GS, kDouble_GS, kUChar_GS, kULong_GS,
                       kXLong_GS, kUXLong_GS, GS_TYPE{-3}}) {
    SCOPED_TRACE(type);
    const int32_t n = 9000;
    VV *vv = Make(type, n);
    std::vector<char> one(sESize_VV(vv), 1);
    ASSERT_EQ(Fill_VV(vv, -1, one.data()), 0);
    for (int32_t at : {4095, 4096, 8191}) {
      ASSERT_EQ(sDummyN_VV(vv, at, 1), 0);
    }
    EXPECT_EQ(lFindDum_VV(vv, 0, -1, 0, 0), 4095);
    EXPECT_EQ(lFindDum_VV(vv, 4097, -1, 0, 0), 8191);
    EXPECT_EQ(lFindDum_VV(vv, 0, -1, 0, 1), 8191);
    EXPECT_EQ(lFindDum_VV(vv, 0, 8190, 0, 1), 4096);
    ASSERT_EQ(sDummy_VV(vv, -1), 0);
    ASSERT_EQ(SetE_VV(vv, 5000, one.data()), 0);
    EXPECT_EQ(lFindDum_VV(vv, 0, -1, 1, 0), 5000);
    EXPECT_EQ(lFindDum_VV(vv, 0, -1, 1, 1), 5000);
    EXPECT_EQ(lFindDum_VV(vv, 5001, -1, 1, 0), -1);
    Destr_VV(vv);
  }
}

using VectorRangeTest = VectorOpsTest;

// sRange_VV skips dummies and NaNs. An empty vector, a vector of only dummies, or a start at the
// length gives the dummy for both ends, and a count past the end stops at the last element. For
// {3, dm, -2, 7} the range is -2 to 7.
TEST_F(VectorRangeTest, NumericRanges) {
  VV *d = From<double>(kDouble_GS, {3, GS_R8DM, -2, 7});
  VV *dummies = From<double>(kDouble_GS, {GS_R8DM, GS_R8DM});
  VV *empty = Make(kDouble_GS, 0);
  VV *low = From<double>(kDouble_GS, {-9.5e31});
  VV *nan = From<double>(kDouble_GS, {std::nan(""), 4, std::nan("")});
  struct Case {
    const char *name;
    VV *vv;
    int32_t start, count;
    double minimum, maximum;
  } cases[] = {
      {"whole", d, 0, -1, -2, 7},
      {"one element", d, 2, 1, -2, -2},
      {"count past the end", d, 1, 100, -2, 7},
      {"only dummies", dummies, 0, -1, GS_R8DM, GS_R8DM},
      {"empty", empty, 0, -1, GS_R8DM, GS_R8DM},
      {"start at the length", d, 4, -1, GS_R8DM, GS_R8DM},
      {"below the lowest ordinary value", low, 0, -1, -9.5e31, -9.0e31},
      {"NaNs change nothing", nan, 0, -1, 4, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    double lo = 0, hi = 0;
    ASSERT_EQ(sRange_VV(c.vv, c.start, c.count, &lo, &hi), 0);
    EXPECT_EQ(lo, c.minimum);
    EXPECT_EQ(hi, c.maximum);
  }
  for (VV *v : {d, dummies, empty, low, nan}) Destr_VV(v);

  // A single Char -128 gives -128 as the minimum and -126 as the maximum.
  int8_t clo = 0, chi = 0;
  VV *c = From<int8_t>(kChar_GS, {-128});
  ASSERT_EQ(sRange_VV(c, 0, -1, &clo, &chi), 0);
  EXPECT_EQ(clo, -128);
  EXPECT_EQ(chi, -126);
  Destr_VV(c);
  // A range whose only value is the starting minimum reports dummies.
  VV *top = From<int8_t>(kChar_GS, {127, 127});
  ASSERT_EQ(sRange_VV(top, 0, -1, &clo, &chi), 0);
  EXPECT_EQ(clo, GS_S1DM);
  EXPECT_EQ(chi, GS_S1DM);
  Destr_VV(top);

  // The Long dummy is skipped, so {5, dm} gives 5 to 5. After the length is set to 0, the Double
  // version reports the Double dummy for both ends.
  VV *l = From<int32_t>(kLong_GS, {5, GS_S4DM});
  double dlo = 0, dhi = 0;
  ASSERT_EQ(sRangeDouble_VV(l, 0, -1, &dlo, &dhi), 0);
  EXPECT_EQ(dlo, 5.0);
  EXPECT_EQ(dhi, 5.0);
  ASSERT_EQ(SetLn_VV(l, 0), 0);
  ASSERT_EQ(sRangeDouble_VV(l, 0, -1, &dlo, &dhi), 0);
  EXPECT_EQ(dlo, GS_R8DM);
  EXPECT_EQ(dhi, GS_R8DM);
  Destr_VV(l);

  uint64_t ulo = 0, uhi = 0;
  // The U8 dummy is skipped, and 2^64 - 16 must come back exact. Near 2^64 a double steps by 2048,
  // so it could not hold this value.
  VV *u = From<uint64_t>(kUXLong_GS, {GS_U8DM, 0xFFFFFFFFFFFFFFF0ull, 3});
  ASSERT_EQ(sRange_VV(u, 0, -1, &ulo, &uhi), 0);
  EXPECT_EQ(ulo, 3u);
  EXPECT_EQ(uhi, 0xFFFFFFFFFFFFFFF0ull);
  Destr_VV(u);
}

// The texts are compared as numbers, so 3.5 is below 12 although "12" sorts first as text. The
// results are written back as text, and texts that are all empty leave both outputs zero-filled.
TEST_F(VectorRangeTest, StringRangesAreNumbersWrittenBackAsText) {
  VV *t = Texts(8, {"12", "3.5", ""});
  char lo[8] = {}, hi[8] = {};
  ASSERT_EQ(sRange_VV(t, 0, -1, lo, hi), 0);
  EXPECT_STREQ(lo, "3.5");
  EXPECT_STREQ(hi, "12");
  double dlo = 0, dhi = 0;
  ASSERT_EQ(sRangeDouble_VV(t, 0, -1, &dlo, &dhi), 0);
  EXPECT_EQ(dlo, 3.5);
  EXPECT_EQ(dhi, 12);
  VV *none = Texts(8, {"", ""});
  ASSERT_EQ(sRange_VV(none, 0, -1, lo, hi), 0);
  EXPECT_EQ(std::string(lo, 8), std::string(8, '\0'));
  EXPECT_EQ(std::string(hi, 8), std::string(8, '\0'));
  Destr_VV(t);
  Destr_VV(none);
}

// Every numeric type with dummies and NaNs against numpy's nanmin/nanmax
// over the values that are not dummies.
TEST_F(VectorRangeTest, AgreesWithNumpyForEveryType) {
  struct Type {
    GS_TYPE code;
    const char *dtype;
    const char *dummy;
  } types[] = {{kChar_GS, "i1", "-127"},   {kUShort_GS, "u2", "65535"},  {kShort_GS, "i2", "-32767"},
               {kLong_GS, "i4", "-2147483647"}, {kFloat_GS, "f4", "np.float32(-1e32)"},
               {kDouble_GS, "f8", "-1e32"}, {kUChar_GS, "u1", "255"},     {kULong_GS, "u4", "4294967295"},
               {kXLong_GS, "i8", "-9223372036854775808"}, {kUXLong_GS, "u8", "18446744073709551615"}};
  // Three xorshift steps give each 64-bit value. Floats and doubles are multiples of 1.5e25 within
  // about 1.5e31, away from the -1e32 dummy, and every 97th is NaN. Integers take size bytes of
  // the state, and each vector then has dummies at 100..149.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  const int32_t n = 20000;
  std::vector<VV *> vectors;
  std::string all, list;
  for (const Type &type : types) {
    int32_t size = kTypeSize_GS[type.code];
    std::string bytes(static_cast<size_t>(n) * size, '\0');
    for (int32_t i = 0; i < n; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      uint64_t r = state;
      if (type.code == kFloat_GS) {
        float v = static_cast<float>(static_cast<int64_t>(r % 2000001) - 1000000) * 1.5e25f;
        if (i % 97 == 0) v = std::nanf("");
        std::memcpy(&bytes[static_cast<size_t>(i) * size], &v, 4);
      } else if (type.code == kDouble_GS) {
        double v = static_cast<double>(static_cast<int64_t>(r % 2000001) - 1000000) * 1.5e25;
        if (i % 97 == 0) v = std::nan("");
        std::memcpy(&bytes[static_cast<size_t>(i) * size], &v, 8);
      } else {
        std::memcpy(&bytes[static_cast<size_t>(i) * size], &r, size);
      }
    }
    VV *vv = Make(type.code, n);
    ASSERT_EQ(Setr_VV(vv, 0, n, bytes.data(), type.code), 0);
    ASSERT_EQ(sDummyN_VV(vv, 100, 50), 0);
    vectors.push_back(vv);
    all += Bytes(vv);
    list += std::string("('<") + type.dtype + "', " + type.dummy + "), ";
  }
  // Ranges: whole, inside one block, only dummies, across blocks; one run
  // for every type.
  struct Range {
    int32_t start, count;
  } ranges[] = {{0, -1}, {7, 300}, {100, 50}, {4000, 9000}};
  // The python ranges mirror the table: (7, 300) becomes 7..307, (4000, 9000) becomes 4000..13000,
  // and count -1 becomes None. A slice with no value left reports the dummy for both ends, as
  // (100, 50) does.
  std::string script = "at = 0\nfor t, d in [" + list + "]:\n"
                       "    a0 = np.frombuffer(data, dtype=t, count=" + std::to_string(n) + ", offset=at)\n"
                       "    at += a0.nbytes\n"
                       "    dm = np.array(d).astype(a0.dtype)\n"
                       "    for s, e in [(0, None), (7, 307), (100, 150), (4000, 13000)]:\n"
                       "        a = a0[s:e]\n"
                       "        v = a[a != dm]\n"
                       "        if a.dtype.kind == 'f': v = v[~np.isnan(v)]\n"
                       "        lo, hi = (np.nanmin(v), np.nanmax(v)) if v.size else (dm, dm)\n"
                       "        out.write(np.array([lo, hi], dtype=a.dtype).tobytes())\n";
  std::string expected = numpy_oracle::Run(script, all);
  size_t at = 0;
  for (size_t t = 0; t < vectors.size(); ++t) {
    SCOPED_TRACE(types[t].code);
    size_t size = kTypeSize_GS[types[t].code];
    for (const Range &range : ranges) {
      SCOPED_TRACE(range.start);
      std::string got(2 * size, '\0');
      // The minimum and maximum are written in the vector's own type, at offsets 0 and size of
      // got.
      ASSERT_EQ(sRange_VV(vectors[t], range.start, range.count, got.data(), got.data() + size), 0);
      ASSERT_LE(at + 2 * size, expected.size());
      EXPECT_EQ(numpy_oracle::Hex(got), numpy_oracle::Hex(expected.substr(at, 2 * size)));
      at += 2 * size;
    }
    Destr_VV(vectors[t]);
  }
  EXPECT_EQ(at, expected.size());
}

using VectorPairTest = VectorOpsTest;

// sConvertToD2_VV interleaves x and y into 16-byte pairs, as many as the shorter of the two. The
// starting length 5 of xy is replaced by that count, and x and y keep their lengths.
// sConvertFromD2_VV splits the pairs back into the first n of each.
TEST_F(VectorPairTest, PackAndSplit) {
  struct Case {
    const char *name;
    std::vector<double> x, y;
    std::vector<double> pairs;
  } cases[] = {
      {"equal lengths", {1, 2, 3}, {4, 5, 6}, {1, 4, 2, 5, 3, 6}},
      {"shorter Y", {1, 2, 3, 4, 5}, {7, 8, 9}, {1, 7, 2, 8, 3, 9}},
      {"empty", {}, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VV *x = From<double>(kDouble_GS, c.x), *y = From<double>(kDouble_GS, c.y);
    VV *xy = Make(-16, 5);
    ASSERT_EQ(sConvertToD2_VV(x, y, xy), 0);
    ASSERT_EQ(Len_VV(xy), static_cast<int32_t>(c.pairs.size() / 2));
    std::string raw = Bytes(xy);
    std::vector<double> got(raw.size() / 8);
    if (!got.empty()) std::memcpy(got.data(), raw.data(), raw.size());
    EXPECT_EQ(got, c.pairs);
    EXPECT_EQ(Len_VV(x), static_cast<int32_t>(c.x.size()));  // X and Y keep their lengths
    VV *bx = Make(kDouble_GS, 0), *by = Make(kDouble_GS, 0);
    ASSERT_EQ(sConvertFromD2_VV(xy, bx, by), 0);
    size_t n = c.pairs.size() / 2;
    EXPECT_EQ(Values<double>(bx, kDouble_GS), std::vector<double>(c.x.begin(), c.x.begin() + n));
    EXPECT_EQ(Values<double>(by, kDouble_GS), std::vector<double>(c.y.begin(), c.y.begin() + n));
    for (VV *v : {x, y, xy, bx, by}) Destr_VV(v);
  }
  // Many pairs cross the blocks of all three vectors at different points.
  std::vector<double> xs(3000), ys(3000);
  for (int i = 0; i < 3000; ++i) {
    xs[i] = i;
    ys[i] = -i * 0.5;
  }
  // Three thousand pairs cross the blocks of x, y and the 16-byte and 8-byte pair vectors at
  // different elements. Every 311th pair is checked in both.
  VV *x = From<double>(kDouble_GS, xs), *y = From<double>(kDouble_GS, ys), *xy = Make(-16, 0), *xf = Make(-8, 0);
  ASSERT_EQ(sConvertToD2_VV(x, y, xy), 0);
  ASSERT_EQ(sConvertToF2_VV(x, y, xf), 0);
  std::string raw = Bytes(xy), rawf = Bytes(xf);
  for (int i = 0; i < 3000; i += 311) {
    double px, py;
    float fx, fy;
    std::memcpy(&px, &raw[i * 16], 8);
    std::memcpy(&py, &raw[i * 16 + 8], 8);
    std::memcpy(&fx, &rawf[i * 8], 4);
    std::memcpy(&fy, &rawf[i * 8 + 4], 4);
    EXPECT_EQ(px, xs[i]);
    EXPECT_EQ(py, ys[i]);
    EXPECT_EQ(fx, static_cast<float>(xs[i]));
    EXPECT_EQ(fy, static_cast<float>(ys[i]));
  }
  for (VV *v : {x, y, xy, xf}) Destr_VV(v);
}

TEST_F(VectorPairTest, FloatPairsAreClamped) {
  VV *x = From<double>(kDouble_GS, {1.0e33, 1e-40, -1e33}), *y = From<double>(kDouble_GS, {-1.0e32, 2.5, 0});
  VV *xy = Make(-8, 0);
  ASSERT_EQ(sConvertToF2_VV(x, y, xy), 0);
  std::string raw = Bytes(xy);
  std::vector<float> got(6);
  std::memcpy(got.data(), raw.data(), 24);
  // 1e33 becomes 1e32 and -1e33 becomes -9e31. The double dummy -1e32 is stored as the float
  // -1e32, and 1e-40 becomes 0.
  EXPECT_EQ(got, (std::vector<float>{1.0e32f, -1.0e32f, 0.0f, 2.5f, -9.0e31f, 0.0f}));
  for (VV *v : {x, y, xy}) Destr_VV(v);
}

// sBinaryVVV_VV searches the first n elements and returns -1 below them, 1 above them and 0
// inside. low and high bracket the key, and a hit gives low == high. For example, 25 in {10, 20,
// 30, 40} gives 1 and 2, 50 gives 2, 3 and 1, and with n = 2 the key 15 gives 0 and 1.
TEST_F(VectorPairTest, BinarySearchBrackets) {
  VV *vv = From<int32_t>(kLong_GS, {10, 20, 30, 40});
  VVV *cursor = hCreat_VVV(vv, 0);
  struct Case {
    int32_t key, n;
    int32_t low, high;
    int16_t result;
  } cases[] = {{25, 4, 1, 2, 0},  {30, 4, 2, 2, 0},  {5, 4, 0, 1, -1}, {50, 4, 2, 3, 1},
               {10, 4, 0, 0, 0},  {40, 4, 3, 3, 0},  {15, 2, 0, 1, 0}, {5, 1, 0, 1, -1},
               {15, 1, -1, 0, 1}, {10, 1, 0, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " in " << c.n);
    int32_t low = -9, high = -9;
    EXPECT_EQ(sBinaryVVV_VV(cursor, c.n, kLong_GS, &c.key, nullptr, &low, &high, iCompare_VV), c.result);
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
  }
  Destr_VVV(cursor);
  Destr_VV(vv);
}

// With n = 2 and a key between the elements, no third comparison is made.
TEST_F(VectorPairTest, BinarySearchComparisonCounts) {
  // The counter is static because only a lambda without captures converts to the function pointer
  // type VV_COMPARE.
  static int calls;
  VV_COMPARE counting = [](const void *a, const void *b, GS_TYPE type, const VV_COMPARE_OPTIONS *o) -> int16_t {
    ++calls;
    return iCompare_VV(a, b, type, o);
  };
  VV *vv = From<double>(kDouble_GS, {1, 2});
  VVV *cursor = hCreat_VVV(vv, 0);
  double key = 1.5;
  int32_t low, high;
  calls = 0;
  EXPECT_EQ(sBinaryVVV_VV(cursor, 2, kDouble_GS, &key, nullptr, &low, &high, counting), 0);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 1);
  Destr_VVV(cursor);
  Destr_VV(vv);
}

// Keys against numpy's searchsorted on a sorted Double vector over blocks.
TEST_F(VectorPairTest, BinarySearchAgreesWithNumpy) {
  std::vector<double> sorted(5000);
  // The sorted values run from -7000 to 7997 in steps of 3. Key i is -7100 + 37*i, which falls on
  // an element whenever i % 3 == 1 and it is in range. For example, i = 4 gives -6952, which is
  // element 16.
  for (int i = 0; i < 5000; ++i) sorted[i] = i * 3.0 - 7000;
  std::vector<double> keys;
  for (int i = 0; i < 400; ++i) keys.push_back(-7100 + i * 37.0);  // exact: some hit elements
  for (int i = 0; i < 50; ++i) keys.push_back(sorted[i * 97]);
  std::string script = R"(
a = np.frombuffer(data, dtype='<f8', count=5000)
k = np.frombuffer(data, dtype='<f8', offset=5000 * 8)
r = []
for key in k:
    i = np.searchsorted(a, key, side='left')
    if key < a[0]: r += [0, 1, -1]
    elif key > a[-1]: r += [len(a) - 2, len(a) - 1, 1]
    elif a[i] == key: r += [i, i, 0]
    else: r += [i - 1, i, 0]
out.write(np.array(r, dtype='<i4').tobytes())
)";
  // For each key python gives the expected low, high and result: 0, 1, -1 below the first element;
  // n-2, n-1, 1 above the last; i, i, 0 on a hit; and i-1, i, 0 otherwise.
  std::vector<int32_t> expected =
      numpy_oracle::Unpack<int32_t>(numpy_oracle::Run(script, numpy_oracle::Pack(sorted) + numpy_oracle::Pack(keys)));
  ASSERT_EQ(expected.size(), keys.size() * 3);
  VV *vv = From<double>(kDouble_GS, sorted);
  VVV *cursor = hCreat_VVV(vv, 0);
  for (size_t k = 0; k < keys.size(); ++k) {
    int32_t low, high;
    int16_t r = sBinaryVVV_VV(cursor, 5000, kDouble_GS, &keys[k], nullptr, &low, &high, iCompare_VV);
    ASSERT_EQ((std::vector<int32_t>{low, high, r}),
              (std::vector<int32_t>{expected[3 * k], expected[3 * k + 1], expected[3 * k + 2]}))
        << keys[k];
  }
  Destr_VVV(cursor);
  Destr_VV(vv);
}

}  // namespace
