// The GRD driver's cache of the blocks it decodes itself: the cache's bound
// and order of eviction, random windows read through caches of several
// bounds against ReadAsArray of files GDAL writes, and a write through a
// grid open for update that its cached blocks must not hide.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dat_fixture.h"
#include "drivers/gdal/gdalxgd_cache.h"
#include "grid_oracle.h"
#include "gs/gs.h"
#include "vv/vv.h"

namespace {

using gdalxgd::BlockCache;

TEST(BlockCacheTest, TheBoundIsHonouredAndTheLeastRecentlyUsedBlockGoes) {
  struct Case {
    int64_t bound;
    size_t blocks;  // blocks it holds at most
  };
  for (const Case c : {Case{0, 1}, Case{100, 1}, Case{300, 3}, Case{399, 3}, Case{1000, 10}}) {
    SCOPED_TRACE(c.bound);
    BlockCache cache;
    cache.Reset(100, c.bound, 4);
    EXPECT_EQ(cache.BoundBytes(), c.blocks * 100);
    // Twelve blocks read once keep one row of blocks (4) at most; read
    // three times over, the cache grows to its bound.
    for (int pass = 0; pass < 3; ++pass) {
      for (int32_t i = 0; i < 12; ++i) {
        if (cache.Find(i % 4, i / 4)) continue;
        unsigned char *block = cache.Add(i % 4, i / 4);
        ASSERT_NE(block, nullptr);
        std::memset(block, i, 100);
        EXPECT_LE(cache.HeldBytes(), cache.BoundBytes());
      }
      if (pass == 0) {
        EXPECT_EQ(cache.HeldBytes(), std::min<size_t>(c.blocks, 4) * 100);
      }
    }
    EXPECT_EQ(cache.HeldBytes(), c.blocks * 100);
    // The newest blocks are held with their own values, the older ones went.
    for (int32_t i = 0; i < 12; ++i) {
      const unsigned char *block = cache.Find(i % 4, i / 4);
      if (static_cast<size_t>(12 - i) <= c.blocks) {
        ASSERT_NE(block, nullptr) << i;
        EXPECT_EQ(block[0], i);
        EXPECT_EQ(block[99], i);
      } else {
        EXPECT_EQ(block, nullptr) << i;
      }
    }
  }
  // A block used again outlives one added after it.
  BlockCache cache;
  cache.Reset(8, 16, 2);
  cache.Add(0, 0)[0] = 1;
  cache.Add(1, 0)[0] = 2;
  ASSERT_NE(cache.Find(0, 0), nullptr);
  cache.Add(0, 1)[0] = 3;
  EXPECT_EQ(cache.Find(1, 0), nullptr);
  ASSERT_NE(cache.Find(0, 0), nullptr);
  EXPECT_EQ(cache.Find(0, 0)[0], 1);
  EXPECT_EQ(cache.Find(0, 1)[0], 3);
  // Dropped and cleared blocks are gone; the same block added twice is held once.
  cache.Drop(0, 0);
  EXPECT_EQ(cache.Find(0, 0), nullptr);
  cache.Add(0, 1);
  cache.Add(0, 1);
  EXPECT_EQ(cache.HeldBytes(), 8u);
  cache.Clear();
  EXPECT_EQ(cache.HeldBytes(), 0u);
  EXPECT_EQ(cache.Find(0, 1), nullptr);
}

using namespace grid_oracle;

constexpr const char *kSetting = "DRAVIK.GRID_BLOCK_CACHE_MEGS";

class GridCacheTest : public GridTest {
protected:
  // Writes the files of the requests ("blocks" requests of the oracle) and
  // returns each file's rows as stored, values " " separated.
  std::vector<std::vector<std::string>> Write(const std::vector<std::string> &requests) {
    const std::vector<std::string> answers = Python(ReadFile(kOraclePath), requests);
    std::vector<std::vector<std::string>> rows;
    for (const std::string &answer : answers) rows.push_back(Split(answer, '|'));
    return rows;
  }
  // Line y from column x0, n values, through the open grid, as texts.
  std::vector<std::string> ReadLine(int16_t type, int32_t x0, int32_t y, int32_t n) {
    VV *line = hCreat_VV(ap_, type, n);
    std::vector<std::string> out;
    if (xgd_->sSetPosition(xgd_, 1, x0, y) == 0 && xgd_->sReadLine(xgd_, line) == 0)
      for (int32_t x = 0; x < n; ++x) out.push_back(Element(line, x, type));
    Destr_VV(line);
    return out;
  }
  std::vector<std::string> Expected(const std::vector<std::string> &stored, bool north, int16_t type, int32_t x0,
                                    int32_t y, int32_t n) {
    const std::vector<std::string> row = Split(stored[size_t(north ? int32_t(stored.size()) - 1 - y : y)], ' ');
    std::vector<std::string> out;
    for (int32_t x = 0; x < n; ++x) out.push_back(Normal(row[size_t(x0 + x)], type));
    return out;
  }
};

// Files whose blocks the driver decodes itself (Float and Double under the
// floating-point predictor), tiled and striped, one of them sparse.
const BlockCase kFiles[] = {
    {"Float32", kFloat_GS, 200, 90, "tile 16 16", 1, "pixel", "-9999.5", 1, true, "3 little dense"},
    {"Float64", kDouble_GS, 150, 70, "tile 32 16", 2, "band", "nan", 2, false, "3 little dense"},
    {"Float32", kFloat_GS, 130, 61, "strip 5 -", 1, "pixel", "-", 1, true, "3 little dense"},
    {"Float64", kDouble_GS, 97, 50, "strip 7 -", 1, "pixel", "-", 1, false, "3 little dense"},
    {"Float32", kFloat_GS, 101, 40, "tile 32 16", 1, "pixel", "-9999.5", 1, false, "3 little sparse"},
};

// Random windows, each read twice, lines in a random order, through caches
// that hold one block, a few blocks and the whole file, equal what GDAL
// reads (and so equal one another).
TEST_F(GridCacheTest, RandomWindowsThroughEveryBoundReadAsGdalReads) {
  SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
  std::vector<std::string> requests;
  for (size_t i = 0; i < std::size(kFiles); ++i)
    requests.push_back(BlocksRequest(Path("c" + std::to_string(i) + ".tif"), kFiles[i], int(31 + i)));
  const std::vector<std::vector<std::string>> stored = Write(requests);
  ASSERT_EQ(stored.size(), std::size(kFiles));
  std::mt19937 random(2026);
  for (const char *bound : {"0", "", "1"}) {
    ASSERT_EQ(sSetParm_AP(ap_, kSetting, bound), 0);
    for (size_t i = 0; i < std::size(kFiles); ++i) {
      const BlockCase &c = kFiles[i];
      SCOPED_TRACE(std::string(bound) + " " + c.gdal + " " + c.layout + " " + c.storage);
      ASSERT_EQ(stored[i].size(), size_t(c.ny));
      ASSERT_NE(Open(Path("c" + std::to_string(i) + ".tif") + "(GRD;band=" + std::to_string(c.band) + ")", 0), nullptr);
      for (int window = 0; window < 6; ++window) {
        const int32_t x0 = int32_t(random() % uint32_t(c.nx)), y0 = int32_t(random() % uint32_t(c.ny));
        const int32_t n = 1 + int32_t(random() % uint32_t(c.nx - x0)), rows = 1 + int32_t(random() % uint32_t(c.ny - y0));
        std::vector<int32_t> order;
        for (int32_t y = y0; y < y0 + rows; ++y) order.push_back(y);
        for (int pass = 0; pass < 2; ++pass) {
          std::shuffle(order.begin(), order.end(), random);
          for (int32_t y : order)
            ASSERT_EQ(ReadLine(c.type, x0, y, n), Expected(stored[i], c.north, c.type, x0, y, n))
                << x0 << "+" << n << " at " << y << " pass " << pass;
        }
      }
      EXPECT_EQ(Close(), 0);
    }
  }
}

// A grid open for update reads its blocks through the cache until it is
// written; the line written then reads back, from the grid and from the
// file, and the lines around it keep their values.
TEST_F(GridCacheTest, AWriteIsNotHiddenByCachedBlocks) {
  const std::vector<std::vector<std::string>> stored =
      Write({"blocks " + Path("w.tif") + " Float32 64 48 tile 16 16 1 pixel - 1 plain 8 3 little dense"});
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_EQ(stored[0].size(), 48u);
  ASSERT_NE(Open(Path("w.tif") + "(GRD)", 2), nullptr);
  for (int32_t y = 0; y < 48; ++y) ASSERT_EQ(ReadLine(kFloat_GS, 0, y, 64), Expected(stored[0], false, kFloat_GS, 0, y, 64));
  VV *line = hCreat_VV(ap_, kFloat_GS, 40);
  std::vector<std::string> written;
  for (int32_t x = 0; x < 40; ++x) {
    const float v = 1000.25f + float(x);
    SetE_VV(line, x, &v);
    written.push_back(Normal(std::to_string(v), kFloat_GS));
  }
  ASSERT_EQ(xgd_->sSetPosition(xgd_, 1, 10, 20), 0);
  ASSERT_EQ(xgd_->sWriteLine(xgd_, line), 0);
  Destr_VV(line);
  auto check = [&] {
    std::vector<std::string> expected = Expected(stored[0], false, kFloat_GS, 0, 20, 64);
    std::copy(written.begin(), written.end(), expected.begin() + 10);
    EXPECT_EQ(ReadLine(kFloat_GS, 0, 20, 64), expected);
    for (int32_t y : {19, 21, 0, 47}) EXPECT_EQ(ReadLine(kFloat_GS, 0, y, 64), Expected(stored[0], false, kFloat_GS, 0, y, 64)) << y;
  };
  check();
  ASSERT_EQ(Close(), 0);
  // Read again from the file, through a new cache.
  ASSERT_NE(Open(Path("w.tif") + "(GRD)", 0), nullptr);
  check();
  const std::vector<std::string> gdal = Split(Python(ReadFile(kOraclePath), {"array " + Path("w.tif")}).at(0), '|');
  ASSERT_EQ(gdal.size(), 48u);
  EXPECT_EQ(Normal(Split(gdal[20], ' ').at(10), kFloat_GS), written[0]);
}

}  // namespace
