// Compressed streams against plain zlib and lz4 on the same data in the same
// run: the block method (LZ coder in 16368-byte blocks) against lz4's default
// block compressor, and the zlib method at level 2 (zlib level 1) against
// zlib's own deflate and inflate at level 1, on text, binary records and
// random bytes, both directions.  Throughput is
// counted in uncompressed bytes; the counter "ratio" is compressed size over
// uncompressed size.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "gs/comp/zipgs.h"

namespace {

constexpr size_t kSize = 4 << 20;
AP *g_ap = nullptr;

// Seed 42 is fixed, so each kind yields the same bytes in every run. Kind 0 is text of words, kind
// 1 is packed records, and any other kind is random bytes.
std::string MakeData(int kind) {
  std::mt19937 random(42);
  std::string s;
  s.reserve(kSize);
  if (kind == 0) {
    // The pick `random() % 12` relies on exactly twelve entries here, so adding or removing a word
    // means changing that modulus.
    static const char *words[] = {"river ", "map ", "layer ", "grid ", "north ", "point\r\n", "scale ", "1:50000 ",
                                  "the ", "coordinate ", "of ", "projection "};
    while (s.size() < kSize) s += words[random() % 12];
  } else if (kind == 1) {
    // Records of an id, a code and two coordinates, as object streams hold.
    while (s.size() < kSize) {
      // The id divides the bytes so far by 24, which is sizeof rec when the int16_t is padded up
      // to the doubles' 8-byte alignment. That makes the id the number of records already
      // appended.
      struct {
        int32_t id;
        int16_t code;
        double x, y;
      } rec{static_cast<int32_t>(s.size() / 24), static_cast<int16_t>(random() % 8),
            500000.0 + (random() % 100000) / 10.0, 6000000.0 + (random() % 100000) / 10.0};
      // The record is copied as raw bytes in machine byte order, padding included, so the stream
      // repeats a fixed 24-byte layout.
      s.append(reinterpret_cast<const char *>(&rec), sizeof rec);
    }
  } else {
    while (s.size() < kSize) s += static_cast<char>(random());
  }
  // Each loop can overshoot by up to one word or one record. For example, a 24-byte record
  // starting at 4,194,300 ends at 4,194,324, and this resize trims it back to exactly kSize.
  s.resize(kSize);
  return s;
}

// All three kinds are built together on the first call, about 12 MiB of generation. Every
// benchmark calls this before its timed loop, so that cost is never timed. The kind must be 0 to
// 2, because the index is not checked.
const std::string &Data(int kind) {
  static std::string data[3] = {MakeData(0), MakeData(1), MakeData(2)};
  return data[kind];
}

// The output is sized to in + in/8 + 1024. For 4 MiB that is 4,194,304 + 524,288 + 1024 =
// 4,719,616 bytes, which leaves room for random data that grows when coded.
std::string OurCompress(int32_t level, const std::string &in) {
  auto r = std::make_unique<GSCOMPSTREAM>();
  r->ap = g_ap;
  sCompStreamInit_GS(r.get(), level);
  std::string out(in.size() + in.size() / 8 + 1024, 0);
  r->in = reinterpret_cast<const unsigned char *>(in.data());
  r->inCount = static_cast<int32_t>(in.size());
  r->out = reinterpret_cast<unsigned char *>(out.data());
  r->outCount = static_cast<int32_t>(out.size());
  // The work call is repeated with 1 until it sets done, and its return value is ignored here.
  int16_t done = 0;
  while (!done) sCompStreamWork_GS(r.get(), 1, &done);
  // outCount is left holding the unused space, so the coded length is the buffer size minus it.
  out.resize(out.size() - static_cast<size_t>(r->outCount));
  sCompStreamEnd_GS(r.get());
  return out;
}

// out must already hold the uncompressed length. A non-zero return ends the loop early, leaving
// out partly written, and the caller's comparison with the input reports that.
void OurDecompress(const std::string &in, std::string &out) {
  auto r = std::make_unique<GSCOMPSTREAM>();
  r->ap = g_ap;
  sDeCompStreamInit_GS(r.get());
  r->in = reinterpret_cast<const unsigned char *>(in.data());
  r->inCount = static_cast<int32_t>(in.size());
  r->out = reinterpret_cast<unsigned char *>(out.data());
  r->outCount = static_cast<int32_t>(out.size());
  int16_t done = 0;
  while (!done) {
    if (sDeCompStreamWork_GS(r.get(), 1, &done) != 0) break;
  }
  sDeCompStreamEnd_GS(r.get());
}

// compressBound gives zlib's worst-case size, and compress2 at level 1 overwrites size with the
// real length. Its return code is not checked.
std::string ZlibCompress(const std::string &in) {
  uLongf size = compressBound(in.size());
  std::string out(size, 0);
  compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(in.data()), in.size(), 1);
  out.resize(size);
  return out;
}

// Throughput always counts kSize uncompressed bytes per iteration, so compress and decompress rows
// are comparable. For example, 1,048,576 coded bytes gives a ratio of 1,048,576 / 4,194,304 =
// 0.25.
void Finish(benchmark::State &state, size_t compressed) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
  state.counters["ratio"] = static_cast<double>(compressed) / kSize;
}

// range(0) is the level and range(1) the data kind; the size reported is that of the last
// iteration.
void BM_OursCompress(benchmark::State &state) {
  const std::string &in = Data(static_cast<int>(state.range(1)));
  size_t size = 0;
  for (auto _ : state) size = OurCompress(static_cast<int32_t>(state.range(0)), in).size();
  Finish(state, size);
}

void BM_OursDecompress(benchmark::State &state) {
  const std::string &in = Data(static_cast<int>(state.range(1)));
  // Coding happens once, outside the timing, and out is reused by every iteration. Only the final
  // iteration's output is compared afterwards.
  std::string packed = OurCompress(static_cast<int32_t>(state.range(0)), in), out(in.size(), 0);
  for (auto _ : state) OurDecompress(packed, out);
  if (out != in) state.SkipWithError("round trip failed");
  Finish(state, packed.size());
}

void BM_ZlibCompress(benchmark::State &state) {
  const std::string &in = Data(static_cast<int>(state.range(0)));
  size_t size = 0;
  for (auto _ : state) size = ZlibCompress(in).size();
  Finish(state, size);
}

void BM_ZlibDecompress(benchmark::State &state) {
  const std::string &in = Data(static_cast<int>(state.range(0)));
  std::string packed = ZlibCompress(in), out(in.size(), 0);
  for (auto _ : state) {
    // size is reset each pass because uncompress replaces it with the length it wrote.
    uLongf size = out.size();
    uncompress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(packed.data()),
               packed.size());
  }
  if (out != in) state.SkipWithError("round trip failed");
  Finish(state, packed.size());
}

std::string Lz4Compress(const std::string &in) {
  std::string out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(in.size()))), 0);
  int size = LZ4_compress_default(in.data(), out.data(), static_cast<int>(in.size()), static_cast<int>(out.size()));
  // LZ4_compress_default returns 0 on failure, which leaves an empty string.
  out.resize(size > 0 ? static_cast<size_t>(size) : 0);
  return out;
}

// lz4 on the blocks our block method codes: 16368 bytes each, one call per
// block, as equal work for the block method.
constexpr size_t kBlock = 16368;

// Each 16368-byte block is coded independently, and sizes records each coded length so the decoder
// can find block boundaries. For 4,194,304 bytes there are 256 full blocks (4,190,208 bytes) plus
// a last block of 4,096.
std::string Lz4CompressBlocks(const std::string &in, std::vector<int> &sizes) {
  std::string out(in.size() + in.size() / 8 + 1024, 0);
  size_t made = 0;
  sizes.clear();
  for (size_t at = 0; at < in.size(); at += kBlock) {
    // Only the last block can be shorter than kBlock.
    const int n = static_cast<int>(std::min(kBlock, in.size() - at));
    const int size = LZ4_compress_default(in.data() + at, out.data() + made, n, static_cast<int>(out.size() - made));
    sizes.push_back(size);
    made += static_cast<size_t>(size);
  }
  out.resize(made);
  return out;
}

void BM_Lz4BlocksCompress(benchmark::State &state) {
  const std::string &in = Data(static_cast<int>(state.range(0)));
  std::vector<int> sizes;
  size_t size = 0;
  for (auto _ : state) size = Lz4CompressBlocks(in, sizes).size();
  Finish(state, size);
}

void BM_Lz4BlocksDecompress(benchmark::State &state) {
  const std::string &in = Data(static_cast<int>(state.range(0)));
  std::vector<int> sizes;
  std::string packed = Lz4CompressBlocks(in, sizes), out(in.size(), 0);
  bool good = true;
  for (auto _ : state) {
    size_t from = 0, to = 0;
    for (int size : sizes) {
      const int n = static_cast<int>(std::min(kBlock, in.size() - to));
      // Each block must decode to exactly its original length n. good only ever goes from true to
      // false, so a failure in any iteration is reported.
      good &= LZ4_decompress_safe(packed.data() + from, out.data() + to, size, n) == n;
      from += static_cast<size_t>(size);
      to += static_cast<size_t>(n);
    }
  }
  if (!good || out != in) state.SkipWithError("round trip failed");
  Finish(state, packed.size());
}

void BM_Lz4Compress(benchmark::State &state) {
  const std::string &in = Data(static_cast<int>(state.range(0)));
  size_t size = 0;
  for (auto _ : state) size = Lz4Compress(in).size();
  Finish(state, size);
}

void BM_Lz4Decompress(benchmark::State &state) {
  const std::string &in = Data(static_cast<int>(state.range(0)));
  std::string packed = Lz4Compress(in), out(in.size(), 0);
  // got keeps the last iteration's result for the check after the loop, and DoNotOptimize keeps
  // the call from being removed.
  int got = 0;
  for (auto _ : state) {
    got = LZ4_decompress_safe(packed.data(), out.data(), static_cast<int>(packed.size()), static_cast<int>(out.size()));
    benchmark::DoNotOptimize(got);
  }
  if (got != static_cast<int>(in.size()) || out != in) state.SkipWithError("round trip failed");
  Finish(state, packed.size());
}

// Levels 1 (block method) and 2 (zlib level 1); data 0 text, 1 records,
// 2 random.
BENCHMARK(BM_OursCompress)->ArgsProduct({{1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
// DenseRange(0, 2) passes the data kinds 0, 1 and 2 as range(0).
BENCHMARK(BM_ZlibCompress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz4Compress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz4BlocksCompress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursDecompress)->ArgsProduct({{1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDecompress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz4Decompress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz4BlocksDecompress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

// g_ap is made here and released in BenchTearDown, and every stream that OurCompress and
// OurDecompress create uses it.
void BenchSetUp() { g_ap = hCreateSharedAP("comp bench", "1"); }
void BenchTearDown() { ReleaseSharedAP(g_ap); }
