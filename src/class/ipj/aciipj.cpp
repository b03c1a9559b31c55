// Albers equal-area conic, projected to geographic: on the ellipsoid the
// latitude from the authalic latitude by its three-term series.
#include <algorithm>
#include <cmath>

#include "ipj/conic_local.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "mp/mp.h"

void *hInitACLL_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *phi1, double *phi2, double *lambda0,
                    double *fe, double *fn) {
  AssertIPJ(ipj);
  auto *b = static_cast<ACBlock *>(
      IAlloc_MP(ipj->pool, static_cast<int32_t>(sizeof(ACBlock)), "hInitACLL_IPJ", __FILE__, __LINE__, 0));
  if (!b) return nullptr;
  FillAC_IPJ(b, *a, *e2, *phi0, *phi1, *phi2, *lambda0, *fe, *fn);
  double e = b->e, E2 = *e2, e4 = E2 * E2, e6 = e4 * E2;
  b->qPole = b->sphere ? 2.0 : 1.0 - ((1.0 - E2) / (2.0 * e)) * std::log((1.0 - e) / (1.0 + e));
  b->b2 = 0.3333333333333333 * E2 + 0.1722222222222222 * e4 + 0.1025793650793651 * e6;
  b->b4 = 0.06388888888888888 * e4 + 0.0664021164021164 * e6;
  b->b6 = 0.01677689594356261 * e6;
  return b;
}

namespace {

// The sine of a latitude, which rounding can carry a few units of the last
// place beyond 1 at the poles; farther out it is no point of the map, and
// its arc sine is not a number.
double PoleSine(double v) {
  constexpr double kSlack = 1e-12;
  if (std::fabs(v) > 1.0 && std::fabs(v) <= 1.0 + kSlack) v = std::clamp(v, -1.0, 1.0);
  return v;
}

}  // namespace

int16_t sEvalACLL_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const ACBlock &b = *static_cast<const ACBlock *>(block);
  double X = *x - b.fe, Y = *y - b.fn;
  double d = b.rho0 - Y;
  double rho = std::sqrt(X * X + d * d);
  double theta = b.n >= 0.0 ? std::atan2(X, d) : std::atan2(-X, -d);
  *x = theta / b.n + b.lambda0;
  double rn = rho * b.n / b.a;
  if (b.sphere) {
    *y = std::asin(PoleSine((b.Ca - rn * rn) / (2.0 * b.n)));
    return 0;
  }
  double q = (b.Ca - rn * rn) / b.n;
  double s = PoleSine(q / b.qPole);
  double beta = std::asin(s);
  MultipleSines m(s, std::sqrt((1.0 - s) * (1.0 + s)));
  *y = beta + b.b2 * m.s2 + b.b4 * m.s4 + b.b6 * m.s6;
  return 0;
}
