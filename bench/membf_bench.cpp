// Memory-pool byte files against std::vector<char> in the same run: 64 MiB
// written in 4 KiB pieces, each into a new, empty container.  Both grow
// geometrically; the byte file adds its buffering layer and the pool's
// guarded blocks.
//
// Measured on the release build of a shared, busy machine: the byte file
// took 1.2 times the vector's CPU time (1042 ms against 856 ms); before the
// block grew geometrically, every piece moved all the data before it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "bf/bf.h"

namespace {

constexpr int64_t kTotal = int64_t{64} << 20;
constexpr int32_t kPiece = 4096;

AP *g_ap = nullptr;

const std::string &Piece() {
  static const std::string piece = [] {
    std::string s(kPiece, 0);
    for (int32_t i = 0; i < kPiece; ++i) s[static_cast<size_t>(i)] = static_cast<char>(i * 31);
    return s;
  }();
  return piece;
}

void BM_WritePoolByteFile(benchmark::State &state) {
  const std::string &piece = Piece();
  for (auto _ : state) {
    IBF *file = IBF::ipCreateMP(nullptr, kWriteNew_BF);
    file->SetCloseMode(1);
    for (int64_t done = 0; done < kTotal; done += kPiece) file->lWrite(piece.data(), kPiece);
    file->sFlush();
    benchmark::DoNotOptimize(file->xTell());
    file->Destroy();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}

void BM_AppendVector(benchmark::State &state) {
  const std::string &piece = Piece();
  for (auto _ : state) {
    std::vector<char> bytes;
    for (int64_t done = 0; done < kTotal; done += kPiece) bytes.insert(bytes.end(), piece.begin(), piece.end());
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}

}  // namespace

BENCHMARK(BM_WritePoolByteFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendVector)->Unit(benchmark::kMillisecond);

void BenchSetUp() { g_ap = hCreateSharedAP("Benchmark", "1"); }
void BenchTearDown() { ReleaseSharedAP(g_ap); }
