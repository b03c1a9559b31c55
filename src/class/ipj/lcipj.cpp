// Lambert conformal conic on the ellipsoid, geographic to projected; one
// standard parallel with a scale factor or two standard parallels.
#include <cmath>

#include "ipj/conic_local.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "mp/mp.h"

// Constants shared by both directions. With phi2 equal to phi1 the cone has one standard parallel
// and n = sin phi1 (30 degrees gives 0.5); otherwise n comes from the logarithms of m and t at the
// two parallels. k0 is only stored; the evaluators apply it.
void FillLC_IPJ(LCBlock *b, double a, double e2, double phi0, double phi1, double phi2, double k0, double lambda0,
                double fe, double fn) {
  double e = std::sqrt(e2);
  auto m = [&](double p) {
    double s = std::sin(p);
    return std::cos(p) / std::sqrt(1.0 - e2 * s * s);
  };
  auto t = [&](double p) {
    double s = e * std::sin(p);
    return std::tan(0.7853981633974483 - p / 2.0) / std::pow((1.0 - s) / (1.0 + s), e / 2.0);
  };
  double m1 = m(phi1), m2 = m(phi2), t0 = t(phi0), t1 = t(phi1), t2 = t(phi2);
  double n = phi2 == phi1 ? std::sin(phi1) : (std::log(m1) - std::log(m2)) / (std::log(t1) - std::log(t2));
  double F = m1 / (n * std::pow(t1, n));
  b->a = a;
  b->e = e;
  b->halfE = e / 2.0;
  b->F = F;
  b->n = n;
  // rho0 is the radius of the origin latitude phi0; aF is kept so each evaluation saves a product.
  b->rho0 = a * F * std::pow(t0, n);
  b->lambda0 = lambda0;
  b->k0 = k0;
  b->fe = fe;
  b->fn = fn;
  b->aF = a * F;
}

void *hInitLLLC_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *phi1, double *phi2, double *k0,
                    double *lambda0, double *fe, double *fn) {
  AssertIPJ(ipj);
  auto *b = static_cast<LCBlock *>(
      IAlloc_MP(ipj->pool, static_cast<int32_t>(sizeof(LCBlock)), "hInitLLLC_IPJ", __FILE__, __LINE__, 0));
  if (!b) return nullptr;
  FillLC_IPJ(b, *a, *e2, *phi0, *phi1, *phi2, *k0, *lambda0, *fe, *fn);
  return b;
}

int16_t sEvalLLLC_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const LCBlock &b = *static_cast<const LCBlock *>(block);
  // rho = aF t^n, taken through the logarithm of t and exp.
  double rho = b.aF * std::exp(b.n * LogConformalT_IPJ(*y, b.e, b.halfE));
  // The longitude difference is wrapped before it is scaled by n.
  double theta = b.n * rWrapAngle_IPJ(*x - b.lambda0);
  *x = b.k0 * rho * std::sin(theta) + b.fe;
  *y = b.k0 * (b.rho0 - rho * std::cos(theta)) + b.fn;
  return 0;
}
