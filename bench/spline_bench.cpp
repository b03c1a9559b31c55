// Interpolation of vectors against GSL in the same run: sSpline_VV with the
// linear, cubic spline and Akima kernels on 10^5 data points and 10^6
// equally spaced outputs, beside gsl_spline of type linear, cspline and
// akima with an accelerator on the same points.  Both sides build their
// spline (checks and coefficients included) in every iteration.
//
// The second argument, first_call, says how the output storage is had:
//   0  warm calls: the output of the previous iteration is written again;
//   1  first calls: each iteration writes into output storage made for it
//      and gives it back afterwards, a new memory-based vector on our side
//      and a new array on GSL's, so page faults and unmapping are timed;
//   2  (ours only) as 1, with a new vector in memory-manager blocks.
#include <benchmark/benchmark.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_spline.h>

#include <cstdint>
#include <memory>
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

// A new Double output vector, memory based unless inBlocks.
VV *NewOutput(bool inBlocks) {
  VV *vv = hCreat_VV(g_ap, kDouble_GS, 0);
  if (vv && !inBlocks && sMakeMemBased_VV(vv) != 0) {
    Destr_VV(vv);
    return nullptr;
  }
  return vv;
}

void BM_Spline(benchmark::State &state) {
  const auto method = static_cast<int32_t>(state.range(0));
  const auto firstCall = state.range(1);
  VV *x = FromValues(g_x);
  VV *y = FromValues(g_y);
  VV *out = firstCall ? nullptr : hCreat_VV(g_ap, kDouble_GS, 0);
  for (auto _ : state) {
    VV *to = firstCall ? NewOutput(firstCall == 2) : out;
    if (!to || sSpline_VV(x, y, to, kOutputs, g_x0, g_dx, 0, 0, method) != 0) {
      state.SkipWithError("sSpline_VV failed");
      break;
    }
    benchmark::ClobberMemory();
    if (firstCall) Destr_VV(to);
  }
  state.SetItemsProcessed(state.iterations() * kOutputs);
  if (out) Destr_VV(out);
  Destr_VV(y);
  Destr_VV(x);
}

void BM_Gsl(benchmark::State &state) {
  const gsl_interp_type *types[] = {gsl_interp_linear, gsl_interp_cspline, gsl_interp_akima};
  const gsl_interp_type *type = types[state.range(0)];
  const bool fresh = state.range(1) != 0;
  std::unique_ptr<double[]> out(fresh ? nullptr : new double[kOutputs]);
  for (auto _ : state) {
    std::unique_ptr<double[]> made(fresh ? new double[kOutputs] : nullptr);
    double *to = fresh ? made.get() : out.get();
    gsl_spline *spline = gsl_spline_alloc(type, kData);
    gsl_interp_accel *accel = gsl_interp_accel_alloc();
    gsl_spline_init(spline, g_x.data(), g_y.data(), kData);
    for (int32_t k = 0; k < kOutputs; ++k) to[k] = gsl_spline_eval(spline, k * g_dx + g_x0, accel);
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
    gsl_interp_accel_free(accel);
    gsl_spline_free(spline);
  }
  state.SetItemsProcessed(state.iterations() * kOutputs);
}

// Each kernel beside its GSL peer, first calls then warm calls.
BENCHMARK(BM_Spline)
    ->ArgNames({"linear", "first_call"})
    ->Args({kSplineLinear_VV, 1})
    ->Args({kSplineLinear_VV, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gsl)->ArgNames({"linear", "first_call"})->Args({0, 1})->Args({0, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spline)
    ->ArgNames({"cubic", "first_call"})
    ->Args({kSplineCubic_VV, 1})
    ->Args({kSplineCubic_VV, 0})
    ->Args({kSplineCubic_VV, 2})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gsl)->ArgNames({"cspline", "first_call"})->Args({1, 1})->Args({1, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spline)
    ->ArgNames({"akima", "first_call"})
    ->Args({kSplineAkima_VV, 1})
    ->Args({kSplineAkima_VV, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gsl)->ArgNames({"akima", "first_call"})->Args({2, 1})->Args({2, 0})->Unit(benchmark::kMillisecond);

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
