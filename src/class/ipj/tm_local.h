// Constants of the ellipsoidal Transverse Mercator shared by its forward
// and inverse units.
#pragma once
#include <cmath>

struct TMBlock {
  double e, ep2, e2, e4, e6, M0, c0, c1, c2, c3, fe, fn, tolerance, lambda0, k0, a;
  // inverse only
  double e1, f2, f4, f6, f8, ac0;
};

// Fills the block's common constants from the init's arguments.
void FillTM_IPJ(TMBlock *b, double a, double e2, double phi0, double k0, double lambda0, double fe, double fn);
// Sines of 2p, 4p, 6p and 8p from the sine and cosine of p, by the
// double-angle and sum rules: one sine and cosine instead of four sines.
struct MultipleSines {
  double s2, s4, s6, s8;
  MultipleSines(double s, double c) {
    s2 = 2.0 * s * c;
    double c2 = (c - s) * (c + s);
    s4 = 2.0 * s2 * c2;
    double c4 = (c2 - s2) * (c2 + s2);
    s6 = s4 * c2 + c4 * s2;
    s8 = 2.0 * s4 * c4;
  }
};

// Meridian distance of latitude p whose sine and cosine are s and c.
inline double MeridianTM_IPJ(const TMBlock &b, double p, double s, double c) {
  MultipleSines m(s, c);
  return b.a * (b.c0 * p - b.c1 * m.s2 + b.c2 * m.s4 - b.c3 * m.s6);
}
inline double MeridianTM_IPJ(const TMBlock &b, double p) { return MeridianTM_IPJ(b, p, std::sin(p), std::cos(p)); }
