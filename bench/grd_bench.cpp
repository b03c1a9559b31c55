// The GRD grid driver against GDAL's own C API in the same run, on one
// tiled (256 x 256) DEFLATE 8192 x 8192 Float32 GeoTIFF: a 1024 x 1024
// window and all rows, read line by line through the driver interface
// (sSetPosition before each line, sReadLine into a Float vector) beside
// GDALRasterIO of the same window and rows into a buffer.  "Cold" rows open
// the file in every iteration (every block read and decoded: the first
// call), "warm" rows keep it open and read the window again (the driver's
// blocks in its own cache of decoded blocks, GDAL's in its block cache).
#include <benchmark/benchmark.h>
#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "gdal_profile.h"
#include "dat/dat.h"
#include "vv/vv.h"

namespace {

constexpr int kSize = 8192;
constexpr int kWindow = 1024;
constexpr int kWindowX = 3000, kWindowY = 2500;

AP *g_ap = nullptr;
std::string g_folder;
std::string g_file;

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The driver's grid, open for reading.
struct Grid {
  DAT *dat = nullptr;
  XGD *xgd = nullptr;
  Grid() {
    dat = hCreatXGD_DAT(g_ap, (g_file + "(GRD)").c_str(), 0);
    xgd = dat ? static_cast<XGD *>(hOpenInterface_DAT(dat, "XGD", "")) : nullptr;
    if (!xgd) Fail("the driver cannot open the grid");
  }
  ~Grid() {
    sCloseInterface_DAT(dat, xgd);
    Destr_DAT(dat);
  }
  // Rows y0 .. y0 + rows - 1 from column x0, n columns.
  void Read(VV *line, int x0, int y0, int rows) {
    for (int y = y0; y < y0 + rows; ++y)
      if (xgd->sSetPosition(xgd, 1, x0, y) != 0 || xgd->sReadLine(xgd, line) != 0) Fail("driver read failed");
  }
};

struct Peer {
  GDALDatasetH ds = nullptr;
  GDALRasterBandH band = nullptr;
  Peer() {
    ds = GDALOpen(g_file.c_str(), GA_ReadOnly);
    if (!ds) Fail("GDAL cannot open the grid");
    band = GDALGetRasterBand(ds, 1);
  }
  ~Peer() { GDALClose(ds); }
  void Read(float *buffer, int x0, int y0, int columns, int rows) {
    for (int y = y0; y < y0 + rows; ++y)
      if (GDALRasterIO(band, GF_Read, x0, y, columns, 1, buffer, columns, 1, GDT_Float32, 0, 0) != CE_None)
        Fail("GDAL read failed");
  }
};

void BM_WindowDriverCold(benchmark::State &state) {
  VV *line = hCreat_VV(g_ap, 4, kWindow);
  for (auto _ : state) {
    Grid grid;
    grid.Read(line, kWindowX, kWindowY, kWindow);
  }
  Destr_VV(line);
}

void BM_WindowGdalCold(benchmark::State &state) {
  std::vector<float> buffer(kWindow);
  for (auto _ : state) {
    Peer peer;
    peer.Read(buffer.data(), kWindowX, kWindowY, kWindow, kWindow);
  }
}

void BM_WindowDriverWarm(benchmark::State &state) {
  VV *line = hCreat_VV(g_ap, 4, kWindow);
  Grid grid;
  grid.Read(line, kWindowX, kWindowY, kWindow);
  for (auto _ : state) grid.Read(line, kWindowX, kWindowY, kWindow);
  Destr_VV(line);
}

void BM_WindowGdalWarm(benchmark::State &state) {
  std::vector<float> buffer(kWindow);
  Peer peer;
  peer.Read(buffer.data(), kWindowX, kWindowY, kWindow, kWindow);
  for (auto _ : state) peer.Read(buffer.data(), kWindowX, kWindowY, kWindow, kWindow);
}

void BM_AllRowsDriverCold(benchmark::State &state) {
  VV *line = hCreat_VV(g_ap, 4, kSize);
  for (auto _ : state) {
    Grid grid;
    grid.Read(line, 0, 0, kSize);
  }
  Destr_VV(line);
}

void BM_AllRowsGdalCold(benchmark::State &state) {
  std::vector<float> buffer(kSize);
  for (auto _ : state) {
    Peer peer;
    peer.Read(buffer.data(), 0, 0, kSize, kSize);
  }
}

BENCHMARK(BM_WindowDriverCold)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowGdalCold)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowDriverWarm)->Iterations(100)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowGdalWarm)->Iterations(100)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllRowsDriverCold)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllRowsGdalCold)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

void BenchSetUp() {
  GDALAllRegister();
  g_ap = hCreateSharedAP("Benchmark", "1");
  g_folder = MakeBenchFolder("grdbench");
  if (g_folder.empty()) Fail("no folder");
  g_file = g_folder + "/dem.tif";
  // A smooth surface with a little noise, in the GRD profile's layout.
  char **options = GrdProfileOptions_BENCH();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), g_file.c_str(), kSize, kSize, 1, GDT_Float32, options);
  CSLDestroy(options);
  if (!ds) Fail("cannot write the grid");
  std::vector<float> row(kSize);
  uint32_t noise = 12345;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      noise = noise * 1664525u + 1013904223u;
      row[size_t(x)] = float(1000 * std::sin(x * 0.002) * std::cos(y * 0.003) + (noise >> 24) * 0.01);
    }
    if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, y, kSize, 1, row.data(), kSize, 1, GDT_Float32, 0, 0) !=
        CE_None)
      Fail("cannot write the grid");
  }
  GDALClose(ds);
}

void BenchTearDown() {
  ClearHandles_AP(g_ap);
  ReleaseSharedAP(g_ap);
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
}
