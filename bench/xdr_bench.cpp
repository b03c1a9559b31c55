// XDR arrays against libtirpc's xdrmem, and the byte-file CRC against
// zlib's crc32, over the same data in memory.  Our side runs on a byte file
// whose leaf is a block of memory, so both move bytes between memory
// blocks; the encodings differ (ours little-endian, the peer's big-endian),
// the work does not.  Each array type has two pairs of rows:
//   PerElement: xdr_vector with one element filter call per element on
//     both sides (ours through a filter that the array code does not know,
//     so it cannot move the array as one block; libtirpc's xdr_int and
//     xdr_double);
//   Block: our xdr_vector moving the array as one block, against the peer
//     taking the array's place in its stream once and copying it with the
//     byte swap in one pass.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "bf/bf.h"
#include "bf/bfobj.h"
#include "xdr/xdr.h"
#include "xdr_peer.h"

namespace {

AP *g_ap = nullptr;
constexpr unsigned kCount = 4096;

// A fixed block of memory as the leaf of a byte file.
class BlockLeaf : public IBFInterface {
public:
  explicit BlockLeaf(size_t size) : bytes_(size) {}
  void Destroy() override { delete this; }
  void SetCloseMode(int32_t) override {}
  int16_t sChSize(int64_t) override { return 1; }
  const char *pcCoreName() override { return "block"; }
  IBFInterfacePtr ipGetChild() override { return IBFInterfacePtr(); }
  int32_t lRead(void *buffer, int32_t count) override {
    int64_t n = std::min<int64_t>(count, static_cast<int64_t>(bytes_.size()) - position_);
    std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t lWrite(const void *buffer, int32_t count) override {
    int64_t n = std::min<int64_t>(count, static_cast<int64_t>(bytes_.size()) - position_);
    std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(n));
    position_ += n;
    return static_cast<int32_t>(n);
  }
  int16_t sCommit() override { return 0; }
  int16_t sDiscard() override { return 0; }
  int64_t xSeek(int64_t offset, int32_t) override { return position_ = offset; }
  int16_t sFlush() override { return 0; }
  int16_t bQueryWrite() override { return 1; }
  int16_t bQueryRead() override { return 1; }
  int16_t sQuery(const char *, void *) override { return 0; }
  const char *pcName() override { return "block"; }
  int64_t xTell() override { return position_; }

private:
  std::vector<char> bytes_;
  int64_t position_ = 0;
};

template <typename T>
std::vector<T> Values() {
  std::vector<T> v(kCount);
  for (unsigned i = 0; i < kCount; ++i) v[i] = static_cast<T>(i * 2654435761u) / static_cast<T>(3);
  return v;
}

template <typename T>
void Ours(benchmark::State &state, XDRPROC_GS filter) {
  std::vector<T> values = Values<T>(), back(kCount);
  IBF *file = new BF(g_ap, IBFInterface::ipWrap(new BlockLeaf(kCount * sizeof(T))));
  for (auto _ : state) {
    XDR xdrs;
    file->xSeek(static_cast<int64_t>(0), 0);
    xdrBF_create(&xdrs, file, XDR_ENCODE_GS, 0);
    xdr_vector(&xdrs, values.data(), kCount, sizeof(T), filter);
    file->xSeek(static_cast<int64_t>(0), 0);
    xdrBF_create(&xdrs, file, XDR_DECODE_GS, 0);
    benchmark::DoNotOptimize(xdr_vector(&xdrs, back.data(), kCount, sizeof(T), filter));
  }
  file->Destroy();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCount * sizeof(T) * 2);
}

template <typename T>
void Peer(benchmark::State &state, int (*array)(char *, unsigned, T *, unsigned, bool)) {
  std::vector<T> values = Values<T>(), back(kCount);
  std::vector<char> buffer(kCount * sizeof(T));
  for (auto _ : state) {
    array(buffer.data(), static_cast<unsigned>(buffer.size()), values.data(), kCount, false);
    benchmark::DoNotOptimize(array(buffer.data(), static_cast<unsigned>(buffer.size()), back.data(), kCount, true));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCount * sizeof(T) * 2);
}

// The element filters under names the array code does not know, so that
// xdr_vector calls them once per element.
int32_t EachInt32(XDR *xdrs, void *value) { return xdr_GS_INT32(xdrs, value); }
int32_t EachFloat64(XDR *xdrs, void *value) { return xdr_GS_FLOAT64(xdrs, value); }

void BM_IntArray_OursPerElement(benchmark::State &state) { Ours<int32_t>(state, EachInt32); }
void BM_IntArray_TirpcPerElement(benchmark::State &state) { Peer<int32_t>(state, PeerIntArray); }
void BM_IntArray_OursBlock(benchmark::State &state) { Ours<int32_t>(state, xdr_GS_INT32); }
void BM_IntArray_TirpcBlock(benchmark::State &state) { Peer<int32_t>(state, PeerIntBlock); }
void BM_DoubleArray_OursPerElement(benchmark::State &state) { Ours<double>(state, EachFloat64); }
void BM_DoubleArray_TirpcPerElement(benchmark::State &state) { Peer<double>(state, PeerDoubleArray); }
void BM_DoubleArray_OursBlock(benchmark::State &state) { Ours<double>(state, xdr_GS_FLOAT64); }
void BM_DoubleArray_TirpcBlock(benchmark::State &state) { Peer<double>(state, PeerDoubleBlock); }

constexpr size_t kCrcSize = 1 << 20;

void BM_Crc_Ours(benchmark::State &state) {
  auto *leaf = new BlockLeaf(kCrcSize);
  IBF *file = new BF(g_ap, IBFInterface::ipWrap(leaf));
  for (auto _ : state) {
    file->xSeek(static_cast<int64_t>(0), 0);
    benchmark::DoNotOptimize(file->ulCRC(kCrcSize, 0xFFFFFFFFu));
  }
  file->Destroy();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCrcSize);
}

void BM_Crc_Zlib(benchmark::State &state) {
  std::vector<unsigned char> bytes(kCrcSize);
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCrcSize);
}

}  // namespace

BENCHMARK(BM_IntArray_OursPerElement);
BENCHMARK(BM_IntArray_TirpcPerElement);
BENCHMARK(BM_IntArray_OursBlock);
BENCHMARK(BM_IntArray_TirpcBlock);
BENCHMARK(BM_DoubleArray_OursPerElement);
BENCHMARK(BM_DoubleArray_TirpcPerElement);
BENCHMARK(BM_DoubleArray_OursBlock);
BENCHMARK(BM_DoubleArray_TirpcBlock);
BENCHMARK(BM_Crc_Ours);
BENCHMARK(BM_Crc_Zlib);

void BenchSetUp() { g_ap = hCreateSharedAP("Benchmark", "1"); }
void BenchTearDown() { ReleaseSharedAP(g_ap); }
