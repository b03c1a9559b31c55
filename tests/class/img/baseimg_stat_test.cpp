// Statistics and range of a file-backed image read through its driver:
// dummies only, a kept base, the unsigned types, a stop after some lines,
// two runs into one accumulator; the kept range "ZMIN"/"ZMAX" (both, one
// missing), narrow and empty ranges, the pager's range, scaled stored
// values and the progress of the driver scan.
#include <cmath>
#include <string>
#include <vector>

#include "baseimg_data_fixture.h"
#include "img/baseimg_stat.h"
#include "pg/pg.h"
#include "st/st.h"

namespace {

class BaseImgStatTest : public BaseImgTest {
protected:
  ST *Accumulator() {
    ST *st = hCreat_ST(ap_);
    EXPECT_NE(st, nullptr);
    return st;
  }
  IMG *Image(const std::string &name, GS_TYPE type, int32_t nx, int32_t ny, const std::vector<double> &values,
             XGD_SCALE scale = {0, 1}) {
    const std::string file = Path(name);
    WriteGrid(file, type, nx, ny, values, scale);
    IMG *img = Open(file + "(TST)", type, 0);
    EXPECT_NE(img, nullptr) << CheckTopErr_AP(ap_);
    return img;
  }
};

TEST_F(BaseImgStatTest, AGridOfDummiesAddsNothingAndSucceeds) {
  IMG *img = Image("d.raw", kFloat_GS, 3, 4, std::vector<double>(12, GS_R8DM));
  ST *st = Accumulator();
  EXPECT_EQ(sStatistics_BASEIMG(Base(img), st), 0);
  EXPECT_EQ(st->items, 0);
  EXPECT_EQ(st->dummies, 12);
  EXPECT_EQ(st->minimum, GS_R8MX);
  EXPECT_EQ(st->maximum, GS_R8MN);
  Destr_ST(st);
}

// The base is 0 for an accumulator without one, and a base already set
// stays; the unsigned types count their largest values as positive.
TEST_F(BaseImgStatTest, TheBaseIsZeroUnlessOneIsKeptAndUnsignedValuesStayPositive) {
  IMG *img = Image("u.raw", kULong_GS, 2, 2, {4294967294.0, 1, GS_R8DM, 3});
  ST *st = Accumulator();
  ASSERT_EQ(sStatistics_BASEIMG(Base(img), st), 0);
  EXPECT_EQ(st->baseSet, 1);
  EXPECT_EQ(st->base, 0.0);
  EXPECT_EQ(st->items, 3);
  EXPECT_EQ(st->dummies, 1);
  EXPECT_EQ(st->maximum, 4294967294.0);
  EXPECT_EQ(st->sum1, 4294967298.0);
  Destr_ST(st);

  st = Accumulator();
  SetBase_ST(st, 5.0);
  ASSERT_EQ(sStatistics_BASEIMG(Base(img), st), 0);
  EXPECT_EQ(st->base, 5.0);
  EXPECT_EQ(st->sum1, 4294967298.0 - 15.0);
  Destr_ST(st);
}

// A stop keeps the lines done; two runs into one accumulator add up.
TEST_F(BaseImgStatTest, AStopKeepsTheLinesDoneAndTwoRunsAddUp) {
  const int32_t nx = 4, ny = 30;
  std::vector<double> values(size_t(nx * ny));
  for (size_t i = 0; i < values.size(); ++i) values[i] = double(i % 17) - 3.5;
  IMG *img = Image("s.raw", kDouble_GS, nx, ny, values);
  BASEIMG *b = Base(img);
  StopAfter(5);
  ST *st = Accumulator();
  EXPECT_EQ(sStatistics_BASEIMG(b, st), 1);
  NoStop();
  EXPECT_GT(st->items, 0);
  EXPECT_LT(st->items, nx * ny);
  EXPECT_EQ(st->items % nx, 0);
  Destr_ST(st);

  ST *once = Accumulator();
  ST *twice = Accumulator();
  ASSERT_EQ(sStatistics_BASEIMG(b, once), 0);
  ASSERT_EQ(sStatistics_BASEIMG(b, twice), 0);
  ASSERT_EQ(sStatistics_BASEIMG(b, twice), 0);
  EXPECT_EQ(once->items, nx * ny);
  EXPECT_EQ(twice->items, 2 * once->items);
  EXPECT_DOUBLE_EQ(twice->sum2, 2 * once->sum2);
  EXPECT_EQ(twice->minimum, -3.5);
  EXPECT_EQ(twice->maximum, 12.5);
  Destr_ST(once);
  Destr_ST(twice);
  EXPECT_EQ(sQueryPG_BASEIMG(b), 0);
}

// Slot 47 takes the pager when the image holds one, the lines otherwise;
// both give the same statistics.
TEST_F(BaseImgStatTest, TheStatisticsSlotUsesThePagerWhenThereIsOne) {
  std::vector<double> values;
  for (int i = 0; i < 60; ++i) values.push_back(i % 7 == 0 ? GS_R8DM : i * 0.75 - 9);
  IMG *img = Image("p.raw", kFloat_GS, 6, 10, values);
  BASEIMG *b = Base(img);
  ST *lines = Accumulator();
  ASSERT_EQ(sComputeST_BASEIMG(b, lines), 0);
  ASSERT_NE(hGethPG_BASEIMG(b), nullptr);
  ST *pager = Accumulator();
  ASSERT_EQ(sComputeST_BASEIMG(b, pager), 0);
  ST_INFO a{}, c{};
  Get_ST(lines, &a);
  Get_ST(pager, &c);
  EXPECT_EQ(a.items, c.items);
  EXPECT_EQ(a.minimum, c.minimum);
  EXPECT_EQ(a.maximum, c.maximum);
  EXPECT_DOUBLE_EQ(a.mean, c.mean);
  EXPECT_NEAR(a.deviation, c.deviation, 1e-12 * a.deviation);
  Destr_ST(lines);
  Destr_ST(pager);
}

TEST_F(BaseImgStatTest, AKeptRangeAnswersAndAMissingHalfIsComputedAgain) {
  IMG *img = Image("k.raw", kShort_GS, 3, 1, {4, -2, 9});
  BASEIMG *b = Base(img);
  double lo = 0, hi = 0;
  SetParmD_BASEIMG(b, "ZMIN", 5);
  SetParmD_BASEIMG(b, "ZMAX", 5);
  ASSERT_EQ(sRange_BASEIMG(b, &lo, &hi), 0);
  EXPECT_EQ(lo, 5);
  EXPECT_EQ(hi, 6);
  EXPECT_EQ(dGetParm_BASEIMG(b, "ZMAX"), 5);  // not rewritten

  Close(img);
  img = Image("m.raw", kShort_GS, 3, 1, {4, -2, 9});
  b = Base(img);
  SetParmD_BASEIMG(b, "ZMIN", 5);
  ASSERT_EQ(sRange_BASEIMG(b, &lo, &hi), 0);
  EXPECT_EQ(lo, -2);
  EXPECT_EQ(hi, 9);
  EXPECT_EQ(dGetParm_BASEIMG(b, "ZMIN"), -2);
  EXPECT_EQ(dGetParm_BASEIMG(b, "ZMAX"), 9);
}

// Limits and widening of computed ranges.
TEST_F(BaseImgStatTest, RangesAreLimitedAndWidened) {
  struct Case {
    const char *what;
    GS_TYPE type;
    std::vector<double> values;
    bool pager;
    double lo, hi;
  } cases[] = {
      {"a constant grid", kDouble_GS, {3.25, 3.25, GS_R8DM}, false, 3.25, 4.25},
      {"a range narrower than 1e-30", kDouble_GS, {1e-31, 0, 5e-31}, false, 0, 1},
      {"no valid value through the driver", kFloat_GS, {GS_R8DM, GS_R8DM, GS_R8DM}, false, 1e32, 1e32},
      {"no valid value in the pager", kFloat_GS, {GS_R8DM, GS_R8DM, GS_R8DM}, true, -9e31, -9e31},
      {"the pager's range", kLong_GS, {-7, 2147483000.0, GS_R8DM}, true, -7, 2147483000.0},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    IMG *img = Image("r" + std::to_string(n++) + ".raw", c.type, 3, 1, c.values);
    BASEIMG *b = Base(img);
    if (c.pager) {
      ASSERT_NE(hGethPG_BASEIMG(b), nullptr);
    }
    double lo = 0, hi = 0;
    ASSERT_EQ(sRange_BASEIMG(b, &lo, &hi), 0);
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
    EXPECT_EQ(dGetParm_BASEIMG(b, "ZMIN"), c.lo);
    Close(img);
  }
}

// The driver scan reads stored values and gives image values; it reports
// lines 0, 10, 20 of its count and stops on request without keeping
// anything.
TEST_F(BaseImgStatTest, TheDriverScanConvertsReportsEveryTenthLineAndStops) {
  std::vector<double> values;
  for (int i = 0; i < 25; ++i) values.push_back(i == 3 ? GS_R8DM : i * 4 - 20);
  IMG *img = Image("v.raw", kShort_GS, 1, 25, values, {100, 4});
  BASEIMG *b = Base(img);
  // A Double image over the scaled grid converts; the Short image above
  // keeps the stored numbers and reports the scaling.
  Close(img);
  img = Open(Path("v.raw") + "(TST)", kDouble_GS, 0);
  ASSERT_NE(img, nullptr) << opened_;
  b = Base(img);
  ASSERT_EQ(sOptKX_BASEIMG(b, 1), 0);
  RecordProgress();
  double lo = 0, hi = 0;
  ASSERT_EQ(sRange_BASEIMG(b, &lo, &hi), 0);
  EXPECT_EQ(counts(), (std::vector<std::pair<int32_t, int32_t>>{{0, 25}, {10, 25}, {20, 25}}));
  EXPECT_EQ(lo, -20 / 4.0 + 100);
  EXPECT_EQ(hi, 76 / 4.0 + 100);

  // Columns chosen on a driver of rows: the scan reads the driver's rows.
  Close(img);
  img = Open(Path("v.raw") + "(TST)", kDouble_GS, 0);
  b = Base(img);
  ASSERT_EQ(sOptKX_BASEIMG(b, -1), 0);
  ASSERT_EQ(sRange_BASEIMG(b, &lo, &hi), 0) << CheckTopErr_AP(ap_);
  EXPECT_EQ(lo, -20 / 4.0 + 100);
  EXPECT_EQ(hi, 76 / 4.0 + 100);
  EXPECT_EQ(sQueryPG_BASEIMG(b), 0);

  Close(img);
  img = Open(Path("v.raw") + "(TST)", kDouble_GS, 0);
  b = Base(img);
  StopAfter(2);
  EXPECT_EQ(sRange_BASEIMG(b, &lo, &hi), 1);
  NoStop();
  EXPECT_EQ(dGetParm_BASEIMG(b, "ZMIN"), GS_R8DM);
}

}  // namespace
