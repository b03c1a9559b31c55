// Colour buffers of multi-resolution colour grids through the drawing
// utility and the grid holders: packed colours become opaque drawing
// colours (red and blue exchanged), no colour becomes transparent, rows
// come top first; a transform's colours are the grid request's own; an
// area off the grid gives no buffer; a grid of another type without a
// transform, and a buffer above 2^31 - 1 bytes, are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../map/map_fixture.h"
#include "drawutil/drawutil.h"
#include "../hgd/cpg_builder.h"
#include "gridholder/gridholder.h"
#include "hgd/hgd.h"
#include "itr/itr.h"
#include "mp/mp.h"

namespace {

constexpr int32_t kColumns = 20, kRows = 12;

// The packed colour of cell (row, column): three fixed cells for the edge
// values, the rest opaque colours that differ in every byte.
int32_t Packed(int32_t r, int32_t c) {
  if (r == 0 && c == 0) return 0x01336699;
  if (r == 0 && c == 1) return 0x00123456;  // top byte 0: no colour
  if (r < 0 || (r == 0 && c == 2)) return -2147483647;
  return static_cast<int32_t>(0x7F000000u | static_cast<uint32_t>(r * 4099 + c * 37) << 4);
}
// The drawing colour expected of a packed one: opaque ARGB with red the
// packed lowest byte.
uint32_t Expected(int32_t packed) {
  const auto v = static_cast<uint32_t>(packed);
  if (packed == -2147483647 || (v >> 24) == 0) return 0;
  const uint32_t red = v & 0xFF, green = (v >> 8) & 0xFF, blue = (v >> 16) & 0xFF;
  return 0xFF000000u | red << 16 | green << 8 | blue;
}

class GridBitmapTest : public MapTest {
protected:
  void SetUp() override {
    MapTest::SetUp();
    util_ = IDrawUtil::ipCreate();
    ASSERT_NE(util_, nullptr);
    CPGLayout layout{kLong_GS, kColumns, kRows, 16};
    layout.cell = [](int32_t r, int32_t c, unsigned char *out) {
      const int32_t v = Packed(r, c);
      std::memcpy(out, &v, 4);
    };
    built_ = std::make_unique<BuiltCPG>();
    ASSERT_EQ(BuildCPG(layout, Path("tiles.bin"), hGethMP_AP(ap_), built_.get()), "");
    levels_ = {{kColumns, kRows, 2.0, 0.0, &built_->grid}};
    grid_ = Grid(kLong_GS, levels_);
  }
  // Cells of size 2 from (1000, 2000).
  HGD Grid(GS_TYPE type, std::vector<HGDLevel> &levels) { return GridOfLevels(ap_, type, levels, 0.0, 0.0); }
  void TearDown() override {
    if (util_) util_->Destroy();
    built_.reset();  // its tile file goes while the platform is up
    ClearErr_AP(shared_);
    MapTest::TearDown();
  }
  // The newest error of the utility, which reports on the shared
  // application object.
  int16_t UtilError() {
    APTLS *block = pGetTLS_AP(shared_);
    return block && block->errorCount ? block->errors[block->errorCount - 1].number : 0;
  }
  IDrawUtil *util_ = nullptr;
  std::unique_ptr<BuiltCPG> built_;
  std::vector<HGDLevel> levels_;
  HGD grid_{};
};

// The grid's colours, whole and in part: placement, size and every pixel.
TEST_F(GridBitmapTest, PackedColoursBecomeDrawingColours) {
  const std::vector<std::vector<double>> areas = {{990, 1990, 1100, 2100}, {1004, 2006, 1020, 2012}};
  for (const auto &area : areas) {
    SCOPED_TRACE(area[0]);
    HGDColourGrid holder(&grid_);
    double x0 = 0, y0 = 0, dx = 0, dy = 0;
    int32_t w = 0, h = 0;
    uint32_t *pixels = nullptr;
    ASSERT_EQ(util_->sMakeBitmapFromHGD(&holder, area.data(), 2.0, nullptr, &x0, &y0, &dx, &dy, &w, &h, &pixels), 0);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(dx, 2.0);
    EXPECT_EQ(dy, 2.0);
    const int32_t c0 = static_cast<int32_t>((x0 - 1000) / 2), r0 = static_cast<int32_t>((y0 - 2000) / 2);
    ASSERT_TRUE(c0 >= 0 && r0 >= 0 && w > 0 && h > 0 && c0 + w <= kColumns && r0 + h <= kRows);
    if (area[0] < 1000) {
      EXPECT_EQ(w, kColumns);
      EXPECT_EQ(h, kRows);
      // The edge cells, the buffer's last row being the grid's first.
      EXPECT_EQ(pixels[(kRows - 1) * kColumns + 0], 0xFF996633u);
      EXPECT_EQ(pixels[(kRows - 1) * kColumns + 1], 0u);
      EXPECT_EQ(pixels[(kRows - 1) * kColumns + 2], 0u);
    }
    for (int32_t i = 0; i < h; ++i)
      for (int32_t j = 0; j < w; ++j)
        ASSERT_EQ(pixels[i * w + j], Expected(Packed(r0 + h - 1 - i, c0 + j))) << i << " " << j;
    Free_MP(hGethMP_AP(shared_), pixels);
  }
}

// Through a transform: the transform turned into drawing colours, then the
// request's colours of the same window.
TEST_F(GridBitmapTest, ColoursThroughATransform) {
  ITR *itr = hCreat_ITR(ap_);
  ASSERT_NE(itr, nullptr);
  itr->colorModel = 2;
  ASSERT_EQ(sSetSize_ITR(itr, 4), 0);
  for (int k = 0; k < 4; ++k) itr->colors[k] = 0x01000000u | (0x30u * (k + 1)) | (0x11u << 16);
  ASSERT_EQ(sLinear_ITR(itr, 0x7F000000 * 1.0, 0x7F0FFFFF * 1.0, -1.0e32), 0);
  Reset_ITR(itr);
  HGDColourGrid holder(&grid_);
  ITRColourTransform transform(itr);
  const double area[4] = {990, 1990, 1100, 2100};
  double x0, y0, dx, dy;
  int32_t w = 0, h = 0;
  uint32_t *pixels = nullptr;
  ASSERT_EQ(util_->sMakeBitmapFromHGD(&holder, area, 2.0, &transform, &x0, &y0, &dx, &dy, &w, &h, &pixels), 0);
  ASSERT_NE(pixels, nullptr);
  HGD_REQUEST *request = hCreateRequest_HGD(&grid_, area, 2.0, -1e32);
  ASSERT_NE(request, nullptr);
  std::vector<uint32_t> expected(static_cast<size_t>(w) * h);
  ASSERT_EQ(sGetDataBuffer_HGD_REQUEST(request, expected.data(), itr, 1), 0);
  Destr_HGD_REQUEST(request);
  EXPECT_EQ(std::vector<uint32_t>(pixels, pixels + expected.size()), expected);
  Free_MP(hGethMP_AP(shared_), pixels);
  Destr_ITR(itr);
}

// Refusals and empty answers: no buffer, and for an area off the grid the
// caller's values as they were.
TEST_F(GridBitmapTest, EmptyAndRefusedRequests) {
  std::vector<HGDLevel> shortLevels = {{kColumns, kRows, 2.0, 0.0, nullptr}};
  HGD shorts = Grid(kShort_GS, shortLevels);
  // Cells enough for a buffer above 2^31 - 1 bytes; no tile is ever read.
  std::vector<HGDLevel> hugeLevels = {{50000, 50000, 1.0, 0.0, nullptr}};
  HGD huge = Grid(kLong_GS, hugeLevels);
  struct Case {
    const char *what;
    HGD *grid;
    std::vector<double> area;
    int16_t status, error;
  } cases[] = {
      {"off the grid", &grid_, {0, 0, 10, 10}, 0, 0},
      {"16-bit grid without a transform", &shorts, {990, 1990, 1100, 2100}, 1, 10000},
      {"too large", &huge, {0, 0, 1e6, 1e6}, 1, 27308},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ClearErr_AP(shared_);
    HGDColourGrid holder(c.grid);
    double x0 = -7, y0 = -7, dx = -7, dy = -7;
    int32_t w = -7, h = -7;
    auto *pixels = reinterpret_cast<uint32_t *>(&w);
    EXPECT_EQ(util_->sMakeBitmapFromHGD(&holder, c.area.data(), 1.0, nullptr, &x0, &y0, &dx, &dy, &w, &h, &pixels),
              c.status);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(UtilError(), c.error);
    if (c.status == 0) {
      for (double v : {x0, y0, dx, dy, double(w), double(h)}) EXPECT_EQ(v, -7.0);
    }
  }
  ClearErr_AP(ap_);
}

}  // namespace
