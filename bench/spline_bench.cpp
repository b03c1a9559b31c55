// Interpolation of vectors against GSL in the same run: sSpline_VV with the
// linear, cubic spline and Akima kernels on 10^5 data points and 10^6
// equally spaced outputs, beside gsl_spline of type linear, cspline and
// akima with an accelerator on the same points.  Both sides build their
// spline (checks and coefficients included) in every iteration.
#include <benchmark/benchmark.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_spline.h>

#include <cstdint>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "gs/gs.h"
#include "mm/mm.h"
#include "vv/vv.h"
#include "vv/vv_interp.h"

namespace {

constexpr int32_t kData = 100000;
constexpr int32_t kOutputs = 1000000;

AP *g_ap = nullptr;
bool g_ownManager = false;
std::vector<double> g_x, g_y;
double g_x0 = 0, g_dx = 0;

void MakeData() {
  g_x.resize(kData);
  g_y.resize(kData);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto unit = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  };
  double at = 0, level = 0;
  for (int32_t i = 0; i < kData; ++i) {
    at += 0.2 + 1.6 * unit();
    level += unit() - 0.5;
    g_x[i] = at;
    g_y[i] = level;
  }
  g_x0 = g_x.front();
  g_dx = (g_x.back() - g_x.front()) / (kOutputs - 1) * (1 - 1e-12);
}

VV *FromValues(const std::vector<double> &values) {
  VV *vv = hCreat_VV(g_ap, kDouble_GS, static_cast<int32_t>(values.size()));
  Setr_VV(vv, 0, static_cast<int32_t>(values.size()), values.data(), kDouble_GS);
  return vv;
}

void BM_Spline(benchmark::State &state) {
  const auto method = static_cast<int32_t>(state.range(0));
  VV *x = FromValues(g_x);
  VV *y = FromValues(g_y);
  VV *out = hCreat_VV(g_ap, kDouble_GS, 0);
  for (auto _ : state) {
    if (sSpline_VV(x, y, out, kOutputs, g_x0, g_dx, 0, 0, method) != 0) state.SkipWithError("sSpline_VV failed");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kOutputs);
  Destr_VV(out);
  Destr_VV(y);
  Destr_VV(x);
}

void BM_Gsl(benchmark::State &state) {
  const gsl_interp_type *types[] = {gsl_interp_linear, gsl_interp_cspline, gsl_interp_akima};
  const gsl_interp_type *type = types[state.range(0)];
  std::vector<double> out(kOutputs);
  for (auto _ : state) {
    gsl_spline *spline = gsl_spline_alloc(type, kData);
    gsl_interp_accel *accel = gsl_interp_accel_alloc();
    gsl_spline_init(spline, g_x.data(), g_y.data(), kData);
    for (int32_t k = 0; k < kOutputs; ++k) out[k] = gsl_spline_eval(spline, k * g_dx + g_x0, accel);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    gsl_interp_accel_free(accel);
    gsl_spline_free(spline);
  }
  state.SetItemsProcessed(state.iterations() * kOutputs);
}

BENCHMARK(BM_Spline)->ArgName("linear")->Arg(kSplineLinear_VV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gsl)->ArgName("linear")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spline)->ArgName("cubic")->Arg(kSplineCubic_VV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gsl)->ArgName("cspline")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spline)->ArgName("akima")->Arg(kSplineAkima_VV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gsl)->ArgName("akima")->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("Benchmark", "1");
  if (g_ap && !g_ap->mm) {
    g_ap->mm = hCreat_MM(g_ap, 1);
    g_ownManager = true;
  }
  gsl_set_error_handler_off();
  MakeData();
}

void BenchTearDown() {
  if (g_ownManager) {
    Destr_MM(g_ap->mm);
    g_ap->mm = nullptr;
  }
  ReleaseSharedAP(g_ap);
}
