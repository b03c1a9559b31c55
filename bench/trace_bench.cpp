// Cost of opening and closing a trace frame, against an empty call that the
// compiler may not inline, in the same run; and an error pushed on the
// calling thread's error stack with two parameters and cleared, against
// formatting the same record with snprintf.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "ap/ap.h"
#include "bench_main.h"
#include "sys/sys.h"

namespace {

__attribute__((noinline)) void EmptyCall(int *counter) {
  benchmark::DoNotOptimize(counter);
}

__attribute__((noinline)) void FramedCall(int *counter) {
  TRACE_FRAME();
  benchmark::DoNotOptimize(counter);
}

void BM_EmptyCall(benchmark::State &state) {
  int counter = 0;
  for (auto _ : state) EmptyCall(&counter);
}

void BM_TraceFrame(benchmark::State &state) {
  int counter = 0;
  for (auto _ : state) FramedCall(&counter);
}

AP *g_ap = nullptr;

void BM_ErrorPush(benchmark::State &state) {
  for (auto _ : state) {
    RegistErr_AP(g_ap, 20048, "IAlloc_MP");
    SetParmL_AP(g_ap, "%1", 123456);
    SetParmS_AP(g_ap, "%2", "exceeded");
    ClearErr_AP(g_ap);
  }
}

// The peer: the same texts formatted into a record of fixed buffers.
void BM_ErrorPushSnprintf(benchmark::State &state) {
  struct Record {
    int number;
    char function[32];
    char names[2][8];
    char values[2][32];
  } record;
  for (auto _ : state) {
    record.number = 20048;
    std::snprintf(record.function, sizeof record.function, "%s", "IAlloc_MP");
    std::snprintf(record.names[0], sizeof record.names[0], "%s", "%1");
    std::snprintf(record.values[0], sizeof record.values[0], "%d", 123456);
    std::snprintf(record.names[1], sizeof record.names[1], "%s", "%2");
    std::snprintf(record.values[1], sizeof record.values[1], "%s", "exceeded");
    benchmark::DoNotOptimize(&record);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_EmptyCall);
BENCHMARK(BM_TraceFrame);
BENCHMARK(BM_ErrorPush);
BENCHMARK(BM_ErrorPushSnprintf);

}  // namespace

void BenchSetUp() { g_ap = hCreateSharedAP("Benchmark", "1"); }
void BenchTearDown() { ReleaseSharedAP(g_ap); }
