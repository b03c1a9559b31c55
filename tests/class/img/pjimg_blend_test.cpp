// Bilinear colour blends: the edge cases of both opaque paths and of the
// alpha-weighted blend; the double paths against numpy and the fixed-point
// path against an independent integer model (blend_model.py), bit for bit;
// both paths chosen through bMMX_SYS with its test hook.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "img/pjimg_blend.h"
#include "isolated_fixture.h"
#include "mm/mm.h"

namespace {

using Colour = std::array<uint8_t, 4>;

struct Blends {
  Colour plain, fixed, alpha;
};

Blends Blend(const Colour &c00, const Colour &c01, const Colour &c10, const Colour &c11, double fx, double fy) {
  Blends b{};
  BilinearColorSelectPJIMG(c00.data(), c01.data(), c10.data(), c11.data(), &fx, &fy, b.plain.data(), 0);
  BilinearColorSelectPJIMG(c00.data(), c01.data(), c10.data(), c11.data(), &fx, &fy, b.fixed.data(), 1);
  BilinearColorAlphaPJIMG(c00.data(), c01.data(), c10.data(), c11.data(), &fx, &fy, b.alpha.data());
  return b;
}

class BlendTest : public IsolatedTest {
protected:
  void TearDown() override {
    OverrideMMX_SYS(-1);
    IsolatedTest::TearDown();
  }
};

TEST_F(BlendTest, EdgeCases) {
  const Colour white{255, 255, 255, 255}, black{0, 0, 0, 0}, grey{10, 128, 200, 77};
  struct Case {
    const char *name;
    Colour c00, c01, c10, c11;
    double fx, fy;
    Colour plain, fixed;
  } cases[] = {
      {"fx = fy = 0 gives c00; 255 gives 254 in fixed point",
       grey,
       white,
       white,
       white,
       0.0,
       0.0,
       {10, 128, 200, 1},
       {9, 127, 199, 1}},
      {"fx = fy = 0 with 255", white, black, black, black, 0.0, 0.0, {255, 255, 255, 1}, {254, 254, 254, 1}},
      {"four corners of 255 at the centre",
       white,
       white,
       white,
       white,
       0.5,
       0.5,
       {255, 255, 255, 1},
       {252, 252, 252, 1}},
      {"0, 255, 0, 255 at the centre", black, white, black, white, 0.5, 0.5, {127, 127, 127, 1}, {126, 126, 126, 1}},
      {"alpha bytes never reach the opaque blends",
       Colour{0, 0, 0, 9},
       Colour{0, 0, 0, 200},
       black,
       black,
       0.3,
       0.6,
       {0, 0, 0, 1},
       {0, 0, 0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Blends b = Blend(c.c00, c.c01, c.c10, c.c11, c.fx, c.fy);
    EXPECT_EQ(b.plain, c.plain);
    EXPECT_EQ(b.fixed, c.fixed);
  }
  // Alpha: all transparent gives four zero bytes; only c00 opaque gives its
  // channels and alpha trunc(63.75).
  const Colour clear{50, 60, 70, 0};
  EXPECT_EQ(Blend(clear, clear, clear, clear, 0.5, 0.5).alpha, (Colour{0, 0, 0, 0}));
  EXPECT_EQ(Blend(Colour{90, 100, 110, 255}, clear, clear, clear, 0.5, 0.5).alpha, (Colour{90, 100, 110, 63}));
  // Transparent corners do not tint: an opaque white beside transparent
  // black stays white wherever it has weight.
  EXPECT_EQ(Blend(white, black, black, black, 0.9, 0.9).alpha, (Colour{255, 255, 255, 2}));
}

// The fixed-point kernel on lanes, with fractions of 0 and 32767.
TEST_F(BlendTest, KernelLanes) {
  const int16_t full[4] = {32640, 0, 16384, 128}, none[4] = {0, 0, 0, 0};
  int16_t out[4];
  BilinearColorMMX_PJIMG(full, none, none, none, 0, 0, out);
  // W00 = hi(32767 x 32767) = 16382; terms hi(lane x 16382) >> 5.
  EXPECT_EQ(out[0], 254);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 127);
  EXPECT_EQ(out[3], 0);
  BilinearColorMMX_PJIMG(none, none, none, full, 32767, 32767, out);
  EXPECT_EQ(out[0], 254);
}

// The selection follows bMMX_SYS as a projected image takes it, both ways.
TEST_F(BlendTest, BothPathsThroughTheMMXFlag) {
  const Colour white{255, 255, 255, 255};
  const double half = 0.5;
  for (int16_t mmx : {0, 1}) {
    OverrideMMX_SYS(mmx);
    EXPECT_EQ(bMMX_SYS(), mmx);
    Colour out{};
    BilinearColorSelectPJIMG(white.data(), white.data(), white.data(), white.data(), &half, &half, out.data(),
                             bMMX_SYS());
    EXPECT_EQ(out[0], mmx ? 252 : 255);
  }
  OverrideMMX_SYS(-1);
  EXPECT_EQ(bMMX_SYS(), 1);  // every x86-64 processor has it
}

// Random corners and fractions, and the fractions that sit on the edges of
// the 15-bit steps, against the python models.
TEST_F(BlendTest, AgainstIndependentModels) {
  std::mt19937 random(121);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_real_distribution<double> fraction(0.0, 1.0);
  struct Input {
    Colour c[4];
    double fx, fy;
  };
  std::vector<Input> inputs;
  const double edges[] = {0.0, 1.0 / 32767, 0.5, 16383.0 / 32767, 0.999999, 1.0 - 1e-16, 0.25, 0.75};
  for (int i = 0; i < 3000; ++i) {
    Input in{};
    for (Colour &colour : in.c)
      for (uint8_t &v : colour) v = static_cast<uint8_t>(byte(random));
    // Some corners saturated or transparent.
    if (i % 5 == 0) in.c[i % 4] = Colour{255, 255, 255, 255};
    if (i % 7 == 0) in.c[(i + 1) % 4][3] = 0;
    if (i % 11 == 0)
      for (Colour &colour : in.c) colour[3] = 0;
    in.fx = i < 64 ? edges[i % 8] : fraction(random);
    in.fy = i < 64 ? edges[i / 8] : fraction(random);
    inputs.push_back(in);
  }
  std::vector<std::string> requests;
  for (const Input &in : inputs) {
    std::ostringstream r;
    r.precision(17);
    r << R"({"corners": [)";
    for (int k = 0; k < 4; ++k)
      r << (k ? ", [" : "[") << int{in.c[k][0]} << ", " << int{in.c[k][1]} << ", " << int{in.c[k][2]} << ", "
        << int{in.c[k][3]} << "]";
    r << R"(], "fx": )" << in.fx << R"(, "fy": )" << in.fy << "}";
    requests.push_back(r.str());
  }
  std::vector<std::string> answers =
      Python(ReadFile(std::string(ZOV_FIXTURE_DIR) + "/../class/img/blend_model.py"), requests);
  ASSERT_EQ(answers.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Input &in = inputs[i];
    Blends b = Blend(in.c[0], in.c[1], in.c[2], in.c[3], in.fx, in.fy);
    std::istringstream model(answers[i]);
    Blends expected{};
    for (Colour *colour : {&expected.plain, &expected.fixed, &expected.alpha})
      for (uint8_t &v : *colour) {
        int value = -1;
        model >> value;
        v = static_cast<uint8_t>(value);
      }
    ASSERT_EQ(b.plain, expected.plain) << requests[i];
    ASSERT_EQ(b.fixed, expected.fixed) << requests[i];
    ASSERT_EQ(b.alpha, expected.alpha) << requests[i];
    // The fixed-point path stays at most 4 below the double path.
    for (int k = 0; k < 3; ++k) {
      EXPECT_LE(b.fixed[k], b.plain[k]) << requests[i];
      EXPECT_GE(b.fixed[k] + 4, b.plain[k]) << requests[i];
    }
  }
}

}  // namespace
