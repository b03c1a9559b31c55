// The drawing utility's renderings: a database's lines and symbols against
// python3-cairo drawing the same polylines and ellipses, the default
// picture, and image files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "db/db.h"
#include "draw_codec.h"
#include "drawutil_fixture.h"
#include "meta/meta.h"
#include "port/tool_runner.h"
#include "vv/vv.h"

using namespace port::draw;

namespace {

// Marks a missing point: the oracle skips any point whose x or y equals -1e32, so Lines() puts
// this value in to check that gaps are left out of the drawing.
constexpr double kDummy = -1.0e32;

// A database of lines in memory, its render information set as asked.
class FakeDatabase final : public IDrawDatabase {
public:
  struct Line {
    std::vector<double> x, y;
  };
  // Each line's x and y values, read back by index through sReadChannel; lNextLine walks these
  // indices in order.
  std::vector<Line> lines;
  // Returned by lCurrentChannel; sReadChannel reads x only for channel 0 and y for any other. The
  // no-channel test sets xChannel to -1.
  int32_t xChannel = 0, yChannel = 1;
  bool renderInfo = false, asLines = true, withFont = false;
  // Stored in alpha, red, green, blue order, the same order as the colour tokens in sCopyMeta and
  // the oracle's a, r, g, b.
  uint8_t argb[4] = {255, 0, 0, 255};
  float size = 2.0f;
  // sLockChannel adds one and UnlockChannel takes one away. Check expects 0 after a render, so
  // every lock must be matched by an unlock.
  int locks = 0;

  // With renderInfo false it writes nothing and returns 0, so the utility's own defaults apply
  // (black, four pixels wide). Otherwise it looks up the schema tokens, returns 1 if that fails,
  // and writes the lines flag, four colour bytes, the size, the symbol, and the font only when
  // withFont is set.
  int16_t sCopyMeta(META *meta) override {
    if (!renderInfo) return 0;
    DATABASE_SCHEMA s;
    if (sDatabase_SCHEMA(meta, &s) != 0) return 1;
    const int32_t *t = meta->tokens;
    const uint32_t flag = asLines ? 1 : 0;
    sSetAttribValue_META(meta, s.Render, s.RenderAsLines, t[kPdBool], &flag);
    const int32_t colour[4] = {s.ColorAlpha, s.ColorRed, s.ColorGreen, s.ColorBlue};
    for (int i = 0; i < 4; ++i) sSetAttribValue_META(meta, s.Render, colour[i], t[kPdU1], &argb[i]);
    sSetAttribValue_META(meta, s.Render, s.Size, t[kPdR4], &size);
    // The symbol is stored as a 16-bit character code; the font test looks for this glyph's ink.
    const uint16_t symbol = 'x';
    sSetAttribValue_META(meta, s.Render, s.Symbol, t[kPdU2], &symbol);
    if (withFont) sSetAttribValue_META(meta, s.Render, s.Font, t[kPdString], "DejaVu Sans");
    return 0;
  }
  int32_t lCurrentChannel(int32_t which) override { return which == 0 ? xChannel : yChannel; }
  int16_t sLockChannel(int32_t) override {
    ++locks;
    return 0;
  }
  void UnlockChannel(int32_t) override { --locks; }
  // Gives the index after previous while it is still inside lines, otherwise -1. With two lines,
  // previous 0 gives 1 and previous 1 gives -1.
  int32_t lNextLine(int32_t previous) override {
    return previous + 1 < static_cast<int32_t>(lines.size()) ? previous + 1 : -1;
  }
  // Sets the VV's length before copying the values; an empty vector only sets length 0. The start
  // and increment are always 0 and 1.
  int16_t sReadChannel(int32_t line, int32_t channel, VV *values, double *start, double *increment) override {
    const std::vector<double> &v = channel == 0 ? lines[line].x : lines[line].y;
    if (SetLn_VV(values, static_cast<int32_t>(v.size())) != 0) return 1;
    if (!v.empty() && Setr_VV(values, 0, static_cast<int32_t>(v.size()), v.data(), kDouble_GS) != 0) return 1;
    *start = 0;
    *increment = 1;
    return 0;
  }
};

// Picture size in pixels. Render's world box of 400 by 300 maps onto it at two world units per
// pixel.
constexpr int kW = 200, kH = 150;

// Wraps a zeroed 4-byte-per-pixel buffer as the bitmap and renders the database into it. The
// graphics is destroyed before its bitmap. Returns the buffer holding whatever was drawn, and
// passes the status back through the pointer.
std::vector<uint8_t> Render(IDrawUtil *util, FakeDatabase *db, int16_t *status) {
  std::vector<uint8_t> picture(kW * kH * 4, 0);
  Bitmap *bitmap = util->oCreateBitmap(kW, kH, picture.data());
  Graphics *graphics = util->oCreateGraphics(bitmap);
  // World 0..400 by 0..300: two units a pixel.
  *status = util->sRenderDatabase(db, graphics, 0, 0, 400, 300, kW, kH);
  util->DestroyGraphics(graphics);
  util->DestroyBitmap(bitmap);
  return picture;
}

// Draws each line's points (world / 2, y flipped), dummies left out, as one
// polyline with the pen, or 10 × 10 ellipses at each point; compares with
// our picture exactly.
const char *kOracle = R"PY(
import sys, json, cairo, numpy as np
scene = json.load(open(sys.argv[1]))
W, H = 200, 150
s = cairo.ImageSurface(cairo.FORMAT_ARGB32, W, H)
cr = cairo.Context(s)
cr.set_antialias(cairo.ANTIALIAS_NONE)
cr.set_line_join(cairo.LINE_JOIN_MITER); cr.set_line_cap(cairo.LINE_CAP_BUTT)
a, r, g, b = scene["argb"]
cr.set_source_rgba(r / 255, g / 255, b / 255, a / 255)
f32 = lambda v: float(np.float32(v))
for line in scene["lines"]:
    pts = [(f32(x / 2), f32((300 - y) / 2)) for x, y in zip(line["x"], line["y"]) if x != -1e32 and y != -1e32]
    if scene["lines_mode"]:
        if len(pts) < 2: continue
        cr.move_to(*pts[0])
        for p in pts[1:]: cr.line_to(*p)
        cr.set_line_width(scene["width"]); cr.stroke()
    else:
        for px, py in pts:
            cr.save(); cr.translate(px + 5, py + 5); cr.scale(5, 5)
            cr.new_sub_path(); cr.arc(0, 0, 1, 0, 2 * 3.141592653589793); cr.close_path(); cr.restore()
            cr.fill()
s.flush()
want = np.ndarray((H, s.get_stride() // 4, 4), np.uint8, s.get_data())[:, :W]
got = np.fromfile(sys.argv[2], np.uint8).reshape(H, W, 4)
diff = np.abs(want.astype(int) - got.astype(int)).max()
print("max", diff, "painted", int((got[..., 3] > 0).sum()))
sys.exit(0 if diff == 0 and (got[..., 3] > 0).sum() > 0 else 1)
)PY";

// Builds the oracle's scene. Each coordinate is written with %.17g so the doubles, dummies
// included, reach python unchanged; the width goes through to_string.
std::string Json(const FakeDatabase &db, bool linesMode, double width, const uint8_t argb[4]) {
  std::string j = "{\"lines_mode\": " + std::string(linesMode ? "true" : "false") +
                  ", \"width\": " + std::to_string(width) + ", \"argb\": [" + std::to_string(argb[0]) + ", " +
                  std::to_string(argb[1]) + ", " + std::to_string(argb[2]) + ", " + std::to_string(argb[3]) +
                  "], \"lines\": [";
  for (size_t l = 0; l < db.lines.size(); ++l) {
    j += l ? ", {" : "{";
    for (int k = 0; k < 2; ++k) {
      j += k ? ", \"y\": [" : "\"x\": [";
      const auto &v = k ? db.lines[l].y : db.lines[l].x;
      for (size_t i = 0; i < v.size(); ++i) {
        char number[40];
        std::snprintf(number, sizeof number, "%s%.17g", i ? ", " : "", v[i]);
        j += number;
      }
      j += "]";
    }
    j += "}";
  }
  return j + "]}";
}

FakeDatabase Lines() {
  FakeDatabase db;
  // A straight line of 1300 points across three runs of 512, with dummies
  // inside it, and a short zigzag.
  FakeDatabase::Line straight, zigzag;
  // x steps by 0.25 and y by 0.2, so the last point, i = 1299, is at (344.75, 289.8), still inside
  // the 400 × 300 world.
  for (int i = 0; i < 1300; ++i) {
    straight.x.push_back(20 + i * 0.25);
    straight.y.push_back(30 + i * 0.2);
  }
  straight.x[100] = kDummy;
  // Indices 511 and 512 are the last point of the first run of 512 and the first point of the
  // second, so the gap lies across the boundary between runs.
  straight.y[511] = kDummy;
  straight.y[512] = kDummy;
  zigzag.x = {10, 100, 150, 380, 390};
  // The last point's dummy y leaves four points drawn; (380, 10) lands on pixel (190, 145).
  zigzag.y = {290, 150, 280, 10, kDummy};
  db.lines = {straight, zigzag};
  return db;
}

class RenderTest : public DrawUtilTest {
protected:
  // Requires status 0 and balanced locks, writes the scene and the raw picture into the isolated
  // folder, then runs the oracle. The oracle exits 0 only when no byte differs and at least one
  // pixel has alpha; its printout is shown on failure.
  void Check(FakeDatabase &db, bool linesMode, double width, const uint8_t argb[4]) {
    int16_t status = 1;
    const auto picture = Render(util_, &db, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(db.locks, 0);
    WriteFile(Path("spec.json"), Json(db, linesMode, width, argb));
    WriteFile(Path("ours.raw"), std::string(picture.begin(), picture.end()));
    std::string out;
    EXPECT_EQ(tooltest::RunCommand(root_, "/usr/bin/python3 -c " + tooltest::Quote(std::string(kOracle)) + " " +
                                              tooltest::Quote(Path("spec.json")) + " " +
                                              tooltest::Quote(Path("ours.raw")),
                                   &out),
              0)
        << out;
  }
};

// Render information is off, so sCopyMeta sets nothing and the expected pen is opaque black, four
// pixels wide.
TEST_F(RenderTest, WithoutRenderInformationLinesAreBlackAndFourPixelsWide) {
  FakeDatabase db = Lines();
  const uint8_t black[4] = {255, 0, 0, 0};
  Check(db, true, 4.0, black);
}

TEST_F(RenderTest, RenderInformationGivesThePensColourAndWidth) {
  FakeDatabase db = Lines();
  db.renderInfo = true;
  db.argb[0] = 255, db.argb[1] = 200, db.argb[2] = 40, db.argb[3] = 10;
  db.size = 2.5f;
  Check(db, true, 2.5, db.argb);
}

// Cutting the straight line to 40 points keeps the ellipses few. The oracle centres each ellipse
// at its point plus (5, 5) with radius 5, so it spans from the point to ten pixels down and to the
// right. The width of 0 is unused in symbol mode.
TEST_F(RenderTest, SymbolsWithoutAFontAreBlackTenPixelEllipses) {
  FakeDatabase db = Lines();
  db.lines[0].x.resize(40);
  db.lines[0].y.resize(40);
  db.renderInfo = true;
  db.asLines = false;
  const uint8_t black[4] = {255, 0, 0, 0};
  Check(db, false, 0, black);
}

TEST_F(RenderTest, SymbolsWithAFontDrawTheirCharacter) {
  FakeDatabase db;
  // One line with two points, (100, 150) and (300, 150), which map to pixels (50, 75) and (150,
  // 75).
  db.lines = {{{100, 300}, {150, 150}}};
  db.renderInfo = true;
  db.asLines = false;
  db.withFont = true;
  db.size = 12;
  int16_t status = 1;
  const auto picture = Render(util_, &db, &status);
  EXPECT_EQ(status, 0);
  // Each "x" is drawn from its point down and to the right.
  auto inked = [&](int x0, int y0) {
    int count = 0;
    for (int y = y0; y < y0 + 20; ++y)
      for (int x = x0; x < x0 + 20; ++x) count += picture[(y * kW + x) * 4 + 3] > 0;
    return count;
  };
  EXPECT_GT(inked(50, 75), 10);
  EXPECT_GT(inked(150, 75), 10);
  EXPECT_EQ(inked(100, 20), 0);
}

// With no x channel the call still returns 0 but leaves every alpha byte at zero.
TEST_F(RenderTest, NoChannelOrABadBoxDrawsNothing) {
  FakeDatabase db = Lines();
  db.xChannel = -1;
  int16_t status = 1;
  auto picture = Render(util_, &db, &status);
  EXPECT_EQ(status, 0);
  for (size_t i = 3; i < picture.size(); i += 4) ASSERT_EQ(picture[i], 0);
  std::vector<uint8_t> pixels(16, 0);
  Bitmap *bitmap = util_->oCreateBitmap(2, 2, pixels.data());
  Graphics *graphics = util_->oCreateGraphics(bitmap);
  // Each box is given as x0, y0, x1, y1, the same order as Render's (0, 0, 400, 300): zero width,
  // y1 below y0, a NaN, and an infinity.
  const double boxes[][4] = {{0, 0, 0, 10}, {0, 10, 5, 0}, {0, 0, std::nan(""), 1}, {0, 0, 1, INFINITY}};
  for (const auto &b : boxes) {
    // Clearing errors first makes LastError and LastParm read this call's record.
    ClearErr_AP(ap_);
    EXPECT_EQ(util_->sRenderDatabase(&db, graphics, b[0], b[1], b[2], b[3], 2, 2), 1);
    EXPECT_EQ(LastError(), 10000);
    EXPECT_EQ(LastParm("%2"), "Invalid bounding box");
  }
  util_->DestroyGraphics(graphics);
  util_->DestroyBitmap(bitmap);
  // The refused boxes left the 2 × 2 buffer all zero.
  for (uint8_t p : pixels) EXPECT_EQ(p, 0);
}

// For the empty string only the frame may be inked. For the long text, the ink inside the frame
// must fit within √0.8 of each side, about 180.9 by 136.2 pixels with the slack of 2. Its middle
// must lie within 3 pixels of the centre across and within 6 pixels down.
TEST_F(RenderTest, TheDefaultPictureFitsItsTextInsideTheFrame) {
  for (const char *text : {"", "No picture available for this layer"}) {
    std::vector<uint8_t> picture(kW * kH * 4, 0);
    Bitmap *bitmap = util_->oCreateBitmap(kW, kH, picture.data());
    Graphics *graphics = util_->oCreateGraphics(bitmap);
    EXPECT_EQ(util_->sRenderDefault(graphics, text, kW, kH), 0);
    util_->DestroyGraphics(graphics);
    util_->DestroyBitmap(bitmap);
    int left = kW, right = -1, top = kH, bottom = -1;
    // The scan skips the three-pixel frame so that only the text's ink sets the bounds.
    for (int y = 3; y < kH - 3; ++y)
      for (int x = 3; x < kW - 3; ++x)
        if (picture[(y * kW + x) * 4 + 3] > 0)
          left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    // The 3-pixel frame, black, on the edge.
    EXPECT_EQ(picture[(kH / 2 * kW) * 4 + 3], 255);
    // The last pixel of the middle row, on the right edge of the frame.
    EXPECT_EQ(picture[(kH / 2 * kW + kW - 1) * 4 + 3], 255);
    if (*text == '\0') {
      EXPECT_EQ(right, -1);  // nothing but the frame
    } else {
      ASSERT_NE(right, -1);
      EXPECT_LE(right - left + 1, kW * std::sqrt(0.8) + 2);
      EXPECT_LE(bottom - top + 1, kH * std::sqrt(0.8) + 2);
      EXPECT_NEAR((left + right) / 2.0, kW / 2.0, 3);
      EXPECT_NEAR((top + bottom) / 2.0, kH / 2.0, 6);
    }
  }
}

// A missing file reports 12002. The 12-byte .emf file reports 24798 with "UnknownImageFormat" in
// %3. The PNG is drawn at the top-left corner, and the rest of the picture is left transparent.
TEST_F(RenderTest, ImageFilesAreDrawnOrTheirFailureReported) {
  std::vector<uint8_t> source(3 * 2 * 4);
  // OR-ing with 0x80 makes every byte 128 or more, so each pixel has nonzero alpha; for example, i
  // = 0 gives 7 | 128 = 135.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(40 * i + 7) | 0x80;
  Status st;
  auto image = Bitmap::Wrap(3, 2, 12, PixelFormat::Argb32, source.data(), &st);
  ASSERT_EQ(SaveImageFile(*image, Path("small.png"), "image/png"), Status::Ok);
  WriteFile(Path("picture.emf"), std::string("\x01\x00\x00\x00\x6C\x00\x00\x00 EMF", 12));
  std::vector<uint8_t> picture(10 * 10 * 4, 0);
  Bitmap *bitmap = util_->oCreateBitmap(10, 10, picture.data());
  Graphics *graphics = util_->oCreateGraphics(bitmap);
  EXPECT_EQ(util_->sRenderFromBitmap(graphics, Path("missing.png").c_str()), 1);
  EXPECT_EQ(LastError(), 12002);
  EXPECT_EQ(util_->sRenderFromBitmap(graphics, Path("picture.emf").c_str()), 1);
  EXPECT_EQ(LastError(), 24798);
  EXPECT_EQ(LastParm("%3"), "UnknownImageFormat");
  ClearErr_AP(ap_);
  EXPECT_EQ(util_->sRenderFromBitmap(graphics, Path("small.png").c_str()), 0);
  util_->DestroyGraphics(graphics);
  util_->DestroyBitmap(bitmap);
  // Only the 3 × 2 corner is compared, with a tolerance of 1 per channel; pixel (5, 5) lies
  // outside the image.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(picture[(y * 10 + x) * 4 + k], source[(y * 3 + x) * 4 + k], 1) << x << "," << y;
  EXPECT_EQ(picture[(5 * 10 + 5) * 4 + 3], 0);
}

}  // namespace
