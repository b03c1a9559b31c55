// Insert, find and erase of 10^3 to 10^6 text and integer keys in the hash
// table (entries from the memory pool, or from a small-block pool as the
// registry and the dictionary take them) against std::unordered_map, and
// small pieces from the small-block pool against malloc, in the same run.
// Items per second are keys (or pieces) per second; the time per key shows
// whether growth stays linear.  The peer of the small-block rows takes its
// nodes from a monotonic buffer, which, like the small-block pool, frees
// nothing until the whole table goes; the peer finds and erases text keys
// through a reference to the stored key text, as our table is handed one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "hash/hash.h"
#include "mps/mps.h"
#include "sys/sys.h"

namespace {

AP *g_ap = nullptr;

enum class Keys { kText, kInteger };
enum class Entries { kPool, kSmallBlocks };

const std::vector<std::string> &TextKeys(size_t n) {
  static std::vector<std::string> keys;
  while (keys.size() < n) keys.push_back("key:" + std::to_string(keys.size() * 2654435761u % 1000000007u));
  return keys;
}

// Integer keys as the pointer kind takes them: distinct values, not in order.
const std::vector<uintptr_t> &IntegerKeys(size_t n) {
  static std::vector<uintptr_t> keys;
  while (keys.size() < n) keys.push_back(1 + keys.size() * 2654435761u % 4294967291u);
  return keys;
}

void *SmallBlock(void *mps, int32_t size) { return pAlloc_MPS(static_cast<MPS *>(mps), size); }
void Keep(void *, void *) {}

// A table of the kind with its entry source; the small-block pool (if any)
// is destroyed with Drop.
struct Table {
  HASH *hash = nullptr;
  MPS *mps = nullptr;
  Table(Keys keys, Entries entries) {
    int32_t kind = keys == Keys::kText ? kString_HASH : kPointer_HASH;
    if (entries == Entries::kSmallBlocks) {
      mps = hCreat_MPS(hGethMP_AP(g_ap), 0);
      hash = hCreat_HASH(g_ap, kind, mps, SmallBlock, Keep);
    } else {
      hash = hCreat_HASH(g_ap, kind, nullptr, nullptr, nullptr);
    }
  }
  void Drop() {
    Destr_HASH(hash);
    if (mps) Destr_MPS(mps);
  }
};

// The first n keys as the table takes them, made once before the run, as
// the peer's keys are: the timed loops index a ready array on both sides.
std::vector<const void *> MadeKeys(Keys keys, size_t n) {
  std::vector<const void *> made(n);
  if (keys == Keys::kText) {
    const auto &text = TextKeys(n);
    for (size_t i = 0; i < n; ++i) made[i] = text[i].c_str();
  } else {
    const auto &values = IntegerKeys(n);
    for (size_t i = 0; i < n; ++i) made[i] = reinterpret_cast<const void *>(values[i]);
  }
  return made;
}

void Fill(Table &t, const std::vector<const void *> &keys) {
  int16_t isNew;
  for (size_t i = 0; i < keys.size(); ++i) {
    HASHENTRY *e = hCreateEntry_HASH(t.hash, keys[i], &isNew);
    SetValue_HASH(e, reinterpret_cast<void *>(i));
  }
}

template <Keys K, Entries E>
void BM_HashInsert(benchmark::State &state) {
  const auto n = static_cast<size_t>(state.range(0));
  const auto keys = MadeKeys(K, n);
  for (auto _ : state) {
    Table t(K, E);
    Fill(t, keys);
    state.PauseTiming();
    t.Drop();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

template <Keys K, Entries E>
void BM_HashFind(benchmark::State &state) {
  const auto n = static_cast<size_t>(state.range(0));
  const auto keys = MadeKeys(K, n);
  Table t(K, E);
  Fill(t, keys);
  for (auto _ : state)
    for (size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(hFindEntry_HASH(t.hash, keys[i]));
  t.Drop();
  state.SetItemsProcessed(state.iterations() * n);
}

template <Keys K, Entries E>
void BM_HashErase(benchmark::State &state) {
  const auto n = static_cast<size_t>(state.range(0));
  const auto keys = MadeKeys(K, n);
  for (auto _ : state) {
    state.PauseTiming();
    Table t(K, E);
    Fill(t, keys);
    state.ResumeTiming();
    for (size_t i = 0; i < n; ++i) DeleteEntry_HASH(hFindEntry_HASH(t.hash, keys[i]));
    state.PauseTiming();
    t.Drop();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The peer: the standard library's map holding a pointer-sized value, its
// nodes from the heap or, as the small-block rows' peer, from a monotonic
// buffer.
template <Keys K, class Alloc>
using StdKeyOf = std::conditional_t<
    K == Keys::kText, std::basic_string<char, std::char_traits<char>, typename std::allocator_traits<Alloc>::template rebind_alloc<char>>,
    uintptr_t>;
template <Keys K, class Alloc>
using StdMapOf = std::unordered_map<StdKeyOf<K, Alloc>, void *, std::hash<StdKeyOf<K, Alloc>>,
                                    std::equal_to<StdKeyOf<K, Alloc>>,
                                    typename std::allocator_traits<Alloc>::template rebind_alloc<std::pair<const StdKeyOf<K, Alloc>, void *>>>;

enum class Nodes { kHeap, kMonotonic };

// A map of the kind with its node source; the monotonic buffer, when there
// is one, goes with the map.
template <Keys K, Nodes N>
struct StdTable {
  using Alloc = std::conditional_t<N == Nodes::kHeap, std::allocator<char>, std::pmr::polymorphic_allocator<char>>;
  using Map = StdMapOf<K, Alloc>;
  std::unique_ptr<std::pmr::monotonic_buffer_resource> buffer;
  std::unique_ptr<Map> map;
  StdTable() {
    if constexpr (N == Nodes::kHeap) {
      map = std::make_unique<Map>();
    } else {
      buffer = std::make_unique<std::pmr::monotonic_buffer_resource>();
      map = std::make_unique<Map>(Alloc(buffer.get()));
    }
  }
  void Drop() {
    map.reset();
    buffer.reset();
  }
};

// The key for insertion: the map copies it into its node, as our table
// copies the text into its entry.
template <Keys K, class Map>
void StdPut(Map &map, const void *key, size_t i) {
  if constexpr (K == Keys::kText) {
    const char *text = static_cast<const char *>(key);
    map.emplace(std::piecewise_construct, std::forward_as_tuple(text, std::strlen(text)),
                std::forward_as_tuple(reinterpret_cast<void *>(i)));
  } else {
    map.emplace(reinterpret_cast<uintptr_t>(key), reinterpret_cast<void *>(i));
  }
}

// Looks the key up without copying it: through a key of the map's own type
// made once before the run.
template <Keys K, class Map>
std::vector<typename Map::key_type> StdLookupKeys(size_t n) {
  std::vector<typename Map::key_type> keys;
  keys.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if constexpr (K == Keys::kText) {
      const std::string &text = TextKeys(i + 1)[i];
      keys.emplace_back(text.data(), text.size());
    } else {
      keys.push_back(IntegerKeys(i + 1)[i]);
    }
  }
  return keys;
}

template <Keys K, class Map>
void StdFill(Map &map, const std::vector<const void *> &keys) {
  for (size_t i = 0; i < keys.size(); ++i) StdPut<K>(map, keys[i], i);
}

template <Keys K, Nodes N>
void BM_StdInsert(benchmark::State &state) {
  const auto n = static_cast<size_t>(state.range(0));
  const auto keys = MadeKeys(K, n);
  for (auto _ : state) {
    StdTable<K, N> t;
    StdFill<K>(*t.map, keys);
    state.PauseTiming();
    t.Drop();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

template <Keys K, Nodes N>
void BM_StdFind(benchmark::State &state) {
  const auto n = static_cast<size_t>(state.range(0));
  StdTable<K, N> t;
  StdFill<K>(*t.map, MadeKeys(K, n));
  const auto keys = StdLookupKeys<K, typename StdTable<K, N>::Map>(n);
  for (auto _ : state)
    for (size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(t.map->find(keys[i]));
  state.SetItemsProcessed(state.iterations() * n);
}

template <Keys K, Nodes N>
void BM_StdErase(benchmark::State &state) {
  const auto n = static_cast<size_t>(state.range(0));
  const auto made = MadeKeys(K, n);
  for (auto _ : state) {
    state.PauseTiming();
    StdTable<K, N> t;
    StdFill<K>(*t.map, made);
    const auto keys = StdLookupKeys<K, typename StdTable<K, N>::Map>(n);
    state.ResumeTiming();
    for (size_t i = 0; i < n; ++i) t.map->erase(t.map->find(keys[i]));
    state.PauseTiming();
    t.Drop();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void Counts(benchmark::internal::Benchmark *b) { b->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond); }

BENCHMARK(BM_HashInsert<Keys::kText, Entries::kPool>)->Apply(Counts);
BENCHMARK(BM_HashInsert<Keys::kText, Entries::kSmallBlocks>)->Apply(Counts);
BENCHMARK(BM_StdInsert<Keys::kText, Nodes::kHeap>)->Apply(Counts);
BENCHMARK(BM_StdInsert<Keys::kText, Nodes::kMonotonic>)->Apply(Counts);
BENCHMARK(BM_HashFind<Keys::kText, Entries::kPool>)->Apply(Counts);
BENCHMARK(BM_HashFind<Keys::kText, Entries::kSmallBlocks>)->Apply(Counts);
BENCHMARK(BM_StdFind<Keys::kText, Nodes::kHeap>)->Apply(Counts);
BENCHMARK(BM_StdFind<Keys::kText, Nodes::kMonotonic>)->Apply(Counts);
BENCHMARK(BM_HashErase<Keys::kText, Entries::kPool>)->Apply(Counts);
BENCHMARK(BM_HashErase<Keys::kText, Entries::kSmallBlocks>)->Apply(Counts);
BENCHMARK(BM_StdErase<Keys::kText, Nodes::kHeap>)->Apply(Counts);
BENCHMARK(BM_StdErase<Keys::kText, Nodes::kMonotonic>)->Apply(Counts);
BENCHMARK(BM_HashInsert<Keys::kInteger, Entries::kPool>)->Apply(Counts);
BENCHMARK(BM_HashInsert<Keys::kInteger, Entries::kSmallBlocks>)->Apply(Counts);
BENCHMARK(BM_StdInsert<Keys::kInteger, Nodes::kHeap>)->Apply(Counts);
BENCHMARK(BM_StdInsert<Keys::kInteger, Nodes::kMonotonic>)->Apply(Counts);
BENCHMARK(BM_HashFind<Keys::kInteger, Entries::kPool>)->Apply(Counts);
BENCHMARK(BM_HashFind<Keys::kInteger, Entries::kSmallBlocks>)->Apply(Counts);
BENCHMARK(BM_StdFind<Keys::kInteger, Nodes::kHeap>)->Apply(Counts);
BENCHMARK(BM_StdFind<Keys::kInteger, Nodes::kMonotonic>)->Apply(Counts);
BENCHMARK(BM_HashErase<Keys::kInteger, Entries::kPool>)->Apply(Counts);
BENCHMARK(BM_HashErase<Keys::kInteger, Entries::kSmallBlocks>)->Apply(Counts);
BENCHMARK(BM_StdErase<Keys::kInteger, Nodes::kHeap>)->Apply(Counts);
BENCHMARK(BM_StdErase<Keys::kInteger, Nodes::kMonotonic>)->Apply(Counts);

// n small pieces, then all of them back at once.
void BM_SmallBlockPieces(benchmark::State &state) {
  const auto size = static_cast<int32_t>(state.range(0));
  constexpr int kPieces = 10000;
  for (auto _ : state) {
    MPS *mps = hCreat_MPS(hGethMP_AP(g_ap), 0);
    for (int i = 0; i < kPieces; ++i) benchmark::DoNotOptimize(pAlloc_MPS(mps, size));
    Destr_MPS(mps);
  }
  state.SetItemsProcessed(state.iterations() * kPieces);
}

void BM_MallocPieces(benchmark::State &state) {
  const auto size = static_cast<size_t>(state.range(0));
  constexpr int kPieces = 10000;
  std::vector<void *> pieces(kPieces);
  for (auto _ : state) {
    for (int i = 0; i < kPieces; ++i) pieces[i] = std::malloc(size);
    benchmark::DoNotOptimize(pieces.data());
    for (void *p : pieces) std::free(p);
  }
  state.SetItemsProcessed(state.iterations() * kPieces);
}

BENCHMARK(BM_SmallBlockPieces)->RangeMultiplier(4)->Range(16, 256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MallocPieces)->RangeMultiplier(4)->Range(16, 256)->Unit(benchmark::kMicrosecond);

}  // namespace

void BenchSetUp() { g_ap = hCreateSharedAP("Benchmark", "1"); }
void BenchTearDown() { ReleaseSharedAP(g_ap); }
