// Transparent drawing of colour buffers and their re-projection, the latter
// against gdalwarp's bilinear warp.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "drawutil_fixture.h"
#include "ipj/ipj.h"
#include "mp/mp.h"

using namespace port::draw;

namespace {

constexpr int kW = 40, kH = 100;

// Draws a width × height buffer of one colour into a cleared kW × kH picture
// with a view at (0, 0), one unit a pixel, and answers the picture.
std::vector<uint8_t> Draw(IDrawUtil *util, double x0, double y0, double cell, int32_t width, int32_t height,
                          uint32_t colour, double opacity) {
  std::vector<uint8_t> picture(kW * kH * 4, 0);
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, colour);
  Bitmap *bitmap = util->oCreateBitmap(kW, kH, picture.data());
  Graphics *graphics = util->oCreateGraphics(bitmap);
  EXPECT_EQ(util->sDrawTransparentBitmapGRAPH(graphics, 0, 0, 1, 1, kW, kH, x0, y0, cell, cell, width, height,
                                              pixels.data(), opacity),
            0);
  util->DestroyGraphics(graphics);
  util->DestroyBitmap(bitmap);
  return picture;
}

uint8_t AlphaAt(const std::vector<uint8_t> &picture, int x, int y) { return picture[(y * kW + x) * 4 + 3]; }

TEST_F(DrawUtilTest, OpacityIsClampedAndScalesEachPixelsAlpha) {
  const struct {
    double opacity;
    int alpha;
  } cases[] = {{-0.5, 128}, {7, 128}, {1, 128}, {0.25, 32}};
  for (const auto &c : cases) {
    // 3 × 3 cells of 8 units: a 16 × 16 pixel square from (4, 83) down.
    const auto picture = Draw(util_, 4, 0, 8, 3, 3, 0x80FF0000u, c.opacity);
    EXPECT_NEAR(AlphaAt(picture, 12, 91), c.alpha, 1) << c.opacity;
    EXPECT_EQ(picture[(91 * kW + 12) * 4 + 2], 0xFF) << c.opacity;  // the colour itself stays
  }
}

TEST_F(DrawUtilTest, PlacementOfTheDestinationRectangle) {
  // A 1 × 1 buffer spans no cell centre to the next: nothing is drawn.
  auto picture = Draw(util_, 10, 10, 1, 1, 1, 0xFF00FF00u, 1);
  for (size_t i = 3; i < picture.size(); i += 4) ASSERT_EQ(picture[i], 0);
  // Width 2 and height 5 at (10, 10), cells of 1, in a view of 100 rows:
  // height 4, top = 99 - 10 - 4 = 85, left 10, width 1.
  picture = Draw(util_, 10, 10, 1, 2, 5, 0xFF00FF00u, 1);
  for (int y = 80; y < 95; ++y)
    for (int x = 5; x < 15; ++x)
      EXPECT_EQ(AlphaAt(picture, x, y), (x == 10 && y >= 85 && y <= 88) ? 255 : 0) << x << "," << y;
}

TEST_F(DrawUtilTest, ADeviceSurfaceIsDrawnAsAGraphicsIs) {
  // The same buffer through a graphics of the caller's surface: cairo's
  // premultiplied pixels of the picture drawn through a bitmap.
  const auto expected = Draw(util_, 4, 0, 8, 3, 3, 0x80FF0000u, 0.5);
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  std::vector<uint32_t> pixels(9, 0x80FF0000u);
  EXPECT_EQ(util_->sDrawTransparentBitmapSurface(surface, kW, kH, 0, 0, 1, 1, kW, kH, 4, 0, 8, 8, 3, 3, pixels.data(),
                                                 0.5),
            0);
  cairo_surface_flush(surface);
  const uint8_t *data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t *p = data + y * stride + x * 4;
      const uint8_t a = expected[(y * kW + x) * 4 + 3];
      ASSERT_NEAR(p[3], a, 1) << x << "," << y;
      if (a) {
        ASSERT_NEAR(p[2], (0xFF * a + 127) / 255, 1) << x << "," << y;  // premultiplied red
      }
    }
  cairo_surface_destroy(surface);
}

// gdalwarp's bilinear warp (exact transforms) of an RGBA raster, north up,
// onto the given grid.
const char *kGdalWarp = R"PY(
import json, sys
import numpy as np
from osgeo import gdal, osr
gdal.UseExceptions()
for line in open(sys.argv[1]):
    r = json.loads(line)
    nx, ny, dx, dy = r["nx"], r["ny"], r["dx"], r["dy"]
    data = np.fromfile(r["input"], dtype=np.uint8).reshape(ny, nx, 4)
    src = gdal.GetDriverByName("MEM").Create("", nx, ny, 4, gdal.GDT_Byte)
    src.SetGeoTransform((r["x0"] - dx / 2, dx, 0, r["y0"] + (ny - 0.5) * dy, 0, -dy))
    srs = osr.SpatialReference(); srs.SetFromUserInput(r["from"])
    srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    src.SetProjection(srs.ExportToWkt())
    for b in range(4):
        src.GetRasterBand(b + 1).WriteArray(data[:, :, b])
    g = r["grid"]
    out = gdal.Warp("", src, format="MEM", dstSRS=r["to"], resampleAlg="bilinear", errorThreshold=0,
                    outputBounds=(g[0] - g[2] / 2, g[1] - g[3] / 2, g[0] + (g[4] - 0.5) * g[2],
                                  g[1] + (g[5] - 0.5) * g[3]), width=g[4], height=g[5], multithread=False)
    np.stack([out.GetRasterBand(b + 1).ReadAsArray() for b in range(4)], axis=-1).astype(np.uint8).tofile(r["output"])
    print("ok")
)PY";

class ReprojectTest : public DrawUtilTest {
protected:
  void TearDown() override {
    for (IPJ *ipj : systems_) Destr_IPJ(ipj);
    DrawUtilTest::TearDown();
  }
  IPJ *System(const char *projection, const char *units) {
    IPJ *ipj = hCreat_IPJ(ap_);
    EXPECT_EQ(sSetGXF_IPJ(ipj, "", "WGS 84,6378137,298.257223563,0", projection, units, ""), 0);
    systems_.push_back(ipj);
    return ipj;
  }
  std::vector<IPJ *> systems_;
};

TEST_F(ReprojectTest, AUtmRasterOnAGeographicGridAgreesWithGdalwarp) {
  IPJ *utm = System("TM,0,15,0.9996,500000,0", "m,1"), *geographic = System("", "");
  constexpr int32_t n = 256;
  const double x0 = 480000, y0 = 4870000, cell = 100;  // near 15 E, 44 N
  MP *pool = hGethMP_AP(ap_);
  auto *pixels = static_cast<uint32_t *>(IAlloc_MP(pool, n * n * 4, "test", __FILE__, __LINE__, 0));
  ASSERT_NE(pixels, nullptr);
  auto *bytes = reinterpret_cast<uint8_t *>(pixels);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      uint8_t *p = bytes + (static_cast<size_t>(j) * n + i) * 4;
      p[0] = static_cast<uint8_t>(127.5 + 120 * std::sin(i * 0.05));
      p[1] = static_cast<uint8_t>(127.5 + 120 * std::cos(j * 0.04));
      p[2] = static_cast<uint8_t>(127.5 + 100 * std::sin((i + j) * 0.03));
      p[3] = 255;
    }
  const std::string input = Path("source.rgba"), output = Path("warped.rgba");
  WriteFile(input, std::string(reinterpret_cast<const char *>(pixels), n * n * 4));
  // The target grid: 0.001 degree cells inside the raster's footprint.
  const double tx0 = 14.76, ty0 = 43.99, tcell = 0.001;
  const int32_t tw = 200, th = 180;
  char request[1024];
  std::snprintf(request, sizeof request,
                R"({"input": "%s", "output": "%s", "nx": %d, "ny": %d, "x0": %.17g, "y0": %.17g, "dx": %.17g, )"
                R"("dy": %.17g, "from": "+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs", )"
                R"("to": "+proj=longlat +datum=WGS84 +no_defs", "grid": [%.17g, %.17g, %.17g, %.17g, %d, %d]})",
                input.c_str(), output.c_str(), n, n, x0, y0, cell, cell, tx0, ty0, tcell, tcell, tw, th);
  ASSERT_EQ(Python(kGdalWarp, {request}), std::vector<std::string>{"ok"});
  ASSERT_EQ(util_->sReprojectBitmapTarget(utm, geographic, x0, y0, cell, cell, n, n, tx0, ty0, tcell, tcell, tw, th,
                                          &pixels, 1, 0),
            0);
  const std::string warped = ReadFile(output);
  ASSERT_EQ(warped.size(), static_cast<size_t>(tw) * th * 4);
  const auto *ours = reinterpret_cast<const uint8_t *>(pixels);
  int worst = 0;
  int64_t compared = 0;
  for (size_t i = 0; i < warped.size(); i += 4) {
    const auto *theirs = reinterpret_cast<const uint8_t *>(warped.data()) + i;
    // Inside: both warps cover the cell fully, away from the footprint's
    // edge.
    if (ours[i + 3] != 255 || theirs[3] != 255) continue;
    ++compared;
    for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int{ours[i + k]} - int{theirs[k]}));
  }
  EXPECT_LE(worst, 2);
  EXPECT_GT(compared, int64_t{tw} * th / 2);
  Free_MP(pool, pixels);
}

TEST_F(ReprojectTest, AFailedReprojectionLeavesTheBufferAndTheValues) {
  IPJ *utm = System("TM,0,15,0.9996,500000,0", "m,1"), *geographic = System("", "");
  MP *pool = hGethMP_AP(ap_);
  auto *pixels = static_cast<uint32_t *>(IAlloc_MP(pool, 16, "test", __FILE__, __LINE__, 0));
  uint32_t *kept = pixels;
  // A target grid of cells of no size cannot be sampled.
  EXPECT_EQ(util_->sReprojectBitmapTarget(utm, geographic, 480000, 4870000, 100, 100, 2, 2, 15, 44, 0, 0.001, 2, 2,
                                          &pixels, 1, 0),
            1);
  EXPECT_EQ(pixels, kept);
  double x0 = 480000, y0 = 4870000;
  int32_t w = 2, h = 2;
  ClearErr_AP(ap_);
  // A sampling mode other than 0, 1 or 2 is a broken precondition.
  double cell = 100;
  EXPECT_EXIT(util_->sReprojectBitmap(utm, geographic, &x0, &y0, &cell, &cell, &w, &h, &pixels, 1, 3),
              testing::ExitedWithCode(1), "");
  Free_MP(pool, pixels);
}

}  // namespace
