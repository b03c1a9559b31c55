// Aggregate pixel lines: HSV conversions and the line operations.
#include "agg/agg_line.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mm/mm.h"
#include "sys/sys.h"

namespace {

// A real to a byte: truncated toward zero as a 32-bit integer, low 8 bits.
uint8_t Byte(double value) { return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(value))); }

// The six sectors of the HSV to RGB conversion as red, green and blue.
void HSVToReals(double hue, double saturation, double invertedValue, double *red, double *green, double *blue) {
  // The hue byte spreads over six sectors, so hh runs from 0 up to just under 6; hue 255 or above
  // gives 0, which is red again. For example, hue 85 gives hh = 85 / 255 × 6 = 2, the start of the
  // green sector.
  const double hh = hue < 255 ? hue / 255 * 6 : 0.0;
  // The third byte is stored inverted, so byte 0 gives v = 1 (full brightness) and byte 255 gives
  // v = 0.
  const double v = (255 - invertedValue) / 255;
  const double s = saturation / 255;
  const auto i = static_cast<int32_t>(hh);
  const double f = hh - i;
  const double p = (1 - s) * v;
  const double q = (1 - s * f) * v;
  const double t = (1 - s * (1 - f)) * v;
  // i is the sector and f the position within it. Sector 5, or any larger i, takes the default
  // case.
  switch (i) {
    case 0:
      *red = v, *green = t, *blue = p;
      break;
    case 1:
      *red = q, *green = v, *blue = p;
      break;
    case 2:
      *red = p, *green = v, *blue = t;
      break;
    case 3:
      *red = p, *green = q, *blue = v;
      break;
    case 4:
      *red = t, *green = p, *blue = v;
      break;
    default:
      *red = v, *green = p, *blue = q;
      break;
  }
}

// Runs pixel(i) for every pixel of the blocks.
template <typename Pixel>
void EachPixel(int32_t blocks, Pixel pixel) {
  Assert_SYS(blocks >= 0);
  // Each pixel of every block is visited, so the padding pixels past the line's width are visited
  // too.
  const int32_t pixels = blocks * kBlockPixels_AGG;
  for (int32_t i = 0; i < pixels; ++i) pixel(i);
}

// The means of the sums: bytes 0 to 2 = sum / divisor(coverage sum) where
// any layer covered, coverage 1; all zero elsewhere.
template <typename Divisor>
void Mean(const uint32_t *accumulator, uint8_t *composite, int32_t blocks, Divisor divisor) {
  Assert_SYS(accumulator != nullptr && composite != nullptr);
  EachPixel(blocks, [&](int32_t i) {
    const uint32_t *a = accumulator + 4 * i;
    uint8_t *c = composite + 4 * i;
    // The divisor is called only for pixels with a non-zero coverage sum, so an uncovered pixel
    // never divides.
    const uint32_t n = a[3] != 0 ? divisor(a[3]) : 0;
    // For example, colour sums of 300 with divisor 2 give the byte 150.
    for (int32_t k = 0; k < 3; ++k) c[k] = n ? static_cast<uint8_t>(a[k] / n) : 0;
    c[3] = n ? 1 : 0;
  });
}

// The handed-out line: pixel(in, out) for every pixel.
template <typename Pixel>
void Out(const uint8_t *line, uint8_t *output, int32_t blocks, Pixel pixel) {
  Assert_SYS(line != nullptr && output != nullptr);
  EachPixel(blocks, [&](int32_t i) {
    const uint8_t *p = line + 4 * i;
    // The bytes are copied before pixel runs, so the pixel function reads the original input even
    // when output is line itself.
    const uint8_t in[4] = {p[0], p[1], p[2], p[3]};
    pixel(in, output + 4 * i);
  });
}

// HSV to RGB on the covered pixels of the width.
void CoveredToRGB(uint8_t *line, int32_t width) {
  // Only the width is walked, never the padding. Pixels with coverage 0 keep their bytes.
  for (int32_t i = 0; i < width; ++i)
    if (line[4 * i + 3] != 0) HSVToRGBAGG(line + 4 * i);
}

void CoveredToHSV(uint8_t *line, int32_t width) {
  for (int32_t i = 0; i < width; ++i)
    if (line[4 * i + 3] != 0) RGBToHSVAGG(line + 4 * i);
}

}  // namespace

void RGBToHSVAGG(uint8_t *pixel) {
  const double r = pixel[0] / 255.0, g = pixel[1] / 255.0, b = pixel[2] / 255.0;
  const double max = std::max({r, g, b});
  const double min = std::min({r, g, b});
  // Saturation is the spread over the maximum, so a black pixel (max 0) gets saturation 0.
  const double s = max == 0 ? 0.0 : (max - min) / max;
  // Grey and black carry no hue. Only the inverted value is kept: (128,128,128) gives max of about
  // 0.502 and byte 127.
  if (max == 0 || s == 0) {
    pixel[0] = 0;
    pixel[1] = 0;
    pixel[2] = Byte((1 - max) * 255);
    return;
  }
  const double d = max - min;
  // Each channel's distance below the maximum, as a fraction of the spread.
  const double rd = (max - r) / d, gd = (max - g) / d, bd = (max - b) / d;
  double h;
  // Ties go to red before blue before green.
  if (r == max)
    h = b == min ? 5 + gd : 1 - bd;
  else if (b == max)
    h = g == min ? 1 + rd : 3 - gd;
  else
    h = r == min ? 3 + bd : 5 - rd;
  // h runs from 0 to 6 and is stored reversed. Pure red gives h = 5 + 1 = 6 and byte 0. Green
  // gives h = 3 + 1 = 4 and byte 85. Blue gives h = 1 + 1 = 2 and byte 170.
  pixel[0] = Byte((1 - h * (1.0 / 6)) * 255);
  pixel[1] = Byte(s * 255);
  pixel[2] = Byte((1 - max) * 255);
}

void HSVToRGBAGG(uint8_t *pixel) {
  double r, g, b;
  HSVToReals(pixel[0], pixel[1], pixel[2], &r, &g, &b);
  pixel[0] = Byte(255 * r);
  pixel[1] = Byte(255 * g);
  pixel[2] = Byte(255 * b);
}

void HSVToBGRAGG(double hue, double saturation, double invertedValue, uint8_t *pixel) {
  double r, g, b;
  HSVToReals(hue, saturation, invertedValue, &r, &g, &b);
  // The output is in blue, green, red order, the reverse of HSVToRGBAGG.
  pixel[0] = Byte(255 * b);
  pixel[1] = Byte(255 * g);
  pixel[2] = Byte(255 * r);
}

void InvertAGG(uint8_t *line, int32_t blocks) {
  Assert_SYS(line != nullptr);
  EachPixel(blocks, [&](int32_t i) {
    uint8_t *p = line + 4 * i;
    for (int32_t k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(255 - p[k]);
  });
}

void ConvertModelAGG(int16_t from, int16_t to, uint8_t *line, int32_t width) {
  Assert_SYS(line != nullptr && width >= 0);
  // A transform without a colour model delivers RGB.
  if (from == 0) from = kRGB_AGG;
  if (to == 0) to = kRGB_AGG;
  Assert_SYS(from >= kHSV_AGG && from <= kCMY_AGG && to >= kHSV_AGG && to <= kCMY_AGG);
  // Models that are equal after the 0-as-RGB step leave the line untouched.
  if (from == to) return;
  const int32_t blocks = Blocks_AGG(width);
  if (to == kHSV_AGG) {
    // HSV conversion works from RGB, so CMY is inverted to RGB first.
    if (from == kCMY_AGG) InvertAGG(line, blocks);
    CoveredToHSV(line, width);
  } else if (from == kHSV_AGG) {
    CoveredToRGB(line, width);
    // HSV reaches CMY through RGB: the line is converted to RGB and then inverted.
    if (to == kCMY_AGG) InvertAGG(line, blocks);
  } else {
    // The only pair left is RGB and CMY, which are each other's inversion.
    InvertAGG(line, blocks);
  }
}

void ClearEmptyAGG(uint8_t *line, int32_t blocks) {
  Assert_SYS(line != nullptr);
  EachPixel(blocks, [&](int32_t i) {
    // The whole pixel is zeroed, so an uncovered pixel adds no colour and no coverage to the sums.
    if (line[4 * i + 3] == 0) std::fill(line + 4 * i, line + 4 * i + 4, uint8_t{0});
  });
}

void AddAGG(const uint8_t *layer, uint8_t *composite, int32_t blocks) {
  Assert_SYS(layer != nullptr && composite != nullptr);
  EachPixel(blocks, [&](int32_t i) {
    const uint8_t *l = layer + 4 * i;
    uint8_t *c = composite + 4 * i;
    // The sum is capped at 255: for example, 200 + 100 gives 255.
    for (int32_t k = 0; k < 3; ++k) c[k] = static_cast<uint8_t>(std::min(255, c[k] + l[k]));
    // Coverage is ORed, not added, so on this path it does not count the layers.
    c[3] = static_cast<uint8_t>(c[3] | l[3]);
  });
}

void AddMMXAGG(const uint8_t *layer, uint8_t *composite, int32_t blocks) {
  Assert_SYS(layer != nullptr && composite != nullptr && blocks >= 0);
#if defined(__SSE2__)
  // Each 32-byte block is handled as two 16-byte halves with unaligned loads and stores.
  for (int32_t b = 0; b < blocks; ++b) {
    const uint8_t *l = layer + b * kBlockBytes_AGG;
    uint8_t *c = composite + b * kBlockBytes_AGG;
    const __m128i l0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(l));
    const __m128i l1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(l + 16));
    const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c));
    const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + 16));
    // The add saturates each of the 16 bytes, coverage bytes included.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(c), _mm_adds_epu8(c0, l0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(c + 16), _mm_adds_epu8(c1, l1));
  }
#else
  const int32_t bytes = blocks * kBlockBytes_AGG;
  // Without SSE2, every byte, coverage too, is added with the same cap at 255.
  for (int32_t i = 0; i < bytes; ++i) composite[i] = static_cast<uint8_t>(std::min(255, composite[i] + layer[i]));
#endif
}

void AddLayerAGG(const uint8_t *layer, uint8_t *composite, int32_t blocks) {
  // Both paths cap the colour bytes the same way. Only the coverage byte differs: a count on the
  // packed path, an OR on the other.
  if (bMMX_SYS())
    AddMMXAGG(layer, composite, blocks);
  else
    AddAGG(layer, composite, blocks);
}

void AccumulateAGG(const uint8_t *layer, uint32_t *accumulator, int32_t blocks) {
  Assert_SYS(layer != nullptr && accumulator != nullptr && blocks >= 0);
  const int32_t bytes = blocks * kBlockBytes_AGG;
  // The accumulator has one 32-bit sum for each byte, so coverage bytes are summed as well.
  for (int32_t i = 0; i < bytes; ++i) accumulator[i] += layer[i];
}

void MeanCoveredAGG(const uint32_t *accumulator, uint8_t *composite, int32_t blocks) {
  // The divisor is the pixel's summed coverage bytes.
  Mean(accumulator, composite, blocks, [](uint32_t covered) { return covered; });
}

void MeanAllAGG(const uint32_t *accumulator, uint8_t *composite, int32_t blocks, int32_t layers) {
  Assert_SYS(layers > 0);
  // Every layer counts in the divisor, and a layer that left the pixel empty adds 0 to the sums.
  Mean(accumulator, composite, blocks, [&](uint32_t) { return static_cast<uint32_t>(layers); });
}

void OutRGBAGG(const uint8_t *line, uint8_t *output, int32_t blocks) {
  // Bytes 0 and 2 swap to give blue, green, red. Coverage is copied unchanged.
  Out(line, output, blocks, [](const uint8_t *p, uint8_t *o) { o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = p[3]; });
}

void OutCMYAGG(const uint8_t *line, uint8_t *output, int32_t blocks) {
  Out(line, output, blocks, [](const uint8_t *p, uint8_t *o) {
    // Each byte is inverted back to RGB and written in reversed order, so o[0] is 255 minus the
    // yellow byte, which is blue.
    for (int32_t k = 0; k < 3; ++k) o[k] = static_cast<uint8_t>(255 - p[2 - k]);
    o[3] = p[3];
  });
}

void OutHSVAGG(const uint8_t *line, uint8_t *output, int32_t blocks) {
  Out(line, output, blocks, [](const uint8_t *p, uint8_t *o) {
    // The copy comes first, so uncovered pixels keep their bytes and every pixel keeps its
    // coverage.
    std::copy(p, p + 4, o);
    // Only covered pixels are converted from HSV to blue, green, red.
    if (p[3] != 0) HSVToBGRAGG(p[0], p[1], p[2], o);
  });
}
