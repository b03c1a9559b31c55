// Oblique stereographic on the conformal sphere, geographic to projected:
// the ellipsoid is mapped conformally onto a sphere of radius
// sqrt(rho0 nu0), which is then projected stereographically.
#include <cmath>

#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/st_local.h"
#include "mp/mp.h"

void FillSphereST_IPJ(STBlock *b) {
  if (b->polar != 0.0) {
    b->K = st_detail::PolarFactor(b->a, b->e, b->k0);
    return;
  }
  double p = std::fabs(b->phi0);
  double s = std::sin(p), c = std::cos(p), e2 = b->e2, e = b->e;
  double w = 1.0 - e2 * s * s;
  double nu0 = b->a / std::sqrt(w);
  double rho0 = b->a * (1.0 - e2) / std::pow(w, 1.5);
  b->R = std::sqrt(rho0 * nu0);
  b->n = std::sqrt(1.0 + e2 * c * c * c * c / (1.0 - e2));
  double S1 = (1.0 + s) / (1.0 - s), S2 = (1.0 - e * s) / (1.0 + e * s);
  double w1 = std::pow(S1 * std::pow(S2, e), b->n);
  double sinChi = (w1 - 1.0) / (w1 + 1.0);
  b->c = (b->n + s) * (1.0 - sinChi) / ((b->n - s) * (1.0 + sinChi));
  double w2 = b->c * w1;
  b->chi0 = std::asin((w2 - 1.0) / (w2 + 1.0));
  b->sinChi0 = std::sin(b->chi0);
  b->cosChi0 = std::cos(b->chi0);
}

void *hInitLLOS2_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *k0, double *lambda0, double *fe,
                     double *fn) {
  STBlock *b = NewST_IPJ(ipj, "hInitLLOS2_IPJ", __FILE__, __LINE__, *a, *e2, *phi0, *k0, *lambda0, *fe, *fn);
  if (b) FillSphereST_IPJ(b);
  return b;
}

int16_t sEvalLLOS2_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const STBlock &b = *static_cast<const STBlock *>(block);
  double flip = b.south != 0.0 ? -1.0 : 1.0;
  double phi = flip * *y;
  // The difference is reduced before the factor n: a point across the
  // antimeridian from the origin is then its near neighbour.
  double dl = rWrapAngle_IPJ(flip * *x - b.lambda0p);
  double px, py;
  if (b.polar != 0.0) {
    double rho = b.K * st_detail::Ratio(b.e, phi);
    px = rho * std::sin(dl);
    py = -rho * std::cos(dl);
  } else {
    double L = b.n * dl;
    double s = std::sin(phi);
    double Sa = (1.0 + s) / (1.0 - s), Sb = (1.0 - b.e * s) / (1.0 + b.e * s);
    double w = b.c * std::pow(Sa * std::pow(Sb, b.e), b.n);
    double sinChi = (w - 1.0) / (w + 1.0);
    double cosChi = std::sqrt(std::fmax(0.0, 1.0 - sinChi * sinChi));
    double cL = std::cos(L);
    double B = 1.0 + sinChi * b.sinChi0 + cosChi * b.cosChi0 * cL;
    double twoRk = 2.0 * b.R * b.k0;
    px = twoRk * cosChi * std::sin(L) / B;
    py = twoRk * (sinChi * b.cosChi0 - cosChi * b.sinChi0 * cL) / B;
  }
  *x = flip * px + b.fe;
  *y = flip * py + b.fn;
  return 0;
}
