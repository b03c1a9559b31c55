// Bilinear colour blends: double weights, the fixed-point lane kernel and
// the alpha-weighted blend.
#include "img/pjimg_blend.h"

#include <cmath>

namespace {

// A blended channel as a byte, truncated toward zero.  Fractions inside
// [0, 1) keep every sum inside [0, 255]; anything else (a caller's
// fraction out of range, not a number) is held to the byte's range rather
// than converted out of it.
uint8_t ChannelByte(double v) {
  if (!(v >= 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(v);
}

// The 15-bit fraction trunc(f x 32767), held to 0..32767.
int16_t Fraction15(double f) {
  const double scaled = std::trunc(f * 32767.0);
  if (!(scaled >= 0.0)) return 0;
  if (scaled >= 32767.0) return 32767;
  return static_cast<int16_t>(scaled);
}

// High half of a signed 16 x 16-bit product.
int16_t MulHigh(int16_t a, int16_t b) { return static_cast<int16_t>((int32_t{a} * int32_t{b}) >> 16); }

// 16-bit lane sum, wrapping.
int16_t AddWrap(int16_t a, int16_t b) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(a) + static_cast<uint16_t>(b)));
}

struct Weights {
  double w00, w01, w10, w11;
};

Weights WeightsOf(double fx, double fy) { return {(1.0 - fx) * (1.0 - fy), fx * (1.0 - fy), (1.0 - fx) * fy, fx * fy}; }

}  // namespace

void BilinearColorPJIMG(const uint8_t c00[4], const uint8_t c01[4], const uint8_t c10[4], const uint8_t c11[4],
                        const double *fx, const double *fy, uint8_t out[4]) {
  const Weights w = WeightsOf(*fx, *fy);
  for (int k = 0; k < 3; ++k) out[k] = ChannelByte(w.w00 * c00[k] + w.w01 * c01[k] + w.w10 * c10[k] + w.w11 * c11[k]);
  out[3] = 1;
}

void BilinearColorMMX_PJIMG(const int16_t c00[4], const int16_t c01[4], const int16_t c10[4], const int16_t c11[4],
                            int16_t ifx, int16_t ify, int16_t out[4]) {
  const auto gx = static_cast<int16_t>(32767 - ifx), gy = static_cast<int16_t>(32767 - ify);
  const int16_t w00 = MulHigh(gx, gy), w01 = MulHigh(ifx, gy), w10 = MulHigh(gx, ify), w11 = MulHigh(ifx, ify);
  for (int lane = 0; lane < 4; ++lane) {
    int16_t sum = static_cast<int16_t>(MulHigh(c00[lane], w00) >> 5);
    sum = AddWrap(sum, static_cast<int16_t>(MulHigh(c01[lane], w01) >> 5));
    sum = AddWrap(sum, static_cast<int16_t>(MulHigh(c10[lane], w10) >> 5));
    sum = AddWrap(sum, static_cast<int16_t>(MulHigh(c11[lane], w11) >> 5));
    out[lane] = sum;
  }
}

void BilinearColorSelectPJIMG(const uint8_t c00[4], const uint8_t c01[4], const uint8_t c10[4], const uint8_t c11[4],
                              const double *fx, const double *fy, uint8_t out[4], int16_t mmx) {
  if (!mmx) {
    BilinearColorPJIMG(c00, c01, c10, c11, fx, fy, out);
    return;
  }
  int16_t lanes[4][4] = {};
  const uint8_t *corners[4] = {c00, c01, c10, c11};
  for (int corner = 0; corner < 4; ++corner)
    for (int k = 0; k < 3; ++k) lanes[corner][k] = static_cast<int16_t>(corners[corner][k] << 7);
  int16_t result[4];
  BilinearColorMMX_PJIMG(lanes[0], lanes[1], lanes[2], lanes[3], Fraction15(*fx), Fraction15(*fy), result);
  for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(result[k] & 0xFF);
  out[3] = 1;
}

void BilinearColorAlphaPJIMG(const uint8_t c00[4], const uint8_t c01[4], const uint8_t c10[4], const uint8_t c11[4],
                             const double *fx, const double *fy, uint8_t out[4]) {
  const Weights w = WeightsOf(*fx, *fy);
  const double a = w.w00 * c00[3] + w.w01 * c01[3] + w.w10 * c10[3] + w.w11 * c11[3];
  if (a == 0.0) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  for (int k = 0; k < 3; ++k)
    out[k] = ChannelByte(c00[k] * (w.w00 * c00[3] / a) + c01[k] * (w.w01 * c01[3] / a) + c10[k] * (w.w10 * c10[3] / a) +
                         c11[k] * (w.w11 * c11[3] / a));
  out[3] = ChannelByte(a);
}
