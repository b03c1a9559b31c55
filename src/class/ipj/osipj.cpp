// Oblique stereographic, geographic to projected: the ellipsoid's
// conformal latitude projected stereographically about the origin's
// conformal latitude, or the polar form near a pole.
#include <cmath>

#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/st_local.h"
#include "mp/mp.h"

// Only |phi0| is used, because the evaluators handle a southern origin by flipping signs. On a
// sphere (e2 = 0), m1 is cos p and chi1 is p, so A0 = 2 a k0 cos p.
void FillObliqueST_IPJ(STBlock *b) {
  double p = std::fabs(b->phi0);
  if (b->polar != 0.0) {
    b->K = st_detail::PolarFactor(b->a, b->e, b->k0);
    return;
  }
  double s = std::sin(p);
  b->m1 = std::cos(p) / std::sqrt(1.0 - b->e2 * s * s);
  b->chi1 = st_detail::Conformal(b->e, p);
  b->sinChi1 = std::sin(b->chi1);
  b->cosChi1 = std::cos(b->chi1);
  b->A0 = 2.0 * b->a * b->k0 * b->m1;
}

void *hInitLLOS_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *k0, double *lambda0, double *fe,
                    double *fn) {
  STBlock *b = NewST_IPJ(ipj, "hInitLLOS_IPJ", __FILE__, __LINE__, *a, *e2, *phi0, *k0, *lambda0, *fe, *fn);
  if (b) FillObliqueST_IPJ(b);
  return b;
}

int16_t sEvalLLOS_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const STBlock &b = *static_cast<const STBlock *>(block);
  double flip = b.south != 0.0 ? -1.0 : 1.0;
  double phi = flip * *y;
  double dl = rWrapAngle_IPJ(flip * *x) - b.lambda0p;
  double px, py;
  // The angle from the pole is dl, and y is negated so that the meridian through lambda0p runs
  // down the grid from the pole.
  if (b.polar != 0.0) {
    double rho = b.K * st_detail::Ratio(b.e, phi);
    px = rho * std::sin(dl);
    py = -rho * std::cos(dl);
  } else {
    double chi = st_detail::Conformal(b.e, phi);
    double sc = std::sin(chi), cc = std::cos(chi), cd = std::cos(dl);
    // The bracket is 1 plus the cosine of the angular distance from the origin. At the origin, chi
    // = chi1 and dl = 0, so the bracket is 2 and A = A0 / (2 cosChi1). Then py = A (cosChi1
    // sinChi1 - sinChi1 cosChi1) = 0 and px = 0.
    double A = b.A0 / (b.cosChi1 * (1.0 + b.sinChi1 * sc + b.cosChi1 * cc * cd));
    px = A * cc * std::sin(dl);
    py = A * (b.cosChi1 * sc - b.sinChi1 * cc * cd);
  }
  *x = flip * px + b.fe;
  *y = flip * py + b.fn;
  return 0;
}
