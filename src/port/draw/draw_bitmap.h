// Drawing layer: bitmaps over pixel memory.
//
// A bitmap is either over the caller's memory (the pixels are not copied
// and must outlive it) or owns its pixels.  Two layouts: 32-bit ARGB (bytes
// blue, green, red, alpha, not premultiplied) and 24-bit RGB (bytes blue,
// green, red), each row stride bytes after the one before; the first row is
// the top of the picture.  Drawing reads and writes them through cairo's
// premultiplied surfaces, converting at this edge.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "draw_types.h"

typedef struct _cairo_surface cairo_surface_t;

namespace port::draw {

enum class PixelFormat : int32_t { Argb32, Rgb24 };

class Bitmap {
 public:
  // A bitmap over the caller's pixels with the given stride (at least the
  // row's bytes); null with *status InvalidParameter for bad sizes or a null
  // pointer, OutOfMemory when stride × height does not fit in one buffer.
  static std::unique_ptr<Bitmap> Wrap(int32_t width, int32_t height, int32_t stride, PixelFormat format,
                                      void *pixels, Status *status);
  // A bitmap that owns width × height zeroed pixels (rows of 24-bit pixels
  // padded to 4 bytes); null with *status OutOfMemory when too large.
  static std::unique_ptr<Bitmap> Create(int32_t width, int32_t height, PixelFormat format, Status *status);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t Stride() const { return stride_; }
  PixelFormat Format() const { return format_; }
  uint8_t *Row(int32_t y) const { return pixels_ + static_cast<size_t>(y) * static_cast<size_t>(stride_); }
  // The pixel at (x, y) as an ARGB word (alpha 255 for 24-bit pixels).
  Argb GetPixel(int32_t x, int32_t y) const;

  // A new premultiplied cairo surface holding the pixels, or null when cairo
  // cannot make one; the caller destroys it.
  cairo_surface_t *NewSurface() const;
  // Writes the pixels of a surface of the bitmap's size back, undoing the
  // premultiplication (24-bit pixels drop the alpha).
  void StoreSurface(cairo_surface_t *surface);

 private:
  Bitmap(int32_t width, int32_t height, int32_t stride, PixelFormat format, uint8_t *pixels)
      : width_(width), height_(height), stride_(stride), format_(format), pixels_(pixels) {}
  int32_t width_, height_, stride_;
  PixelFormat format_;
  uint8_t *pixels_;
  std::vector<uint8_t> own_;
};

}  // namespace port::draw
