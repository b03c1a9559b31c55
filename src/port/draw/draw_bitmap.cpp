// Bitmaps over pixel memory and their conversion to and from cairo's
// premultiplied surfaces.
#include "draw_bitmap.h"

#include <cairo.h>

#include <new>

namespace port::draw {

namespace {

int32_t BytesPerPixel(PixelFormat format) { return format == PixelFormat::Argb32 ? 4 : 3; }

// c × a / 255, rounded, exact for all byte values.
inline uint8_t Premultiply(uint32_t c, uint32_t a) {
  // Example: c = 100 and a = 200 give t = 20128, then (20128 + 78) >> 8 = 78, which is 100 × 200 /
  // 255 = 78.4 rounded.
  const uint32_t t = c * a + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

inline uint8_t Unpremultiply(uint32_t c, uint32_t a) {
  if (a == 0) return 0;
  // Example: c = 78 and a = 200 give 19990 / 200 = 99, so a round trip may lose one step. The
  // clamp covers channel values above alpha.
  const uint32_t v = (c * 255 + a / 2) / a;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

}  // namespace

std::unique_ptr<Bitmap> Bitmap::Wrap(int32_t width, int32_t height, int32_t stride, PixelFormat format,
                                     void *pixels, Status *status) {
  size_t row_bytes = 0, total = 0;
  // The stride must cover at least one row of pixels, and the row-size computation must not
  // overflow.
  if (width <= 0 || height <= 0 || pixels == nullptr ||
      !CheckedPixelBytes(width, 1, BytesPerPixel(format), &row_bytes) || stride < 0 ||
      static_cast<size_t>(stride) < row_bytes) {
    *status = Status::InvalidParameter;
    return nullptr;
  }
  // The whole buffer, stride × height, must fit in size_t before the bitmap is handed out.
  if (!CheckedPixelBytes(stride, height, 1, &total)) {
    *status = Status::OutOfMemory;
    return nullptr;
  }
  *status = Status::Ok;
  return std::unique_ptr<Bitmap>(new Bitmap(width, height, stride, format, static_cast<uint8_t *>(pixels)));
}

std::unique_ptr<Bitmap> Bitmap::Create(int32_t width, int32_t height, PixelFormat format, Status *status) {
  int32_t stride = 0;
  size_t total = 0;
  if (width <= 0 || height <= 0) {
    *status = Status::InvalidParameter;
    return nullptr;
  }
  if (!CheckedPaddedStride(width, BytesPerPixel(format), &stride) || !CheckedPixelBytes(stride, height, 1, &total)) {
    *status = Status::OutOfMemory;
    return nullptr;
  }
  std::unique_ptr<Bitmap> bitmap(new Bitmap(width, height, stride, format, nullptr));
  try {
    // assign zero-fills every byte, padding included.
    bitmap->own_.assign(total, 0);
  } catch (const std::bad_alloc &) {
    *status = Status::OutOfMemory;
    return nullptr;
  }
  // pixels_ is set only after assign succeeds, so it points into the vector's final buffer.
  bitmap->pixels_ = bitmap->own_.data();
  *status = Status::Ok;
  return bitmap;
}

Argb Bitmap::GetPixel(int32_t x, int32_t y) const {
  const uint8_t *p = Row(y) + static_cast<size_t>(x) * BytesPerPixel(format_);
  const uint8_t a = format_ == PixelFormat::Argb32 ? p[3] : 255;
  return MakeArgb(a, p[2], p[1], p[0]);
}

cairo_surface_t *Bitmap::NewSurface() const {
  // The surface is always 32-bit ARGB, so 24-bit pixels are widened to it.
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // cairo requires a flush before the data is touched directly and mark_dirty afterwards, as at
  // the end of this method.
  cairo_surface_flush(surface);
  uint8_t *data = cairo_image_surface_get_data(surface);
  // cairo picks its own stride, which may differ from the bitmap's, so each row is addressed
  // through both strides.
  const size_t out_stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
  for (int32_t y = 0; y < height_; ++y) {
    const uint8_t *in = Row(y);
    // Each pixel is written as one native-endian word with alpha in the top byte, the layout of
    // cairo's ARGB32 format.
    auto *out = reinterpret_cast<uint32_t *>(data + y * out_stride);
    if (format_ == PixelFormat::Argb32) {
      for (int32_t x = 0; x < width_; ++x, in += 4) {
        // Exact byte copies for alpha 0 and 255 keep those pixels unchanged in a round trip
        // through StoreSurface.
        const uint32_t a = in[3];
        // Opaque and transparent pixels, the common ones, need no arithmetic.
        if (a == 255)
          out[x] = 0xFF000000u | (uint32_t{in[2]} << 16) | (uint32_t{in[1]} << 8) | in[0];
        else if (a == 0)
          out[x] = 0;
        else
          out[x] = (a << 24) | (uint32_t{Premultiply(in[2], a)} << 16) | (uint32_t{Premultiply(in[1], a)} << 8) |
                   Premultiply(in[0], a);
      }
    } else {
      // 24-bit pixels become fully opaque.
      for (int32_t x = 0; x < width_; ++x, in += 3)
        out[x] = 0xFF000000u | (uint32_t{in[2]} << 16) | (uint32_t{in[1]} << 8) | in[0];
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

void Bitmap::StoreSurface(cairo_surface_t *surface) {
  // The surface must be flushed so that pending drawing reaches its data before it is read.
  cairo_surface_flush(surface);
  const uint8_t *data = cairo_image_surface_get_data(surface);
  const size_t in_stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
  for (int32_t y = 0; y < height_; ++y) {
    // The surface is read for the bitmap's own width and height, so it must be at least that size
    // and in ARGB32 format.
    const auto *in = reinterpret_cast<const uint32_t *>(data + y * in_stride);
    uint8_t *out = Row(y);
    for (int32_t x = 0; x < width_; ++x) {
      const uint32_t v = in[x], a = v >> 24;
      if (format_ == PixelFormat::Argb32) {
        // An opaque pixel is stored as it stands, a transparent one as zero;
        // only partly covered pixels need the divisions.
        if (a == 255) {
          out[0] = static_cast<uint8_t>(v), out[1] = static_cast<uint8_t>(v >> 8),
          out[2] = static_cast<uint8_t>(v >> 16), out[3] = 255;
        } else if (a == 0) {
          out[0] = out[1] = out[2] = out[3] = 0;
        } else {
          out[0] = Unpremultiply(v & 0xFF, a), out[1] = Unpremultiply((v >> 8) & 0xFF, a),
          out[2] = Unpremultiply((v >> 16) & 0xFF, a), out[3] = static_cast<uint8_t>(a);
        }
        out += 4;
      } else {
        // Without alpha, what shows is the colour over black: the
        // premultiplied value.
        out[0] = static_cast<uint8_t>(v), out[1] = static_cast<uint8_t>(v >> 8), out[2] = static_cast<uint8_t>(v >> 16);
        out += 3;
      }
    }
  }
}

}  // namespace port::draw
