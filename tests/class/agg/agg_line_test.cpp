// Aggregate pixel lines: the HSV conversions of chosen colours and of every
// colour against python3 colorsys, model conversions with their padding and
// coverage, the two layer additions (chosen through bMMX_SYS), the means
// and the handed-out line.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../gs/python_oracle.h"
#include "../hash/container_fixture.h"
#include "agg/agg_line.h"
#include "mm/mm.h"

namespace {

using Pixel = std::array<uint8_t, 4>;
using Line = std::vector<uint8_t>;

// One block of pixels: the given ones, then padding pixels of the filler.
Line Block(const std::vector<Pixel> &pixels, Pixel filler = {0, 0, 0, 0}) {
  // Fills exactly kBlockPixels_AGG pixels of 4 bytes each; any given pixels past that count are
  // dropped, and missing ones take the filler.
  Line line;
  for (size_t i = 0; i < kBlockPixels_AGG; ++i) {
    const Pixel &p = i < pixels.size() ? pixels[i] : filler;
    line.insert(line.end(), p.begin(), p.end());
  }
  return line;
}

// Pixel i is bytes 4i to 4i+3; for example, pixel 2 reads bytes 8 to 11.
Pixel At(const Line &line, int32_t i) { return {line[4 * i], line[4 * i + 1], line[4 * i + 2], line[4 * i + 3]}; }

// The layer additions consult the processor flag, which needs the platform.
class AggLine : public IsolatedTest {
protected:
  void TearDown() override {
    // Puts the override back to -1 after every test, so a value chosen by one case does not carry
    // into the next test.
    OverrideMMX_SYS(-1);
    IsolatedTest::TearDown();
  }
};

// Every case keeps the fourth byte 9, so the conversions must leave it alone; the third HSV byte
// is 255 minus the largest colour, e.g. grey 128 gives 127 and black gives 255.
TEST(AggPixel, HSVConversions) {
  struct Case {
    const char *what;
    bool toHSV;
    Pixel in, out;
  } cases[] = {
      {"red", true, {255, 0, 0, 9}, {0, 255, 0, 9}},
      {"green", true, {0, 255, 0, 9}, {85, 255, 0, 9}},
      {"blue", true, {0, 0, 255, 9}, {170, 255, 0, 9}},
      {"black", true, {0, 0, 0, 9}, {0, 0, 255, 9}},
      {"grey", true, {128, 128, 128, 9}, {0, 0, 127, 9}},
      {"hue 0", false, {0, 255, 0, 9}, {255, 0, 0, 9}},
      {"hue 255 wraps to red", false, {255, 255, 0, 9}, {255, 0, 0, 9}},
      {"hue 255 like hue 0, half saturation", false, {255, 128, 64, 9}, {191, 95, 95, 9}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Pixel p = c.in;
    (c.toHSV ? RGBToHSVAGG : HSVToRGBAGG)(p.data());
    EXPECT_EQ(p, c.out);
    if (!c.toHSV) {
      // Starting from 1, 2, 3 shows any byte left unwritten; the wanted result is the RGB case's
      // colour bytes in reverse order.
      Pixel bgr = {1, 2, 3, 9};
      HSVToBGRAGG(c.in[0], c.in[1], c.in[2], bgr.data());
      EXPECT_EQ(bgr, (Pixel{c.out[2], c.out[1], c.out[0], 9}));
    }
  }
}

TEST_F(AggLine, ModelConversions) {
  // Two covered pixels and one uncovered inside a width of 3; padding after.
  const std::vector<Pixel> pixels = {{255, 0, 0, 1}, {10, 20, 30, 0}, {0, 0, 255, 2}};
  const Pixel padding = {5, 6, 7, 0};
  // Pixels 3 to 7 hold the padding, whose coverage is 0.
  const Line in = Block(pixels, padding);
  struct Case {
    int16_t from, to;
    std::vector<Pixel> out;  // the 8 pixels
  } cases[] = {
      {3, 2, {{0, 255, 255, 1}, {245, 235, 225, 0}, {255, 255, 0, 2}, {250, 249, 248, 0}}},
      {2, 3, {{0, 255, 255, 1}, {245, 235, 225, 0}, {255, 255, 0, 2}, {250, 249, 248, 0}}},
      {0, 3, {{0, 255, 255, 1}, {245, 235, 225, 0}, {255, 255, 0, 2}, {250, 249, 248, 0}}},
      {2, 1, {{0, 255, 0, 1}, {10, 20, 30, 0}, {170, 255, 0, 2}, {5, 6, 7, 0}}},
      {0, 1, {{0, 255, 0, 1}, {10, 20, 30, 0}, {170, 255, 0, 2}, {5, 6, 7, 0}}},
      {0, 2, {{255, 0, 0, 1}, {10, 20, 30, 0}, {0, 0, 255, 2}, {5, 6, 7, 0}}},
      {3, 1, {{127, 255, 0, 1}, {245, 235, 225, 0}, {42, 255, 0, 2}, {250, 249, 248, 0}}},
      {1, 2, {{255, 255, 255, 1}, {10, 20, 30, 0}, {0, 0, 0, 2}, {5, 6, 7, 0}}},
      {1, 3, {{0, 0, 0, 1}, {245, 235, 225, 0}, {255, 255, 255, 2}, {250, 249, 248, 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    Line line = in;
    // Width 3 names the line's own pixels, yet the table expects padding converted like uncovered
    // pixels: into model 3 both become 255 minus each byte (5, 6, 7 gives 250, 249, 248), and into
    // model 1 both stay as they are.
    ConvertModelAGG(c.from, c.to, line.data(), 3);
    for (int32_t i = 0; i < kBlockPixels_AGG; ++i)
      EXPECT_EQ(At(line, i), c.out[std::min<size_t>(i, 3)]) << "pixel " << i;
  }
}

TEST_F(AggLine, AddingLayers) {
  const Line layer = Block({{200, 10, 0, 1}, {1, 2, 3, 0}});
  // Pixel 0 sums to 100+200=300, saturating at 255, and 20+10=30; pixel 1 takes the layer's colour
  // although its coverage is 0; pixel 2 keeps the base's 7s under the layer's zero padding.
  const Line base = Block({{100, 20, 0, 1}, {0, 0, 0, 0}, {7, 7, 7, 1}});
  struct Case {
    int16_t mmx;
    Pixel first, second, third;
  } cases[] = {
      {0, {255, 30, 0, 1}, {1, 2, 3, 0}, {7, 7, 7, 1}},
      {1, {255, 30, 0, 2}, {1, 2, 3, 0}, {7, 7, 7, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mmx);
    OverrideMMX_SYS(c.mmx);
    Line composite = base;
    // The last argument counts blocks, not pixels.
    AddLayerAGG(layer.data(), composite.data(), 1);
    EXPECT_EQ(At(composite, 0), c.first);
    EXPECT_EQ(At(composite, 1), c.second);
    EXPECT_EQ(At(composite, 2), c.third);
  }
  // Three covering layers: the packed form counts them, the plain one ORs.
  Line counted = Block({}), ored = Block({});
  const Line one = Block({{90, 90, 90, 1}});
  // Three additions of 90 reach 270, which saturates at 255; coverage 1 added three times counts
  // to 3 in the packed form but stays 1 when ORed.
  for (int i = 0; i < 3; ++i) {
    AddMMXAGG(one.data(), counted.data(), 1);
    AddAGG(one.data(), ored.data(), 1);
  }
  EXPECT_EQ(At(counted, 0), (Pixel{255, 255, 255, 3}));
  EXPECT_EQ(At(ored, 0), (Pixel{255, 255, 255, 1}));
  // Random lines of several blocks: the colour bytes agree, the coverage
  // is the saturated sum against the OR.
  std::mt19937 random(11);
  for (int32_t blocks : {1, 3, 17}) {
    Line a(blocks * kBlockBytes_AGG), b(a.size());
    for (auto &x : a) x = static_cast<uint8_t>(random());
    for (auto &x : b) x = static_cast<uint8_t>(random());
    Line packed = b, plain = b;
    AddMMXAGG(a.data(), packed.data(), blocks);
    AddAGG(a.data(), plain.data(), blocks);
    for (size_t i = 0; i < a.size(); ++i) {
      // Coverage bytes (every fourth) must be the saturated sum, e.g. 200+100 gives 255; colour
      // bytes only have to match the plain addition.
      const int want = (i % 4 == 3) ? std::min(255, a[i] + b[i]) : plain[i];
      ASSERT_EQ(packed[i], want) << i;
      if (i % 4 == 3) {
        // The plain coverage is a bitwise OR, e.g. 1 | 2 gives 3.
        ASSERT_EQ(plain[i], a[i] | b[i]) << i;
      }
    }
  }
}

TEST_F(AggLine, MeansAndEmptyPixels) {
  const Line first = Block({{100, 8, 0, 1}, {50, 50, 50, 0}});
  const Line second = Block({{201, 9, 3, 1}});
  // Four 32-bit sums per pixel, one block wide, starting from zero.
  std::vector<uint32_t> sums(4 * kBlockPixels_AGG, 0);
  AccumulateAGG(first.data(), sums.data(), 1);
  AccumulateAGG(second.data(), sums.data(), 1);
  // Filling with 9 shows any byte that the means leave unwritten.
  Line covered = Block({}, {9, 9, 9, 9}), all = covered;
  MeanCoveredAGG(sums.data(), covered.data(), 1);
  MeanAllAGG(sums.data(), all.data(), 1, 4);
  // Sums 301, 17, 3 over coverage 2 give 150, 8, 1 (rounded down), and coverage becomes 1.
  EXPECT_EQ(At(covered, 0), (Pixel{150, 8, 1, 1}));
  // Dividing by the given 4 instead gives 75, 4, 0.
  EXPECT_EQ(At(all, 0), (Pixel{75, 4, 0, 1}));
  // A colour without coverage counts for nothing.
  EXPECT_EQ(At(covered, 1), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(At(all, 1), (Pixel{0, 0, 0, 0}));
  // Pixel 7 is padding: it too must be written as zeros.
  EXPECT_EQ(At(all, 7), (Pixel{0, 0, 0, 0}));
  Line mixed = Block({{1, 2, 3, 0}, {4, 5, 6, 1}}, {7, 8, 9, 0});
  // Zeroes the colour of every pixel with coverage 0, the {7, 8, 9} filler included, and keeps the
  // covered {4, 5, 6}.
  ClearEmptyAGG(mixed.data(), 1);
  EXPECT_EQ(mixed, Block({{0, 0, 0, 0}, {4, 5, 6, 1}}));
}

TEST_F(AggLine, HandedOutLines) {
  // In RGB output, pixel 1 is reversed to 30, 20, 10; in CMY it becomes 255 minus those bytes,
  // i.e. 225, 235, 245.
  const Line line = Block({{0, 0, 0, 0}, {10, 20, 30, 1}, {0, 255, 0, 0}, {170, 255, 0, 4}});
  struct Case {
    void (*out)(const uint8_t *, uint8_t *, int32_t);
    std::vector<Pixel> want;
  } cases[] = {
      {OutRGBAGG, {{0, 0, 0, 0}, {30, 20, 10, 1}, {0, 255, 0, 0}, {0, 255, 170, 4}}},
      {OutCMYAGG, {{255, 255, 255, 0}, {225, 235, 245, 1}, {255, 0, 255, 0}, {255, 0, 85, 4}}},
      // Uncovered pixels pass as they are; covered ones become blue, green, red.
      {OutHSVAGG, {{0, 0, 0, 0}, {207, 211, 225, 1}, {0, 255, 0, 0}, {255, 0, 0, 4}}},
  };
  for (const Case &c : cases) {
    // Filling with 0xEE shows any output byte left unwritten.
    Line output(line.size(), 0xEE);
    c.out(line.data(), output.data(), 1);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(At(output, i), c.want[i]) << i;
  }
}

// Every one of the 16.7 million colours through each conversion, checked by
// the colorsys oracle, a quarter of the colours a case.
class AggOracle : public ContainerTest, public testing::WithParamInterface<std::tuple<bool, uint32_t>> {
  void TestBody() override {}
};

TEST_P(AggOracle, EveryColour) {
  const auto [toHSV, quarter] = GetParam();
  const std::string mode = toHSV ? "rgb2hsv" : "hsv2rgb";
  // Each case checks 2^22 colours, a quarter of 2^24; quarter 3 starts at 3 << 22 = 12582912.
  const uint32_t first = quarter << 22, count = 1u << 22;
  const std::string path = Path(mode + ".bin");
  {
    std::vector<uint8_t> results(3 * count);
    for (uint32_t n = 0; n < count; ++n) {
      const uint32_t i = first + n;
      uint8_t p[4] = {static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 1};
      (toHSV ? RGBToHSVAGG : HSVToRGBAGG)(p);
      // Only three bytes per colour are stored, so the file holds 3 * count bytes.
      std::copy(p, p + 3, results.begin() + 3 * n);
    }
    // The temporary stream is closed at the end of this statement, before the script reads the
    // file; the enclosing block frees the results before the oracle runs.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(results.data()), static_cast<std::streamsize>(results.size()));
  }
  std::istringstream answer(oracle::RunPython(
      TestFile("agg/agg_hsv_oracle.py"), mode + " " + path + " " + std::to_string(first) + " " + std::to_string(count)));
  std::filesystem::remove(path);
  // wrong starts at -1, so an answer that stops before its second number cannot pass as zero
  // wrong.
  int64_t checked = 0, wrong = -1;
  answer >> checked >> wrong;
  EXPECT_EQ(checked, count);
  // On failure, the rest of the script's answer is printed.
  EXPECT_EQ(wrong, 0) << answer.rdbuf();
}

// Both directions times four quarters gives 8 cases, together covering all 2^24 colours each way.
INSTANTIATE_TEST_SUITE_P(Quarters, AggOracle, testing::Combine(testing::Bool(), testing::Values(0u, 1u, 2u, 3u)));

}  // namespace
