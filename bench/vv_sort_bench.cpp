// Sorting blocked vectors against std::sort on a std::vector with the same
// order, and numpy's sort and argsort on the same shapes in the same run:
// sSort_VV and sSortIndex_VV with the default comparison on 10^6 elements
// of every numeric type and of 16-byte strings, for random, sorted,
// reversed, organ-pipe and few-distinct input.  Every iteration sorts a
// fresh copy of the same input (copied outside the timing; numpy's sort
// too sorts a copy made before its clock starts).  Every row, numpy's
// included, has the same repetitions of the same iterations, each numpy
// iteration one timed call in python, so the medians compare the same
// statistic.  The comparisons per element of each sort are counted once,
// untimed, with a counting comparison of the same order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "gs/gs.h"
#include "mm/mm.h"
#include "vv/vv.h"
#include "vv_sort_shapes.h"

namespace {

// The shared AP that every hCreat_VV here allocates from; BenchSetUp sets it and BenchTearDown
// releases it.
AP *g_ap = nullptr;
// Set only when BenchSetUp made the memory manager itself, so that BenchTearDown destroys a
// manager only if it made it.
bool g_ownManager = false;
constexpr int32_t kCount = 1000000;
// Repetitions of every row and iterations of each.
constexpr int kRepetitions = 5, kIterations = 3;

using namespace sort_shapes;

// Scales each fraction in [0, 1) to the type's range. Floating types get [-1e6, 1e6). Integers get
// [min, max]: for int8_t, low is -128 and span is 255, so a fraction of 0.5 gives -0.5, which the
// cast truncates to 0.
template <typename T>
std::vector<T> Input(Shape shape) {
  std::vector<T> out(kCount);
  // Starts from the same seed on every call, so every type sees the same sequence of fractions for
  // a given shape.
  uint64_t state = 88172645463325252ull;
  double low, span;
  if constexpr (std::is_floating_point_v<T>) {
    low = -1e6;
    span = 2e6;
  } else {
    low = static_cast<double>(std::numeric_limits<T>::min());
    span = static_cast<double>(std::numeric_limits<T>::max()) - low;
  }
  for (int32_t i = 0; i < kCount; ++i) {
    double v = low + Fraction(shape, i, kCount, state) * span;
    if constexpr (std::is_floating_point_v<T>) out[i] = static_cast<T>(v);
    else out[i] = static_cast<T>(std::clamp(v, low, low + span * (1 - 1e-12)));
  }
  return out;
}

// A fixed 16-byte key whose bytes are compared directly; TextInput zero-fills the bytes after the
// text.
struct Text16 {
  char bytes[16];
};

std::vector<Text16> TextInput(Shape shape) {
  std::vector<Text16> out(kCount);
  uint64_t state = 88172645463325252ull;
  for (int32_t i = 0; i < kCount; ++i) {
    Text16 t{};
    // Fraction * 1e11 is below 1e11, so %011.0f gives at most 11 zero-padded digits, for example
    // 0.25 gives "key25000000000". That is 14 characters plus the terminator, which fits in 16.
    std::snprintf(t.bytes, sizeof t.bytes, "key%011.0f", Fraction(shape, i, kCount, state) * 1e11);
    out[i] = t;
  }
  return out;
}

template <typename T>
bool Less(const T &a, const T &b) {
  // The key compare passes -16, the same type code that TypeOf gives Text16, so the std::sort rows
  // order keys the same way the vector sorts do.
  if constexpr (std::is_same_v<T, Text16>) return iCompare_VV(a.bytes, b.bytes, -16, nullptr) < 0;
  else return a < b;
}

// The GS_TYPE that hCreat_VV and Setr_VV use for each element type. Text16, the only other type
// registered here, falls to -16.
template <typename T>
GS_TYPE TypeOf() {
  if constexpr (std::is_same_v<T, int8_t>) return kChar_GS;
  else if constexpr (std::is_same_v<T, uint16_t>) return kUShort_GS;
  else if constexpr (std::is_same_v<T, int16_t>) return kShort_GS;
  else if constexpr (std::is_same_v<T, int32_t>) return kLong_GS;
  else if constexpr (std::is_same_v<T, float>) return kFloat_GS;
  else if constexpr (std::is_same_v<T, double>) return kDouble_GS;
  else if constexpr (std::is_same_v<T, uint8_t>) return kUChar_GS;
  else if constexpr (std::is_same_v<T, uint32_t>) return kULong_GS;
  else if constexpr (std::is_same_v<T, int64_t>) return kXLong_GS;
  else if constexpr (std::is_same_v<T, uint64_t>) return kUXLong_GS;
  else return -16;
}

template <typename T>
std::vector<T> InputOf(Shape shape) {
  if constexpr (std::is_same_v<T, Text16>) return TextInput(shape);
  else return Input<T>(shape);
}

// A global because CountingOrder is passed as a plain function pointer with no context. It is
// reset before each counted sort.
int64_t g_counted = 0;
template <typename T>
int16_t CountingOrder(const void *a, const void *b, GS_TYPE, const VV_COMPARE_OPTIONS *) {
  ++g_counted;
  T x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return static_cast<int16_t>(Less(y, x) - Less(x, y));
}

// The value of range(1); its order matches the kinds[] names in Register.
enum Kind { kVectorSort, kVectorIndex, kStdSort, kStdIndex };

template <typename T>
void BM_Sort(benchmark::State &state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const auto kind = static_cast<Kind>(state.range(1));
  const std::vector<T> input = InputOf<T>(shape);
  const GS_TYPE type = TypeOf<T>();
  VV *vv = hCreat_VV(g_ap, type, kCount);
  // Created empty; sSortIndex_VV fills it each call.
  VV *index = hCreat_VV(g_ap, kLong_GS, 0);
  std::vector<T> work(input);
  std::vector<int32_t> order(kCount);
  if (!vv || !index) {
    state.SkipWithError("no vector");
    return;
  }
  // ORs every call's status, so any nonzero result marks the row failed once the loop ends.
  int16_t status = 0;
  for (auto _ : state) {
    // The refill is untimed. Without it every iteration after the first would sort data that is
    // already sorted.
    state.PauseTiming();
    Setr_VV(vv, 0, kCount, input.data(), type);
    work = input;
    std::iota(order.begin(), order.end(), 0);
    state.ResumeTiming();
    switch (kind) {
      case kVectorSort: status |= sSort_VV(vv, nullptr, nullptr); break;
      case kVectorIndex: status |= sSortIndex_VV(vv, index, nullptr, nullptr); break;
      case kStdSort: std::sort(work.begin(), work.end(), Less<T>); break;
      case kStdIndex:
        // Only order is permuted; input is never written, so each iteration compares the same
        // values.
        std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return Less(input[a], input[b]); });
        break;
    }
    benchmark::ClobberMemory();
  }
  if (status != 0) state.SkipWithError("sort failed");
  // Comparisons per element, once, untimed.
  Setr_VV(vv, 0, kCount, input.data(), type);
  // Every kind counts from a fresh input: vv is refilled above, and the std rows recopy work or
  // reset order.
  g_counted = 0;
  switch (kind) {
    case kVectorSort: sSort_VV(vv, nullptr, CountingOrder<T>); break;
    case kVectorIndex: sSortIndex_VV(vv, index, nullptr, CountingOrder<T>); break;
    case kStdSort:
      work = input;
      // The lambda captures nothing, so it counts through the global.
      std::sort(work.begin(), work.end(), [](const T &a, const T &b) { ++g_counted; return Less(a, b); });
      break;
    case kStdIndex:
      std::iota(order.begin(), order.end(), 0);
      std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        ++g_counted;
        return Less(input[a], input[b]);
      });
      break;
  }
  // For example, 2*10^7 comparisons over 10^6 elements gives 20.
  state.counters["cmp_per_elem"] = static_cast<double>(g_counted) / kCount;
  state.SetItemsProcessed(state.iterations() * kCount);
  Destr_VV(vv);
  Destr_VV(index);
}

// numpy's sort and argsort on the same shapes, each call timed by python
// itself and reported as the manual time of one iteration, in order.
struct NumpyTimes {
  // Holds kRuns times in the order python printed them; next keeps its place across repetitions.
  std::vector<double> seconds;
  size_t next = 0;
};
// Keyed "shape/dtype/fn", for example "sorted/i4/argsort"; Register builds the same keys.
std::map<std::string, NumpyTimes> g_numpy;

void RunNumpy() {
  const char *script = R"(
import sys, time, numpy as np
runs = int(sys.argv[1])
n = 1000000
rng = np.random.default_rng(12345)
types = ['i1', 'u2', 'i2', 'i4', 'f4', 'f8', 'u1', 'u4', 'i8', 'u8', 'S16']
def frac(shape):
    i = np.arange(n)
    if shape == 'random': return rng.random(n)
    if shape == 'sorted': return i / n
    if shape == 'reversed': return 1 - (i + 1) / n
    if shape == 'organ_pipe': return np.where(i < n // 2, 2 * i / n, 2 * (n - i) / n - 1e-9)
    return rng.integers(0, 8, n) / 8
for shape in ['random', 'sorted', 'reversed', 'organ_pipe', 'few_distinct']:
    f = frac(shape)
    for t in types:
        if t == 'S16':
            a = np.char.mod('key%011.0f', f * 1e11).astype('S16')
        elif t[0] == 'f':
            a = (-1e6 + f * 2e6).astype(t)
        else:
            info = np.iinfo(t)
            a = (float(info.min) + f * (float(info.max) - float(info.min))).clip(info.min, info.max).astype(t)
        times = []
        for _ in range(runs):
            b = a.copy()
            t0 = time.perf_counter(); b.sort(); times.append(time.perf_counter() - t0)
        print(shape, t, 'sort', *times)
        times = []
        for _ in range(runs):
            t0 = time.perf_counter(); np.argsort(a); times.append(time.perf_counter() - t0)
        print(shape, t, 'argsort', *times)
)";
  // One python call per benchmark iteration of every repetition: 5 * 3 = 15.
  constexpr int kRuns = kRepetitions * kIterations;
  std::string output;
  // If python cannot run, the map stays empty and every numpy row is skipped.
  if (!RunProgram({"/usr/bin/python3", "-c", script, std::to_string(kRuns)}, {"PATH=/usr/bin:/bin"}, &output))
    return;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string shape, type, name;
    NumpyTimes times;
    double seconds;
    // Each line reads "shape dtype sort|argsort" followed by the times. A line with any other
    // count of times is dropped, which leaves its row skipped.
    fields >> shape >> type >> name;
    while (fields >> seconds) times.seconds.push_back(seconds);
    if (times.seconds.size() == static_cast<size_t>(kRuns)) g_numpy[shape + "/" + type + "/" + name] = times;
  }
}

void BM_Numpy(benchmark::State &state, std::string key) {
  // Run once, when the first numpy figure is wanted.
  static bool ran = false;
  // Runs python only when a numpy row actually runs, and then only once for all rows.
  if (!ran) {
    ran = true;
    RunNumpy();
  }
  auto found = g_numpy.find(key);
  if (found == g_numpy.end()) {
    state.SkipWithError("numpy not run");
    for (auto _ : state) {
    }
    return;
  }
  NumpyTimes &times = found->second;
  // Each repetition calls this again for the same entry, so next keeps advancing: repetition 0
  // takes times 0 to 2, repetition 1 takes times 3 to 5, and so on up to 14, wrapping after that.
  for (auto _ : state) state.SetIterationTime(times.seconds[times.next++ % times.seconds.size()]);
  state.SetItemsProcessed(state.iterations() * kCount);
}

template <typename T>
void Register(const char *name, const char *dtype) {
  const char *kinds[] = {"sSort_VV", "sSortIndex_VV", "std::sort", "std::sort_index"};
  // Each type gets 5 shapes times (4 sorts + 2 numpy rows) = 30 rows, named for example
  // "sSort_VV/char/random".
  for (int shape = kRandom; shape <= kFewDistinct; ++shape) {
    for (int kind = kVectorSort; kind <= kStdIndex; ++kind) {
      benchmark::RegisterBenchmark((std::string(kinds[kind]) + "/" + name + "/" + kShapeNames[shape]).c_str(),
                                   BM_Sort<T>)
          ->Args({shape, kind})
          ->Iterations(kIterations)
          ->Repetitions(kRepetitions)
          ->Unit(benchmark::kMillisecond);
    }
    for (const char *fn : {"sort", "argsort"}) {
      // Must match python's printed fields; python's shape names and order match kShapeNames.
      std::string key = std::string(kShapeNames[shape]) + "/" + dtype + "/" + fn;
      benchmark::RegisterBenchmark((std::string("numpy.") + fn + "/" + name + "/" + kShapeNames[shape]).c_str(),
                                   BM_Numpy, key)
          ->UseManualTime()
          ->Iterations(kIterations)
          ->Repetitions(kRepetitions)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("Benchmark", "1");
  // Makes a memory manager only if the shared AP has none, and records that it owns it.
  if (g_ap && !g_ap->mm) {
    g_ap->mm = hCreat_MM(g_ap, 1);
    g_ownManager = true;
  }
  // Each dtype string must be one of python's types so that the numpy keys are found.
  Register<int8_t>("char", "i1");
  Register<uint16_t>("ushort", "u2");
  Register<int16_t>("short", "i2");
  Register<int32_t>("long", "i4");
  Register<float>("float", "f4");
  Register<double>("double", "f8");
  Register<uint8_t>("uchar", "u1");
  Register<uint32_t>("ulong", "u4");
  Register<int64_t>("xlong", "i8");
  Register<uint64_t>("uxlong", "u8");
  Register<Text16>("string16", "S16");
}

void BenchTearDown() {
  if (g_ownManager) {
    Destr_MM(g_ap->mm);
    g_ap->mm = nullptr;
  }
  ReleaseSharedAP(g_ap);
}
