// Portability layer, user interface: Windows bitmaps decoded into pictures.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "port/ui/ui_types.h"

namespace port::ui {

// Bitmaps larger than this in either direction, or with more pixels than
// kMaxBitmapPixels, are refused.
constexpr int32_t kMaxBitmapSide = 16384;
constexpr int64_t kMaxBitmapPixels = 16 << 20;
// Packed bitmaps larger than this are refused.
constexpr size_t kMaxPackedDibBytes = 256u << 20;

// Decodes a Windows bitmap file (".bmp": file header, then a core, info or
// later header): uncompressed 1, 4, 8, 16, 24 and 32 bits per pixel and bit
// fields at 16 and 32 bits, bottom-up or top-down.  A palette index beyond
// the palette is black; without an alpha mask every pixel is opaque.  Null
// for anything else and for any size, offset or count that does not fit.
std::shared_ptr<const Image> DecodeBitmap(std::span<const uint8_t> bytes);

// Decodes a packed device-independent bitmap: an information header of 40
// bytes or more, the bit-field masks (with a 40-byte header) and the colour
// table (up to 8 bits per pixel), then the bits.  The same forms as
// DecodeBitmap; null for anything else.
std::shared_ptr<const Image> DecodePackedDib(std::span<const uint8_t> bytes);

}  // namespace port::ui
