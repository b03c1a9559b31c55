// Polar stereographic, projected to geographic: the radius from the pole
// gives the conformal latitude, carried to the geodetic one by its series.
#include <cmath>

#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/st_local.h"
#include "mp/mp.h"

using st_detail::kPi;

void *hInitPSLL_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *k0, double *lambda0, double *fe,
                    double *fn) {
  STBlock *b = NewST_IPJ(ipj, "hInitPSLL_IPJ", __FILE__, __LINE__, *a, *e2, *phi0, *k0, *lambda0, *fe, *fn);
  if (!b) return nullptr;
  b->F = st_detail::PolarRadiusFactor(*b, *phi0);
  b->Finv = 1.0 / b->F;
  FillSeriesST_IPJ(b);
  // The false origin is the forward's: the pole's northing in a forward
  // system without false easting and northing.
  double zero = 0.0;
  void *forward = hInitLLPS_IPJ(ipj, a, e2, phi0, k0, lambda0, &zero, &zero);
  if (!forward) {
    Free_MP(ipj->pool, b);
    return nullptr;
  }
  double x = *lambda0, y = *phi0 >= 0.0 ? kPi / 2 : -kPi / 2;
  sEvalLLPS_IPJ(forward, &x, &y);
  Free_MP(ipj->pool, forward);
  b->fn = *fn + y;
  return b;
}

int16_t sEvalPSLL_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const STBlock &b = *static_cast<const STBlock *>(block);
  double flip = b.south != 0.0 ? -1.0 : 1.0;
  double X = flip * (*x - b.fe), Y = flip * (*y - b.fn);
  if (X == 0.0 && Y == 0.0) {
    *x = b.lambda0;
    *y = flip * kPi / 2;
    return 0;
  }
  double lambda = b.lambda0p + std::atan2(X, -Y);
  double rho = std::sqrt(X * X + Y * Y);
  double chi = kPi / 2 - 2.0 * std::atan(rho * b.Finv);
  double phi = GeodeticST_IPJ(b, chi);
  *x = rWrapAngle_IPJ(flip * lambda);
  *y = flip * phi;
  return 0;
}
