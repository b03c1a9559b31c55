// Normal Mercator on the ellipsoid, projected to geographic: the latitude
// from the conformal latitude by its four-term series, without iteration.
#include <cmath>

#include "ipj/conic_local.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "mp/mp.h"

void *hInitEMLL_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *k0, double *lambda0, double *fe,
                    double *fn) {
  AssertIPJ(ipj);
  EMBlock *b = NewEM_IPJ(ipj, "hInitEMLL_IPJ", __FILE__, __LINE__, *a, *e2, *phi0, *k0, *lambda0, *fe, *fn);
  if (!b) return nullptr;
  double E2 = *e2, e4 = E2 * E2, e6 = e4 * E2, e8 = e4 * e4;
  b->kOverA = b->K / *a;
  b->d2 = 0.5 * E2 + 0.20833333333333331 * e4 + 0.08333333333333333 * e6 + 0.036111111111111115 * e8;
  b->d4 = 0.14583333333333331 * e4 + 0.12083333333333333 * e6 + 0.07039930555555556 * e8;
  b->d6 = 0.058333333333333334 * e6 + 0.07232142857142856 * e8;
  b->d8 = 0.026531498015873015 * e8;
  return b;
}

int16_t sEvalEMLL_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const EMBlock &b = *static_cast<const EMBlock *>(block);
  double t = std::exp((*y - b.fn) * b.kOverA);
  double chi = 2.0 * (std::atan(t) - b.quarterPi);
  // chi = 2 atan t - pi/2: its sine and cosine follow from t directly, in
  // forms that stay finite for t = 0 and t = infinity (the two poles).
  MultipleSines m(1.0 - 2.0 / (1.0 + t * t), 2.0 / (t + 1.0 / t));
  *x = (*x - b.fe) * b.kOverA + b.lambda0;
  *y = chi + b.d2 * m.s2 + b.d4 * m.s4 + b.d6 * m.s6 + b.d8 * m.s8;
  return 0;
}
