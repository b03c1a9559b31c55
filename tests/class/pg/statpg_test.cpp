// Statistics of a pager: the base (kept, first valid element in block
// order, none for a pager of dummies), the skipped dummies of each type,
// padding, a stop after some blobs, two runs into one accumulator, kept
// values, refused locks and a worker that cannot be made; and, for every
// element type, the statistics and the range against GDAL's exact
// statistics of a MEM dataset over the same values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "../gs/python_oracle.h"
#include "gs/gs_convert.h"
#include "gs/gs_types.h"
#include "pg/statpg.h"
#include "pg_fixture.h"
#include "st/st.h"

namespace {

class StatPagerTest : public PagerTest {
protected:
  // Creates an accumulator on the fixture's ap_. A null result records a non-fatal failure but is
  // still returned, so the caller carries on with it.
  ST *Accumulator() {
    ST *st = hCreat_ST(ap_);
    EXPECT_NE(st, nullptr);
    return st;
  }
  // A pager of dummies.
  PG *Empty(int32_t rows, int32_t columns, GS_TYPE type, int16_t inMemory = 1) {
    // sDummy_PG sets every cell to the type's dummy, so only the cells a test puts afterwards can
    // reach the statistics.
    PG *pager = Pager(1, rows, columns, type, inMemory);
    EXPECT_EQ(sDummy_PG(pager), 0);
    return pager;
  }
  // T must have the pager's element size, since PutE_PG copies one element from the address of
  // this by-value copy.
  template <typename T>
  void Put(PG *pager, int32_t row, int32_t column, T value) {
    ASSERT_EQ(PutE_PG(pager, row, column, &value), 0);
  }
  // Writes values row by row into slice z of a pager.
  template <typename T>
  void Fill(PG *pager, int32_t z, const std::vector<T> &values) {
    // values holds rows × columns elements in row-major order. Each row is copied into one reused
    // vector and written to slice z, and the vector is freed at the end.
    const int32_t columns = pager->columns;
    VV *line = Vector(pager->elementType, columns);
    for (int32_t y = 0; y < pager->rows; ++y) {
      ASSERT_EQ(Setr_VV(line, 0, columns, values.data() + static_cast<size_t>(y) * columns, pager->elementType), 0);
      ASSERT_EQ(sWriteZY3_PG(pager, z, y, 0, columns, line), 0);
    }
    Destr_VV(line);
  }
};

// A pager holding only dummies gives no base and leaves items and dummies at 0. The minimum stays
// at GS_R8MX and the maximum at GS_R8MN, so the first real datum replaces both.
TEST_F(StatPagerTest, APagerOfDummiesSetsNoBaseAndAddsNothing) {
  for (GS_TYPE type : {kChar_GS, kFloat_GS, kUXLong_GS}) {
    SCOPED_TRACE(type);
    PG *pager = Empty(300, 300, type, 0);
    ST *st = Accumulator();
    EXPECT_EQ(dBase_PG(pager), GS_R8DM);
    EXPECT_EQ(sStatistics_PG(pager, st), 0);
    EXPECT_EQ(st->baseSet, 0);
    EXPECT_EQ(st->items, 0);
    EXPECT_EQ(st->dummies, 0);
    EXPECT_EQ(st->minimum, GS_R8MX);
    EXPECT_EQ(st->maximum, GS_R8MN);
    // The next data decide the base.
    ASSERT_EQ(sData_ST(st, 4.0), 0);
    EXPECT_EQ(st->base, 4.0);
    Destr_ST(st);
    Destr_PG(pager);
  }
}

TEST_F(StatPagerTest, ABaseAlreadySetIsKept) {
  PG *pager = Empty(50, 70, kShort_GS);
  Put<int16_t>(pager, 0, 0, 10);
  Put<int16_t>(pager, 49, 69, -4);
  Put<int16_t>(pager, 20, 30, 3);
  ST *st = Accumulator();
  // The base is set before the run, and sStatistics_PG keeps it even though the pager's own first
  // value is 10.
  SetBase_ST(st, 7.5);
  EXPECT_EQ(dBase_PG(pager), 10.0);
  EXPECT_EQ(sStatistics_PG(pager, st), 0);
  EXPECT_EQ(st->base, 7.5);
  EXPECT_EQ(st->items, 3);
  // The sums are taken relative to the base: -13.5 for sum1 and 158.75 for sum2.
  EXPECT_DOUBLE_EQ(st->sum1, (10 - 7.5) + (-4 - 7.5) + (3 - 7.5));
  EXPECT_DOUBLE_EQ(st->sum2, 2.5 * 2.5 + 11.5 * 11.5 + 4.5 * 4.5);
  Destr_ST(st);
  Destr_PG(pager);
}

// Each put below places a valid cell earlier in block order than the ones before it, so dBase_PG
// moves to it. The NaN at (0, 0) comes first of all but is never chosen.
TEST_F(StatPagerTest, TheBaseIsTheFirstValidElementInBlockOrder) {
  // Float blocks are 32 x 32 cells and blobs 128 x 128: column 200 lies in
  // the second blob.
  PG *pager = Empty(300, 300, kFloat_GS);
  // With 32-wide blocks and 128-wide blobs, column 200 lies in columns 128..255, the second blob.
  ASSERT_EQ(pager->blockWidth, 32);
  ASSERT_EQ(pager->blobWidth, 128);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Put<float>(pager, 0, 200, 9.0f);
  EXPECT_EQ(dBase_PG(pager), 9.0) << "a later blob";
  Put<float>(pager, 5, 3, 2.0f);
  EXPECT_EQ(dBase_PG(pager), 2.0) << "block 0, not at its first cell";
  Put<float>(pager, 0, 31, 6.0f);
  EXPECT_EQ(dBase_PG(pager), 6.0) << "row 0 of block 0 comes first";
  Put<float>(pager, 0, 0, nan);
  EXPECT_EQ(dBase_PG(pager), 6.0) << "a NaN is no base";
  ST *st = Accumulator();
  EXPECT_EQ(sStatistics_PG(pager, st), 0);
  EXPECT_EQ(st->base, 6.0);
  EXPECT_EQ(st->items, 3);
  // Only the NaN is counted as a dummy. The dummies written by sDummy_PG into unused cells are not
  // counted.
  EXPECT_EQ(st->dummies, 1) << "the NaN; the dummies of empty cells are not counted";
  EXPECT_EQ(st->minimum, 2.0);
  EXPECT_EQ(st->maximum, 9.0);
  Destr_ST(st);
  Destr_PG(pager);
}

// In each row the first value is the type's dummy and is skipped. The remaining values show that
// unsigned extremes are read as large positives, not as negatives.
TEST_F(StatPagerTest, EachTypesDummyIsSkippedAndTheLargestUnsignedValuesStayPositive) {
  const struct {
    GS_TYPE type;
    std::vector<uint64_t> bits;  // cells of row 0, as the element's bits
    int64_t items;
    double minimum, maximum, sum;
  } cases[] = {
      {kUChar_GS, {255, 254, 0, 255}, 2, 0, 254, 254},
      {kUShort_GS, {65535, 65534, 1}, 2, 1, 65534, 65535},
      {kULong_GS, {4294967295u, 4294967294u, 0, 2147483648u}, 3, 0, 4294967294.0, 6442450942.0},
      {kUXLong_GS, {~uint64_t{0}, ~uint64_t{0} - 2047, 3}, 2, 3, 18446744073709549568.0, 18446744073709549571.0},
      {kChar_GS, {0x81, 0x80, 0x7F}, 2, -128, 127, -1},
      {kXLong_GS, {uint64_t{1} << 63, (uint64_t{1} << 63) + 1}, 1, -9223372036854775807.0, -9223372036854775807.0,
       -9223372036854775807.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    PG *pager = Empty(3, 300, c.type);
    for (size_t i = 0; i < c.bits.size(); ++i) {
      ASSERT_EQ(PutE_PG(pager, 0, static_cast<int32_t>(i), &c.bits[i]), 0);  // little-endian: the low bytes
    }
    ST *st = Accumulator();
    EXPECT_EQ(sStatistics_PG(pager, st), 0);
    EXPECT_EQ(st->items, c.items);
    EXPECT_EQ(st->dummies, 0);
    EXPECT_EQ(st->minimum, c.minimum);
    EXPECT_EQ(st->maximum, c.maximum);
    // The mean is rebuilt as base + sum1 / items and must equal the expected mean exactly.
    EXPECT_EQ(st->base + st->sum1 / static_cast<double>(st->items), c.sum / static_cast<double>(c.items));
    Destr_ST(st);
    Destr_PG(pager);
  }
}

TEST_F(StatPagerTest, PaddingNeverReachesTheAccumulator) {
  // A 3-D pager whose extents end inside blocks and blobs.
  PG *pager = Pager(5, 37, 53, kDouble_GS, 0);
  // The blob grid is wider than 53 columns, so padding cells exist. They must not be counted: 5 ×
  // 37 × 53 = 9805 items, with mean (1 + 2 + 3 + 4 + 5) / 5 = 3.
  ASSERT_GT(int64_t{pager->blobsX} * pager->blobWidth, 53);
  for (int32_t z = 0; z < 5; ++z) Fill(pager, z, std::vector<double>(37 * 53, 1.0 + z));
  ST *st = Accumulator();
  EXPECT_EQ(sStatistics_PG(pager, st), 0);
  EXPECT_EQ(st->items, 5 * 37 * 53);
  EXPECT_EQ(st->dummies, 0);
  EXPECT_DOUBLE_EQ(st->base + st->sum1 / static_cast<double>(st->items), 3.0);
  Destr_ST(st);
  Destr_PG(pager);
}

TEST_F(StatPagerTest, AStopKeepsTheBlobsDoneAndTwoRunsAddUp) {
  // 128 rows by 256 columns of Float: two blobs of 128 x 128 cells.
  PG *pager = Pager(1, 128, 256, kFloat_GS, 0);
  ASSERT_EQ(pager->blobCount, 2u);
  std::vector<float> values(128 * 256);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 1000) * 0.25f;
  Fill(pager, 0, values);
  bool sawOneBlob = false;
  // The stop is moved later on each pass until a run completes. A stopped run keeps either nothing
  // or one whole blob of 128 × 128 items, never part of a blob.
  for (int32_t checks = 0; checks < 8; ++checks) {
    SCOPED_TRACE(checks);
    StopAfter(checks);
    ST *st = Accumulator();
    const int16_t status = sStatistics_PG(pager, st);
    NoStop();
    if (status == 0) {
      EXPECT_EQ(st->items, 128 * 256);
      Destr_ST(st);
      break;
    }
    EXPECT_TRUE(st->items == 0 || st->items == 128 * 128) << st->items;
    sawOneBlob = sawOneBlob || st->items == 128 * 128;
    Destr_ST(st);
  }
  EXPECT_TRUE(sawOneBlob);

  // The second run into "twice" reuses the base set by its first run. Because the sums are
  // relative to that same base, they exactly double, while minimum and maximum are unchanged.
  ST *once = Accumulator();
  ST *twice = Accumulator();
  ASSERT_EQ(sStatistics_PG(pager, once), 0);
  ASSERT_EQ(sStatistics_PG(pager, twice), 0);
  ASSERT_EQ(sStatistics_PG(pager, twice), 0);
  EXPECT_EQ(twice->items, 2 * once->items);
  EXPECT_EQ(twice->base, once->base);
  EXPECT_DOUBLE_EQ(twice->sum1, 2 * once->sum1);
  EXPECT_DOUBLE_EQ(twice->sum2, 2 * once->sum2);
  EXPECT_EQ(twice->minimum, once->minimum);
  EXPECT_EQ(twice->maximum, once->maximum);
  Destr_ST(once);
  Destr_ST(twice);
  Destr_PG(pager);
}

TEST_F(StatPagerTest, AnAccumulatorThatKeepsItsValuesGetsEveryValidCell) {
  PG *pager = Empty(40, 300, kLong_GS);
  // Columns 0, 7, …, 294 give 43 cells, spread over rows c % 40, holding the values i × 7 - 100.
  for (int32_t c = 0; c < 300; c += 7) Put<int32_t>(pager, c % 40, c, c - 100);
  ST *st = Accumulator();
  st->keep = 1;
  EXPECT_EQ(sStatistics_PG(pager, st), 0);
  EXPECT_EQ(st->items, 43);
  ASSERT_EQ(Len_VV(st->values), 43);
  std::vector<double> kept(43);
  ASSERT_EQ(Getr_VV(st->values, 0, 43, kept.data(), kDouble_GS), 0);
  // The values are kept in block order, not column order, so they are sorted before being
  // compared.
  std::sort(kept.begin(), kept.end());
  for (int32_t i = 0; i < 43; ++i) EXPECT_EQ(kept[i], i * 7 - 100);
  Destr_ST(st);
  Destr_PG(pager);
}

TEST_F(StatPagerTest, ARefusedLockOrAWorkerThatCannotBeMadeFails) {
  PG *pager = Empty(300, 300, kUShort_GS, 0);
  Put<uint16_t>(pager, 299, 299, 5);
  HookRecorder recorder;
  recorder.Attach(pager);
  // After every refused lock, wherever it falls, the run fails with 21204 and holds no lock.
  for (int32_t granted : {0, 3, 20}) {
    SCOPED_TRACE(granted);
    recorder.events.clear();
    recorder.locksLeft = granted;
    ST *st = Accumulator();
    EXPECT_EQ(sStatistics_PG(pager, st), 1);
    EXPECT_EQ(LastError(), 21204);
    EXPECT_EQ(recorder.Held(), 0);
    Destr_ST(st);
  }
  // The base scan reads past block 0 (dummies only), through the hooks.
  recorder.locksLeft = 0;
  EXPECT_EQ(dBase_PG(pager), GS_R8DM);
  EXPECT_EQ(LastError(), 21204);
  EXPECT_EQ(LastFunction(), "dBase_PG");
  EXPECT_EQ(recorder.Held(), 0);
  recorder.locksLeft = -1;
  recorder.Detach(pager);

  // A histogram layout that no worker copy can allocate: the start step
  // fails and frees its accumulator (the pool reports any block left).
  ST *st = Accumulator();
  // A valid histogram is set first. Its bin count is then raised so that each worker copy's
  // counts, 8 bytes per bin, exceed what can be allocated.
  ASSERT_EQ(sHistogram_ST(st, 0, 1, 4), 0);
  const int32_t bins = st->bins;
  st->bins = 30000000;  // 240 MB of counts: above the pool's limit for one block
  EXPECT_EQ(sStatistics_PG(pager, st), 1);
  st->bins = bins;
  // The failed start adds nothing. After the bin count is restored, the same accumulator counts
  // the single value 5.
  EXPECT_EQ(st->items, 0);
  EXPECT_EQ(sStatistics_PG(pager, st), 0);
  EXPECT_EQ(st->items, 1);
  Destr_ST(st);
  Destr_PG(pager);
}

// ---------------------------------------------------------------- GDAL

// Values of the type with one in twenty the dummy (and, for the floating
// types, one in fifty NaN): normal values for the floating types, any bits
// for the integer types.
template <typename T>
std::string RandomGrid(std::mt19937_64 &random, size_t n, GS_TYPE type) {
  std::vector<T> values(n);
  std::uniform_int_distribution<int> pick(0, 99);
  std::normal_distribution<double> normal(37.0, 1500.0);
  // Five picks in a hundred become the dummy. For floating types, two more become NaN.
  for (T &v : values) {
    const int p = pick(random);
    if (p < 5) {
      Dummy_GS(&v, type);
    } else if constexpr (std::is_floating_point_v<T>) {
      v = p < 7 ? std::numeric_limits<T>::quiet_NaN() : static_cast<T>(normal(random));
    } else {
      const uint64_t bits = random();
      std::memcpy(&v, &bits, sizeof v);
      // Random integer bits that happen to equal the dummy are turned into 0, so dummies appear
      // only where they were picked.
      if (sCheckDummy_GS(&v, type)) v = 0;
    }
  }
  return std::string(reinterpret_cast<const char *>(values.data()), n * sizeof(T));
}

TEST_F(StatPagerTest, StatisticsAndRangeOfEveryTypeMatchGdal) {
  // 25 x 400 cells: several blobs across for every type, and a count that
  // GDAL's valid percentage gives exactly.
  const int32_t rows = 25, columns = 400;
  const size_t n = static_cast<size_t>(rows) * columns;
  std::mt19937_64 random(20261214);
  std::vector<std::string> grids, lines;
  // The type codes 0..9 are walked by casting, and the default branch takes code 9 (unsigned
  // 64-bit). Each line sent to the oracle reads "type rows columns hex".
  for (int32_t t = 0; t <= 9; ++t) {
    const auto type = static_cast<GS_TYPE>(t);
    std::string grid;
    switch (type) {
      case kChar_GS: grid = RandomGrid<int8_t>(random, n, type); break;
      case kUShort_GS: grid = RandomGrid<uint16_t>(random, n, type); break;
      case kShort_GS: grid = RandomGrid<int16_t>(random, n, type); break;
      case kLong_GS: grid = RandomGrid<int32_t>(random, n, type); break;
      case kFloat_GS: grid = RandomGrid<float>(random, n, type); break;
      case kDouble_GS: grid = RandomGrid<double>(random, n, type); break;
      case kUChar_GS: grid = RandomGrid<uint8_t>(random, n, type); break;
      case kULong_GS: grid = RandomGrid<uint32_t>(random, n, type); break;
      case kXLong_GS: grid = RandomGrid<int64_t>(random, n, type); break;
      default: grid = RandomGrid<uint64_t>(random, n, type); break;
    }
    lines.push_back(std::to_string(t) + " " + std::to_string(rows) + " " + std::to_string(columns) + " " +
                    oracle::Hex(grid.data(), grid.size()));
    grids.push_back(std::move(grid));
  }
  const std::vector<std::string> answers = IsolatedTest::Python(TestFile("pg/statpg_oracle.py"), lines);
  ASSERT_EQ(answers.size(), grids.size());
  for (int32_t t = 0; t <= 9; ++t) {
    const auto type = static_cast<GS_TYPE>(t);
    for (int16_t inMemory : {1, 0}) {
      SCOPED_TRACE(testing::Message() << "type " << t << " memory " << inMemory);
      std::istringstream answer(answers[t]);
      int64_t count = 0;
      double minimum = 0, maximum = 0, mean = 0, deviation = 0;
      // Each answer holds the count, minimum, maximum, mean and deviation, in that order.
      ASSERT_TRUE(answer >> count >> minimum >> maximum >> mean >> deviation) << answers[t];
      PG *pager = Pager(1, rows, columns, type, inMemory);
      // The grid must span several blobs across, so that the combining of blobs is exercised for
      // every type.
      ASSERT_GT(pager->blobsX, 1);
      const int32_t size = lElementSize_GS(type);
      VV *line = Vector(type, columns);
      for (int32_t y = 0; y < rows; ++y) {
        ASSERT_EQ(Setr_VV(line, 0, columns, grids[t].data() + static_cast<size_t>(y) * columns * size, type), 0);
        ASSERT_EQ(WriteY_PG(pager, y, 0, columns, line), 0);
      }
      Destr_VV(line);
      ST *st = Accumulator();
      ASSERT_EQ(sStatistics_PG(pager, st), 0);
      const double items = static_cast<double>(st->items);
      EXPECT_EQ(st->items, count);
      EXPECT_EQ(st->minimum, minimum);
      EXPECT_EQ(st->maximum, maximum);
      // The tolerance scales with the larger of the deviation and the mean's magnitude, so values
      // near ±1e19 for 64-bit integers are judged relatively.
      const double spread = std::max(deviation, std::fabs(mean));
      EXPECT_NEAR(st->base + st->sum1 / items, mean, 1e-9 * spread);
      // The population deviation comes from the sums about the base, as sqrt((sum2 - sum1² / n) /
      // n), which does not depend on the base chosen.
      EXPECT_NEAR(std::sqrt((st->sum2 - st->sum1 * st->sum1 / items) / items), deviation, 1e-8 * spread);
      unsigned char low[8], high[8];
      ASSERT_EQ(sRange_PG(pager, low, high), 0);
      // The range bytes are converted to double so they can be compared with GDAL's minimum and
      // maximum.
      EXPECT_EQ(dConvert_GS(low, type), minimum);
      EXPECT_EQ(dConvert_GS(high, type), maximum);
      Destr_ST(st);
      Destr_PG(pager);
    }
  }
}

}  // namespace
