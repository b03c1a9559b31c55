// Equidistant conic on the ellipsoid, projected to geographic: the
// latitude from the rectifying latitude by the footpoint series.
#include <cmath>

#include "ipj/conic_local.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "mp/mp.h"

void *hInitECLL_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *phi1, double *phi2, double *lambda0,
                    double *fe, double *fn) {
  AssertIPJ(ipj);
  auto *b = static_cast<ECBlock *>(
      IAlloc_MP(ipj->pool, static_cast<int32_t>(sizeof(ECBlock)), "hInitECLL_IPJ", __FILE__, __LINE__, 0));
  if (!b) return nullptr;
  FillEC_IPJ(b, *a, *e2, *phi0, *phi1, *phi2, *lambda0, *fe, *fn);
  double root = std::sqrt(1.0 - *e2);
  // For e2 = 0, e1 is 0 and all four J terms vanish, so the latitude equals the rectifying
  // latitude mu.
  double e1 = (1.0 - root) / (1.0 + root);
  double e1_2 = e1 * e1, e1_3 = e1_2 * e1, e1_4 = e1_2 * e1_2;
  b->J1 = 1.5 * e1 - 0.84375 * e1_3;
  b->J2 = 1.3125 * e1_2 - 1.71875 * e1_4;
  b->J3 = 1.5729166666666667 * e1_3;
  b->J4 = 2.142578125 * e1_4;
  // a e0 turns the distance along the meridian into the rectifying latitude mu in sEvalECLL_IPJ.
  b->ae0 = *a * b->m.e0;
  return b;
}

int16_t sEvalECLL_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const ECBlock &b = *static_cast<const ECBlock *>(block);
  // An invalid block (n or a equal to 0) gives the dummy pair for every point and still returns 0.
  if (!b.valid) {
    *x = *y = kDummy_IPJ;
    return 0;
  }
  double X = *x - b.fe, Y = *y - b.fn;
  double d = b.rho0 - Y;
  double rho = std::sqrt(X * X + d * d);
  // For n < 0 the radius and both arguments of the angle are negated together, as for the southern
  // cone.
  if (b.n < 0.0) rho = -rho;
  double theta = b.n >= 0.0 ? std::atan2(X, d) : std::atan2(-X, -d);
  double mu = (b.aG - rho) / b.ae0;
  MultipleSines m(std::sin(mu), std::cos(mu));
  *x = theta / b.n + b.lambda0;
  *y = mu + b.J1 * m.s2 + b.J2 * m.s4 + b.J3 * m.s6 + b.J4 * m.s8;
  return 0;
}
