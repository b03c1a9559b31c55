// Windows bitmaps: the file form and the packed form (an information header,
// its colour table and the bits, as a clipboard or an object's image holds
// them).
#include "port/ui/ui_bitmap.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace port::ui {
namespace {

// The file header's size; the information header starts right after it, and bytes 10 to 13 hold
// the offset of the bits.
constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCompressionNone = 0;
constexpr uint32_t kCompressionBitFields = 3;

// Little-endian reads; callers check the bytes are there first.
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// One colour channel given by a bit mask, widened to 8 bits.
struct Channel {
  // Channel: shift is the mask's trailing zero count and maximum the mask shifted down. Example:
  // mask 0x03E0 gives shift 5, maximum 31.
  uint32_t mask = 0;
  int shift = 0;
  uint32_t maximum = 0;

  explicit Channel(uint32_t m = 0) : mask(m) {
    if (m != 0) {
      shift = std::countr_zero(m);
      maximum = m >> shift;
    }
  }
  uint8_t Of(uint32_t pixel) const {
    if (maximum == 0) return 0;
    // Widened to 64 bits because a 32-bit channel value times 255 would overflow; e.g. value 16 of
    // maximum 31 gives 16*255/31 = 131, and 31 gives 255.
    const uint64_t value = (pixel & mask) >> shift;
    return static_cast<uint8_t>(value * 255 / maximum);
  }
};

struct Layout {
  int32_t width = 0, height = 0;  // height > 0: bottom-up
  uint16_t bitCount = 0;
  uint32_t compression = kCompressionNone;
  // Grown by 12 in ReadLayout for a 40-byte header with bit fields, so the colour table is looked
  // for after the three masks.
  size_t headerSize = 0;
  size_t paletteEntrySize = 4;
  uint32_t paletteCount = 0;
  Channel red, green, blue, alpha;
  bool hasAlpha = false;
};

bool ReadLayout(std::span<const uint8_t> bytes, Layout *layout) {
  if (bytes.size() < kFileHeaderSize + 4 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  const uint8_t *info = bytes.data() + kFileHeaderSize;
  const uint32_t headerSize = Le32(info);
  // The whole information header must lie within the bytes, so the fields read below stay in
  // range.
  if (headerSize > bytes.size() - kFileHeaderSize) return false;
  Layout l;
  l.headerSize = headerSize;
  if (headerSize == 12) {  // core header: 16-bit sizes, three-byte palette entries
    l.width = Le16(info + 4);
    l.height = Le16(info + 6);
    l.bitCount = Le16(info + 10);
    l.paletteEntrySize = 3;
  } else if (headerSize >= 40) {
    l.width = static_cast<int32_t>(Le32(info + 4));
    l.height = static_cast<int32_t>(Le32(info + 8));
    l.bitCount = Le16(info + 14);
    l.compression = Le32(info + 16);
    l.paletteCount = Le32(info + 32);
  } else {
    return false;
  }
  if (l.compression != kCompressionNone && l.compression != kCompressionBitFields) return false;
  if (l.compression == kCompressionBitFields && l.bitCount != 16 && l.bitCount != 32) return false;
  switch (l.bitCount) {
    case 1: case 4: case 8:
      // A count of 0 or above 2^bitCount means the full table; e.g. 4 bits per pixel with count 0
      // reads 16 entries.
      if (l.paletteCount == 0 || l.paletteCount > (1u << l.bitCount)) l.paletteCount = 1u << l.bitCount;
      break;
    case 16: case 24: case 32:
      l.paletteCount = 0;  // a colour table of a direct-colour bitmap is only a hint
      break;
    default:
      return false;
  }
  if (l.compression == kCompressionBitFields) {
    // The masks follow a 40-byte header and are part of the later ones.
    const size_t masksAt = kFileHeaderSize + 40;
    // A header of 56 bytes or more carries a fourth, alpha mask; shorter ones have only red, green
    // and blue.
    const size_t maskCount = headerSize >= 56 ? 4 : 3;
    if (masksAt + 4 * maskCount > bytes.size()) return false;
    const uint8_t *masks = bytes.data() + masksAt;
    l.red = Channel(Le32(masks));
    l.green = Channel(Le32(masks + 4));
    l.blue = Channel(Le32(masks + 8));
    if (maskCount == 4 && Le32(masks + 12) != 0) {
      l.alpha = Channel(Le32(masks + 12));
      l.hasAlpha = true;
    }
    // With a 40-byte header the masks lie outside it, so counting them into headerSize places the
    // colour table after them.
    if (headerSize == 40) l.headerSize += 12;
  } else if (l.bitCount == 16) {
    // Uncompressed 16-bit pixels use five bits per channel; Channel turns each 0..31 into 0..255.
    l.red = Channel(0x7C00);
    l.green = Channel(0x03E0);
    l.blue = Channel(0x001F);
  }
  if (l.width <= 0 || l.width > kMaxBitmapSide) return false;
  // A negative height means top-down rows; a core header cannot express one.
  if (l.height == 0 || l.height < -kMaxBitmapSide || l.height > kMaxBitmapSide) return false;
  if (headerSize == 12 && l.height < 0) return false;
  const int64_t rows = l.height < 0 ? -static_cast<int64_t>(l.height) : l.height;
  // 64-bit product: e.g. 16384 x 16384 is 268435456 pixels, above the cap of 16777216, and is
  // refused though each side is allowed.
  if (static_cast<int64_t>(l.width) * rows > kMaxBitmapPixels) return false;
  *layout = l;
  return true;
}

}  // namespace

std::shared_ptr<const Image> DecodeBitmap(std::span<const uint8_t> bytes) {
  Layout l;
  if (!ReadLayout(bytes, &l)) return nullptr;
  const size_t paletteAt = kFileHeaderSize + l.headerSize;
  const size_t paletteBytes = static_cast<size_t>(l.paletteCount) * l.paletteEntrySize;
  if (paletteAt > bytes.size() || paletteBytes > bytes.size() - paletteAt) return nullptr;
  std::vector<uint32_t> palette(l.paletteCount);  // 0x00RRGGBB
  for (uint32_t i = 0; i < l.paletteCount; ++i) {
    const uint8_t *entry = bytes.data() + paletteAt + i * l.paletteEntrySize;
    // Each entry is stored blue, green, red (a fourth byte, if any, is skipped by
    // paletteEntrySize).
    palette[i] = entry[0] | (entry[1] << 8) | (static_cast<uint32_t>(entry[2]) << 16);
  }

  const uint32_t pixelsAt = Le32(bytes.data() + 10);
  const bool bottomUp = l.height > 0;
  const size_t rows = static_cast<size_t>(bottomUp ? l.height : -static_cast<int64_t>(l.height));
  const size_t width = static_cast<size_t>(l.width);
  // Rows are padded to whole 32-bit words; e.g. width 3 at 24 bits: (72 + 31) / 32 * 4 = 12 bytes.
  const size_t stride = (width * l.bitCount + 31) / 32 * 4;
  // Every row must lie within the bytes, so the loop below reads without further checks.
  if (pixelsAt > bytes.size() || stride * rows > bytes.size() - pixelsAt) return nullptr;

  auto image = std::make_shared<Image>();
  image->width = l.width;
  image->height = static_cast<int32_t>(rows);
  image->bgra.resize(width * rows * 4);
  for (size_t y = 0; y < rows; ++y) {
    // Bottom-up files store the last image row first, so output row y comes from stored row rows -
    // 1 - y.
    const uint8_t *row = bytes.data() + pixelsAt + stride * (bottomUp ? rows - 1 - y : y);
    uint8_t *out = image->bgra.data() + y * width * 4;
    for (size_t x = 0; x < width; ++x, out += 4) {
      uint8_t b = 0, g = 0, r = 0, a = 255;
      switch (l.bitCount) {
        case 1: case 4: case 8: {
          const size_t bit = x * l.bitCount;
          // The leftmost pixel sits in the high bits; at 4 bits per pixel, x = 0 shifts by 4 and x
          // = 1 by 0, both in byte 0.
          const unsigned shift = 8 - l.bitCount - static_cast<unsigned>(bit % 8);
          const uint32_t index = (row[bit / 8] >> shift) & ((1u << l.bitCount) - 1);
          // Indexes beyond the table come out black.
          const uint32_t colour = index < palette.size() ? palette[index] : 0;
          b = static_cast<uint8_t>(colour);
          g = static_cast<uint8_t>(colour >> 8);
          r = static_cast<uint8_t>(colour >> 16);
          break;
        }
        case 16: {
          const uint32_t pixel = Le16(row + 2 * x);
          r = l.red.Of(pixel), g = l.green.Of(pixel), b = l.blue.Of(pixel);
          if (l.hasAlpha) a = l.alpha.Of(pixel);
          break;
        }
        case 24:
          b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
          break;
        case 32:
          if (l.compression == kCompressionBitFields) {
            const uint32_t pixel = Le32(row + 4 * x);
            r = l.red.Of(pixel), g = l.green.Of(pixel), b = l.blue.Of(pixel);
            if (l.hasAlpha) a = l.alpha.Of(pixel);
          } else {
            // Without bit fields the fourth byte is ignored and the pixel stays opaque.
            b = row[4 * x], g = row[4 * x + 1], r = row[4 * x + 2];
          }
          break;
        default:
          break;
      }
      // Stored in the image as blue, green, red, alpha per pixel.
      out[0] = b, out[1] = g, out[2] = r, out[3] = a;
    }
  }
  return image;
}


std::shared_ptr<const Image> DecodePackedDib(std::span<const uint8_t> bytes) {
  // The packed form is the file form without its 14-byte file header: the
  // header is made up in front, its bits offset counting the information
  // header, the bit-field masks and the colour table.
  if (bytes.size() < 40 || bytes.size() > kMaxPackedDibBytes) return nullptr;
  // The header must be at least 40 bytes and lie within the input; its bit count and compression
  // are read at the same offsets ReadLayout uses after the file header.
  const uint32_t headerSize = Le32(bytes.data());
  if (headerSize < 40 || headerSize > bytes.size()) return nullptr;
  const uint16_t bitCount = Le16(bytes.data() + 14);
  const uint32_t compression = Le32(bytes.data() + 16);
  uint64_t offset = headerSize;
  if (compression == kCompressionBitFields && headerSize == 40) offset += 12;
  if (bitCount >= 1 && bitCount <= 8) {
    uint32_t used = Le32(bytes.data() + 32);
    uint32_t full = 1u << bitCount;
    // Table entries are 4 bytes; e.g. 8 bits per pixel with a used count of 0 adds 1024, so a
    // 40-byte header puts the bits at 1064, and 1078 in the made-up file.
    offset += 4ull * (used != 0 && used < full ? used : full);
  }
  if (offset > bytes.size()) return nullptr;
  std::vector<uint8_t> file(kFileHeaderSize + bytes.size());
  file[0] = 'B', file[1] = 'M';
  const uint64_t fileSize = file.size();
  const uint64_t pixelsAt = kFileHeaderSize + offset;
  // File size at offset 2 and bits offset at offset 10, each as four little-endian bytes.
  for (int i = 0; i < 4; ++i) {
    file[2 + i] = static_cast<uint8_t>(fileSize >> (8 * i));
    file[10 + i] = static_cast<uint8_t>(pixelsAt >> (8 * i));
  }
  std::copy(bytes.begin(), bytes.end(), file.begin() + kFileHeaderSize);
  // DecodeBitmap repeats every check on the made-up file.
  return DecodeBitmap(file);
}

}  // namespace port::ui
