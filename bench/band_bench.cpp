// Rows of an aggregate band over an 8192 x 8192 Float32 GeoTIFF with a warm
// grid cache, beside GDALRasterIO of the same window decimated to the same
// output size (C API, same run):
//   nearest: the whole grid onto 2048 x 2048 (zoomed out by 4, so the band
//     samples by nearest neighbour), against GRIORA_NearestNeighbour;
//   interpolated: a 1024 x 1024 window onto 2048 x 2048 (zoomed in by 2),
//     against GRIORA_Bilinear.  The band interpolates from the 2 x 2 cells
//     around each output point at any factor up to 2; GDAL's bilinear
//     widens its filter by the reduction factor when it reduces (4 x 4
//     cells at a reduction by 2), so only where GDAL does not reduce do
//     both sides sample the same 2 x 2 cells per output point.
// The band's cache entry is made, and mapped by the band, before the first
// row (not timed); every row is warm.  GDAL reads its own blocks through
// its block cache, which is warm after the first repetition as well.
#include <benchmark/benchmark.h>
#include <gdal.h>
#include <cpl_conv.h>
#include <cpl_string.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "band/band.h"
#include "bench_main.h"
#include "cache/cache.h"
#include "gdal_profile.h"
#include "ipj/ipj.h"

namespace {

// The layer handed to the band, as the opaque layer pointer the band passes
// back to the layer operations installed here: it only names the
// application object.
struct BenchLayer {
  AP *ap;
};

constexpr int32_t kSide = 8192;
constexpr int32_t kOut = 2048;

AP *g_ap = nullptr;
std::string g_folder, g_file;
BenchLayer g_lay{};
BAND *g_band = nullptr;
IPJ *g_target = nullptr;
GDALDatasetH g_dataset = nullptr;

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

AP *LayerAp(LAY *lay) { return reinterpret_cast<BenchLayer *>(lay)->ap; }
int16_t Add(LAY *, BAND *) { return 0; }
int16_t Remove(LAY *, BAND *) { return 0; }
const LAYEROPS_BAND kOps{LayerAp, Add, Remove};

// The band's rendering of rect onto kOut x kOut rows.
void Render(const double rect[4]) {
  double base, mult;
  int16_t single;
  if (sStartRendering_BAND(g_band, rect, kOut, kOut, &base, &mult, &single, g_target) != 0) Fail("start");
  std::vector<uint32_t> row(kOut);
  for (int32_t j = 0; j < kOut; ++j)
    if (sNextLine_BAND(g_band, row.data()) != 0) Fail("row");
  benchmark::DoNotOptimize(row.data());
  EndRendering_BAND(g_band);
}

void Gdal(int32_t side, GDALRIOResampleAlg method) {
  GDALRasterIOExtraArg extra;
  INIT_RASTERIO_EXTRA_ARG(extra);
  extra.eResampleAlg = method;
  std::vector<float> out(size_t(kOut) * kOut);
  if (GDALRasterIOEx(GDALGetRasterBand(g_dataset, 1), GF_Read, 0, kSide - side, side, side, out.data(), kOut, kOut,
                     GDT_Float32, 0, 0, &extra) != CE_None)
    Fail("gdal read");
  benchmark::DoNotOptimize(out.data());
}

// The band's area for the lower-left side x side cells (cells of 1 with
// the grid's lower-left corner at 0, 0).
void Area(int32_t side, double rect[4]) {
  rect[0] = 0, rect[1] = 0, rect[2] = side, rect[3] = side;
}

void BM_BandNearest(benchmark::State &state) {
  double rect[4];
  Area(kSide, rect);
  for (auto _ : state) Render(rect);
  if (g_band->nearest != 1) Fail("not nearest");
}
void BM_GdalNearest(benchmark::State &state) {
  for (auto _ : state) Gdal(kSide, GRIORA_NearestNeighbour);
}
// The window of the interpolated rows: half the output side, so that both
// sides enlarge it by 2.
constexpr int32_t kZoomedIn = kOut / 2;

void BM_BandInterpolatedZoomIn2(benchmark::State &state) {
  double rect[4];
  Area(kZoomedIn, rect);
  for (auto _ : state) Render(rect);
  if (g_band->nearest != 0) Fail("not interpolated");
}
void BM_GdalBilinearZoomIn2(benchmark::State &state) {
  for (auto _ : state) Gdal(kZoomedIn, GRIORA_Bilinear);
}
BENCHMARK(BM_BandNearest)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdalNearest)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandInterpolatedZoomIn2)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdalBilinearZoomIn2)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

void BenchSetUp() {
  GDALAllRegister();
  g_ap = hCreateSharedAP("Benchmark", "1");
  // Room in the grid cache for the whole grid at the first level.
  if (sSetParm_AP(g_ap, "DRAVIK.CACHE_SIZE_MEGS", "1000") != 0) Fail("cache size");
  g_folder = MakeBenchFolder("bandbench");
  if (g_folder.empty()) Fail("no folder");
  g_file = g_folder + "/dem.tif";
  if (!WriteWaveGrid_BENCH(g_file, kSide)) Fail("cannot write the grid");
  g_dataset = GDALOpen(g_file.c_str(), GA_ReadOnly);
  if (!g_dataset) Fail("cannot open the grid");
  SetLayerOps_BAND(&kOps);
  g_lay.ap = g_ap;
  g_band = hCreat_BAND(reinterpret_cast<LAY *>(&g_lay), (g_file + "(GRD)").c_str());
  g_target = hCreat_IPJ(g_ap);
  if (!g_band || !g_target) Fail("no band");
  // The first rendering makes the cache entry.
  double rect[4];
  Area(kSide, rect);
  Render(rect);
  if (g_band->cacheFile != nullptr || g_band->connected) Fail("band left open");
  char entry[1040];
  if (!g_band->cacheName[0] || sCacheName_CACHE(hGethCACHE_AP(g_ap), g_band->cacheName, entry, sizeof entry) != 0)
    Fail("no cache entry");
}

void BenchTearDown() {
  Destr_BAND(g_band);
  Destr_IPJ(g_target);
  GDALClose(g_dataset);
  ClearHandles_AP(g_ap);
  ReleaseSharedAP(g_ap);
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
}
