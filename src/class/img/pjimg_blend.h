// Bilinear blends of four packed 32-bit colours, for resampling colour
// rasters.  A colour is 4 bytes: channels 0 to 2 (blended alike, whatever
// their model) and byte 3, the alpha (coverage) byte.  Corners: c00 at
// (i, j), c01 at (i + 1, j), c10 at (i, j + 1), c11 at (i + 1, j + 1); fx
// and fy (0 <= f < 1) the position inside the cell.
//
// Two opaque blends give the same colours up to 4 apart: one with double
// weights, and a fixed-point one that works on 16-bit lanes as the packed
// integer unit of the processor does (chosen by the caller's MMX flag,
// normally bMMX_SYS() taken once).  Both set alpha to 1.
#pragma once
#include <cstdint>

// The fixed-point blend when mmx is non-zero, else BilinearColorPJIMG.
void BilinearColorSelectPJIMG(const uint8_t c00[4], const uint8_t c01[4], const uint8_t c10[4], const uint8_t c11[4],
                              const double *fx, const double *fy, uint8_t out[4], int16_t mmx);
// Channels from double weights, truncated toward zero; alpha 1.
void BilinearColorPJIMG(const uint8_t c00[4], const uint8_t c01[4], const uint8_t c10[4], const uint8_t c11[4],
                        const double *fx, const double *fy, uint8_t out[4]);
// The fixed-point kernel: corners as four 16-bit lanes (channel << 7 in
// lanes 0 to 2), fx and fy as 15-bit fractions; out gets four lanes, whose
// low bytes are the channels.  Weights and terms are the high halves of
// signed 16 x 16-bit products, each term shifted right by 5 on its own, and
// lane sums wrap at 16 bits.
void BilinearColorMMX_PJIMG(const int16_t c00[4], const int16_t c01[4], const int16_t c10[4], const int16_t c11[4],
                            int16_t ifx, int16_t ify, int16_t out[4]);
// Channels weighted by the corners' alpha, so transparent corners do not
// tint the result, and the alpha interpolated (truncated); four zero bytes
// when the interpolated alpha is 0.
void BilinearColorAlphaPJIMG(const uint8_t c00[4], const uint8_t c01[4], const uint8_t c10[4], const uint8_t c11[4],
                             const double *fx, const double *fy, uint8_t out[4]);
