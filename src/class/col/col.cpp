// Colour models: inversion, black extraction and merge, HSV, and the
// conversion chains between the four models.
#include "col/col.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sys/sys.h"

namespace {

// The double nearest 1/255.
constexpr double kQ255 = 1.0 / 255.0;

// x times 255 rounded half up, limited to a byte.
uint8_t ToByte(double x) {
  // Halves round up: 0.5 gives floor(128.0) = 128.
  double v = std::floor(x * 255.0 + 0.5);
  if (v >= 255.0) return 255;
  if (v <= 0.0) return 0;
  return static_cast<uint8_t>(v);
}

}  // namespace

uint8_t *InvertCOL(const uint8_t *src, uint8_t *dst) {
  Assert_SYS(src != nullptr && dst != nullptr);
  for (int i = 0; i < 3; ++i) dst[i] = static_cast<uint8_t>(255 - src[i]);
  return dst;
}

uint8_t CMYtoCMYK_COL(const uint8_t *cmy, uint8_t *cmyk) {
  Assert_SYS(cmy != nullptr && cmyk != nullptr);
  // Four bytes are moved, so both buffers must hold four; memmove lets cmy and cmyk be the same
  // array, as sConvertCOL uses them.
  std::memmove(cmyk, cmy, 4);
  // The shared part becomes black: (200, 150, 100) gives k = 100 and (100, 50, 0, 100).
  const uint8_t k = std::min({cmyk[0], cmyk[1], cmyk[2]});
  for (int i = 0; i < 3; ++i) cmyk[i] = static_cast<uint8_t>(cmyk[i] - k);
  cmyk[3] = k;
  return k;
}

uint8_t *CMYKtoCMY_COL(const uint8_t *cmyk, uint8_t *cmy) {
  Assert_SYS(cmyk != nullptr && cmy != nullptr);
  std::memmove(cmy, cmyk, 4);
  const uint8_t k = cmy[3];
  // Adding black back is capped at 255: (100, 50, 0, 100) returns to (200, 150, 100, 0), while 200
  // plus k = 100 gives 255.
  for (int i = 0; i < 3; ++i) cmy[i] = cmy[i] > 255 - k ? 255 : static_cast<uint8_t>(cmy[i] + k);
  cmy[3] = 0;
  return cmy;
}

void RGBtoHSV_COL(const uint8_t *rgb, uint8_t *hsv) {
  Assert_SYS(rgb != nullptr && hsv != nullptr);
  const double r = rgb[0] * kQ255, g = rgb[1] * kQ255, b = rgb[2] * kQ255;
  const double mn = std::min({r, g, b}), mx = std::max({r, g, b});
  // s is 0 for any grey, black included, where mx is 0 and the division is avoided.
  const double s = mx == 0.0 ? 0.0 : (mx - mn) / mx;
  if (s == 0.0) {
    // A grey: its brightness is truncated, not rounded, like the stored
    // colours of old have it.
    hsv[0] = 0;
    hsv[1] = 0;
    // Black gives 255 here and white 0.
    hsv[2] = static_cast<uint8_t>((1.0 - mx) * 255.0);
    return;
  }
  const double d = mx - mn;
  const double rc = (mx - r) / d, gc = (mx - g) / d, bc = (mx - b) / d;
  double h;
  if (r == mx)
    h = b == mn ? gc + 5.0 : 1.0 - bc;
  else if (b == mx)
    h = g == mn ? rc + 1.0 : 3.0 - gc;
  else
    h = r == mn ? bc + 3.0 : 5.0 - rc;
  // Hue and value are stored inverted. Pure red (255, 0, 0): mx = 1, mn = 0, s = 1, h = gc + 5 =
  // 6, so the bytes are (0, 255, 0).
  hsv[0] = ToByte(1.0 - h * (1.0 / 6.0));
  hsv[1] = ToByte(s);
  hsv[2] = ToByte(1.0 - mx);
}

void HSVtoRGB_COL(const uint8_t *hsv, uint8_t *rgb) {
  Assert_SYS(hsv != nullptr && rgb != nullptr);
  // Byte 255 would give h6 = 6, outside the six sectors, so it wraps to 0. Bytes (0, 255, 0) give
  // i = 0, f = 0, v = 1, t = p = 0, and red again.
  const double h6 = hsv[0] == 255 ? 0.0 : hsv[0] * kQ255 * 6.0;
  const double v = (255 - hsv[2]) * kQ255, s = hsv[1] * kQ255;
  const auto i = static_cast<int16_t>(h6);
  const double f = h6 - i;
  const double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
  double c[3];
  switch (i) {
    case 0: c[0] = v, c[1] = t, c[2] = p; break;
    case 1: c[0] = q, c[1] = v, c[2] = p; break;
    case 2: c[0] = p, c[1] = v, c[2] = t; break;
    case 3: c[0] = p, c[1] = q, c[2] = v; break;
    case 4: c[0] = t, c[1] = p, c[2] = v; break;
    case 5: c[0] = v, c[1] = p, c[2] = q; break;
    default: c[0] = c[1] = c[2] = 0.0; break;
  }
  for (int k = 0; k < 3; ++k) rgb[k] = ToByte(c[k]);
}

void sConvertCOL(const uint8_t *src, uint8_t *dst, uint16_t from, uint16_t to) {
  Assert_SYS(src != nullptr && dst != nullptr && to <= kCMY_COL);
  if (from > kCMY_COL) {
    // A model that came with a stored colour and is none of the four: the
    // colour means nothing, so it becomes none rather than a guess.
    std::memset(dst, 0, 4);
    return;
  }
  if (from == to) {
    std::memmove(dst, src, 4);
    return;
  }
  uint8_t t[4];
  // The work is done on a copy, so src and dst may be the same buffer.
  std::memcpy(t, src, 4);
  // Each chain passes through RGB or CMY, which are each other's inverse; CMYK reaches them by
  // adding black back, and HSV is reached only from RGB.
  switch (from) {
    case kCMYK_COL:
      CMYKtoCMY_COL(t, t);
      if (to == kCMY_COL) break;
      InvertCOL(t, t);
      if (to == kHSV_COL) RGBtoHSV_COL(t, t);
      break;
    case kHSV_COL:
      HSVtoRGB_COL(t, t);
      if (to == kRGB_COL) break;
      InvertCOL(t, t);
      if (to == kCMYK_COL) CMYtoCMYK_COL(t, t);
      break;
    case kRGB_COL:
      if (to == kHSV_COL) {
        RGBtoHSV_COL(t, t);
        break;
      }
      InvertCOL(t, t);
      if (to == kCMYK_COL) CMYtoCMYK_COL(t, t);
      break;
    default:  // CMY
      if (to == kCMYK_COL) {
        CMYtoCMYK_COL(t, t);
        break;
      }
      InvertCOL(t, t);
      if (to == kHSV_COL) RGBtoHSV_COL(t, t);
      break;
  }
  // HSV, RGB and CMY leave byte 3 unused: it is cleared.
  if (to != kCMYK_COL) t[3] = 0;
  std::memcpy(dst, t, 4);
}

void sConvertTypeCOL(COL *col, uint16_t to) {
  Assert_SYS(col != nullptr && to <= kCMY_COL);
  uint8_t t[4];
  std::memcpy(t, col->colour, 4);
  // A negative model is mapped above every valid model, so the colour is cleared rather than
  // converted.
  const auto from = col->model < 0 ? uint16_t{0xFFFF} : static_cast<uint16_t>(col->model);
  sConvertCOL(col->colour, t, from, to);
  std::memcpy(col->colour, t, 4);
  col->model = static_cast<int16_t>(to);
}

void ConvertCOLANY_COL(COL_ANY *colour, uint16_t to) {
  Assert_SYS(colour != nullptr && to <= kCMY_COL);
  // The model is in the top byte and the three components lie below it, component 0 lowest.
  const uint32_t model = *colour >> 24;
  if (model > kCMY_COL) {
    *colour = 0;
    return;
  }
  // A model byte of 0 converts nothing: only the new model is written into the top byte.
  if (model == 0) {
    *colour = (*colour & 0x00FFFFFFu) | (uint32_t{static_cast<uint8_t>(to)} << 24);
    return;
  }
  // Converting a colour to model 0 clears it entirely.
  if (to == 0) {
    *colour = 0;
    return;
  }
  if (to == model) return;
  // The colour is unpacked into a work array with byte 3 at 0, converted in place, then packed
  // back under the new model.
  uint8_t b[4] = {static_cast<uint8_t>(*colour), static_cast<uint8_t>(*colour >> 8),
                  static_cast<uint8_t>(*colour >> 16), 0};
  sConvertCOL(b, b, static_cast<uint16_t>(model), to);
  *colour = b[0] | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{to} << 24;
}
