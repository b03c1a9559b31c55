// The projected image against GDAL's warper in the same run, one thread: a
// 4096 x 4096 Float32 grid in geographic WGS 84 (an in-memory image)
// presented in UTM zone 33 on the automatic output grid.
//
//   BM_PjimgRows      sInheritXY_PJIMG, every output row read (sReadY), and
//                     the projected image taken off again
//   BM_PjimgPager     sInheritXY_PJIMG and the whole output computed into a
//                     new pager (sGridToPG_PJIMG)
//   BM_GdalWarp       GDALWarp (C API) of a MEM dataset of the same values
//                     onto the same grid into MEM: -et 0.125, one thread,
//                     the kernel not widened where the output is coarser
//                     than the source (XSCALE = YSCALE = 1, as ours)
//
// render 0 resamples bilinearly (GDAL -r bilinear), render 1 takes the
// nearest node as a render image does (GDAL -r near).  Every row is its
// side's first call of the repetition: the projected image and GDAL's
// output dataset are made inside the timing; the source grids stay
// resident.  Counters: output Mcells/s, the output's cells, and the cells
// with a value in every 64th row.
#include <benchmark/benchmark.h>
#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "gs/gs_types.h"
#include "img/baseimg.h"
#include "img/img.h"
#include "ipj/ipj.h"
#include "pg/pg.h"
#include "pjimg/pjimg.h"
#include "vv/vv.h"

namespace {

constexpr int32_t kSide = 4096;
constexpr double kX0 = 12.0, kY0 = 42.0, kCell = 0.0015;
constexpr double kDummy = -1.0e32;
const char kWGS84[] = "WGS 84,6378137,298.257223563,0";
const char kUtm33[] = "+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs";

AP *g_ap = nullptr;
IPJ *g_utm = nullptr;
IMG *g_source = nullptr;
std::vector<float> g_northUp;  // GDAL's copy, first line at the top
GDALDatasetH g_dataset = nullptr;
IMG_INFO g_grid{};
int32_t g_nx = 0, g_ny = 0;

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

PJIMG *Inherit(int64_t render) {
  if (sInheritXY_PJIMG(g_source, g_utm, kDummy, kDummy, kDummy) != 0) Fail("inherit");
  auto *pj = reinterpret_cast<PJIMG *>(g_source->impl);
  pj->renderFlag = static_cast<int16_t>(render);
  return pj;
}

void TakeOff() { g_source->impl = CallSlot_IMG<0>(g_source->impl); }

void Count(benchmark::State &state, int64_t covered) {
  state.counters["Mcells/s"] = benchmark::Counter(double(g_nx) * g_ny * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
  state.counters["cells"] = double(g_nx) * g_ny;
  state.counters["covered"] = double(covered);
}

void BM_PjimgRows(benchmark::State &state) {
  VV *row = hCreat_VV(g_ap, kFloat_GS, 0);
  if (!row) Fail("no row");
  int64_t covered = 0;
  std::vector<float> values;
  for (auto _ : state) {
    Inherit(state.range(0));
    covered = 0;
    for (int32_t y = 0; y < g_ny; ++y) {
      if (sReadY_IMG(g_source, y, 0, 0, row) != 0) Fail("row");
      if (y % 64 == 0) {
        // The coverage of every 64th row, as the other rows count it.
        state.PauseTiming();
        values.resize(static_cast<size_t>(g_nx));
        Getr_VV(row, 0, g_nx, values.data(), kFloat_GS);
        for (float v : values) covered += v != GS_R4DM;
        state.ResumeTiming();
      }
    }
    TakeOff();
  }
  Destr_VV(row);
  Count(state, covered);
}
BENCHMARK(BM_PjimgRows)->Arg(0)->Arg(1)->ArgName("render")->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_PjimgPager(benchmark::State &state) {
  int64_t covered = 0;
  for (auto _ : state) {
    PJIMG *pj = Inherit(state.range(0));
    PG *pager = hCreat_PG(g_ap, 1, g_ny, g_nx, kFloat_GS, 1);
    if (!pager || sGridToPG_PJIMG(pj, pager) != 0) Fail("pager");
    state.PauseTiming();
    covered = 0;
    VV *line = hCreat_VV(g_ap, kFloat_GS, 0);
    std::vector<float> values(static_cast<size_t>(g_nx));
    for (int32_t y = 0; y < g_ny; y += 64) {
      ReadY_PG(pager, y, 0, 0, line);
      Getr_VV(line, 0, g_nx, values.data(), kFloat_GS);
      for (float v : values) covered += v != GS_R4DM;
    }
    Destr_VV(line);
    state.ResumeTiming();
    Destr_PG(pager);
    TakeOff();
  }
  Count(state, covered);
}
BENCHMARK(BM_PjimgPager)->Arg(0)->Arg(1)->ArgName("render")->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_GdalWarp(benchmark::State &state) {
  auto number = [](double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return std::string(buffer);
  };
  const std::vector<std::string> words = {
      "-of", "MEM", "-t_srs", kUtm33, "-r", state.range(0) ? "near" : "bilinear", "-et", "0.125",
      "-te", number(g_grid.x0 - g_grid.dx / 2), number(g_grid.y0 - g_grid.dy / 2),
      number(g_grid.x0 + (g_nx - 0.5) * g_grid.dx), number(g_grid.y0 + (g_ny - 0.5) * g_grid.dy),
      "-ts", std::to_string(g_nx), std::to_string(g_ny), "-dstnodata", "-1e32",
      "-wo", "NUM_THREADS=1", "-wo", "XSCALE=1", "-wo", "YSCALE=1", "-wo", "INIT_DEST=NO_DATA"};
  char **list = nullptr;
  for (const std::string &w : words) list = CSLAddString(list, w.c_str());
  GDALWarpAppOptions *options = GDALWarpAppOptionsNew(list, nullptr);
  CSLDestroy(list);
  if (!options) Fail("no warp options");
  int64_t covered = 0;
  for (auto _ : state) {
    int usage = 0;
    GDALDatasetH sources[1] = {g_dataset};
    GDALDatasetH out = GDALWarp("", nullptr, 1, sources, options, &usage);
    if (!out) Fail("GDALWarp");
    state.PauseTiming();
    covered = 0;
    std::vector<float> values(static_cast<size_t>(g_nx));
    GDALRasterBandH band = GDALGetRasterBand(out, 1);
    for (int32_t y = 0; y < g_ny; y += 64) {
      if (GDALRasterIO(band, GF_Read, 0, y, g_nx, 1, values.data(), g_nx, 1, GDT_Float32, 0, 0) != CE_None)
        Fail("read back");
      for (float v : values) covered += v != GS_R4DM;
    }
    state.ResumeTiming();
    GDALClose(out);
  }
  GDALWarpAppOptionsFree(options);
  Count(state, covered);
}
BENCHMARK(BM_GdalWarp)->Arg(0)->Arg(1)->ArgName("render")->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("pjimg bench", "1");
  IPJ *geographic = hCreat_IPJ(g_ap);
  g_utm = hCreat_IPJ(g_ap);
  if (!geographic || !g_utm) Fail("no systems");
  if (sSetGXF_IPJ(geographic, "", kWGS84, "", "", "") != 0 ||
      sSetGXF_IPJ(g_utm, "", kWGS84, "TM,0,15,0.9996,500000,0", "m,1", "") != 0)
    Fail("systems");

  // A smooth field, row 0 at the lowest latitude.
  std::vector<float> grid(size_t(kSide) * kSide);
  for (int32_t r = 0; r < kSide; ++r)
    for (int32_t c = 0; c < kSide; ++c)
      grid[size_t(r) * kSide + c] = float(500.0 + 200.0 * std::sin(c / 300.0) * std::cos(r / 450.0) + 0.05 * r);

  g_source = hCreat_BASEIMG(g_ap, kFloat_GS, 1, kSide, kSide, nullptr, nullptr, 2, 1);
  if (!g_source) Fail("no image");
  auto *b = reinterpret_cast<BASEIMG *>(g_source->impl);
  const IMG_INFO info{kCell, kCell, kX0, kY0, 0};
  if (sOptKX_BASEIMG(b, 1) != 0 || sSetInfo_BASEIMG(b, &info) != 0 || sSetIPJ_BASEIMG(b, geographic) != 0)
    Fail("image set-up");
  Destr_IPJ(geographic);
  VV *row = hCreat_VV(g_ap, kFloat_GS, kSide);
  if (!row) Fail("no row");
  for (int32_t y = 0; y < kSide; ++y)
    if (Setr_VV(row, 0, kSide, grid.data() + size_t(y) * kSide, kFloat_GS) != 0 ||
        sWriteY_BASEIMG(b, y, 0, kSide, row) != 0)
      Fail("image fill");
  Destr_VV(row);

  // The output grid the projected image chooses, for GDAL to warp onto.
  Inherit(0);
  if (sGetInfo_IMG(g_source, &g_grid) != 0) Fail("grid");
  g_nx = lNX_IMG(g_source);
  g_ny = lNY_IMG(g_source);
  TakeOff();

  g_northUp.resize(grid.size());
  for (int32_t r = 0; r < kSide; ++r)
    std::copy(grid.begin() + ptrdiff_t(r) * kSide, grid.begin() + ptrdiff_t(r + 1) * kSide,
              g_northUp.begin() + ptrdiff_t(kSide - 1 - r) * kSide);
  GDALAllRegister();
  g_dataset = GDALCreate(GDALGetDriverByName("MEM"), "", kSide, kSide, 0, GDT_Float32, nullptr);
  if (!g_dataset) Fail("no MEM dataset");
  char pointer[64];
  std::snprintf(pointer, sizeof pointer, "DATAPOINTER=%" PRIuPTR, reinterpret_cast<uintptr_t>(g_northUp.data()));
  char *options[] = {pointer, nullptr};
  if (GDALAddBand(g_dataset, GDT_Float32, options) != CE_None) Fail("no band on the buffer");
  const double transform[6] = {kX0 - kCell / 2, kCell, 0, kY0 + (kSide - 0.5) * kCell, 0, -kCell};
  GDALSetGeoTransform(g_dataset, const_cast<double *>(transform));
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRSetFromUserInput(srs, "+proj=longlat +datum=WGS84 +no_defs");
  char *wkt = nullptr;
  OSRExportToWkt(srs, &wkt);
  GDALSetProjection(g_dataset, wkt);
  CPLFree(wkt);
  OSRDestroySpatialReference(srs);
}

void BenchTearDown() {
  if (g_dataset) GDALClose(g_dataset);
  if (g_source) Destr_IMG(g_source);
  if (g_utm) Destr_IPJ(g_utm);
  ReleaseSharedAP(g_ap);
}
