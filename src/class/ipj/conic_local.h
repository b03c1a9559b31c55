// Work blocks of the conic methods (Lambert conformal, Albers, equidistant),
// the polyconic and the normal Mercator, shared by each method's forward
// and inverse units, with the few formulas both directions use.
#pragma once
#include <cmath>
#include <cstdint>

#include "ipj/tm_local.h"

struct IPJ;

// Lambert conformal conic.  F and rho0 carry the sign of n: a southern
// cone has them negative.
struct LCBlock {
  double a, e, halfE, F, n, rho0, lambda0, k0, fe, fn;
  double aF;  // a F, the radius scale of the cone
  // inverse only: the conformal-latitude series
  double c2, c4, c6;
};

// Fills the constants both directions use.
void FillLC_IPJ(LCBlock *b, double a, double e2, double phi0, double phi1, double phi2, double k0, double lambda0,
                double fe, double fn);

// t(p) of the conformal cone: tan(pi/4 - p/2) over the ellipsoid's term,
// as its logarithm (the evaluators raise it to the power n through exp).
inline double LogConformalT_IPJ(double p, double e, double halfE) {
  double s = e * std::sin(p);
  return std::log(std::tan(0.7853981633974483 - 0.5 * p)) - halfE * std::log((1.0 - s) / (1.0 + s));
}

// Albers equal-area conic; sphere when e is exactly 0.
struct ACBlock {
  double a, e, e2, n, Ca, rho0, lambda0, fe, fn;
  double aOverN;  // a / n
  bool sphere;
  // inverse only: q at the pole and the authalic-latitude series
  double qPole, b2, b4, b6;
};

void FillAC_IPJ(ACBlock *b, double a, double e2, double phi0, double phi1, double phi2, double lambda0, double fe,
                double fn);

// q(p) of the ellipsoidal Albers (e > 0).
inline double AuthalicQ_IPJ(double p, double e, double e2) {
  double s = std::sin(p);
  double es = e * s;
  return (1.0 - e2) * (s / (1.0 - e2 * s * s) - std::log((1.0 - es) / (1.0 + es)) / (2.0 * e));
}

// Meridian distance series in e2 (to e2^3) shared by the equidistant
// conic and the polyconic; each gives its own factor of e2^3 in e3 (they
// differ in the last digit).
struct ConicMeridian {
  double e0, e1, e2c, e3;
  void Fill(double e2, double e3Factor) {
    double e4 = e2 * e2, e6 = e4 * e2;
    e0 = 1.0 - 0.25 * e2 - 0.046875 * e4 - 0.01953125 * e6;
    e1 = 0.375 * e2 + 0.09375 * e4 + 0.0439453125 * e6;
    e2c = 0.05859375 * e4 + 0.0439453125 * e6;
    e3 = e3Factor * e6;
  }
  // M(p) / a.
  double Unit(double p) const {
    MultipleSines m(std::sin(p), std::cos(p));
    return e0 * p - e1 * m.s2 + e2c * m.s4 - e3 * m.s6;
  }
};

// Equidistant conic.  Not valid when n or a is 0: every point is then the
// dummy pair.
struct ECBlock {
  bool valid;
  double a, lambda0, fe, fn, n, G, rho0;
  double aG;        // a G
  ConicMeridian m;  // forward
  // inverse only: the footpoint series and a e0
  double J1, J2, J3, J4, ae0;
};

void FillEC_IPJ(ECBlock *b, double a, double e2, double phi0, double phi1, double phi2, double lambda0, double fe,
                double fn);

// Polyconic.
struct NABlock {
  double a, e, e2, M0, lambda0, fe, fn;
  ConicMeridian m;
  double tolerance;  // of the inverse's iteration, radians
};

void FillNA_IPJ(NABlock *b, double a, double e2, double phi0, double lambda0, double fe, double fn);

// Normal Mercator, true scale on the latitude of origin.  K is the
// reciprocal of the scale on the equator.  The inits refuse a latitude of
// origin outside -90..90 (both excluded) with error 21764.
struct EMBlock {
  double e, halfE, K, a, quarterPi, fe, lambda0, k0, fn;
  double aOverK;  // a / K
  // inverse only: K / a and the conformal-latitude series
  double kOverA, d2, d4, d6, d8;
};

// Allocates the block and fills what both directions use; null with the
// error registered under the name of the init when the latitude of origin
// is refused.
EMBlock *NewEM_IPJ(IPJ *ipj, const char *init, const char *file, int32_t line, double a, double e2, double phi0,
                   double k0, double lambda0, double fe, double fn);
