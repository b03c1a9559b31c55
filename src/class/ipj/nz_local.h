// The New Zealand Map Grid's published coefficients and the block both of
// its units use.
#pragma once
#include <cstdint>

struct IPJ;

struct NZBlock {
  double a, e, e2, phi0, lambda0, fe, fn;
};

// A block from the object's pool, or null.
NZBlock *NewNZ_IPJ(IPJ *ipj, const char *function, const char *file, int32_t line, double a, double e2, double phi0,
                   double lambda0, double fe, double fn);

namespace nz_detail {

// Latitude difference (10^5 arc-seconds) to isometric-latitude difference.
constexpr double kA[10] = {0.6399175073, -0.1358797613, 0.063294409, -0.02526853, 0.0117879,
                           -0.0055161,   0.0026906,     -0.001333,   0.00067,     -0.00034};
// Forward complex series, real and imaginary parts.
constexpr double kBRe[6] = {0.7557853228, 0.249204646, -0.001541739, -0.10162907, -0.26623489, -0.6870983};
constexpr double kBIm[6] = {0.0, 0.003371507, 0.041058560, 0.01727609, -0.36249218, -1.1651967};
// First estimate of the inverse.
constexpr double kCRe[6] = {1.3231270439, -0.577245789, 0.508307513, -0.15094762, 1.01418179, 1.9660549};
constexpr double kCIm[6] = {0.0, -0.007809598, -0.112208952, 0.18200602, 1.64497696, 2.5127645};
// Isometric-latitude difference back to latitude difference.
constexpr double kD[9] = {1.5627014243, 0.5185406398, -0.03333098, -0.1052906, -0.0368594,
                          0.007317,     0.01220,      0.00394,     -0.0013};
constexpr double kToSeries = 2.0626480624709638;     // radians to 10^5 arc-seconds
constexpr double kFromSeries = 0.48481368110953604;  // and back

// The complex product and sum of the shared complex helpers, written out
// with the same operations in the same order, so that the results are
// those of the helpers, without a call and its trace frame per term.
inline void Mul(double re1, double im1, double re2, double im2, double *re, double *im) {
  double r = re1 * re2 - im1 * im2;
  *im = im2 * re1 + re2 * im1;
  *re = r;
}
inline void Add(double re1, double im1, double re2, double im2, double *re, double *im) {
  *re = re1 + re2;
  *im = im1 + im2;
}

}  // namespace nz_detail
