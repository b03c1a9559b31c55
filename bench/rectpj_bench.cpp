// Raster-rectangle re-projection against GDAL in the same run: a 4096 x
// 4096 RGBA raster in geographic coordinates re-projected into UTM zone 33
// (construction with the automatic output grid, then every output row
// sampled and blended), beside python3-gdal's gdal.Warp of the same raster
// onto the same grid into memory (bilinear, error threshold 0.125 pixel,
// one thread).  GDAL's time is measured inside python around gdal.Warp
// alone, once per run, and each run is reported as a manual time in one
// repetition of its row; each repetition of our rows is one run as well,
// so the medians of both sides are the same statistic (the first
// repetition of each side is its first call).  Counters: output Mpixel/s
// and the points converted through the transform.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "ipj/ipj.h"
#include "rectpj/rectpj.h"
#include "rectpj/rectpj_local.h"

namespace {

// Repetitions of every row, and so gdal.Warp's runs.
constexpr int kRuns = 5;
constexpr int32_t kSide = 4096;
constexpr double kX0 = 12.0, kY0 = 42.0, kCell = 0.0015;
constexpr double kDummy = -1.0e32;
const char kWGS84[] = "WGS 84,6378137,298.257223563,0";

AP *g_ap = nullptr;
IPJ *g_geographic = nullptr, *g_utm = nullptr;
std::vector<uint32_t> g_colours;

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

struct Grid {
  int32_t nx = 0, ny = 0;
  double x0 = 0, y0 = 0, dx = kDummy, dy = kDummy;
};

RECTPJ *Create(int32_t flags, Grid *grid) {
  *grid = Grid{};
  return static_cast<RECTPJ *>(IRECTPJ::ipCreate(g_ap, g_geographic, g_utm, 1, kSide, kSide, kX0, kY0, kCell, kCell,
                                                 &grid->nx, &grid->ny, &grid->x0, &grid->y0, &grid->dx, &grid->dy,
                                                 flags | kFlip_RECTPJ));
}

// Construction and every row; arg 1 selects control points every 32 cells
// (else 10).
void BM_RectpjToUtm(benchmark::State &state) {
  const int32_t flags = state.range(0) ? kCoarse_RECTPJ : 0;
  Grid grid;
  std::vector<double> x, y;
  std::vector<uint32_t> out;
  int64_t points = 0, pixels = 0, covered = 0;
  for (auto _ : state) {
    RECTPJ *r = Create(flags, &grid);
    if (!r) Fail("the re-projection cannot be made");
    const size_t width = static_cast<size_t>(grid.nx) + r->controlColumns();
    if (x.size() < width) {
      x.resize(width);
      y.resize(width);
    }
    out.resize(static_cast<size_t>(grid.nx) * grid.ny);
    for (int32_t row = 0; row < grid.ny; ++row) {
      r->sSampleLine(row, x.data(), y.data());
      r->SampleColors(g_colours.data(), grid.nx, x.data(), y.data(), out.data() + static_cast<size_t>(row) * grid.nx);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    points = r->convertedPoints();
    pixels = int64_t{grid.nx} * grid.ny;
    r->Destroy();
  }
  for (uint32_t c : out) covered += c != 0;
  state.counters["Mpixel/s"] = benchmark::Counter(
      static_cast<double>(pixels) * 1e-6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["points"] = static_cast<double>(points);
  state.counters["pixels"] = static_cast<double>(pixels);
  state.counters["covered"] = static_cast<double>(covered);
}
BENCHMARK(BM_RectpjToUtm)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("coarse")
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kRuns)
    ->Unit(benchmark::kMillisecond);

// gdal.Warp's run times in seconds, empty until run (or when it failed),
// and the run the next repetition reports.
bool g_gdalRan = false;
std::vector<double> g_gdalSeconds;
size_t g_gdalNext = 0;
int64_t g_gdalPixels = 0;

const char *const kGdalWarp = R"(
import sys, time
import numpy as np
from osgeo import gdal, osr
gdal.UseExceptions()
path, nx, ny, x0, y0, dx, dy, gx0, gy0, gdx, gdy, gnx, gny, runs = sys.argv[1:15]
nx, ny, gnx, gny, runs = int(nx), int(ny), int(gnx), int(gny), int(runs)
x0, y0, dx, dy, gx0, gy0, gdx, gdy = map(float, (x0, y0, dx, dy, gx0, gy0, gdx, gdy))
data = np.fromfile(path, dtype=np.uint8).reshape(ny, nx, 4)
src = gdal.GetDriverByName("MEM").Create("", nx, ny, 4, gdal.GDT_Byte)
src.SetGeoTransform((x0 - dx / 2, dx, 0, y0 + (ny - 0.5) * dy, 0, -dy))
srs = osr.SpatialReference()
srs.SetFromUserInput("+proj=longlat +datum=WGS84 +no_defs")
srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
src.SetProjection(srs.ExportToWkt())
for b in range(4):
    src.GetRasterBand(b + 1).WriteArray(data[:, :, b])
for _ in range(runs):
    t0 = time.perf_counter()
    out = gdal.Warp("", src, format="MEM", dstSRS="+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs",
                    resampleAlg="bilinear", errorThreshold=0.125, multithread=False,
                    warpOptions=["NUM_THREADS=1"],
                    outputBounds=(gx0 - gdx / 2, gy0 - gdy / 2, gx0 + (gnx - 0.5) * gdx, gy0 + (gny - 0.5) * gdy),
                    width=gnx, height=gny)
    print(time.perf_counter() - t0)
    out = None
)";

void BM_GdalWarpToUtm(benchmark::State &state) {
  if (!g_gdalRan) {
    g_gdalRan = true;
    Grid grid;
    RECTPJ *r = Create(0, &grid);
    if (!r) Fail("the re-projection cannot be made");
    r->Destroy();
    g_gdalPixels = int64_t{grid.nx} * grid.ny;
    const std::string folder =
        std::filesystem::temp_directory_path() / ("rectpj_bench_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/source.rgba";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(g_colours.data()), static_cast<std::streamsize>(g_colours.size() * 4));
    auto text = [](double v) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.17g", v);
      return std::string(buffer);
    };
    std::string output;
    if (RunProgram({"/usr/bin/python3", "-c", kGdalWarp, file, std::to_string(kSide), std::to_string(kSide), text(kX0),
                    text(kY0), text(kCell), text(kCell), text(grid.x0), text(grid.y0), text(grid.dx), text(grid.dy),
                    std::to_string(grid.nx), std::to_string(grid.ny), std::to_string(kRuns)},
                   {"PATH=/usr/bin:/bin", "OMP_NUM_THREADS=1", "GDAL_NUM_THREADS=1"}, &output)) {
      const char *p = output.c_str();
      double seconds;
      int used = 0;
      while (std::sscanf(p, "%lf%n", &seconds, &used) == 1) {
        g_gdalSeconds.push_back(seconds);
        p += used;
      }
      if (g_gdalSeconds.size() != static_cast<size_t>(kRuns)) g_gdalSeconds.clear();
    }
    std::filesystem::remove_all(folder);
  }
  if (g_gdalSeconds.empty()) {
    state.SkipWithError("gdal.Warp not run");
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state) state.SetIterationTime(g_gdalSeconds[g_gdalNext++ % g_gdalSeconds.size()]);
  state.counters["Mpixel/s"] = benchmark::Counter(
      static_cast<double>(g_gdalPixels) * 1e-6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["pixels"] = static_cast<double>(g_gdalPixels);
}
BENCHMARK(BM_GdalWarpToUtm)->UseManualTime()->Iterations(1)->Repetitions(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("Benchmark", "1");
  g_geographic = hCreat_IPJ(g_ap);
  g_utm = hCreat_IPJ(g_ap);
  if (!g_geographic || !g_utm) Fail("cannot create the systems");
  if (sSetGXF_IPJ(g_geographic, "", kWGS84, "", "", "") != 0 ||
      sSetGXF_IPJ(g_utm, "", kWGS84, "TM,0,15,0.9996,500000,0", "m,1", "") != 0)
    Fail("cannot set the systems");
  // A smooth opaque raster, row 0 at the top.
  g_colours.resize(static_cast<size_t>(kSide) * kSide);
  for (int32_t j = 0; j < kSide; ++j)
    for (int32_t i = 0; i < kSide; ++i) {
      const uint8_t bytes[4] = {static_cast<uint8_t>(127.5 + 120 * std::sin(i * 0.01)),
                                static_cast<uint8_t>(127.5 + 120 * std::cos(j * 0.013)),
                                static_cast<uint8_t>(127.5 + 100 * std::sin((i + j) * 0.007)), 255};
      std::memcpy(&g_colours[static_cast<size_t>(j) * kSide + i], bytes, 4);
    }
}

void BenchTearDown() {
  Destr_IPJ(g_geographic);
  Destr_IPJ(g_utm);
  ReleaseSharedAP(g_ap);
}
