// Trend surfaces against numpy in the same run: Next_TR on 10^6 points and
// sCoef_TR of order 3, beside numpy.linalg.lstsq fitting the same points
// (read from a file this program writes) on the design matrix of the same
// ten terms.  python times itself (best of 3) and reports the time of the
// lstsq call alone and with the building of the design matrix; its
// coefficients are checked against ours.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "tr/tr.h"

namespace {

AP *g_ap = nullptr;
constexpr int32_t kPoints = 1000000;
// x, y, z of every point: x and y in [-1, 1), z a cubic with noise.
std::vector<double> g_points;

void MakePoints() {
  g_points.resize(3 * static_cast<size_t>(kPoints));
  uint64_t state = 88172645463325252ull;
  auto unit = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<double>(state >> 11) * 0x1.0p-52 - 1.0;
  };
  for (int32_t i = 0; i < kPoints; ++i) {
    double x = unit(), y = unit();
    g_points[3 * i] = x;
    g_points[3 * i + 1] = y;
    g_points[3 * i + 2] = 50 + 3 * x - 2 * y + x * x * y - y * y * y + 0.01 * unit();
  }
}

double g_ours[10];

void BM_Trend(benchmark::State &state) {
  auto order = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    TR *trend = hCreat_TR(g_ap, order);
    const double *p = g_points.data();
    for (int32_t i = 0; i < kPoints; ++i, p += 3) Next_TR(trend, p[0], p[1], p[2]);
    if (sCoef_TR(trend, g_ours) != 0) state.SkipWithError("singular");
    benchmark::DoNotOptimize(g_ours);
    Destr_TR(trend);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

struct NumpyFigures {
  bool ran = false;
  double lstsq = -1, withDesign = -1, maxRelative = -1;
};
NumpyFigures g_numpy;

void RunNumpy() {
  g_numpy.ran = true;
  std::string folder = std::filesystem::temp_directory_path() / ("tr_bench_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  std::string file = folder + "/points.bin";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char *>(g_points.data()),
             static_cast<std::streamsize>(g_points.size() * sizeof(double)));
  const char *script = R"(
import sys, time, numpy as np
p = np.fromfile(sys.argv[1], dtype='<f8').reshape(-1, 3)
x, y, z = p[:, 0], p[:, 1], p[:, 2]
def design():
    return np.column_stack([np.ones_like(x), x, y, x*x, x*y, y*y, x**3, x*x*y, x*y*y, y**3])
best_all = best_fit = 1e9
for _ in range(3):
    t0 = time.perf_counter(); a = design(); t1 = time.perf_counter()
    c = np.linalg.lstsq(a, z, rcond=None)[0]; t2 = time.perf_counter()
    best_all = min(best_all, t2 - t0); best_fit = min(best_fit, t2 - t1)
print(best_fit, best_all, *c)
)";
  std::string output;
  bool ok = RunProgram({"/usr/bin/python3", "-c", script, file}, {"PATH=/usr/bin:/bin"}, &output);
  std::filesystem::remove_all(folder);
  double values[12];
  const char *at = output.c_str();
  int used = 0;
  for (double &value : values) {
    if (!ok || std::sscanf(at, "%lf%n", &value, &used) != 1) return;
    at += used;
  }
  g_numpy.lstsq = values[0];
  g_numpy.withDesign = values[1];
  // Our coefficients from a fit of the same points.
  TR *trend = hCreat_TR(g_ap, 3);
  const double *p = g_points.data();
  for (int32_t i = 0; i < kPoints; ++i, p += 3) Next_TR(trend, p[0], p[1], p[2]);
  double ours[10];
  if (sCoef_TR(trend, ours) == 0) {
    // Measured against the largest coefficient: terms the data do not
    // hold fit to near zero, where a relative figure means nothing.
    double scale = 0, difference = 0;
    for (int i = 0; i < 10; ++i) {
      scale = std::max(scale, std::fabs(values[2 + i]));
      difference = std::max(difference, std::fabs(ours[i] - values[2 + i]));
    }
    g_numpy.maxRelative = difference / scale;
  }
  Destr_TR(trend);
}

void BM_Numpy(benchmark::State &state, bool withDesign) {
  if (!g_numpy.ran) RunNumpy();
  double seconds = withDesign ? g_numpy.withDesign : g_numpy.lstsq;
  if (seconds < 0) {
    state.SkipWithError("numpy not run");
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state) state.SetIterationTime(seconds);
  state.SetItemsProcessed(state.iterations() * kPoints);
  // Largest difference of numpy's coefficients from ours, relative to the
  // largest coefficient.
  state.counters["max_rel_diff"] = g_numpy.maxRelative;
}

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("Benchmark", "1");
  MakePoints();
  for (int order = 0; order <= 3; ++order)
    benchmark::RegisterBenchmark("Next_TR+sCoef_TR", BM_Trend)->Arg(order)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("numpy.lstsq/order:3", BM_Numpy, false)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("numpy.design+lstsq/order:3", BM_Numpy, true)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

void BenchTearDown() { ReleaseSharedAP(g_ap); }
