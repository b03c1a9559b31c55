// The setup program's picture decoders on any bytes: the first byte picks
// the banner's bitmap file decoder or the icon image decoder, the rest is
// the input.  A decoded picture must hold exactly its pixels.
#include <cstdlib>
#include <span>

#include "bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const std::span<const uint8_t> input(data + 1, size - 1);
  auto image = (data[0] & 1) ? setup::DecodeIconImage(input) : setup::DecodeBitmap(input);
  if (image && image->bgra.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4)
    std::abort();
  return 0;
}
