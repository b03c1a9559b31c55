// Cost of opening and closing a trace frame, against an empty call that the
// compiler may not inline, in the same run.
#include <benchmark/benchmark.h>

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

BENCHMARK(BM_EmptyCall);
BENCHMARK(BM_TraceFrame);

}  // namespace
