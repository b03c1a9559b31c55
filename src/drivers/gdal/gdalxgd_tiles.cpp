// Tiles of floating-point values that a GeoTIFF keeps compressed with
// DEFLATE under the floating-point predictor, decoded by the driver: the
// compressed bytes are inflated into byte planes and the predictor is undone
// in one pass that also interleaves the planes into values.
#include <libdeflate.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "drivers/gdal/gdalxgd_local.h"

namespace gdalxgd {

namespace {

// A row stored under the floating-point predictor is the bytes of its
// values regrouped into planes (every value's most significant byte first,
// then every value's next byte, ...), the whole row then differenced byte
// by byte.  Byte i of the undone row is the sum modulo 256 of the stored
// bytes 0 .. i; plane k of the row therefore starts from the sum of the
// planes before it, and the planes run on as independent sums, one value
// at a time.
template <int kBytes>
void UndoRow(const unsigned char *row, unsigned char *out, int32_t width) {
  using Word = std::conditional_t<kBytes == 4, uint32_t, uint64_t>;
  const unsigned char *plane[kBytes];
  unsigned char sum[kBytes];
  unsigned sofar = 0;
  for (int k = 0; k < kBytes; ++k) {
    plane[k] = row + static_cast<size_t>(k) * static_cast<size_t>(width);
    sum[k] = static_cast<unsigned char>(sofar);
    for (int32_t j = 0; j < width; ++j) sofar += plane[k][j];
  }
  for (int32_t j = 0; j < width; ++j) {
    Word bits = 0;
    for (int k = 0; k < kBytes; ++k) {
      sum[k] = static_cast<unsigned char>(sum[k] + plane[k][j]);
      bits = static_cast<Word>(bits << 8) | sum[k];
    }
    std::memcpy(out + static_cast<size_t>(j) * kBytes, &bits, kBytes);
  }
}

}  // namespace

bool UndoFloatPredictor(const unsigned char *planes, unsigned char *out, int32_t width, int32_t rows, int32_t bytes) {
  if (width < 1 || rows < 1 || (bytes != 4 && bytes != 8)) return false;
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bytes);
  for (int32_t r = 0; r < rows; ++r) {
    const size_t at = static_cast<size_t>(r) * rowBytes;
    if (bytes == 4)
      UndoRow<4>(planes + at, out + at, width);
    else
      UndoRow<8>(planes + at, out + at, width);
  }
  return true;
}

bool DecodeFloatTile(libdeflate_decompressor *inflater, const void *packed, size_t packedBytes, unsigned char *planes,
                     unsigned char *out, int32_t width, int32_t rows, int32_t bytes) {
  if (width < 1 || rows < 1 || (bytes != 4 && bytes != 8)) return false;
  const size_t tileBytes = static_cast<size_t>(width) * static_cast<size_t>(rows) * static_cast<size_t>(bytes);
  // Exactly a tile's bytes, or the tile is not one this decoder takes.
  if (libdeflate_zlib_decompress(inflater, packed, packedBytes, planes, tileBytes, nullptr) != LIBDEFLATE_SUCCESS)
    return false;
  return UndoFloatPredictor(planes, out, width, rows, bytes);
}

}  // namespace gdalxgd
