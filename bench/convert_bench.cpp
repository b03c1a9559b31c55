// Buffer conversion of a million doubles to 32-bit longs and back, against
// a std::transform that does the same work in the same run: the dummy kept,
// values outside the range made the dummy, rounding half away from zero.
// A bare static_cast (none of that) is shown as a floor, not a peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "gs/gs.h"
#include "sys/sys.h"

namespace {

// kCount is 1 << 20 = 1,048,576 values, and items processed counts one per value.
constexpr int32_t kCount = 1 << 20;

// Values well inside the Long range, with fractions, and a few dummies.
const std::vector<double> &Doubles() {
  // The vector is built once by this lambda. Values spread over ±1e6, and every 1000th index (0,
  // 1000, …, 1,048,000) becomes GS_R8DM, which makes 1049 dummies.
  static const std::vector<double> values = [] {
    std::vector<double> v(kCount);
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> spread(-1.0e6, 1.0e6);
    for (double &d : v) d = spread(random);
    for (size_t i = 0; i < v.size(); i += 1000) v[i] = GS_R8DM;
    return v;
  }();
  return values;
}

// The same conversion call is also used below for the reverse direction, with destination and
// source types swapped. DoNotOptimize and ClobberMemory keep the stores from being dropped.
void BM_ConvertBufferDoubleToLong(benchmark::State &state) {
  const std::vector<double> &in = Doubles();
  std::vector<int32_t> out(kCount);
  for (auto _ : state) {
    ConvertBufferSimpleGS(out.data(), kLong_GS, in.data(), kDouble_GS, kCount);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_StaticCastDoubleToLong(benchmark::State &state) {
  const std::vector<double> &in = Doubles();
  std::vector<int32_t> out(kCount);
  for (auto _ : state) {
    std::transform(in.begin(), in.end(), out.begin(),
                   [](double d) { return static_cast<int32_t>(d); });
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  state.SetLabel("floor: no dummy, no range, truncation");
}

// The peer: the same rules written plainly.
void BM_TransformDoubleToLong(benchmark::State &state) {
  const std::vector<double> &in = Doubles();
  std::vector<int32_t> out(kCount);
  for (auto _ : state) {
    std::transform(in.begin(), in.end(), out.begin(), [](double d) {
      // A value in [GS_S4MN, GS_S4MX] is rounded half away from zero (2.5 gives 3, -2.5 gives -3),
      // and any other value becomes GS_S4DM.
      return d >= GS_S4MN && d <= GS_S4MX ? static_cast<int32_t>(std::round(d)) : GS_S4DM;
    });
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_ConvertBufferLongToDouble(benchmark::State &state) {
  std::vector<int32_t> in(kCount);
  // The input longs are made once by the library's own conversion, outside the timing, so the same
  // longs feed both this row and BM_TransformLongToDouble.
  ConvertBufferSimpleGS(in.data(), kLong_GS, Doubles().data(), kDouble_GS, kCount);
  std::vector<double> out(kCount);
  for (auto _ : state) {
    ConvertBufferSimpleGS(out.data(), kDouble_GS, in.data(), kLong_GS, kCount);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_TransformLongToDouble(benchmark::State &state) {
  std::vector<int32_t> in(kCount);
  ConvertBufferSimpleGS(in.data(), kLong_GS, Doubles().data(), kDouble_GS, kCount);
  std::vector<double> out(kCount);
  for (auto _ : state) {
    std::transform(in.begin(), in.end(), out.begin(),
                   [](int32_t l) { return l == GS_S4DM ? GS_R8DM : static_cast<double>(l); });
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_StaticCastLongToDouble(benchmark::State &state) {
  std::vector<int32_t> in(kCount);
  // This floor's input comes from a bare cast, not from the library, so it carries no long
  // dummies.
  std::transform(Doubles().begin(), Doubles().end(), in.begin(),
                 [](double d) { return static_cast<int32_t>(d); });
  std::vector<double> out(kCount);
  for (auto _ : state) {
    std::transform(in.begin(), in.end(), out.begin(),
                   [](int32_t l) { return static_cast<double>(l); });
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  state.SetLabel("floor: no dummy");
}

// The rows are registered in groups for each direction: the library conversion first, then its
// peer, then the floor.
BENCHMARK(BM_ConvertBufferDoubleToLong)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransformDoubleToLong)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StaticCastDoubleToLong)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertBufferLongToDouble)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransformLongToDouble)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StaticCastLongToDouble)->Unit(benchmark::kMicrosecond);

}  // namespace
