// Transverse Mercator on the ellipsoid, projected to geographic: through
// the footpoint latitude of the rectifying latitude series.
#include <cmath>
#include <numbers>

#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/tm_local.h"
#include "mp/mp.h"

void *hInitTMLL_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *k0, double *lambda0, double *fe,
                    double *fn) {
  AssertIPJ(ipj);
  auto *b = static_cast<TMBlock *>(
      IAlloc_MP(ipj->pool, static_cast<int32_t>(sizeof(TMBlock)), "hInitTMLL_IPJ", __FILE__, __LINE__, 0));
  if (!b) return nullptr;
  FillTM_IPJ(b, *a, *e2, *phi0, *k0, *lambda0, *fe, *fn);
  // e1 comes from the square root of 1 − e2, and f2..f8 are the footpoint-latitude series in its
  // powers. For example, e2 0 gives root 1 and e1 0, so every f is 0 and the footpoint latitude
  // equals mu.
  double root = std::sqrt(1.0 - *e2);
  double e1 = (1.0 - root) / (1.0 + root);
  double e1_2 = e1 * e1, e1_3 = e1_2 * e1, e1_4 = e1_2 * e1_2;
  b->e1 = e1;
  b->f2 = 1.5 * e1 - 0.84375 * e1_3;
  b->f4 = 1.3125 * e1_2 - 1.71875 * e1_4;
  b->f6 = 1.572916666666667 * e1_3;
  b->f8 = 2.142578125 * e1_4;
  // ac0 = a·c0 is the length that turns a meridian distance into the rectifying latitude mu.
  b->ac0 = *a * b->c0;
  return b;
}

int16_t sEvalTMLL_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const TMBlock &b = *static_cast<const TMBlock *>(block);
  constexpr double kPi = std::numbers::pi;
  // The false northing is removed and k0 divided out before M0 is added back. A northing of fn
  // therefore gives mu = M0/ac0, the rectifying value of the origin latitude.
  double mu = ((*y - b.fn) / b.k0 + b.M0) / b.ac0;
  MultipleSines m(std::sin(mu), std::cos(mu));
  // p1 is the footpoint latitude. The other terms are evaluated at p1, with t its tangent, T = t²,
  // Q = ep2·cos², N the normal radius and R1 the meridian radius.
  double p1 = mu + b.f2 * m.s2 + b.f4 * m.s4 + b.f6 * m.s6 + b.f8 * m.s8;
  double s = std::sin(p1), c = std::cos(p1), t = s / c;
  double T = t * t, Q = b.ep2 * c * c;
  double W = std::sqrt(1.0 - b.e2 * s * s);
  double N = b.a / W, R1 = b.a * (1.0 - b.e2) / (W * W * W);
  // D is the easting in units of the footpoint's scaled normal radius. The latitude correction is
  // a series in D to the sixth power, and the longitude a series to the fifth power divided by cos
  // p1.
  double D = (*x - b.fe) / (N * b.k0);
  double D2 = D * D, D3 = D2 * D, D4 = D2 * D2, D5 = D4 * D, D6 = D4 * D2;
  double phi = p1 - (N * t / R1) *
                        (D2 / 2.0 - (5.0 + 3.0 * T + 10.0 * Q - 4.0 * Q * Q - 9.0 * b.ep2) * D4 / 24.0 +
                         (61.0 + 90.0 * T + 298.0 * Q + 45.0 * T * T - 252.0 * b.ep2 - 3.0 * Q * Q) * D6 / 720.0);
  double lambda = b.lambda0 + (D - (1.0 + 2.0 * T + Q) * D3 / 6.0 +
                               (5.0 - 2.0 * Q + 28.0 * T - 3.0 * Q * Q + 8.0 * b.ep2 + 24.0 * T * T) * D5 / 120.0) /
                                  c;
  // Over the pole: the point lies on the opposite meridian.
  if (phi > kPi / 2) {
    // The latitude is mirrored back below the pole. For example, phi 1.7 becomes π − 1.7 ≈ 1.4416.
    phi = kPi - phi;
    // The half turn is taken away from the side of lambda0 that the point lay on. For example,
    // with lambda0 0 and lambda 0.3 the result is 0.3 − π ≈ −2.8416.
    lambda = lambda - b.lambda0 > 0 ? lambda - kPi : lambda + kPi;
  }
  // The longitude is wrapped relative to lambda0 and the latitude on its own.
  lambda = b.lambda0 + rWrapAngle_IPJ(lambda - b.lambda0);
  phi = rWrapAngle_IPJ(phi);
  // A latitude still beyond a quarter turn after wrapping yields dummy coordinates, while the
  // status stays 0.
  if (std::fabs(phi) > kPi / 2) {
    *x = *y = kDummy_IPJ;
    return 0;
  }
  *x = lambda;
  *y = phi;
  return 0;
}
