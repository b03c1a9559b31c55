// Transverse Mercator on the ellipsoid, geographic to projected: the
// meridian-distance series to the sixth power of the longitude term.
#include <cmath>
#include <numbers>

#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/tm_local.h"
#include "mp/mp.h"

// The init of each direction shares this routine. M0 is computed last because MeridianTM_IPJ reads
// a and c0..c3 from the block, which must be filled before it is called.
void FillTM_IPJ(TMBlock *b, double a, double e2, double phi0, double k0, double lambda0, double fe, double fn) {
  b->a = a;
  b->e2 = e2;
  b->e = std::sqrt(e2);
  b->e4 = e2 * e2;
  b->e6 = b->e4 * e2;
  // ep2 is the second eccentricity squared. For example, e2 0.00669438 gives 0.00669438 /
  // 0.99330562 ≈ 0.0067395.
  b->ep2 = e2 / (1.0 - e2);
  // c0..c3 are the meridian-distance series in e2, e4 and e6. MeridianTM_IPJ combines them with p
  // and the sines of 2p, 4p and 6p, then multiplies by a.
  b->c0 = 1.0 - 0.25 * e2 - 0.046875 * b->e4 - 0.01953125 * b->e6;
  b->c1 = 0.375 * e2 + 0.09375 * b->e4 + 0.0439453125 * b->e6;
  b->c2 = 0.05859375 * b->e4 + 0.0439453125 * b->e6;
  b->c3 = 0.011393229166666666 * b->e6;
  b->fe = fe;
  b->fn = fn;
  // The tolerance is in radians and is used only by sEvalLLTM_IPJ's pole test.
  b->tolerance = 1e-06;
  b->lambda0 = lambda0;
  b->k0 = k0;
  // M0 is the meridian distance of the origin latitude. Each northing is measured from it, so the
  // origin's northing is fn.
  b->M0 = MeridianTM_IPJ(*b, phi0);
}

void *hInitLLTM_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *k0, double *lambda0, double *fe,
                    double *fn) {
  AssertIPJ(ipj);
  auto *b = static_cast<TMBlock *>(
      IAlloc_MP(ipj->pool, static_cast<int32_t>(sizeof(TMBlock)), "hInitLLTM_IPJ", __FILE__, __LINE__, 0));
  if (!b) return nullptr;
  FillTM_IPJ(b, *a, *e2, *phi0, *k0, *lambda0, *fe, *fn);
  return b;
}

int16_t sEvalLLTM_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const TMBlock &b = *static_cast<const TMBlock *>(block);
  constexpr double kPi = std::numbers::pi;
  // The longitude difference from lambda0 is wrapped first. FarSide_IPJ may then adjust L and p in
  // place before any series uses them.
  double L = b.lambda0 + rWrapAngle_IPJ(*x - b.lambda0);
  double p = *y;
  FarSide_IPJ(b.lambda0, &L, &p);
  double s = std::sin(p), c = std::cos(p);
  double M = MeridianTM_IPJ(b, p, s, c);
  // Within the tolerance of either pole the tangent below has no usable value. The point goes onto
  // the central meridian at fe, with the scaled meridian distance from M0 as its northing.
  if (std::fabs(std::fabs(p) - kPi / 2) < b.tolerance) {
    *x = b.fe;
    *y = b.k0 * (M - b.M0) + b.fn;
    return 0;
  }
  double t = s / c;
  // A is the longitude difference scaled by cos p. On the central meridian A is 0, so x is fe and
  // y is fn + k0·(M − M0).
  double T = t * t, Q = b.ep2 * c * c, A = (L - b.lambda0) * c;
  double N = b.a / std::sqrt(1.0 - b.e2 * s * s);
  double A2 = A * A, A3 = A2 * A, A4 = A2 * A2, A5 = A4 * A, A6 = A4 * A2;
  *x = b.fe + b.k0 * N * (A + (1.0 - T + Q) * A3 / 6.0 + (5.0 - 18.0 * T + T * T + 72.0 * Q - 58.0 * b.ep2) * A5 / 120.0);
  *y = b.fn + b.k0 * (M - b.M0 +
                      N * t *
                          (A2 / 2.0 + (5.0 - T + 9.0 * Q + 4.0 * Q * Q) * A4 / 24.0 +
                           (61.0 - 58.0 * T + T * T + 600.0 * Q - 330.0 * b.ep2) * A6 / 720.0));
  return 0;
}
