// Drawing a database of 10^6 points in 1000 lines into a 2048 × 2048 image:
// the drawing utility (read from the database through double vectors,
// converted in runs of 512 from a fixed buffer, stroked through the drawing
// layer) against the same polylines stroked with cairo directly, with the
// same pen (4 pixels, black, mitred, butt ends), no antialiasing and the
// same kind of surface.  Every row is warm: the surfaces, the utility and
// the data are made before the timing.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <random>
#include <vector>

#include "drawutil/drawutil.h"
#include "port/draw/draw_graphics.h"
#include "vv/vv.h"

using namespace port::draw;

namespace {

constexpr int kSide = 2048, kLines = 1000, kPoints = 1000;
constexpr double kWorld = 100000;  // world units: 0 .. kWorld both ways

struct Data {
  std::vector<std::vector<double>> x, y;
  Data() {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> start(0, kWorld), step(-150, 150);
    x.resize(kLines), y.resize(kLines);
    for (int l = 0; l < kLines; ++l) {
      double px = start(rng), py = start(rng);
      for (int i = 0; i < kPoints; ++i) {
        px = std::clamp(px + step(rng), 0.0, kWorld), py = std::clamp(py + step(rng), 0.0, kWorld);
        x[l].push_back(px), y[l].push_back(py);
      }
    }
  }
};

const Data &TheData() {
  static const Data data;
  return data;
}

// The lines as a database without render information.
class MemoryDatabase final : public IDrawDatabase {
public:
  int16_t sCopyMeta(META *) override { return 0; }
  int32_t lCurrentChannel(int32_t which) override { return which; }
  int16_t sLockChannel(int32_t) override { return 0; }
  void UnlockChannel(int32_t) override {}
  int32_t lNextLine(int32_t previous) override { return previous + 1 < kLines ? previous + 1 : -1; }
  int16_t sReadChannel(int32_t line, int32_t channel, VV *values, double *start, double *increment) override {
    const std::vector<double> &v = channel == 0 ? TheData().x[line] : TheData().y[line];
    *start = 0, *increment = 1;
    return SetLn_VV(values, kPoints) != 0 || Setr_VV(values, 0, kPoints, v.data(), kDouble_GS) != 0;
  }
};

void BM_DrawUtilRenderDatabase(benchmark::State &state) {
  IDrawUtil *util = IDrawUtil::ipCreate();
  std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4, 0);
  Bitmap *bitmap = util->oCreateBitmap(kSide, kSide, pixels.data());
  Graphics *graphics = util->oCreateGraphics(bitmap);
  MemoryDatabase db;
  TheData();
  for (auto _ : state) {
    if (util->sRenderDatabase(&db, graphics, 0, 0, kWorld, kWorld, kSide, kSide) != 0) state.SkipWithError("render");
  }
  state.SetItemsProcessed(state.iterations() * kLines * kPoints);
  util->DestroyGraphics(graphics);
  util->DestroyBitmap(bitmap);
  util->Destroy();
}

void BM_CairoStrokePolylines(benchmark::State &state) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
  cairo_t *cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_width(cr, 4.0);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  const Data &data = TheData();
  const double unit = kWorld / kSide;
  for (auto _ : state) {
    for (int l = 0; l < kLines; ++l) {
      cairo_move_to(cr, static_cast<float>(data.x[l][0] / unit), static_cast<float>((kWorld - data.y[l][0]) / unit));
      for (int i = 1; i < kPoints; ++i)
        cairo_line_to(cr, static_cast<float>(data.x[l][i] / unit), static_cast<float>((kWorld - data.y[l][i]) / unit));
      cairo_stroke(cr);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines * kPoints);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

BENCHMARK(BM_DrawUtilRenderDatabase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoStrokePolylines)->Unit(benchmark::kMillisecond);

}  // namespace
