// The transform against PROJ in the same run: 10^6 points from a transverse
// Mercator zone on one datum to another zone on WGS 84 through a
// seven-parameter change (sConvertArrayXYZ_PJ), beside proj_trans_generic
// of the same pipeline (tmerc +approx, cart, helmert, cart, tmerc +approx).
// Each round starts from the same copy of the points; the results are
// checked to agree before timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "pj/pj.h"
#include "pj_peer.h"

namespace {

constexpr int32_t kPoints = 1000000;
constexpr double kArcSecond = 4.84813681109536e-06;
AP *g_ap = nullptr;
IPJ *g_in = nullptr;
IPJ *g_out = nullptr;
PJ *g_pj = nullptr;
std::vector<double> g_east, g_north, g_x, g_y, g_z;

void Copy() {
  std::memcpy(g_x.data(), g_east.data(), sizeof(double) * kPoints);
  std::memcpy(g_y.data(), g_north.data(), sizeof(double) * kPoints);
}

void BM_TransformSevenParameters(benchmark::State &state) {
  for (auto _ : state) {
    Copy();
    if (sConvertArrayXYZ_PJ(g_pj, g_x.data(), g_y.data(), nullptr, kPoints) != 0)
      state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(g_x.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_TransformSevenParameters)->Unit(benchmark::kMillisecond);

void BM_ProjPipelineSevenParameters(benchmark::State &state) {
  for (auto _ : state) {
    Copy();
    std::memset(g_z.data(), 0, sizeof(double) * kPoints);
    if (pj_peer::Forward(g_x.data(), g_y.data(), g_z.data(), kPoints) != static_cast<size_t>(kPoints))
      state.SkipWithError("PROJ converted fewer points");
    benchmark::DoNotOptimize(g_x.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ProjPipelineSevenParameters)->Unit(benchmark::kMillisecond);

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

IPJ *TransverseMercator(double a, double e, double lon0) {
  IPJDEF def{};
  std::strcpy(def.Datum, a == 6378137.0 ? "WGS 84" : "Clarke datum");
  def.Radius = a;
  def.Eccentricity = e;
  def.Dx = -1.0e32;
  def.ScaleAdjust = 1.0;
  std::strcpy(def.Units.Name, "m");
  def.Units.Scale = 1.0;
  def.ProjType = 11;
  const double parameters[8] = {0.0, lon0, -1.0e32, -1.0e32, 0.9996, 500000.0, 0.0, -1.0e32};
  std::memcpy(def.Parameters, parameters, sizeof parameters);
  IPJ *ipj = hCreat_IPJ(g_ap);
  if (!ipj) Fail("cannot create a system");
  SetDef_IPJ(ipj, &def);
  return ipj;
}

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("Benchmark", "1");
  const double clarkeE = std::sqrt(0.006768657997291);
  g_in = TransverseMercator(6378206.4, clarkeE, 27.0);
  IPJDEF def;
  GetDef_IPJ(g_in, &def);
  std::strcpy(def.DatumTrf, "Seven");
  def.Dx = -120.5;
  def.Dy = 75.25;
  def.Dz = 180.75;
  def.Rx = 1.5 * kArcSecond;
  def.Ry = -0.75 * kArcSecond;
  def.Rz = 2.25 * kArcSecond;
  def.ScaleAdjust = 1.0 + 3.5e-6;
  SetDef_IPJ(g_in, &def);
  g_out = TransverseMercator(6378137.0, 0.0818191908426215, 24.0);
  g_pj = hCreatFromIPJ_PJ(g_ap, g_in, g_out);
  if (!g_pj) Fail("cannot create the transform");
  if (!pj_peer::Create("+proj=pipeline +step +inv +proj=tmerc +approx +lat_0=0 +lon_0=27 +k=0.9996 +x_0=500000"
                       " +y_0=0 +a=6378206.4 +es=0.006768657997291 +step +proj=cart +a=6378206.4"
                       " +es=0.006768657997291 +step +proj=helmert +x=-120.5 +y=75.25 +z=180.75 +rx=1.5"
                       " +ry=-0.75 +rz=2.25 +s=3.5 +convention=position_vector +step +inv +proj=cart"
                       " +ellps=WGS84 +step +proj=tmerc +approx +lat_0=0 +lon_0=24 +k=0.9996 +x_0=500000"
                       " +y_0=0 +ellps=WGS84"))
    Fail("PROJ refused the pipeline");
  uint64_t seed = 88172645463325252ull;
  auto unit = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<double>(seed >> 11) * 0x1.0p-53;
  };
  for (auto *v : {&g_east, &g_north, &g_x, &g_y, &g_z}) v->resize(kPoints);
  // Within 3 degrees of both central meridians.
  for (int32_t i = 0; i < kPoints; ++i) {
    g_east[i] = 330000.0 + 170000.0 * unit();
    g_north[i] = 1000000.0 + 7000000.0 * unit();
  }
  // Both give the same points.
  Copy();
  std::vector<double> px(g_east.begin(), g_east.begin() + 1000), py(g_north.begin(), g_north.begin() + 1000),
      pz(1000, 0.0);
  if (sConvertArrayXYZ_PJ(g_pj, g_x.data(), g_y.data(), nullptr, 1000) != 0) Fail("conversion failed");
  pj_peer::Forward(px.data(), py.data(), pz.data(), 1000);
  for (int i = 0; i < 1000; ++i)
    if (std::hypot(px[i] - g_x[i], py[i] - g_y[i]) > 0.01) Fail("PROJ and the transform disagree");
}

void BenchTearDown() {
  Destr_PJ(g_pj);
  Destr_IPJ(g_in);
  Destr_IPJ(g_out);
  pj_peer::Destroy();
  ReleaseSharedAP(g_ap);
}
