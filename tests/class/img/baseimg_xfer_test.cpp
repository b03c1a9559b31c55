// Transfer between the driver and the image: the conversion record, how an
// opened grid's stored values become the image's values (stored numbers,
// real values, values scaled into a narrower integer type), refused links
// (size, scaling, directions and types), the stored type and deferred
// scaling of new grids, reversed line order, cell-size repair and a stopped
// whole-grid copy.
#include <cmath>
#include <limits>

#include "baseimg_data_fixture.h"
#include "pg/pg.h"

namespace {

using BaseImgXferTest = BaseImgTest;

TEST_F(BaseImgXferTest, AConversionRecordIsInactiveOnlyForBaseZeroAndMultiplierOne) {
  BASEIMG_CONV c{};
  c.readAdd = 7;
  SetConvBASEIMG(&c, 0.0, 1.0);
  EXPECT_EQ(c.active, 0);
  EXPECT_EQ(c.readAdd, 7);  // the derived values are left
  SetConvBASEIMG(&c, 2.0, 4.0);
  EXPECT_EQ(c.active, 1);
  EXPECT_EQ(c.readAdd, 8.0);
  EXPECT_EQ(c.readMul, 0.25);
  EXPECT_EQ(c.writeAdd, -2.0);
  EXPECT_EQ(c.writeMul, 4.0);
  SetConvBASEIMG(&c, 0.0, 2.0);
  EXPECT_EQ(c.active, 1);
}

// What an image of one type reads from a grid stored in another.
TEST_F(BaseImgXferTest, StoredValuesBecomeImageValuesByTheImageType) {
  double charLow = 0, charMult = 0, flatLow = 0, flatMult = 0;
  BaseMult_GS(10, 20, kChar_GS, &charLow, &charMult);
  // The range of a constant grid is widened to one unit above its value.
  BaseMult_GS(7, 8, kShort_GS, &flatLow, &flatMult);
  struct Case {
    const char *what;
    GS_TYPE stored;
    XGD_SCALE scale;
    std::vector<double> values;  // stored, 2 x 2
    GS_TYPE image;
    std::vector<double> expected;  // row 0, then row 1
    double scaleBase, scaleMult;   // the image's reported scaling
  } cases[] = {
      {"Short over Short keeps the stored numbers", kShort_GS, {0, 100}, {137, -5, GS_R8DM, 0}, kShort_GS,
       {137, -5, GS_R8DM, 0}, 0, 100},
      {"Float over a scaled Short holds real values", kShort_GS, {0, 100}, {137, -5, GS_R8DM, 0}, kFloat_GS,
       {double(float(137 * (1.0 / 100))), double(float(-5 * (1.0 / 100))), GS_R8DM, 0}, 0, 1},
      {"Double over a shifted Long", kLong_GS, {1000, 4}, {8, -4, 0, GS_R8DM}, kDouble_GS,
       {1002, 999, 1000, GS_R8DM}, 0, 1},
      {"Char over Float 10..20 holds values scaled into Char", kFloat_GS, {0, 1}, {10, 20, 12, GS_R8DM}, kChar_GS,
       {std::round(-126 + 0.05 * 253), std::round(-126 + 0.95 * 253), std::round(-126 + (0.05 + 0.18) * 253),
        GS_R8DM},
       charLow, charMult},
      {"a constant grid scaled into Short", kFloat_GS, {0, 1}, {7, 7, GS_R8DM, 7}, kShort_GS,
       {std::round(-32766 + 0.05 * 65533), std::round(-32766 + 0.05 * 65533), GS_R8DM,
        std::round(-32766 + 0.05 * 65533)},
       flatLow, flatMult},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Path("s" + std::to_string(n++) + ".raw");
    WriteGrid(file, c.stored, 2, 2, c.values, c.scale);
    IMG *img = Open(file + "(TST)", c.image, 0);
    ASSERT_NE(img, nullptr) << opened_;
    BASEIMG *b = Base(img);
    std::vector<double> got = Row(b, 0), row1 = Row(b, 1);
    got.insert(got.end(), row1.begin(), row1.end());
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.expected[i]) << i;
    const BASEIMG_CONV &s = b->scaleConversion;
    EXPECT_DOUBLE_EQ(s.active ? s.base : 0.0, c.scaleBase);
    EXPECT_DOUBLE_EQ(s.active ? s.mult : 1.0, c.scaleMult);
    if (c.image == kChar_GS) {
      // The reported scaling turns the image values back into 10 and 20.
      EXPECT_NEAR(got[0] / s.mult + s.base, 10, 0.5 / s.mult);
      EXPECT_NEAR(got[1] / s.mult + s.base, 20, 0.5 / s.mult);
    }
    Close(img);
  }
}

// An element written through a scaled image is stored so that it reads
// back as written.
TEST_F(BaseImgXferTest, WritingThroughAConversionStoresTheInverse) {
  const std::string file = Path("w.raw");
  WriteGrid(file, kShort_GS, 3, 1, {1, 2, 3}, {0, 100});
  IMG *img = Open(file + "(TST)", kDouble_GS, 2);
  ASSERT_NE(img, nullptr) << opened_;
  BASEIMG *b = Base(img);
  VV *row = Doubles({1.37, GS_R8DM, -2.5});
  ASSERT_EQ(sWriteY_BASEIMG(b, 0, 0, 0, row), 0);
  Destr_VV(row);
  EXPECT_EQ(Row(b, 0), (std::vector<double>{137 * (1.0 / 100), GS_R8DM, -250 * (1.0 / 100)}));
  Close(img);
  EXPECT_EQ(ReadGrid(file), (std::vector<double>{137, GS_R8DM, -250}));
}

TEST_F(BaseImgXferTest, AGridOfAnotherSizeIsRefusedWithItsSizes) {
  const std::string file = Path("g.raw");
  WriteGrid(file, kShort_GS, 3, 2, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(Open(file + "(TST)", kShort_GS, 0, 4, 2), nullptr);
  ASSERT_EQ(CheckTopErr_AP(ap_), 24602);
  EXPECT_EQ(Parm(1), "4");
  EXPECT_EQ(Parm(2), "2");
  EXPECT_EQ(Parm(3), "3");
  EXPECT_EQ(Parm(4), "2");
}

// A driver multiplier of 0 or one that is not finite relates no stored
// value to a real one: the open fails with a record, whatever the type.
TEST_F(BaseImgXferTest, AScalingWithoutUsableMultiplierFailsTheOpen) {
  const double bad[] = {0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
  int n = 0;
  for (double mult : bad)
    for (GS_TYPE image : {kShort_GS, kFloat_GS, kChar_GS}) {
      SCOPED_TRACE(std::to_string(mult) + " " + std::to_string(image));
      const std::string file = Path("z" + std::to_string(n++) + ".raw");
      WriteGrid(file, kShort_GS, 2, 1, {1, 2}, {0, mult});
      ClearErr_AP(ap_);
      EXPECT_EQ(Open(file + "(TST)", image, 0), nullptr);
      EXPECT_EQ(CheckTopErr_AP(ap_), 24604);
    }
}

// New grids: direction and stored type from what the driver accepts, and
// deferred scaling when real values must go into a narrower integer type.
TEST_F(BaseImgXferTest, ANewGridTakesTheFirstDirectionAndTypeTheDriverAccepts) {
  struct Case {
    const char *options;
    GS_TYPE image;
    int16_t kx;
    int16_t direction;  // 2: refused with 24603
    GS_TYPE stored;
    int16_t deferred;
  } cases[] = {
      {"", kFloat_GS, 1, 1, kFloat_GS, 0},
      {"onlykx=-1", kFloat_GS, 1, -1, kFloat_GS, 0},
      {"onlykx=none", kFloat_GS, 1, 2, 0, 0},
      {"types=", kFloat_GS, 1, 2, 0, 0},
      {"types=0123", kFloat_GS, 1, 1, kLong_GS, 1},
      {"types=0123;render=2", kFloat_GS, 1, 1, kLong_GS, 0},
      {"types=0123;render=1", kFloat_GS, 1, 1, kLong_GS, 1},
      {"types=02", kLong_GS, 1, 1, kShort_GS, 1},
      {"types=5", kShort_GS, 1, 1, kDouble_GS, 0},
      {"types=06", kUChar_GS, 1, 1, kUChar_GS, 0},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    ClearErr_AP(ap_);
    const std::string options = *c.options ? std::string(";") + c.options : std::string();
    const std::string name = Path("n" + std::to_string(n++) + ".raw") + "(TST" + options + ")";
    IMG *img = Open(name, c.image, 1, 4, 3, c.kx);
    if (c.direction == 2) {
      EXPECT_EQ(img, nullptr);
      EXPECT_EQ(CheckTopErr_AP(ap_), 24603);
      continue;
    }
    ASSERT_NE(img, nullptr) << opened_;
    BASEIMG *b = Base(img);
    EXPECT_EQ(b->kx, c.direction);
    EXPECT_EQ(b->driverKx, c.direction);
    EXPECT_EQ(b->storageType, c.stored);
    EXPECT_EQ(b->deferredScale, c.deferred);
    EXPECT_EQ(b->newGrid, 1);
    EXPECT_EQ(b->writable, 1);
    EXPECT_EQ(sQueryWritePG_BASEIMG(b), c.deferred);
  }
}

// With deferred scaling the multiplier is chosen from the pager's range at
// the flush; a constant pager gives base = its value and multiplier 1, a
// pager of dummies only base 0 and multiplier 1000.
TEST_F(BaseImgXferTest, DeferredScalingIsChosenFromTheDataAtTheFlush) {
  const std::vector<double> values = {-3.25, 10.5, GS_R8DM, 1000.125, 7, 0};
  const std::string file = Path("d.raw");
  IMG *img = Open(file + "(TST;types=0123)", kFloat_GS, 1, 3, 2);
  ASSERT_NE(img, nullptr) << opened_;
  BASEIMG *b = Base(img);
  for (int32_t y = 0; y < 2; ++y) {
    VV *row = Doubles({values.begin() + 3 * y, values.begin() + 3 * y + 3});
    ASSERT_EQ(sWriteY_BASEIMG(b, y, 0, 0, row), 0);
    Destr_VV(row);
  }
  EXPECT_EQ(sQueryPG_BASEIMG(b), 1);
  Close(img);
  XGD_SCALE scale{};
  const std::vector<double> stored = ReadGrid(file, &scale);
  double base = 0, mult = 0;
  BaseMult_GS(-3.25, 1000.125, kLong_GS, &base, &mult);
  EXPECT_DOUBLE_EQ(scale.base, base);
  EXPECT_DOUBLE_EQ(scale.mult, mult);
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] == GS_R8DM) {
      EXPECT_EQ(stored[i], GS_R8DM);
      continue;
    }
    EXPECT_NEAR(stored[i] / mult + base, values[i], 1.0 / mult) << i;
  }

  struct Case {
    double value, base, mult;
  } flat[] = {{GS_R8DM, 0, 1000}, {-12.5, -12.5, 1}};
  for (const Case &c : flat) {
    SCOPED_TRACE(c.value);
    const std::string constant = Path("e" + std::to_string(c.base) + ".raw");
    img = Open(constant + "(TST;types=0123)", kFloat_GS, 1, 3, 2);
    ASSERT_NE(img, nullptr) << opened_;
    VV *row = Doubles({c.value, c.value, GS_R8DM});
    ASSERT_EQ(sWriteY_BASEIMG(Base(img), 1, 0, 0, row), 0);
    Destr_VV(row);
    Close(img);
    const std::vector<double> flatStored = ReadGrid(constant, &scale);
    EXPECT_EQ(scale.base, c.base);
    EXPECT_EQ(scale.mult, c.mult);
    EXPECT_EQ(flatStored[3], c.value == GS_R8DM ? GS_R8DM : 0.0);
  }
}

// "FLIPWRITE" 1: the first line the driver delivers lands in the pager's
// last row and the first line written back is the pager's last row.
TEST_F(BaseImgXferTest, ReversedLinesLandInTheLastRowFirst) {
  const std::string file = Path("f.raw");
  WriteGrid(file, kLong_GS, 2, 3, {0, 1, 10, 11, 20, 21});
  IMG *img = Open(file + "(TST;flipwrite=1)", kLong_GS, 2);
  ASSERT_NE(img, nullptr) << opened_;
  BASEIMG *b = Base(img);
  EXPECT_EQ(b->flipWrite, 1);
  EXPECT_EQ(sQueryReverseLines_BASEIMG(b), 1);
  EXPECT_EQ(Row(b, 2), (std::vector<double>{20, 21}));
  EXPECT_EQ(sQueryPG_BASEIMG(b), 1);
  EXPECT_EQ(Trace(b), "start r2 r1 r0 ");
  EXPECT_EQ(Row(b, 0), (std::vector<double>{0, 1}));
  VV *row = Doubles({5, 6});
  ASSERT_EQ(sWriteY_BASEIMG(b, 0, 0, 0, row), 0);
  Destr_VV(row);
  ASSERT_EQ(sFlushPGBASEIMG(b), 0);
  EXPECT_EQ(Trace(b), "start r2 r1 r0 w2 w1 w0 ");
  Close(img);
  EXPECT_EQ(ReadGrid(file), (std::vector<double>{5, 6, 10, 11, 20, 21}));
}

TEST_F(BaseImgXferTest, AnOpenedGridsCellSizeOfZeroIsRepaired) {
  struct Case {
    double dx, dy, wantX, wantY;
  } cases[] = {{0, 0, 1, 1}, {0, 3, 3, 3}, {2, -1, 2, 2}, {-4, 0, 1, 1}, {2.5, 0.5, 2.5, 0.5}};
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + " " + std::to_string(c.dy));
    const std::string file = Path("c" + std::to_string(n++) + ".raw");
    WriteGrid(file, kShort_GS, 1, 1, {1}, {0, 1}, {c.dx, c.dy, 5, 6, 0});
    IMG *img = Open(file + "(TST)", kShort_GS, 0);
    ASSERT_NE(img, nullptr) << opened_;
    EXPECT_EQ(Base(img)->info.dx, c.wantX);
    EXPECT_EQ(Base(img)->info.dy, c.wantY);
    EXPECT_EQ(Base(img)->info.x0, 5);
    EXPECT_EQ(Base(img)->infoChanged, 0);
  }
}

// A whole-grid copy reports lines 0, 10, 20 ... and stops on request with
// status 1 and no record; the lines copied so far stay.
TEST_F(BaseImgXferTest, AWholeGridCopyReportsEveryTenthLineAndStopsOnRequest) {
  const int32_t nx = 3, ny = 25;
  std::vector<double> values(size_t(nx * ny));
  for (size_t i = 0; i < values.size(); ++i) values[i] = double(i);
  const std::string file = Path("p.raw");
  WriteGrid(file, kDouble_GS, nx, ny, values);
  IMG *img = Open(file + "(TST)", kDouble_GS, 0);
  ASSERT_NE(img, nullptr) << opened_;
  BASEIMG *b = Base(img);
  PG *pg = hCreat_PG(ap_, 1, ny, nx, kDouble_GS, 1);
  ASSERT_EQ(sDummy_PG(pg), 0);
  RecordProgress();
  ASSERT_EQ(sGridToPG_BASEIMG(b, pg), 0);
  EXPECT_EQ(counts(), (std::vector<std::pair<int32_t, int32_t>>{{0, ny}, {10, ny}, {20, ny}}));
  double v = 0;
  ASSERT_EQ(GetE_PG(pg, 24, 2, &v), 0);
  EXPECT_EQ(v, 74);

  ASSERT_EQ(sDummy_PG(pg), 0);
  const int16_t errors = sNumErrors_AP(ap_);
  StopAfter(1);
  EXPECT_EQ(sGridToPG_BASEIMG(b, pg), 1);
  NoStop();
  EXPECT_EQ(sNumErrors_AP(ap_), errors);
  ASSERT_EQ(GetE_PG(pg, 9, 0, &v), 0);
  EXPECT_EQ(v, 27);
  ASSERT_EQ(GetE_PG(pg, 10, 0, &v), 0);
  EXPECT_EQ(v, GS_R8DM);
  Destr_PG(pg);
}

}  // namespace
