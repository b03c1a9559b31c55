// Bitmaps of the setup program: the banner of the main dialog, from a file
// that the configuration names or from the program's resource RES_BANNER.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "port/ui/ui_types.h"
#include "resources.h"

namespace setup {

// Bitmaps larger than this in either direction, or with more pixels than
// kMaxBitmapPixels, are refused.
constexpr int32_t kMaxBitmapSide = 16384;
constexpr int64_t kMaxBitmapPixels = 16 << 20;
// Bitmap files larger than this are not read.
constexpr size_t kMaxBitmapFileBytes = 256u << 20;

// Decodes a Windows bitmap file (".bmp": file header, then a core, info or
// later header): uncompressed 1, 4, 8, 16, 24 and 32 bits per pixel and bit
// fields at 16 and 32 bits, bottom-up or top-down.  A palette index beyond
// the palette is black; without an alpha mask every pixel is opaque.  Null
// for anything else and for any size, offset or count that does not fit.
std::shared_ptr<const port::ui::Image> DecodeBitmap(std::span<const uint8_t> bytes);

// Decodes one image of an icon resource: an info header whose height counts
// the colour rows and the mask rows, then the colour rows and the mask.
// 32 bits per pixel keep their alpha; other depths go through DecodeBitmap
// with the mask's transparent pixels cleared.  Null for anything else.
std::shared_ptr<const port::ui::Image> DecodeIconImage(std::span<const uint8_t> bytes);

}  // namespace setup

// The bitmap in a file; null when the file cannot be read or decoded.
std::shared_ptr<const port::ui::Image> LoadBitmapFile(const std::u16string &path);
// The program's built-in banner, the resource RES_BANNER of type CUSTOM; null
// when it is missing or cannot be decoded.
std::shared_ptr<const port::ui::Image> LoadBannerBitmap(ResourceReader &resources = ProgramResources());
// The application icon, the icon group 128 of the program's resources: its
// first image that decodes; null when there is none.
std::shared_ptr<const port::ui::Image> LoadAppIcon(ResourceReader &resources = ProgramResources());
