// Statistics and a 4098-bin histogram over the data range of an 8192 x 8192
// float32 grid with missing values, beside GDAL on a MEM dataset on the
// same buffer through its C API.  Neither side is handed the range: each
// finds it in a first pass and bins in a second.  Ours: sDataArray_ST into
// one accumulator (its range), then sHistogram_ST over that range and
// sDataArray_ST into a second (the typed kernel accumulates its moments in
// both passes).  GDAL: GDALComputeRasterStatistics (exact), then
// GDALGetRasterHistogramEx (4098 buckets over the range it found, exact,
// values outside it counted).  Both sides see the same memory, already resident;
// every repetition is one whole pass, the first repetition of each row
// included (no cache of either side carries over between passes).
//
// Then the statistics alone: sStatistics_PG over the same values in an
// in-memory pager (blocks of 32 x 32 cells, filled before the runs) into a
// new accumulator, beside GDALComputeRasterStatistics (exact) on the MEM
// dataset.  Every repetition is again one whole pass over resident data and
// neither side keeps a result between passes; the first repetition of each
// row is that side's first call (GDAL's is several times slower then), the
// others are warm, so the medians compare warm passes.
//
// Last, the statistics of the same values in a GeoTIFF of the GRD profile
// (tiled 256 x 256, DEFLATE with the floating-point predictor, NoData the
// Float dummy), written once: slot 47 of an image opened over the GRD
// driver (no pager: the image reads its rows through the driver into the
// accumulator; the driver inflates the file's blocks and undoes their
// predictor itself) beside GDALComputeRasterStatistics (exact) on the same
// file.  Both sides open the file in every repetition and close it after,
// so every block is read from the file and decoded in every pass (closing
// drops a dataset's blocks from GDAL's cache, and the driver keeps only
// the current row of blocks of its open grid); the opening is part of the
// time of both.
#include <benchmark/benchmark.h>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <stdlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "gdal_profile.h"
#include "dat/dat.h"
#include "gs/gs_types.h"
#include "img/baseimg.h"
#include "img/img.h"
#include "pg/pg.h"
#include "pg/statpg.h"
#include "st/st.h"
#include "vv/vv.h"

namespace {

constexpr int32_t kSide = 8192;
constexpr int32_t kBins = 4098;

AP *g_ap = nullptr;
std::vector<float> g_grid;
GDALDatasetH g_dataset = nullptr;
PG *g_pager = nullptr;
double g_minimum = 0, g_maximum = 0;
std::string g_folder;
std::string g_file;

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void BM_StRangeThenDataArrayFloat(benchmark::State &state) {
  ST *range = hCreat_ST(g_ap), *st = hCreat_ST(g_ap);
  if (!range || !st) Fail("no accumulator");
  const auto count = static_cast<int32_t>(g_grid.size());
  for (auto _ : state) {
    // The first pass finds the range; the inner bins span it and bins 0 and
    // 4097 take what lies outside.
    sReset_ST(range);
    sReset_ST(st);
    if (sDataArray_ST(range, kFloat_GS, g_grid.data(), count) != 0) Fail("kernel");
    const double width = (range->maximum - range->minimum) / (kBins - 2);
    if (sHistogram_ST(st, range->minimum, width, kBins) != 0) Fail("no histogram");
    if (sDataArray_ST(st, kFloat_GS, g_grid.data(), count) != 0) Fail("kernel");
    benchmark::DoNotOptimize(st->sum2);
  }
  if (range->minimum != g_minimum || range->maximum != g_maximum) Fail("range differs");
  state.counters["items"] = static_cast<double>(st->items);
  state.counters["Mvalues/s"] =
      benchmark::Counter(static_cast<double>(g_grid.size()) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  Destr_ST(range);
  Destr_ST(st);
}
BENCHMARK(BM_StRangeThenDataArrayFloat)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_GdalStatisticsAndHistogram(benchmark::State &state) {
  GDALRasterBandH band = GDALGetRasterBand(g_dataset, 1);
  std::vector<GUIntBig> counts(kBins);
  double minimum = 0, maximum = 0, mean = 0, deviation = 0;
  for (auto _ : state) {
    if (GDALComputeRasterStatistics(band, FALSE, &minimum, &maximum, &mean, &deviation, nullptr, nullptr) != CE_None)
      Fail("GDAL statistics");
    if (GDALGetRasterHistogramEx(band, minimum, maximum, kBins, counts.data(), TRUE, FALSE, nullptr, nullptr) !=
        CE_None)
      Fail("GDAL histogram");
    benchmark::DoNotOptimize(counts.data());
  }
  state.counters["Mvalues/s"] =
      benchmark::Counter(static_cast<double>(g_grid.size()) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GdalStatisticsAndHistogram)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_StatisticsPG(benchmark::State &state) {
  ST *st = nullptr;
  for (auto _ : state) {
    if (st) Destr_ST(st);
    st = hCreat_ST(g_ap);
    if (!st) Fail("no accumulator");
    if (sStatistics_PG(g_pager, st) != 0) Fail("pager statistics");
    benchmark::DoNotOptimize(st->sum2);
  }
  state.counters["items"] = static_cast<double>(st->items);
  state.counters["Mvalues/s"] =
      benchmark::Counter(static_cast<double>(g_grid.size()) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  Destr_ST(st);
}
BENCHMARK(BM_StatisticsPG)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_GdalComputeRasterStatistics(benchmark::State &state) {
  GDALRasterBandH band = GDALGetRasterBand(g_dataset, 1);
  double minimum = 0, maximum = 0, mean = 0, deviation = 0;
  for (auto _ : state) {
    if (GDALComputeRasterStatistics(band, FALSE, &minimum, &maximum, &mean, &deviation, nullptr, nullptr) != CE_None)
      Fail("GDAL statistics");
    benchmark::DoNotOptimize(deviation);
  }
  state.counters["Mvalues/s"] =
      benchmark::Counter(static_cast<double>(g_grid.size()) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GdalComputeRasterStatistics)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_StatisticsSlot47GRD(benchmark::State &state) {
  int64_t items = 0;
  for (auto _ : state) {
    DAT *dat = hCreatXGD_DAT(g_ap, (g_file + "(GRD)").c_str(), 0);
    auto *xgd = dat ? static_cast<XGD *>(hOpenInterface_DAT(dat, "XGD", "")) : nullptr;
    if (!xgd) Fail("the driver cannot open the grid");
    IMG *img = hCreat_BASEIMG(g_ap, kFloat_GS, 1, kSide, kSide, xgd, dat, 0, 0);
    if (!img) Fail("no image");
    ST *st = hCreat_ST(g_ap);
    if (!st) Fail("no accumulator");
    if (CallSlot_IMG<47>(img->impl, st) != 0) Fail("image statistics");
    benchmark::DoNotOptimize(st->sum2);
    items = st->items;
    Destr_ST(st);
    Destr_IMG(img);
  }
  state.counters["items"] = static_cast<double>(items);
  state.counters["Mvalues/s"] =
      benchmark::Counter(static_cast<double>(g_grid.size()) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StatisticsSlot47GRD)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_GdalComputeRasterStatisticsGeoTIFF(benchmark::State &state) {
  double minimum = 0, maximum = 0, mean = 0, deviation = 0;
  for (auto _ : state) {
    GDALDatasetH ds = GDALOpen(g_file.c_str(), GA_ReadOnly);
    if (!ds) Fail("GDAL cannot open the grid");
    if (GDALComputeRasterStatistics(GDALGetRasterBand(ds, 1), FALSE, &minimum, &maximum, &mean, &deviation, nullptr,
                                    nullptr) != CE_None)
      Fail("GDAL statistics");
    benchmark::DoNotOptimize(deviation);
    GDALClose(ds);
  }
  state.counters["Mvalues/s"] =
      benchmark::Counter(static_cast<double>(g_grid.size()) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GdalComputeRasterStatisticsGeoTIFF)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("st bench", "1");
  // A smooth field with noise, one value in 50 missing.
  g_grid.resize(static_cast<size_t>(kSide) * kSide);
  std::mt19937 random(8192);
  std::normal_distribution<float> noise(0.0f, 3.0f);
  g_minimum = 1e300;
  g_maximum = -1e300;
  for (size_t i = 0; i < g_grid.size(); ++i) {
    const float v = static_cast<float>((i % kSide) * 0.01 - (i / kSide) * 0.004) + noise(random);
    g_grid[i] = random() % 50 == 0 ? GS_R4DM : v;
    if (g_grid[i] != GS_R4DM) {
      g_minimum = std::min<double>(g_minimum, v);
      g_maximum = std::max<double>(g_maximum, v);
    }
  }
  GDALAllRegister();
  GDALDriverH mem = GDALGetDriverByName("MEM");
  if (!mem) Fail("no MEM driver");
  g_dataset = GDALCreate(mem, "", kSide, kSide, 0, GDT_Float32, nullptr);
  if (!g_dataset) Fail("no MEM dataset");
  char pointer[64];
  std::snprintf(pointer, sizeof pointer, "DATAPOINTER=%" PRIuPTR, reinterpret_cast<uintptr_t>(g_grid.data()));
  char *options[] = {pointer, nullptr};
  if (GDALAddBand(g_dataset, GDT_Float32, options) != CE_None) Fail("no band on the buffer");
  GDALSetRasterNoDataValue(GDALGetRasterBand(g_dataset, 1), static_cast<double>(GS_R4DM));
  g_pager = hCreat_PG(g_ap, 1, kSide, kSide, kFloat_GS, 1);
  VV *row = hCreat_VV(g_ap, kFloat_GS, kSide);
  if (!g_pager || !row) Fail("no pager");
  for (int32_t y = 0; y < kSide; ++y)
    if (Setr_VV(row, 0, kSide, g_grid.data() + static_cast<size_t>(y) * kSide, kFloat_GS) != 0 ||
        WriteY_PG(g_pager, y, 0, kSide, row) != 0)
      Fail("pager fill");
  Destr_VV(row);

  // The same values as a GeoTIFF of the GRD profile; statistics computed
  // by GDAL stay out of side files, so no pass finds them ready.
  CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
  g_folder = MakeBenchFolder("stbench");
  if (g_folder.empty()) Fail("no folder");
  g_file = g_folder + "/grid.tif";
  char **profile = GrdProfileOptions_BENCH();
  GDALDatasetH tiff = GDALCreateCopy(GDALGetDriverByName("GTiff"), g_file.c_str(), g_dataset, FALSE, profile, nullptr,
                                     nullptr);
  CSLDestroy(profile);
  if (!tiff) Fail("no GeoTIFF");
  const double transform[6] = {0, 1, 0, kSide, 0, -1};
  GDALSetGeoTransform(tiff, const_cast<double *>(transform));
  GDALClose(tiff);
}

void BenchTearDown() {
  Destr_PG(g_pager);
  GDALClose(g_dataset);
  ReleaseSharedAP(g_ap);
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
}
