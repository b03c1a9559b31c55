// The graphics of the drawing layer against python3-cairo: the same scene
// drawn directly on cairo, compared with python3-pil in premultiplied form
// (exact where the picture is opaque and pixel-aligned, else within 1).
#include <gtest/gtest.h>

#include "draw_graphics.h"
#include "draw_test_support.h"
#include "draw_types.h"

using namespace port::draw;

namespace {

constexpr int kW = 160, kH = 120;
constexpr uint8_t kInitial[4] = {0x60, 0x40, 0x20, 0x80};  // B, G, R, A

// The scene, drawn by the oracle as the graphics is asked to draw it.
const char *kSceneOracle = R"PY(
import sys, cairo, numpy as np
from PIL import Image
W, H = 160, 120
ours = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(H, W, 4)
src = np.fromfile(sys.argv[2], dtype=np.uint8).reshape(6, 8, 4)

def premultiply(bgra):
    a = bgra[..., 3:4].astype(np.uint32)
    out = bgra.astype(np.uint32).copy()
    t = out[..., :3] * a + 128
    out[..., :3] = (t + (t >> 8)) >> 8
    return out.astype(np.uint8)

def surface_of(bgra):
    h, w = bgra.shape[:2]
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    buf = np.ndarray((h, s.get_stride() // 4, 4), np.uint8, s.get_data())
    buf[:, :w] = premultiply(bgra)
    s.mark_dirty()
    return s

def rgba(c):
    return (((c >> 16) & 255) / 255, ((c >> 8) & 255) / 255, (c & 255) / 255, (c >> 24) / 255)

init = np.zeros((H, W, 4), np.uint8); init[:] = [0x60, 0x40, 0x20, 0x80]
surf = surface_of(init)
cr = cairo.Context(surf)
cr.set_antialias(cairo.ANTIALIAS_NONE)
cr.set_line_join(cairo.LINE_JOIN_MITER); cr.set_line_cap(cairo.LINE_CAP_BUTT)
cr.set_source_rgba(*rgba(0xFF3366CC)); cr.rectangle(10, 10, 40, 30); cr.fill()
cr.save()
cr.translate(0, 119); cr.scale(1, -1)
cr.rectangle(0, 0, 100, 100); cr.clip()
pts = [(2, 2), (40, 90), (70, 10), (130, 110)]
cr.move_to(*pts[0])
for p in pts[1:]: cr.line_to(*p)
cr.set_source_rgba(*rgba(0xC0FF0000)); cr.set_line_width(3); cr.stroke()
cr.restore()
cr.set_antialias(cairo.ANTIALIAS_DEFAULT)
def ellipse(x, y, w, h):
    cr.save(); cr.translate(x + w / 2, y + h / 2); cr.scale(w / 2, h / 2)
    cr.new_sub_path(); cr.arc(0, 0, 1, 0, 2 * 3.141592653589793); cr.close_path(); cr.restore()
ellipse(60, 40, 50, 30); cr.set_source_rgba(*rgba(0x8000FF00)); cr.fill()
ellipse(60, 40, 50, 30); cr.set_source_rgba(*rgba(0xFF000000)); cr.set_line_width(2); cr.stroke()
pat = cairo.SurfacePattern(surface_of(src))
m = cairo.Matrix(); m.translate(0, 0); m.scale(7 / 50, 5 / 40); m.translate(-100, -60)
pat.set_matrix(m); pat.set_filter(cairo.FILTER_BILINEAR); pat.set_extend(cairo.EXTEND_PAD)
cr.save(); cr.rectangle(100, 60, 50, 40); cr.clip(); cr.set_source(pat); cr.paint_with_alpha(0.25); cr.restore()
cr.set_antialias(cairo.ANTIALIAS_NONE)
cr.translate(3, 0)
cr.rectangle(5.5, 80.5, 30, 20); cr.set_source_rgba(*rgba(0xFF0000FF)); cr.set_line_width(1); cr.stroke()
surf.flush()
want = np.ndarray((H, surf.get_stride() // 4, 4), np.uint8, surf.get_data())[:, :W].astype(int)
got = premultiply(ours).astype(int)
diff = np.abs(want - got)
# The opaque, pixel-aligned rectangle (where no line crosses it) is exact,
# unpremultiplied as well.
exact = (ours[10:40, 10:30].astype(int) == [0xCC, 0x66, 0x33, 0xFF]).all()
Image.fromarray(np.abs(want - got).astype(np.uint8)[..., :3] * 60).save(sys.argv[3])
print("max", diff.max(), "over1", int((diff > 1).sum()), "exact", exact)
sys.exit(0 if diff.max() <= 1 and exact else 1)
)PY";

TEST(DrawGraphics, ASceneMatchesTheSameSceneDrawnDirectlyOnCairo) {
  const auto folder = tooltest::MakeTempFolder("scene");
  std::vector<uint8_t> pixels(kW * kH * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = kInitial[i % 4];
  std::vector<uint8_t> source = drawtest::RandomArgb(8, 6, 7);
  Status st;
  auto bitmap = Bitmap::Wrap(kW, kH, kW * 4, PixelFormat::Argb32, pixels.data(), &st);
  auto image = Bitmap::Wrap(8, 6, 32, PixelFormat::Argb32, source.data(), &st);
  ASSERT_TRUE(bitmap && image);
  {
    auto g = Graphics::FromBitmap(bitmap.get());
    ASSERT_EQ(g->LastStatus(), Status::Ok);
    EXPECT_EQ(g->FillRectangle(SolidBrush{0xFF3366CC}, RectF{10, 10, 40, 30}), Status::Ok);
    const uint32_t c = g->BeginContainer();
    ASSERT_NE(c, 0u);
    g->TranslateTransform(0, kH - 1);
    g->ScaleTransform(1, -1);  // prepended: y grows upward from the last row
    EXPECT_EQ(g->SetClip(RectF{0, 0, 100, 100}), Status::Ok);
    const PointF zig[] = {{2, 2}, {40, 90}, {70, 10}, {130, 110}};
    EXPECT_EQ(g->DrawLines(Pen{0xC0FF0000, 3}, zig, 4), Status::Ok);
    EXPECT_EQ(g->EndContainer(c), Status::Ok);
    g->SetSmoothingMode(SmoothingMode::AntiAlias);
    EXPECT_EQ(g->FillEllipse(SolidBrush{0x8000FF00}, RectF{60, 40, 50, 30}), Status::Ok);
    EXPECT_EQ(g->DrawEllipse(Pen{0xFF000000, 2}, RectF{60, 40, 50, 30}), Status::Ok);
    EXPECT_EQ(g->DrawImage(*image, RectF{100, 60, 50, 40}, RectF{0, 0, 7, 5}, 0.25f), Status::Ok);
    g->SetSmoothingMode(SmoothingMode::None);
    // Appended after the reset transform of the closed container: a plain
    // shift of 3 pixels.
    g->TranslateTransform(3, 0, MatrixOrder::Append);
    EXPECT_EQ(g->DrawRectangle(Pen{0xFF0000FF, 1}, RectF{5.5f, 80.5f, 30, 20}), Status::Ok);
  }
  tooltest::WriteBytes(folder / "ours.raw", pixels.data(), pixels.size());
  tooltest::WriteBytes(folder / "src.raw", source.data(), source.size());
  std::string out;
  EXPECT_EQ(drawtest::RunPython(folder, kSceneOracle,
                                tooltest::Quote(folder / "ours.raw") + " " + tooltest::Quote(folder / "src.raw") +
                                    " " + tooltest::Quote(folder / "diff.png"),
                                &out),
            0)
      << out;
}

TEST(DrawGraphics, ContainersAndClipsComeBackAsTheyWere) {
  std::vector<uint8_t> pixels(20 * 10 * 4, 0);
  Status st;
  auto bitmap = Bitmap::Wrap(20, 10, 80, PixelFormat::Argb32, pixels.data(), &st);
  auto g = Graphics::FromBitmap(bitmap.get());
  g->TranslateTransform(5, 0);
  g->SetClip(RectF{0, 0, 10, 10});  // device columns 5..14
  const uint32_t outer = g->BeginContainer();
  Matrix inner;
  g->GetTransform(&inner);
  EXPECT_EQ(inner.dx, 0.0);  // a container starts with its own identity
  g->ResetClip();            // keeps the enclosing clip
  g->FillRectangle(SolidBrush{0xFFFFFFFF}, RectF{-100, 0, 300, 1});
  const uint32_t nested = g->BeginContainer();
  g->ScaleTransform(0.5, 1);
  EXPECT_EQ(g->EndContainer(outer), Status::Ok);  // closes the nested one too
  EXPECT_EQ(g->EndContainer(nested), Status::InvalidParameter);
  Matrix back;
  g->GetTransform(&back);
  EXPECT_EQ(back.dx, 5.0);
  g->FillRectangle(SolidBrush{0xFF0000FF}, RectF{-100, 1, 300, 1});
  g->Flush();
  for (int x = 0; x < 20; ++x) {
    const bool inside = x >= 5 && x < 15;
    EXPECT_EQ(bitmap->GetPixel(x, 0), inside ? 0xFFFFFFFFu : 0u) << x;
    EXPECT_EQ(bitmap->GetPixel(x, 1), inside ? 0xFF0000FFu : 0u) << x;
  }
}

TEST(DrawGraphics, AGraphicsWithoutABitmapDrawsNothingAndSaysSo) {
  auto g = Graphics::FromBitmap(nullptr);
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->HasContext());
  EXPECT_EQ(g->FillRectangle(SolidBrush{}, RectF{0, 0, 1, 1}), Status::WrongState);
  EXPECT_EQ(g->BeginContainer(), 0u);
  EXPECT_EQ(g->LastStatus(), Status::WrongState);
}

TEST(DrawGraphics, TwentyFourBitRowsArePaddedAndDrawnOverBlack) {
  // 5 pixels of 3 bytes: rows of 16 bytes, the padding left alone.
  std::vector<uint8_t> pixels(16 * 2, 0xEE);
  Status st;
  auto bitmap = Bitmap::Wrap(5, 2, 16, PixelFormat::Rgb24, pixels.data(), &st);
  ASSERT_TRUE(bitmap);
  EXPECT_FALSE(Bitmap::Wrap(5, 2, 14, PixelFormat::Rgb24, pixels.data(), &st));
  EXPECT_EQ(st, Status::InvalidParameter);
  {
    auto g = Graphics::FromBitmap(bitmap.get());
    g->Clear(0xFF000000);
    g->FillRectangle(SolidBrush{0x80FF0000}, RectF{0, 0, 5, 1});
    g->FillRectangle(SolidBrush{0xFF102030}, RectF{0, 1, 5, 1});
  }
  EXPECT_EQ(bitmap->GetPixel(4, 0), 0xFF800000u);
  EXPECT_EQ(bitmap->GetPixel(0, 1), 0xFF102030u);
  EXPECT_EQ(pixels[15], 0xEE);
  EXPECT_EQ(pixels[31], 0xEE);
}

TEST(DrawGraphics, StatusNamesAndCheckedSizes) {
  const struct {
    int32_t status;
    const char *name;
  } names[] = {{0, "Unknown"}, {1, "GenericError"}, {3, "OutOfMemory"}, {10, "FileNotFound"},
               {13, "UnknownImageFormat"}, {17, "UnsupportedGdiplusVersion"}, {20, "PropertyNotSupported"},
               {21, "Unknown"}, {-1, "Unknown"}};
  for (const auto &n : names) EXPECT_STREQ(StatusName(n.status), n.name) << n.status;

  // Pixel sizes are reckoned in 64 bits: too large is OutOfMemory, never a
  // short buffer.
  Status st;
  EXPECT_FALSE(Bitmap::Create(65536, 65536, PixelFormat::Argb32, &st));
  EXPECT_EQ(st, Status::OutOfMemory);
  uint8_t one[4] = {};
  EXPECT_FALSE(Bitmap::Wrap(30000, 30000, 120000, PixelFormat::Argb32, one, &st));
  EXPECT_EQ(st, Status::OutOfMemory);
  size_t bytes = 0;
  EXPECT_FALSE(CheckedPixelBytes(0x40000000, 4, 4, &bytes));
  EXPECT_TRUE(CheckedPixelBytes(5, 3, 4, &bytes));
  EXPECT_EQ(bytes, 60u);
  int32_t stride = 0;
  EXPECT_TRUE(CheckedPaddedStride(5, 1, &stride));
  EXPECT_EQ(stride, 8);
  EXPECT_FALSE(CheckedPaddedStride(0x7FFFFFFF, 3, &stride));
}

}  // namespace
