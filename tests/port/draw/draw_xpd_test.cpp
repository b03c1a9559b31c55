// The XPD drawing target: one scene on the image, PDF and PostScript
// pages, the PDF and the PostScript rastered by gs, compared
// with the image page by python3-pil; and its operations' contracts.
#include "draw_xpd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "draw_codec.h"
#include "draw_test_support.h"

using namespace port::draw;

namespace {

const double kWorld[4] = {1000, 2000, 1160, 2120};  // 160 × 120 pixels

// Draws the scene: a raster image given line by line, a filled polygon and
// a 4-pixel line through the device, all on whole pixels.
void DrawScene(Xpd *xpd, const std::vector<uint8_t> &raster) {
  double rect[4] = {1010, 2010, 1074, 2058};
  int32_t w = 0, h = 0;
  ASSERT_EQ(xpd->sImageSize(rect, &w, &h, 1), 0);
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 48);
  ASSERT_EQ(xpd->sStartImage(rect, w, h, 0), 0);
  for (int y = 0; y < h; ++y) ASSERT_EQ(xpd->sImageLine(&raster[static_cast<size_t>(y) * 64 * 4]), 0);
  ASSERT_EQ(xpd->sEndImage(0), 0);
  XpdDevice *device = xpd->Device();
  XpdDeviceRecord record;
  ASSERT_EQ(device->sAttach("W32XPD_DEVICE", record), 0);
  int32_t setup[3];
  xpd->SetupValues(setup);
  ASSERT_EQ(device->sSetup(setup[0], setup[1], setup[2]), 0);
  ASSERT_EQ(device->sBegin(), 0);
  const double m[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, -1000, 2120, 0, 1};
  ASSERT_EQ(device->sTransform(m), 0);
  const double px[4] = {1100, 1150, 1150, 1100}, py[4] = {2020, 2020, 2040, 2040};
  EXPECT_EQ(device->sPolygon(px, py, 4, 0xFFE02010), 0);
  const double lx[2] = {1080, 1150}, ly[2] = {2110, 2110};
  EXPECT_EQ(device->sPolyline(lx, ly, 2, 0xFF1030C0, 4.0), 0);
  device->End();
  device->Release();
  ASSERT_EQ(xpd->Finish(), Status::Ok);
}

// Compares the rasters with the image page within 2.  Rasterisers differ
// in whether a pixel whose edge an outline passes exactly belongs to the
// shape (gs takes every pixel touched): the pixels beside a vector edge are
// left out, those of the raster image (rows 62 to 109, columns 10 to 73)
// never.
const char *kCompare = R"PY(
import sys, numpy as np
from PIL import Image
ref = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
edge = np.zeros(ref.shape[:2], bool)
edge[:, 1:] |= (ref[:, 1:] != ref[:, :-1]).any(axis=2)
edge[1:, :] |= (ref[1:] != ref[:-1]).any(axis=2)
near = edge.copy()
for dy in (-1, 0, 1):
    for dx in (-1, 0, 1):
        near |= np.roll(np.roll(edge, dy, 0), dx, 1)
near[62:110, 10:74] = False
worst = 0
for name in sys.argv[2:]:
    got = np.asarray(Image.open(name).convert('RGB')).astype(int)[:ref.shape[0], :ref.shape[1]]
    assert got.shape == ref.shape, (name, got.shape)
    diff = np.abs(got - ref).max(axis=2)
    diff[near] = 0
    d = diff.max()
    ys, xs = np.nonzero(diff > 2)
    print(name, d, 'rows', ys.min() if len(ys) else '-', ys.max() if len(ys) else '-',
          'columns', xs.min() if len(xs) else '-', xs.max() if len(xs) else '-')
    worst = max(worst, d)
sys.exit(0 if worst <= 2 else 1)
)PY";

TEST(DrawXpd, PdfAndPostScriptPagesRasterAsTheImagePage) {
  if (!tooltest::HaveProgram("gs") || !tooltest::HaveProgram("pdfinfo"))
    GTEST_SKIP() << "poppler-utils and ghostscript are needed (scripts/deps.sh installs them)";
  const auto folder = tooltest::MakeTempFolder("xpd");
  // Opaque colours with a transparent stripe, through which the white page
  // shows.
  std::vector<uint8_t> raster = drawtest::RandomArgb(64, 48, 5);
  for (size_t i = 3; i < raster.size(); i += 4) raster[i] = (i / 4) % 64 < 8 ? 0 : 255;
  Status st;
  auto image = Xpd::Create(Xpd::Kind::Image, "", 160, 120, kWorld, 0xFFFFFFFF, &st);
  auto pdf = Xpd::Create(Xpd::Kind::Pdf, (folder / "page.pdf").string(), 160, 120, kWorld, 0xFFFFFFFF, &st);
  auto ps = Xpd::Create(Xpd::Kind::PostScript, (folder / "page.ps").string(), 160, 120, kWorld, 0xFFFFFFFF, &st);
  ASSERT_TRUE(image && pdf && ps);
  for (Xpd *x : {image.get(), pdf.get(), ps.get()}) DrawScene(x, raster);
  ASSERT_EQ(SaveImageFile(*image->Picture(), (folder / "image.png").string(), "image/png"), Status::Ok);
  std::string out;
  ASSERT_EQ(tooltest::RunCommand(folder, "pdfinfo " + tooltest::Quote(folder / "page.pdf"), &out), 0);
  EXPECT_NE(out.find(" 120 x 90 pts"), std::string::npos) << out;
  // gs rasters images at 1:1 as they are; pdftoppm resamples them by a
  // fraction of a pixel.
  ASSERT_EQ(tooltest::RunCommand(folder, "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r96 -sOutputFile=" +
                                             tooltest::Quote(folder / "pdf.png") + " " +
                                             tooltest::Quote(folder / "page.pdf")),
            0);
  ASSERT_EQ(tooltest::RunCommand(folder,
                                 "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r96 "
                                 "-dDEVICEWIDTHPOINTS=120 -dDEVICEHEIGHTPOINTS=90 -dFIXEDMEDIA -sOutputFile=" +
                                     tooltest::Quote(folder / "ps.png") + " " + tooltest::Quote(folder / "page.ps")),
            0);
  EXPECT_EQ(drawtest::RunPython(folder, kCompare,
                                tooltest::Quote(folder / "image.png") + " " + tooltest::Quote(folder / "pdf.png") +
                                    " " + tooltest::Quote(folder / "ps.png"),
                                &out),
            0)
      << out;
}

TEST(DrawXpd, OperationsKeepTheirContracts) {
  Status st;
  const double empty[4] = {5, 5, 5, 9};
  EXPECT_FALSE(Xpd::Create(Xpd::Kind::Image, "", 10, 10, empty, 0, &st));
  EXPECT_EQ(st, Status::InvalidParameter);
  // A sheet of paper: no size, a negative one, none at all, or more pixels
  // than a page has are refused; A4 is drawn on 794 x 1123 pixels.
  for (const auto &[w, h] : {std::pair{0.0, 297.0}, {210.0, -1.0}, {std::nan(""), 297.0}, {9000.0, 297.0}}) {
    EXPECT_FALSE(Xpd::CreateOnPaper(Xpd::Kind::Image, "", w, h, kWorld, 0, &st)) << w << " x " << h;
    EXPECT_EQ(st, Status::InvalidParameter);
  }
  auto a4 = Xpd::CreateOnPaper(Xpd::Kind::Image, "", 210, 297, kWorld, 0, &st);
  ASSERT_TRUE(a4);
  EXPECT_EQ(a4->Width(), 794);
  EXPECT_EQ(a4->Height(), 1123);
  auto xpd = Xpd::Create(Xpd::Kind::Image, "", 160, 120, kWorld, 0, &st);
  ASSERT_TRUE(xpd);
  int32_t v = -1;
  EXPECT_EQ(xpd->sGetParm("DISABLE_AUTOSCALE", &v), 0);
  EXPECT_EQ(v, 0);
  xpd->SetParm("DISABLE_AUTOSCALE", 1);
  EXPECT_EQ(xpd->sGetParm("DISABLE_AUTOSCALE", &v), 0);
  EXPECT_EQ(v, 1);
  double r[4] = {900, 2050, 1100, 3000};
  EXPECT_EQ(xpd->sClipRect(r), 0);
  EXPECT_EQ(r[0], 1000);
  EXPECT_EQ(r[1], 2050);
  EXPECT_EQ(r[2], 1100);
  EXPECT_EQ(r[3], 2120);
  double bad[4] = {0, 0, std::nan(""), 1};
  EXPECT_EQ(xpd->sClipRect(bad), 1);
  int32_t w = 0, h = 0;
  const double outside[4] = {1200, 2000, 1100, 2010};  // clipped away: empty
  EXPECT_EQ(xpd->sImageSize(outside, &w, &h, 1), 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 10);
  // An abandoned image draws nothing; lines beyond the height are refused.
  const double rect[4] = {1000, 2000, 1002, 2001};
  ASSERT_EQ(xpd->sStartImage(rect, 2, 1, 0), 0);
  EXPECT_EQ(xpd->sStartImage(rect, 2, 1, 0), 1);
  const uint8_t line[32] = {1, 2, 3, 255, 1, 2, 3, 255};
  EXPECT_EQ(xpd->sImageLine(line), 0);
  EXPECT_EQ(xpd->sImageLine(line), 1);
  EXPECT_EQ(xpd->sEndImage(1), 0);
  EXPECT_EQ(xpd->sEndImage(0), 1);
  // The device: one known name, drawing only between begin and end.
  XpdDevice *device = xpd->Device();
  XpdDeviceRecord record;
  EXPECT_EQ(device->sAttach("OTHER_DEVICE", record), 1);
  const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(device->sTransform(m), 1);
  const double x[2] = {0, 1}, y[2] = {0, 1};
  EXPECT_EQ(device->sPolyline(x, y, 2, 0xFF000000, 1), 1);
  ASSERT_EQ(xpd->Finish(), Status::Ok);
  for (int yy = 0; yy < 120; ++yy)
    for (int xx = 0; xx < 160; ++xx) ASSERT_EQ(xpd->Picture()->GetPixel(xx, yy), 0u);
  EXPECT_EQ(xpd->sStartImage(rect, 2, 1, 0), 1);  // a finished page takes nothing more
}

TEST(DrawXpd, ABitmapIsDrawnOverItsExtentWithItsOpacity) {
  Status st;
  auto xpd = Xpd::Create(Xpd::Kind::Image, "", 160, 120, kWorld, 0, &st);
  ASSERT_TRUE(xpd);
  EXPECT_EQ(xpd->bDrawNow(), 1);
  EXPECT_DOUBLE_EQ(xpd->UnitMillimetres(), 25.4 / 96);
  std::vector<uint8_t> pixels(4 * 4 * 4);
  for (size_t i = 0; i < pixels.size(); i += 4)
    pixels[i] = 0x20, pixels[i + 1] = 0x40, pixels[i + 2] = 0x60, pixels[i + 3] = 0xFF;
  auto bitmap = Bitmap::Wrap(4, 4, 16, PixelFormat::Argb32, pixels.data(), &st);
  const double extent[4] = {1020, 2080, 1060, 2100};  // pixels 20..59 by 20..39
  const uint8_t options[4] = {0, 0, 0, 0};
  ASSERT_EQ(xpd->sDrawBitmap(extent, *bitmap, 3, 0.5, options), 0);
  ASSERT_EQ(xpd->Finish(), Status::Ok);
  const Bitmap &page = *xpd->Picture();
  EXPECT_EQ(page.GetPixel(20, 20) >> 24, 0x80u);
  EXPECT_EQ(page.GetPixel(59, 39) & 0x00FFFFFFu, 0x604020u);
  EXPECT_EQ(page.GetPixel(19, 20), 0u);
  EXPECT_EQ(page.GetPixel(60, 39), 0u);
  EXPECT_EQ(page.GetPixel(20, 40), 0u);
}

}  // namespace

// Image lines: the first line given is the row at the rectangle's minimum y;
// colour bytes land as given, coverage 0 stays transparent and any other
// coverage count is opaque.
TEST(DrawXpd, ImageLinesFillFromTheBottomWithCoverageAsOpacity) {
  Status st;
  const double world[4] = {0, 0, 8, 3};  // 8 × 3 pixels, one pixel a unit
  auto xpd = Xpd::Create(Xpd::Kind::Image, "", 8, 3, world, 0, &st);
  ASSERT_TRUE(xpd);
  const double rect[4] = {0, 0, 8, 3};
  ASSERT_EQ(xpd->sStartImage(rect, 8, 3, 0), 0);
  uint8_t lines[3][32] = {};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t *p = &lines[y][4 * x];
      p[0] = static_cast<uint8_t>(10 + x);
      p[1] = static_cast<uint8_t>(100 + y);
      p[2] = static_cast<uint8_t>(200 + x);
      p[3] = static_cast<uint8_t>(x % 4);  // 0 transparent, 1 to 3 opaque
    }
  for (auto &line : lines) ASSERT_EQ(xpd->sImageLine(line), 0);
  ASSERT_EQ(xpd->sEndImage(0), 0);
  ASSERT_EQ(xpd->Finish(), Status::Ok);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint8_t *p = &lines[2 - y][4 * x];  // picture row 0 is the top
      const Argb want = p[3] == 0 ? 0u : 0xFF000000u | (Argb{p[2]} << 16) | (Argb{p[1]} << 8) | p[0];
      EXPECT_EQ(xpd->Picture()->GetPixel(x, y), want) << x << "," << y;
    }
}

// Several images of one size on one page: a solid image, one abandoned
// after all its lines, then one shifted and stopped after 20 of its 48
// lines.  Only what each drawn image received shows: the rows the last one
// never got leave what lies below visible, on the image page as set and on
// a PDF page (rastered by gs) as on the image page.
namespace {

void DrawImagesInTurn(Xpd *xpd) {
  const auto image = [&](const double rect[4], Argb colour, int lines, int32_t abandon) {
    std::vector<uint8_t> line(64 * 4);
    for (size_t i = 0; i < line.size(); i += 4) {
      line[i] = static_cast<uint8_t>(colour), line[i + 1] = static_cast<uint8_t>(colour >> 8);
      line[i + 2] = static_cast<uint8_t>(colour >> 16), line[i + 3] = 1;
    }
    ASSERT_EQ(xpd->sStartImage(rect, 64, 48, 0), 0);
    for (int y = 0; y < lines; ++y) ASSERT_EQ(xpd->sImageLine(line.data()), 0);
    ASSERT_EQ(xpd->sEndImage(abandon), 0);
  };
  const double first[4] = {1010, 2010, 1074, 2058}, shifted[4] = {1030, 2030, 1094, 2078};
  image(first, 0xFFC02010, 48, 0);
  image(shifted, 0xFF10C020, 48, 1);
  image(shifted, 0xFF2010C0, 20, 0);
  ASSERT_EQ(xpd->Finish(), Status::Ok);
}

}  // namespace

TEST(DrawXpd, ImagesInTurnShowOnlyTheLinesTheyReceived) {
  Status st;
  auto page = Xpd::Create(Xpd::Kind::Image, "", 160, 120, kWorld, 0xFFFFFFFF, &st);
  ASSERT_TRUE(page);
  DrawImagesInTurn(page.get());
  // Pixel rows: the first image 62 to 109, the shifted one 42 to 89, of
  // which 70 to 89 received lines.
  const struct {
    int x, y;
    Argb want;
  } cases[] = {{40, 65, 0xFFC02010}, {40, 80, 0xFF2010C0}, {80, 50, 0xFFFFFFFF},
               {20, 100, 0xFFC02010}, {90, 70, 0xFF2010C0}, {90, 69, 0xFFFFFFFF}};
  for (const auto &c : cases) EXPECT_EQ(page->Picture()->GetPixel(c.x, c.y), c.want) << c.x << "," << c.y;

  if (!tooltest::HaveProgram("gs")) GTEST_SKIP() << "ghostscript is needed (scripts/deps.sh installs it)";
  const auto folder = tooltest::MakeTempFolder("xpdturn");
  auto pdf = Xpd::Create(Xpd::Kind::Pdf, (folder / "page.pdf").string(), 160, 120, kWorld, 0xFFFFFFFF, &st);
  ASSERT_TRUE(pdf);
  DrawImagesInTurn(pdf.get());
  pdf.reset();
  ASSERT_EQ(SaveImageFile(*page->Picture(), (folder / "image.png").string(), "image/png"), Status::Ok);
  ASSERT_EQ(tooltest::RunCommand(folder, "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r96 -sOutputFile=" +
                                             tooltest::Quote(folder / "pdf.png") + " " +
                                             tooltest::Quote(folder / "page.pdf")),
            0);
  std::string out;
  EXPECT_EQ(drawtest::RunPython(folder, kCompare,
                                tooltest::Quote(folder / "image.png") + " " + tooltest::Quote(folder / "pdf.png"), &out),
            0)
      << out;
}

// A target made after another of its size shows nothing of the earlier
// one: its page starts as its background, its picture before the page ends
// is transparent, and an image stopped early leaves the rows it did not get
// showing the background.
TEST(DrawXpd, ATargetShowsNothingOfAnEarlierOne) {
  Status st;
  const double world[4] = {0, 0, 16, 8};
  std::vector<uint8_t> line(16 * 4, 0x7F);
  {
    auto first = Xpd::Create(Xpd::Kind::Image, "", 16, 8, world, 0xFF102030, &st);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->sStartImage(world, 16, 8, 0), 0);
    for (int y = 0; y < 8; ++y) ASSERT_EQ(first->sImageLine(line.data()), 0);
    ASSERT_EQ(first->sEndImage(0), 0);
    ASSERT_EQ(first->Finish(), Status::Ok);
  }
  for (const Argb background : {Argb{0}, Argb{0xFF405060}}) {
    auto next = Xpd::Create(Xpd::Kind::Image, "", 16, 8, world, background, &st);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Picture()->GetPixel(3, 3), 0u);
    ASSERT_EQ(next->sStartImage(world, 16, 8, 0), 0);
    for (int y = 0; y < 3; ++y) ASSERT_EQ(next->sImageLine(line.data()), 0);
    ASSERT_EQ(next->sEndImage(0), 0);
    ASSERT_EQ(next->Finish(), Status::Ok);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(next->Picture()->GetPixel(x, y), y >= 5 ? 0xFF7F7F7Fu : background) << x << "," << y;
  }
}
