/*
 * Handles geometry and pixel work for grid cells that show an image in front of their text. It
 * computes the rectangles for the image child and the text, and reads icon settings from a cell
 * style's user attributes. Packed bitmaps are decoded into 32-bit images, with an optional mask
 * turned into alpha. Drawing copies 4-byte BGRA pixels between images, clipped to the target's
 * bounds.
 */
#include "cellctl.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "port/ui/ui_bitmap.h"

using port::ui::Image;
using port::ui::Rect;

namespace {

// The bytes of a packed bitmap: its header says how many there are (the
// record that hands it over gives no size).
std::span<const uint8_t> PackedBytes(const void *dib) {
  // Size is the header, plus 12 bytes when compression is 3 with a 40-byte header, plus 4 bytes
  // for each palette entry up to 8 bits, plus rows padded to 4 bytes. Example: 40-byte header, 24
  // bits, 10 by 10: (240 + 31) / 32 * 4 = 32 bytes a row, 320 in all, 360 with the header.
  const auto *p = static_cast<const uint8_t *>(dib);
  uint32_t headerSize, height, compression, used;
  int32_t width;
  uint16_t bits;
  // Fields are copied out with memcpy because the bytes need not be aligned.
  std::memcpy(&headerSize, p, 4);
  if (headerSize < 40) return {};
  std::memcpy(&width, p + 4, 4);
  std::memcpy(&height, p + 8, 4);
  std::memcpy(&bits, p + 14, 2);
  std::memcpy(&compression, p + 16, 4);
  std::memcpy(&used, p + 32, 4);
  if (width <= 0 || width > port::ui::kMaxBitmapSide || bits == 0 || bits > 32) return {};
  // Only the height's magnitude is the row count. It is widened to 64 bits before negating, so
  // even the smallest int32 cannot overflow.
  int64_t signedRows = static_cast<int32_t>(height);
  uint64_t rows = static_cast<uint64_t>(signedRows < 0 ? -signedRows : signedRows);
  if (rows == 0 || rows > static_cast<uint64_t>(port::ui::kMaxBitmapSide)) return {};
  uint64_t size = headerSize;
  if (compression == 3 && headerSize == 40) size += 12;
  // The palette has the used count of entries when that count is set and below 2 to the power of
  // bits, else the full 2 to the power of bits.
  if (bits <= 8) size += 4ull * (used != 0 && used < (1u << bits) ? used : (1u << bits));
  size += (static_cast<uint64_t>(width) * bits + 31) / 32 * 4 * rows;
  // The total is capped, so a header cannot claim a span larger than the decoder accepts.
  if (size > port::ui::kMaxPackedDibBytes) return {};
  return {p, static_cast<size_t>(size)};
}

// Points outside the mask count as black, so a mask smaller than the picture hides the rest of the
// picture.
bool White(const Image &mask, int32_t x, int32_t y) {
  if (x >= mask.width || y >= mask.height) return false;
  const uint8_t *p = &mask.bgra[(static_cast<size_t>(y) * static_cast<size_t>(mask.width) + static_cast<size_t>(x)) * 4];
  // A pixel is white when blue, green and red are each above 127; alpha is ignored.
  return p[0] > 127 && p[1] > 127 && p[2] > 127;
}

template <class Take>
void Blit(Image *target, int32_t x, int32_t y, int32_t width, int32_t height, const Image &source, Take take) {
  // w and h bound the copy by the requested size, the source, and the target's room right of x and
  // below y; starting past negative offsets keeps writes inside. Example: x = -3, width 10, source
  // 10 wide, target 20 wide: source columns 3 to 9 go to target columns 0 to 6.
  int32_t w = std::min({width, source.width, target->width - x});
  int32_t h = std::min({height, source.height, target->height - y});
  for (int32_t row = std::max(0, -y); row < h; ++row)
    for (int32_t column = std::max(0, -x); column < w; ++column) {
      if (!take(column, row)) continue;
      const uint8_t *from =
          &source.bgra[(static_cast<size_t>(row) * static_cast<size_t>(source.width) + static_cast<size_t>(column)) * 4];
      uint8_t *to = &target->bgra[(static_cast<size_t>(row + y) * static_cast<size_t>(target->width) +
                                   static_cast<size_t>(column + x)) * 4];
      std::memcpy(to, from, 4);
    }
}

// Reads a leading decimal from the attribute's text. A minus counts only before any non-zero
// digit, and any other character ends the number, so "12px" gives 12 and "-5" gives -5. present is
// set whenever the attribute exists, even when its text holds no digits (value 0).
int32_t Decimal(const CELLSTYLE_CMETA &style, int32_t attribute, bool *present) {
  auto found = style.user.find(attribute);
  *present = found != style.user.end();
  if (!*present) return 0;
  int32_t value = 0;
  bool negative = false;
  for (char16_t c : found->second) {
    if (c == u'-' && value == 0) negative = true;
    else if (c >= u'0' && c <= u'9') value = value * 10 + (c - u'0');
    else break;
  }
  return negative ? -value : value;
}

}  // namespace

Rect ChildRect_CMETA(const Rect &cell, int32_t width, int32_t height) {
  // Example: cell 0,0,100,20 with a 16 by 16 image gives d = 2 and the child 3,2,19,18. A cell
  // lower than the image gets d = 0, and the child is cut at the cell's bottom. The last two
  // checks keep the rectangle from turning inside out in a cell narrower than the gap.
  int32_t d = cell.Height() < height ? 0 : (cell.Height() - height) / 2;
  Rect child{cell.left + kImageGap_CMETA, cell.top + d, cell.left + kImageGap_CMETA + width, cell.top + d + height};
  child.left = std::max(child.left, cell.left);
  child.top = std::max(child.top, cell.top);
  child.right = std::min(child.right, cell.right);
  child.bottom = std::min(child.bottom, cell.bottom);
  if (child.right < child.left) child.right = child.left;
  if (child.bottom < child.top) child.bottom = child.top;
  return child;
}

Rect TextRect_CMETA(const Rect &base, int32_t imageWidth) {
  Rect text = base;
  text.left += imageWidth + kImageGap_CMETA;
  return text;
}

SIZE_CMETA AddBorders_CMETA(SIZE_CMETA base, int32_t imageWidth) {
  return {base.cx + imageWidth + kImageGap_CMETA, base.cy};
}

ICONCELL_CMETA IconCell_CMETA(const CELLSTYLE_CMETA &style, bool header) {
  ICONCELL_CMETA cell;
  bool hasX = false, hasY = false, hasIndex = false;
  int32_t x = Decimal(style, kUaIconSizeX_CMETA, &hasX);
  int32_t y = Decimal(style, kUaIconSizeY_CMETA, &hasY);
  // The size needs both attributes; one alone keeps the 16 by 16 default.
  if (hasX && hasY) {
    cell.width = x;
    cell.height = y;
  }
  int32_t index = Decimal(style, header ? kUaIconHeader_CMETA : kUaIconEdit_CMETA, &hasIndex);
  cell.index = hasIndex ? index : -1;
  return cell;
}

SIZE_CMETA BitmapChildSize_CMETA(const Image *bitmap) {
  if (!bitmap) return {};
  return {std::min(bitmap->width, kMaxBitmapWidth_CMETA), std::min(bitmap->height, kMaxBitmapHeight_CMETA)};
}

std::shared_ptr<const Image> BitmapPicture_CMETA(const void *bitmap, const void *mask) {
  if (!bitmap) return nullptr;
  auto picture = port::ui::DecodePackedDib(PackedBytes(bitmap));
  if (!picture) return nullptr;
  if (!mask) return picture;
  auto masked = port::ui::DecodePackedDib(PackedBytes(mask));
  if (!masked) return picture;
  // The mask only sets alpha to 0 where it is not white; elsewhere the picture's own alpha stays.
  // A mask that does not decode leaves the picture unmasked.
  auto out = std::make_shared<Image>(*picture);
  for (int32_t y = 0; y < out->height; ++y)
    for (int32_t x = 0; x < out->width; ++x)
      if (!White(*masked, x, y))
        out->bgra[(static_cast<size_t>(y) * static_cast<size_t>(out->width) + static_cast<size_t>(x)) * 4 + 3] = 0;
  return out;
}

void DrawImage_CMETA(Image *target, int32_t x, int32_t y, int32_t width, int32_t height, const Image &source) {
  Blit(target, x, y, width, height, source, [](int32_t, int32_t) { return true; });
}

void DrawImageMask_CMETA(Image *target, int32_t x, int32_t y, int32_t width, int32_t height, const Image &source,
                         const Image &mask) {
  Blit(target, x, y, width, height, source, [&](int32_t column, int32_t row) { return White(mask, column, row); });
}

void DrawIconChild_CMETA(Image *target, const Rect &child, const CZovPropCtlWnd &window, int32_t index) {
  // Out-of-range indexes and empty slots draw nothing. The icon is drawn at its full size, clipped
  // only by the target.
  if (index < 0 || index >= window.imageCount || !window.imageIcons[index]) return;
  const Image &icon = window.imageIcons[index]->image;
  DrawImage_CMETA(target, child.left, child.top, icon.width, icon.height, icon);
}
