// Albers equal-area conic, geographic to projected: the sphere's formulas
// when the eccentricity is 0, the ellipsoid's otherwise.
#include <cmath>

#include "ipj/conic_local.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "mp/mp.h"

void FillAC_IPJ(ACBlock *b, double a, double e2, double phi0, double phi1, double phi2, double lambda0, double fe,
                double fn) {
  double e = std::sqrt(e2);
  double n, Ca, rho0;
  // Only an eccentricity of exactly zero selects the sphere's constants, and the same test sets
  // the sphere flag below.
  if (e == 0.0) {
    double s1 = std::sin(phi1);
    n = (s1 + std::sin(phi2)) / 2.0;
    double c1 = std::cos(phi1);
    Ca = c1 * c1 + 2.0 * n * s1;
    rho0 = (a / n) * std::sqrt(Ca - 2.0 * n * std::sin(phi0));
  } else {
    auto m = [&](double p) {
      double s = std::sin(p);
      return std::cos(p) / std::sqrt(1.0 - e2 * s * s);
    };
    double m1 = m(phi1), m2 = m(phi2);
    double q0 = AuthalicQ_IPJ(phi0, e, e2), q1 = AuthalicQ_IPJ(phi1, e, e2), q2 = AuthalicQ_IPJ(phi2, e, e2);
    // Equal standard parallels would make the quotient zero over zero, so n then falls back to the
    // sine of that latitude.
    n = phi2 == phi1 ? std::sin(phi1) : (m1 * m1 - m2 * m2) / (q2 - q1);
    Ca = m1 * m1 + n * q1;
    rho0 = (a / n) * std::sqrt(Ca - n * q0);
  }
  b->a = a;
  b->e = e;
  b->e2 = e2;
  b->n = n;
  b->Ca = Ca;
  b->rho0 = rho0;
  b->lambda0 = lambda0;
  b->fe = fe;
  b->fn = fn;
  // Kept so that the forward evaluation multiplies by it for each point instead of dividing.
  b->aOverN = a / n;
  b->sphere = e == 0.0;
}

void *hInitLLAC_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *phi1, double *phi2, double *lambda0,
                    double *fe, double *fn) {
  AssertIPJ(ipj);
  auto *b = static_cast<ACBlock *>(
      IAlloc_MP(ipj->pool, static_cast<int32_t>(sizeof(ACBlock)), "hInitLLAC_IPJ", __FILE__, __LINE__, 0));
  if (!b) return nullptr;
  FillAC_IPJ(b, *a, *e2, *phi0, *phi1, *phi2, *lambda0, *fe, *fn);
  return b;
}

int16_t sEvalLLAC_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const ACBlock &b = *static_cast<const ACBlock *>(block);
  // This is n times q. On the sphere q is 2 sin(phi), which matches the 2 n sin(phi1) term the
  // sphere's Ca was built with.
  double nq = b.sphere ? 2.0 * b.n * std::sin(*y) : b.n * AuthalicQ_IPJ(*y, b.e, b.e2);
  double rho = b.aOverN * std::sqrt(b.Ca - nq);
  // The longitude difference goes through rWrapAngle_IPJ before it is scaled by the cone constant
  // n.
  double theta = b.n * rWrapAngle_IPJ(*x - b.lambda0);
  *x = b.fe + rho * std::sin(theta);
  *y = b.fn + b.rho0 - rho * std::cos(theta);
  return 0;
}
