// Allocate-and-free pairs through the memory pool (guard words, tail fill,
// tracking and buckets included) against the run-time library's malloc and
// free, for sizes from 16 bytes to 64 KiB and 1, 2 and 8 threads, in the
// same run.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "ap/ap.h"
#include "bench_main.h"
#include "mp/mp.h"
#include "sys/sys.h"

namespace {

AP *g_ap = nullptr;

// The application object's own pool.
MP *Pool() { return hGethMP_AP(g_ap); }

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
    void *block = IAlloc_MP(Pool(), size, "BM_PoolAllocFree", __FILE__, __LINE__, 0);
    benchmark::DoNotOptimize(block);
    Free_MP(Pool(), block);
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

}  // namespace

void BenchSetUp() { g_ap = hCreateSharedAP("Benchmark", "1"); }
void BenchTearDown() { ReleaseSharedAP(g_ap); }
