// Bitmaps of the banner: every pixel layout the decoder takes, against
// pixels built by the test, and damaged files refused.
#include <gtest/gtest.h>

#include <cstring>

#include "bitmap.h"
#include "image_test_support.h"
#include "setup_test_support.h"

namespace {

struct Bmp {
  uint32_t headerSize = 40;
  int32_t width = 0, height = 0;
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  std::vector<uint32_t> masks;     // bit fields
  std::vector<uint8_t> palette;    // entries as stored
  uint32_t paletteCount = 0;       // the header's count (0: the default)
  std::vector<uint8_t> pixels;     // rows as stored
  int32_t pixelOffsetDelta = 0;    // to damage the pixel offset

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> header(headerSize, 0);
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&header[at], &v, 2); };
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&header[at], &v, 4); };
    put32(0, headerSize);
    if (headerSize == 12) {
      put16(4, static_cast<uint16_t>(width));
      put16(6, static_cast<uint16_t>(height));
      put16(8, 1);
      put16(10, bitCount);
    } else if (headerSize >= 40) {
      put32(4, static_cast<uint32_t>(width));
      put32(8, static_cast<uint32_t>(height));
      put16(12, 1);
      put16(14, bitCount);
      put32(16, compression);
      put32(32, paletteCount);
      for (size_t i = 0; i < masks.size() && headerSize >= 40 + 4 * (i + 1); ++i)
        put32(40 + 4 * i, masks[i]);
    }
    std::vector<uint8_t> after;
    if (headerSize == 40)
      for (uint32_t m : masks)
        for (int i = 0; i < 4; ++i) after.push_back(static_cast<uint8_t>(m >> (8 * i)));
    const uint32_t offset = static_cast<uint32_t>(14 + header.size() + after.size() + palette.size());
    std::vector<uint8_t> file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
    const uint32_t at = static_cast<uint32_t>(static_cast<int64_t>(offset) + pixelOffsetDelta);
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(at >> (8 * i)));
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), after.begin(), after.end());
    file.insert(file.end(), palette.begin(), palette.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
  }
};

// The decoded pixel at x, y (top row 0) as 0xAARRGGBB.
uint32_t Pixel(const port::ui::Image &image, int x, int y) {
  const uint8_t *p = &image.bgra[(static_cast<size_t>(y) * image.width + x) * 4];
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::shared_ptr<const port::ui::Image> Decode(const Bmp &bmp) { return setup::DecodeBitmap(bmp.Bytes()); }

TEST(Bitmap, PaletteBitmapsOfOneFourAndEightBits) {
  Bmp one;  // 3 by 2, bottom-up: the bottom row first
  one.width = 3, one.height = 2, one.bitCount = 1;
  one.palette = {0x00, 0x00, 0xFF, 0, 0xFF, 0x00, 0x00, 0};  // red, blue
  one.pixels = {0b10100000, 0, 0, 0, 0b01000000, 0, 0, 0};
  auto image = Decode(one);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(Pixel(*image, 0, 0), 0xFFFF0000u);  // top row: 0 1 0
  EXPECT_EQ(Pixel(*image, 1, 0), 0xFF0000FFu);
  EXPECT_EQ(Pixel(*image, 0, 1), 0xFF0000FFu);  // bottom row: 1 0 1
  EXPECT_EQ(Pixel(*image, 2, 1), 0xFF0000FFu);

  Bmp four;
  four.width = 3, four.height = -1, four.bitCount = 4, four.paletteCount = 3;  // top-down
  four.palette = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
  four.pixels = {0x21, 0xF0, 0, 0};  // 2, 1, 15 (beyond the palette: black)
  image = Decode(four);
  ASSERT_TRUE(image);
  EXPECT_EQ(Pixel(*image, 0, 0), 0xFF090807u);
  EXPECT_EQ(Pixel(*image, 1, 0), 0xFF060504u);
  EXPECT_EQ(Pixel(*image, 2, 0), 0xFF000000u);

  Bmp core;  // the core header: three-byte palette entries
  core.headerSize = 12, core.width = 2, core.height = 1, core.bitCount = 8;
  core.palette.assign(256 * 3, 0);
  core.palette[3 * 200] = 0x11, core.palette[3 * 200 + 1] = 0x22, core.palette[3 * 200 + 2] = 0x33;
  core.pixels = {200, 0, 0, 0};
  image = Decode(core);
  ASSERT_TRUE(image);
  EXPECT_EQ(Pixel(*image, 0, 0), 0xFF332211u);
  EXPECT_EQ(Pixel(*image, 1, 0), 0xFF000000u);
}

TEST(Bitmap, DirectColourBitmaps) {
  Bmp rgb;  // 24 bits, rows padded to four bytes
  rgb.width = 2, rgb.height = 2;
  rgb.pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  auto image = Decode(rgb);
  ASSERT_TRUE(image);
  EXPECT_EQ(Pixel(*image, 0, 1), 0xFF030201u);
  EXPECT_EQ(Pixel(*image, 1, 0), 0xFF0C0B0Au);

  Bmp x555;  // 16 bits without bit fields: 5-5-5
  x555.width = 1, x555.height = 1, x555.bitCount = 16;
  x555.pixels = {0x1F, 0x7C, 0, 0};  // red all, blue all: 0x7C1F
  image = Decode(x555);
  ASSERT_TRUE(image);
  EXPECT_EQ(Pixel(*image, 0, 0), 0xFFFF00FFu);

  Bmp x565;  // 16 bits with bit fields 5-6-5
  x565.width = 1, x565.height = 1, x565.bitCount = 16, x565.compression = 3;
  x565.masks = {0xF800, 0x07E0, 0x001F};
  x565.pixels = {0xE0, 0x07, 0, 0};  // green only
  image = Decode(x565);
  ASSERT_TRUE(image);
  EXPECT_EQ(Pixel(*image, 0, 0), 0xFF00FF00u);

  Bmp plain32;  // 32 bits: the fourth byte is not alpha
  plain32.width = 1, plain32.height = 1, plain32.bitCount = 32;
  plain32.pixels = {1, 2, 3, 0};
  image = Decode(plain32);
  ASSERT_TRUE(image);
  EXPECT_EQ(Pixel(*image, 0, 0), 0xFF030201u);

  Bmp v5;  // a later header with an alpha mask
  v5.headerSize = 124, v5.width = 1, v5.height = 1, v5.bitCount = 32, v5.compression = 3;
  v5.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  v5.pixels = {1, 2, 3, 0x80};
  image = Decode(v5);
  ASSERT_TRUE(image);
  EXPECT_EQ(Pixel(*image, 0, 0), 0x80030201u);
}

TEST(Bitmap, TheTestProgramsBannerResource) {
  auto image = setup::DecodeBitmap([] {
    const std::string bytes = image_test::ReadFile(std::string(ZOV_SETUP_FIXTURES) + "/package/banner.bmp");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 6);
  EXPECT_EQ(image->height, 4);
  // Made as (blue 10x, green 20y, red 200), y counted from the top.
  EXPECT_EQ(Pixel(*image, 5, 3), 0xFFC83C32u);
  auto banner = LoadBannerBitmap();
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->bgra, image->bgra);
}

TEST(Bitmap, DamagedBitmapsAreRefused) {
  Bmp good;
  good.width = 2, good.height = 2;
  good.pixels.assign(16, 0x55);
  ASSERT_TRUE(Decode(good));
  const struct {
    const char *what;
    void (*damage)(Bmp &);
  } cases[] = {
      {"no width", [](Bmp &b) { b.width = 0; }},
      {"negative width", [](Bmp &b) { b.width = -2; }},
      {"no height", [](Bmp &b) { b.height = 0; }},
      {"too wide", [](Bmp &b) { b.width = setup::kMaxBitmapSide + 1; }},
      {"too many pixels", [](Bmp &b) { b.width = 16384, b.height = 16384; }},
      {"pixels cut short", [](Bmp &b) { b.pixels.resize(15); }},
      {"pixels beyond the file", [](Bmp &b) { b.pixelOffsetDelta = 1000; }},
      {"run-length compression", [](Bmp &b) { b.compression = 1; }},
      {"bit fields at 24 bits", [](Bmp &b) { b.compression = 3, b.masks = {1, 2, 4}; }},
      {"two bits per pixel", [](Bmp &b) { b.bitCount = 2; }},
      {"header of 20 bytes", [](Bmp &b) { b.headerSize = 20; }},
      {"palette beyond the file", [](Bmp &b) { b.bitCount = 8, b.pixels.clear(); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Bmp bmp = good;
    c.damage(bmp);
    EXPECT_FALSE(Decode(bmp));
  }
  for (size_t length = 0; length < good.Bytes().size(); ++length) {
    std::vector<uint8_t> bytes = good.Bytes();
    bytes.resize(length);
    EXPECT_FALSE(setup::DecodeBitmap(bytes)) << length;
  }
  EXPECT_FALSE(LoadBitmapFile(u"/nonexistent/banner.bmp"));
}

}  // namespace

namespace {

// An icon image as an icon resource stores it: the info header with the
// doubled height, the colour rows bottom-up, then the mask rows.
std::vector<uint8_t> IconImage(int32_t width, int32_t height, uint16_t bits, const std::vector<uint8_t> &palette,
                               const std::vector<uint8_t> &colour, const std::vector<uint8_t> &mask) {
  Bmp bmp;
  bmp.width = width;
  bmp.height = height * 2;
  bmp.bitCount = bits;
  const std::vector<uint8_t> file = bmp.Bytes();
  // The info header alone, then the rest, a byte at a time (GCC 12 warns
  // falsely about growing a 40-byte vector by range insertion).
  std::vector<uint8_t> header(file.begin() + 14, file.begin() + 54);
  for (const std::vector<uint8_t> *part : {&palette, &colour, &mask})
    for (uint8_t byte : *part) header.push_back(byte);
  return header;
}

TEST(IconImage, ColourAlphaAndMask) {
  // 2 x 2, bottom row first: (0,1) (1,1) then (0,0) (1,0).
  const std::vector<uint8_t> bgra = {1, 2, 3, 0x80, 4, 5, 6, 0xFF, 7, 8, 9, 0x00, 10, 11, 12, 0x40};
  const std::vector<uint8_t> opaque = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  // Mask rows of 4 bytes, bottom row first; a set bit is transparent.
  const std::vector<uint8_t> mask = {0x40, 0, 0, 0, 0x80, 0, 0, 0};
  const std::vector<uint8_t> noMask;
  const std::vector<uint8_t> palette = {10, 20, 30, 0, 40, 50, 60, 0};
  const std::vector<uint8_t> indexed = {0x40, 0, 0, 0, 0x80, 0, 0, 0};  // 1 bit: (1,1) and (0,0) set
  const struct {
    const char *name;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> expected;  // top-down BGRA; empty: refused
  } cases[] = {
      {"alpha kept", IconImage(2, 2, 32, {}, bgra, noMask),
       {7, 8, 9, 0x00, 10, 11, 12, 0x40, 1, 2, 3, 0x80, 4, 5, 6, 0xFF}},
      {"no alpha: opaque but where the mask is set", IconImage(2, 2, 32, {}, opaque, mask),
       {7, 8, 9, 0, 10, 11, 12, 255, 1, 2, 3, 255, 4, 5, 6, 0}},
      {"one bit with its palette", IconImage(2, 2, 1, palette, indexed, mask),
       {40, 50, 60, 0, 10, 20, 30, 255, 10, 20, 30, 255, 40, 50, 60, 0}},
      {"colour rows cut short", IconImage(2, 2, 32, {}, std::vector<uint8_t>(bgra.begin(), bgra.begin() + 12), noMask),
       {}},
      {"odd doubled height", [&] {
         auto bytes = IconImage(2, 2, 32, {}, bgra, noMask);
         bytes[8] = 3;
         return bytes;
       }(),
       {}},
      {"header only", std::vector<uint8_t>(20, 0), {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto image = setup::DecodeIconImage(c.bytes);
    if (c.expected.empty()) {
      EXPECT_EQ(image, nullptr);
      continue;
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->bgra, c.expected);
  }
}

}  // namespace
