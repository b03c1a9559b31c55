// agg lines: the pixel lines an aggregate renders with, their colour-model
// conversions and the operations that combine layers into one line.
//
// A line holds whole blocks of 8 pixels of 4 bytes (32 bytes a block;
// blocks = (width + 7) / 8).  Pixel bytes by colour model:
//   1 HSV  hue (0 to 255 over the six sectors, 0 red), saturation x 255,
//          (1 - value) x 255 (0 full brightness), coverage
//   2 RGB  red, green, blue, coverage
//   3 CMY  255 - red, 255 - green, 255 - blue, coverage
// Coverage 0 means no colour.  A line handed out (Out...AGG) is blue,
// green, red, coverage whatever the model.  An accumulator line holds one
// unsigned 32-bit sum for each byte of each pixel (128 bytes a block).
// Reals become bytes as the 32-bit integer truncated toward zero, low 8
// bits kept.
//
// Everything here works on the caller's buffers, allocates nothing and
// reports nothing.
#pragma once
#include <cstdint>

constexpr int32_t kBlockPixels_AGG = 8;
constexpr int32_t kBlockBytes_AGG = 32;

// Colour models of the lines; a model of 0 (none) is taken as RGB.
constexpr int16_t kHSV_AGG = 1;
constexpr int16_t kRGB_AGG = 2;
constexpr int16_t kCMY_AGG = 3;

inline int32_t Blocks_AGG(int32_t width) {
  return static_cast<int32_t>((int64_t{width} + kBlockPixels_AGG - 1) / kBlockPixels_AGG);
}

// One pixel's bytes 0 to 2, in place.
void RGBToHSVAGG(uint8_t *pixel);
void HSVToRGBAGG(uint8_t *pixel);
// Hue, saturation and inverted value (bytes as reals) to blue, green, red in
// bytes 0, 1, 2 of pixel; byte 3 untouched.
void HSVToBGRAGG(double hue, double saturation, double invertedValue, uint8_t *pixel);

// Bytes 0 to 2 of every pixel of the blocks become 255 - x (RGB and CMY
// into each other); coverage unchanged.
void InvertAGG(uint8_t *line, int32_t blocks);
// Converts a line of width pixels from one model to another: HSV
// conversions touch the covered pixels of the width, inversions every
// pixel of the blocks (padding too).  Equal models (0 counting as RGB)
// change nothing.
void ConvertModelAGG(int16_t from, int16_t to, uint8_t *line, int32_t width);
// Every pixel with coverage 0 becomes all zero.
void ClearEmptyAGG(uint8_t *line, int32_t blocks);

// Layer onto composite: bytes 0 to 2 added saturating at 255, coverage ORed.
void AddAGG(const uint8_t *layer, uint8_t *composite, int32_t blocks);
// Layer onto composite with packed saturating additions of all four bytes,
// so that the coverage counts the covering layers (up to 255).
void AddMMXAGG(const uint8_t *layer, uint8_t *composite, int32_t blocks);
// AddMMXAGG when the processor has packed integer additions (bMMX_SYS),
// else AddAGG.
void AddLayerAGG(const uint8_t *layer, uint8_t *composite, int32_t blocks);
// Each byte of the layer added to its 32-bit sum.
void AccumulateAGG(const uint8_t *layer, uint32_t *accumulator, int32_t blocks);
// Bytes 0 to 2 = sum / sum of coverages, coverage 1; all zero where no
// layer covered.
void MeanCoveredAGG(const uint32_t *accumulator, uint8_t *composite, int32_t blocks);
// Bytes 0 to 2 = sum / layers, coverage 1; all zero where no layer
// covered.  layers must be above 0.
void MeanAllAGG(const uint32_t *accumulator, uint8_t *composite, int32_t blocks, int32_t layers);

// The handed-out line (blue, green, red, coverage) from a line of each
// model.
void OutRGBAGG(const uint8_t *line, uint8_t *output, int32_t blocks);
void OutCMYAGG(const uint8_t *line, uint8_t *output, int32_t blocks);
void OutHSVAGG(const uint8_t *line, uint8_t *output, int32_t blocks);
