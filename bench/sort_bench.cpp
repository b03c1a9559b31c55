// The generic record sort against std::sort and qsort on the same records, in
// one run: 4-byte keys and 16-byte records keyed on their first word.  Every
// iteration sorts a fresh copy of the same random input, so the copy costs
// the three sorts alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "gs/gs.h"
#include "sys/sys.h"

namespace {

struct Record16 {
  int32_t key;
  int32_t payload[3];
};
static_assert(sizeof(Record16) == 16);

template <typename T>
std::vector<T> RandomRecords(size_t count) {
  std::mt19937 random(12345);
  std::vector<T> records(count);
  for (size_t i = 0; i < count; ++i) {
    std::memset(&records[i], 0, sizeof(T));
    int32_t key = static_cast<int32_t>(random());
    std::memcpy(&records[i], &key, sizeof key);
  }
  return records;
}

inline int32_t KeyOf(const void *record) {
  int32_t key;
  std::memcpy(&key, record, sizeof key);
  return key;
}

int16_t CompareGS(const void *a, const void *b, void *) {
  int32_t x = KeyOf(a), y = KeyOf(b);
  return static_cast<int16_t>((x > y) - (x < y));
}

int CompareQsort(const void *a, const void *b) {
  int32_t x = KeyOf(a), y = KeyOf(b);
  return (x > y) - (x < y);
}

template <typename T>
void BM_sSort(benchmark::State &state) {
  const auto count = static_cast<size_t>(state.range(0));
  const std::vector<T> input = RandomRecords<T>(count);
  std::vector<T> work(count);
  for (auto _ : state) {
    std::memcpy(work.data(), input.data(), count * sizeof(T));
    benchmark::DoNotOptimize(
        sSort_GS(work.data(), sizeof(T), static_cast<int32_t>(count), CompareGS, nullptr));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

template <typename T>
void BM_StdSort(benchmark::State &state) {
  const auto count = static_cast<size_t>(state.range(0));
  const std::vector<T> input = RandomRecords<T>(count);
  std::vector<T> work(count);
  for (auto _ : state) {
    std::memcpy(work.data(), input.data(), count * sizeof(T));
    std::sort(work.begin(), work.end(),
              [](const T &a, const T &b) { return KeyOf(&a) < KeyOf(&b); });
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

template <typename T>
void BM_Qsort(benchmark::State &state) {
  const auto count = static_cast<size_t>(state.range(0));
  const std::vector<T> input = RandomRecords<T>(count);
  std::vector<T> work(count);
  for (auto _ : state) {
    std::memcpy(work.data(), input.data(), count * sizeof(T));
    std::qsort(work.data(), count, sizeof(T), CompareQsort);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

BENCHMARK(BM_sSort<int32_t>)->RangeMultiplier(10)->Range(100, 1000000);
BENCHMARK(BM_StdSort<int32_t>)->RangeMultiplier(10)->Range(100, 1000000);
BENCHMARK(BM_Qsort<int32_t>)->RangeMultiplier(10)->Range(100, 1000000);
BENCHMARK(BM_sSort<Record16>)->RangeMultiplier(10)->Range(100, 1000000);
BENCHMARK(BM_StdSort<Record16>)->RangeMultiplier(10)->Range(100, 1000000);
BENCHMARK(BM_Qsort<Record16>)->RangeMultiplier(10)->Range(100, 1000000);

}  // namespace
