// A 2048 x 2048 window of level 2 of a multi-resolution grid against GDAL's
// C API reading the same window from overview 2 (factor 4) of a tiled
// (256 x 256) DEFLATE Int32 GeoTIFF, in the same run, one thread.  Both hold
// the same cells in 64 tiles of 256 x 256 compressed at zlib level 5.
//   HgdWindow: plan the request and sample it (every tile read from the
//     tile file and decompressed: the sampler keeps nothing between calls,
//     so every iteration is the work of a first call).  The tiles are
//     compressed at one go, as the grid writer does.
//   HgdWindowIncremental: the same over tiles compressed through the byte
//     file's incremental compression layer (zlib's own deflate).
//   GdalCold: open the dataset, read the window with one GDALRasterIO of the
//     overview band, close (every block read and decoded): the equal work.
//   GdalWarm: the dataset kept open; after the first repetition's first
//     iteration the blocks come from GDAL's cache (no decoding).
//   ZlibTiles, LibdeflateTiles: only the inflation of the same 64 packed
//     tiles (their zlib streams, from memory) with zlib, which incremental
//     reads of the compression layer use, and with libdeflate, which its
//     whole-stream decoder (the sampler's) and GDAL's DEFLATE decoder use;
//     LibdeflateIncrementalTiles the same over the incremental writer's.
//   LibdeflateGdalTiles: libdeflate inflating GDAL's own 64 blocks of the
//     overview (from memory): the same cells, but the streams GDAL wrote.
//     Against LibdeflateTiles it shows what the form of the streams, not
//     the decoder, costs.
// The first iteration of each row is its first call; the medians of the
// repetitions compare warm passes.
#include <benchmark/benchmark.h>
#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <libdeflate.h>
#include <zlib.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../tests/class/hgd/cpg_builder.h"
#include "ap/ap.h"
#include "bench_main.h"
#include "hgd/hgd.h"

namespace {

constexpr int kSize = 8192;
constexpr int kLevel = 2048;  // overview 2: factor 4

AP *g_ap = nullptr;
std::string g_folder;
std::string g_file;
// The level's tiles written at one go and incrementally, each with its grid.
struct Written {
  std::string file;
  std::unique_ptr<BuiltCPG> tiles;
  std::vector<HGDLevel> levels;
  HGD grid{};
};
Written g_whole, g_incremental;

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

GDALRasterBandH Overview(GDALDatasetH ds) {
  GDALRasterBandH band = GDALGetOverview(GDALGetRasterBand(ds, 1), 1);
  if (!band || GDALGetRasterBandXSize(band) != kLevel) Fail("no overview of 2048 columns");
  return band;
}

void ReadPeer(GDALDatasetH ds, int32_t *buffer) {
  if (GDALRasterIO(Overview(ds), GF_Read, 0, 0, kLevel, kLevel, buffer, kLevel, kLevel, GDT_Int32, 0, 0) != CE_None)
    Fail("GDAL read failed");
}

void Window(benchmark::State &state, Written &written) {
  std::vector<int32_t> buffer(size_t(kLevel) * kLevel);
  const double area[4] = {0.0, 0.0, 4.0 * (kLevel - 1), 4.0 * (kLevel - 1)};
  for (auto _ : state) {
    HGD_REQUEST *request = hCreateRequest_HGD(&written.grid, area, 4.0, -1.0e32);
    if (!request || request->columns != kLevel || request->rows != kLevel) Fail("unexpected window");
    if (sGetDataBuffer_HGD_REQUEST(request, buffer.data(), nullptr, 1) != 0) Fail("sampling failed");
    Destr_HGD_REQUEST(request);
    benchmark::DoNotOptimize(buffer.data());
  }
}

void BM_HgdWindow(benchmark::State &state) { Window(state, g_whole); }
void BM_HgdWindowIncremental(benchmark::State &state) { Window(state, g_incremental); }

void BM_GdalCold(benchmark::State &state) {
  std::vector<int32_t> buffer(size_t(kLevel) * kLevel);
  for (auto _ : state) {
    GDALDatasetH ds = GDALOpen(g_file.c_str(), GA_ReadOnly);
    if (!ds) Fail("GDAL cannot open the grid");
    ReadPeer(ds, buffer.data());
    GDALClose(ds);
    benchmark::DoNotOptimize(buffer.data());
  }
}

void BM_GdalWarm(benchmark::State &state) {
  std::vector<int32_t> buffer(size_t(kLevel) * kLevel);
  GDALDatasetH ds = GDALOpen(g_file.c_str(), GA_ReadOnly);
  if (!ds) Fail("GDAL cannot open the grid");
  for (auto _ : state) {
    ReadPeer(ds, buffer.data());
    benchmark::DoNotOptimize(buffer.data());
  }
  GDALClose(ds);
}

// The packed tiles' zlib streams (after their 16-byte headers), in memory.
std::vector<std::string> PackedTiles(const Written &written) {
  std::vector<std::string> tiles;
  const std::string file = [&written] {
    std::string bytes;
    FILE *f = std::fopen(written.file.c_str(), "rb");
    if (!f) Fail("no tile file");
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    std::fclose(f);
    return bytes;
  }();
  for (int64_t t = 0; t < 64; ++t) {
    TileIndex_CPG index;
    if (sLookupTile_CPG(&written.tiles->grid, t, &index) || index.packedSize <= 16) Fail("no tile");
    tiles.push_back(file.substr(index.position + 16, index.packedSize - 16));
  }
  return tiles;
}

void BM_ZlibTiles(benchmark::State &state) {
  const std::vector<std::string> tiles = PackedTiles(g_whole);
  std::vector<unsigned char> out(256 * 256 * 4);
  for (auto _ : state)
    for (const std::string &tile : tiles) {
      uLongf size = out.size();
      if (uncompress(out.data(), &size, reinterpret_cast<const Bytef *>(tile.data()), tile.size()) != Z_OK ||
          size != out.size())
        Fail("zlib failed");
      benchmark::DoNotOptimize(out.data());
    }
}

// GDAL's packed blocks of the overview, read from the file at the offsets
// and sizes GDAL reports for them.
std::vector<std::string> GdalTiles() {
  GDALDatasetH ds = GDALOpen(g_file.c_str(), GA_ReadOnly);
  if (!ds) Fail("GDAL cannot open the grid");
  GDALRasterBandH band = Overview(ds);
  std::vector<std::string> tiles;
  FILE *f = std::fopen(g_file.c_str(), "rb");
  if (!f) Fail("cannot open the GeoTIFF");
  for (int y = 0; y < kLevel / 256; ++y)
    for (int x = 0; x < kLevel / 256; ++x) {
      const std::string at = std::to_string(x) + "_" + std::to_string(y);
      const char *offset = GDALGetMetadataItem(band, ("BLOCK_OFFSET_" + at).c_str(), "TIFF");
      const char *size = GDALGetMetadataItem(band, ("BLOCK_SIZE_" + at).c_str(), "TIFF");
      if (!offset || !size) Fail("GDAL names no block");
      std::string tile(std::strtoull(size, nullptr, 10), '\0');
      if (fseeko(f, static_cast<off_t>(std::strtoull(offset, nullptr, 10)), SEEK_SET) != 0 ||
          std::fread(tile.data(), 1, tile.size(), f) != tile.size())
        Fail("cannot read a block");
      tiles.push_back(std::move(tile));
    }
  std::fclose(f);
  GDALClose(ds);
  return tiles;
}

void Inflate(benchmark::State &state, const std::vector<std::string> &tiles) {
  std::vector<unsigned char> out(256 * 256 * 4);
  double packed = 0;
  for (const std::string &tile : tiles) packed += static_cast<double>(tile.size());
  state.counters["packed_MB"] = packed / 1.0e6;
  libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  for (auto _ : state)
    for (const std::string &tile : tiles) {
      if (libdeflate_zlib_decompress(d, tile.data(), tile.size(), out.data(), out.size(), nullptr) !=
          LIBDEFLATE_SUCCESS)
        Fail("libdeflate failed");
      benchmark::DoNotOptimize(out.data());
    }
  libdeflate_free_decompressor(d);
}

void BM_LibdeflateTiles(benchmark::State &state) { Inflate(state, PackedTiles(g_whole)); }
void BM_LibdeflateIncrementalTiles(benchmark::State &state) { Inflate(state, PackedTiles(g_incremental)); }
void BM_LibdeflateGdalTiles(benchmark::State &state) { Inflate(state, GdalTiles()); }

BENCHMARK(BM_HgdWindow)->Iterations(5)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HgdWindowIncremental)->Iterations(5)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdalCold)->Iterations(5)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdalWarm)->Iterations(5)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibTiles)->Iterations(5)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibdeflateTiles)->Iterations(5)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibdeflateIncrementalTiles)->Iterations(5)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibdeflateGdalTiles)->Iterations(5)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

void BenchSetUp() {
  GDALAllRegister();
  g_ap = hCreateSharedAP("Benchmark", "1");
  g_folder = MakeBenchFolder("hgdbench");
  if (g_folder.empty()) Fail("no folder");
  g_file = g_folder + "/dem.tif";
  // A smooth integer surface with a little noise, with internal overviews
  // of factors 2 and 4 tiled and compressed like the full resolution.
  CPLSetConfigOption("GDAL_TIFF_OVR_BLOCKSIZE", "256");
  CPLSetConfigOption("ZLEVEL_OVERVIEW", "5");
  char **options = nullptr;
  options = CSLSetNameValue(options, "TILED", "YES");
  options = CSLSetNameValue(options, "BLOCKXSIZE", "256");
  options = CSLSetNameValue(options, "BLOCKYSIZE", "256");
  options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
  options = CSLSetNameValue(options, "ZLEVEL", "5");
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), g_file.c_str(), kSize, kSize, 1, GDT_Int32, options);
  CSLDestroy(options);
  if (!ds) Fail("cannot write the grid");
  std::vector<int32_t> row(kSize);
  uint32_t noise = 12345;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      noise = noise * 1664525u + 1013904223u;
      row[size_t(x)] = int32_t((x * 37 + y * 11) / 16 + (noise >> 28));
    }
    if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, y, kSize, 1, row.data(), kSize, 1, GDT_Int32, 0, 0) !=
        CE_None)
      Fail("cannot write the grid");
  }
  int factors[2] = {2, 4};
  if (GDALBuildOverviews(ds, "NEAREST", 2, factors, 0, nullptr, nullptr, nullptr) != CE_None)
    Fail("cannot build the overviews");
  // Level 2 of the multi-resolution grid holds the cells of overview 2.
  std::vector<int32_t> cells(size_t(kLevel) * kLevel);
  ReadPeer(ds, cells.data());
  GDALClose(ds);

  CPGLayout layout(kLong_GS, kLevel, kLevel, 256);
  layout.level = 3;  // zlib at level 5
  layout.coded = [](int64_t) { return false; };
  layout.cell = [&cells](int32_t r, int32_t c, unsigned char *out) {
    const int32_t v = r < 0 ? GS_S4DM : cells[size_t(r) * kLevel + size_t(c)];
    std::memcpy(out, &v, 4);
  };
  for (Written *written : {&g_whole, &g_incremental}) {
    layout.incremental = written == &g_incremental;
    written->file = g_folder + (layout.incremental ? "/incremental.bin" : "/tiles.bin");
    written->tiles = std::make_unique<BuiltCPG>();
    const std::string failed = BuildCPG(layout, written->file, hGethMP_AP(g_ap), written->tiles.get());
    if (!failed.empty()) Fail(failed.c_str());
    written->levels = {{kSize, kSize, 1.0, 0.0, nullptr}, {kSize / 2, kSize / 2, 2.0, 0.0, nullptr},
                       {kLevel, kLevel, 4.0, 0.0, &written->tiles->grid}};
    HGD &grid = written->grid;
    grid.ap = g_ap;
    grid.memoryPool = hGethMP_AP(g_ap);
    grid.description.elementType = kLong_GS;
    grid.levelCount = 3;
    grid.levels = written->levels.data();
    grid.tag = kTag_HGD;
  }
}

void BenchTearDown() {
  g_whole.tiles.reset();
  g_incremental.tiles.reset();
  ClearHandles_AP(g_ap);
  ReleaseSharedAP(g_ap);
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
}
