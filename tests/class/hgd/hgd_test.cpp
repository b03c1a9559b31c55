// Multi-resolution colour grids: the level choice, empty requests (29801),
// margins, clamps and snapped extents of the window; sampling of tiled
// grids built by the test builder (plain and coded pages, absent pages,
// code 255, packed size 0, windows over three tiles, the flip) against
// numpy slices of the builder's arrays; colours through a transform;
// damaged tiles and indexes refused; two threads sampling one grid.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../bf/bf_fixture.h"
#include "cpg_builder.h"
#include "hgd/hgd.h"
#include "itr/itr.h"
#include "mp/mp.h"
#include "sys/sys.h"

namespace {

// Fixture over ByteFileTest whose helpers build tile-free level grids, reduce a request to its
// info, and hold the numpy script that slices reference windows.
class HgdTest : public ByteFileTest {
protected:
  // A grid of levels (columns, rows, cell size, origin factor) without
  // tiles: xScale 10, yScale -5, origin (1000, 2000).
  HGD Grid(std::vector<HGDLevel> &levels) { return GridOfLevels(ap_, kLong_GS, levels, 10.0, -5.0); }
  // Creates a request with fill value 7.5, copies its info and, when asked, its chosen level, then
  // destroys it; a failed creation is recorded and a zeroed info returned, so the caller keeps
  // running.
  HGDRequestInfo Plan(HGD *grid, std::vector<double> area, double resolution, int32_t *level = nullptr) {
    HGD_REQUEST *request = hCreateRequest_HGD(grid, area.data(), resolution, 7.5);
    HGDRequestInfo info{};
    EXPECT_NE(request, nullptr);
    if (!request) return info;
    EXPECT_EQ(sGetInfo_HGD_REQUEST(request, &info), 0);
    if (level) *level = request->level;
    Destr_HGD_REQUEST(request);
    return info;
  }
  // Each input line names a raw cell file, its dtype, the grid's rows and columns, the window's
  // first row, first column, rows and columns, a flip flag and an output path. A flipped slice is
  // reversed row-wise, made contiguous because a slice of a wider array is strided, written raw,
  // and its size printed so the caller can count one answer per line.
  std::string Model() {
    return "import sys\n"
           "import numpy as np\n"
           "for line in open(sys.argv[1]):\n"
           "    f, dt, rows, cols, r0, c0, nr, nc, flip, out = line.split()\n"
           "    a = np.fromfile(f, dtype=dt).reshape(int(rows), int(cols))\n"
           "    w = a[int(r0):int(r0) + int(nr), int(c0):int(c0) + int(nc)]\n"
           "    if int(flip):\n"
           "        w = w[::-1]\n"
           "    np.ascontiguousarray(w).tofile(out)\n"
           "    print(w.size)\n";
  }
};

TEST_F(HgdTest, TheLevelIsTheCoarsestNotCoarserThanAsked) {
  // Level 0 is not the finest; levels 3 and 4 tie.
  std::vector<HGDLevel> levels = {
      {100, 100, 4.0, 0.0, nullptr}, {400, 400, 1.0, 0.0, nullptr}, {200, 200, 2.0, 0.0, nullptr},
      {50, 50, 8.0, 0.0, nullptr},   {50, 50, 8.0, 0.0, nullptr},
  };
  HGD grid = Grid(levels);
  // Resolution 3 admits cells 1 and 2 and takes the coarser, level 2; 0.5 is finer than every
  // level, so the finest, level 1, is used; 0 and -3 fall back to level 0 with its cell of 4; at 8
  // and 100 the two levels of cell 8 tie and the lower index, 3, wins.
  struct {
    double resolution;
    int32_t level;
  } cases[] = {{0.0, 0}, {-3.0, 0}, {3.0, 2}, {2.0, 2}, {1.5, 1}, {0.5, 1}, {4.0, 0}, {8.0, 3}, {100.0, 3}};
  for (const auto &k : cases) {
    int32_t level = -2;
    // The area is x minimum, y minimum, x maximum, y maximum, and it overlaps every level, so each
    // case is valid.
    const HGDRequestInfo info = Plan(&grid, {1000, 1990, 1100, 2100}, k.resolution, &level);
    EXPECT_EQ(level, k.level) << k.resolution;
    EXPECT_EQ(info.valid, 1);
    EXPECT_EQ(info.cellSize, levels[k.level].cellSize);
    EXPECT_EQ(info.value, 7.5);
  }
}

TEST_F(HgdTest, AreasThatMissTheLevelGiveEmptyRequests) {
  std::vector<HGDLevel> levels = {{100, 80, 2.0, 1.0, nullptr}};
  // Origin factor 1 puts the first cell one scale step from the origin, (1000 + 10, 2000 - 5); the
  // last lies 99 and 79 cells of 2 further on.
  HGD grid = Grid(levels);  // cells from (1010, 1995) to (1208, 2153)
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // A maximum that lands exactly on the first cell still misses, and NaN or infinite input also
  // gives an empty but non-null request, although a finite area far larger than the grid is
  // clamped instead.
  struct {
    const char *name;
    std::vector<double> area;
    double resolution;
  } cases[] = {
      {"left of the grid", {0, 1995, 1009.9, 2100}, 1},
      {"right of it", {1208.1, 1995, 1300, 2100}, 1},
      {"below it", {1010, 0, 1100, 1994}, 1},
      {"above it", {1010, 2153.5, 1100, 2200}, 1},
      {"x maximum on the first cell", {900, 2000, 1010, 2100}, 1},
      {"y maximum on the first cell", {1020, 1900, 1100, 1995}, 1},
      {"NaN area", {nan, 2000, 1100, 2100}, 1},
      {"infinite area", {-inf, 2000, inf, 2100}, 1},
      {"NaN resolution", {1020, 2000, 1100, 2100}, nan},
      {"infinite resolution", {1020, 2000, 1100, 2100}, inf},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    HGD_REQUEST *request = hCreateRequest_HGD(&grid, k.area.data(), k.resolution, 3.0);
    ASSERT_NE(request, nullptr);
    HGDRequestInfo info;
    // A non-zero fill shows that an empty request writes zero into every field rather than leaving
    // it alone.
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(sGetInfo_HGD_REQUEST(request, &info), 0);
    EXPECT_EQ(info.valid, 0);
    for (double v : {info.xMin, info.yMin, info.xMax, info.yMax, info.cellSize, info.value}) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(info.columns, 0);
    EXPECT_EQ(info.rows, 0);
    // Cleared first so the single error counted next belongs to the data call.
    ClearErr_AP(ap_);
    int32_t buffer[4];
    EXPECT_EQ(sGetDataBuffer_HGD_REQUEST(request, buffer, nullptr, 1), 1);
    ASSERT_EQ(Errors(), 1);
    EXPECT_EQ(Number(0), 29801);
    EXPECT_EQ(Function(0), "sGetDataBuffer_HGD_REQUEST");
    EXPECT_EQ(Message(0), " Attempt to get data from an empty HGD request");
    ClearErr_AP(ap_);
    Destr_HGD_REQUEST(request);
  }
}

TEST_F(HgdTest, WindowsHaveAMarginAreClampedAndSnapped) {
  std::vector<HGDLevel> levels = {{100, 80, 2.0, 1.0, nullptr}};
  HGD grid = Grid(levels);  // X0 = 1010, Y0 = 1995, X1 = 1208, Y1 = 2153
  // Each window runs from one cell before the area's floored start to one after its raised end,
  // clipped to the grid. First case: (1015 - 1010) / 2 = 2.5 floors to 2, less 1 gives column 1;
  // (1031 - 1010) / 2 = 10.5 rises to 11, plus 1 gives 12, so 12 columns. Right edge: (1200 -
  // 1010) / 2 = 95 less 1 gives 94, and the end is clipped to 99, leaving 6.
  struct {
    const char *name;
    std::vector<double> area;
    int32_t firstColumn, firstRow, columns, rows;
  } cases[] = {
      {"inside: one cell more on every side", {1015, 2000, 1031, 2011}, 1, 1, 12, 9},
      {"on cells: the margin still added", {1014, 1999, 1030, 2009}, 1, 1, 11, 8},
      {"first column clamped from -1 keeps its count", {1009, 1990, 1014, 2000}, 0, 0, 5, 6},
      {"clamped at the right and top", {1200, 2100, 2000, 3000}, 94, 51, 6, 29},
      {"the whole grid", {0, 0, 1e6, 1e6}, 0, 0, 100, 80},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    HGD_REQUEST *request = hCreateRequest_HGD(&grid, k.area.data(), 2.0, -1.0e32);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->valid, 1);
    EXPECT_EQ(request->firstColumn, k.firstColumn);
    EXPECT_EQ(request->firstRow, k.firstRow);
    HGDRequestInfo info{};
    EXPECT_EQ(sGetInfo_HGD_REQUEST(request, &info), 0);
    EXPECT_EQ(info.columns, k.columns);
    EXPECT_EQ(info.rows, k.rows);
    // Extents are positions of the window's first and last cells, origin plus cell size times
    // index, not the area's bounds.
    EXPECT_EQ(info.xMin, 1010.0 + 2.0 * k.firstColumn);
    EXPECT_EQ(info.yMin, 1995.0 + 2.0 * k.firstRow);
    EXPECT_EQ(info.xMax, 1010.0 + 2.0 * (k.firstColumn + k.columns - 1));
    EXPECT_EQ(info.yMax, 1995.0 + 2.0 * (k.firstRow + k.rows - 1));
    EXPECT_EQ(info.value, -1.0e32);
    Destr_HGD_REQUEST(request);
  }
}

TEST_F(HgdTest, TheDescriptionIsCopiedWhole) {
  std::vector<HGDLevel> levels = {{10, 10, 1.0, 0.0, nullptr}};
  HGD grid = Grid(levels);
  // Marking the reserved bytes shows they are copied too; all 44 bytes must match, the first two
  // being the grid type as a 16-bit integer.
  std::memset(grid.description.reserved2, 0x3C, sizeof grid.description.reserved2);
  unsigned char out[44];
  EXPECT_EQ(sGetInfo_HGD(&grid, out), 0);
  EXPECT_EQ(std::memcmp(out, &grid.description, 44), 0);
  int16_t type;
  std::memcpy(&type, out, 2);
  EXPECT_EQ(type, kLong_GS);
}

// ---------------------------------------------------------------- sampling

class SampleTest : public HgdTest {
protected:
  void SetUp() override {
    HgdTest::SetUp();
    pool_ = hGethMP_AP(ap_);
  }
  // Random cells; the default row counts 1000 + column.
  static void RandomCell(GS_TYPE type, int32_t row, int32_t column, unsigned char *out) {
    // Rows below zero give 1000 + column, others a multiplicative hash of row and column plus 7;
    // only the first element-size bytes of the 64-bit value are copied.
    const int32_t size = lElementSize_GS(type);
    uint64_t v = row < 0 ? 1000u + static_cast<uint64_t>(column)
                         : (static_cast<uint64_t>(row) * 2654435761u ^ static_cast<uint64_t>(column) * 40503u) + 7u;
    std::memcpy(out, &v, size);
  }
  // The windows sampled from the grid, compared with numpy slices.
  void ExpectWindows(BuiltCPG &built, GS_TYPE type, const std::vector<std::array<int32_t, 5>> &windows) {
    // Indexed by the GS_TYPE value, so this order must follow that enumeration's numbering.
    static const char *const dtypes[10] = {"int8",    "uint16", "int16", "int32",  "float32",
                                           "float64", "uint8",  "uint32", "int64", "uint64"};
    const std::string cells = Path("cells.bin");
    WriteFile(cells, std::string(built.cells.begin(), built.cells.end()));
    std::vector<std::string> lines;
    for (size_t k = 0; k < windows.size(); ++k) {
      const auto &w = windows[k];
      std::ostringstream line;
      // The script takes row before column, so the window's first and second pairs of members are
      // swapped here.
      line << cells << " " << dtypes[type] << " " << built.rows << " " << built.columns << " " << w[1] << " " << w[0]
           << " " << w[3] << " " << w[2] << " " << w[4] << " " << Path("window" + std::to_string(k) + ".bin");
      lines.push_back(line.str());
    }
    const std::vector<std::string> sizes = Python(Model(), lines);
    ASSERT_EQ(sizes.size(), windows.size());
    const int32_t size = lElementSize_GS(type);
    for (size_t k = 0; k < windows.size(); ++k) {
      const auto &w = windows[k];
      SCOPED_TRACE(testing::Message() << "window " << w[0] << " " << w[1] << " " << w[2] << " " << w[3] << " flip "
                                      << w[4]);
      // Pre-filled with 0x11 so any byte the sampler leaves unwritten shows as a mismatch.
      std::string out(static_cast<size_t>(w[2]) * w[3] * size, '\x11');
      ASSERT_EQ(sSampleBuffer_CPG(&built.grid, w[0], w[1], w[2], w[3], out.data(), nullptr,
                                  static_cast<int16_t>(w[4])),
                0);
      EXPECT_EQ(out, ReadFile(Path("window" + std::to_string(k) + ".bin")));
    }
  }
  MP *pool_ = nullptr;
};

TEST_F(SampleTest, WindowsEqualNumpySlicesWithEveryFormOfMissingTile) {
  // 16-cell tiles, 7 x 5 tiles (the last ones padded), one plain page;
  // the tiles stored, block-coded or zlib-coded.
  // zlib tiles made at one go and through the byte file's compression layer.
  struct Kind {
    GS_TYPE type;
    int32_t level;
    bool incremental;
  } const kinds[] = {{kLong_GS, 2, false}, {kShort_GS, 0, false}, {kDouble_GS, 1, false},
                     {kUChar_GS, 3, false}, {kFloat_GS, 4, true}};
  for (const auto &[kind, level, incremental] : kinds) {
    const GS_TYPE type = kind;
    SCOPED_TRACE(testing::Message() << "type " << type << ", level " << level << ", incremental " << incremental);
    // 100 x 70 cells in 16-cell tiles give 7 x 5 tiles, the last tile column holding 4 cells (100
    // = 6 x 16 + 4) and the last tile row 6 (70 = 4 x 16 + 6).
    CPGLayout layout{type, 100, 70, 16};
    layout.level = level;
    layout.incremental = incremental;
    layout.cell = [type](int32_t r, int32_t c, unsigned char *out) { RandomCell(type, r, c, out); };
    layout.form = [](int64_t t) { return t == 3 ? TileForm::kPackedZero : t == 9 ? TileForm::kCode255 : TileForm::kPresent; };
    BuiltCPG built;
    ASSERT_EQ(BuildCPG(layout, Path("tiles.bin"), pool_, &built), "");
    // Seeded with the type so each kind draws the same windows on every run.
    std::mt19937 random(type);
    std::vector<std::array<int32_t, 5>> windows = {
        {0, 0, 100, 70, 0},  {0, 0, 100, 70, 1}, {8, 3, 33, 20, 1},  // 2T + 1 columns from mid-tile: three tiles
        {40, 16, 1, 1, 0},   {99, 69, 1, 1, 1},  {17, 0, 16, 70, 0},
    };
    for (int i = 0; i < 6; ++i) {
      // c0 is at most 99 and the width at most 100 - c0, so every random window ends inside the
      // grid; rows likewise.
      const int32_t c0 = static_cast<int32_t>(random() % 100), r0 = static_cast<int32_t>(random() % 70);
      windows.push_back({c0, r0, 1 + static_cast<int32_t>(random() % (100 - c0)),
                         1 + static_cast<int32_t>(random() % (70 - r0)), static_cast<int32_t>(random() % 2)});
    }
    ExpectWindows(built, type, windows);
  }
}

TEST_F(SampleTest, CodedPagesAndAbsentPages) {
  // 4-cell tiles, 150 x 30 tiles: 18 pages, coded and plain by turns, a
  // few absent whole.
  CPGLayout layout{kLong_GS, 600, 120, 4};
  layout.cell = [](int32_t r, int32_t c, unsigned char *out) { RandomCell(kLong_GS, r, c, out); };
  layout.coded = [](int64_t page) { return page % 2 == 0; };
  // With 256 tiles a page, pages 3 and 4 hold tiles 768 to 1279.
  layout.form = [](int64_t t) {
    const int64_t page = t / 256;
    if (page == 3 || page == 4) return TileForm::kAbsentPage;
    if (t % 37 == 5) return TileForm::kCode255;  // a packed size of 0 in plain pages
    if (t % 256 == 0) return TileForm::kPackedZero;
    return TileForm::kPresent;
  };
  BuiltCPG built;
  ASSERT_EQ(BuildCPG(layout, Path("tiles.bin"), pool_, &built), "");
  // An absent page's entry is the absent marker; coded page 0 has the top bit of its entry set.
  EXPECT_EQ(built.pageTable[3], kAbsentPage_CPG);
  EXPECT_NE(built.pageTable[0] & 0x80000000u, 0u);
  ExpectWindows(built, kLong_GS, {{0, 0, 600, 120, 1}, {590, 100, 10, 20, 0}, {150, 0, 400, 9, 0}});
}

TEST_F(SampleTest, TheRequestReadsItsWindowThroughTheLevelAndColoursIt) {
  CPGLayout layout{kLong_GS, 90, 60, 16};
  layout.cell = [](int32_t r, int32_t c, unsigned char *out) {
    const int32_t v = r < 0 ? -2147483647 : r * 1000 + c;
    std::memcpy(out, &v, 4);
  };
  layout.form = [](int64_t t) { return t == 2 ? TileForm::kCode255 : TileForm::kPresent; };
  BuiltCPG built;
  ASSERT_EQ(BuildCPG(layout, Path("tiles.bin"), pool_, &built), "");
  std::vector<HGDLevel> levels = {{90, 60, 2.0, 0.0, &built.grid}};
  HGD grid = Grid(levels);  // cells from (1000, 2000)
  // With cells of 2 from (1000, 2000), x 1021 is 10.5 cells in, floored to 10, less the margin
  // gives column 9; y 2031 is 15.5 cells in, giving row 14.
  const double area[4] = {1021, 2031, 1061, 2071};
  HGD_REQUEST *request = hCreateRequest_HGD(&grid, area, 2.0, -1.0e32);
  ASSERT_NE(request, nullptr);
  ASSERT_EQ(request->valid, 1);
  const int32_t c0 = request->firstColumn, r0 = request->firstRow, n = request->columns, m = request->rows;
  EXPECT_EQ(c0, 9);
  EXPECT_EQ(r0, 14);
  std::vector<int32_t> values(static_cast<size_t>(n) * m);
  ASSERT_EQ(sGetDataBuffer_HGD_REQUEST(request, values.data(), nullptr, 1), 0);
  // Flipped: the window's first grid row is the buffer's last row.
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j) {
      int32_t expected;
      std::memcpy(&expected, built.cells.data() + (static_cast<size_t>(r0 + i) * 90 + c0 + j) * 4, 4);
      ASSERT_EQ(values[static_cast<size_t>(m - 1 - i) * n + j], expected) << i << " " << j;
    }
  // Colours: the transform's colours of the same values, row by row.
  ITR *itr = hCreat_ITR(ap_);
  ASSERT_NE(itr, nullptr);
  // Four colours spread linearly over 0 to 60000, which covers every cell value here (at most 59 *
  // 1000 + 89).
  itr->colorModel = 2;
  ASSERT_EQ(sSetSize_ITR(itr, 4), 0);
  for (int k = 0; k < 4; ++k) itr->colors[k] = 0x01000000u | (0x40u * (k + 1));
  ASSERT_EQ(sLinear_ITR(itr, 0.0, 60000.0, -1.0e32), 0);
  Reset_ITR(itr);
  // Colours are read unflipped, so colour row i is grid row r0 + i, found at row m - 1 - i of the
  // flipped values.
  std::vector<uint32_t> colours(static_cast<size_t>(n) * m), expected(n);
  ASSERT_EQ(sGetDataBuffer_HGD_REQUEST(request, colours.data(), itr, 0), 0);
  int32_t distinct = 0;
  for (int32_t i = 0; i < m; ++i) {
    ASSERT_EQ(sColorTypeEx_ITR(itr, expected.data(), values.data() + static_cast<size_t>(m - 1 - i) * n, kLong_GS, n),
              0);
    for (int32_t j = 0; j < n; ++j) {
      ASSERT_EQ(colours[static_cast<size_t>(i) * n + j], expected[j]) << i << " " << j;
      // Counting colours unlike the row's first makes sure the transform did not map everything to
      // one colour, which would pass trivially.
      distinct += expected[j] != expected[0];
    }
  }
  EXPECT_GT(distinct, 0);
  Destr_ITR(itr);
  Destr_HGD_REQUEST(request);
}

TEST_F(SampleTest, DamagedTilesAndIndexesAreRefused) {
  CPGLayout layout{kShort_GS, 40, 40, 16};
  layout.cell = [](int32_t r, int32_t c, unsigned char *out) { RandomCell(kShort_GS, r, c, out); };
  // Inverts the byte of tile 4's packed bytes at the fraction of its zlib
  // body (1: its last byte, the checksum's) in the tile file.
  auto damageTile = [this](BuiltCPG &b, double at) {
    TileIndex_CPG index;
    ASSERT_EQ(sLookupTile_CPG(&b.grid, 4, &index), 0);
    std::string file = ReadFile(Path("tiles.bin"));
    // The zlib body starts 16 bytes into the tile's packed bytes; at 1.0 the offset is clamped to
    // length - 1, the last byte.
    const size_t body = static_cast<size_t>(index.position) + 16, length = index.packedSize - 16;
    char &byte = file[body + std::min(length - 1, static_cast<size_t>(at * static_cast<double>(length)))];
    byte = static_cast<char>(~byte);
    WriteFile(Path("tiles.bin"), file);
  };
  struct Case {
    const char *name;
    std::function<void(BuiltCPG &)> damage;
    int16_t error;  // 0: the byte file's own records
  } cases[] = {
      {"packed size above the buffer", [](BuiltCPG &b) { b.grid.packedBytes -= 1; }, 29802},
      {"packed size of 4 GiB", [](BuiltCPG &b) { std::memset(b.segments[0] + 12 * 4, 0xFF, 4); }, 29802},
      {"position beyond the file", [](BuiltCPG &b) { b.segments[0][12 * 4 + 8] = 0x7F; }, 0},
      {"position past any file", [](BuiltCPG &b) { b.segments[0][12 * 4 + 11] = 0xFF; }, 29803},
      {"packed bytes that are not a compressed tile", [](BuiltCPG &b) { b.segments[0][12 * 4 + 4] += 3; }, 0},
      {"a byte of a zlib body changed", [&](BuiltCPG &b) { damageTile(b, 0.5); }, 0},
      {"a zlib body's checksum changed", [&](BuiltCPG &b) { damageTile(b, 1.0); }, 20614},
      {"segment beyond the table", [](BuiltCPG &b) { b.pageTable[0] |= 5u << 16; }, 29803},
      {"coded page whose record leaves the segment",
       [](BuiltCPG &b) {
         b.pageTable[0] = 0x80000000u | 0xFFF0u;
         b.segments[0][0xFFF0 + 4] = 200;
       },
       29803},
  };
  // Each case rebuilds the grid and tile file, so one case's damage never reaches the next.
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    BuiltCPG built;
    ASSERT_EQ(BuildCPG(layout, Path("tiles.bin"), pool_, &built), "");
    k.damage(built);
    std::vector<int16_t> out(40 * 40);
    ClearErr_AP(ap_);
    EXPECT_EQ(sSampleBuffer_CPG(&built.grid, 0, 0, 40, 40, out.data(), nullptr, 0), 1);
    ASSERT_GE(Errors(), 1);
    if (k.error) {
      // Several records may be registered, so only the last one's number is checked.
      EXPECT_EQ(Number(Errors() - 1), k.error);
    }
    ClearErr_AP(ap_);
  }
}

// Each thread samples 200 x 200 windows at offsets up to column 11 and row 23, inside 256 x 256,
// and compares each 800-byte row (200 cells of 4 bytes) with the builder's cells.
TEST_F(SampleTest, TwoThreadsSampleOneGrid) {
  CPGLayout layout{kLong_GS, 256, 256, 16};
  layout.cell = [](int32_t r, int32_t c, unsigned char *out) { RandomCell(kLong_GS, r, c, out); };
  BuiltCPG built;
  ASSERT_EQ(BuildCPG(layout, Path("tiles.bin"), pool_, &built), "");
  bool ok[2] = {false, false};
  auto work = [&](int index) {
    std::vector<unsigned char> out(static_cast<size_t>(200) * 200 * 4);
    bool all = true;
    for (int pass = 0; pass < 5; ++pass) {
      const int32_t c0 = 7 * index + pass, r0 = 11 * index + 3 * pass;
      all = all && sSampleBuffer_CPG(&built.grid, c0, r0, 200, 200, out.data(), nullptr, 0) == 0;
      for (int32_t i = 0; all && i < 200; ++i)
        all = std::memcmp(out.data() + static_cast<size_t>(i) * 800,
                          built.cells.data() + (static_cast<size_t>(r0 + i) * 256 + c0) * 4, 800) == 0;
    }
    // Each thread writes only its own flag, read after both joins.
    ok[index] = all;
    sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_TRUE(ok[0]);
  EXPECT_TRUE(ok[1]);
}

}  // namespace
