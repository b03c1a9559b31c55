// A 1024 x 1024 snapshot (a smooth RGB PNG placed in a UTM zone) drawn
// into a new 1024 x 1024 image target, beside cairo painting the same PNG
// file, decoded and scaled by the same factor, onto a new 1024 x 1024
// image surface (same run).
//   snapshot/same_system: the target in the snapshot's own system, showing
//     its extents with a 2.5 % margin each side, on one snapshot: its
//     layer's cached lines drawn (warm);
//   snapshot/other_system_first: the target in WGS 84 longitude and
//     latitude over the picture's extent, on a snapshot read anew before
//     each call (not timed): the aggregate made, the picture read through
//     the grid driver, re-projected and cached by its layer (first call);
//   snapshot/other_system_warm: the same target again on one snapshot: the
//     layer's cached lines drawn (warm);
//   cairo/paint_scaled: the PNG decoded (cairo_image_surface_create_from_png)
//     and painted scaled with the bilinear filter onto a new surface filled
//     with the background first.
// The snapshot stream is built with the tests' independent writers.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ap/ap.h"
#include "bench_main.h"
#include "bf/bf.h"
#include "cache/cache.h"
#include "ipj/ipj_class.h"
#include "port/draw/draw_xpd.h"
#include "snpsht/snpsht.h"
#include "sys/sys.h"
#include "zovutil.h"

namespace {

constexpr int32_t kSide = 1024;
constexpr double kExtents[4] = {400000, 5000000, 400000 + 250.0 * kSide, 5000000 + 250.0 * kSide};
// The picture's extent in longitude and latitude (UTM zone 37N).
constexpr double kGeographic[4] = {37.67, 45.13, 41.07, 47.46};
constexpr double kMargin = 0.025;

AP *g_ap = nullptr;
std::string g_folder, g_png, g_stream;
ISnapShot *g_warm = nullptr;

// The answer (one line) of a test script to one request.
std::string Script(const char *script, const std::string &request) {
  const std::string requests = g_folder + "/request.txt";
  std::ofstream(requests) << request << "\n";
  std::string out;
  if (!RunProgram({"/usr/bin/python3", std::string(ZOV_TEST_SCRIPTS) + "/" + script, requests}, {}, &out)) return {};
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string Hex(const std::string &bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

bool MakeFiles() {
  if (Script("snpsht/snpsht_warp.py", "picture " + g_png + " 1024 1024 17") != "ok") return false;
  const std::string ipj = Script(
      "ipj/ipj_stream.py",
      R"({"name": "WGS 84 / UTM zone 37N", "datum": "WGS 84", "ellipsoid": "WGS 84", "radius": 6378137.0,)"
      R"( "eccentricity": 0.0818191908426215, "units_name": "m", "units_scale": 1.0, "proj": "UTM zone 37N",)"
      R"( "proj_type": 11, "parameters": [0.0, 39.0, null, null, 0.9996, 500000.0, 0.0, null]})");
  std::ifstream in(g_png, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (ipj.empty() || png.empty()) return false;
  char extents[160];
  std::snprintf(extents, sizeof extents, "[%.17g, %.17g, %.17g, %.17g]", kExtents[0], kExtents[1], kExtents[2],
                kExtents[3]);
  const std::string hex = Script("snpsht/snpsht_stream.py", R"({"snapshot": {"pixels": [1024, 1024], "extents": )" +
                                                               std::string(extents) + R"(, "ipj": ")" + ipj +
                                                               R"(", "png": ")" + Hex(png) + "\"}}");
  if (hex.empty()) return false;
  std::ofstream out(g_stream, std::ios::binary);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.put(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out.good();
}

ISnapShot *ReadSnapshot() {
  IBF *bf = IBF::ipCreateFile(g_ap, g_stream.c_str(), kReadOnly_BF);
  ISnapShot *snapshot = bf ? ISnapShot::ipCreate(bf) : nullptr;
  if (bf) bf->Destroy();
  return snapshot;
}

void Widened(double world[4]) {
  const double mx = (kExtents[2] - kExtents[0]) * kMargin, my = (kExtents[3] - kExtents[1]) * kMargin;
  world[0] = kExtents[0] - mx;
  world[1] = kExtents[1] - my;
  world[2] = kExtents[2] + mx;
  world[3] = kExtents[3] + my;
}

// One drawing of the snapshot into a new target over world in ipj.
bool Draw(ISnapShot *snapshot, const double world[4], IIPJ *ipj) {
  port::draw::Status status;
  auto target = port::draw::Xpd::Create(port::draw::Xpd::Kind::Image, "", kSide, kSide, world, 0xFFFFFFFFu, &status);
  const bool ok = target && snapshot->sRenderXPD(target.get(), ipj) == 0 && target->Finish() == port::draw::Status::Ok;
  benchmark::DoNotOptimize(target.get());
  ClearErr_AP(g_ap);
  return ok;
}

void BM_SameSystem(benchmark::State &state) {
  double world[4];
  Widened(world);
  IIPJ *own = g_warm->ipGetIPJ()->ipDup();
  for (auto _ : state)
    if (!Draw(g_warm, world, own)) {
      state.SkipWithError("the snapshot was not drawn");
      break;
    }
  own->Destroy();
}

void BM_OtherSystemFirst(benchmark::State &state) {
  IIPJ *wgs84 = IIPJ::ipCreate();
  wgs84->MakeWGS84();
  for (auto _ : state) {
    state.PauseTiming();
    ISnapShot *fresh = ReadSnapshot();
    state.ResumeTiming();
    const bool ok = fresh && Draw(fresh, kGeographic, wgs84);
    state.PauseTiming();
    if (fresh) fresh->Destroy();
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("the snapshot was not drawn");
      break;
    }
  }
  wgs84->Destroy();
}

void BM_OtherSystemWarm(benchmark::State &state) {
  IIPJ *wgs84 = IIPJ::ipCreate();
  wgs84->MakeWGS84();
  if (!Draw(g_warm, kGeographic, wgs84)) state.SkipWithError("the snapshot was not drawn");
  for (auto _ : state)
    if (!Draw(g_warm, kGeographic, wgs84)) {
      state.SkipWithError("the snapshot was not drawn");
      break;
    }
  wgs84->Destroy();
}

void BM_CairoPaintScaled(benchmark::State &state) {
  const double scale = 1.0 / (1.0 + 2 * kMargin);
  for (auto _ : state) {
    cairo_surface_t *picture = cairo_image_surface_create_from_png(g_png.c_str());
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_translate(cr, kSide * kMargin * scale, kSide * kMargin * scale);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    const bool ok = cairo_surface_status(picture) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    cairo_surface_destroy(picture);
    if (!ok) {
      state.SkipWithError("cairo could not read the PNG");
      break;
    }
  }
}

}  // namespace

void BenchSetUp() {
  // The installation's tables as the build writes them.
  setenv("QUARLEX2", ZOV_CS_USER_FOLDER, 1);
  g_ap = hCreateSharedAP("snapshot bench", "1");
  g_folder = MakeBenchFolder("snpsht_bench");
  g_png = g_folder + "/picture.png";
  g_stream = g_folder + "/snapshot.bin";
  // The snapshot's picture is placed through the object-type table.
  if (!g_ap || g_folder.empty() || sRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI()) != 0 || !MakeFiles() || !(g_warm = ReadSnapshot())) {
    std::fprintf(stderr, "snpsht_bench: the snapshot could not be made\n");
    return;
  }
  benchmark::RegisterBenchmark("snapshot/same_system", BM_SameSystem)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("snapshot/other_system_first", BM_OtherSystemFirst)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("snapshot/other_system_warm", BM_OtherSystemWarm)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("cairo/paint_scaled", BM_CairoPaintScaled)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BenchTearDown() {
  if (g_warm) g_warm->Destroy();
  // Drawing through the aggregate made the application object's grid cache.
  if (g_ap && g_ap->cache) Destr_CACHE(g_ap->cache);
  if (g_ap) g_ap->cache = nullptr;
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder);
  if (g_ap) {
    UnRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI());
    ReleaseSharedAP(g_ap);
  }
}
