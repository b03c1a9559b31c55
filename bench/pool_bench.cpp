// Allocate-and-free pairs through the memory pool (guard words, tail fill,
// tracking and buckets included) against the run-time library's malloc and
// free, for sizes from 16 bytes to 64 KiB and 1, 2 and 8 threads, in the
// same run.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "mp/mp.h"
#include "sys/sys.h"

namespace {

MP *g_pool = nullptr;

// Benchmark threads other than the first (the program's main thread) join
// the platform for the run and leave it afterwards, as platform threads do.
class ThreadScope {
public:
  explicit ThreadScope(const benchmark::State &state) : attached_(state.thread_index() != 0) {
    if (attached_) sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
  }
  ~ThreadScope() {
    if (attached_) sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
  }

private:
  bool attached_;
};

void BM_PoolAllocFree(benchmark::State &state) {
  ThreadScope scope(state);
  const auto size = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    void *block = IAlloc_MP(g_pool, size, "BM_PoolAllocFree", __FILE__, __LINE__, 0);
    benchmark::DoNotOptimize(block);
    Free_MP(g_pool, block);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MallocFree(benchmark::State &state) {
  ThreadScope scope(state);
  const auto size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void *block = std::malloc(size);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
  state.SetItemsProcessed(state.iterations());
}

void Sizes(benchmark::internal::Benchmark *b) {
  b->RangeMultiplier(4)->Range(16, 65536)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();
}

BENCHMARK(BM_PoolAllocFree)->Apply(Sizes);
BENCHMARK(BM_MallocFree)->Apply(Sizes);

struct FakeApplication {
  alignas(16) char bytes[64];
};

}  // namespace

int main(int argc, char **argv) {
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  static FakeApplication application;  // the pool only keeps its owner's address
  g_pool = hCreat_MP(reinterpret_cast<AP *>(&application));
  if (!g_pool) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Destr_MP(g_pool);
  sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 0);
  return 0;
}
