// Shaded relief and values along a path on an 8192 x 8192 Float32 grid.
//
// sShad_IMU over an in-memory image (the grid in its pager) writing into a
// second one, beside GDALDEMProcessing "hillshade" (ZevenbergenThorne, MEM
// output, C API) on a MEM dataset over the same buffer; both read every
// cell once and write one value per cell (ours a Float cosine, GDAL a grey
// byte).  sGetZArray_BASEIMG along a path of 10^6 points, beside
// scipy.ndimage.map_coordinates(order=1) on the same grid and points, timed
// inside the python process around the call only (the loading of the
// files is not timed).  Every row is its side's first call of the
// repetition on data already in memory; the grids stay resident.
#include <benchmark/benchmark.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <cpl_conv.h>
#include <cpl_string.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "gs/gs_types.h"
#include "img/baseimg.h"
#include "img/baseimg_points.h"
#include "img/img.h"
#include "imu/imu.h"
#include "pg/pg.h"
#include "vv/vv.h"

namespace {

constexpr int32_t kSide = 8192;
constexpr int32_t kPoints = 1000000;

AP *g_ap = nullptr;
std::vector<float> g_grid;
GDALDatasetH g_dataset = nullptr;
IMG *g_source = nullptr;
IMG *g_shaded = nullptr;
std::vector<double> g_x, g_y;
std::string g_folder;

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

IMG *MemoryImage() {
  IMG *img = hCreat_BASEIMG(g_ap, kFloat_GS, 1, kSide, kSide, nullptr, nullptr, 2, 1);
  if (!img) Fail("no image");
  auto *b = reinterpret_cast<BASEIMG *>(img->impl);
  const IMG_INFO info{10, 10, 0, 0, 0};
  if (sOptKX_BASEIMG(b, 1) != 0 || sSetInfo_BASEIMG(b, &info) != 0) Fail("image set-up");
  return img;
}

void BM_ShadIMU(benchmark::State &state) {
  for (auto _ : state) {
    double inclination = 45, declination = 315, scale = 1;
    if (sShad_IMU(g_source, g_shaded, &inclination, &declination, &scale) != 0) Fail("shading");
  }
  state.counters["Mcells/s"] = benchmark::Counter(double(kSide) * kSide * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShadIMU)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_GdalDEMHillshade(benchmark::State &state) {
  char **words = nullptr;
  for (const char *w : {"-alg", "ZevenbergenThorne", "-of", "MEM", "-z", "1", "-s", "1", "-az", "315", "-alt", "45"})
    words = CSLAddString(words, w);
  GDALDEMProcessingOptions *options = GDALDEMProcessingOptionsNew(words, nullptr);
  CSLDestroy(words);
  if (!options) Fail("no gdaldem options");
  for (auto _ : state) {
    int usage = 0;
    GDALDatasetH out = GDALDEMProcessing("", g_dataset, "hillshade", nullptr, options, &usage);
    if (!out) Fail("gdaldem hillshade");
    GDALClose(out);
  }
  GDALDEMProcessingOptionsFree(options);
  state.counters["Mcells/s"] = benchmark::Counter(double(kSide) * kSide * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GdalDEMHillshade)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_GetZArrayBASEIMG(benchmark::State &state) {
  std::vector<double> z(kPoints);
  auto *b = reinterpret_cast<BASEIMG *>(g_source->impl);
  for (auto _ : state) {
    if (sGetZArray_BASEIMG(b, g_x.data(), g_y.data(), z.data(), kPoints) != 0) Fail("path");
    benchmark::DoNotOptimize(z.data());
  }
  state.counters["Mpoints/s"] = benchmark::Counter(double(kPoints) * state.iterations() / 1e6,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GetZArrayBASEIMG)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

// The python process loads the grid and the points, then times one call.
void BM_ScipyMapCoordinates(benchmark::State &state) {
  const std::string script = g_folder + "/peer.py";
  for (auto _ : state) {
    std::string output;
    if (!RunProgram({"/usr/bin/python3", script, g_folder}, {"OMP_NUM_THREADS=1", "OPENBLAS_NUM_THREADS=1"}, &output))
      Fail("scipy peer");
    state.SetIterationTime(std::stod(output));
  }
  state.counters["Mpoints/s"] = benchmark::Counter(double(kPoints) * state.iterations() / 1e6,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScipyMapCoordinates)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("imu bench", "1");
  // A smooth field with noise and no missing values (GDAL's ZevenbergenThorne
  // path then runs its full-speed kernel too).
  g_grid.resize(size_t(kSide) * kSide);
  std::mt19937 random(8192);
  std::normal_distribution<float> noise(0.0f, 3.0f);
  for (int32_t r = 0; r < kSide; ++r)
    for (int32_t c = 0; c < kSide; ++c)
      g_grid[size_t(r) * kSide + c] = float(200.0 * std::sin(c / 300.0) * std::cos(r / 450.0) + 0.05 * r) + noise(random);

  GDALAllRegister();
  g_dataset = GDALCreate(GDALGetDriverByName("MEM"), "", kSide, kSide, 0, GDT_Float32, nullptr);
  if (!g_dataset) Fail("no MEM dataset");
  char pointer[64];
  std::snprintf(pointer, sizeof pointer, "DATAPOINTER=%" PRIuPTR, reinterpret_cast<uintptr_t>(g_grid.data()));
  char *options[] = {pointer, nullptr};
  if (GDALAddBand(g_dataset, GDT_Float32, options) != CE_None) Fail("no band on the buffer");
  // North up: GDAL's first line is the image's last row; the slopes have the
  // same magnitudes either way.
  const double transform[6] = {0, 10, 0, 10.0 * kSide, 0, -10};
  GDALSetGeoTransform(g_dataset, const_cast<double *>(transform));

  g_source = MemoryImage();
  g_shaded = MemoryImage();
  VV *row = hCreat_VV(g_ap, kFloat_GS, kSide);
  if (!row) Fail("no row");
  auto *b = reinterpret_cast<BASEIMG *>(g_source->impl);
  for (int32_t y = 0; y < kSide; ++y)
    if (Setr_VV(row, 0, kSide, g_grid.data() + size_t(y) * kSide, kFloat_GS) != 0 ||
        sWriteY_BASEIMG(b, y, 0, kSide, row) != 0)
      Fail("image fill");
  Destr_VV(row);

  // A meandering path across the grid, sampled finely.
  g_x.resize(kPoints);
  g_y.resize(kPoints);
  for (int32_t i = 0; i < kPoints; ++i) {
    const double t = double(i) / kPoints;
    g_x[i] = 10.0 * (100.0 + t * (kSide - 200.0));
    g_y[i] = 10.0 * (kSide / 2.0 + (kSide / 3.0) * std::sin(t * 12.0));
  }
  g_folder = MakeBenchFolder("imubench");
  if (g_folder.empty()) Fail("no folder");
  std::ofstream(g_folder + "/grid.f32", std::ios::binary)
      .write(reinterpret_cast<const char *>(g_grid.data()), std::streamsize(g_grid.size() * sizeof(float)));
  std::vector<double> uv;
  uv.reserve(size_t(kPoints) * 2);
  for (int32_t i = 0; i < kPoints; ++i) uv.push_back(g_y[i] / 10.0);
  for (int32_t i = 0; i < kPoints; ++i) uv.push_back(g_x[i] / 10.0);
  std::ofstream(g_folder + "/points.f64", std::ios::binary)
      .write(reinterpret_cast<const char *>(uv.data()), std::streamsize(uv.size() * sizeof(double)));
  std::ofstream(g_folder + "/peer.py") << "import sys, time\n"
                                          "import numpy as np\n"
                                          "from scipy import ndimage\n"
                                          "d = sys.argv[1]\n"
                                          "g = np.fromfile(d + '/grid.f32', dtype=np.float32).reshape("
                                       << kSide << ", " << kSide
                                       << ")\n"
                                          "p = np.fromfile(d + '/points.f64', dtype=np.float64).reshape(2, -1)\n"
                                          "t = time.perf_counter()\n"
                                          "z = ndimage.map_coordinates(g, p, order=1, output=np.float64)\n"
                                          "print(time.perf_counter() - t)\n";
}

void BenchTearDown() {
  if (g_shaded) Destr_IMG(g_shaded);
  if (g_source) Destr_IMG(g_source);
  if (g_dataset) GDALClose(g_dataset);
  for (const char *f : {"/grid.f32", "/points.f64", "/peer.py"}) std::remove((g_folder + f).c_str());
  if (!g_folder.empty()) std::remove(g_folder.c_str());
}
