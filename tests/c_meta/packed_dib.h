// Packed device-independent bitmaps for the tests of the cell images.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// A packed 24-bit bitmap, bottom-up, every pixel given by colour(x, y) as
// 0x00RRGGBB, y counted from the top.
template <class Colour>
std::vector<uint8_t> PackedDib(int32_t width, int32_t height, Colour colour) {
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  std::vector<uint8_t> dib(40 + stride * static_cast<size_t>(height), 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&dib[at], &v, 4); };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(width));
  put32(8, static_cast<uint32_t>(height));
  dib[12] = 1;
  dib[14] = 24;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint32_t c = colour(x, y);
      uint8_t *p = &dib[40 + stride * static_cast<size_t>(height - 1 - y) + static_cast<size_t>(x) * 3];
      p[0] = static_cast<uint8_t>(c), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c >> 16);
    }
  return dib;
}
