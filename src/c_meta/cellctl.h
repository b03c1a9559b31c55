// The property grid's cell controls that draw a small image in front of a
// cell's text: the attribute headers with their type icon, values with an
// icon, values with a bitmap.  Their geometry and drawing, free of any
// toolkit: rectangles in pixels, pictures as 32-bit images.
#pragma once
#include <cstdint>
#include <memory>

#include "port/ui/ui_types.h"
#include "propctl.h"

struct SIZE_CMETA {
  int32_t cx = 0, cy = 0;
  bool operator==(const SIZE_CMETA &) const = default;
};

// The gap between a cell's left edge and its image, and between the image
// and the text.
constexpr int32_t kImageGap_CMETA = 3;
// The largest bitmap a bitmap cell shows.
constexpr int32_t kMaxBitmapWidth_CMETA = 128;
constexpr int32_t kMaxBitmapHeight_CMETA = 64;

// The image child's rectangle in a cell: 3 pixels from its left edge,
// centred down (at the top when the cell is lower than the image), clipped
// to the cell.
port::ui::Rect ChildRect_CMETA(const port::ui::Rect &cell, int32_t width, int32_t height);
// The text's rectangle: the base rectangle with its left edge moved past
// the image.
port::ui::Rect TextRect_CMETA(const port::ui::Rect &base, int32_t imageWidth);
// The size a cell needs: the base size widened by the image.
SIZE_CMETA AddBorders_CMETA(SIZE_CMETA base, int32_t imageWidth);

// What an icon cell or header draws, read from its style: the image's size
// from "Icon Size X" and "Icon Size Y" when the style has both (else 16 by
// 16) and the image index from the header's or the edit's user attribute
// (else -1).
struct ICONCELL_CMETA {
  int32_t width = 16, height = 16;
  int32_t index = -1;
};
ICONCELL_CMETA IconCell_CMETA(const CELLSTYLE_CMETA &style, bool header);

// The bitmap child's size: (0, 0) without a bitmap, else its width and
// height bounded by 128 and 64.
SIZE_CMETA BitmapChildSize_CMETA(const port::ui::Image *bitmap);
// The picture of a packed bitmap with its optional packed mask as alpha:
// the bitmap shows where the mask is white, nothing where it is black.
// Null when the bitmap does not decode.
std::shared_ptr<const port::ui::Image> BitmapPicture_CMETA(const void *bitmap, const void *mask);

// Copies width x height pixels of source from its top-left corner onto
// target at (x, y), clipped to both; DrawImageMask_CMETA takes only the
// pixels where the mask is white and keeps the target where it is black.
void DrawImage_CMETA(port::ui::Image *target, int32_t x, int32_t y, int32_t width, int32_t height,
                     const port::ui::Image &source);
void DrawImageMask_CMETA(port::ui::Image *target, int32_t x, int32_t y, int32_t width, int32_t height,
                         const port::ui::Image &source, const port::ui::Image &mask);
// An icon cell's image index of the window's grid image list drawn at the
// top-left corner of the child rectangle; -1 draws nothing.
void DrawIconChild_CMETA(port::ui::Image *target, const port::ui::Rect &child, const CZovPropCtlWnd &window,
                         int32_t index);
