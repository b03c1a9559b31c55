// Polar stereographic, geographic to projected: the polar form about the
// pole of the origin's hemisphere, scaled at the pole (origin within 0.1
// degree of it) or true to scale along the origin latitude.
#include <cmath>

#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/st_local.h"
#include "mp/mp.h"

void *hInitLLPS_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *k0, double *lambda0, double *fe,
                    double *fn) {
  STBlock *b = NewST_IPJ(ipj, "hInitLLPS_IPJ", __FILE__, __LINE__, *a, *e2, *phi0, *k0, *lambda0, *fe, *fn);
  if (!b) return nullptr;
  b->F = st_detail::PolarRadiusFactor(*b, *phi0);
  // The origin's own northing without false origin: the central meridian
  // at the origin latitude then lands on the false northing.
  b->fn = 0.0;
  b->fe = 0.0;
  double x = *lambda0, y = *phi0;
  sEvalLLPS_IPJ(b, &x, &y);
  b->fe = *fe;
  b->fn = *fn - y;
  return b;
}

int16_t sEvalLLPS_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const STBlock &b = *static_cast<const STBlock *>(block);
  double flip = b.south != 0.0 ? -1.0 : 1.0;
  double lambda = flip * *x, phi = flip * *y;
  double dl = lambda - b.lambda0p;
  double rho = b.F * st_detail::Ratio(b.e, phi);
  *x = flip * rho * std::sin(dl) + b.fe;
  *y = -flip * rho * std::cos(dl) + b.fn;
  return 0;
}
