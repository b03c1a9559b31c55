// The main program of every benchmark: the process is attached to the
// platform for the whole run.
#include <benchmark/benchmark.h>

#include "bench_main.h"
#include "sys/sys.h"

// A benchmark that needs more of the platform defines its own.
__attribute__((weak)) void BenchSetUp() {}
__attribute__((weak)) void BenchTearDown() {}

int main(int argc, char **argv) {
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  BenchSetUp();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  BenchTearDown();
  sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 0);
  return 0;
}
