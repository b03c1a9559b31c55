// Colour models: the conversions against colorsys over every RGB colour,
// the round trips, the chains between the four models and packed colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "col/col.h"

namespace {

using Bytes = std::array<uint8_t, 4>;

Bytes Hsv(Bytes rgb) {
  Bytes hsv{0, 0, 0, 0};
  RGBtoHSV_COL(rgb.data(), hsv.data());
  return hsv;
}

Bytes Rgb(Bytes hsv) {
  Bytes rgb{0, 0, 0, 0};
  HSVtoRGB_COL(hsv.data(), rgb.data());
  return rgb;
}

std::string Show(const Bytes &b) {
  return std::to_string(b[0]) + "," + std::to_string(b[1]) + "," + std::to_string(b[2]) + "," +
         std::to_string(b[3]);
}

struct HsvCase {
  Bytes rgb, hsv;
};

TEST(ColTest, RgbToHsvEdges) {
  const HsvCase cases[] = {
      {{255, 0, 0}, {0, 255, 0}},     {{0, 255, 0}, {85, 255, 0}},    {{0, 0, 255}, {170, 255, 0}},
      {{255, 255, 0}, {43, 255, 0}},  {{0, 255, 255}, {128, 255, 0}}, {{255, 0, 255}, {213, 255, 0}},
      {{128, 64, 32}, {14, 191, 127}}, {{255, 0, 1}, {255, 255, 0}},   {{0, 0, 0}, {0, 0, 255}},
      {{255, 255, 255}, {0, 0, 0}},   {{100, 100, 100}, {0, 0, 155}}, {{43, 43, 43}, {0, 0, 211}},
  };
  for (const HsvCase &c : cases) EXPECT_EQ(Show(Hsv(c.rgb)), Show(c.hsv)) << Show(c.rgb);
}

// The truncation of a grey's value takes 38 of the 256 levels one below
// 255 minus the level.
TEST(ColTest, GreyValueIsTruncated) {
  int below = 0;
  for (int level = 0; level < 256; ++level) {
    const Bytes hsv = Hsv({uint8_t(level), uint8_t(level), uint8_t(level), 0});
    EXPECT_EQ(hsv[0] + hsv[1], 0);
    EXPECT_TRUE(hsv[2] == 255 - level || hsv[2] == 254 - level) << level;
    below += hsv[2] == 254 - level;
  }
  EXPECT_EQ(below, 38);
}

TEST(ColTest, HsvToRgbEdges) {
  const HsvCase cases[] = {
      {{255, 0, 0}, {255, 255, 0}}, {{255, 0, 0}, {0, 255, 0}}, {{0, 0, 0}, {0, 0, 255}},
      {{63, 126, 127}, {128, 128, 128}},
      // Grey 43 goes to V 211 by truncation and comes back as 44.
      {{44, 44, 44}, {0, 0, 211}},
  };
  for (const HsvCase &c : cases) EXPECT_EQ(Show(Rgb(c.hsv)), Show(c.rgb)) << Show(c.hsv);
}

// Every 24-bit colour, a sixteenth per case, against colorsys's hue,
// saturation and value, times 255 and rounded half up (the value stored as
// 255 minus it, truncated for a grey).  Where the exact hue or saturation
// lies half-way, double rounding may pick either neighbour.
class ColSixteenthTest : public testing::TestWithParam<int> {};

TEST_P(ColSixteenthTest, RgbToHsvAgreesWithColorsys) {
  const int part = GetParam();
  const std::string command = "/usr/bin/python3 '" ZOV_STORAGE_TESTS "/col/col_hsv_oracle.py' " + std::to_string(part);
  std::vector<uint8_t> want(size_t{4} << 20);
  FILE *pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  const size_t got = std::fread(want.data(), 1, want.size(), pipe);
  ASSERT_EQ(pclose(pipe), 0) << "oracle script failed";
  ASSERT_EQ(got, want.size());
  int64_t mismatches = 0;
  for (uint32_t i = 0; i < (1u << 20); ++i) {
    const uint32_t code = (uint32_t(part) << 20) + i;
    const Bytes hsv = Hsv({uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16), 0});
    const uint8_t *w = &want[size_t{4} * i];
    const bool hue = hsv[0] == w[0] || ((w[3] & 1) && hsv[0] == uint8_t(w[0] - 1));
    const bool saturation = hsv[1] == w[1] || ((w[3] & 2) && hsv[1] == w[1] - 1);
    const bool value = hsv[2] == w[2] || ((w[3] & 4) && hsv[2] == w[2] - 1);
    if (!(hue && saturation && value) && ++mismatches <= 5)
      ADD_FAILURE() << "rgb " << (code & 255) << "," << ((code >> 8) & 255) << "," << (code >> 16) << " gives "
                    << Show(hsv) << ", colorsys " << Show({w[0], w[1], w[2], w[3]});
  }
  EXPECT_EQ(mismatches, 0);
}

// HSV to RGB and back moves no byte by more than 1 wherever the colour
// carries the byte: the value always, the saturation unless the colour is
// dark, the hue where the colour's chroma is large enough to hold it.
TEST_P(ColSixteenthTest, HsvRoundTripStaysWithinOne) {
  int64_t worst[3] = {0, 0, 0};
  for (uint32_t code = uint32_t(GetParam()) << 20; code < (uint32_t(GetParam()) + 1) << 20; ++code) {
    const Bytes hsv{uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16), 0};
    const Bytes back = Hsv(Rgb(hsv));
    const int value = 255 - hsv[2], chroma = value * hsv[1] / 255;
    auto diff = [](int a, int b, bool circular) {
      int d = std::abs(a - b);
      return circular ? std::min(d, 255 - d) : d;
    };
    worst[2] = std::max<int64_t>(worst[2], diff(back[2], hsv[2], false));
    if (value >= 128) worst[1] = std::max<int64_t>(worst[1], diff(back[1], hsv[1], false));
    if (chroma >= 128) worst[0] = std::max<int64_t>(worst[0], diff(back[0] == 255 ? 0 : back[0], hsv[0] == 255 ? 0 : hsv[0], true));
  }
  EXPECT_LE(worst[0], 1);
  EXPECT_LE(worst[1], 1);
  EXPECT_LE(worst[2], 1);
}

INSTANTIATE_TEST_SUITE_P(Sixteenths, ColSixteenthTest, testing::Range(0, 16));

Bytes Convert(Bytes src, uint16_t from, uint16_t to) {
  Bytes dst{0xEE, 0xEE, 0xEE, 0xEE};
  sConvertCOL(src.data(), dst.data(), from, to);
  return dst;
}

TEST(ColTest, BlackExtractionAndMerge) {
  EXPECT_EQ(Show(Convert({200, 100, 50, 0}, kCMY_COL, kCMYK_COL)), "150,50,0,50");
  EXPECT_EQ(Show(Convert({250, 10, 10, 20}, kCMYK_COL, kCMY_COL)), "255,30,30,0");
  Bytes cmyk{};
  EXPECT_EQ(CMYtoCMYK_COL(Bytes{7, 9, 8, 1}.data(), cmyk.data()), 7);
  EXPECT_EQ(Show(cmyk), "0,2,1,7");
}

// The chains go through RGB as the complement of CMY and take black out
// last and first, so that every model reaches every other one and back.
TEST(ColTest, ChainsBetweenTheModels) {
  uint32_t seed = 12122;
  for (int n = 0; n < 20000; ++n) {
    seed = seed * 1664525u + 1013904223u;
    const Bytes rgb{uint8_t(seed >> 8), uint8_t(seed >> 16), uint8_t(seed >> 24), uint8_t(seed)};
    const Bytes cmy{uint8_t(255 - rgb[0]), uint8_t(255 - rgb[1]), uint8_t(255 - rgb[2]), 0};
    SCOPED_TRACE(Show(rgb));
    // Every model to itself copies all four bytes.
    for (uint16_t m = 0; m <= 3; ++m) EXPECT_EQ(Convert(rgb, m, m), rgb);
    EXPECT_EQ(Convert(rgb, kRGB_COL, kCMY_COL), cmy);
    EXPECT_EQ(Convert(cmy, kCMY_COL, kRGB_COL), (Bytes{rgb[0], rgb[1], rgb[2], 0}));
    const Bytes cmyk = Convert(rgb, kRGB_COL, kCMYK_COL);
    EXPECT_EQ(std::min({cmyk[0], cmyk[1], cmyk[2]}), 0);
    EXPECT_EQ(cmyk, Convert(cmy, kCMY_COL, kCMYK_COL));
    EXPECT_EQ(Convert(cmyk, kCMYK_COL, kRGB_COL), (Bytes{rgb[0], rgb[1], rgb[2], 0}));
    const Bytes hsv = Convert(rgb, kRGB_COL, kHSV_COL);
    EXPECT_EQ(hsv, (Bytes{Hsv(rgb)[0], Hsv(rgb)[1], Hsv(rgb)[2], 0}));
    EXPECT_EQ(Convert(cmy, kCMY_COL, kHSV_COL), hsv);
    EXPECT_EQ(Convert(cmyk, kCMYK_COL, kHSV_COL), hsv);
    const Bytes back = Convert(hsv, kHSV_COL, kRGB_COL);
    EXPECT_EQ(Convert(hsv, kHSV_COL, kCMY_COL), (Bytes{uint8_t(255 - back[0]), uint8_t(255 - back[1]),
                                                      uint8_t(255 - back[2]), 0}));
    EXPECT_EQ(Convert(hsv, kHSV_COL, kCMYK_COL), Convert(back, kRGB_COL, kCMYK_COL));
  }
}

TEST(ColTest, RecordsAndPackedColours) {
  COL col{{255, 0, 0, 9}, kRGB_COL};
  sConvertTypeCOL(&col, kHSV_COL);
  EXPECT_EQ(col.model, kHSV_COL);
  EXPECT_EQ(Show({col.colour[0], col.colour[1], col.colour[2], 0}), "0,255,0,0");
  sConvertTypeCOL(&col, kCMYK_COL);
  EXPECT_EQ(Show({col.colour[0], col.colour[1], col.colour[2], col.colour[3]}), "0,255,255,0");

  struct PackedCase {
    COL_ANY in;
    uint16_t to;
    COL_ANY out;
  };
  const PackedCase cases[] = {
      {0x00030201u, kRGB_COL, 0x02030201u},  // no colour takes the model, keeps its channels
      {0x02030201u, kCMYK_COL, 0},           // to model 0: no colour
      {0x00030201u, kCMYK_COL, 0x00030201u},
      {0x02030201u, kRGB_COL, 0x02030201u},
      {0x020000FFu, kHSV_COL, 0x0100FF00u},  // red
      {0x020000FFu, kCMY_COL, 0x03FFFF00u},
      {0x0300FFFFu, kRGB_COL, 0x02FF0000u},  // CMY (255, 255, 0) is blue
      // A stored model byte that is none of the models is no colour.
      {0x04030201u, kRGB_COL, 0},
      {0xFF030201u, kCMYK_COL, 0},
  };
  for (const PackedCase &c : cases) {
    COL_ANY v = c.in;
    ConvertCOLANY_COL(&v, c.to);
    EXPECT_EQ(v, c.out) << std::hex << c.in << " to " << c.to;
  }
}

// A stored model outside 0..3 makes no colour; a target outside them is
// the program's error.
TEST(ColTest, StoredModelAboveThreeIsNoColour) {
  EXPECT_EQ(Show(Convert({1, 2, 3, 4}, 4, kRGB_COL)), "0,0,0,0");
  COL col{{1, 2, 3, 4}, 7};
  sConvertTypeCOL(&col, kRGB_COL);
  EXPECT_EQ(col.model, kRGB_COL);
  EXPECT_EQ(Show({col.colour[0], col.colour[1], col.colour[2], col.colour[3]}), "0,0,0,0");
  col.model = -1;
  col.colour[0] = 5;
  sConvertTypeCOL(&col, kCMY_COL);
  EXPECT_EQ(col.colour[0], 0);
  Bytes b{};
  EXPECT_EXIT(sConvertCOL(b.data(), b.data(), kRGB_COL, 4), testing::ExitedWithCode(1), "Assertion Failed");
  COL_ANY v = 0x02000000u;
  EXPECT_EXIT(ConvertCOLANY_COL(&v, 4), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
