// Constants of the Lambert azimuthal equal-area method shared by its two
// units: the sphere (e2 exactly 0) or the ellipsoid through the authalic
// latitude, each oblique or polar.
#pragma once
#include <cmath>
#include <cstdint>
#include <numbers>

struct IPJ;

struct LABlock {
  double a, e, e2, phi1, lambda0, fe, fn;
  double sphere, polar, north;  // 1 or 0
  double sinPhi1, cosPhi1;      // sphere, oblique
  double D, Rq, qp, beta1, sinBeta1, cosBeta1;
  // inverse only
  double e4, e6, c2, c4, c6;
};

namespace la_detail {
constexpr double kPi = std::numbers::pi;
}  // namespace la_detail

// q of latitude p on the block's ellipsoid.
inline double AuthalicQLA_IPJ(const LABlock &b, double p) {
  double s = std::sin(p);
  return (1.0 - b.e2) * (s / (1.0 - b.e2 * s * s) - (1.0 / (2.0 * b.e)) * std::log((1.0 - b.e * s) / (1.0 + b.e * s)));
}

// A block from the object's pool with every aspect constant set, beta1
// clamped to -pi/2..pi/2 (forward) or not (inverse); null when the pool
// cannot supply it.
LABlock *NewLA_IPJ(IPJ *ipj, const char *function, const char *file, int32_t line, double a, double e2, double phi1,
                   double lambda0, double fe, double fn, bool clamp);
