// Lambert conformal conic on the ellipsoid, projected to geographic: the
// latitude from the conformal latitude by its three-term series.
#include <cmath>

#include "ipj/conic_local.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "math/math.h"
#include "mp/mp.h"

void *hInitLCLL_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *phi1, double *phi2, double *k0,
                    double *lambda0, double *fe, double *fn) {
  AssertIPJ(ipj);
  auto *b = static_cast<LCBlock *>(
      IAlloc_MP(ipj->pool, static_cast<int32_t>(sizeof(LCBlock)), "hInitLCLL_IPJ", __FILE__, __LINE__, 0));
  if (!b) return nullptr;
  FillLC_IPJ(b, *a, *e2, *phi0, *phi1, *phi2, *k0, *lambda0, *fe, *fn);
  double e4 = *e2 * *e2, e6 = e4 * *e2;
  b->c2 = 0.5 * *e2 + 0.2083333333333333 * e4 + 0.08333333333333333 * e6;
  b->c4 = 0.1458333333333333 * e4 + 0.1208333333333333 * e6;
  b->c6 = 0.05833333333333333 * e6;
  return b;
}

int16_t sEvalLCLL_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const LCBlock &b = *static_cast<const LCBlock *>(block);
  double X = (*x - b.fe) / b.k0, Y = (*y - b.fn) / b.k0;
  double d = b.rho0 - Y;
  double root = std::sqrt(X * X + d * d);
  double rho = rSign_MATH(&root, &b.n);
  double theta = b.n >= 0.0 ? std::atan2(X, d) : std::atan2(-X, -d);
  double t = std::pow(rho / b.aF, 1.0 / b.n);
  double chi = 1.5707963267948966 - 2.0 * std::atan(t);
  // chi = pi/2 - 2 atan t: its sine and cosine follow from t directly, in
  // forms that stay finite for t = 0 and t = infinity (the two poles).
  MultipleSines m(2.0 / (1.0 + t * t) - 1.0, 2.0 / (t + 1.0 / t));
  *x = theta / b.n + b.lambda0;
  *y = chi + b.c2 * m.s2 + b.c4 * m.s4 + b.c6 * m.s6;
  return 0;
}
