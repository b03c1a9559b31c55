// Transverse Mercator on a sphere of fixed radius, projected to geographic.
#include <cmath>

#include "ipj/ipj.h"
#include "ipj/sm_local.h"
#include "sys/sys.h"

// The five arguments are read through their pointers and passed on with this function's name; null
// means the pool allocation in NewSM_IPJ failed.
void *hInitSMLL_IPJ(IPJ *ipj, double *phi0, double *k0, double *lambda0, double *fe, double *fn) {
  return NewSM_IPJ(ipj, "hInitSMLL_IPJ", *phi0, *k0, *lambda0, *fe, *fn);
}

// Easting and northing come in through x and y; longitude and latitude in radians replace them in
// place, and the status is always 0.
int16_t sEvalSMLL_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const SMBlock &b = *static_cast<const SMBlock *>(block);
  // u and D are the easting and northing as angles on the scaled sphere. Adding phi0 back makes D
  // the angle from the equator, the same angle that sEvalLLSM_IPJ subtracts phi0 from.
  double u = (*x - b.fe) / b.Rk0;
  double D = (*y - b.fn) / b.Rk0 + b.phi0;
  *x = b.lambda0 + std::atan2(std::sinh(u), std::cos(D));
  *y = std::asin(std::sin(D) / std::cosh(u));
  return 0;
}
