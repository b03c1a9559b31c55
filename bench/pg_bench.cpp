// The pager on an 8192 x 8192 Float grid (256 MiB), in memory-pool blobs
// and in memory-manager blobs, against plain memory in the same run: row
// runs (ReadY_PG) against memcpy of the same bytes, column runs (ReadX_PG)
// against a strided column copy out of a row-major array, and a same-type
// sCopy_PG against memcpy of the whole grid.  numpy's copy of a memory-
// mapped file of the same size is reported beside them (python times
// itself, best of 3).
//
// Targets (memory-pool blobs): rows within 2x of memcpy bandwidth, columns
// faster than the strided copy, the block copy within 1.5x of memcpy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "pg/pg.h"
#include "vv/vv.h"

namespace {

constexpr int32_t kSide = 8192;
constexpr int64_t kBytes = int64_t{kSide} * kSide * 4;

AP *g_ap = nullptr;
PG *g_pagers[2] = {};  // 0: memory-pool blobs, 1: memory-manager blobs
std::vector<float> g_plain;

PG *Pager(int inManager) {
  PG *&pager = g_pagers[inManager];
  if (!pager) {
    pager = hCreat_PG(g_ap, 1, kSide, kSide, kFloat_GS, inManager ? 0 : 1);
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

void BM_RowRuns(benchmark::State &state) {
  PG *pager = Pager(static_cast<int>(state.range(0)));
  if (!pager) return state.SkipWithError("no pager");
  VV *row = hCreat_VV(g_ap, kFloat_GS, kSide);
  for (auto _ : state)
    for (int32_t y = 0; y < kSide; ++y) ReadY_PG(pager, y, 0, 0, row);
  Destr_VV(row);
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_ColumnRuns(benchmark::State &state) {
  PG *pager = Pager(static_cast<int>(state.range(0)));
  if (!pager) return state.SkipWithError("no pager");
  VV *column = hCreat_VV(g_ap, kFloat_GS, kSide);
  for (auto _ : state)
    for (int32_t x = 0; x < kSide; ++x) ReadX_PG(pager, x, 0, 0, column);
  Destr_VV(column);
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_CopyPG(benchmark::State &state) {
  const int inManager = static_cast<int>(state.range(0));
  PG *source = Pager(inManager);
  PG *destination = hCreat_PG(g_ap, 1, kSide, kSide, kFloat_GS, inManager ? 0 : 1);
  if (!source || !destination) return state.SkipWithError("no pager");
  for (auto _ : state) sCopy_PG(destination, source);
  Destr_PG(destination);
  state.SetBytesProcessed(state.iterations() * kBytes);
}

// Peers: the same bytes as one memcpy, row by row (the rows of a vector
// block's size), and a column at a time out of a row-major array.
void BM_Memcpy(benchmark::State &state) {
  std::vector<float> &from = Plain();
  std::vector<float> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), static_cast<size_t>(kBytes));
    benchmark::ClobberMemory();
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
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnRuns)->Arg(0)->Arg(1)->ArgName("manager")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StridedColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPG)->Arg(0)->Arg(1)->ArgName("manager")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumpyMemmapCopy)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BenchSetUp() { g_ap = hCreateSharedAP("Benchmark", "1"); }
void BenchTearDown() {
  for (PG *&pager : g_pagers)
    if (pager) Destr_PG(pager);
  ReleaseSharedAP(g_ap);
}
