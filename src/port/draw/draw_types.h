// Drawing layer: the plain types shared by bitmaps, graphics, pens, brushes,
// text and image files, and the status every drawing call answers.
//
// Pixels at this layer's edges are 32-bit ARGB words, not premultiplied:
// read as a little-endian word a pixel is 0xAARRGGBB, so its bytes in
// memory are blue, green, red, alpha.  Inside, drawing runs on cairo's
// premultiplied surfaces; conversions happen only at the edges.  Lengths are
// in pixels at 96 dots per inch.
#pragma once
#include <cstddef>
#include <cstdint>

namespace port::draw {

// The statuses of drawing calls, numbered as the callers store and report
// them.
enum class Status : int32_t {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};

// The name of a status value from 1 to 20 ("GenericError" ...
// "PropertyNotSupported"); "Unknown" for any other value, 0 included.
const char *StatusName(int32_t status);

// A colour as the 32-bit ARGB word 0xAARRGGBB, not premultiplied.
using Argb = uint32_t;
constexpr Argb MakeArgb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return (Argb{a} << 24) | (Argb{r} << 16) | (Argb{g} << 8) | Argb{b};
}

struct PointF {
  float x = 0, y = 0;
};

struct RectF {
  float x = 0, y = 0, width = 0, height = 0;
};

// Byte sizes of pixel buffers, checked in 64 bits: false when a dimension is
// negative or the size exceeds what one buffer may hold (the callers answer
// OutOfMemory), else the size in *bytes.
bool CheckedPixelBytes(int64_t width, int64_t height, int64_t bytes_per_pixel, size_t *bytes);
// The stride of rows of width pixels of bytes_per_pixel bytes, padded to a
// multiple of 4 bytes; false when it overflows.
bool CheckedPaddedStride(int64_t width, int64_t bytes_per_pixel, int32_t *stride);

}  // namespace port::draw
