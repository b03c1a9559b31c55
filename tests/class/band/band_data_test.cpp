// A band's connection, change test, cache entry and row windows, over raw
// grids of the test driver written by an independent writer
// (band_oracle.py), the cache entry read back by an independent reader.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "band/band_local.h"
#include "bf/bf.h"
#include "band_fixture.h"
#include "cache/cache.h"
#include "ipj/ipj.h"

namespace {

class BandDataTest : public BandTest {
protected:
  // The band's name of a raw grid.
  std::string Raw(const std::string &file, int type, int nx, int ny, int seed, double dx = 1, double dy = 1,
                  double x0 = 0, double y0 = 0) {
    return RawGrid(file, type, nx, ny, seed, dx, dy, x0, y0) + "(TST;parmlist)";
  }
  // Connects through the target, as a size query does.
  void Verify(BAND *band) {
    band->target = target_;
    ASSERT_EQ(sVerifyCacheBAND(band), 0) << CheckTopErr_AP(ap_);
    band->target = nullptr;
  }
  std::vector<int32_t> Row(BAND *band, int32_t row, int32_t first, int32_t count) {
    std::vector<int32_t> out(static_cast<size_t>(count) + 1, 12345);
    EXPECT_EQ(sReadDataBAND(band, row, first, count, out.data()), 0);
    EXPECT_EQ(out.back(), 12345) << "written past the window";
    out.pop_back();
    return out;
  }
};

TEST_F(BandDataTest, SizeAndScaling) {
  const std::string shortGrid = Raw("s.raw", 2, 10, 5, 1, 2, 4, 100, 200);
  const std::string floatGrid = Raw("f.raw", 4, 6, 3, 2);
  BAND *s = hCreat_BAND(Lay(), shortGrid.c_str());
  BAND *f = hCreat_BAND(Lay(), floatGrid.c_str());
  ASSERT_TRUE(s && f);
  double rect[4] = {-1, -1, -1, -1};
  ASSERT_EQ(sQuerySize_BAND(s, rect, target_), 0) << CheckTopErr_AP(ap_);
  EXPECT_EQ(std::vector<double>(rect, rect + 4), (std::vector<double>{99, 198, 119, 218}));
  EXPECT_EQ(s->connected, 0);
  EXPECT_EQ(s->target, nullptr);
  EXPECT_EQ(s->scaled, 0);
  EXPECT_EQ(s->storedType, 2);
  EXPECT_EQ(sQueryRend_BAND(s), 0);
  EXPECT_EQ(bInverted_BAND(s), 0);
  // A Float grid of range [0, 1] fills nine tenths of [-2^27, 2^27].
  ASSERT_EQ(sQuerySize_BAND(f, rect, target_), 0);
  EXPECT_EQ(f->scaled, 1);
  EXPECT_EQ(f->single, 1);
  EXPECT_EQ(f->storedType, 3);
  EXPECT_DOUBLE_EQ(f->base, 0.5);
  EXPECT_DOUBLE_EQ(f->multiplier, 0.9 * 268435456.0);
  ASSERT_EQ(sConnectDataBAND(f), 0);
  EXPECT_EQ(Row(f, 0, 0, 1)[0], -120795955);
  EXPECT_EQ(Row(f, 2, 5, 1)[0], 120795955);
  DisconnectDataBAND(f);
  Destr_BAND(s);
  Destr_BAND(f);
}

// A grid of no columns or no rows cannot be connected: 25305 names the
// grid by its absolute name, and nothing stays open.
TEST_F(BandDataTest, EmptyGridsAreRefusedAtConnection) {
  struct Case {
    const char *file;
    int nx, ny;
  } cases[] = {{"c0.raw", 0, 4}, {"r0.raw", 3, 0}, {"b0.raw", 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    RawGrid(c.file, 3, c.nx, c.ny, 1);
    // A relative name: the refusal gives the absolute one.
    const std::string name = std::string(c.file) + "(TST;empty)";
    BAND *band = hCreat_BAND(Lay(), name.c_str());
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(sConnectDataBAND(band), 1);
    ASSERT_FALSE(Errors().empty());
    EXPECT_EQ(Errors().back(), 25305);
    EXPECT_EQ(Parm(1), Path(name));
    EXPECT_EQ(band->connected, 0);
    EXPECT_TRUE(!band->image && !band->driver && !band->xgd && !band->rowVector);
    ClearErr_AP(ap_);
    Destr_BAND(band);
  }
}

TEST_F(BandDataTest, WindowsOutsideTheGridAreMissing) {
  const std::string grid = Raw("l.raw", 3, 5, 4, 3);
  BAND *band = hCreat_BAND(Lay(), grid.c_str());
  ASSERT_NE(band, nullptr);
  ASSERT_EQ(sConnectDataBAND(band), 0);
  const std::vector<int32_t> whole = Row(band, 1, 0, 5);
  const int32_t d = kDummy_BAND;
  struct Case {
    int32_t row, first, count;
    std::vector<int32_t> expected;
  } cases[] = {
      {1, -3, 10, {d, d, d, whole[0], whole[1], whole[2], whole[3], whole[4], d, d}},
      {1, 3, 4, {whole[3], whole[4], d, d}},
      {1, -2, 1, {d}},
      {1, 7, 2, {d, d}},
      {-1, 0, 3, {d, d, d}},
      {4, 0, 2, {d, d}},
      {1, 0, 0, {}},
  };
  for (const Case &c : cases) EXPECT_EQ(Row(band, c.row, c.first, c.count), c.expected) << c.row << " " << c.first;
  DisconnectDataBAND(band);
  Destr_BAND(band);
}

TEST_F(BandDataTest, CacheLevels) {
  struct Case {
    int32_t freeKB;
    int64_t rawKB;
    int32_t level, estimate;
  } cases[] = {{100, 600, 2, 90}, {80, 600, 0, 0}, {200, 600, 1, 200}, {0, 2, 0, 0}, {1, 2, 1, 1}, {1, 0, 1, 1}};
  for (const Case &c : cases) {
    int32_t estimate = 0;
    EXPECT_EQ(lCacheLevelBAND(c.freeKB, c.rawKB, &estimate), c.level) << c.freeKB << " " << c.rawKB;
    EXPECT_EQ(estimate, c.estimate) << c.freeKB << " " << c.rawKB;
  }
}

// The cache entry at both compression levels, read back by the independent
// reader and equal to the grid as stored; a Short missing value reads back
// as the long dummy.
TEST_F(BandDataTest, CacheEntriesReadBackByAnIndependentReader) {
  const std::string shortGrid = Raw("s.raw", 2, 300, 40, 4);
  const std::string floatGrid = Raw("f.raw", 4, 256, 256, 5);
  CACHE *cache = hGethCACHE_AP(ap_);
  ASSERT_NE(cache, nullptr);
  struct Case {
    std::string grid;
    int64_t room;  // bytes left free by a filler entry
  } cases[] = {{shortGrid, 200 * 1024}, {floatGrid, 60 * 1024}};
  std::vector<std::string> requests;
  for (const Case &c : cases) {
    IBF *filler = hMake_CACHE(cache, "filler", nullptr, nullptr, cache->limit - cache->total - c.room);
    ASSERT_NE(filler, nullptr);
    filler->Destroy();
    BAND *band = hCreat_BAND(Lay(), c.grid.c_str());
    ASSERT_NE(band, nullptr);
    Verify(band);
    ASSERT_EQ(sConnectDataBAND(band), 0);
    ASSERT_EQ(sMakeCacheBAND(band), 0) << CheckTopErr_AP(ap_);
    char file[1040];
    ASSERT_EQ(sCacheName_CACHE(cache, band->cacheName, file, sizeof file), 0);
    requests.push_back(std::string("entry ") + file + " " + c.grid.substr(0, c.grid.find("(")));
    if (band->storedType == 2) {
      // Read back through the entry: missing Short values become the long
      // dummy.
      DisconnectDataBAND(band);
      ASSERT_EQ(sOpenCacheBAND(band), 0);
      ASSERT_NE(band->cacheFile, nullptr);
      EXPECT_EQ(band->connected, 0);
      int32_t missing = 0;
      for (int32_t row = 0; row < band->rows; ++row)
        for (int32_t v : Row(band, row, 0, band->columns)) missing += v == kDummy_BAND;
      EXPECT_GT(missing, 0);
      ReleaseRenderingBAND(band);
    }
    Destr_BAND(band);
    ASSERT_EQ(sUpdateSize_CACHE(cache, "filler", 0), 0);
  }
  const std::vector<std::string> answers = Oracle(requests);
  EXPECT_EQ(answers[0].substr(0, 3), "ok ") << answers[0];
  EXPECT_EQ(answers[1].substr(0, 3), "ok ") << answers[1];
  EXPECT_NE(answers[0], answers[1]) << "levels 1 and 2 compress alike";
}

// A Float32 GeoTIFF through the GDAL grid driver: the rows read back from
// the band's cache entry equal GDALRasterIO of the grid, scaled by the
// band's base and multiplier.
TEST_F(BandDataTest, CachedRowsEqualGdalRasterIO) {
  const std::string tif = Path("g.tif");
  ASSERT_EQ(Oracle({"tif " + tif + " 53 41 8"}), std::vector<std::string>{"ok"});
  const std::string name = tif + "(GRD)";
  BAND *band = hCreat_BAND(Lay(), name.c_str());
  ASSERT_NE(band, nullptr);
  Verify(band);
  ASSERT_EQ(sOpenCacheBAND(band), 0) << CheckTopErr_AP(ap_);
  ASSERT_NE(band->cacheFile, nullptr) << "no cache entry";
  ASSERT_EQ(band->columns, 53);
  ASSERT_EQ(band->rows, 41);
  std::string ours;
  for (int32_t row = 0; row < band->rows; ++row) {
    if (row) ours += "|";
    const std::vector<int32_t> values = Row(band, row, 0, band->columns);
    for (size_t i = 0; i < values.size(); ++i) ours += (i ? " " : "") + std::to_string(values[i]);
  }
  std::ostringstream request;
  request.precision(17);
  request << "gdal " << tif << " " << band->base << " " << band->multiplier;
  EXPECT_EQ(ours, Oracle({request.str()})[0]);
  EXPECT_EQ(band->scaled, 1);
  ReleaseRenderingBAND(band);
  DisconnectDataBAND(band);
  Destr_BAND(band);
}

// Damaged entries are deleted and made again; an entry whose rows do not
// decode falls back to the image while rendering.  The damage is done
// between openings, while the band keeps its view of the entry.
TEST_F(BandDataTest, DamagedCacheEntriesAreMadeAgain) {
  const std::string grid = Raw("l.raw", 3, 20, 6, 6);
  CACHE *cache = hGethCACHE_AP(ap_);
  BAND *band = hCreat_BAND(Lay(), grid.c_str());
  ASSERT_NE(band, nullptr);
  Verify(band);
  ASSERT_EQ(sConnectDataBAND(band), 0);
  std::vector<std::vector<int32_t>> rows;
  for (int32_t row = 0; row < 6; ++row) rows.push_back(Row(band, row, 0, 20));
  DisconnectDataBAND(band);
  struct Case {
    const char *what;
    int64_t at;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"stored type 4", 16, {4, 0, 0, 0}},
      {"scaled flag 2", 20, {2, 0, 0, 0}},
      {"columns", 28, {21, 0, 0, 0}},
      {"index past the file", 36, {0, 0, 0, 0x70}},
      {"index inside the header", 36, {8, 0, 0, 0}},
      {"negative length", 40, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"empty section", 40, {0, 0, 0, 0}},
      {"section garbage", -1, {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}},
      // Cut shorter under the view the band keeps: inside the index, inside
      // the last section, one byte short.
      {"cut inside the index", 36 + 20, {}},
      {"cut inside the last section", -2, {}},
      {"one byte short", -3, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(sOpenCacheBAND(band), 0);  // makes the entry when missing
    ASSERT_NE(band->cacheFile, nullptr);
    for (int32_t row = 0; row < 6; ++row) ASSERT_EQ(Row(band, row, 0, 20), rows[size_t(row)]) << row;
    ReleaseRenderingBAND(band);
    DisconnectDataBAND(band);
    ASSERT_NE(band->view.bytes, nullptr) << "no view kept";
    char file[1040];
    ASSERT_EQ(sCacheName_CACHE(cache, band->cacheName, file, sizeof file), 0);
    const auto size = static_cast<int64_t>(std::filesystem::file_size(file));
    if (c.bytes.empty()) {
      std::filesystem::resize_file(file, static_cast<uintmax_t>(c.at == -2 ? size - 20 : c.at == -3 ? size - 1 : c.at));
    } else {
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      int64_t at = c.at;
      if (at < 0) at = 36 + 6 * 8 + 4;  // inside the first row's section
      f.seekp(at);
      f.write(reinterpret_cast<const char *>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    }
    const int16_t errors = sNumErrors_AP(ap_);
    ASSERT_EQ(sOpenCacheBAND(band), 0);
    for (int32_t row = 0; row < 6; ++row) EXPECT_EQ(Row(band, row, 0, 20), rows[size_t(row)]) << row;
    EXPECT_EQ(sNumErrors_AP(ap_), errors);
    ReleaseRenderingBAND(band);
    DisconnectDataBAND(band);
  }
  Destr_BAND(band);
}

// Rows read from the cache entry in any order (in order, which reads the
// sections that follow with the row, backwards, strided, at random, again)
// and any window equal the rows the image gives.
TEST_F(BandDataTest, CachedRowsInAnyOrderEqualTheImage) {
  const std::string longGrid = Raw("l.raw", 3, 300, 90, 11);
  const std::string shortGrid = Raw("s.raw", 2, 257, 70, 12);
  std::mt19937 random(81);
  for (const std::string &grid : {longGrid, shortGrid}) {
    SCOPED_TRACE(grid);
    BAND *band = hCreat_BAND(Lay(), grid.c_str());
    ASSERT_NE(band, nullptr);
    Verify(band);
    ASSERT_EQ(sConnectDataBAND(band), 0);
    const int32_t columns = band->columns, rows = band->rows;
    std::vector<std::vector<int32_t>> image;
    for (int32_t row = 0; row < rows; ++row) image.push_back(Row(band, row, 0, columns));
    DisconnectDataBAND(band);
    ASSERT_EQ(sOpenCacheBAND(band), 0);
    ASSERT_NE(band->cacheFile, nullptr);
    std::vector<int32_t> order;
    for (int32_t row = -1; row <= rows; ++row) order.push_back(row);
    for (int32_t row = rows - 1; row >= 0; --row) order.push_back(row);
    for (int32_t row = 0; row < rows; row += 3) order.push_back(row);
    for (int32_t i = 0; i < 2 * rows; ++i) order.push_back(static_cast<int32_t>(random() % uint32_t(rows)));
    for (int32_t row = 0; row < rows; ++row) order.push_back(row);
    for (int32_t row : order) {
      const int32_t first = static_cast<int32_t>(random() % uint32_t(columns + 10)) - 5;
      const int32_t count = static_cast<int32_t>(random() % uint32_t(columns + 10));
      std::vector<int32_t> expected;
      for (int32_t c = first; c < first + count; ++c)
        expected.push_back(row >= 0 && row < rows && c >= 0 && c < columns ? image[size_t(row)][size_t(c)]
                                                                          : kDummy_BAND);
      ASSERT_EQ(Row(band, row, first, count), expected) << row << " " << first << " " << count;
    }
    EXPECT_NE(band->cacheFile, nullptr);
    ReleaseRenderingBAND(band);
    Destr_BAND(band);
  }
}

// An entry's rows read out of its mapped file equal those read through its
// byte file, for Short, Long and scaled Float grids at both levels (block
// and zlib sections), on windows at the edges (the first and last row and
// column, beyond them) and at random; the view is kept from one opening to
// the next while the file stays the same.
TEST_F(BandDataTest, MappedRowsEqualRowsReadThroughTheByteFile) {
  struct Grid {
    const char *file;
    int type, nx, ny;
  } grids[] = {{"s.raw", 2, 257, 40}, {"l.raw", 3, 300, 33}, {"f.raw", 4, 129, 50}};
  CACHE *cache = hGethCACHE_AP(ap_);
  ASSERT_NE(cache, nullptr);
  std::mt19937 random(8181);
  for (const Grid &g : grids) {
    const std::string grid = Raw(g.file, g.type, g.nx, g.ny, g.nx);
    const int64_t rawBytes = int64_t{g.type == 2 ? 2 : 4} * g.nx * g.ny;
    // Room for a third of the raw size: level 1 (block sections); for a
    // fifth: level 2 (zlib sections).
    for (int32_t level : {1, 2}) {
      SCOPED_TRACE(std::string(g.file) + " level " + std::to_string(level));
      const int64_t room = level == 1 ? rawBytes / 3 + 2048 : rawBytes / 5 + 1024;
      IBF *filler = hMake_CACHE(cache, "filler", nullptr, nullptr, cache->limit - cache->total - room);
      ASSERT_NE(filler, nullptr);
      filler->Destroy();
      BAND *mapped = hCreat_BAND(Lay(), grid.c_str());
      BAND *read = hCreat_BAND(Lay(), grid.c_str());
      ASSERT_TRUE(mapped && read);
      Verify(mapped);
      Verify(read);
      ASSERT_EQ(sOpenCacheBAND(mapped), 0);
      ASSERT_NE(mapped->cacheFile, nullptr);
      ASSERT_NE(mapped->view.bytes, nullptr) << "the entry is not mapped";
      EXPECT_EQ(mapped->view.bytes[mapped->rowIndex[0] + 8], level) << "the first section's method";
      // The same entry's bytes in a memory byte file, which has no view.
      char file[1040];
      ASSERT_EQ(sCacheName_CACHE(cache, mapped->cacheName, file, sizeof file), 0);
      std::ifstream in(file, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      IBF *memory = IBF::ipCreateMP(nullptr, kWriteNew_BF);
      ASSERT_NE(memory, nullptr);
      memory->SetCloseMode(1);  // its block is freed with it
      ASSERT_EQ(memory->sWrite(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
      ASSERT_EQ(memory->sFlush(), 0);
      ASSERT_EQ(memory->xSeek(int64_t{0}, 0), 0);
      ASSERT_EQ(sUseCacheEntryBAND(read, memory), 0);
      ASSERT_EQ(read->view.bytes, nullptr);
      const int32_t nx = g.nx, ny = g.ny;
      struct Window {
        int32_t row, first, count;
      };
      std::vector<Window> windows = {{0, 0, nx},          {ny - 1, 0, nx},     {ny - 1, nx - 1, 1},
                                     {ny - 1, nx - 3, 5}, {0, -2, 4},          {ny - 1, -1, nx + 2},
                                     {ny / 2, nx - 1, 1}, {ny / 2, 1, nx - 2}, {ny, 0, nx},
                                     {-1, 0, nx},         {ny - 1, nx, 3}};
      for (int i = 0; i < 60; ++i) {
        const int32_t first = static_cast<int32_t>(random() % uint32_t(nx + 6)) - 3;
        windows.push_back({static_cast<int32_t>(random() % uint32_t(ny)), first,
                           static_cast<int32_t>(random() % uint32_t(nx + 4))});
      }
      const void *view = mapped->view.bytes;
      for (int pass = 0; pass < 2; ++pass) {
        for (const Window &w : windows)
          ASSERT_EQ(Row(mapped, w.row, w.first, w.count), Row(read, w.row, w.first, w.count))
              << pass << ": " << w.row << " " << w.first << " " << w.count;
        EXPECT_EQ(mapped->base, read->base);
        EXPECT_EQ(mapped->multiplier, read->multiplier);
        EXPECT_EQ(mapped->storedType, read->storedType);
        // The next opening takes the same view again.
        ReleaseRenderingBAND(mapped);
        EXPECT_EQ(mapped->view.bytes, view);
        ASSERT_EQ(sOpenCacheBAND(mapped), 0);
        ASSERT_NE(mapped->cacheFile, nullptr);
        EXPECT_EQ(mapped->view.bytes, view);
      }
      const std::string entry = mapped->cacheName;
      ReleaseRenderingBAND(mapped);
      ReleaseRenderingBAND(read);
      Destr_BAND(mapped);
      Destr_BAND(read);
      // The next level makes the entry anew (the cache drops the entry of
      // a removed file, and its size, when it looks for it).
      std::filesystem::remove(file);
      EXPECT_EQ(sCacheName_CACHE(cache, entry.c_str(), file, sizeof file), 1);
      ASSERT_EQ(sUpdateSize_CACHE(cache, "filler", 0), 0);
    }
  }
}

// The row index holds 32-bit positions.  An entry written at the end of a
// sparse file of 2 GB: one that ends exactly at 2^31 - 1 is written (the
// same bytes as at the start of a file, its positions moved), one whose
// index or any section would end past it is refused.
TEST_F(BandDataTest, CachePositionsPast31BitsStopTheCaching) {
  const std::string grid = Raw("l.raw", 3, 20, 6, 6);
  BAND *band = hCreat_BAND(Lay(), grid.c_str());
  ASSERT_NE(band, nullptr);
  Verify(band);
  ASSERT_EQ(sConnectDataBAND(band), 0);
  const std::string file = Path("entry.bin");
  // Writes the entry at start; its bytes when written, the file deleted.
  auto write = [&](int64_t start, std::string *bytes) -> int16_t {
    IBF *bf = IBF::ipCreateFile(ap_, file.c_str(), kWriteNew_BF);
    EXPECT_NE(bf, nullptr);
    if (!bf) return -1;
    EXPECT_EQ(bf->xSeek(start, 0), start);
    const int16_t status = sWriteCacheBAND(band, bf, 1);
    bf->Destroy();
    if (status == 0) {
      std::ifstream in(file, std::ios::binary);
      in.seekg(start);
      bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(file);
    return status;
  };
  std::string plain;
  ASSERT_EQ(write(0, &plain), 0) << CheckTopErr_AP(ap_);
  const auto size = static_cast<int64_t>(plain.size());
  const int64_t indexEnd = 36 + 6 * 8;
  const int64_t last = INT32_MAX;
  struct Case {
    const char *what;
    int64_t start;
    int16_t status;
  } cases[] = {
      {"ends at 2^31 - 1", last - size, 0},
      {"last section one byte past", last - size + 1, 1},
      {"index ends at 2^31 - 1, its sections past", last - indexEnd, 1},
      {"index one byte past", last - indexEnd + 1, 1},
      {"starts past", last + 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int16_t errors = sNumErrors_AP(ap_);
    std::string bytes;
    const int16_t status = write(c.start, &bytes);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(sNumErrors_AP(ap_), errors);
    if (status != 0 || c.status != 0) continue;
    ASSERT_EQ(bytes.size(), plain.size());
    // Index offsets are positions in the file: moved by the start.
    std::string moved = plain;
    for (int32_t row = 0; row < 6; ++row) {
      int32_t at;
      std::memcpy(&at, moved.data() + 36 + row * 8, 4);
      at = static_cast<int32_t>(at + c.start);
      std::memcpy(moved.data() + 36 + row * 8, &at, 4);
    }
    EXPECT_TRUE(bytes == moved);
  }
  // 2^28 rows: the index alone reaches past 2^31 - 1; refused before
  // anything is allocated or written, with no error.
  band->rows = 1 << 28;
  const int16_t errors = sNumErrors_AP(ap_);
  std::string none;
  EXPECT_EQ(write(0, &none), 1);
  EXPECT_EQ(sNumErrors_AP(ap_), errors);
  band->rows = 6;
  DisconnectDataBAND(band);
  Destr_BAND(band);
}

// An entry whose index alone would reach past 2^31 - 1 (a grid of 2^28
// rows, given in a sparse file larger than 2 GB) is damaged: deleted
// before its index is read.
TEST_F(BandDataTest, AnIndexPast31BitsIsDamage) {
  const std::string grid = Raw("l.raw", 3, 1, 4, 6);
  BAND *band = hCreat_BAND(Lay(), grid.c_str());
  ASSERT_NE(band, nullptr);
  // The size of a grid the test driver does not hold.
  band->columns = 1;
  band->rows = 1 << 28;
  const std::string file = Path("big.entry");
  {
    std::ofstream out(file, std::ios::binary);
    const double scale[2] = {0.0, 1.0};
    const int32_t fields[5] = {3, 0, 0, 1, 1 << 28};
    out.write(reinterpret_cast<const char *>(scale), sizeof scale);
    out.write(reinterpret_cast<const char *>(fields), sizeof fields);
    out.seekp((int64_t{1} << 31) + 64);
    out.put('\0');
  }
  IBF *bf = IBF::ipCreateFile(ap_, file.c_str(), kReadOnly_BF);
  ASSERT_NE(bf, nullptr);
  const int16_t errors = sNumErrors_AP(ap_);
  EXPECT_EQ(sUseCacheEntryBAND(band, bf), 1);
  EXPECT_EQ(band->cacheFile, nullptr);
  EXPECT_EQ(band->rowIndex, nullptr);
  EXPECT_EQ(sNumErrors_AP(ap_), errors);
  EXPECT_FALSE(Exists(file));
  std::filesystem::remove(file);
  Destr_BAND(band);
}

TEST_F(BandDataTest, ChangeTestFollowsTheGridAndItsInformationFile) {
  const std::string grid = Raw("l.raw", 3, 4, 3, 7);
  BAND *band = hCreat_BAND(Lay(), grid.c_str());
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->recordedTime, -1.0e32);
  Verify(band);
  ASSERT_NE(band->infoName[0], '\0');
  const std::string gi = band->infoName;
  // The grid's information file, as an update session saves it.
  IMG *img = hCreatFile_IMG(ap_, kFileType_IMG, grid.c_str(), 2);
  ASSERT_NE(img, nullptr);
  SetParmD_BASEIMG(Base(img), "ZMIN", 0.0);
  Destr_IMG(img);
  ASSERT_TRUE(std::filesystem::exists(gi)) << gi;
  Touch(Path("l.raw"), 1700000000);
  Touch(gi, 1700000000);
  Verify(band);
  const double recorded = band->recordedTime;
  const std::string entry = band->cacheName;
  // Nothing changed: no reconnection, even through another system.
  IPJ *other = hCreat_IPJ(ap_);
  ASSERT_EQ(sSetPlanView_IPJ(other, 1, 2, 0, 0), 0);
  band->target = other;
  EXPECT_EQ(sVerifyCacheBAND(band), 0);
  band->target = nullptr;
  EXPECT_EQ(band->recordedTime, recorded);
  EXPECT_EQ(band->cacheName, entry);
  // The information file's time changed: reconnected and recorded.
  Touch(gi, 1700003600);
  Verify(band);
  EXPECT_DOUBLE_EQ(band->recordedTime - recorded, 1.0);
  EXPECT_DOUBLE_EQ(dCacheTime_BAND(band), band->recordedTime);
  Destr_IPJ(other);
  Destr_BAND(band);
}

}  // namespace
