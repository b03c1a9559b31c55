// Status names and checked pixel sizes of the drawing layer.
#include "draw_types.h"

#include <limits>

namespace port::draw {

const char *StatusName(int32_t status) {
  static const char *const kNames[] = {
      "GenericError",       "InvalidParameter",   "OutOfMemory",       "ObjectBusy",
      "InsufficientBuffer", "NotImplemented",     "Win32Error",        "WrongState",
      "Aborted",            "FileNotFound",       "ValueOverflow",     "AccessDenied",
      "UnknownImageFormat", "FontFamilyNotFound", "FontStyleNotFound", "NotTrueTypeFont",
      "UnsupportedGdiplusVersion", "GdiplusNotInitialized", "PropertyNotFound", "PropertyNotSupported",
  };
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == 20);
  if (status < 1 || status > 20) return "Unknown";
  return kNames[status - 1];
}

namespace {
// No single pixel buffer is larger than this: cairo's own limit on a
// surface's side is 32767 pixels, and a stride must fit in 32 bits.
constexpr int64_t kMaxBufferBytes = std::numeric_limits<int32_t>::max();
}  // namespace

bool CheckedPixelBytes(int64_t width, int64_t height, int64_t bytes_per_pixel, size_t *bytes) {
  if (width < 0 || height < 0 || bytes_per_pixel <= 0) return false;
  if (width > kMaxBufferBytes || height > kMaxBufferBytes) return false;
  const int64_t row = width * bytes_per_pixel;
  if (row > kMaxBufferBytes) return false;
  if (height != 0 && row > kMaxBufferBytes / height) return false;
  *bytes = static_cast<size_t>(row * height);
  return true;
}

bool CheckedPaddedStride(int64_t width, int64_t bytes_per_pixel, int32_t *stride) {
  if (width < 0 || bytes_per_pixel <= 0 || width > kMaxBufferBytes / bytes_per_pixel) return false;
  const int64_t padded = (width * bytes_per_pixel + 3) / 4 * 4;
  if (padded > kMaxBufferBytes) return false;
  *stride = static_cast<int32_t>(padded);
  return true;
}

}  // namespace port::draw
