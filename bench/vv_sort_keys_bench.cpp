// Index sorts of 8-byte keys and value sorts of floats against their peers
// in the same run, on 10^6 elements of five shapes (random, sorted,
// reversed, organ pipe, few distinct):
// - sSortIndex_VV of a Double or XLong vector by the default order beside
//   std::sort of an index array with the same order, which allocates,
//   fills and frees its std::vector in the timed call.  Ours fills an index
//   vector that the caller keeps from call to call (its length is set in
//   the call), or, in the rows named double_new_index, one that the timed
//   call creates and destroys, which adds the memory manager's work for a
//   new vector.
// - sSort_VV of a Float vector by the default order, blocked and in one
//   piece of memory, beside std::sort of a std::vector<float> and numpy's
//   sort of the same floats (python times its own calls on the same core,
//   the process inherits this one's affinity; every repetition of a numpy
//   row is one timed call).  The value rows refill their input untimed.
// Rows named .../warm repeat the call in one process after one untimed
// call, so that memory the call frees and asks for again is the
// allocators' to reuse; rows named .../first_call time the first call of a
// fresh process (the benchmark program run again as a child), which pays
// for fresh pages.  Every time is processor time (the CPU column of the
// warm rows; the manual time of the others), which the load of other
// programs on a shared core does not inflate; the first call's page faults
// count, as the system's time on the call's behalf.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "gs/gs.h"
#include "mm/mm.h"
#include "sys/sys.h"
#include "vv/vv.h"
#include "vv_sort_shapes.h"

namespace {

AP *g_ap = nullptr;
bool g_ownManager = false;
constexpr int32_t kCount = 1000000;
constexpr int kRepetitions = 7;
constexpr const char *kChildVariable = "VV_SORT_KEYS_BENCH_CASE";

using namespace sort_shapes;

enum Kind {
  kIndexDouble,
  kIndexDoubleNew,
  kIndexXLong,
  kStdIndexDouble,
  kStdIndexXLong,
  kSortFloat,
  kSortFloatMemory,
  kStdSortFloat,
  kKinds
};
const char *const kKindNames[] = {"sSortIndex_VV/double",   "sSortIndex_VV/double_new_index",
                                  "sSortIndex_VV/xlong",    "std::sort_index/double",
                                  "std::sort_index/xlong",  "sSort_VV/float",
                                  "sSort_VV/float_memory",  "std::sort/float"};

template <typename T>
std::vector<T> Input(Shape shape) {
  std::vector<T> out(kCount);
  uint64_t state = 88172645463325252ull;
  for (int32_t i = 0; i < kCount; ++i) {
    const double f = Fraction(shape, i, kCount, state);
    if constexpr (std::is_floating_point_v<T>) out[i] = static_cast<T>(-1e6 + f * 2e6);
    else out[i] = static_cast<T>(-9.2e18 + f * 1.84e19);
  }
  return out;
}

// One case: the input made and held in the vectors the timed call needs.
class Case {
 public:
  Case(Kind kind, Shape shape) : kind_(kind) {
    switch (kind) {
      case kIndexDouble:
      case kIndexDoubleNew:
      case kStdIndexDouble: doubles_ = Input<double>(shape); break;
      case kIndexXLong:
      case kStdIndexXLong: xlongs_ = Input<int64_t>(shape); break;
      default: floats_ = Input<float>(shape); break;
    }
    if (kind == kIndexDouble || kind == kIndexDoubleNew) data_ = Vector(kDouble_GS, doubles_.data());
    if (kind == kIndexXLong) data_ = Vector(kXLong_GS, xlongs_.data());
    if (kind == kIndexDouble || kind == kIndexXLong) {
      index_ = hCreat_VV(g_ap, kLong_GS, 0);
      if (!index_) failed_ = true;
    }
    if (kind == kSortFloat || kind == kSortFloatMemory) {
      data_ = Vector(kFloat_GS, floats_.data());
      if (data_ && kind == kSortFloatMemory && sMakeMemBased_VV(data_) != 0) failed_ = true;
    }
    if (kind == kStdSortFloat) work_ = floats_;
  }
  ~Case() {
    if (data_) Destr_VV(data_);
    if (index_) Destr_VV(index_);
  }
  Case(const Case &) = delete;
  Case &operator=(const Case &) = delete;

  bool Failed() const { return failed_; }
  // Puts the input back where the call sorts it in place.
  void Refill() {
    if (kind_ == kSortFloat || kind_ == kSortFloatMemory) {
      if (Setr_VV(data_, 0, kCount, floats_.data(), kFloat_GS) != 0) failed_ = true;
    }
    if (kind_ == kStdSortFloat) work_ = floats_;
  }
  // The timed call.
  void Run() {
    switch (kind_) {
      case kIndexDouble:
      case kIndexXLong:
        if (sSortIndex_VV(data_, index_, nullptr, nullptr) != 0) failed_ = true;
        benchmark::DoNotOptimize(Len_VV(index_));
        break;
      case kIndexDoubleNew: {
        VV *index = hCreat_VV(g_ap, kLong_GS, 0);
        if (!index || sSortIndex_VV(data_, index, nullptr, nullptr) != 0) failed_ = true;
        if (index) {
          benchmark::DoNotOptimize(Len_VV(index));
          Destr_VV(index);
        }
        break;
      }
      case kStdIndexDouble: failed_ |= !SortIndex(doubles_); break;
      case kStdIndexXLong: failed_ |= !SortIndex(xlongs_); break;
      case kSortFloat:
      case kSortFloatMemory:
        if (sSort_VV(data_, nullptr, nullptr) != 0) failed_ = true;
        break;
      case kStdSortFloat: std::sort(work_.begin(), work_.end()); break;
      default: break;
    }
    benchmark::ClobberMemory();
  }

 private:
  VV *Vector(GS_TYPE type, const void *values) {
    VV *vv = hCreat_VV(g_ap, type, kCount);
    if (!vv || Setr_VV(vv, 0, kCount, values, type) != 0) failed_ = true;
    return vv;
  }
  template <typename T>
  static bool SortIndex(const std::vector<T> &values) {
    std::vector<int32_t> order(kCount);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return values[a] < values[b]; });
    benchmark::DoNotOptimize(order.data());
    return order.size() == static_cast<size_t>(kCount);
  }

  Kind kind_;
  std::vector<double> doubles_;
  std::vector<int64_t> xlongs_;
  std::vector<float> floats_;
  std::vector<float> work_;
  VV *data_ = nullptr;
  VV *index_ = nullptr;
  bool failed_ = false;
};

void BM_Warm(benchmark::State &state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const auto shape = static_cast<Shape>(state.range(1));
  Case c(kind, shape);
  c.Refill();
  c.Run();
  for (auto _ : state) {
    state.PauseTiming();
    c.Refill();
    state.ResumeTiming();
    c.Run();
  }
  if (c.Failed()) state.SkipWithError("sort failed");
  state.SetItemsProcessed(state.iterations() * kCount);
}

// In the child: one timed call of a fresh process, its nanoseconds printed.
void RunChild(const char *which) {
  int kind = -1, shape = -1;
  if (std::sscanf(which, "%d %d", &kind, &shape) != 2 || kind < 0 || kind >= kKinds || shape < 0 || shape >= kShapes)
    return;
  Case c(static_cast<Kind>(kind), static_cast<Shape>(shape));
  c.Refill();
  const std::clock_t start = std::clock();
  c.Run();
  const std::clock_t elapsed = std::clock() - start;
  if (c.Failed()) return;
  std::printf("%.9f\n", static_cast<double>(elapsed) / CLOCKS_PER_SEC);
  std::fflush(stdout);
}

void BM_FirstCall(benchmark::State &state) {
  std::error_code error;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    state.SkipWithError("own program not found");
    return;
  }
  const std::string variable = std::string(kChildVariable) + "=" + std::to_string(state.range(0)) + " " +
                               std::to_string(state.range(1));
  for (auto _ : state) {
    std::string output;
    if (!RunProgram({self}, {variable}, &output) || output.empty()) {
      state.SkipWithError("child failed");
      return;
    }
    state.SetIterationTime(std::stod(output));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// numpy.sort of the same floats, from kRepetitions python processes: per
// shape, the first call of each process, and the later calls of the first
// process.
struct NumpyTimes {
  std::vector<double> first;
  std::vector<double> warm;
};
std::map<int, NumpyTimes> g_numpy;
bool g_numpyRan = false;

void RunNumpy() {
  g_numpyRan = true;
  const std::string folder =
      std::filesystem::temp_directory_path() / ("vv_sort_keys_bench_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/floats.bin";
  {
    std::ofstream out(file, std::ios::binary);
    for (int shape = kRandom; shape < kShapes; ++shape) {
      const std::vector<float> values = Input<float>(static_cast<Shape>(shape));
      out.write(reinterpret_cast<const char *>(values.data()), static_cast<std::streamsize>(values.size() * 4));
    }
  }
  const std::string script = R"(
import sys, time, numpy as np
n = 1000000
d = np.fromfile(sys.argv[1], dtype='<f4').reshape(-1, n)
for a in d:
    times = []
    for _ in range(int(sys.argv[2]) + 1):
        t0 = time.process_time(); np.sort(a); times.append(time.process_time() - t0)
    print(*times)
)";
  for (int run = 0; run < kRepetitions; ++run) {
    std::string output;
    if (!RunProgram({"/usr/bin/python3", "-c", script, file, std::to_string(kRepetitions)}, {"PATH=/usr/bin:/bin"},
                    &output))
      break;
    const char *at = output.c_str();
    for (int shape = kRandom; shape < kShapes; ++shape) {
      NumpyTimes &times = g_numpy[shape];
      for (int k = 0; k <= kRepetitions; ++k) {
        double seconds;
        int used = 0;
        if (std::sscanf(at, "%lf%n", &seconds, &used) != 1) {
          g_numpy.clear();
          std::filesystem::remove_all(folder);
          return;
        }
        if (k == 0) times.first.push_back(seconds);
        else if (run == 0) times.warm.push_back(seconds);
        at += used;
      }
    }
  }
  std::filesystem::remove_all(folder);
}

// Each repetition of a row takes the next of its times.
void BM_Numpy(benchmark::State &state, bool first) {
  if (!g_numpyRan) RunNumpy();
  static std::map<std::pair<int, bool>, size_t> next;
  const int shape = static_cast<int>(state.range(0));
  auto found = g_numpy.find(shape);
  const std::vector<double> *times = nullptr;
  if (found != g_numpy.end()) times = first ? &found->second.first : &found->second.warm;
  if (!times || times->size() < static_cast<size_t>(kRepetitions)) {
    state.SkipWithError("numpy not run");
    for (auto _ : state) {
    }
    return;
  }
  const double seconds = (*times)[next[{shape, first}]++ % times->size()];
  for (auto _ : state) state.SetIterationTime(seconds);
  state.SetItemsProcessed(state.iterations() * kCount);
}

// Every row: medians of kRepetitions repetitions, in milliseconds.
benchmark::internal::Benchmark *Repeated(benchmark::internal::Benchmark *b) {
  return b->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

void Register() {
  for (int shape = kRandom; shape < kShapes; ++shape) {
    const std::string suffix = std::string("/") + kShapeNames[shape];
    for (int kind = kIndexDouble; kind < kKinds; ++kind) {
      const std::string name = kKindNames[kind] + suffix;
      Repeated(benchmark::RegisterBenchmark((name + "/warm").c_str(), BM_Warm)->Args({kind, shape})->Iterations(3));
      Repeated(benchmark::RegisterBenchmark((name + "/first_call").c_str(), BM_FirstCall)
                   ->Args({kind, shape})
                   ->UseManualTime()
                   ->Iterations(1));
    }
    for (bool first : {false, true}) {
      const std::string name = "numpy.sort/float" + suffix + (first ? "/first_call" : "/warm");
      Repeated(benchmark::RegisterBenchmark(name.c_str(), BM_Numpy, first)->Arg(shape)->UseManualTime()->Iterations(1));
    }
  }
}

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("Benchmark", "1");
  if (g_ap && !g_ap->mm) {
    g_ap->mm = hCreat_MM(g_ap, 1);
    g_ownManager = true;
  }
  if (const char *which = std::getenv(kChildVariable)) {
    RunChild(which);
    BenchTearDown();
    sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 0);
    std::exit(0);
  }
  Register();
}

void BenchTearDown() {
  if (g_ownManager) {
    Destr_MM(g_ap->mm);
    g_ap->mm = nullptr;
  }
  ReleaseSharedAP(g_ap);
}
