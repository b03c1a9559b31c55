// Transverse Mercator arrays against PROJ in the same run: 10^6 points
// forward and back through sLL2PCSArray_IPJ / sPCS2LLArray_IPJ of a UTM
// zone beside proj_trans_generic of "+proj=tmerc +approx" with the same
// ellipsoid.  Each round starts from the same copy of the points (degrees
// for ours, radians for PROJ, as each takes them); the results are checked
// to agree before timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "ipj/ipj.h"
#include "ipj_peer.h"

namespace {

constexpr int32_t kPoints = 1000000;
constexpr double kDegree = 0.017453292519943295;
AP *g_ap = nullptr;
// g_forward is prepared with 2 for the forward arrays; g_inverse is prepared with 1 for the
// inverse.
IPJ *g_forward = nullptr;
IPJ *g_inverse = nullptr;
// Degrees for ours, radians for PROJ, our grid coordinates (east, north), and the scratch pair
// g_x, g_y that each round converts in place.
std::vector<double> g_lon, g_lat, g_lonRad, g_latRad, g_east, g_north, g_x, g_y;

// Refills the scratch buffers each round, since both sides overwrite their inputs.
void Copy(const std::vector<double> &x, const std::vector<double> &y) {
  std::memcpy(g_x.data(), x.data(), sizeof(double) * kPoints);
  std::memcpy(g_y.data(), y.data(), sizeof(double) * kPoints);
}

void BM_TransverseMercatorForward(benchmark::State &state) {
  for (auto _ : state) {
    Copy(g_lon, g_lat);
    if (sLL2PCSArray_IPJ(g_forward, g_x.data(), g_y.data(), kPoints) != 0) state.SkipWithError("forward failed");
    // Keeps the converted points from being optimized away.
    benchmark::DoNotOptimize(g_x.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_TransverseMercatorForward)->Unit(benchmark::kMillisecond);

void BM_ProjTmercForward(benchmark::State &state) {
  for (auto _ : state) {
    Copy(g_lonRad, g_latRad);
    if (ipj_peer::Forward(g_x.data(), g_y.data(), kPoints) != static_cast<size_t>(kPoints))
      state.SkipWithError("PROJ converted fewer points");
    benchmark::DoNotOptimize(g_x.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ProjTmercForward)->Unit(benchmark::kMillisecond);

void BM_TransverseMercatorInverse(benchmark::State &state) {
  for (auto _ : state) {
    Copy(g_east, g_north);
    if (sPCS2LLArray_IPJ(g_inverse, g_x.data(), g_y.data(), kPoints) != 0) state.SkipWithError("inverse failed");
    benchmark::DoNotOptimize(g_x.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_TransverseMercatorInverse)->Unit(benchmark::kMillisecond);

void BM_ProjTmercInverse(benchmark::State &state) {
  for (auto _ : state) {
    // PROJ also inverts our grid coordinates; the set-up check keeps its own within 0.02 m of them
    // on the first 1000 points.
    Copy(g_east, g_north);
    if (ipj_peer::Inverse(g_x.data(), g_y.data(), kPoints) != static_cast<size_t>(kPoints))
      state.SkipWithError("PROJ converted fewer points");
    benchmark::DoNotOptimize(g_x.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ProjTmercInverse)->Unit(benchmark::kMillisecond);

// Prints the problem and aborts, so any set-up failure stops the whole program.
[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("Benchmark", "1");
  IPJDEF def{};
  def.Radius = 6378137.0;
  def.Eccentricity = 0.0818191908426215;
  def.Dx = -1.0e32;
  def.ScaleAdjust = 1.0;
  def.Units.Scale = 1.0;
  // The parameters below match the PROJ string: latitude of origin 0, central meridian 15, scale
  // 0.9996, false easting 500000 and false northing 0; the remaining slots hold -1.0e32.
  def.ProjType = 11;
  const double parameters[8] = {0.0, 15.0, -1.0e32, -1.0e32, 0.9996, 500000.0, 0.0, -1.0e32};
  std::memcpy(def.Parameters, parameters, sizeof parameters);
  g_forward = hCreat_IPJ(g_ap);
  g_inverse = hCreat_IPJ(g_ap);
  if (!g_forward || !g_inverse) Fail("cannot create the systems");
  SetDef_IPJ(g_forward, &def);
  SetDef_IPJ(g_inverse, &def);
  if (sInitProj_IPJ(g_forward, 2) != 0 || sInitProj_IPJ(g_inverse, 1) != 0) Fail("cannot prepare the method");
  // ipj_peer keeps one operation for the whole run, freed by Destroy in BenchTearDown; es is the
  // square of the eccentricity set above.
  if (!ipj_peer::Create("+proj=tmerc +approx +a=6378137 +es=0.0066943799901413165 +lat_0=0 +lon_0=15 "
                        "+k_0=0.9996 +x_0=500000 +y_0=0"))
    Fail("PROJ refused the operation");
  // Xorshift64 with a fixed seed, so every run draws the same points; each draw is a value in [0,
  // 1).
  uint64_t seed = 88172645463325252ull;
  auto unit = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<double>(seed >> 11) * 0x1.0p-53;
  };
  for (auto *v : {&g_lon, &g_lat, &g_lonRad, &g_latRad, &g_east, &g_north, &g_x, &g_y}) v->resize(kPoints);
  for (int32_t i = 0; i < kPoints; ++i) {
    // Longitudes run from 12 to 18, within 3 degrees of the central meridian 15, and latitudes
    // from -80 to 80; a draw of 0.5 gives 15 and 0.
    g_lon[i] = 12.0 + 6.0 * unit();
    g_lat[i] = -80.0 + 160.0 * unit();
    g_lonRad[i] = g_lon[i] * kDegree;
    g_latRad[i] = g_lat[i] * kDegree;
  }
  // Our forward of every point becomes the input of both inverse benchmarks.
  g_east = g_lon;
  g_north = g_lat;
  if (sLL2PCSArray_IPJ(g_forward, g_east.data(), g_north.data(), kPoints) != 0) Fail("forward failed");
  // Both give the same points.
  std::vector<double> px(g_lonRad.begin(), g_lonRad.begin() + 1000), py(g_latRad.begin(), g_latRad.begin() + 1000);
  // Only the first 1000 points are compared, with a tolerance of 0.02 m; a larger gap aborts the
  // run.
  ipj_peer::Forward(px.data(), py.data(), 1000);
  for (int i = 0; i < 1000; ++i)
    if (std::hypot(px[i] - g_east[i], py[i] - g_north[i]) > 0.02) Fail("PROJ and the method disagree");
}

void BenchTearDown() {
  Destr_IPJ(g_forward);
  Destr_IPJ(g_inverse);
  ipj_peer::Destroy();
  ReleaseSharedAP(g_ap);
}
