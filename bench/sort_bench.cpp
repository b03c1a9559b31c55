// The generic record sort against qsort with the same comparison, on 4-byte
// keys and 16-byte records keyed on their first word, for random, sorted,
// reversed, organ-pipe, all-equal and few-distinct keys from 10^3 to 10^6
// records.  Every iteration sorts a fresh copy of the same input, so the
// copy costs both sides alike.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "gs/gs.h"
#include "sys/sys.h"

namespace {

// The key sits in the first four bytes, where KeyOf reads it; Records zeroes the three payload
// words, and the static_assert confirms the 16-byte size that sSort_GS and qsort are given.
struct Record16 {
  int32_t key;
  int32_t payload[3];
};
static_assert(sizeof(Record16) == 16);

enum Shape { kRandom, kSorted, kReversed, kOrganPipe, kAllEqual, kFewDistinct };

int32_t KeyAt(Shape shape, size_t i, size_t count, std::mt19937 &random) {
  switch (shape) {
    case kRandom: return static_cast<int32_t>(random());
    case kSorted: return static_cast<int32_t>(i);
    case kReversed: return static_cast<int32_t>(count - i);
    // Keys rise then fall: for count 10 they run 0,1,2,3,4,5,4,3,2,1.
    case kOrganPipe: return static_cast<int32_t>(i < count / 2 ? i : count - i);
    case kAllEqual: return 7;
    case kFewDistinct: return static_cast<int32_t>(random() % 16);
  }
  return 0;
}

template <typename T>
std::vector<T> Records(Shape shape, size_t count) {
  // A fixed seed gives both sorts, in every run, the same input.
  std::mt19937 random(12345);
  std::vector<T> records(count);
  for (size_t i = 0; i < count; ++i) {
    // Zeroing first leaves the payload at zero; the key then goes into the first four bytes, which
    // is the whole element when T is int32_t.
    std::memset(&records[i], 0, sizeof(T));
    int32_t key = KeyAt(shape, i, count, random);
    std::memcpy(&records[i], &key, sizeof key);
  }
  return records;
}

// Copying the bytes reads the key from an untyped pointer without depending on its alignment.
inline int32_t KeyOf(const void *record) {
  int32_t key;
  std::memcpy(&key, record, sizeof key);
  return key;
}

int16_t CompareGS(const void *a, const void *b, void *) {
  int32_t x = KeyOf(a), y = KeyOf(b);
  // Subtracting the comparisons yields -1, 0 or 1, which fits int16_t, where x - y could overflow
  // on random keys such as 2147483647 and -1.
  return static_cast<int16_t>((x > y) - (x < y));
}

int CompareQsort(const void *a, const void *b) {
  int32_t x = KeyOf(a), y = KeyOf(b);
  return (x > y) - (x < y);
}

template <typename T, bool kOurs>
void BM_Sort(benchmark::State &state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const auto count = static_cast<size_t>(state.range(1));
  const std::vector<T> input = Records<T>(shape, count);
  std::vector<T> work(count);
  for (auto _ : state) {
    // Restoring the unsorted input keeps later iterations from sorting already sorted data.
    std::memcpy(work.data(), input.data(), count * sizeof(T));
    if constexpr (kOurs)
      benchmark::DoNotOptimize(
          sSort_GS(work.data(), sizeof(T), static_cast<int32_t>(count), CompareGS, nullptr));
    else
      std::qsort(work.data(), count, sizeof(T), CompareQsort);
    benchmark::ClobberMemory();
  }
  // The rate is reported in records per second.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

// Six shapes times four sizes (1000 to 1000000) gives 24 runs per benchmark.
void Shapes(benchmark::internal::Benchmark *b) {
  b->ArgNames({"shape", "n"});
  for (int shape = kRandom; shape <= kFewDistinct; ++shape)
    for (int64_t n = 1000; n <= 1000000; n *= 10) b->Args({shape, n});
}

BENCHMARK(BM_Sort<int32_t, true>)->Name("sSort_GS/int32")->Apply(Shapes);
BENCHMARK(BM_Sort<int32_t, false>)->Name("qsort/int32")->Apply(Shapes);
BENCHMARK(BM_Sort<Record16, true>)->Name("sSort_GS/record16")->Apply(Shapes);
BENCHMARK(BM_Sort<Record16, false>)->Name("qsort/record16")->Apply(Shapes);

}  // namespace
