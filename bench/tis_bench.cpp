// Streamed task data through the interchange chunk streams against a plain
// loop of zlib on the same 16 KiB blocks, in the same run: 256 MiB written
// through a write stream (CRC-32 of each block, compression at the stream's
// level 2, which is zlib's level 1, CRC-32 of the compressed bytes, one
// "TIS_CHUNK" record each) into memory and read back through a read stream
// (CRCs checked, inflated); the peer deflates each block with zlib at level
// 1, takes both CRCs, inflates it again and checks the raw CRC.  The data
// is map-like text, moved in 16 MiB rounds.  Throughput counts the raw
// bytes; the target is within 1.25 times the peer's time.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "bf/bf.h"
#include "tis/tis.h"

namespace {

constexpr size_t kTotal = size_t{256} << 20;
constexpr size_t kRound = size_t{16} << 20;
constexpr size_t kBlock = 16384;
AP *g_ap = nullptr;

const std::string &Data() {
  static const std::string data = [] {
    std::mt19937 random(42);
    static const char *words[] = {"river ", "map ", "layer ", "grid ", "north ", "point\r\n", "scale ", "1:50000 ",
                                  "the ", "coordinate ", "of ", "projection ", "0.125 ", "-73.5 ", "45.25 "};
    std::string s;
    s.reserve(kRound);
    while (s.size() < kRound) s += words[random() % 15];
    s.resize(kRound);
    return s;
  }();
  return data;
}

void BM_TisChunkStreams(benchmark::State &state) {
  const std::string &data = Data();
  std::vector<char> back(kRound);
  for (auto _ : state) {
    for (size_t done = 0; done < kTotal; done += kRound) {
      IBF *memory = IBF::ipCreateMP(nullptr, kWriteNew_BF);
      memory->SetCloseMode(1);
      IBF *writer = ipCreatWriteStreamBF_TASK_TIS(memory);
      if (!writer || writer->sWrite(data.data(), static_cast<int32_t>(kRound)) != 0) std::abort();
      writer->Destroy();
      memory->sFlush();
      memory->xSeek(static_cast<int64_t>(0), 0);
      IBF *reader = ipCreatReadStreamBF_TASK_TIS(memory, memory);
      if (!reader || reader->sRead(back.data(), static_cast<int32_t>(kRound)) != 0) std::abort();
      reader->Destroy();
    }
    benchmark::DoNotOptimize(back.data());
  }
  if (std::memcmp(back.data(), data.data(), kRound) != 0) std::abort();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}

void BM_ZlibBlocks(benchmark::State &state) {
  const std::string &data = Data();
  std::vector<Bytef> packed(compressBound(kBlock));
  std::vector<char> back(kRound);
  for (auto _ : state) {
    for (size_t done = 0; done < kTotal; done += kRound) {
      for (size_t at = 0; at < kRound; at += kBlock) {
        const auto *raw = reinterpret_cast<const Bytef *>(data.data() + at);
        const uLong rawCrc = crc32(0, raw, kBlock);
        uLongf packedSize = static_cast<uLongf>(packed.size());
        if (compress2(packed.data(), &packedSize, raw, kBlock, 1) != Z_OK) std::abort();
        benchmark::DoNotOptimize(crc32(0, packed.data(), static_cast<uInt>(packedSize)));
        uLongf size = kBlock;
        if (uncompress(reinterpret_cast<Bytef *>(back.data() + at), &size, packed.data(), packedSize) != Z_OK ||
            crc32(0, reinterpret_cast<const Bytef *>(back.data() + at), kBlock) != rawCrc)
          std::abort();
      }
    }
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}

BENCHMARK(BM_TisChunkStreams)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

void BenchSetUp() { g_ap = hCreateSharedAP("Benchmark", "1"); }
void BenchTearDown() { ReleaseSharedAP(g_ap); }
