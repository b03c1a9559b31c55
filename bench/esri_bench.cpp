// ESRI projection strings against PROJ in the same run: PROJ's own ESRI
// strings of thirteen systems (transverse Mercator, conics, azimuthal,
// oblique Mercator, map grid, Robinson) read into a coordinate system and
// written again (sScanESRI_IPJ + sGetESRI_IPJ, the writer with its table
// search), beside proj_create_from_wkt + proj_as_wkt (WKT1_ESRI).  Each
// round reads and writes every string; 770 rounds make 10^4 of each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "esri_peer.h"
#include "ipj/ipj.h"
#include "ipj/ipj_esri.h"

namespace {

constexpr int kRounds = 770;
AP *g_ap = nullptr;
IPJ *g_ipj = nullptr;
std::vector<std::string> g_strings;

void BM_EsriReadWrite(benchmark::State &state) {
  char text[1040];
  for (auto _ : state) {
    for (const std::string &s : g_strings) {
      if (sScanESRI_IPJ(g_ipj, s.c_str()) != 0 || sGetESRI_IPJ(g_ipj, text, sizeof text) != 0 || !text[0])
        state.SkipWithError("reading or writing failed");
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_strings.size()));
}
BENCHMARK(BM_EsriReadWrite)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

void BM_ProjReadWrite(benchmark::State &state) {
  for (auto _ : state) {
    for (const std::string &s : g_strings) {
      size_t n = esri_peer::ReadWrite(s);
      if (n == 0) state.SkipWithError("PROJ failed");
      benchmark::DoNotOptimize(n);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_strings.size()));
}
BENCHMARK(BM_ProjReadWrite)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

void BenchSetUp() {
  // The installation's tables as the build writes them.
  setenv("QUARLEX2", ZOV_CS_USER_FOLDER, 1);
  g_ap = hCreateSharedAP("Benchmark", "1");
  g_strings = esri_peer::Strings({"EPSG:32633", "EPSG:3035", "EPSG:5070", "EPSG:27200", "EPSG:3395", "EPSG:28992",
                                  "EPSG:2056", "EPSG:3078", "EPSG:31287", "EPSG:26191", "EPSG:2066", "EPSG:5472",
                                  "ESRI:54030"});
  if (g_strings.size() != 13) Fail("PROJ has not all the systems");
  g_ipj = hCreat_IPJ(g_ap);
  if (!g_ipj) Fail("cannot create a system");
  char text[1040];
  for (const std::string &s : g_strings)
    if (sScanESRI_IPJ(g_ipj, s.c_str()) != 0 || sGetESRI_IPJ(g_ipj, text, sizeof text) != 0 || !text[0])
      Fail(("cannot read or write " + s).c_str());
}

void BenchTearDown() {
  Destr_IPJ(g_ipj);
  ClearHandles_AP(g_ap);
  ReleaseSharedAP(g_ap);
  esri_peer::Destroy();
}
