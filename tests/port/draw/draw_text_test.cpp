// Text of the drawing layer against python3-pil's own rendering of the
// pinned font (DejaVu Sans): advance widths, ink extents, line heights.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "draw_graphics.h"
#include "draw_test_support.h"
#include "draw_text.h"

using namespace port::draw;

namespace {

// Prints, for each text argument at 20 pixels: advance width, ink width,
// ink height, and the font's line height.
const char *kFontOracle = R"PY(
import sys
from PIL import ImageFont
f = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 20)
a, d = f.getmetrics()
for t in sys.argv[1:]:
    l, top, r, b = f.getbbox(t)
    print(f.getlength(t), r - l, b - top, a + d)
)PY";

struct Ink {
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

Ink InkOf(const Bitmap &b) {
  Ink ink;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if ((b.GetPixel(x, y) & 0xFF) < 0xC0) {  // darker than light grey on white
        ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
      }
  return ink;
}

TEST(DrawText, TheLayoutAgreesWithPilOnThePinnedFont) {
  const auto folder = tooltest::MakeTempFolder("text");
  std::string out;
  ASSERT_EQ(drawtest::RunPython(folder, kFontOracle, "Hamburgefonstiv 'Wxyz 0123'", &out), 0);
  std::istringstream lines(out);
  const char *texts[] = {"Hamburgefonstiv", "Wxyz 0123"};
  for (const char *text : texts) {
    double advance = 0, ink_w = 0, ink_h = 0, line = 0;
    lines >> advance >> ink_w >> ink_h >> line;
    Status st;
    auto bitmap = Bitmap::Create(300, 60, PixelFormat::Rgb24, &st);
    auto font = Font::Create("DejaVu Sans", 20, kFontRegular, Unit::Pixel, &st);
    ASSERT_TRUE(bitmap && font);
    RectF measured;
    {
      auto g = Graphics::FromBitmap(bitmap.get());
      g->Clear(0xFFFFFFFF);
      g->SetTextRenderingHint(TextRenderingHint::AntiAlias);
      EXPECT_EQ(g->MeasureString(text, *font, RectF{10, 10, 0, 0}, nullptr, &measured), Status::Ok);
      EXPECT_EQ(g->DrawString(text, *font, RectF{10, 10, 0, 0}, nullptr, SolidBrush{0xFF000000}), Status::Ok);
    }
    const Ink ink = InkOf(*bitmap);
    EXPECT_NEAR(measured.width, advance, 1.0) << text;
    EXPECT_NEAR(measured.height, line, 1.5) << text;
    // PIL draws hinted glyphs, we draw them unhinted: the ink may differ by
    // a pixel at each end of every glyph run.
    EXPECT_NEAR(ink.right - ink.left + 1, ink_w, 3.0) << text;
    EXPECT_NEAR(ink.bottom - ink.top + 1, ink_h, 2.0) << text;
    EXPECT_GE(ink.left, 10);
    EXPECT_GE(ink.top, 10);
  }
}

TEST(DrawText, AlignmentWrappingClippingAndFallback) {
  Status st;
  auto bitmap = Bitmap::Create(200, 100, PixelFormat::Argb32, &st);
  auto font = Font::Create("Sans", 15, kFontRegular, Unit::Point, &st);  // 20 pixels
  auto pinned = Font::Create("DejaVu Sans", 20, kFontRegular, Unit::Pixel, &st);
  auto missing = Font::Create("No Such Family At All", 20, kFontRegular, Unit::Pixel, &st);
  ASSERT_TRUE(bitmap && font && pinned && missing);
  EXPECT_FALSE(Font::Create("Sans", 0, kFontRegular, Unit::Pixel, &st));
  EXPECT_EQ(st, Status::InvalidParameter);
  auto g = Graphics::FromBitmap(bitmap.get());
  RectF a, b, c;
  g->MeasureString("Quarlex", *font, RectF{}, nullptr, &a);
  g->MeasureString("Quarlex", *pinned, RectF{}, nullptr, &b);
  g->MeasureString("Quarlex", *missing, RectF{}, nullptr, &c);
  EXPECT_FLOAT_EQ(a.width, b.width);  // points at 96 dpi; generic name pinned
  EXPECT_FLOAT_EQ(c.width, b.width);  // a missing family falls back
  // Centred in the rectangle's width.
  StringFormat centre;
  centre.alignment = StringAlignment::Center;
  g->Clear(0xFFFFFFFF);
  g->SetTextRenderingHint(TextRenderingHint::AntiAlias);
  g->DrawString("Quarlex", *pinned, RectF{0, 0, 200, 100}, &centre, SolidBrush{0xFF000000});
  g->Flush();
  Ink ink = InkOf(*bitmap);
  EXPECT_NEAR((ink.left + ink.right + 1) / 2.0, 100.0, 1.5);
  // Wrapping at the width gives more lines; the format's no-wrap flag one.
  RectF wrapped, single;
  const char *words = "several words that do not fit on one line";
  g->MeasureString(words, *pinned, RectF{0, 0, 120, 0}, nullptr, &wrapped);
  StringFormat nowrap;
  nowrap.flags = kFormatNoWrap;
  g->MeasureString(words, *pinned, RectF{0, 0, 120, 0}, &nowrap, &single);
  EXPECT_LE(wrapped.width, 120.0f);
  EXPECT_GT(single.width, 120.0f);
  EXPECT_NEAR(wrapped.height / single.height, std::round(wrapped.height / single.height), 0.01);
  EXPECT_GE(wrapped.height / single.height, 3.0f);
  // The layout rectangle's height clips, unless the format says not to.
  g->Clear(0xFFFFFFFF);
  g->DrawString(words, *pinned, RectF{0, 0, 120, 30}, nullptr, SolidBrush{0xFF000000});
  g->Flush();
  ink = InkOf(*bitmap);
  EXPECT_LT(ink.bottom, 30);
  StringFormat noclip;
  noclip.flags = kFormatNoClip;
  g->Clear(0xFFFFFFFF);
  g->DrawString(words, *pinned, RectF{0, 0, 120, 30}, &noclip, SolidBrush{0xFF000000});
  g->Flush();
  ink = InkOf(*bitmap);
  EXPECT_GT(ink.bottom, 60);
}

}  // namespace
