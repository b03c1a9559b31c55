// The grid's image cells: where the image goes in a cell, how large it is,
// and how bitmaps with masks are drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cellctl.h"
#include "packed_dib.h"

using port::ui::Image;
using port::ui::Rect;

namespace {

// Fills every byte of all four channels with the one value; the size is worked out in size_t, so 8
// by 8 gives 256 bytes.
Image Blank(int32_t width, int32_t height, uint8_t value) {
  Image image;
  image.width = width;
  image.height = height;
  image.bgra.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, value);
  return image;
}

// A style with only the X size keeps the 16 by 16 default. A header cell reads the header index
// and ignores the edit index. A missing index gives -1.
TEST(CellControls, TheImageSizeAndIndexComeFromTheStyle) {
  struct {
    std::map<int32_t, std::u16string> user;
    bool header;
    int32_t width, height, index;
  } cases[] = {
      {{}, false, 16, 16, -1},
      {{{kUaIconSizeX_CMETA, u"24"}}, false, 16, 16, -1},  // both sizes or neither
      {{{kUaIconSizeX_CMETA, u"24"}, {kUaIconSizeY_CMETA, u"20"}, {kUaIconEdit_CMETA, u"9"}}, false, 24, 20, 9},
      {{{kUaIconEdit_CMETA, u"9"}}, true, 16, 16, -1},
      {{{kUaIconHeader_CMETA, u"4"}}, true, 16, 16, 4},
  };
  for (const auto &c : cases) {
    CELLSTYLE_CMETA style;
    style.user = c.user;
    ICONCELL_CMETA cell = IconCell_CMETA(style, c.header);
    EXPECT_EQ(cell.width, c.width);
    EXPECT_EQ(cell.height, c.height);
    EXPECT_EQ(cell.index, c.index);
  }
}

// The child's left edge is the cell's left plus 3. It is centred vertically: with cell 20..100 and
// height 16, the top is 20 + (80 - 16) / 2 = 52. In a cell shorter than the image, the top stays
// at the cell's top and the bottom is clipped to the cell.
TEST(CellControls, TheChildSitsThreePixelsInCentredDownAndClippedToTheCell) {
  struct {
    Rect cell;
    int32_t width, height;
    Rect child;
  } cases[] = {
      {{10, 20, 210, 100}, 16, 16, {13, 52, 29, 68}},
      {{10, 20, 210, 100}, 128, 64, {13, 28, 141, 92}},
      {{10, 20, 210, 30}, 16, 16, {13, 20, 29, 30}},  // a low cell: at its top edge
      {{10, 20, 60, 100}, 128, 64, {13, 28, 60, 92}},  // a narrow cell clips
  };
  for (const auto &c : cases) EXPECT_EQ(ChildRect_CMETA(c.cell, c.width, c.height), c.child);
  // The text starts at the child's right edge (13 + 16 = 29), and AddBorders widens by the image
  // plus 3 (50 + 16 + 3 = 69), leaving the height alone.
  EXPECT_EQ(TextRect_CMETA({10, 20, 210, 100}, 16), (Rect{29, 20, 210, 100}));
  EXPECT_EQ(AddBorders_CMETA({50, 18}, 16), (SIZE_CMETA{69, 18}));
}

TEST(CellControls, ABitmapChildIsAtMost128By64) {
  // With no image the size is zero. Otherwise each axis is capped on its own: 300 by 200 becomes
  // 128 by 64, while 20 by 10 is kept.
  EXPECT_EQ(BitmapChildSize_CMETA(nullptr), (SIZE_CMETA{0, 0}));
  Image large = Blank(300, 200, 0);
  EXPECT_EQ(BitmapChildSize_CMETA(&large), (SIZE_CMETA{128, 64}));
  Image small = Blank(20, 10, 0);
  EXPECT_EQ(BitmapChildSize_CMETA(&small), (SIZE_CMETA{20, 10}));
}

TEST(CellControls, APackedBitmapDecodesWithItsMaskAsAlpha) {
  auto bits = PackedDib(300, 200, [](int32_t x, int32_t y) { return x < 150 ? 0xFF0000u : static_cast<uint32_t>(y); });
  auto mask = PackedDib(300, 200, [](int32_t x, int32_t) { return x % 2 ? 0xFFFFFFu : 0u; });
  auto plain = BitmapPicture_CMETA(bits.data(), nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->width, 300);
  EXPECT_EQ(plain->height, 200);
  EXPECT_EQ(BitmapChildSize_CMETA(plain.get()), (SIZE_CMETA{128, 64}));
  // Pixel (0, 0) lies in the left half, which is 0xFF0000, so its red byte is at offset 2. With no
  // mask, alpha is opaque.
  const uint8_t *red = &plain->bgra[0];
  EXPECT_EQ(red[2], 255);
  EXPECT_EQ(red[3], 255);
  // The mask makes odd columns white, so alpha alternates 0, 255 along each row.
  auto masked = BitmapPicture_CMETA(bits.data(), mask.data());
  ASSERT_NE(masked, nullptr);
  EXPECT_EQ(masked->bgra[3], 0);      // x 0: the mask is black
  EXPECT_EQ(masked->bgra[4 + 3], 255);  // x 1: white
  uint32_t broken = 12;  // a header too small for the packed form
  EXPECT_EQ(BitmapPicture_CMETA(&broken, nullptr), nullptr);
}

TEST(CellControls, DrawingThroughAMaskKeepsTheBackgroundWhereItIsBlack) {
  // Only the mask's top row is white. Drawn at (2, 3), that row covers x 2..5 of target row 3; the
  // rows under it and x 1 keep the background value 7.
  Image target = Blank(8, 8, 7);
  Image source = Blank(4, 4, 200);
  Image mask = Blank(4, 4, 0);
  for (int32_t x = 0; x < 4; ++x) std::memset(&mask.bgra[static_cast<size_t>(x) * 4], 255, 4);  // top row white
  DrawImageMask_CMETA(&target, 2, 3, 4, 4, source, mask);
  // Reads the first (blue) byte of a pixel in the 8-wide target.
  auto at = [&](int32_t x, int32_t y) { return target.bgra[(static_cast<size_t>(y) * 8 + static_cast<size_t>(x)) * 4]; };
  EXPECT_EQ(at(2, 3), 200);
  EXPECT_EQ(at(5, 3), 200);
  EXPECT_EQ(at(2, 4), 7);
  EXPECT_EQ(at(1, 3), 7);
  // The 4 by 4 image at (6, 6) overruns the 8 by 8 target; only (6..7, 6..7) is written.
  DrawImage_CMETA(&target, 6, 6, 4, 4, source);  // clipped at the target's edge
  EXPECT_EQ(at(7, 7), 200);
}

TEST(CellControls, AnIconIndexOfMinusOneDrawsNothing) {
  CZovPropCtlWnd window;
  window.ClearIcons();
  Image target = Blank(32, 32, 9);
  const std::vector<uint8_t> before = target.bgra;
  // Index -1 leaves the target byte for byte unchanged; index 0 draws.
  DrawIconChild_CMETA(&target, {3, 3, 19, 19}, window, -1);
  EXPECT_EQ(target.bgra, before);
  DrawIconChild_CMETA(&target, {3, 3, 19, 19}, window, 0);
  EXPECT_NE(target.bgra, before);
}

}  // namespace
