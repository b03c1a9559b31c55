// Fuzz harness for the GRD driver's decoding of GeoTIFF blocks stored with
// DEFLATE under the floating-point predictor: the first three bytes give
// the block's width (1 to 256), rows (1 to 64) and value size (4 or 8), the
// rest is the block's compressed stream.  A stream that does not inflate
// to exactly the block's bytes is refused; nothing may read or write
// outside the buffers.  The rest is also taken as the inflated planes
// themselves when it holds a block, so that the predictor's undoing sees
// every input and not only what a valid stream inflates to.
#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "drivers/gdal/gdalxgd_local.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  static libdeflate_decompressor *inflater = libdeflate_alloc_decompressor();
  const int32_t width = data[0] + 1;
  const int32_t rows = data[1] % 64 + 1;
  const int32_t bytes = data[2] % 2 ? 8 : 4;
  const size_t blockBytes = static_cast<size_t>(width) * static_cast<size_t>(rows) * static_cast<size_t>(bytes);
  // Buffers of exactly the block's size, so that the sanitizer sees any
  // access past them.
  std::vector<unsigned char> planes(blockBytes), out(blockBytes);
  const std::vector<unsigned char> packed(data + 3, data + size);
  gdalxgd::DecodeFloatTile(inflater, packed.data(), packed.size(), planes.data(), out.data(), width, rows, bytes);
  if (packed.size() >= blockBytes) {
    const std::vector<unsigned char> raw(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(blockBytes));
    gdalxgd::UndoFloatPredictor(raw.data(), out.data(), width, rows, bytes);
  }
  return 0;
}
