// Lock-touch-unlock of memory manager blobs against plain mmap page-ins of
// the same 64 KiB pieces of a memory section, in the same run.
//
// The manager is made with a memory size of 4 MB (64 memory blobs).  A
// working set of 32 blobs stays mapped; one of 256 blobs, walked in order,
// makes every lock choose a victim, unmap it and map the requested blob.
// The peer maps a 64 KiB view of an anonymous section at the blob's offset,
// touches it and unmaps it again, which is the work of one page-in without
// the manager's tables and locks.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_main.h"
#include "mm/mm.h"
#include "port/port_vm.h"
#include "sys/sys.h"

namespace {

constexpr uint32_t kBlobs = 256;
constexpr uint32_t kBlobBytes = 65536;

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

void BM_MmapPageIn(benchmark::State &state) {
  const auto workingSet = static_cast<uint32_t>(state.range(0));
  if (!g_ready) state.SkipWithError("the section could not be set up");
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

}  // namespace

void BenchSetUp() {
  static FakeApplication application;  // the manager only keeps its owner's address
  SetPhysicalMegs_MM(5);               // 80%: a memory size of 4 MB
  g_mm = hCreat_MM(reinterpret_cast<AP *>(&application));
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
