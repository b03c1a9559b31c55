// Snapshot records: a colour buffer packed as a JPEG of its colours and an
// 8-bit PNG of its alpha behind a header of five little-endian 32-bit
// words (kind 0, width, height, colour size, mask size).
#include <cstring>
#include <memory>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "port/draw/draw_codec.h"
#include "drawutil/drawutil_local.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

using namespace port::draw;

namespace {

constexpr int32_t kHeaderBytes = 20;

void PutWord(uint8_t *at, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  at[0] = static_cast<uint8_t>(v), at[1] = static_cast<uint8_t>(v >> 8), at[2] = static_cast<uint8_t>(v >> 16),
  at[3] = static_cast<uint8_t>(v >> 24);
}

int32_t GetWord(const uint8_t *at) {
  return static_cast<int32_t>(uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24);
}

// A block of the pool freed when it goes out of scope.
struct PoolBlock {
  MP *pool;
  void *block;
  ~PoolBlock() {
    if (block) Free_MP(pool, block);
  }
};

}  // namespace

int16_t DrawUtil::sSaveSnapshot(int32_t width, int32_t height, int32_t quality, const void *pixels, void *output,
                                int32_t outputSize, int32_t *written) {
  TRACE_FRAME();
  Assert_SYS(pixels != nullptr && output != nullptr && static_cast<uint32_t>(quality) <= 100);
  int32_t stride = 0, bytes = 0, maskBytes = 0;
  if (!ColourBytes_DrawUtil(ap_, width, height, 4, &bytes, "DrawUtil::sSaveSnapshot") ||
      !CheckedPaddedStride(width, 1, &stride) ||
      !ColourBytes_DrawUtil(ap_, stride, height, 1, &maskBytes, "DrawUtil::sSaveSnapshot"))
    return 1;
  Status status;
  auto bitmap = Bitmap::Wrap(width, height, width * 4, PixelFormat::Argb32, const_cast<void *>(pixels), &status);
  if (!bitmap) return 1;
  std::vector<uint8_t> colour, mask, alpha;
  if (EncodeJpeg(*bitmap, quality, &colour) != Status::Ok) return 1;
  try {
    alpha.assign(static_cast<size_t>(maskBytes), 0);
  } catch (const std::bad_alloc &) {
    RegistErr_AP(ap_, 27308, "DrawUtil::sSaveSnapshot");
    return 1;
  }
  // The alpha channel in rows padded to 4 bytes.
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t *in = bitmap->Row(y);
    uint8_t *out = alpha.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int32_t x = 0; x < width; ++x) out[x] = in[4 * x + 3];
  }
  if (EncodePngGray(width, height, stride, alpha.data(), &mask) != Status::Ok) return 1;
  const int64_t total = int64_t{kHeaderBytes} + static_cast<int64_t>(colour.size()) + static_cast<int64_t>(mask.size());
  if (outputSize < 0 || total > outputSize) return 1;  // does not fit: nothing reported as written
  auto *out = static_cast<uint8_t *>(output);
  PutWord(out, 0);
  PutWord(out + 4, width);
  PutWord(out + 8, height);
  PutWord(out + 12, static_cast<int32_t>(colour.size()));
  PutWord(out + 16, static_cast<int32_t>(mask.size()));
  std::memcpy(out + kHeaderBytes, colour.data(), colour.size());
  std::memcpy(out + kHeaderBytes + colour.size(), mask.data(), mask.size());
  if (written) *written = static_cast<int32_t>(total);
  return 0;
}

int16_t DrawUtil::sLoadSnapshot(IBF *file, int32_t width, int32_t height, void *output) {
  TRACE_FRAME();
  Assert_SYS(file != nullptr && output != nullptr);
  uint8_t head[kHeaderBytes];
  if (file->sRead(head, 12) != 0 || GetWord(head) != 0 || GetWord(head + 4) != width || GetWord(head + 8) != height)
    return 1;
  int32_t bytes = 0, stride = 0, maskBytes = 0;
  if (!ColourBytes_DrawUtil(ap_, width, height, 4, &bytes, "DrawUtil::sLoadSnapshot") ||
      !CheckedPaddedStride(width, 1, &stride) ||
      !ColourBytes_DrawUtil(ap_, stride, height, 1, &maskBytes, "DrawUtil::sLoadSnapshot"))
    return 1;
  if (file->sRead(head + 12, 8) != 0) return 1;
  const int32_t colourSize = GetWord(head + 12), maskSize = GetWord(head + 16);
  // Both sizes must lie within the bytes the file still holds; a file that
  // cannot tell (a stream) is held to what a picture of this size may take.
  const int64_t left = file->xLeft();
  const int64_t room = left >= 0 ? left : int64_t{16} * bytes + (1 << 20);
  if (colourSize <= 0 || maskSize <= 0 || int64_t{colourSize} + int64_t{maskSize} > room) return 1;
  PoolBlock scratch{mp_, IAlloc_MP(mp_, std::max(colourSize, maskSize), "DrawUtil::sLoadSnapshot", __FILE__,
                                   __LINE__, 0)};
  if (scratch.block == nullptr) return 1;
  auto *data = static_cast<const uint8_t *>(scratch.block);
  // The colour image must be a JPEG, the mask a PNG: other codecs'
  // payloads are refused.
  std::unique_ptr<Bitmap> colour;
  if (file->sRead(scratch.block, colourSize) != 0 || colourSize < 3 || data[0] != 0xFF || data[1] != 0xD8 ||
      DecodeImageOfSize(data, static_cast<size_t>(colourSize), width, height, &colour) != Status::Ok)
    return 1;
  PoolBlock mask{mp_, IAlloc_MP(mp_, maskBytes, "DrawUtil::sLoadSnapshot", __FILE__, __LINE__, 0)};
  if (mask.block == nullptr || file->sRead(scratch.block, maskSize) != 0 || maskSize < 8 || data[0] != 0x89 ||
      DecodePngGray(data, static_cast<size_t>(maskSize), width, height, stride, static_cast<uint8_t *>(mask.block)) !=
          Status::Ok)
    return 1;
  // Both images decoded whole: only now is the caller's buffer written.
  auto *out = static_cast<uint8_t *>(output);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t *in = colour->Row(y);
    const uint8_t *a = static_cast<const uint8_t *>(mask.block) + static_cast<size_t>(y) * static_cast<size_t>(stride);
    uint8_t *row = out + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    for (int32_t x = 0; x < width; ++x)
      row[4 * x] = in[4 * x], row[4 * x + 1] = in[4 * x + 1], row[4 * x + 2] = in[4 * x + 2], row[4 * x + 3] = a[x];
  }
  return 0;
}
