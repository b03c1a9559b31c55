// Affine warps against PROJ in the same run: sConvertArrayXYZ_WARP of a
// TRANS3 warp over 10^6 points beside proj_trans_generic of the same
// affine operation (+proj=affine with the warp's coefficients).  Both
// convert in place and start each round from the same copy of the points,
// so both time the copy too; the results are checked to agree.
#include <benchmark/benchmark.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "warp/warp.h"

namespace {

// The fitted warp and the PROJ operation made from its coefficients, both built in BenchSetUp.
AP *g_ap = nullptr;
WARP *g_warp = nullptr;
PJ_CONTEXT *g_context = nullptr;
PJ *g_proj = nullptr;
constexpr int32_t kPoints = 1000000;
// g_x and g_y keep the original points; both rows convert g_workX and g_workY in place.
std::vector<double> g_x, g_y, g_workX, g_workY;

void MakePoints() {
  g_x.resize(kPoints);
  g_y.resize(kPoints);
  uint64_t state = 88172645463325252ull;
  auto unit = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // state >> 11 is below 2^53, and scaling by 2^-52 gives [0, 2), so x lies in [500000, 700000)
    // and y in [6000000, 6200000).
    return static_cast<double>(state >> 11) * 0x1.0p-52;
  };
  for (int32_t i = 0; i < kPoints; ++i) {
    g_x[i] = 500000 + 100000 * unit();
    g_y[i] = 6000000 + 100000 * unit();
  }
  // Sizes the work buffers, which Restart then overwrites with memcpy.
  g_workX = g_x;
  g_workY = g_y;
}

void Restart() {
  std::memcpy(g_workX.data(), g_x.data(), sizeof(double) * kPoints);
  std::memcpy(g_workY.data(), g_y.data(), sizeof(double) * kPoints);
}

void BM_WarpAffine(benchmark::State &state) {
  for (auto _ : state) {
    // Inside the timed loop, so both rows time the copy as well as the conversion.
    Restart();
    if (sConvertArrayXYZ_WARP(g_warp, g_workX.data(), g_workY.data(), nullptr, kPoints) != 0)
      state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(g_workX.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_WarpAffine)->Unit(benchmark::kMillisecond);

void BM_ProjAffine(benchmark::State &state) {
  for (auto _ : state) {
    Restart();
    // Converts only x and y, each with a stride of one double; a null z and t with zero counts
    // leave those out. The return is the count of points converted.
    size_t done = proj_trans_generic(g_proj, PJ_FWD, g_workX.data(), sizeof(double), kPoints, g_workY.data(),
                                     sizeof(double), kPoints, nullptr, 0, 0, nullptr, 0, 0);
    if (done != static_cast<size_t>(kPoints)) state.SkipWithError("PROJ converted fewer points");
    benchmark::DoNotOptimize(g_workX.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ProjAffine)->Unit(benchmark::kMillisecond);

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("Benchmark", "1");
  MakePoints();
  // An affine warp fitted to five points: a turn, scales and a shift.
  const WARP_POINT points[] = {{500000, 6000000, 10, 20},
                               {600000, 6000000, 99990, 1020},
                               {600000, 6100000, 98990, 100010},
                               {500000, 6100000, -990, 99010},
                               {550000, 6050000, 49510, 50015}};
  g_warp = hCreat_WARP(g_ap, warp_type::TRANS3, 5, points);
  if (!g_warp) {
    std::fprintf(stderr, "cannot fit the warp\n");
    std::abort();
  }
  // Xcoef and Ycoef are placed as xoff, s11, s12 and yoff, s21, s22; %.17g prints each double with
  // enough digits to read back the same value.
  const WARP_RECORD &r = g_warp->record;
  char definition[512];
  std::snprintf(definition, sizeof definition,
                "+proj=affine +xoff=%.17g +s11=%.17g +s12=%.17g +yoff=%.17g +s21=%.17g +s22=%.17g", r.Xcoef[0],
                r.Xcoef[1], r.Xcoef[2], r.Ycoef[0], r.Ycoef[1], r.Ycoef[2]);
  g_context = proj_context_create();
  g_proj = proj_create(g_context, definition);
  if (!g_proj) {
    std::fprintf(stderr, "PROJ refused %s\n", definition);
    std::abort();
  }
  // Both give the same points.
  std::vector<double> ox(g_x.begin(), g_x.begin() + 1000), oy(g_y.begin(), g_y.begin() + 1000);
  std::vector<double> px = ox, py = oy;
  // Before any timing, the first 1000 points are converted both ways and the program aborts if any
  // coordinate differs by more than 1e-6.
  sConvertArrayXYZ_WARP(g_warp, ox.data(), oy.data(), nullptr, 1000);
  proj_trans_generic(g_proj, PJ_FWD, px.data(), sizeof(double), 1000, py.data(), sizeof(double), 1000, nullptr, 0,
                     0, nullptr, 0, 0);
  for (int i = 0; i < 1000; ++i)
    if (std::fabs(ox[i] - px[i]) > 1e-6 || std::fabs(oy[i] - py[i]) > 1e-6) {
      std::fprintf(stderr, "PROJ and the warp disagree at point %d: %.17g %.17g against %.17g %.17g\n", i, ox[i],
                   oy[i], px[i], py[i]);
      std::abort();
    }
}

void BenchTearDown() {
  // The PJ is destroyed before the context it was created in.
  proj_destroy(g_proj);
  proj_context_destroy(g_context);
  Destr_WARP(g_warp);
  ReleaseSharedAP(g_ap);
}
