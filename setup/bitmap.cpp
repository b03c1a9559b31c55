/*
 * Decodes bitmaps and icon images into port::ui::Image for the setup program's banner and
 * application icon. Bitmap bytes from a file or a resource go straight to the user-interface
 * layer's decoder. A 32-bit icon image is copied row by row; icon images of other depths are
 * wrapped in a bitmap file header and passed through the same decoder. In both cases the icon's
 * mask then clears alpha. LoadAppIcon reads the icon group resource and tries each image it lists
 * until one decodes.
 */
#include "bitmap.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "port/ui/ui_bitmap.h"
#include "setup_files.h"
#include "setup_text.h"

namespace setup {
namespace {

// The BMP file header: "BM", the file size at byte 2 and the offset of the pixel data at byte 10.
constexpr size_t kFileHeaderSize = 14;

// Little-endian readers; the caller must make sure that 2 or 4 bytes are present at p.
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// The decoder is the user-interface layer's, shared with the metadata
// browser's pictures.
std::shared_ptr<const port::ui::Image> DecodeBitmap(std::span<const uint8_t> bytes) {
  return port::ui::DecodeBitmap(bytes);
}

}  // namespace setup

std::shared_ptr<const port::ui::Image> LoadBitmapFile(const std::u16string &path) {
  std::string bytes;
  // A file larger than kMaxBitmapFileBytes is not read, and null is returned.
  if (!setup::ReadWholeFile(path, bytes, setup::kMaxBitmapFileBytes)) return nullptr;
  return setup::DecodeBitmap(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
}

namespace setup {

std::shared_ptr<const port::ui::Image> DecodeIconImage(std::span<const uint8_t> bytes) {
  constexpr size_t kInfoSize = 40;
  // The header's first field is its own size, and the palette follows right after the header.
  if (bytes.size() < kInfoSize || Le32(bytes.data()) < kInfoSize) return nullptr;
  const uint32_t headerSize = Le32(bytes.data());
  const int32_t width = static_cast<int32_t>(Le32(bytes.data() + 4));
  const int32_t doubled = static_cast<int32_t>(Le32(bytes.data() + 8));
  const uint16_t bits = Le16(bytes.data() + 14);
  // Icons are bottom-up, with the colour rows and the mask rows counted.
  if (width <= 0 || width > 256 || doubled <= 0 || doubled % 2 != 0 || doubled / 2 > 256) return nullptr;
  const int32_t height = doubled / 2;
  // Mask rows are 1 bit per pixel, padded to 4 bytes: a width of 20 gives (20+31)/32*4 = 4 bytes.
  const size_t maskRow = (static_cast<size_t>(width) + 31) / 32 * 4;
  size_t paletteSize = 0;
  if (bits <= 8) {
    const uint32_t used = Le32(bytes.data() + 32);
    // The palette count is read at byte 32 and capped at 2^bits, and 0 means all of them: 4 bits
    // with 0 gives 16 entries, 64 bytes.
    paletteSize = 4 * (used != 0 ? std::min<uint32_t>(used, 1u << bits) : (1u << bits));
  }
  // A width of 20 at 4 bits gives (80+31)/32*4 = 12 bytes per row.
  const size_t colourRow = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  const size_t colourBytes = colourRow * static_cast<size_t>(height);
  const size_t pixelsAt = headerSize + paletteSize;
  if (bits == 0 || pixelsAt > bytes.size() || bytes.size() - pixelsAt < colourBytes) return nullptr;
  const size_t maskAt = pixelsAt + colourBytes;
  // A missing or short mask is not an error; the image then keeps the alpha it has.
  const bool hasMask = bytes.size() - maskAt >= maskRow * static_cast<size_t>(height);

  std::shared_ptr<port::ui::Image> image;
  if (bits == 32) {
    image = std::make_shared<port::ui::Image>();
    image->width = width;
    image->height = height;
    image->bgra.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int32_t row = 0; row < height; ++row) {
      // Rows are stored bottom-up, so output row 0 comes from the last stored row.
      const uint8_t *from = bytes.data() + pixelsAt + colourRow * static_cast<size_t>(height - 1 - row);
      std::copy(from, from + static_cast<size_t>(width) * 4,
                image->bgra.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(row) * width * 4));
    }
    // An image whose alpha is zero everywhere takes its transparency from
    // the mask alone.
    bool anyAlpha = false;
    for (size_t i = 3; i < image->bgra.size() && !anyAlpha; i += 4) anyAlpha = image->bgra[i] != 0;
    if (!anyAlpha)
      for (size_t i = 3; i < image->bgra.size(); i += 4) image->bgra[i] = 255;
  } else {
    // The other depths as a bitmap file of the colour rows.
    std::vector<uint8_t> file(kFileHeaderSize + maskAt);
    file[0] = 'B', file[1] = 'M';
    // The copy holds the 14-byte header plus the info header, palette and colour rows; the mask is
    // not copied.
    const uint32_t fileSize = static_cast<uint32_t>(file.size());
    // The pixel offset counts from the start of the file, so the 14-byte header is added.
    const uint32_t offset = static_cast<uint32_t>(kFileHeaderSize + pixelsAt);
    for (int i = 0; i < 4; ++i) {
      file[2 + i] = static_cast<uint8_t>(fileSize >> (8 * i));
      file[10 + i] = static_cast<uint8_t>(offset >> (8 * i));
    }
    std::copy(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(maskAt), file.begin() + kFileHeaderSize);
    // The info header's height counts the colour rows alone.
    for (int i = 0; i < 4; ++i)
      file[kFileHeaderSize + 8 + i] = static_cast<uint8_t>(static_cast<uint32_t>(height) >> (8 * i));
    // The shared decoder decides which depths it accepts; a depth it refuses makes the icon null.
    auto decoded = DecodeBitmap(file);
    if (!decoded) return nullptr;
    // The decoded image is const, so it is copied before the mask writes into its alpha.
    image = std::make_shared<port::ui::Image>(*decoded);
  }
  if (hasMask) {
    for (int32_t row = 0; row < height; ++row) {
      const uint8_t *mask = bytes.data() + maskAt + maskRow * static_cast<size_t>(height - 1 - row);
      for (int32_t x = 0; x < width; ++x)
        if (mask[x / 8] & (0x80 >> (x % 8))) image->bgra[(static_cast<size_t>(row) * width + x) * 4 + 3] = 0;
    }
  }
  return image;
}

}  // namespace setup

std::shared_ptr<const port::ui::Image> LoadAppIcon(ResourceReader &resources) {
  constexpr char16_t kGroupIcon[] = u"#14";
  constexpr char16_t kIcon[] = u"#3";
  const uint8_t *group = nullptr;
  size_t groupSize = 0;
  // The group is the icon group resource "#128"; fewer than 6 bytes cannot hold its header.
  if (resources.Lock(kGroupIcon, u"#128", &group, &groupSize) != ResourceReader::Result::kOk || groupSize < 6)
    return nullptr;
  // The group: reserved, type 1, a count, then 14 bytes for each image with
  // its resource number in the last two.
  if (setup::Le16(group + 2) != 1) return nullptr;
  const size_t count = setup::Le16(group + 4);
  // Stops at the count, or when the next 14-byte entry would pass the end: a 34-byte group gives
  // at most 2 entries.
  for (size_t i = 0; i < count && 6 + 14 * (i + 1) <= groupSize; ++i) {
    const uint16_t id = setup::Le16(group + 6 + 14 * i + 12);
    const uint8_t *bytes = nullptr;
    size_t size = 0;
    // Each icon is looked up by "#" and its decimal number, for example "#5".
    if (resources.Lock(kIcon, u"#" + std::u16string(setup::Utf8ToUtf16(std::to_string(id))), &bytes, &size) !=
        ResourceReader::Result::kOk)
      continue;
    // An entry that cannot be locked or decoded is skipped, and the first image that decodes is
    // returned.
    if (auto image = setup::DecodeIconImage(std::span<const uint8_t>(bytes, size))) return image;
  }
  return nullptr;
}

std::shared_ptr<const port::ui::Image> LoadBannerBitmap(ResourceReader &resources) {
  const uint8_t *bytes = nullptr;
  size_t size = 0;
  if (resources.Lock(u"CUSTOM", u"RES_BANNER", &bytes, &size) != ResourceReader::Result::kOk) return nullptr;
  return setup::DecodeBitmap(std::span<const uint8_t>(bytes, size));
}
