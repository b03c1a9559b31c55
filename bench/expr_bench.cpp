// Vector forms of the expression functions on 10^6 doubles, with and
// without a mask, beside a plain std::transform over libm and numpy's
// ufuncs (with where= for the masked rows) in the same run.  numpy times
// itself (best of 5) and reports seconds per call, in processor time of its
// own process, to be read beside the CPU column of the other rows: on a
// shared machine wall time measures the neighbours.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_main.h"
#include "expr/expr.h"
#include "gs/gs.h"

namespace {

constexpr int32_t kN = 1000000;
constexpr double D = GS_R8DM;

// Arguments per function: a, b, c; a mask selecting about half.
std::vector<double> g_a, g_b, g_c, g_out;
std::vector<int32_t> g_mask;

void MakeData() {
  std::mt19937_64 random(20261213);
  std::uniform_real_distribution<double> value(-100.0, 100.0), base(0.1, 10.0), power(-3.0, 3.0);
  std::uniform_int_distribution<int> coin(0, 1), percent(0, 99);
  g_a.resize(kN);
  g_b.resize(kN);
  g_c.resize(kN);
  g_out.assign(kN, 0.0);
  g_mask.resize(kN);
  for (int32_t i = 0; i < kN; ++i) {
    g_a[i] = percent(random) == 0 ? D : value(random);
    g_b[i] = value(random);
    g_c[i] = base(random);
    g_mask[i] = coin(random);
  }
}

struct Function {
  const char *name;
  int args;
};

const Function kFunctions[] = {{"SIN", 1}, {"POW", 2}, {"ATAN2", 2}, {"DIV", 2}, {"CLIP", 3}};

// Arguments of a function: POW takes a positive base; DIV a divisor of at
// least 1 in magnitude; CLIP the bounds -50 and 50.
struct Arrays {
  std::vector<double> a, b, c;
};
Arrays g_args[5];

void MakeArguments() {
  for (int f = 0; f < 5; ++f) {
    Arrays &x = g_args[f];
    x.a = g_a;
    x.b = g_b;
    x.c.assign(kN, 50.0);
    if (std::string(kFunctions[f].name) == "POW") {
      for (int32_t i = 0; i < kN; ++i) x.a[i] = x.a[i] == D ? D : g_c[i];
      for (int32_t i = 0; i < kN; ++i) x.b[i] = g_b[i] / 33.4;
    }
    if (std::string(kFunctions[f].name) == "DIV")
      for (double &v : x.b) v = v >= 0 ? v + 1.0 : v - 1.0;
    if (std::string(kFunctions[f].name) == "CLIP") x.b.assign(kN, -50.0);
  }
}

void BM_Expr(benchmark::State &state, int f, bool masked) {
  const Arrays &x = g_args[f];
  const int32_t *mask = masked ? g_mask.data() : nullptr;
  const EXPR_FUNC &row = ExprVectorFuncs[lFindFunction_EXPR(kFunctions[f].name)];
  for (auto _ : state) {
    switch (kFunctions[f].args) {
      case 1:
        reinterpret_cast<EXPR_V1>(row.function)(x.a.data(), 0, g_out.data(), 0, mask, kN);
        break;
      case 2:
        reinterpret_cast<EXPR_V2>(row.function)(x.a.data(), 0, x.b.data(), 0, g_out.data(), 0, mask, kN);
        break;
      default:
        reinterpret_cast<EXPR_V3>(row.function)(x.a.data(), 0, x.b.data(), 0, x.c.data(), 0, g_out.data(), 0, mask,
                                                kN);
        break;
    }
    benchmark::DoNotOptimize(g_out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

// The plain loop: libm (or the bare arithmetic) over every element, or a
// select on the mask; no dummy handling.
template <typename F>
void Plain(const Arrays &x, bool masked, F f) {
  if (!masked) {
    std::transform(x.a.begin(), x.a.end(), x.b.begin(), g_out.begin(), [&](double a, double b) { return f(a, b); });
  } else {
    for (int32_t i = 0; i < kN; ++i)
      if (g_mask[i]) g_out[i] = f(x.a[i], x.b[i]);
  }
}

void BM_Transform(benchmark::State &state, int f, bool masked) {
  const Arrays &x = g_args[f];
  const std::string name = kFunctions[f].name;
  for (auto _ : state) {
    if (name == "SIN") Plain(x, masked, [](double a, double) { return std::sin(a); });
    if (name == "POW") Plain(x, masked, [](double a, double b) { return std::pow(a, b); });
    if (name == "ATAN2") Plain(x, masked, [](double a, double b) { return std::atan2(a, b); });
    if (name == "DIV")
      Plain(x, masked, [](double a, double b) {
        // Out-of-range values (the dummies) are held so that the bare
        // integer division stays defined.
        return static_cast<double>(static_cast<int32_t>(std::clamp(a, -2.0e9, 2.0e9)) / static_cast<int32_t>(b));
      });
    if (name == "CLIP") Plain(x, masked, [](double a, double) { return a > 50.0 ? 50.0 : a < -50.0 ? -50.0 : a; });
    benchmark::DoNotOptimize(g_out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

// CLIP's plain loop with its bounds read from their arrays, as the vector
// form must read them: the same memory traffic as the vector form (three
// arrays in, one out) against the plain row's one in, one out.
void BM_TransformBounds(benchmark::State &state, bool masked) {
  const Arrays &x = g_args[4];
  for (auto _ : state) {
    if (!masked) {
      for (int32_t i = 0; i < kN; ++i) {
        const double a = x.a[i], lo = x.b[i], hi = x.c[i];
        g_out[i] = a > hi ? hi : a < lo ? lo : a;
      }
    } else {
      for (int32_t i = 0; i < kN; ++i)
        if (g_mask[i]) {
          const double a = x.a[i], lo = x.b[i], hi = x.c[i];
          g_out[i] = a > hi ? hi : a < lo ? lo : a;
        }
    }
    benchmark::DoNotOptimize(g_out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

double g_numpy[5][2];
bool g_numpyRan = false;

void RunNumpy() {
  g_numpyRan = true;
  for (auto &row : g_numpy) row[0] = row[1] = -1;
  std::string folder =
      std::filesystem::temp_directory_path() / ("expr_bench_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  std::string file = folder + "/data.bin";
  {
    std::ofstream out(file, std::ios::binary);
    auto write = [&](const std::vector<double> &v) {
      out.write(reinterpret_cast<const char *>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(double)));
    };
    for (const Arrays &x : g_args) {
      write(x.a);
      write(x.b);
    }
    std::vector<double> mask(g_mask.begin(), g_mask.end());
    write(mask);
  }
  const char *script = R"(
import sys, time, numpy as np
n = 1000000
d = np.fromfile(sys.argv[1], dtype='<f8').reshape(-1, n)
m = d[10] != 0
o = np.zeros(n)
def best(f):
    t = 1e9
    for _ in range(5):
        t0 = time.process_time(); f(); t = min(t, time.process_time() - t0)
    return t
ai = np.clip(d[6], -2e9, 2e9).astype(np.int32); bi = d[7].astype(np.int32); oi = np.zeros(n, dtype=np.int32)
rows = [
    (lambda: np.sin(d[0], out=o), lambda: np.sin(d[0], out=o, where=m)),
    (lambda: np.power(d[2], d[3], out=o), lambda: np.power(d[2], d[3], out=o, where=m)),
    (lambda: np.arctan2(d[4], d[5], out=o), lambda: np.arctan2(d[4], d[5], out=o, where=m)),
    (lambda: np.floor_divide(ai, bi, out=oi), lambda: np.floor_divide(ai, bi, out=oi, where=m)),
    (lambda: np.clip(d[8], -50.0, 50.0, out=o), lambda: np.clip(d[8], -50.0, 50.0, out=o, where=m)),
]
print(*[best(f) for r in rows for f in r])
)";
  std::string output;
  bool ok = RunProgram({"/usr/bin/python3", "-c", script, file}, {"PATH=/usr/bin:/bin"}, &output);
  std::filesystem::remove_all(folder);
  const char *at = output.c_str();
  int used = 0;
  for (auto &row : g_numpy)
    for (double &value : row) {
      if (!ok || std::sscanf(at, "%lf%n", &value, &used) != 1) return;
      at += used;
    }
}

void BM_Numpy(benchmark::State &state, int f, bool masked) {
  if (!g_numpyRan) RunNumpy();
  double seconds = g_numpy[f][masked ? 1 : 0];
  if (seconds < 0) {
    state.SkipWithError("numpy not run");
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state) state.SetIterationTime(seconds);
  state.SetItemsProcessed(state.iterations() * kN);
}

}  // namespace

void BenchSetUp() {
  MakeData();
  MakeArguments();
  for (int f = 0; f < 5; ++f) {
    for (bool masked : {false, true}) {
      const std::string suffix = std::string(kFunctions[f].name) + (masked ? "/masked" : "");
      benchmark::RegisterBenchmark(("expr/" + suffix).c_str(), BM_Expr, f, masked)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("transform/" + suffix).c_str(), BM_Transform, f, masked)
          ->Unit(benchmark::kMillisecond);
      if (std::string(kFunctions[f].name) == "CLIP")
        benchmark::RegisterBenchmark(("transform/" + suffix + "/bounds").c_str(), BM_TransformBounds, masked)
            ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("numpy/" + suffix).c_str(), BM_Numpy, f, masked)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
}
