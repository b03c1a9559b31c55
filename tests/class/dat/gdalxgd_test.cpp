// The GDAL grid drivers against GDAL itself: GeoTIFFs that gdal_translate
// writes from numpy arrays are read through the GRD driver, grids written
// through it are read back by gdalinfo and ReadAsArray, projections match
// PROJ's ESRI text, and RGB(A) pictures read as the colour grids
// ReadAsArray's bands pack into.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dat_fixture.h"
#include "grid_oracle.h"
#include "gs/gs.h"
#include "ipj/ipj.h"
#include "ipj/ipj_esri.h"
#include "vv/vv.h"

namespace {

using namespace grid_oracle;

std::string Output(const std::string &command) {
  std::string out;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    pclose(pipe);
  }
  return out;
}

class GdalDriverTest : public GridTest {
protected:
  void SetUp() override {
    GridTest::SetUp();
    SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
    kOracle = ReadFile(kOraclePath);
    ASSERT_FALSE(kOracle.empty());
  }

  std::string kOracle;  // the oracle script's text
};

struct TypeCase {
  const char *gdal;
  int16_t type;
  const char *noData;
  // The type query's answer: an integer type of at most 32 bits without
  // its dummy as NoData is handed out in the next wider type.
  int16_t handedOut;
};
const TypeCase kTypes[] = {
    {"Byte", kUChar_GS, "7", kShort_GS},
    {"SignedByte", kChar_GS, "-5", kShort_GS},
    {"UInt16", kUShort_GS, "65000", kLong_GS},
    {"Int16", kShort_GS, "-999", kLong_GS},
    {"UInt32", kULong_GS, "4000000000", kXLong_GS},
    {"Int32", kLong_GS, "-99999", kXLong_GS},
    {"Float32", kFloat_GS, "-9999.5", kFloat_GS},
    {"Float64", kDouble_GS, "nan", kDouble_GS},
    {"Int64", kXLong_GS, "-99999", kXLong_GS},
    {"UInt64", kUXLong_GS, "12345", kUXLong_GS},
};

TEST_F(GdalDriverTest, GeoTiffsOfGdalReadAsReadAsArrayGivesThem) {
  std::vector<std::string> requests;
  const char *layouts[] = {"north", "bottom", "rotated"};
  int seed = 1;
  for (const TypeCase &t : kTypes)
    for (const char *layout : layouts) {
      const bool scaled = seed % 2 == 0;
      requests.push_back("make " + Path(std::to_string(seed) + ".tif") + " " + t.gdal + " " + layout + " " +
                         (seed % 3 == 0 ? "-" : t.noData) + " " + (scaled ? "0.5 100" : "- -") + " " +
                         std::to_string(seed));
      ++seed;
    }
  const std::vector<std::string> answers = Python(kOracle, requests);
  ASSERT_EQ(answers.size(), requests.size());
  seed = 1;
  for (const TypeCase &t : kTypes)
    for (const char *layout : layouts) {
      SCOPED_TRACE(std::string(t.gdal) + " " + layout + " " + std::to_string(seed));
      const std::vector<std::string> rows = Split(answers[size_t(seed - 1)], '|');
      ASSERT_GT(rows.size(), 1u) << answers[size_t(seed - 1)];
      int32_t nx = 0, ny = 0;
      std::sscanf(rows[0].c_str(), "%d %d", &nx, &ny);
      XGD *xgd = Open(Path(std::to_string(seed) + ".tif") + "(GRD)", 0);
      ASSERT_NE(xgd, nullptr) << Errors().size();
      XGD_INFO info{};
      ASSERT_EQ(xgd->sGetInfo(xgd, &info), 0);
      EXPECT_EQ(info.nx, nx);
      EXPECT_EQ(info.ny, ny);
      EXPECT_EQ(info.kx, 1);
      EXPECT_EQ(info.type, t.handedOut);
      int16_t own = -1;
      EXPECT_EQ(xgd->bHasParm(xgd, "FILE_TYPE"), 1);
      EXPECT_EQ(xgd->sGetParm(xgd, "FILE_TYPE", &own, 2), 0);
      EXPECT_EQ(own, t.type);
      IMG_INFO location{};
      ASSERT_EQ(xgd->sGetLocation(xgd, &location), 0);
      EXPECT_NEAR(location.dx, 10, 1e-9);
      EXPECT_NEAR(location.dy, 5, 1e-9);
      const std::string l = layout;
      EXPECT_NEAR(location.rotation, l == "rotated" ? 30 : 0, 1e-9);
      if (l == "north") {
        EXPECT_NEAR(location.x0, 1005, 1e-9);
        EXPECT_NEAR(location.y0, 2000 - (ny - 0.5) * 5, 1e-9);
      } else if (l == "bottom") {
        EXPECT_NEAR(location.y0, 2002.5, 1e-9);
      }
      XGD_SCALE scale{};
      ASSERT_EQ(xgd->sGetScaling(xgd, &scale), 0);
      EXPECT_DOUBLE_EQ(scale.base, seed % 2 == 0 ? 100 : 0);
      EXPECT_DOUBLE_EQ(scale.mult, seed % 2 == 0 ? 2 : 1);
      ASSERT_EQ(xgd->sStart(xgd, 0), 0);
      ASSERT_EQ(xgd->sSetPosition(xgd, 1, 0, 0), 0);
      // In the type handed out, every value of the file is a value.
      const int16_t type = t.handedOut;
      VV *line = hCreat_VV(ap_, type, nx);
      for (int32_t y = 0; y < ny; ++y) {
        ASSERT_EQ(xgd->sReadLine(xgd, line), 0);
        const std::vector<std::string> expected = Split(rows[size_t(y + 1)], ' ');
        ASSERT_EQ(expected.size(), size_t(nx));
        for (int32_t x = 0; x < nx; ++x)
          ASSERT_EQ(Element(line, x, type), Normal(expected[size_t(x)], type)) << x << "," << y;
      }
      // A column runs from the lowest y up, as the rows do.
      VV *column = hCreat_VV(ap_, type, ny);
      ASSERT_EQ(xgd->sSetPosition(xgd, -1, nx - 1, 0), 0);
      ASSERT_EQ(xgd->sReadLine(xgd, column), 0);
      for (int32_t y = 0; y < ny; ++y)
        EXPECT_EQ(Element(column, y, type), Normal(Split(rows[size_t(y + 1)], ' ')[size_t(nx - 1)], type));
      // Past the last line: refused with a record.
      EXPECT_EQ(xgd->sReadLine(xgd, column), 1);
      EXPECT_EQ(Errors().back(), 24712);
      ClearErr_AP(ap_);
      Destr_VV(column);
      Destr_VV(line);
      EXPECT_EQ(Close(), 0);
      ++seed;
    }
}

// Tiled and striped GeoTIFFs, bands interleaved by pixel or by band: rows
// read at windows that start inside a block, cross several blocks and end
// on the last column, into vectors of the type the driver hands out longer
// than one of the vector's own blocks, equal ReadAsArray of their band.
const BlockCase kBlockCases[] = {
    {"Float32", kFloat_GS, 1100, 37, "tile 16 16", 1, "pixel", "-9999.5", 1, true},
    {"Float64", kDouble_GS, 700, 21, "tile 32 16", 2, "pixel", "nan", 2, false},
    {"Int16", kShort_GS, 300, 20, "strip 3 -", 3, "band", "-999", 3, true},
    {"SignedByte", kChar_GS, 4500, 5, "tile 256 16", 1, "pixel", "-5", 1, false},
    {"UInt64", kUXLong_GS, 600, 9, "tile 16 32", 2, "band", "-", 1, true},
    {"UInt16", kUShort_GS, 3000, 3, "strip 1 -", 2, "pixel", "65000", 2, false},
    {"Float32", kFloat_GS, 150, 37, "tile 16 16", 1, "pixel", "-9999.5", 1, true, "3 little dense"},
    {"Float32", kFloat_GS, 101, 40, "tile 32 16", 1, "pixel", "-9999.5", 1, false, "3 little sparse"},
    {"Float64", kDouble_GS, 120, 21, "tile 32 16", 2, "band", "nan", 2, true, "3 little dense"},
    {"Float64", kDouble_GS, 130, 23, "strip 5 -", 1, "pixel", "-", 1, false, "3 little dense"},
    {"Float32", kFloat_GS, 50, 20, "tile 16 16", 1, "pixel", "-", 1, false, "2 little dense"},
};

TEST_F(GdalDriverTest, RowsOfTiledAndStripedGeoTiffsAreReadAsArrayGivesThem) {
  std::vector<std::string> requests;
  int seed = 11;
  for (const BlockCase &c : kBlockCases) {
    requests.push_back(BlocksRequest(Path(std::to_string(seed) + ".tif"), c, seed));
    ++seed;
  }
  const std::vector<std::string> answers = Python(kOracle, requests);
  ASSERT_EQ(answers.size(), requests.size());
  seed = 11;
  for (const BlockCase &c : kBlockCases) {
    SCOPED_TRACE(std::string(c.gdal) + " " + c.layout + " " + c.interleave + " " + c.storage);
    const std::vector<std::string> stored = Split(answers[size_t(seed - 11)], '|');
    ASSERT_EQ(stored.size(), size_t(c.ny)) << answers[size_t(seed - 11)].substr(0, 200);
    XGD *xgd = Open(Path(std::to_string(seed++) + ".tif") + "(GRD;band=" + std::to_string(c.band) + ")", 0);
    ASSERT_NE(xgd, nullptr) << Errors().size();
    // Rows are read in the type the driver hands out.
    XGD_INFO info{};
    ASSERT_EQ(xgd->sGetInfo(xgd, &info), 0);
    const int16_t type = info.type;
    // Windows as (first column, length): whole rows read on from one
    // position, then windows each of whose lines is positioned, lowest
    // line last.
    const int32_t windows[][2] = {{0, c.nx}, {5, c.nx - 8}, {c.nx - 1, 1}, {15, 2}};
    for (const auto &w : windows) {
      SCOPED_TRACE(std::to_string(w[0]) + "+" + std::to_string(w[1]));
      VV *line = hCreat_VV(ap_, type, w[1]);
      if (w[0] == 0) {
        ASSERT_EQ(xgd->sSetPosition(xgd, 1, 0, 0), 0);
      }
      for (int32_t k = 0; k < c.ny; ++k) {
        const int32_t y = w[0] == 0 ? k : c.ny - 1 - k;
        if (w[0] != 0) {
          ASSERT_EQ(xgd->sSetPosition(xgd, 1, w[0], y), 0);
        }
        ASSERT_EQ(xgd->sReadLine(xgd, line), 0) << y;
        // Image rows run from the lowest y: a north-up file's last row first.
        const std::vector<std::string> row = Split(stored[size_t(c.north ? c.ny - 1 - y : y)], ' ');
        ASSERT_EQ(row.size(), size_t(c.nx));
        for (int32_t x = 0; x < w[1]; ++x)
          ASSERT_EQ(Element(line, x, type), Normal(row[size_t(w[0] + x)], type)) << x << "," << y;
      }
      Destr_VV(line);
    }
    EXPECT_EQ(Close(), 0);
  }
}

// Under either predictor: the driver's own decoding of the floating-point
// predictor's blocks hands a block it cannot decode to GDAL, which fails.
TEST_F(GdalDriverTest, ABlockThatCannotBeDecodedFailsOnlyTheLinesThroughIt) {
  for (const char *predictor : {"1", "3"}) {
    SCOPED_TRACE(predictor);
    Close();
    const std::vector<std::string> answers =
        Python(kOracle, {"blocks " + Path("d.tif") + " Float32 64 48 tile 16 16 1 pixel - 1 plain 5 " + predictor,
                         "damage " + Path("d.tif") + " 2 1"});
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_EQ(answers[1], "ok");
    const std::vector<std::string> stored = Split(answers[0], '|');
    ASSERT_EQ(stored.size(), 48u);
    XGD *xgd = Open(Path("d.tif") + "(GRD)", 0);
    ASSERT_NE(xgd, nullptr);
    VV *line = hCreat_VV(ap_, kFloat_GS, 64);
    for (int32_t y = 0; y < 48; ++y) {
      SCOPED_TRACE(y);
      ASSERT_EQ(xgd->sSetPosition(xgd, 1, 0, y), 0);
      if (y >= 16 && y < 32) {
        // Block (2, 1) holds columns 32..47 of rows 16..31.  A failed line
        // leaves the position on it.
        for (int attempt = 0; attempt < 2; ++attempt) {
          EXPECT_EQ(xgd->sReadLine(xgd, line), 1);
          ASSERT_FALSE(Errors().empty());
          EXPECT_EQ(Errors().front(), 24711);
          ClearErr_AP(ap_);
        }
        continue;
      }
      ASSERT_EQ(xgd->sReadLine(xgd, line), 0);
      EXPECT_TRUE(Errors().empty());
      const std::vector<std::string> row = Split(stored[size_t(y)], ' ');
      for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(Element(line, x, kFloat_GS), Normal(row[size_t(x)], kFloat_GS)) << x;
    }
    // The columns left of the damaged block still read on its rows.
    VV *left = hCreat_VV(ap_, kFloat_GS, 32);
    ASSERT_EQ(xgd->sSetPosition(xgd, 1, 0, 20), 0);
    ASSERT_EQ(xgd->sReadLine(xgd, left), 0);
    EXPECT_EQ(Element(left, 31, kFloat_GS), Normal(Split(stored[20], ' ')[31], kFloat_GS));
    Destr_VV(left);
    Destr_VV(line);
    EXPECT_EQ(Close(), 0);
  }
}

// An ASCII grid whose text ends inside row 12 of 24: GDAL finds a row by
// reading the text before it, so every row from the damage on fails, and
// asking GDAL again would read the text again for each.  The first failing
// line carries GDAL's error; every later line is refused at once by the
// driver, which says why; the grid is read no further, even rows that read
// before.
TEST_F(GdalDriverTest, AnAsciiGridIsReadNoFurtherThanItsFirstUnreadableLine) {
  const std::string file = Path("damaged.asc");
  WriteFile(file, ReadFile(ZOV_FIXTURE_DIR "/damaged_ascii_grid.asc"));
  XGD *xgd = Open(file + "(ANY)", 0);
  ASSERT_NE(xgd, nullptr) << CheckTopErr_AP(ap_);
  VV *line = hCreat_VV(ap_, kDouble_GS, 16);
  int read = 0, failed = 0;
  for (int32_t y = 0; y < 24; ++y) {
    SCOPED_TRACE(y);
    ClearErr_AP(ap_);
    ASSERT_EQ(xgd->sSetPosition(xgd, 1, 0, y), 0);
    if (xgd->sReadLine(xgd, line) == 0) {
      EXPECT_EQ(failed, 0) << "a line read after one that failed";
      ++read;
      continue;
    }
    ASSERT_FALSE(Errors().empty()) << "a refusal without a record";
    if (failed++ == 0) {
      EXPECT_EQ(Errors().front(), 24711);  // GDAL's own error
    } else {
      EXPECT_EQ(Errors(), std::vector<int16_t>{24712});
      EXPECT_EQ(Parm(2), "an earlier line could not be read and no later one can be found");
    }
  }
  // Rows are asked for from the grid's first row: the twelve rows before the
  // damage read in file order, none in the flipped order.
  EXPECT_TRUE(read == 12 || read == 0) << read;
  EXPECT_EQ(read + failed, 24);
  ClearErr_AP(ap_);
  Destr_VV(line);
  Close();
  ClearErr_AP(ap_);
}

// An XYZ grid (lines of x, y and value) with rows left out, read through
// the fallback driver as image rows, from the bottom up, and as columns.
// GDAL reads such a text from its start again for every row above the
// last one it read, so reading it upward row by row grows with the square
// of its rows (the fuzz corpus holds a tall one); the values and NoData
// must still be what ReadAsArray gives.
TEST_F(GdalDriverTest, AnXyzGridWithRowsLeftOutReadsUpwardAndAcrossAsReadAsArrayGivesIt) {
  std::mt19937 random(11);
  const int32_t nx = 5, ny = 300;
  std::string text;
  for (int32_t row = 0; row < ny; ++row) {
    // The first two rows give the spacing; the last one the grid's extent.
    if (row > 1 && row < ny - 1 && random() % 4 == 0) continue;
    for (int32_t x = 0; x < nx; ++x)
      text += std::to_string(1000 + 25 * x) + " " + std::to_string(90000 - 25 * row) + " " +
              std::to_string(int(random() % 2000) - 1000) + "\n";
  }
  const std::string file = Path("gaps.xyz");
  WriteFile(file, text);
  const std::vector<std::string> answers = Python(kOracle, {"info " + file, "array " + file});
  ASSERT_EQ(answers.size(), 2u);
  const std::vector<std::string> info = Split(answers[0], ' ');
  ASSERT_EQ(info.size(), 10u) << answers[0];
  ASSERT_EQ(info[0] + " " + info[1], std::to_string(nx) + " " + std::to_string(ny));
  const std::vector<std::string> stored = Split(answers[1], '|');
  ASSERT_EQ(stored.size(), size_t(ny));
  XGD *xgd = Open(file + "(ANY)", 0);
  ASSERT_NE(xgd, nullptr) << CheckTopErr_AP(ap_);
  XGD_INFO grid{};
  ASSERT_EQ(xgd->sGetInfo(xgd, &grid), 0);
  ASSERT_EQ(grid.nx, nx);
  ASSERT_EQ(grid.ny, ny);
  // Image row y is the file's row ny - 1 - y; NoData reads as the dummy.
  auto expected = [&](int32_t x, int32_t y) {
    const std::string token = Split(stored[size_t(ny - 1 - y)], ' ')[size_t(x)];
    const bool noData = std::strtod(token.c_str(), nullptr) == std::strtod(info[4].c_str(), nullptr);
    return noData ? std::string("D") : Normal(token, grid.type);
  };
  int noData = 0;
  ASSERT_EQ(xgd->sStart(xgd, 0), 0);
  ASSERT_EQ(xgd->sSetPosition(xgd, 1, 0, 0), 0);
  VV *line = hCreat_VV(ap_, grid.type, nx);
  for (int32_t y = 0; y < ny; ++y) {
    ASSERT_EQ(xgd->sReadLine(xgd, line), 0) << y;
    for (int32_t x = 0; x < nx; ++x) {
      ASSERT_EQ(Element(line, x, grid.type), expected(x, y)) << x << "," << y;
      noData += expected(x, y) == "D";
    }
  }
  EXPECT_GT(noData, 0);
  Destr_VV(line);
  VV *column = hCreat_VV(ap_, grid.type, ny);
  ASSERT_EQ(xgd->sSetPosition(xgd, -1, 0, 0), 0);
  for (int32_t x = 0; x < nx; ++x) {
    ASSERT_EQ(xgd->sReadLine(xgd, column), 0) << x;
    for (int32_t y = 0; y < ny; ++y) ASSERT_EQ(Element(column, y, grid.type), expected(x, y)) << x << "," << y;
  }
  Destr_VV(column);
  EXPECT_EQ(Close(), 0);
}

TEST_F(GdalDriverTest, GridsWrittenShowInGdalinfoAndReadAsArray) {
  std::mt19937 random(7);
  std::vector<std::string> requests;
  std::vector<std::vector<std::vector<std::string>>> written;
  int n = 0;
  for (const TypeCase &t : kTypes) {
    if (std::string(t.gdal) == "Byte" && t.type == kChar_GS) continue;
    const int32_t nx = 3 + n % 5, ny = 2 + n % 4;
    const std::string file = Path("w" + std::to_string(n) + ".tif");
    XGD *xgd = Open(file + "(GRD" + (n % 2 ? ";comp=lzw" : "") + ")", 1);
    ASSERT_NE(xgd, nullptr);
    EXPECT_NE(xgd->bNewGrid(xgd), 0);
    XGD_INFO info{nx, ny, 1, t.type};
    ASSERT_EQ(xgd->sCreate(xgd, &info), 0);
    const IMG_INFO location{2.5, 4, 300, 700, 0};
    ASSERT_EQ(xgd->sSetLocation(xgd, &location), 0);
    const XGD_SCALE scale{-3, 4};
    ASSERT_EQ(xgd->sSetScaling(xgd, &scale), 0);
    ASSERT_EQ(xgd->sStart(xgd, 0), 0);
    ASSERT_EQ(xgd->sSetPosition(xgd, 1, 0, 0), 0);
    VV *line = hCreat_VV(ap_, t.type, nx);
    std::vector<std::vector<std::string>> rows;
    for (int32_t y = 0; y < ny; ++y) {
      for (int32_t x = 0; x < nx; ++x) {
        unsigned char value[8];
        if ((x + y) % 5 == 0) {
          Dummy_GS(value, t.type);
        } else {
          Convertd_GS(value, t.type, double(random() % 100));
        }
        SetE_VV(line, x, value);
      }
      ASSERT_EQ(xgd->sWriteLine(xgd, line), 0);
      std::vector<std::string> row;
      for (int32_t x = 0; x < nx; ++x) row.push_back(Element(line, x, t.type));
      rows.push_back(row);
    }
    Destr_VV(line);
    EXPECT_EQ(Close(), 0);
    written.push_back(rows);
    requests.push_back("info " + file);
    requests.push_back("array " + file);
    ++n;
  }
  const std::vector<std::string> answers = Python(kOracle, requests);
  ASSERT_EQ(answers.size(), requests.size());
  n = 0;
  for (const TypeCase &t : kTypes) {
    SCOPED_TRACE(t.gdal);
    const int32_t nx = 3 + n % 5, ny = 2 + n % 4;
    const std::vector<std::string> info = Split(answers[size_t(2 * n)], ' ');
    ASSERT_EQ(info.size(), 10u) << answers[size_t(2 * n)];
    EXPECT_EQ(info[0], std::to_string(nx));
    EXPECT_EQ(info[1], std::to_string(ny));
    EXPECT_EQ(info[2], std::string(t.gdal) == "SignedByte" ? "Byte" : t.gdal);
    // Origin at the centre of the lowest row's first element.
    EXPECT_EQ(info[3], std::string("298.75,2.5,0.0,") + std::to_string(700 + (ny - 1) * 4 + 2) + ".0,0.0,-4.0");
    // NoData is the type's dummy.
    const long double dummies[10] = {GS_S1DM, GS_U2DM,         GS_S2DM, GS_S4DM, double(GS_R4DM),
                                     GS_R8DM, GS_U1DM,         GS_U4DM, GS_S8DM, GS_U8DM};
    const long double expected = dummies[t.type];
    if (t.type == kFloat_GS)
      EXPECT_EQ(float(std::strtod(info[4].c_str(), nullptr)), GS_R4DM) << info[4];
    else if (t.type == kDouble_GS)
      EXPECT_EQ(std::strtod(info[4].c_str(), nullptr), GS_R8DM) << info[4];
    else
      EXPECT_EQ(std::strtold(info[4].c_str(), nullptr), expected) << info[4];
    EXPECT_EQ(info[5], "0.25");
    EXPECT_EQ(info[6], "-3.0");
    EXPECT_EQ(info[7], t.type == kChar_GS ? "SIGNEDBYTE" : "-");
    EXPECT_EQ(info[8], n % 2 ? "LZW" : "DEFLATE");
    EXPECT_EQ(info[9], "256x256");
    // The file's rows run from the top: the last row written first.
    const std::vector<std::string> rows = Split(answers[size_t(2 * n + 1)], '|');
    ASSERT_EQ(rows.size(), size_t(ny));
    for (int32_t y = 0; y < ny; ++y) {
      const std::vector<std::string> values = Split(rows[size_t(ny - 1 - y)], ' ');
      ASSERT_EQ(values.size(), size_t(nx));
      for (int32_t x = 0; x < nx; ++x) {
        const std::string &mine = written[size_t(n)][size_t(y)][size_t(x)];
        if (mine == "D") continue;  // the NoData value, checked above
        EXPECT_EQ(Normal(values[size_t(x)], t.type), mine) << x << "," << y;
      }
    }
    ++n;
  }
}

TEST_F(GdalDriverTest, ProjectionsGoThroughEsriText) {
  ASSERT_EQ(Python(kOracle, {"epsg " + Path("utm.tif") + " 32633"}), std::vector<std::string>{"ok"});
  XGD *xgd = Open(Path("utm.tif") + "(GRD)", 0);
  ASSERT_NE(xgd, nullptr);
  EXPECT_NE(xgd->bHasParm(xgd, "IPJ"), 0);
  IPJ *mine = hCreat_IPJ(ap_);
  IPJ *proj = hCreat_IPJ(ap_);
  ASSERT_EQ(xgd->sGetParm(xgd, "IPJ", mine, kObjectParmSize_DAT), 0) << Errors().size();
  EXPECT_EQ(xgd->sGetParm(xgd, "IPJ", mine, 4), 1);
  ClearErr_AP(ap_);
  std::string esri = Output("projinfo -o WKT1_ESRI --single-line -q EPSG:32633");
  while (!esri.empty() && (esri.back() == '\n' || esri.back() == '\r')) esri.pop_back();
  ASSERT_EQ(sScanESRI_IPJ(proj, esri.c_str()), 0) << esri;
  EXPECT_EQ(fCompare_IPJ(mine, proj, 9), 1);
  EXPECT_EQ(Close(), 0);

  // One set by us: the same method and parameters for GDAL.
  xgd = Open(Path("set.tif") + "(GRD)", 1);
  ASSERT_NE(xgd, nullptr);
  ASSERT_EQ(xgd->sSetParm(xgd, "IPJ", proj, kObjectParmSize_DAT), 0);
  XGD_INFO info{4, 3, 1, kFloat_GS};
  ASSERT_EQ(xgd->sCreate(xgd, &info), 0);
  EXPECT_EQ(Close(), 0);
  const std::vector<std::string> srs = Split(Python(kOracle, {"srs " + Path("set.tif")}).at(0), '|');
  ASSERT_EQ(srs.size(), 2u);
  EXPECT_EQ(srs[0], srs[1]);
  EXPECT_NE(srs[0].find("+proj=utm +zone=33"), std::string::npos) << srs[0];
  Destr_IPJ(mine);
  Destr_IPJ(proj);
}

TEST_F(GdalDriverTest, ParametersAreMetadataItems) {
  XGD *xgd = Open(Path("p.tif") + "(GRD)", 1);
  ASSERT_NE(xgd, nullptr);
  XGD_INFO info{5, 4, 1, kShort_GS};
  ASSERT_EQ(xgd->sCreate(xgd, &info), 0);
  const int32_t render = 1, colour = 0;
  const double zmin = -12.25;
  ASSERT_EQ(xgd->sSetParm(xgd, "RENDER", &render, 4), 0);
  ASSERT_EQ(xgd->sSetParm(xgd, "COLORDATA", &colour, 4), 0);
  ASSERT_EQ(xgd->sSetParm(xgd, "ZMIN", &zmin, 8), 0);
  ASSERT_EQ(xgd->sSetParm(xgd, "UNITS", "metres", 7), 0);
  EXPECT_EQ(xgd->sSetParm(xgd, "RENDER", &zmin, 8), 1);
  EXPECT_EQ(xgd->sSetParm(xgd, "BAD NAME", "x", 1), 1);
  EXPECT_EQ(Errors(), (std::vector<int16_t>{24712, 24712}));
  ClearErr_AP(ap_);
  EXPECT_EQ(Close(), 0);
  const std::vector<std::string> items = Split(Python(kOracle, {"items " + Path("p.tif")}).at(0), '|');
  EXPECT_NE(std::find(items.begin(), items.end(), "RENDER=1"), items.end());
  EXPECT_NE(std::find(items.begin(), items.end(), "ZMIN=-12.25"), items.end());

  xgd = Open(Path("p.tif") + "(GRD)", 0);
  ASSERT_NE(xgd, nullptr);
  std::vector<std::string> seen;
  auto collect = [](void *context, const char *name, const void *, uint16_t size) -> int16_t {
    static_cast<std::vector<std::string> *>(context)->push_back(std::string(name) + ":" + std::to_string(size));
    return 0;
  };
  EXPECT_EQ(sGetParmXGD_DAT(ap_, xgd, collect, &seen), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"COLORDATA:4", "RENDER:4", "ZMIN:8", "UNITS:7"}));
  char text[64];
  ASSERT_EQ(xgd->sGetParm(xgd, "UNITS", text, sizeof text), 0);
  EXPECT_STREQ(text, "metres");
  double date = 0, ratio = 0;
  ASSERT_EQ(xgd->sGetParm(xgd, "DATE", &date, 8), 0);
  EXPECT_GT(date, 2000);
  ASSERT_EQ(xgd->sGetParm(xgd, "COMPRESSION_RATIO", &ratio, 8), 0);
  EXPECT_GT(ratio, 0);
  char name[1040];
  ASSERT_EQ(xgd->sGetParm(xgd, "NAME", name, sizeof name), 0);
  EXPECT_EQ(std::string(name), Path("p.tif"));
  EXPECT_EQ(xgd->sSetParm(xgd, "RENDER", &render, 4), 1);  // read only
  ClearErr_AP(ap_);
  EXPECT_EQ(Close(), 0);
}

TEST_F(GdalDriverTest, RefusalsLandOnTheErrorStack) {
  // Not a raster, a GDAL failure, a network name, a sheared or complex
  // grid: each refused with a record, nothing on the standard error.
  WriteFile(Path("text.tif"), "not a tiff at all");
  EXPECT_EQ(Open(Path("text.tif") + "(GRD)", 0), nullptr);
  EXPECT_FALSE(Errors().empty());
  ClearErr_AP(ap_);
  EXPECT_EQ(Open("/vsicurl/http://127.0.0.1:9/x.tif(GRD)", 0), nullptr);
  EXPECT_EQ(Errors().back(), 24712);
  ClearErr_AP(ap_);
  Close();
  ASSERT_EQ(Python(kOracle, {"refusals " + root_}), std::vector<std::string>{"ok"});
  EXPECT_EQ(Open(Path("s.tif") + "(GRD)", 0), nullptr);
  EXPECT_EQ(Errors().back(), 24712);
  EXPECT_NE(Parm(2).find("shear"), std::string::npos);
  ClearErr_AP(ap_);
  Close();
  // A complex type, and lines longer than 2^31 bytes (a sparse file).
  for (const char *file : {"c.tif", "wide.tif"}) {
    EXPECT_EQ(Open(Path(file) + "(GRD)", 0), nullptr) << file;
    EXPECT_EQ(Errors(), std::vector<int16_t>{24712}) << file;
    ClearErr_AP(ap_);
    Close();
  }
  // A .gtx header claiming half a billion columns over a few bytes is
  // refused by its length before GDAL sizes a line buffer from it.
  std::string gtx(40, '\0');
  for (const auto &[at, value] : {std::pair{16, 0x3FF00000u}, {24, 0x3FF00000u}, {32, 16523u}, {36, 536870911u}})
    for (int i = 0; i < 4; ++i) gtx[size_t(at + i)] = static_cast<char>(value >> (24 - 8 * i));
  WriteFile(Path("claims.gtx"), gtx + std::string(89, '\x41'));
  for (const char *driver : {"(GRD)", "(XYZ)"}) {
    EXPECT_EQ(Open(Path("claims.gtx") + driver, 0), nullptr) << driver;
    EXPECT_EQ(Errors(), std::vector<int16_t>{24712}) << driver;
    EXPECT_NE(Parm(2).find("shorter"), std::string::npos) << driver;
    ClearErr_AP(ap_);
    Close();
  }
  // Damaged .img headers (found by fuzzing GDAL's own file) that give a
  // grid of a few values blocks of gigabytes, or so many values that their
  // bytes pass 2^64: GDAL would allocate the whole block on the first read,
  // so the grid is refused at its opening.
  for (const char *name : {"hfa_blocks_of_gigabytes.img", "hfa_block_count_wraps.img"}) {
    SCOPED_TRACE(name);
    const std::string file = Path(name);
    WriteFile(file, ReadFile(std::string(ZOV_FIXTURE_DIR "/") + name));
    const std::vector<std::string> sizes = Split(Python(kOracle, {"block " + file}).at(0), ' ');
    ASSERT_EQ(sizes.size(), 4u);
    const double values = std::stod(sizes[0]) * std::stod(sizes[1]), block = std::stod(sizes[2]) * std::stod(sizes[3]);
    ASSERT_GT(block * 2, double(int64_t{1} << 30)) << "GDAL opens the fixture with blocks of gigabytes";
    ASSERT_GT(block, values);
    for (const char *driver : {"(ANY)", "(GRD)"}) {
      EXPECT_EQ(Open(file + driver, 0), nullptr) << driver;
      // GDAL's own read errors of the damaged header may come first.
      ASSERT_FALSE(Errors().empty()) << driver;
      EXPECT_EQ(Errors().back(), 24712) << driver;
      EXPECT_EQ(Parm(2), "its blocks are larger than the grid") << driver;
      ClearErr_AP(ap_);
      Close();
    }
  }
  // GDAL's own failure with its text.
  WriteFile(Path("bad.tif"), std::string("II*\0\x08\0\0\0\xff\xff", 10));
  EXPECT_EQ(Open(Path("bad.tif") + "(GRD)", 0), nullptr);
  ASSERT_FALSE(Errors().empty());
  EXPECT_EQ(Errors().front(), 24711);
  ClearErr_AP(ap_);
  Close();
}

// The file's own type and NoData are taken only before the grid is
// created, only for an integer type of at most 32 bits, and only with the
// next wider type at the creation; each refusal leaves a record.
TEST_F(GdalDriverTest, TheFilesOwnTypeIsSetOnlyBeforeCreationAndOnlyNarrower) {
  const struct {
    int16_t file;       // the file's type set
    int16_t created;    // the type the grid is created in (-1: not created)
    bool setAfter;      // the file's type set again after the creation
    const char *why;    // the refusal's text, null for none
  } cases[] = {
      {kFloat_GS, -1, false, "only an integer type of at most 32 bits is stored narrower"},
      {kXLong_GS, -1, false, "only an integer type of at most 32 bits is stored narrower"},
      {kUChar_GS, kLong_GS, false, "its element type is not the next wider one of its file's"},
      {kUChar_GS, kShort_GS, true, "the file's type and NoData are set only before it is created"},
      {kULong_GS, kXLong_GS, false, nullptr},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto &c = cases[k];
    SCOPED_TRACE(k);
    XGD *xgd = Open(Path("n" + std::to_string(k) + ".tif") + "(GRD)", 1);
    ASSERT_NE(xgd, nullptr);
    const int16_t set = xgd->sSetParm(xgd, "FILE_TYPE", &c.file, 2);
    int16_t status = set;
    if (set == 0 && c.created >= 0) {
      const XGD_INFO info{4, 3, 1, c.created};
      status = xgd->sCreate(xgd, &info);
      if (status == 0 && c.setAfter) status = xgd->sSetParm(xgd, "FILE_TYPE", &c.file, 2);
    }
    if (!c.why) {
      EXPECT_EQ(status, 0);
      int16_t own = -1;
      ASSERT_EQ(xgd->sGetParm(xgd, "FILE_TYPE", &own, 2), 0);
      EXPECT_EQ(own, c.file);
      XGD_INFO info{};
      ASSERT_EQ(xgd->sGetInfo(xgd, &info), 0);
      EXPECT_EQ(info.type, c.created);
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(Errors(), std::vector<int16_t>{24712});
      EXPECT_EQ(Parm(2), c.why);
    }
    ClearErr_AP(ap_);
    Close();
  }
  // A grid opened for reading takes neither.
  XGD *xgd = Open(Path("n4.tif") + "(GRD)", 0);
  ASSERT_NE(xgd, nullptr);
  const double noData = 0;
  EXPECT_EQ(xgd->sSetParm(xgd, "FILE_NODATA", &noData, 8), 1);
  EXPECT_EQ(Errors(), std::vector<int16_t>{24712});
  ClearErr_AP(ap_);
  Close();
  // A NoData the file's type cannot hold marks nothing: the Byte grid is
  // created without one.
  for (const double unheld : {std::nan(""), 1e300, -1e300, 256.0, -1.0, 0.5}) {
    SCOPED_TRACE(unheld);
    xgd = Open(Path("u.tif") + "(GRD)", 1);
    ASSERT_NE(xgd, nullptr);
    const int16_t own = kUChar_GS;
    ASSERT_EQ(xgd->sSetParm(xgd, "FILE_TYPE", &own, 2), 0);
    ASSERT_EQ(xgd->sSetParm(xgd, "FILE_NODATA", &unheld, 8), 0);
    const XGD_INFO info{4, 3, 1, kShort_GS};
    ASSERT_EQ(xgd->sCreate(xgd, &info), 0) << ::testing::PrintToString(Errors());
    double got = 0;
    EXPECT_EQ(xgd->sGetParm(xgd, "FILE_NODATA", &got, 8), 2);
    Close();
    std::remove(Path("u.tif").c_str());
  }
}

TEST_F(GdalDriverTest, FallbackReadsOtherRastersAndKeepsPngPixels) {
  ASSERT_EQ(Python(kOracle, {"formats " + root_}), std::vector<std::string>{"ok"});
  for (const char *file : {"e.envi", "a.asc", "h.img", "n.nc", "p.png"}) {
    SCOPED_TRACE(file);
    XGD *xgd = Open(Path(file) + "(XYZ)", 0);  // no such driver: the fallback
    ASSERT_NE(xgd, nullptr);
    EXPECT_TRUE(Errors().empty());
    XGD_INFO info{};
    ASSERT_EQ(xgd->sGetInfo(xgd, &info), 0);
    EXPECT_EQ(info.nx, 6);
    EXPECT_EQ(info.ny, 4);
    VV *line = hCreat_VV(ap_, kLong_GS, 6);
    ASSERT_EQ(xgd->sSetPosition(xgd, 1, 0, 3), 0);
    ASSERT_EQ(xgd->sReadLine(xgd, line), 0);
    int32_t v = 0;
    GetE_VV(line, 5, &v);
    EXPECT_EQ(v, 9);
    Destr_VV(line);
    EXPECT_EQ(Close(), 0);
    EXPECT_EQ(Open(Path(file) + "(XYZ)", 1), nullptr);  // written only as TIF
    ClearErr_AP(ap_);
    Close();
  }
  const std::string pixels = ReadFile(Path("p.png"));
  XGD *xgd = Open(Path("p.png") + "(XYZ)", 2);
  ASSERT_NE(xgd, nullptr);
  const IMG_INFO location{2, 2, 101, 201, 0};
  EXPECT_EQ(xgd->sSetLocation(xgd, &location), 0);
  const int32_t colour = 1;
  EXPECT_EQ(xgd->sSetParm(xgd, "COLORDATA", &colour, 4), 0);
  VV *line = hCreat_VV(ap_, kLong_GS, 6);
  ASSERT_EQ(xgd->sSetPosition(xgd, 1, 0, 0), 0);
  EXPECT_EQ(xgd->sWriteLine(xgd, line), 1);  // its pixels stay
  ClearErr_AP(ap_);
  Destr_VV(line);
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(ReadFile(Path("p.png")), pixels);
  EXPECT_TRUE(Exists(Path("p.png.aux.xml")));
  xgd = Open(Path("p.png") + "(XYZ)", 0);
  ASSERT_NE(xgd, nullptr);
  IMG_INFO back{};
  ASSERT_EQ(xgd->sGetLocation(xgd, &back), 0);
  EXPECT_DOUBLE_EQ(back.x0, 101);
  EXPECT_DOUBLE_EQ(back.y0, 201);
  int32_t read = 0;
  EXPECT_EQ(xgd->sGetParm(xgd, "COLORDATA", &read, 4), 0);
  EXPECT_EQ(read, 1);
  EXPECT_EQ(Close(), 0);
}

}  // namespace

namespace {

// Dummies written into a grid of another program become its own NoData,
// or, without one, the dummy of the file's type; through a grid handed out
// in a wider type, values the file's type cannot hold are written as
// dummies too, and a value that is the file type's dummy is written as it
// is.  The lowest row (the file's last) takes dummies, the one above
// (first, 2) a value beyond the file's type, the type's dummy as a value,
// and the lowest and highest values the file's type holds.
TEST_F(GdalDriverTest, UpdatingAForeignGridKeepsItsNoData) {
  const struct {
    const char *gdal, *noData;
    int16_t type;  // the vector's
    double beyond, dummy, lowest, highest;
    const char *written;  // what the dummies become
  } cases[] = {
      {"Int16", "-9999", kShort_GS, 0, 0, -32766, 32767, "-9999"},
      {"Int16", "-9999", kLong_GS, 40000, -32767, -32768, 32767, "-9999"},
      {"Byte", "-", kShort_GS, 300, 255, 0, 254, "255"},
      {"Byte", "3", kLong_GS, -1, 255, 0, 254, "3"},
      {"SignedByte", "-", kShort_GS, 128, -127, -128, 127, "-127"},
      {"UInt32", "-", kDouble_GS, 5e9, 4294967295.0, 0, 4294967294.0, "4294967295"},
  };
  std::vector<std::string> makes, arrays;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const std::string file = Path("f" + std::to_string(k) + ".tif");
    makes.push_back("make " + file + " " + cases[k].gdal + " north " + cases[k].noData + " - - " +
                    std::to_string(11 + k));
    arrays.push_back("array " + file);
  }
  const std::vector<std::string> made = Python(kOracle, makes);
  ASSERT_EQ(made.size(), makes.size());
  std::vector<bool> more(std::size(cases));
  std::vector<int32_t> widths(std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto &c = cases[k];
    SCOPED_TRACE(makes[k]);
    int32_t nx = 0, ny = 0;
    std::sscanf(made[k].c_str(), "%d %d", &nx, &ny);
    widths[k] = nx;
    XGD *xgd = Open(Path("f" + std::to_string(k) + ".tif") + "(GRD)", 2);
    ASSERT_NE(xgd, nullptr);
    VV *line = hCreat_VV(ap_, c.type, nx);
    ASSERT_EQ(sDummy_VV(line, nx), 0);
    ASSERT_EQ(xgd->sSetPosition(xgd, 1, 0, 0), 0);
    ASSERT_EQ(xgd->sWriteLine(xgd, line), 0);
    more[k] = (c.type != kShort_GS || std::string(c.gdal) != "Int16") && nx >= 4;
    if (more[k]) {
      VV *values = hCreat_VV(ap_, kDouble_GS, nx);
      ASSERT_EQ(sDummy_VV(values, nx), 0);
      const double put[4] = {c.beyond, c.dummy, c.lowest, c.highest};
      for (int32_t i = 0; i < 4; ++i) SetE_VV(values, i, &put[i]);
      Copy_VV(line, values);
      Destr_VV(values);
      ASSERT_EQ(xgd->sWriteLine(xgd, line), 0);
    }
    Destr_VV(line);
    EXPECT_EQ(Close(), 0);
  }
  const std::vector<std::string> written = Python(kOracle, arrays);
  ASSERT_EQ(written.size(), arrays.size());
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto &c = cases[k];
    SCOPED_TRACE(makes[k]);
    const std::vector<std::string> rows = Split(written[k], '|');
    ASSERT_GE(rows.size(), 2u);
    const std::vector<std::string> lowest = Split(rows.back(), ' ');
    EXPECT_EQ(lowest.size(), size_t(widths[k]));
    for (const std::string &value : lowest) EXPECT_EQ(value, c.written);
    if (more[k]) {
      const std::vector<std::string> row = Split(rows[rows.size() - 2], ' ');
      auto text = [](double v) { return std::to_string(static_cast<long long>(v)); };
      EXPECT_EQ(row[0], c.written);
      EXPECT_EQ(row[1], text(c.dummy));
      EXPECT_EQ(row[2], text(c.lowest));
      EXPECT_EQ(row[3], text(c.highest));
    }
  }
}

}  // namespace

namespace {

const char kPicturesPath[] = ZOV_FIXTURE_DIR "/../class/dat/gdal_pictures.py";

// A picture's element as the oracle prints it: "D" for the dummy, else
// the packed colour.
std::string Colour(VV *vv, int32_t i) {
  int32_t word = 0;
  GetE_VV(vv, i, &word);
  return word == GS_S4DM ? "D" : std::to_string(static_cast<uint32_t>(word));
}

// Pictures of red, green, blue (and alpha) Byte bands, as GDAL writes and
// reads them, are colour grids of render mode 2: every row and a column
// hold GDAL's pixels packed red lowest, 1 on top; transparent pixels and
// the dummy colour of the name are the dummy.  A band named reads that
// band's values; a dummy colour that is not three bytes refuses the
// picture; a picture's colours are not written.
TEST_F(GdalDriverTest, RedGreenBluePicturesReadAsColourGrids) {
  const std::string oracle = ReadFile(kPicturesPath);
  ASSERT_FALSE(oracle.empty());
  struct Case {
    const char *file, *driver;
    int bands;
    const char *dummy;
  } cases[] = {{"rgb.png", "PNG", 3, "255,255,255"}, {"rgba.png", "PNG", 4, "-"},
               {"rgb.tif", "GTiff", 3, "7,8,9"},     {"rgba.tif", "GTiff", 4, "0,0,0"},
               {"rgb.jpg", "JPEG", 3, "-"}};
  const int32_t nx = 37, ny = 21;
  const unsigned seed = std::random_device{}() % 100000;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::vector<std::string> requests;
  for (const Case &c : cases)
    requests.push_back("make " + Path(c.file) + " " + c.driver + " " + std::to_string(c.bands) + " " +
                       std::to_string(nx) + " " + std::to_string(ny) + " " + std::to_string(seed + requests.size()) +
                       " " + c.dummy);
  const std::vector<std::string> made = Python(oracle, requests);
  ASSERT_EQ(made.size(), std::size(cases));
  for (size_t k = 0; k < made.size(); ++k) {
    const Case &c = cases[k];
    SCOPED_TRACE(c.file);
    const std::vector<std::string> rows = Split(made[k], '|');
    ASSERT_EQ(rows.size(), size_t(ny));
    const std::string decoration = std::string(c.dummy) == "-" ? "(XYZ)" : std::string("(XYZ;DUMMY=") + c.dummy + ")";
    XGD *xgd = Open(Path(c.file) + decoration, 0);
    ASSERT_NE(xgd, nullptr) << Errors().size();
    XGD_INFO info{};
    ASSERT_EQ(xgd->sGetInfo(xgd, &info), 0);
    EXPECT_EQ(info.nx, nx);
    EXPECT_EQ(info.ny, ny);
    EXPECT_EQ(info.type, kLong_GS);
    int32_t render = 0, colour = 0;
    EXPECT_EQ(xgd->sGetParm(xgd, "RENDER", &render, 4), 0);
    EXPECT_EQ(render, 2);
    EXPECT_EQ(xgd->sGetParm(xgd, "COLORDATA", &colour, 4), 0);
    EXPECT_EQ(colour, 1);
    VV *line = hCreat_VV(ap_, kLong_GS, nx);
    int mismatches = 0;
    for (int32_t y = 0; y < ny; ++y) {
      ASSERT_EQ(xgd->sSetPosition(xgd, 1, 0, y), 0);  // the lowest row first: the file's last
      ASSERT_EQ(xgd->sReadLine(xgd, line), 0);
      const std::vector<std::string> expected = Split(rows[size_t(ny - 1 - y)], ' ');
      for (int32_t x = 0; x < nx; ++x) mismatches += Colour(line, x) != expected[size_t(x)];
    }
    EXPECT_EQ(mismatches, 0);
    const int32_t column = nx / 2;
    ASSERT_EQ(xgd->sSetPosition(xgd, -1, column, 0), 0);
    ASSERT_EQ(SetLn_VV(line, ny), 0);
    ASSERT_EQ(xgd->sReadLine(xgd, line), 0);
    for (int32_t y = 0; y < ny; ++y)
      EXPECT_EQ(Colour(line, y), Split(rows[size_t(ny - 1 - y)], ' ')[size_t(column)]) << "row " << y;
    Destr_VV(line);
    EXPECT_EQ(Close(), 0);

    // The second band as values (rows as stored, without a placement):
    // the green byte of every colour, 255 among them, handed out as Short
    // as the band has no NoData.
    xgd = Open(Path(c.file) + "(XYZ;band=2)", 0);
    ASSERT_NE(xgd, nullptr);
    ASSERT_EQ(xgd->sGetInfo(xgd, &info), 0);
    EXPECT_EQ(info.type, kShort_GS);
    VV *greens = hCreat_VV(ap_, kLong_GS, nx);
    ASSERT_EQ(xgd->sSetPosition(xgd, 1, 0, 0), 0);
    ASSERT_EQ(xgd->sReadLine(xgd, greens), 0);
    const std::vector<std::string> top = Split(rows[0], ' ');
    for (int32_t x = 0; x < nx; ++x) {
      if (top[size_t(x)] == "D") continue;
      int32_t green = -1;
      GetE_VV(greens, x, &green);
      const int32_t expected = static_cast<int32_t>((std::stol(top[size_t(x)]) >> 8) & 0xFF);
      EXPECT_EQ(green, expected) << x;
    }
    Destr_VV(greens);
    EXPECT_EQ(Close(), 0);
  }
  for (const char *dummy : {"256,0,0", "1,2", "1,2,3,4", "a,b,c", "-1,0,0", "1,,2"}) {
    SCOPED_TRACE(dummy);
    EXPECT_EQ(Open(Path("rgb.png") + "(XYZ;DUMMY=" + dummy + ")", 0), nullptr);
    EXPECT_EQ(Errors().back(), 24712);
    ClearErr_AP(ap_);
    Close();
  }
  XGD *xgd = Open(Path("rgb.tif") + "(GRD)", 2);
  ASSERT_NE(xgd, nullptr);
  VV *line = hCreat_VV(ap_, kLong_GS, nx);
  ASSERT_EQ(xgd->sSetPosition(xgd, 1, 0, 0), 0);
  EXPECT_EQ(xgd->sWriteLine(xgd, line), 1);
  EXPECT_EQ(Errors().back(), 24712);
  ClearErr_AP(ap_);
  Destr_VV(line);
  EXPECT_EQ(Close(), 0);
}

}  // namespace
