// Cost of opening and closing a trace frame, against an empty call that the
// compiler may not inline, in the same run: one frame; one frame opened
// above 0, 7 and 63 open ones (depth 1, 8, 64); and chains of 1, 8 and 64
// nested frames (the counter per_frame is the cost of one frame of the
// chain; the empty chain beside it is a chain of calls as deep); and an error pushed on the calling thread's error stack with
// two parameters and cleared, against a vector of records that keeps the
// same texts, and against formatting the record with snprintf.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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

// Chains of nested calls, each level a call that is not inlined.
template <int kDepth>
__attribute__((noinline)) void EmptyChain(int *counter) {
  benchmark::DoNotOptimize(counter);
  if constexpr (kDepth > 1) EmptyChain<kDepth - 1>(counter);
  benchmark::DoNotOptimize(counter);
}

template <int kDepth>
__attribute__((noinline)) void FramedChain(int *counter) {
  TRACE_FRAME();
  benchmark::DoNotOptimize(counter);
  if constexpr (kDepth > 1) FramedChain<kDepth - 1>(counter);
  benchmark::DoNotOptimize(counter);
}

template <int kDepth>
void PerFrame(benchmark::State &state) {
  state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kDepth,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <int kDepth>
void BM_EmptyChain(benchmark::State &state) {
  int counter = 0;
  for (auto _ : state) EmptyChain<kDepth>(&counter);
  PerFrame<kDepth>(state);
}

template <int kDepth>
void BM_FramedChain(benchmark::State &state) {
  int counter = 0;
  for (auto _ : state) FramedChain<kDepth>(&counter);
  PerFrame<kDepth>(state);
}

// One frame opened and closed with depth - 1 frames already open below it,
// against the empty call at the same place.
template <int kOpen, bool kFramed>
__attribute__((noinline)) void AtDepth(benchmark::State &state) {
  if constexpr (kOpen > 0) {
    TRACE_FRAME();
    AtDepth<kOpen - 1, kFramed>(state);
  } else {
    int counter = 0;
    for (auto _ : state) {
      if constexpr (kFramed) FramedCall(&counter);
      else EmptyCall(&counter);
    }
  }
}

template <int kDepth, bool kFramed>
void BM_FrameAtDepth(benchmark::State &state) {
  AtDepth<kDepth - 1, kFramed>(state);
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

// The peer of the error stack: records with their texts in a vector that
// keeps its room, as a plain error list would hold them.
void BM_ErrorPushVector(benchmark::State &state) {
  struct Record {
    int number;
    std::string function;
    std::vector<std::pair<std::string, std::string>> parms;
  };
  std::vector<Record> records;
  records.reserve(10);
  for (auto _ : state) {
    Record &record = records.emplace_back(Record{20048, "IAlloc_MP", {}});
    record.parms.emplace_back("%1", std::to_string(123456));
    record.parms.emplace_back("%2", "exceeded");
    benchmark::DoNotOptimize(records.data());
    records.clear();
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_EmptyCall);
BENCHMARK(BM_TraceFrame);
BENCHMARK(BM_EmptyChain<1>)->Name("Chain/empty/1");
BENCHMARK(BM_FramedChain<1>)->Name("Chain/framed/1");
BENCHMARK(BM_EmptyChain<8>)->Name("Chain/empty/8");
BENCHMARK(BM_FramedChain<8>)->Name("Chain/framed/8");
BENCHMARK(BM_EmptyChain<64>)->Name("Chain/empty/64");
BENCHMARK(BM_FramedChain<64>)->Name("Chain/framed/64");
BENCHMARK(BM_FrameAtDepth<1, false>)->Name("AtDepth/empty/1");
BENCHMARK(BM_FrameAtDepth<1, true>)->Name("AtDepth/framed/1");
BENCHMARK(BM_FrameAtDepth<8, false>)->Name("AtDepth/empty/8");
BENCHMARK(BM_FrameAtDepth<8, true>)->Name("AtDepth/framed/8");
BENCHMARK(BM_FrameAtDepth<64, false>)->Name("AtDepth/empty/64");
BENCHMARK(BM_FrameAtDepth<64, true>)->Name("AtDepth/framed/64");
BENCHMARK(BM_ErrorPush);
BENCHMARK(BM_ErrorPushVector);
BENCHMARK(BM_ErrorPushSnprintf);

}  // namespace

void BenchSetUp() { g_ap = hCreateSharedAP("Benchmark", "1"); }
void BenchTearDown() { ReleaseSharedAP(g_ap); }
