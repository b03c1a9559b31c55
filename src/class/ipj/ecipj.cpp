// Equidistant conic on the ellipsoid with two standard parallels,
// geographic to projected.
#include <cmath>

#include "ipj/conic_local.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "mp/mp.h"

void FillEC_IPJ(ECBlock *b, double a, double e2, double phi0, double phi1, double phi2, double lambda0, double fe,
                double fn) {
  // The meridian-distance helper is filled first, since every Unit call below and in sEvalLLEC_IPJ
  // reads it.
  b->m.Fill(e2, 0.011393229166666666);
  auto m = [&](double p) {
    double s = std::sin(p);
    return std::cos(p) / std::sqrt(1.0 - e2 * s * s);
  };
  double m1 = m(phi1), m2 = m(phi2);
  double M0 = a * b->m.Unit(phi0), M1 = a * b->m.Unit(phi1), M2 = a * b->m.Unit(phi2);
  // Equal parallels make the chord form 0/0, so the tangent-cone value sin(phi1) is used; for 30
  // degrees n is 0.5.
  double n = phi2 == phi1 ? std::sin(phi1) : a * (m1 - m2) / (M2 - M1);
  b->valid = n != 0.0 && a != 0.0;
  b->a = a;
  b->lambda0 = lambda0;
  b->fe = fe;
  b->fn = fn;
  b->n = n;
  // A cone with n = 0 or no ellipsoid has no constants: its points are all
  // the dummy pair.
  b->G = b->valid ? m1 / n + M1 / a : 0.0;
  b->aG = a * b->G;
  b->rho0 = b->valid ? b->aG - M0 : 0.0;
}

void *hInitLLEC_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *phi1, double *phi2, double *lambda0,
                    double *fe, double *fn) {
  AssertIPJ(ipj);
  auto *b = static_cast<ECBlock *>(
      IAlloc_MP(ipj->pool, static_cast<int32_t>(sizeof(ECBlock)), "hInitLLEC_IPJ", __FILE__, __LINE__, 0));
  // A failed pool allocation yields nullptr, with nothing filled.
  if (!b) return nullptr;
  FillEC_IPJ(b, *a, *e2, *phi0, *phi1, *phi2, *lambda0, *fe, *fn);
  return b;
}

int16_t sEvalLLEC_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const ECBlock &b = *static_cast<const ECBlock *>(block);
  // An invalid block still returns 0, with both outputs set to the dummy.
  if (!b.valid) {
    *x = *y = kDummy_IPJ;
    return 0;
  }
  // The radius of the latitude's arc is aG less the meridian distance, so rho0 is this value at
  // phi0.
  double rho = b.aG - b.a * b.m.Unit(*y);
  // Wrapping before scaling by n keeps theta within n times a half turn.
  double theta = b.n * rWrapAngle_IPJ(*x - b.lambda0);
  *x = rho * std::sin(theta) + b.fe;
  *y = b.rho0 - rho * std::cos(theta) + b.fn;
  return 0;
}
