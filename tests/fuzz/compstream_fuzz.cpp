// Fuzz harness: decodes a compressed stream from arbitrary bytes, through
// the stream functions with small windows, through the compression layer
// of a byte file on a memory-pool block and at one go by the whole-stream
// decoder, which must write nothing past its output and, where it and the
// stream functions both give the bytes, give the same ones.  The first two
// bytes choose the window sizes; the rest is the stream.  The same bytes,
// taken as raw data, are made into a whole stream at one go at a level the
// first byte chooses, which both decoders must give back unchanged.
#include <cstdint>
#include <cstring>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/comp/zipgs.h"
#include "gs/compgs.h"
#include "mp/mp.h"
#include "sys/sys.h"

namespace {

AP *Platform() {
  static AP *ap = [] {
    sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
    return hCreateSharedAP("compstream fuzz", "1");
  }();
  return ap;
}

// Output is bounded by what the reader asks for, whatever the stream says.
constexpr size_t kLimit = 1 << 20;

// The bytes the stream functions give, up to kLimit.
std::vector<unsigned char> ThroughStream(AP *ap, const uint8_t *data, size_t size, size_t inStep, size_t outStep) {
  static GSCOMPSTREAM record;
  GSCOMPSTREAM *r = &record;
  r->ap = ap;
  sDeCompStreamInit_GS(r);
  std::vector<unsigned char> out(outStep), all;
  size_t used = 0, made = 0;
  int16_t done = 0;
  while (!done && made < kLimit) {
    size_t take = std::min(inStep, size - used);
    r->in = data + used;
    r->inCount = static_cast<int32_t>(take);
    r->out = out.data();
    r->outCount = static_cast<int32_t>(outStep);
    int16_t finish = used + take == size ? 1 : 0;
    if (sDeCompStreamWork_GS(r, finish, &done) != 0) break;
    size_t consumed = take - static_cast<size_t>(r->inCount);
    size_t produced = outStep - static_cast<size_t>(r->outCount);
    used += consumed;
    made += produced;
    all.insert(all.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(produced));
    if (consumed == 0 && produced == 0 && finish) break;
  }
  sDeCompStreamEnd_GS(r);
  return all;
}

void Whole(AP *ap, const uint8_t *data, size_t size, const std::vector<unsigned char> &streamed, size_t asked) {
  if (size > kLimit) return;
  const size_t raw = streamed.empty() ? asked : streamed.size();
  std::vector<unsigned char> out(raw + 16, 0xA5);
  const int16_t status =
      sDeCompWhole_GS(ap, data, static_cast<int32_t>(size), out.data(), static_cast<int32_t>(raw));
  if (status != 0 && status != 1) __builtin_trap();
  for (size_t i = raw; i < out.size(); ++i)
    if (out[i] != 0xA5) __builtin_trap();
  if (status == 0 && streamed.size() == raw && std::memcmp(out.data(), streamed.data(), raw) != 0) __builtin_trap();
}

void ThroughLayer(AP *ap, const uint8_t *data, size_t size, int32_t piece) {
  MP *pool = hGethMP_AP(ap);
  void *block = IAlloc_MP(pool, static_cast<int32_t>(size), "fuzz", __FILE__, __LINE__, 0);
  if (!block) return;
  if (size) std::memcpy(block, data, size);
  IBF *file = IBF::ipCreateMP(block, kReadOnly_BF);
  if (file) {
    if (file->sInheritComp() == 0 && size > 0 && file->sStartReadDecompX(static_cast<int64_t>(size), kLimit) == 0) {
      std::vector<char> buffer(static_cast<size_t>(piece));
      size_t total = 0;
      int32_t got;
      while (total < kLimit && (got = file->lRead(buffer.data(), piece)) > 0) total += static_cast<size_t>(got);
      file->sEndComp();
    }
    file->Destroy();
  }
  Free_MP(pool, block);
}

// Raw bytes made into a whole stream and read back by both decoders.
void RoundTrip(AP *ap, int32_t level, const uint8_t *data, size_t size) {
  if (size > kLimit) return;
  const auto n = static_cast<int32_t>(size);
  const int64_t bound = xCompWholeBound_GS(level, n);
  std::vector<unsigned char> stream(static_cast<size_t>(bound) + 16, 0xA5);
  const int32_t made = lCompWhole_GS(ap, level, data, n, stream.data(), static_cast<int32_t>(bound));
  if (made < 16 || made > bound) __builtin_trap();
  for (size_t i = static_cast<size_t>(bound); i < stream.size(); ++i)
    if (stream[i] != 0xA5) __builtin_trap();
  const std::vector<unsigned char> streamed = ThroughStream(ap, stream.data(), static_cast<size_t>(made), 4096, 8192);
  if (streamed.size() != size || (size > 0 && std::memcmp(streamed.data(), data, size) != 0)) __builtin_trap();
  if (size == 0) return;
  std::vector<unsigned char> whole(size);
  if (sDeCompWhole_GS(ap, stream.data(), made, whole.data(), n) != 0 || std::memcmp(whole.data(), data, size) != 0)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  AP *ap = Platform();
  if (size < 2) return 0;
  size_t inStep = 1 + (data[0] & 0x7F) * 300;
  size_t outStep = 1 + data[1] * 200;
  const std::vector<unsigned char> streamed = ThroughStream(ap, data + 2, size - 2, inStep, outStep);
  Whole(ap, data + 2, size - 2, streamed, outStep);
  ThroughLayer(ap, data + 2, size - 2, static_cast<int32_t>(outStep));
  RoundTrip(ap, data[0] % 5, data + 2, size - 2);
  // The block decoder straight on the bytes, with the expected length taken
  // from them.
  if (size >= 6) {
    int32_t expected = (data[2] | (data[3] << 8)) & 0x7FFF;
    std::vector<unsigned char> out(static_cast<size_t>(expected));
    sDeCompressBuff_GS(data + 4, static_cast<int32_t>(size - 4), out.data(), expected);
  }
  ClearErr_AP(ap);
  return 0;
}
