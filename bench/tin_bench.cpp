// Triangulated networks against qhull and scipy in the same run:
// hCreat_TIN on 10^5 and 10^6 seeded points, uniform in the unit square,
// clustered (Gaussian clusters of varied spread) and on a square grid
// jittered by 1e-9 (nearly every quad of which is nearly cocircular, so
// that the exact predicates' fallback is taken often), beside libqhull_r
// called in process with "d Qt Qbb Qc Qz" on the same points in memory, and
// scipy.spatial.Delaunay (qhull in python's process, on an array already
// loaded).  Each side is handed points in memory and returns triangles in
// memory: the qdelaunay program is not a row, since its time includes
// parsing its text input and writing its output file.  scipy runs in one
// python3 child per point set, which times each call (5 of them, median)
// and takes python's own high-water mark over each call, measured as
// below.  Its time is processor time (python's process time), to be read
// beside the CPU column of the in-process rows: on a shared machine wall
// time measures the neighbours.
//
// Peak RSS in process: the kernel's high-water mark is reset through
// /proc/self/clear_refs before each run and read back from VmHWM after it;
// the figure is that mark less the resident size before the run, so it
// counts what the construction itself added (input vectors excluded).
// Every run also reports its triangle count, which must agree across all
// three (they are all Delaunay triangulations of points in general
// position), and the in-process runs the number of heap allocations they
// made: the C allocator's entry points are wrapped with a counter (operator
// new ends in malloc), so a construction that allocated per event would
// show a count that grows with the points.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "tin/tin.h"
#include "vv/vv.h"

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

// Allocation counter: the program's own malloc, calloc and realloc count
// and pass on to the C library's allocator, which also frees.  Not in
// sanitizer builds, whose run time wraps the allocator itself.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {
std::atomic<long> g_allocations{0};
}
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *malloc(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void *realloc(void *block, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}
}
long Allocations() { return g_allocations.load(std::memory_order_relaxed); }
#else
long Allocations() { return -1; }
#endif

namespace {

AP *g_ap = nullptr;

enum Layout { kUniform = 0, kClustered = 1, kJitteredGrid = 2 };
const char *const kLayoutName[] = {"uniform", "clustered", "jittered_grid"};

struct PointSet {
  std::vector<double> x, y;
  std::vector<double> xy;  // interleaved, for qhull
};
std::map<std::pair<int, int32_t>, PointSet> g_sets;

// Seeded points: uniform in [0, 1)^2, or 100 Gaussian clusters whose
// centres are uniform and whose spreads run from 1e-3 to 3e-2, or the
// nodes of a square grid of spacing 1 (its side the root of n) each moved
// by up to 1e-9 on each axis.
const PointSet &Points(int layout, int32_t n) {
  auto key = std::make_pair(layout, n);
  auto found = g_sets.find(key);
  if (found != g_sets.end()) return found->second;
  PointSet &set = g_sets[key];
  std::mt19937_64 random(0x5EED0000u + static_cast<uint64_t>(n) * 2 + static_cast<uint64_t>(layout));
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  set.x.resize(n);
  set.y.resize(n);
  if (layout == kUniform) {
    for (int32_t i = 0; i < n; ++i) {
      set.x[i] = unit(random);
      set.y[i] = unit(random);
    }
  } else if (layout == kJitteredGrid) {
    const auto side = static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(n))));
    for (int32_t i = 0; i < n; ++i) {
      set.x[i] = (i % side) + 2e-9 * (unit(random) - 0.5);
      set.y[i] = (i / side) + 2e-9 * (unit(random) - 0.5);
    }
  } else {
    constexpr int kClusters = 100;
    double cx[kClusters], cy[kClusters], spread[kClusters];
    for (int c = 0; c < kClusters; ++c) {
      cx[c] = unit(random);
      cy[c] = unit(random);
      spread[c] = 1e-3 * std::pow(30.0, unit(random));
    }
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_int_distribution<int> pick(0, kClusters - 1);
    for (int32_t i = 0; i < n; ++i) {
      int c = pick(random);
      set.x[i] = cx[c] + spread[c] * normal(random);
      set.y[i] = cy[c] + spread[c] * normal(random);
    }
  }
  set.xy.resize(2 * static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    set.xy[2 * i] = set.x[i];
    set.xy[2 * i + 1] = set.y[i];
  }
  return set;
}

// Resident size now and the high-water mark, in KiB, from /proc/self/status.
long StatusKiB(const char *field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  size_t length = std::char_traits<char>::length(field);
  while (std::getline(status, line))
    if (line.compare(0, length, field) == 0) return std::strtol(line.c_str() + length + 1, nullptr, 10);
  return -1;
}

// Freed heap is handed back first, so that pages an earlier run left
// resident do not hide what this run needs.
void ResetPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs `body` once per iteration with the peak RSS it added recorded; the
// largest over the iterations goes to the counter.
template <typename Body>
void Measure(benchmark::State &state, Body body) {
  long peak = 0, allocations = 0;
  double triangles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetPeak();
    long before = StatusKiB("VmRSS:");
    const long allocated = Allocations();
    state.ResumeTiming();
    triangles = body();
    state.PauseTiming();
    allocations = std::max(allocations, Allocations() - allocated);
    peak = std::max(peak, StatusKiB("VmHWM:") - before);
    state.ResumeTiming();
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["triangles"] = triangles;
  if (Allocations() >= 0) state.counters["allocations"] = static_cast<double>(allocations);
}

void BM_Ours(benchmark::State &state) {
  auto layout = static_cast<int>(state.range(0));
  auto n = static_cast<int32_t>(state.range(1));
  const PointSet &set = Points(layout, n);
  VV *x = hCreat_VV(g_ap, kDouble_GS, n), *y = hCreat_VV(g_ap, kDouble_GS, n);
  if (!x || !y || Setr_VV(x, 0, n, set.x.data(), kDouble_GS) != 0 ||
      Setr_VV(y, 0, n, set.y.data(), kDouble_GS) != 0) {
    state.SkipWithError("vectors");
    return;
  }
  bool failed = false;
  Measure(state, [&]() -> double {
    TIN *tin = hCreat_TIN(g_ap, x, y, nullptr);
    if (!tin) {
      failed = true;
      return 0;
    }
    double count = Len_VV(tin->triangles);
    Destr_TIN(tin);
    return count;
  });
  if (failed) state.SkipWithError("hCreat_TIN failed");
  Destr_VV(x);
  Destr_VV(y);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Qhull(benchmark::State &state) {
  auto layout = static_cast<int>(state.range(0));
  auto n = static_cast<int32_t>(state.range(1));
  PointSet &set = const_cast<PointSet &>(Points(layout, n));
  bool failed = false;
  char options[] = "qhull d Qt Qbb Qc Qz";
  Measure(state, [&]() -> double {
    qhT context;
    qhT *qh = &context;
    qh_zero(qh, stderr);
    int code = qh_new_qhull(qh, 2, n, set.xy.data(), False, options, nullptr, stderr);
    double count = 0;
    if (code == 0) {
      facetT *facet;
      FORALLfacets {
        if (!facet->upperdelaunay) count += 1;
      }
    } else {
      failed = true;
    }
    qh_freeqhull(qh, !qh_ALL);
    int currentLong = 0, totalLong = 0;
    qh_memfreeshort(qh, &currentLong, &totalLong);
    return count;
  });
  if (failed) state.SkipWithError("qh_new_qhull failed");
  state.SetItemsProcessed(state.iterations() * n);
}

// Figures of the python3 child for one point set.
struct ChildFigures {
  bool ran = false;
  double scipySeconds = -1, scipyMiB = -1, scipyTriangles = -1;
};
std::map<std::pair<int, int32_t>, ChildFigures> g_child;

const char *const kScript = R"(
import gc, os, statistics, sys, time
import numpy as np
from scipy.spatial import Delaunay
folder = sys.argv[1]
p = np.fromfile(os.path.join(folder, 'points.bin'), dtype='<f8').reshape(-1, 2)
def kib(field):
    with open('/proc/self/status') as f:
        for line in f:
            if line.startswith(field):
                return int(line.split()[1])
times = []; scipy_peak = 0
for _ in range(5):
    gc.collect()
    with open('/proc/self/clear_refs', 'w') as f:
        f.write('5')
    base = kib('VmRSS:')
    t0 = time.process_time(); d = Delaunay(p); t1 = time.process_time()
    scipy_peak = max(scipy_peak, (kib('VmHWM:') - base) / 1024.0)
    times.append(t1 - t0); count = len(d.simplices); del d
print(statistics.median(times), scipy_peak, count)
)";

const ChildFigures &RunChild(int layout, int32_t n) {
  ChildFigures &figures = g_child[std::make_pair(layout, n)];
  if (figures.ran) return figures;
  figures.ran = true;
  const PointSet &set = Points(layout, n);
  std::string folder =
      std::filesystem::temp_directory_path() / ("tin_bench_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/points.bin", std::ios::binary)
      .write(reinterpret_cast<const char *>(set.xy.data()),
             static_cast<std::streamsize>(set.xy.size() * sizeof(double)));
  std::string output;
  bool ok = RunProgram({"/usr/bin/python3", "-c", kScript, folder}, {"PATH=/usr/bin:/bin"}, &output);
  std::filesystem::remove_all(folder);
  double values[3];
  if (ok && std::sscanf(output.c_str(), "%lf %lf %lf", &values[0], &values[1], &values[2]) == 3) {
    figures.scipySeconds = values[0];
    figures.scipyMiB = values[1];
    figures.scipyTriangles = values[2];
  }
  return figures;
}

void BM_Scipy(benchmark::State &state) {
  auto layout = static_cast<int>(state.range(0));
  auto n = static_cast<int32_t>(state.range(1));
  const ChildFigures &figures = RunChild(layout, n);
  const double seconds = figures.scipySeconds;
  if (seconds < 0) {
    state.SkipWithError("python3 child not run");
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state) state.SetIterationTime(seconds);
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["peak_MiB"] = figures.scipyMiB;
  state.counters["triangles"] = figures.scipyTriangles;
}

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("Benchmark", "1");
  for (int layout : {kUniform, kClustered, kJitteredGrid}) {
    for (int32_t n : {100000, 1000000}) {
      std::string suffix = std::string("/") + kLayoutName[layout];
      benchmark::RegisterBenchmark(("hCreat_TIN" + suffix).c_str(), BM_Ours)
          ->Args({layout, n})
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("libqhull_r" + suffix).c_str(), BM_Qhull)
          ->Args({layout, n})
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
      // The child's figures are already medians of 5 runs.
      benchmark::RegisterBenchmark(("scipy.Delaunay" + suffix).c_str(), BM_Scipy)
          ->Args({layout, n})
          ->UseManualTime()
          ->Iterations(1)
          ->Repetitions(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

void BenchTearDown() { ReleaseSharedAP(g_ap); }
