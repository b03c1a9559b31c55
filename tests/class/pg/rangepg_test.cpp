// The range of a pager: dummies only, single values at the ends of each
// type's range (the type's largest value and the value below the smallest
// non-dummy included), values spread over several blobs and the padding of
// a 3-D pager, refused locks and stop requests.  The statistics tests check
// the range against GDAL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../gs/python_oracle.h"
#include "gs/gs_types.h"
#include "pg_fixture.h"

namespace {

template <typename T>
std::string Of(T v) {
  return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

std::string DummyOf(GS_TYPE type) {
  std::string out(static_cast<size_t>(lElementSize_GS(type)), '\0');
  Dummy_GS(out.data(), type);
  return out;
}

class RangeTest : public PagerTest {
protected:
  // A pager of dummies with value (if any) at its last cell, which lies in
  // its last blob; its range.
  void RangeOfOne(GS_TYPE type, const std::string &value, int16_t inMemory, std::string *minimum,
                  std::string *maximum) {
    PG *pager = Pager(1, 40, 300, type, inMemory);
    ASSERT_EQ(sDummy_PG(pager), 0);
    if (!value.empty()) {
      ASSERT_EQ(PutE_PG(pager, 39, 299, value.data()), 0);
    }
    char low[8], high[8];
    std::memset(low, 0x5A, sizeof low);
    std::memset(high, 0x5A, sizeof high);
    EXPECT_EQ(sRange_PG(pager, low, high), 0);
    const auto size = static_cast<size_t>(lElementSize_GS(type));
    minimum->assign(low, size);
    maximum->assign(high, size);
    Destr_PG(pager);
  }
};

TEST_F(RangeTest, DummiesOnlyAndSingleValuesAtTheEndsOfEachType) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    GS_TYPE type;
    std::string value;  // empty: the pager holds dummies only
    std::string expected;  // empty: both extremes are the dummy
  } cases[] = {
      {kChar_GS, "", ""},
      {kUShort_GS, "", ""},
      {kShort_GS, "", ""},
      {kLong_GS, "", ""},
      {kFloat_GS, "", ""},
      {kDouble_GS, "", ""},
      {kUChar_GS, "", ""},
      {kULong_GS, "", ""},
      {kXLong_GS, "", ""},
      {kUXLong_GS, "", ""},
      // The largest value of a type and the smallest below its dummy count.
      {kChar_GS, Of<int8_t>(127), Of<int8_t>(127)},
      {kChar_GS, Of<int8_t>(-128), Of<int8_t>(-128)},
      {kChar_GS, Of<int8_t>(-126), Of<int8_t>(-126)},
      {kUChar_GS, Of<uint8_t>(254), Of<uint8_t>(254)},
      {kUChar_GS, Of<uint8_t>(0), Of<uint8_t>(0)},
      {kUShort_GS, Of<uint16_t>(65534), Of<uint16_t>(65534)},
      {kShort_GS, Of<int16_t>(-32768), Of<int16_t>(-32768)},
      {kShort_GS, Of<int16_t>(32767), Of<int16_t>(32767)},
      {kLong_GS, Of<int32_t>(std::numeric_limits<int32_t>::min()), Of<int32_t>(std::numeric_limits<int32_t>::min())},
      {kLong_GS, Of<int32_t>(2147483647), Of<int32_t>(2147483647)},
      {kFloat_GS, Of<float>(1.0e32f), Of<float>(1.0e32f)},
      {kFloat_GS, Of<float>(-9.5e31f), Of<float>(-9.5e31f)},
      {kFloat_GS, Of<float>(nan), ""},
      {kDouble_GS, Of<double>(1.0e32), Of<double>(1.0e32)},
      {kDouble_GS, Of<double>(-9.5e31), Of<double>(-9.5e31)},
      {kULong_GS, Of<uint32_t>(4294967294u), Of<uint32_t>(4294967294u)},
      {kXLong_GS, Of<int64_t>(std::numeric_limits<int64_t>::max()), Of<int64_t>(std::numeric_limits<int64_t>::max())},
      {kXLong_GS, Of<int64_t>(std::numeric_limits<int64_t>::min() + 1),
       Of<int64_t>(std::numeric_limits<int64_t>::min() + 1)},
      {kUXLong_GS, Of<uint64_t>(~uint64_t{1}), Of<uint64_t>(~uint64_t{1})},
  };
  for (int16_t inMemory : {1, 0}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << oracle::Hex(c.value.data(), c.value.size()) << " memory " << inMemory);
      std::string minimum, maximum;
      RangeOfOne(c.type, c.value, inMemory, &minimum, &maximum);
      const std::string expected = c.expected.empty() ? DummyOf(c.type) : c.expected;
      EXPECT_EQ(minimum, expected);
      EXPECT_EQ(maximum, expected);
    }
  }
}

// Random values and dummies over several blobs of a 3-D pager whose
// extents end inside blocks (its padding holds dummies): the range is that
// of the values written, in the element type.
template <typename T>
void CheckSpread(RangeTest *test, GS_TYPE type, std::mt19937_64 &random, int16_t inMemory) {
  SCOPED_TRACE(testing::Message() << "type " << type << " memory " << inMemory);
  const int32_t slices = 3, rows = 61, columns = 97;
  PG *pager = test->Pager(slices, rows, columns, type, inMemory);
  ASSERT_NE(pager, nullptr);
  ASSERT_EQ(sDummy_PG(pager), 0);
  VV *line = test->Vector(type, columns);
  T low = 0, high = 0;
  bool any = false;
  for (int32_t z = 0; z < slices; ++z) {
    for (int32_t y = 0; y < rows; ++y) {
      std::vector<T> values(static_cast<size_t>(columns));
      for (T &v : values) {
        // Values from a narrow band, so that the extremes are not those of
        // the type; one in eight a dummy.
        const uint64_t r = random();
        if (r % 8 == 0) {
          Dummy_GS(&v, type);
          continue;
        }
        v = static_cast<T>(static_cast<int64_t>(r % 200) - (std::is_signed_v<T> ? 100 : 0));
        if (!any || v < low) low = v;
        if (!any || v > high) high = v;
        any = true;
      }
      ASSERT_EQ(Setr_VV(line, 0, columns, values.data(), type), 0);
      ASSERT_EQ(sWriteZY3_PG(pager, z, y, 0, columns, line), 0);
    }
  }
  T minimum{}, maximum{};
  EXPECT_EQ(sRange_PG(pager, &minimum, &maximum), 0);
  EXPECT_EQ(minimum, low);
  EXPECT_EQ(maximum, high);
  Destr_VV(line);
  Destr_PG(pager);
}

TEST_F(RangeTest, ValuesSpreadOverTheBlobsOfA3DPager) {
  std::mt19937_64 random(20261214);
  for (int16_t inMemory : {1, 0}) {
    CheckSpread<int8_t>(this, kChar_GS, random, inMemory);
    CheckSpread<uint16_t>(this, kUShort_GS, random, inMemory);
    CheckSpread<int16_t>(this, kShort_GS, random, inMemory);
    CheckSpread<int32_t>(this, kLong_GS, random, inMemory);
    CheckSpread<float>(this, kFloat_GS, random, inMemory);
    CheckSpread<double>(this, kDouble_GS, random, inMemory);
    CheckSpread<uint8_t>(this, kUChar_GS, random, inMemory);
    CheckSpread<uint32_t>(this, kULong_GS, random, inMemory);
    CheckSpread<int64_t>(this, kXLong_GS, random, inMemory);
    CheckSpread<uint64_t>(this, kUXLong_GS, random, inMemory);
  }
}

TEST_F(RangeTest, ARefusedLockOrAStopFailsTheRange) {
  PG *pager = Pager(1, 300, 300, kShort_GS, 0);
  ASSERT_EQ(sDummy_PG(pager), 0);
  const int16_t value = 12;
  ASSERT_EQ(PutE_PG(pager, 0, 0, &value), 0);
  HookRecorder recorder;
  recorder.Attach(pager);
  for (int32_t granted : {0, 5, 17}) {
    SCOPED_TRACE(granted);
    recorder.events.clear();
    recorder.locksLeft = granted;
    int16_t minimum = 0, maximum = 0;
    EXPECT_EQ(sRange_PG(pager, &minimum, &maximum), 1);
    EXPECT_EQ(LastError(), 21204);
    EXPECT_EQ(LastFunction(), "sRange_PG");
    EXPECT_NE(LastMessage().find("Unable to lock block"), std::string::npos) << LastMessage();
    EXPECT_EQ(recorder.Held(), 0);
  }
  recorder.locksLeft = -1;
  for (int32_t checks : {0, 1}) {
    StopAfter(checks);
    int16_t minimum = 0, maximum = 0;
    EXPECT_EQ(sRange_PG(pager, &minimum, &maximum), 1);
    EXPECT_EQ(recorder.Held(), 0);
  }
  NoStop();
  int16_t minimum = 0, maximum = 0;
  EXPECT_EQ(sRange_PG(pager, &minimum, &maximum), 0);
  EXPECT_EQ(minimum, 12);
  EXPECT_EQ(maximum, 12);
  recorder.Detach(pager);
  Destr_PG(pager);
}

}  // namespace
