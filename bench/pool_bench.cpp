// The memory pool (guard words, tail fill, tracking and buckets included)
// against glibc malloc, jemalloc and mimalloc in the same run:
// - allocate-and-free pairs from 16 bytes to 64 KiB on one thread, the
//   pool's also from inside nested trace frames;
// - a mixed workload: sizes from 16 bytes to 2 KiB, a live set that grows
//   to 8192 blocks per thread, and every block freed by the next thread
//   (its own thread when it runs alone), on 1, 2 and 4 threads, and the same
//   with every thread freeing its own blocks;
// - the same pairs on 1, 2 and 4 threads at once, each thread with its own
//   blocks;
// - history: the mixed workload on one thread with its own frees, first in
//   the run, then after a phase of 8 threads handing their blocks on, then
//   again: the rows before and after should cost the same;
// - the first 1,000 allocations of a new process (sizes as in the mixed
//   workload), timed inside a child process that this program starts;
// - the resident memory per live 64-byte block, also measured inside a child
//   process, so that memory that the rows before it left with an allocator
//   does not make it look cheaper.
// jemalloc and mimalloc are loaded beside glibc with their own entry points
// (mallocx/dallocx, mi_malloc/mi_free), so that the pool itself keeps running
// on glibc.  jemalloc needs static TLS room to be loaded late: run this
// program with GLIBC_TUNABLES=glibc.rtld.optional_static_tls=4096, or its
// rows are skipped.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "mp/mp.h"
#include "sys/sys.h"

// glibc's own entry points, the same whatever a loaded library may add.
extern "C" void *__libc_malloc(size_t size);
extern "C" void __libc_free(void *block);

namespace {

AP *g_ap = nullptr;
MP *g_pool = nullptr;  // the application object's pool, taken once as callers keep it
MP *Pool() { return g_pool; }

using AllocFn = void *(*)(size_t);
using FreeFn = void (*)(void *);
void *(*g_jeMallocx)(size_t, int) = nullptr;
void (*g_jeDallocx)(void *, int) = nullptr;
AllocFn g_miMalloc = nullptr;
FreeFn g_miFree = nullptr;

enum Kind { kPool, kGlibc, kJemalloc, kMimalloc };
constexpr const char *kKindNames[] = {"pool", "glibc", "jemalloc", "mimalloc"};

const char *KindName(Kind kind) { return kKindNames[kind]; }

bool KindFromName(const std::string &name, Kind *kind) {
  for (Kind each : {kPool, kGlibc, kJemalloc, kMimalloc}) {
    if (name == kKindNames[each]) {
      *kind = each;
      return true;
    }
  }
  return false;
}

void *Allocate(Kind kind, size_t size) {
  switch (kind) {
    case kPool: return IAlloc_MP(Pool(), static_cast<int32_t>(size), "Bench", __FILE__, __LINE__, 0);
    case kGlibc: return __libc_malloc(size);
    case kJemalloc: return g_jeMallocx(size, 0);
    case kMimalloc: return g_miMalloc(size);
  }
  return nullptr;
}

void Release(Kind kind, void *block) {
  switch (kind) {
    case kPool: Free_MP(Pool(), block); return;
    case kGlibc: __libc_free(block); return;
    case kJemalloc: g_jeDallocx(block, 0); return;
    case kMimalloc: g_miFree(block); return;
  }
}

// Loads jemalloc and mimalloc beside glibc, where they are installed.
void LoadPeers() {
  if (void *je = dlopen("libjemalloc.so.2", RTLD_NOW | RTLD_LOCAL)) {
    g_jeMallocx = reinterpret_cast<void *(*)(size_t, int)>(dlsym(je, "mallocx"));
    g_jeDallocx = reinterpret_cast<void (*)(void *, int)>(dlsym(je, "dallocx"));
    if (!g_jeMallocx || !g_jeDallocx) g_jeMallocx = nullptr;
  }
  if (void *mi = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL)) {
    g_miMalloc = reinterpret_cast<AllocFn>(dlsym(mi, "mi_malloc"));
    g_miFree = reinterpret_cast<FreeFn>(dlsym(mi, "mi_free"));
    if (!g_miMalloc || !g_miFree) g_miMalloc = nullptr;
  }
}

bool Loaded(Kind kind) {
  if (kind == kJemalloc) return g_jeMallocx != nullptr;
  if (kind == kMimalloc) return g_miMalloc != nullptr;
  return true;
}

bool Available(Kind kind, benchmark::State &state) {
  if (kind == kJemalloc && !Loaded(kind)) {
    state.SkipWithError("jemalloc not loaded (set GLIBC_TUNABLES, see the top of this file)");
    return false;
  }
  if (kind == kMimalloc && !Loaded(kind)) {
    state.SkipWithError("mimalloc not loaded");
    return false;
  }
  return true;
}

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

template <Kind kKind>
void BM_Pair(benchmark::State &state) {
  if (!Available(kKind, state)) return;
  const auto size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void *block = Allocate(kKind, size);
    benchmark::DoNotOptimize(block);
    Release(kKind, block);
  }
  state.SetItemsProcessed(state.iterations());
}

// A thread that takes many blocks and gives them all back, again and
// again, as a document opened and closed in a loop: past 4,096 blocks the
// pool gives its cache back to the spans at every turn, a cost that this
// row shows beside glibc's.
template <Kind kKind>
void BM_Refill(benchmark::State &state) {
  if (!Available(kKind, state)) return;
  std::vector<void *> blocks(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    for (void *&block : blocks) block = Allocate(kKind, 64);
    benchmark::DoNotOptimize(blocks.data());
    for (void *block : blocks) Release(kKind, block);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A floor, not a peer: glibc's pair with the one fill of the data area
// that every allocation of the pool makes.
void BM_PairFillFloor(benchmark::State &state) {
  const auto size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void *block = __libc_malloc(size);
    std::memset(block, 0xCC, size);
    benchmark::DoNotOptimize(block);
    __libc_free(block);
  }
  state.SetItemsProcessed(state.iterations());
}

// The pool's pairs from inside eight nested trace frames, as platform code
// allocates: the tracker copies a whole caller chain into every entry (the
// pairs above run from a stack too shallow to have one).
template <int kDepth>
void PairsInFrames(benchmark::State &state, size_t size) {
  TRACE_FRAME();
  if constexpr (kDepth > 1) {
    PairsInFrames<kDepth - 1>(state, size);
  } else {
    for (auto _ : state) {
      void *block = Allocate(kPool, size);
      benchmark::DoNotOptimize(block);
      Release(kPool, block);
    }
  }
}

void BM_PairDeep(benchmark::State &state) {
  PairsInFrames<8>(state, static_cast<size_t>(state.range(0)));
  state.SetItemsProcessed(state.iterations());
}

// Pairs on several threads at once, each thread with blocks of its own.
template <Kind kKind>
void BM_PairThreads(benchmark::State &state) {
  ThreadScope scope(state);
  if (!Available(kKind, state)) return;
  const auto size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void *block = Allocate(kKind, size);
    benchmark::DoNotOptimize(block);
    Release(kKind, block);
  }
  state.SetItemsProcessed(state.iterations());
}

// ------------------------------------------------------------ mixed workload
constexpr int kMaxThreads = 8;
constexpr size_t kBatch = 256;
constexpr size_t kMaxLive = 8192;
constexpr size_t kLiveGrowth = 32;  // per batch

// Blocks handed from one thread to the next, to be freed there.
struct alignas(64) Mailbox {
  std::mutex lock;
  std::vector<void *> blocks;
};
Mailbox g_mailboxes[kMaxThreads];

// Sizes of the mixed workload: mostly small, some up to 2 KiB.
size_t MixedSize(uint32_t r) {
  uint32_t pick = r % 100;
  if (pick < 60) return 16 + (r >> 8) % 112;   // 16..127
  if (pick < 90) return 128 + (r >> 8) % 384;  // 128..511
  return 512 + (r >> 8) % 1536;                // 512..2047
}

template <Kind kKind, bool kHandOff>
void BM_Mixed(benchmark::State &state) {
  ThreadScope scope(state);
  if (!Available(kKind, state)) return;
  const int threads = state.threads();
  const int me = state.thread_index();
  Mailbox &own = g_mailboxes[me];
  Mailbox &next = g_mailboxes[kHandOff ? (me + 1) % threads : me];
  std::vector<void *> live;
  live.reserve(kMaxLive);
  std::vector<void *> outgoing;
  std::vector<void *> incoming;
  outgoing.reserve(kBatch);
  uint32_t random = 0x9E3779B9u * static_cast<uint32_t>(me + 1);
  size_t target = kLiveGrowth;
  for (auto _ : state) {
    for (size_t i = 0; i < kBatch; ++i) {
      random = random * 1664525u + 1013904223u;
      auto *block = static_cast<unsigned char *>(Allocate(kKind, MixedSize(random)));
      block[0] = 1;
      if (live.size() < target) {
        live.push_back(block);
      } else {
        void *&slot = live[(random >> 7) % live.size()];
        outgoing.push_back(slot);
        slot = block;
      }
    }
    if (target < kMaxLive) target += kLiveGrowth;
    {
      std::lock_guard<std::mutex> guard(next.lock);
      next.blocks.insert(next.blocks.end(), outgoing.begin(), outgoing.end());
    }
    outgoing.clear();
    {
      std::lock_guard<std::mutex> guard(own.lock);
      incoming.swap(own.blocks);
    }
    for (void *block : incoming) Release(kKind, block);
    incoming.clear();
  }
  // The timed loop ends on every thread together: nothing arrives any more.
  for (void *block : live) Release(kKind, block);
  {
    std::lock_guard<std::mutex> guard(own.lock);
    incoming.swap(own.blocks);
  }
  for (void *block : incoming) Release(kKind, block);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBatch));
}

// ------------------------------------------------------ rows run in a child
// A row whose figure would depend on what the process did before it (a new
// process's first blocks, memory that an allocator keeps from earlier rows)
// is measured in a new process of this program.  The variable names the
// measure and the allocator, as "BytesPerLiveBlock/pool"; BenchSetUp runs
// that measure there, the child prints its figure on standard output and
// ends.
constexpr const char *kChildVariable = "POOL_BENCH_CHILD";
constexpr const char *kFirstBlocksMeasure = "FirstBlocks";
constexpr const char *kBytesPerBlockMeasure = "BytesPerLiveBlock";

// Runs measure for kind in a child and stores the figure it printed; null,
// or what went wrong.  The child gets the loader's tunables of this process,
// so that it loads jemalloc when this process could.
const char *RunInChild(const char *measure, Kind kind, double *figure) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "own program not found";
  self[length] = '\0';
  std::vector<std::string> environment = {std::string(kChildVariable) + "=" + measure + "/" + KindName(kind)};
  if (const char *tunables = std::getenv("GLIBC_TUNABLES"))
    environment.push_back(std::string("GLIBC_TUNABLES=") + tunables);
  std::string output;
  if (!RunProgram({self}, environment, &output)) return "child failed";
  char *end = nullptr;
  *figure = std::strtod(output.c_str(), &end);
  if (end == output.c_str()) return "child printed no figure";
  return nullptr;
}

// ------------------------------------------------- a new process's first blocks
constexpr int kFirstBlocks = 1000;

// In the child: allocates the first blocks of the process with kind and
// returns the nanoseconds they took.
long long FirstBlocksNanoseconds(Kind kind) {
  std::vector<void *> blocks(kFirstBlocks);
  uint32_t random = 0x9E3779B9u;
  const auto start = std::chrono::steady_clock::now();
  for (void *&block : blocks) {
    random = random * 1664525u + 1013904223u;
    block = Allocate(kind, MixedSize(random));
    static_cast<unsigned char *>(block)[0] = 1;
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  for (void *block : blocks) Release(kind, block);
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

template <Kind kKind>
void BM_FirstBlocks(benchmark::State &state) {
  for (auto _ : state) {
    double nanoseconds = 0;
    if (const char *failure = RunInChild(kFirstBlocksMeasure, kKind, &nanoseconds)) {
      state.SkipWithError(failure);
      return;
    }
    state.SetIterationTime(nanoseconds * 1e-9);
  }
  state.SetItemsProcessed(state.iterations() * kFirstBlocks);
}

// --------------------------------------------------------------- memory use
size_t ResidentBytes() {
  FILE *statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  unsigned long size = 0, resident = 0;
  int read = std::fscanf(statm, "%lu %lu", &size, &resident);
  std::fclose(statm);
  return read == 2 ? resident * 4096 : 0;
}

// In the child: the resident bytes that 200,000 live blocks of 64 bytes of
// kind, each written, add to the process, per block.
double BytesPerLiveBlock(Kind kind) {
  constexpr size_t kBlocks = 200000;
  constexpr size_t kSize = 64;
  std::vector<void *> blocks(kBlocks);
  // Memory that glibc holds free from the set-up goes back first: blocks
  // that reused it would look cheaper than they are.
  malloc_trim(0);
  size_t before = ResidentBytes();
  for (void *&block : blocks) {
    block = Allocate(kind, kSize);
    std::memset(block, 1, kSize);
  }
  size_t after = ResidentBytes();
  for (void *block : blocks) Release(kind, block);
  return static_cast<double>(after - before) / kBlocks;
}

// The row's time is the child's whole run; its figure is the counter.
template <Kind kKind>
void BM_BytesPerLiveBlock(benchmark::State &state) {
  if (!Available(kKind, state)) return;
  double perBlock = 0;
  for (auto _ : state) {
    if (const char *failure = RunInChild(kBytesPerBlockMeasure, kKind, &perBlock)) {
      state.SkipWithError(failure);
      return;
    }
  }
  state.counters["bytes_per_block"] = perBlock;
}

// In the child: runs the measure that name gives ("FirstBlocks/pool") and
// prints its figure; false for a name it does not know or an allocator that
// did not load.  The first blocks are taken before anything else is loaded,
// as in a new process; the other measures load the peers first, as the
// parent does.
bool RunChild(const std::string &name) {
  const size_t slash = name.find('/');
  Kind kind = kPool;
  if (slash == std::string::npos || !KindFromName(name.substr(slash + 1), &kind)) return false;
  const std::string measure = name.substr(0, slash);
  if (measure == kBytesPerBlockMeasure)
    LoadPeers();
  else if (measure != kFirstBlocksMeasure)
    return false;
  if (!Loaded(kind)) return false;
  if (measure == kFirstBlocksMeasure)
    std::printf("%lld\n", FirstBlocksNanoseconds(kind));
  else
    std::printf("%.17g\n", BytesPerLiveBlock(kind));
  std::fflush(stdout);
  return true;
}

void Sizes(benchmark::internal::Benchmark *b) { b->RangeMultiplier(4)->Range(16, 65536); }
// Each row runs a while before it is measured, so that the first one does
// not pay alone for the memory that the allocators map and fault in.
void Threads(benchmark::internal::Benchmark *b) {
  b->Threads(1)->Threads(2)->Threads(4)->UseRealTime()->MinWarmUpTime(0.3);
}

// Registered first, so that "before" runs before anything else of the run.
void HistoryOne(benchmark::internal::Benchmark *b) { b->Threads(1)->UseRealTime()->MinWarmUpTime(0.3); }
void HistoryMany(benchmark::internal::Benchmark *b) { b->Threads(8)->UseRealTime()->MinWarmUpTime(0.3); }
BENCHMARK(BM_Mixed<kPool, false>)->Name("History/pool/before")->Apply(HistoryOne);
BENCHMARK(BM_Mixed<kPool, true>)->Name("History/pool/phase")->Apply(HistoryMany);
BENCHMARK(BM_Mixed<kPool, false>)->Name("History/pool/after")->Apply(HistoryOne);
BENCHMARK(BM_Mixed<kGlibc, false>)->Name("History/glibc/before")->Apply(HistoryOne);
BENCHMARK(BM_Mixed<kGlibc, true>)->Name("History/glibc/phase")->Apply(HistoryMany);
BENCHMARK(BM_Mixed<kGlibc, false>)->Name("History/glibc/after")->Apply(HistoryOne);
BENCHMARK(BM_BytesPerLiveBlock<kPool>)->Name("BytesPerLiveBlock/pool")->Iterations(1)->Repetitions(1);
BENCHMARK(BM_BytesPerLiveBlock<kGlibc>)->Name("BytesPerLiveBlock/glibc")->Iterations(1)->Repetitions(1);
BENCHMARK(BM_BytesPerLiveBlock<kJemalloc>)->Name("BytesPerLiveBlock/jemalloc")->Iterations(1)->Repetitions(1);
BENCHMARK(BM_BytesPerLiveBlock<kMimalloc>)->Name("BytesPerLiveBlock/mimalloc")->Iterations(1)->Repetitions(1);
BENCHMARK(BM_Pair<kPool>)->Name("Pair/pool")->Apply(Sizes);
BENCHMARK(BM_Pair<kGlibc>)->Name("Pair/glibc")->Apply(Sizes);
void RefillSizes(benchmark::internal::Benchmark *b) { b->Arg(1000)->Arg(20000)->Arg(200000); }
BENCHMARK(BM_Refill<kPool>)->Name("Refill/pool")->Apply(RefillSizes);
BENCHMARK(BM_Refill<kGlibc>)->Name("Refill/glibc")->Apply(RefillSizes);
BENCHMARK(BM_Refill<kJemalloc>)->Name("Refill/jemalloc")->Apply(RefillSizes);
BENCHMARK(BM_Refill<kMimalloc>)->Name("Refill/mimalloc")->Apply(RefillSizes);
BENCHMARK(BM_PairFillFloor)->Name("Pair/glibc-fill-floor")->Apply(Sizes);
BENCHMARK(BM_PairDeep)->Name("Pair/pool-in-frames")->Apply(Sizes);
void ThreadSizes(benchmark::internal::Benchmark *b) {
  for (int64_t size : {16, 64, 256, 1024, 4096}) b->Arg(size);
  b->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
}
BENCHMARK(BM_PairThreads<kPool>)->Name("PairThreads/pool")->Apply(ThreadSizes);
BENCHMARK(BM_PairThreads<kGlibc>)->Name("PairThreads/glibc")->Apply(ThreadSizes);
BENCHMARK(BM_FirstBlocks<kPool>)->Name("FirstBlocks/pool")->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstBlocks<kGlibc>)->Name("FirstBlocks/glibc")->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pair<kJemalloc>)->Name("Pair/jemalloc")->Apply(Sizes);
BENCHMARK(BM_Pair<kMimalloc>)->Name("Pair/mimalloc")->Apply(Sizes);
BENCHMARK(BM_Mixed<kPool, true>)->Name("Mixed/pool")->Apply(Threads);
BENCHMARK(BM_Mixed<kGlibc, true>)->Name("Mixed/glibc")->Apply(Threads);
BENCHMARK(BM_Mixed<kJemalloc, true>)->Name("Mixed/jemalloc")->Apply(Threads);
BENCHMARK(BM_Mixed<kMimalloc, true>)->Name("Mixed/mimalloc")->Apply(Threads);
BENCHMARK(BM_Mixed<kPool, false>)->Name("MixedOwn/pool")->Apply(Threads);
BENCHMARK(BM_Mixed<kGlibc, false>)->Name("MixedOwn/glibc")->Apply(Threads);
BENCHMARK(BM_Mixed<kJemalloc, false>)->Name("MixedOwn/jemalloc")->Apply(Threads);
BENCHMARK(BM_Mixed<kMimalloc, false>)->Name("MixedOwn/mimalloc")->Apply(Threads);

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("Benchmark", "1");
  g_pool = hGethMP_AP(g_ap);
  if (const char *child = std::getenv(kChildVariable)) {
    const bool measured = RunChild(child);
    ReleaseSharedAP(g_ap);
    sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 0);
    std::exit(measured ? 0 : 1);
  }
  LoadPeers();
}
void BenchTearDown() { ReleaseSharedAP(g_ap); }
