// Data access of the file-backed image: line counts, when the driver is fed
// line by line and when the whole grid moves into the pager (written rows
// out of order, reads after writes on a driver that cannot mix them,
// columns of a row driver, reversed lines), directions, element types,
// single elements, refused writes and writes of exactly the count asked.
#include <string>
#include <vector>

#include "baseimg_data_fixture.h"
#include "pg/pg.h"
#include "st/st.h"

namespace {

class BaseImgDataTest : public BaseImgTest {
protected:
  // A grid of nx by ny Double values row * 100 + column.
  std::string Grid(const std::string &name, int32_t nx, int32_t ny, GS_TYPE type = kDouble_GS) {
    std::vector<double> values;
    for (int32_t y = 0; y < ny; ++y)
      for (int32_t x = 0; x < nx; ++x) values.push_back(y * 100 + x);
    const std::string file = Path(name);
    WriteGrid(file, type, nx, ny, values);
    return file;
  }
  int16_t WriteRow(BASEIMG *b, int32_t y, const std::vector<double> &values, int32_t start = 0, int32_t count = 0) {
    VV *row = Doubles(values);
    const int16_t status = sWriteY_BASEIMG(b, y, start, count, row);
    Destr_VV(row);
    return status;
  }
};

TEST_F(BaseImgDataTest, AReadOfCountZeroRunsToTheEndOfTheLine) {
  const std::string file = Grid("g.raw", 100, 4);
  IMG *img = Open(file + "(TST)", kDouble_GS, 0);
  ASSERT_NE(img, nullptr) << opened_;
  BASEIMG *b = Base(img);
  VV *vv = hCreat_VV(ap_, kDouble_GS, 5);
  struct Case {
    int32_t start, count, length;
    double first;
  } cases[] = {{10, 0, 90, 310}, {0, 0, 100, 300}, {99, 0, 1, 399}, {120, 0, 0, 0}, {5, -3, 0, 0}, {2, 7, 7, 302}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.start);
    ASSERT_EQ(sReadY_BASEIMG(b, 3, c.start, c.count, vv), 0);
    EXPECT_EQ(Len_VV(vv), c.length);
    double first = 0;
    if (c.length) {
      ASSERT_EQ(GetE_VV(vv, 0, &first), 0);
      EXPECT_EQ(first, c.first);
    }
  }
  EXPECT_EQ(sQueryPG_BASEIMG(b), 0);
  Destr_VV(vv);
}

// Rows in order go to a driver with "ORDER_WRITE"; a row out of order moves
// the grid into the pager.
TEST_F(BaseImgDataTest, RowsWrittenInOrderGoStraightToTheDriver) {
  IMG *img = Open(Path("o.raw") + "(TST;order_write=1)", kDouble_GS, 1, 2, 8);
  ASSERT_NE(img, nullptr) << opened_;
  BASEIMG *b = Base(img);
  EXPECT_EQ(b->orderWrite, 1);
  for (int32_t y = 0; y < 3; ++y) ASSERT_EQ(WriteRow(b, y, {double(y), double(y)}), 0);
  EXPECT_EQ(sQueryPG_BASEIMG(b), 0);
  EXPECT_EQ(Trace(b), "start w0 w1 w2 ");
  ASSERT_EQ(WriteRow(b, 5, {5, 5}), 0);
  EXPECT_EQ(sQueryPG_BASEIMG(b), 1);
  EXPECT_EQ(Row(b, 5), (std::vector<double>{5, 5}));
  // The rows already in the grid came into the pager with it and stay.
  EXPECT_EQ(Row(b, 1), (std::vector<double>{1, 1}));
  EXPECT_EQ(Row(b, 4), (std::vector<double>{GS_R8DM, GS_R8DM}));
  const std::string file = Path("o.raw");
  Close(img);
  const std::vector<double> stored = ReadGrid(file);
  EXPECT_EQ(stored[2], 1);
  EXPECT_EQ(stored[10], 5);
}

// "READORWRITE": a row read after a row write makes the pager; without it
// reads and writes alternate on the driver.
TEST_F(BaseImgDataTest, SwitchingFromWritingToReadingNeedsThePagerOnlyWhereTheDriverSaysSo) {
  for (const char *options : {"", ";readorwrite=1"}) {
    SCOPED_TRACE(options);
    const std::string file = Grid(std::string("rw") + options + ".raw", 3, 4);
    IMG *img = Open(file + "(TST" + options + ")", kDouble_GS, 2);
    ASSERT_NE(img, nullptr) << opened_;
    BASEIMG *b = Base(img);
    ASSERT_EQ(WriteRow(b, 0, {7, 8, 9}), 0);
    EXPECT_EQ(Row(b, 1), (std::vector<double>{100, 101, 102}));
    ASSERT_EQ(WriteRow(b, 1, {1, 2, 3}), 0);
    EXPECT_EQ(Row(b, 1), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(sQueryPG_BASEIMG(b), *options ? 1 : 0);
    Close(img);
    const std::vector<double> stored = ReadGrid(file);
    EXPECT_EQ(std::vector<double>(stored.begin(), stored.begin() + 6), (std::vector<double>{7, 8, 9, 1, 2, 3}));
  }
}

TEST_F(BaseImgDataTest, ColumnsOfARowDriverAreServedByThePager) {
  const std::string file = Grid("c.raw", 4, 3);
  IMG *img = Open(file + "(TST)", kDouble_GS, 0);
  ASSERT_NE(img, nullptr) << opened_;
  BASEIMG *b = Base(img);
  EXPECT_EQ(sQueryPG_BASEIMG(b), 0);
  VV *vv = hCreat_VV(ap_, kDouble_GS, 0);
  ASSERT_EQ(sReadX_BASEIMG(b, 2, 1, 0, vv), 0);
  EXPECT_EQ(sQueryPG_BASEIMG(b), 1);
  std::vector<double> column(2);
  ASSERT_EQ(Getr_VV(vv, 0, 2, column.data(), kDouble_GS), 0);
  EXPECT_EQ(column, (std::vector<double>{102, 202}));
  EXPECT_EQ(hGethPG_BASEIMG(b), b->pg);
  Destr_VV(vv);
}

// A column driver: columns straight, rows through the pager.
TEST_F(BaseImgDataTest, AColumnDriverServesColumnsStraightAndRowsThroughThePager) {
  IMG *img = Open(Path("k.raw") + "(TST;onlykx=-1)", kDouble_GS, 1, 3, 2);
  ASSERT_NE(img, nullptr) << opened_;
  BASEIMG *b = Base(img);
  EXPECT_EQ(sQueryKX_BASEIMG(b), -1);
  EXPECT_EQ(lNV_BASEIMG(b), 3);
  EXPECT_EQ(lNE_BASEIMG(b), 2);
  VV *column = Doubles({1, 2});
  for (int32_t x = 0; x < 3; ++x) ASSERT_EQ(sWriteV_BASEIMG(b, x, 0, 0, column), 0);
  EXPECT_EQ(sQueryPG_BASEIMG(b), 0);
  EXPECT_EQ(Trace(b), "start wc0 wc1 wc2 ");
  ASSERT_EQ(sOptKX_BASEIMG(b, 1), 0);
  EXPECT_EQ(lNV_BASEIMG(b), 2);
  EXPECT_EQ(Row(b, 1), (std::vector<double>{2, 2, 2}));
  EXPECT_EQ(sQueryPG_BASEIMG(b), 1);
  Destr_VV(column);
}

TEST_F(BaseImgDataTest, TheElementTypeIsTheImagesOrTheFilesOnRequest) {
  const std::string file = Grid("t.raw", 2, 2, kShort_GS);
  IMG *img = Open(file + "(TST)", kDouble_GS, 0);
  ASSERT_NE(img, nullptr) << opened_;
  EXPECT_EQ(sElementType_BASEIMG(Base(img), 0), kShort_GS);
  EXPECT_EQ(sElementType_BASEIMG(Base(img), 1), kDouble_GS);
}

// Single elements, through the driver and through the pager; an image that
// may not be written refuses them with 24601 like the line writes.
TEST_F(BaseImgDataTest, ElementsAreReadAndWrittenAndRefusedOnAReadOnlyImage) {
  const std::string file = Grid("e.raw", 3, 3, kLong_GS);
  IMG *img = Open(file + "(TST)", kLong_GS, 2);
  ASSERT_NE(img, nullptr) << opened_;
  BASEIMG *b = Base(img);
  int32_t v = 0;
  ASSERT_EQ(sGetE_BASEIMG(b, 2, 1, &v), 0);
  EXPECT_EQ(v, 201);
  v = -8;
  ASSERT_EQ(sSetE_BASEIMG(b, 1, 2, &v), 0);
  EXPECT_EQ(sQueryPG_BASEIMG(b), 0);
  EXPECT_EQ(b->lastAccess, 0);
  EXPECT_EQ(Row(b, 1), (std::vector<double>{100, 101, -8}));
  ASSERT_NE(hGethPG_BASEIMG(b), nullptr);
  v = -9;
  ASSERT_EQ(sSetE_BASEIMG(b, 0, 0, &v), 0);
  ASSERT_EQ(sGetE_BASEIMG(b, 0, 0, &v), 0);
  EXPECT_EQ(v, -9);
  Close(img);
  EXPECT_EQ(ReadGrid(file)[0], -9);
  EXPECT_EQ(ReadGrid(file)[5], -8);

  img = Open(file + "(TST)", kLong_GS, 0);
  ASSERT_NE(img, nullptr) << opened_;
  b = Base(img);
  EXPECT_EQ(sQueryWrite_BASEIMG(b), 0);
  VV *row = Doubles({1, 2, 3});
  struct Refusal {
    const char *what;
    int16_t status;
  } refusals[] = {{"element", sSetE_BASEIMG(b, 0, 0, &v)},
                  {"row", sWriteY_BASEIMG(b, 0, 0, 0, row)},
                  {"column", sWriteX_BASEIMG(b, 0, 0, 0, row)},
                  {"vector", sWriteV_BASEIMG(b, 0, 0, 0, row)}};
  Destr_VV(row);
  for (const Refusal &r : refusals) EXPECT_EQ(r.status, 1) << r.what;
  EXPECT_EQ(Errors(), (std::vector<int16_t>{24601, 24601, 24601, 24601}));
  EXPECT_EQ(b->changed, 0);
}

// The driver path writes exactly count elements from start, inside the
// line; anything else is refused before the driver sees it.
TEST_F(BaseImgDataTest, DriverWritesTakeExactlyTheCountInsideTheLine) {
  const std::string file = Grid("x.raw", 5, 2);
  IMG *img = Open(file + "(TST)", kDouble_GS, 2);
  ASSERT_NE(img, nullptr) << opened_;
  BASEIMG *b = Base(img);
  ASSERT_EQ(WriteRow(b, 0, {-1, -2, -3, -4, -5, -6, -7}, 1, 2), 0);
  ASSERT_EQ(WriteRow(b, 1, {-1}, 2, 3), 0);  // made up with dummies
  EXPECT_EQ(Row(b, 0), (std::vector<double>{0, -1, -2, 3, 4}));
  EXPECT_EQ(Row(b, 1), (std::vector<double>{100, 101, -1, GS_R8DM, GS_R8DM}));
  struct Case {
    int32_t y, start, count;
  } refused[] = {{0, 3, 3}, {0, -1, 2}, {2, 0, 1}, {-1, 0, 1}, {0, 6, 0}, {0, 0, -2}};
  for (const Case &c : refused) {
    SCOPED_TRACE(std::to_string(c.y) + " " + std::to_string(c.start) + " " + std::to_string(c.count));
    ClearErr_AP(ap_);
    EXPECT_EQ(WriteRow(b, c.y, {9, 9, 9, 9, 9, 9}, c.start, c.count), 1);
    EXPECT_EQ(CheckTopErr_AP(ap_), 24605);
  }
  EXPECT_EQ(sQueryPG_BASEIMG(b), 0);
  EXPECT_EQ(Row(b, 0), (std::vector<double>{0, -1, -2, 3, 4}));
}

TEST_F(BaseImgDataTest, QueriesAnswerFromTheImageAndTheDriver) {
  const std::string file = Grid("q.raw", 2, 2);
  IMG *img = Open(file + "(TST;flipwrite=1;render=2)", kDouble_GS, 2);
  ASSERT_NE(img, nullptr) << opened_;
  BASEIMG *b = Base(img);
  EXPECT_EQ(sQueryWritePG_BASEIMG(b), 1);
  ASSERT_EQ(sSetReadWriteMode_BASEIMG(b, 1), 0);
  EXPECT_EQ(sQueryWritePG_BASEIMG(b), 0);
  ASSERT_EQ(sSetReadWriteMode_BASEIMG(b, 2), 0);
  EXPECT_EQ(b->readWriteMode, 0);
  EXPECT_EQ(sQueryRender_BASEIMG(b), 2);
  EXPECT_EQ(dQueryComp_BASEIMG(b), 0.0);
  EXPECT_EQ(lNX_BASEIMG(b), 2);
  EXPECT_EQ(lNY_BASEIMG(b), 2);
}

// Whole grids: a pager into a new grid whose scaling waits for the data,
// and the grid back into a pager.
TEST_F(BaseImgDataTest, WholeGridsMoveBetweenPagerAndGrid) {
  const int32_t nx = 7, ny = 5;
  PG *source = hCreat_PG(ap_, 1, ny, nx, kFloat_GS, 1);
  ASSERT_NE(source, nullptr);
  for (int32_t y = 0; y < ny; ++y)
    for (int32_t x = 0; x < nx; ++x) {
      const float v = (x + y) % 4 == 0 ? GS_R4DM : float(x) * 0.5f - float(y);
      ASSERT_EQ(PutE_PG(source, y, x, &v), 0);
    }
  const std::string file = Path("w.raw");
  IMG *img = Open(file + "(TST;types=2)", kFloat_GS, 1, nx, ny);
  ASSERT_NE(img, nullptr) << opened_;
  ASSERT_EQ(Base(img)->deferredScale, 1);
  ASSERT_EQ(sPGToGrid_BASEIMG(Base(img), source), 0);
  EXPECT_EQ(sQueryPG_BASEIMG(Base(img)), 0);
  Close(img);

  img = Open(file + "(TST)", kFloat_GS, 0);
  ASSERT_NE(img, nullptr) << opened_;
  PG *back = hCreat_PG(ap_, 1, ny, nx, kFloat_GS, 1);
  ASSERT_EQ(sGridToPG_BASEIMG(Base(img), back), 0);
  XGD_SCALE scale{};
  ASSERT_EQ(Base(img)->xgd->sGetScaling(Base(img)->xgd, &scale), 0);
  for (int32_t y = 0; y < ny; ++y)
    for (int32_t x = 0; x < nx; ++x) {
      float want = 0, got = 0;
      ASSERT_EQ(GetE_PG(source, y, x, &want), 0);
      ASSERT_EQ(GetE_PG(back, y, x, &got), 0);
      if (want == GS_R4DM)
        EXPECT_EQ(got, GS_R4DM);
      else
        EXPECT_NEAR(got, want, 0.5 / scale.mult);
    }
  Destr_PG(source);
  Destr_PG(back);
}

}  // namespace
