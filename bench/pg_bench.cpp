// The pager on an 8192 x 8192 Float grid (256 MiB), in memory-pool blobs
// (manager:0) and in blobs of the application's memory manager
// (manager:1), against plain memory in the same run: row runs (ReadY_PG)
// into a memory-based vector against memcpy of the same rows into a plain
// array, column runs (ReadX_PG) against a strided column copy out of a
// row-major array, and a same-type sCopy_PG against memcpy of the whole
// grid.  numpy's copy of a memory-mapped file of the same size is reported
// beside them (python times itself, best of 3).
//
// Row and column runs are warm on both sides: the grid and the run's
// destination are written before timing.  The copies come in first-call
// rows (first_call:1: each iteration makes its destination and copies into
// it, a new pager or a new array, each from its own allocator, and takes
// the page faults that allocator leaves it: glibc maps a 256 MiB array
// afresh each time, the memory pool may hand back memory already touched;
// the destination is given back with the clock stopped) and warm rows
// (first_call:0: the destination was written by an earlier copy).
//
// Targets: rows within 2x of memcpy bandwidth, columns faster than the
// strided copy, the block copy within 2x of memcpy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "ap/ap_services.h"
#include "pg/pg.h"
#include "vv/vv.h"

namespace {

constexpr int32_t kSide = 8192;
constexpr int64_t kBytes = int64_t{kSide} * kSide * 4;

AP *g_ap = nullptr;
PG *g_pagers[2] = {};  // 0: memory-pool blobs, 1: memory-manager blobs
std::vector<float> g_plain;

// A pager of the grid's shape in memory-pool blobs or in the memory
// manager's; null when the manager's are asked for and there is none.
PG *NewPager(int inManager) {
  if (inManager && !hGethMM_AP(g_ap)) return nullptr;
  PG *pager = hCreat_PG(g_ap, 1, kSide, kSide, kFloat_GS, inManager ? 0 : 1);
  if (pager && inManager && (pager->inMemory || !pager->memoryManager)) {
    Destr_PG(pager);
    return nullptr;
  }
  return pager;
}

PG *Pager(int inManager) {
  PG *&pager = g_pagers[inManager];
  if (!pager) {
    pager = NewPager(inManager);
    if (!pager) return nullptr;
    VV *row = hCreat_VV(g_ap, kFloat_GS, kSide);
    std::vector<float> values(kSide);
    for (int32_t y = 0; y < kSide; ++y) {
      for (int32_t x = 0; x < kSide; ++x) values[static_cast<size_t>(x)] = static_cast<float>(y) + static_cast<float>(x) * 1e-4f;
      Setr_VV(row, 0, kSide, values.data(), kFloat_GS);
      WriteY_PG(pager, y, 0, 0, row);
    }
    Destr_VV(row);
  }
  return pager;
}

std::vector<float> &Plain() {
  if (g_plain.empty()) {
    g_plain.resize(static_cast<size_t>(kSide) * kSide);
    for (size_t i = 0; i < g_plain.size(); ++i) g_plain[i] = static_cast<float>(i % 100003);
  }
  return g_plain;
}

// A memory-based Float vector of kSide elements, written once.
VV *RunVector() {
  VV *vv = hCreat_VV(g_ap, kFloat_GS, 0);
  if (!vv) return nullptr;
  if (sMakeMemBased_VV(vv) != 0 || SetLn_VV(vv, kSide) != 0 || sDummy_VV(vv, kSide) != 0) {
    Destr_VV(vv);
    return nullptr;
  }
  return vv;
}

void BM_RowRuns(benchmark::State &state) {
  PG *pager = Pager(static_cast<int>(state.range(0)));
  VV *row = RunVector();
  if (!pager || !row) {
    if (row) Destr_VV(row);
    return state.SkipWithError("no pager");
  }
  for (auto _ : state)
    for (int32_t y = 0; y < kSide; ++y) ReadY_PG(pager, y, 0, 0, row);
  Destr_VV(row);
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_ColumnRuns(benchmark::State &state) {
  PG *pager = Pager(static_cast<int>(state.range(0)));
  VV *column = RunVector();
  if (!pager || !column) {
    if (column) Destr_VV(column);
    return state.SkipWithError("no pager");
  }
  for (auto _ : state)
    for (int32_t x = 0; x < kSide; ++x) ReadX_PG(pager, x, 0, 0, column);
  Destr_VV(column);
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_CopyPG(benchmark::State &state) {
  const int inManager = static_cast<int>(state.range(0));
  const bool firstCall = state.range(1) != 0;
  PG *source = Pager(inManager);
  PG *warm = source && !firstCall ? NewPager(inManager) : nullptr;
  if (!source || (!firstCall && (!warm || sCopy_PG(warm, source) != 0))) {
    if (warm) Destr_PG(warm);
    return state.SkipWithError("no pager");
  }
  for (auto _ : state) {
    PG *destination = warm;
    if (firstCall) {
      destination = NewPager(inManager);
      if (!destination) {
        state.SkipWithError("no pager");
        break;
      }
    }
    if (sCopy_PG(destination, source) != 0) state.SkipWithError("sCopy_PG failed");
    if (firstCall) {
      state.PauseTiming();
      Destr_PG(destination);
      state.ResumeTiming();
    }
  }
  if (warm) Destr_PG(warm);
  state.SetBytesProcessed(state.iterations() * kBytes);
}

// Peers: the same bytes as one memcpy, row by row (the rows of a vector
// block's size), and a column at a time out of a row-major array.
// First calls copy into an untouched array made for the iteration, warm
// ones into an array written before.
void BM_Memcpy(benchmark::State &state) {
  const bool firstCall = state.range(0) != 0;
  std::vector<float> &from = Plain();
  std::unique_ptr<float[]> warm(firstCall ? nullptr : new float[from.size()]);
  if (warm) std::memcpy(warm.get(), from.data(), static_cast<size_t>(kBytes));
  for (auto _ : state) {
    std::unique_ptr<float[]> made;
    if (firstCall) made.reset(new float[from.size()]);
    float *to = firstCall ? made.get() : warm.get();
    std::memcpy(to, from.data(), static_cast<size_t>(kBytes));
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
    if (firstCall) {
      state.PauseTiming();
      made.reset();
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_MemcpyRows(benchmark::State &state) {
  std::vector<float> &from = Plain();
  std::vector<float> row(kSide);
  for (auto _ : state)
    for (int32_t y = 0; y < kSide; ++y) {
      std::memcpy(row.data(), from.data() + static_cast<size_t>(y) * kSide, kSide * 4);
      benchmark::ClobberMemory();
    }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_StridedColumns(benchmark::State &state) {
  std::vector<float> &from = Plain();
  std::vector<float> column(kSide);
  for (auto _ : state)
    for (int32_t x = 0; x < kSide; ++x) {
      const float *p = from.data() + x;
      for (int32_t y = 0; y < kSide; ++y, p += kSide) column[static_cast<size_t>(y)] = *p;
      benchmark::ClobberMemory();
    }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

double g_numpySeconds = -2;

void BM_NumpyMemmapCopy(benchmark::State &state) {
  if (g_numpySeconds == -2) {
    g_numpySeconds = -1;
    std::string folder =
        std::filesystem::temp_directory_path() / ("pg_bench_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    std::string file = folder + "/grid.bin";
    std::vector<float> &plain = Plain();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(plain.data()), kBytes);
    const char *script = R"(
import sys, time, numpy as np
m = np.memmap(sys.argv[1], dtype='<f4', mode='r', shape=(8192, 8192))
best = 1e9
for _ in range(3):
    t0 = time.perf_counter(); a = np.array(m, copy=True); best = min(best, time.perf_counter() - t0)
print(best)
)";
    std::string output;
    if (RunProgram({"/usr/bin/python3", "-c", script, file}, {"PATH=/usr/bin:/bin"}, &output))
      std::sscanf(output.c_str(), "%lf", &g_numpySeconds);
    std::filesystem::remove_all(folder);
  }
  if (g_numpySeconds < 0) {
    state.SkipWithError("numpy not run");
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state) state.SetIterationTime(g_numpySeconds);
  state.SetBytesProcessed(state.iterations() * kBytes);
}

}  // namespace

BENCHMARK(BM_RowRuns)->Arg(0)->Arg(1)->ArgName("manager")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnRuns)->Arg(0)->Arg(1)->ArgName("manager")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StridedColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPG)
    ->ArgNames({"manager", "first_call"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->ArgName("first_call")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumpyMemmapCopy)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BenchSetUp() { g_ap = hCreateSharedAP("Benchmark", "1"); }
void BenchTearDown() {
  for (PG *&pager : g_pagers)
    if (pager) Destr_PG(pager);
  ReleaseSharedAP(g_ap);
}
