// Lock-touch-unlock of memory manager blobs against plain mmap page-ins of
// the same 64 KiB pieces of a memory section, in the same run.
//
// The manager is made with a memory size of 4 MB (64 memory blobs).  A
// working set of 32 blobs stays mapped; one of 256 blobs, walked in order,
// makes every lock choose a victim, unmap it and map the requested blob.
// The peer does the same work with plain views of an anonymous section:
// for a working set that fits the manager's 64 memory blobs, its views
// stay mapped, as the manager's blobs do, and each step only touches one;
// for the larger one, each step maps a 64 KiB view at the blob's offset,
// touches it and unmaps it again, which is the work of one page-in without
// the manager's tables and locks.
//
// Creating and destroying a manager of 4 MB and of 512 MB (the largest from
// physical memory) is the start-up cost; its peer is a std::vector of one
// word per blob of the same size, a table filled when it is made.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_main.h"
#include "mm/mm.h"
#include "port/port_vm.h"
#include "sys/sys.h"

namespace {

constexpr uint32_t kBlobs = 256;
constexpr uint32_t kBlobBytes = 65536;
constexpr uint32_t kMemoryBlobs = 64;  // what a memory size of 4 MB keeps mapped

MM *g_mm = nullptr;
uint32_t g_handles[kBlobs];
port::VmSection *g_section = nullptr;
bool g_ready = false;

void Touch(void *block, uint32_t value) { *static_cast<volatile uint32_t *>(block) = value; }

void BM_LockUnlock_MM(benchmark::State &state) {
  const auto workingSet = static_cast<uint32_t>(state.range(0));
  if (!g_ready) state.SkipWithError("the manager could not be set up");
  uint32_t next = 0;
  for (auto _ : state) {
    uint32_t handle = g_handles[next];
    void *block = Lock_MM(g_mm, handle, static_cast<int16_t>(next % 16));
    Touch(block, next);
    UnLock_MM(g_mm, handle, static_cast<int16_t>(next % 16), 1);
    if (++next == workingSet) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// A working set that fits stays mapped for the whole run.
void TouchMappedViews(benchmark::State &state, uint32_t workingSet) {
  std::vector<unsigned char *> views(workingSet, nullptr);
  bool mapped = true;
  for (uint32_t i = 0; i < workingSet && mapped; ++i) {
    int32_t error = 0;
    views[i] = static_cast<unsigned char *>(port::MapView(g_section, uint64_t{i} * kBlobBytes, kBlobBytes, &error));
    mapped = views[i] != nullptr;
  }
  if (!mapped) state.SkipWithError("mapping failed");
  uint32_t next = 0;
  for (auto _ : state) {
    if (!mapped) break;
    Touch(views[next] + (next % 16) * 4096, next);
    if (++next == workingSet) next = 0;
  }
  for (unsigned char *view : views)
    if (view) port::UnmapView(view, kBlobBytes);
  state.SetItemsProcessed(state.iterations());
}

void BM_MmapPageIn(benchmark::State &state) {
  const auto workingSet = static_cast<uint32_t>(state.range(0));
  if (!g_ready) state.SkipWithError("the section could not be set up");
  if (workingSet <= kMemoryBlobs) {
    TouchMappedViews(state, workingSet);
    return;
  }
  uint32_t next = 0;
  for (auto _ : state) {
    int32_t error = 0;
    auto *view = static_cast<unsigned char *>(
        port::MapView(g_section, uint64_t{next} * kBlobBytes, kBlobBytes, &error));
    if (!view) {
      state.SkipWithError("mapping failed");
      break;
    }
    Touch(view + (next % 16) * 4096, next);
    port::UnmapView(view, kBlobBytes);
    if (++next == workingSet) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// Working sets below and above the 64 memory blobs.
BENCHMARK(BM_LockUnlock_MM)->Arg(32)->Arg(kBlobs);
BENCHMARK(BM_MmapPageIn)->Arg(32)->Arg(kBlobs);

struct FakeApplication {
  alignas(16) char bytes[64];
};
FakeApplication g_application;  // the manager only keeps its owner's address

// The physical memory figure that gives a memory size of megs megabytes.
int16_t FigureFor(int64_t megs) { return static_cast<int16_t>(megs * 5 / 4); }

void BM_Create_MM(benchmark::State &state) {
  SetPhysicalMegs_MM(FigureFor(state.range(0)));
  for (auto _ : state) {
    MM *mm = hCreat_MM(reinterpret_cast<AP *>(&g_application));
    benchmark::DoNotOptimize(mm);
    Destr_MM(mm);
  }
  SetPhysicalMegs_MM(FigureFor(4));
}

void BM_VectorTable(benchmark::State &state) {
  // Blobs of a memory size: 16 memory blobs per megabyte, 256 blobs each.
  const auto blobs = static_cast<size_t>(state.range(0)) * 16 * 256;
  for (auto _ : state) {
    std::vector<uint32_t> table(blobs);
    benchmark::DoNotOptimize(table.data());
  }
}

BENCHMARK(BM_Create_MM)->Arg(4)->Arg(512);
BENCHMARK(BM_VectorTable)->Arg(4)->Arg(512);

}  // namespace

void BenchSetUp() {
  SetPhysicalMegs_MM(FigureFor(4));  // 80% of 5: a memory size of 4 MB
  g_mm = hCreat_MM(reinterpret_cast<AP *>(&g_application));
  int32_t error = 0;
  g_section = port::CreateMemorySection(uint64_t{kBlobs} * kBlobBytes, &error);
  if (!g_mm || !g_section) return;
  for (uint32_t &handle : g_handles)
    if (sAlloc_MM(g_mm, &handle) != 0) return;
  // Every blob and every piece of the peer's section is written once, so
  // that both runs page in memory that exists.
  for (uint32_t h = 0; h < kBlobs; ++h) {
    Touch(Lock_MM(g_mm, g_handles[h], 0), h);
    UnLock_MM(g_mm, g_handles[h], 0, 1);
    void *view = port::MapView(g_section, uint64_t{h} * kBlobBytes, kBlobBytes, &error);
    if (!view) return;
    Touch(view, h);
    port::UnmapView(view, kBlobBytes);
  }
  g_ready = true;
}

void BenchTearDown() {
  if (g_mm) Destr_MM(g_mm);
  port::CloseSection(g_section);
}
