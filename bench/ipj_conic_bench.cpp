// Conic, polyconic and Mercator arrays against PROJ in the same run: per
// method 10^6 points forward through sLL2PCSArray_IPJ, then back through
// sPCS2LLArray_IPJ, beside proj_trans_generic of PROJ's lcc, aea, eqdc,
// poly and merc with the same ellipsoid and parameters.  Every round starts
// from the same copy of the points (degrees for ours, radians for PROJ, as
// each takes them); the two are checked to agree before timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "ipj/ipj.h"
#include "ipj_conic_peer.h"

namespace {

constexpr int32_t kPoints = 1000000;
constexpr double kDegree = 0.017453292519943295;
// Fills def.Dx and the parameter slots that a method leaves without a value.
constexpr double N = -1.0e32;
constexpr double kGRS80 = 0.0818191910428158;  // eccentricity

// One method on GRS 80 around 96 degrees west, where every one of them
// covers the points (20 to 70 degrees north, 30 degrees either side).
struct Method {
  // type becomes ProjType and parameters are copied into IPJDEF; proj is the PROJ string without
  // its ellipsoid, which BenchSetUp puts in front.
  const char *name;
  int32_t type;
  double parameters[8];
  const char *proj;
};

// Row order fixes each method's index, and the indices in the ZOV_METHOD_BENCHMARKS lines below
// must follow it.
const Method kMethods[] = {
    {"LCC2",
     3,
     {33, 45, 23, -96, N, 1000000, 0, N},
     "+proj=lcc +lat_1=33 +lat_2=45 +lat_0=23 +lon_0=-96 +x_0=1000000 +y_0=0"},
    {"AEAC",
     5,
     {29.5, 45.5, 23, -96, N, 0, 0, N},
     "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=23 +lon_0=-96 +x_0=0 +y_0=0"},
    {"EC", 6, {20, 60, 40, -96, N, 0, 0, N}, "+proj=eqdc +lat_1=20 +lat_2=60 +lat_0=40 +lon_0=-96 +x_0=0 +y_0=0"},
    {"POLY", 7, {30, -96, N, N, N, 500000, 0, N}, "+proj=poly +lat_0=30 +lon_0=-96 +x_0=500000 +y_0=0"},
    {"MERC1", 8, {0, -96, N, N, 1.0, 0, 0, N}, "+proj=merc +lat_ts=0 +lon_0=-96 +x_0=0 +y_0=0"},
};
// Five methods; this count sizes g_prepared.
constexpr int kCount = static_cast<int>(std::size(kMethods));

AP *g_ap = nullptr;
struct Prepared {
  IPJ *forward = nullptr, *inverse = nullptr;
  ipj_conic_peer::Operation *peer = nullptr;
  std::vector<double> east, north;  // the points' grid coordinates
};
// One entry per method, filled in BenchSetUp and freed in BenchTearDown; all methods share the
// same points.
Prepared g_prepared[kCount];
// Degrees for ours, radians for PROJ, and the scratch pair that each round converts in place.
std::vector<double> g_lon, g_lat, g_lonRad, g_latRad, g_x, g_y;

// Refills the scratch buffers each round, since every conversion overwrites them.
void Copy(const std::vector<double> &x, const std::vector<double> &y) {
  std::memcpy(g_x.data(), x.data(), sizeof(double) * kPoints);
  std::memcpy(g_y.data(), y.data(), sizeof(double) * kPoints);
}

// Called once after the loop; it reports 10^6 points per iteration.
void Finish(benchmark::State &state) {
  benchmark::DoNotOptimize(g_x.data());
  benchmark::ClobberMemory();
  state.SetItemsProcessed(state.iterations() * kPoints);
}

// method indexes both kMethods and g_prepared.
void BM_Forward(benchmark::State &state, int method) {
  for (auto _ : state) {
    Copy(g_lon, g_lat);
    if (sLL2PCSArray_IPJ(g_prepared[method].forward, g_x.data(), g_y.data(), kPoints) != 0)
      state.SkipWithError("forward failed");
  }
  Finish(state);
}

void BM_ProjForward(benchmark::State &state, int method) {
  for (auto _ : state) {
    Copy(g_lonRad, g_latRad);
    if (ipj_conic_peer::Forward(g_prepared[method].peer, g_x.data(), g_y.data(), kPoints) !=
        static_cast<size_t>(kPoints))
      state.SkipWithError("PROJ converted fewer points");
  }
  Finish(state);
}

void BM_Inverse(benchmark::State &state, int method) {
  for (auto _ : state) {
    Copy(g_prepared[method].east, g_prepared[method].north);
    if (sPCS2LLArray_IPJ(g_prepared[method].inverse, g_x.data(), g_y.data(), kPoints) != 0)
      state.SkipWithError("inverse failed");
  }
  Finish(state);
}

void BM_ProjInverse(benchmark::State &state, int method) {
  for (auto _ : state) {
    // PROJ also inverts our grid coordinates; the set-up check keeps its own within 0.003 m of
    // them on the first 1000 points.
    Copy(g_prepared[method].east, g_prepared[method].north);
    if (ipj_conic_peer::Inverse(g_prepared[method].peer, g_x.data(), g_y.data(), kPoints) !=
        static_cast<size_t>(kPoints))
      state.SkipWithError("PROJ converted fewer points");
  }
  Finish(state);
}

// Registers four benchmarks per method, with names such as BM_Forward/LCC2 and
// BM_ProjInverse/LCC2.
#define ZOV_METHOD_BENCHMARKS(name, index)                                       \
  BENCHMARK_CAPTURE(BM_Forward, name, index)->Unit(benchmark::kMillisecond);     \
  BENCHMARK_CAPTURE(BM_ProjForward, name, index)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BM_Inverse, name, index)->Unit(benchmark::kMillisecond);     \
  BENCHMARK_CAPTURE(BM_ProjInverse, name, index)->Unit(benchmark::kMillisecond)
ZOV_METHOD_BENCHMARKS(LCC2, 0);
ZOV_METHOD_BENCHMARKS(AEAC, 1);
ZOV_METHOD_BENCHMARKS(EC, 2);
ZOV_METHOD_BENCHMARKS(POLY, 3);
ZOV_METHOD_BENCHMARKS(MERC1, 4);

// Prints the method and the problem, then aborts the whole program.
[[noreturn]] void Fail(const char *method, const char *what) {
  std::fprintf(stderr, "%s: %s\n", method, what);
  std::abort();
}

// Builds one system for a method on GRS 80 with radius 6378137; BenchSetUp passes 2 for the
// forward system and 1 for the inverse, and any failure aborts with the method's name.
IPJ *System(const Method &m, int16_t direction) {
  IPJDEF def{};
  def.Radius = 6378137.0;
  def.Eccentricity = kGRS80;
  def.Dx = N;
  def.ScaleAdjust = 1.0;
  def.Units.Scale = 1.0;
  def.ProjType = m.type;
  std::memcpy(def.Parameters, m.parameters, sizeof m.parameters);
  IPJ *ipj = hCreat_IPJ(g_ap);
  if (!ipj) Fail(m.name, "cannot create the system");
  SetDef_IPJ(ipj, &def);
  if (sInitProj_IPJ(ipj, direction) != 0) Fail(m.name, "cannot prepare the method");
  return ipj;
}

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("Benchmark", "1");
  // Xorshift64 with a fixed seed, so every run draws the same points; each draw is a value in [0,
  // 1).
  uint64_t seed = 88172645463325252ull;
  auto unit = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<double>(seed >> 11) * 0x1.0p-53;
  };
  for (auto *v : {&g_lon, &g_lat, &g_lonRad, &g_latRad, &g_x, &g_y}) v->resize(kPoints);
  for (int32_t i = 0; i < kPoints; ++i) {
    // Longitudes run from -126 to -66, 30 degrees either side of -96, and latitudes from 20 to 70.
    g_lon[i] = -126.0 + 60.0 * unit();
    g_lat[i] = 20.0 + 50.0 * unit();
    g_lonRad[i] = g_lon[i] * kDegree;
    g_latRad[i] = g_lat[i] * kDegree;
  }
  for (int k = 0; k < kCount; ++k) {
    const Method &m = kMethods[k];
    Prepared &p = g_prepared[k];
    p.forward = System(m, 2);
    p.inverse = System(m, 1);
    char ellipsoid[96];
    // es is printed with 17 significant digits, so PROJ reads back the same double as kGRS80
    // squared; 96 bytes are enough for the prefix.
    std::snprintf(ellipsoid, sizeof ellipsoid, "+a=6378137 +es=%.17g ", kGRS80 * kGRS80);
    p.peer = ipj_conic_peer::Create(ellipsoid + std::string(m.proj));
    if (!p.peer) Fail(m.name, "PROJ refused the operation");
    p.east = g_lon;
    p.north = g_lat;
    // Our forward of every point becomes this method's inverse input.
    if (sLL2PCSArray_IPJ(p.forward, p.east.data(), p.north.data(), kPoints) != 0) Fail(m.name, "forward failed");
    // Both give the same points.
    std::vector<double> px(g_lonRad.begin(), g_lonRad.begin() + 1000), py(g_latRad.begin(), g_latRad.begin() + 1000);
    // Only the first 1000 points are compared, within 0.003 m; a larger gap aborts the run.
    ipj_conic_peer::Forward(p.peer, px.data(), py.data(), 1000);
    for (int i = 0; i < 1000; ++i)
      if (std::hypot(px[i] - p.east[i], py[i] - p.north[i]) > 0.003) Fail(m.name, "PROJ and the method disagree");
  }
}

void BenchTearDown() {
  // Destroys each method's two systems and its PROJ operation.
  for (Prepared &p : g_prepared) {
    Destr_IPJ(p.forward);
    Destr_IPJ(p.inverse);
    ipj_conic_peer::Destroy(p.peer);
  }
  ReleaseSharedAP(g_ap);
}
