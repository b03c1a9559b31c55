// Constants and formulas shared by the three stereographic methods (polar,
// oblique through the conformal latitude, and the conformal-sphere form).
// Every unit computes in the northern hemisphere: for a southern origin the
// latitude and longitude are negated on the way in and the offsets on the
// way out.
#pragma once
#include <cmath>
#include <cstdint>
#include <numbers>

struct IPJ;

struct STBlock {
  double a, e, e2, lambda0p, fe, fn, k0, phi0;
  double lambda0;  // the central meridian as given (results at the pole or origin)
  double south;    // 1 when the origin latitude is negative
  double polar;    // 1 when the origin lies within 0.1 degree of a pole
  double F, Finv;  // polar stereographic radius factor and its reciprocal
  double K;        // polar factor of the oblique methods
  double m1, chi1, sinChi1, cosChi1, A0, invA0;  // oblique conformal-latitude form
  double R, n, c, chi0, sinChi0, cosChi0, g, h;  // conformal-sphere form
  // inverse only
  double e4, e6, e8, d2, d4, d6, d8;
};

namespace st_detail {

constexpr double kPi = std::numbers::pi;
constexpr double kPolarWithin = 0.0017453292519943296;

// Isometric ratio of latitude p.
inline double Ratio(double e, double p) {
  double s = std::sin(p);
  return std::tan(kPi / 4 - p / 2) / std::pow((1.0 - e * s) / (1.0 + e * s), e / 2);
}
// Conformal latitude of p.
inline double Conformal(double e, double p) {
  double s = std::sin(p);
  return 2.0 * std::atan(std::tan(kPi / 4 + p / 2) * std::pow((1.0 - e * s) / (1.0 + e * s), e / 2)) - kPi / 2;
}
inline double PolarFactor(double a, double e, double k0) {
  return 2.0 * a * k0 / std::sqrt(std::pow(1.0 + e, 1.0 + e) * std::pow(1.0 - e, 1.0 - e));
}
inline bool IsPolar(double phi0) { return std::fabs(kPi / 2 - std::fabs(phi0)) < kPolarWithin; }
// The polar stereographic radius factor F: scaled at the pole for an
// origin within 0.1 degree of it, else true to scale along latitude phi0.
inline double PolarRadiusFactor(const STBlock &b, double phi0) {
  if (b.polar != 0.0) return PolarFactor(b.a, b.e, b.k0);
  double p = std::fabs(phi0), s = std::sin(p);
  double mc = std::cos(p) / std::sqrt(1.0 - b.e2 * s * s);
  return b.a * mc / Ratio(b.e, p);
}

}  // namespace st_detail

// The block's ellipsoid, origin, false origin and hemisphere; the aspect
// constants are the caller's.
void FillST_IPJ(STBlock *b, double a, double e2, double phi0, double k0, double lambda0, double fe, double fn);
// The conformal-to-geodetic coefficients d2..d8 of the inverse units.
void FillSeriesST_IPJ(STBlock *b);
// The oblique constants of the conformal-latitude form (m1, chi1, A0), or
// the polar factor K near a pole.
void FillObliqueST_IPJ(STBlock *b);
// The conformal-sphere constants (R, n, c, chi0), or K near a pole.
void FillSphereST_IPJ(STBlock *b);
// Geodetic latitude of conformal latitude chi.
double GeodeticST_IPJ(const STBlock &b, double chi);
// A block from the object's pool with its common part filled, or null.
STBlock *NewST_IPJ(IPJ *ipj, const char *function, const char *file, int32_t line, double a, double e2, double phi0, double k0,
                   double lambda0, double fe, double fn);
