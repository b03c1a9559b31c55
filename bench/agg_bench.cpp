// An aggregate of one layer (255 colour zones) over an 8192 x 8192 Float32
// GeoTIFF drawn into the cairo image target at 1024 x 1024, beside
// GDALDEMProcessing "color-relief" (-nearest_color_entry, 255 entries, RGBA
// into MEM; C API, same run) over the same grid decimated to 1024 x 1024
// by nearest sampling through a VRT, so both read the same cells and colour
// the same number of pixels.
//   AggIndexCacheWarm: the same rectangle again, every rendering after the
//     first colours the layer's index cache (no grid access);
//   AggFromGridCache: two rectangles one cell apart in turn, so every
//     rendering samples the band's warm grid cache and colours anew.
//   AggLinesOnly: the warm index cache's lines without a target;
//   XpdTargetOnly: the target made, given ready lines, drawn and finished.
// The other two rows include making the target and drawing into it: each
// repetition makes a new target, as GDAL's row makes a new MEM output (the
// target may draw on pixel memory an earlier target left behind).
// The band's grid cache entry and the first index cache are made before the
// first repetition (not timed).
#include <benchmark/benchmark.h>
#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_utils.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agg/agg.h"
#include "agg/agg_render.h"
#include "ap/ap.h"
#include "band/band.h"
#include "bench_main.h"
#include "gdal_profile.h"
#include "ipj/ipj.h"
#include "itr/itr.h"
#include "lay/lay.h"
#include "port/draw/draw_xpd.h"

namespace {

constexpr int32_t kSide = 8192;
constexpr int32_t kOut = 1024;
constexpr int kZones = 255;

AP *g_ap = nullptr;
std::string g_folder, g_file, g_vrt, g_colours;
AGG *g_agg = nullptr;
IPJ *g_target = nullptr;
GDALDatasetH g_decimated = nullptr;

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Draws the aggregate over world into a new kOut x kOut image target.
void Draw(const double world[4]) {
  port::draw::Status status;
  auto target = port::draw::Xpd::Create(port::draw::Xpd::Kind::Image, "", kOut, kOut, world, 0, &status);
  if (!target) Fail("no target");
  if (sRenderXPD_AGG(g_agg, "dem", target.get(), g_target) != 0) Fail("render");
  if (target->Finish() != port::draw::Status::Ok) Fail("finish");
  benchmark::DoNotOptimize(target->Picture());
}

void Counters(benchmark::State &state) {
  state.counters["Mpixels/s"] =
      benchmark::Counter(double(kOut) * kOut * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_AggIndexCacheWarm(benchmark::State &state) {
  const double world[4] = {0, 0, kSide, kSide};
  for (auto _ : state) Draw(world);
  if (!g_agg->layers[0].lay->cache) Fail("no index cache");
  Counters(state);
}

// The aggregate's lines alone over the warm index cache, without a target.
void BM_AggLinesOnly(benchmark::State &state) {
  const double world[4] = {0, 0, kSide, kSide};
  std::vector<uint8_t> line(size_t(kOut) * 4);
  for (auto _ : state) {
    if (sStartRendering_AGG(g_agg, world, kOut, kOut, g_target, 0) != 0) Fail("start");
    for (int32_t y = 0; y < kOut; ++y)
      if (sNextLine_AGG(g_agg, line.data()) != 0) Fail("line");
    benchmark::DoNotOptimize(line.data());
    EndRendering_AGG(g_agg);
  }
  Counters(state);
}

// The target alone: made, given 1024 ready lines, drawn and finished.
void BM_XpdTargetOnly(benchmark::State &state) {
  const double world[4] = {0, 0, kSide, kSide};
  std::vector<uint8_t> line(size_t(kOut) * 4, 0x80);
  for (auto _ : state) {
    port::draw::Status status;
    auto target = port::draw::Xpd::Create(port::draw::Xpd::Kind::Image, "", kOut, kOut, world, 0, &status);
    if (!target || target->sStartImage(world, kOut, kOut, 0) != 0) Fail("no target");
    for (int32_t y = 0; y < kOut; ++y)
      if (target->sImageLine(line.data()) != 0) Fail("line");
    if (target->sEndImage(0) != 0 || target->Finish() != port::draw::Status::Ok) Fail("finish");
    benchmark::DoNotOptimize(target->Picture());
  }
  Counters(state);
}

void BM_AggFromGridCache(benchmark::State &state) {
  const double worlds[2][4] = {{0, 0, kSide, kSide}, {1, 0, kSide + 1, kSide}};
  int turn = 0;
  for (auto _ : state) Draw(worlds[turn ^= 1]);
  Counters(state);
}

void BM_GdalColorRelief(benchmark::State &state) {
  char **words = nullptr;
  for (const char *w : {"-of", "MEM", "-alpha", "-nearest_color_entry"}) words = CSLAddString(words, w);
  GDALDEMProcessingOptions *options = GDALDEMProcessingOptionsNew(words, nullptr);
  CSLDestroy(words);
  if (!options) Fail("no gdaldem options");
  for (auto _ : state) {
    int usage = 0;
    GDALDatasetH out = GDALDEMProcessing("", g_decimated, "color-relief", g_colours.c_str(), options, &usage);
    if (!out || GDALGetRasterCount(out) != 4) Fail("gdaldem color-relief");
    GDALClose(out);
  }
  GDALDEMProcessingOptionsFree(options);
  Counters(state);
}

BENCHMARK(BM_AggIndexCacheWarm)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AggLinesOnly)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XpdTargetOnly)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AggFromGridCache)->Iterations(2)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdalColorRelief)->Iterations(2)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

void BenchSetUp() {
  GDALAllRegister();
  g_ap = hCreateSharedAP("Benchmark", "1");
  if (sSetParm_AP(g_ap, "DRAVIK.CACHE_SIZE_MEGS", "1000") != 0) Fail("cache size");
  g_folder = MakeBenchFolder("aggbench");
  if (g_folder.empty()) Fail("no folder");
  g_file = g_folder + "/dem.tif";
  if (!WriteWaveGrid_BENCH(g_file, kSide)) Fail("cannot write the grid");

  // 255 zones of equal width over the values, one colour each; GDAL gets
  // the same colours at the zones' centres.
  g_agg = hCreat_AGG(g_ap);
  if (!g_agg) Fail("no aggregate");
  LAY *lay = hCreat_LAY(g_agg);
  if (!lay || !hCreat_BAND(lay, (g_file + "(GRD)").c_str())) Fail("no layer");
  ITR *itr = hGetITR_LAY(lay);
  if (sSetColor_ITR(itr, 2) != 0 || sSetSize_ITR(itr, kZones) != 0) Fail("no zones");
  const double low = -1000, step = 2004.0 / kZones;
  std::ofstream colours(g_colours = g_folder + "/colours.txt");
  for (int k = 0; k < kZones; ++k) {
    const uint32_t r = uint32_t(k), g = uint32_t(255 - k), b = uint32_t(k * 7 % 256);
    itr->colors[k] = r | g << 8 | b << 16 | 0x01000000u;
    if (k > 0) itr->levels[k] = low + step * k;
    colours << low + step * (k + 0.5) << " " << r << " " << g << " " << b << " 255\n";
  }
  colours.close();
  Reset_ITR(itr);
  g_target = hCreat_IPJ(g_ap);
  if (!g_target) Fail("no coordinate system");

  // GDAL's source: the grid decimated to the output size by nearest sampling.
  g_vrt = g_folder + "/decimated.vrt";
  GDALDatasetH source = GDALOpen(g_file.c_str(), GA_ReadOnly);
  if (!source) Fail("cannot open the grid");
  char **words = nullptr;
  for (const char *w : {"-of", "VRT", "-outsize", "1024", "1024", "-r", "nearest"}) words = CSLAddString(words, w);
  GDALTranslateOptions *translate = GDALTranslateOptionsNew(words, nullptr);
  CSLDestroy(words);
  int usage = 0;
  GDALDatasetH vrt = GDALTranslate(g_vrt.c_str(), source, translate, &usage);
  GDALTranslateOptionsFree(translate);
  if (!vrt) Fail("no vrt");
  GDALClose(vrt);
  GDALClose(source);
  g_decimated = GDALOpen(g_vrt.c_str(), GA_ReadOnly);
  if (!g_decimated) Fail("cannot open the vrt");

  // The first drawing makes the band's cache entry and the index cache.
  const double world[4] = {0, 0, kSide, kSide};
  Draw(world);
}

void BenchTearDown() {
  Destr_AGG(g_agg);
  Destr_IPJ(g_target);
  GDALClose(g_decimated);
  ClearHandles_AP(g_ap);
  ReleaseSharedAP(g_ap);
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
}
