// Transverse Mercator on a sphere of fixed radius, geographic to projected.
#include <cmath>

#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/sm_local.h"
#include "mp/mp.h"

// The forward and inverse units share this block. The radius is always the fixed sphere's, since
// no ellipsoid is taken, and only k0 scales it.
void *NewSM_IPJ(IPJ *ipj, const char *function, double phi0, double k0, double lambda0, double fe, double fn) {
  AssertIPJ(ipj);
  auto *b = static_cast<SMBlock *>(IAlloc_MP(ipj->pool, static_cast<int32_t>(sizeof(SMBlock)), function, __FILE__, __LINE__, 0));
  if (!b) return nullptr;
  b->fe = fe;
  b->lambda0 = lambda0;
  b->R = kSphereRadiusSM_IPJ;
  b->phi0 = phi0;
  b->fn = fn;
  // Rk0 is the scaled radius that both evaluations divide or multiply by. For example, k0 0.9996
  // gives 6371204 × 0.9996 ≈ 6368655.52.
  b->Rk0 = b->R * k0;
  return b;
}

void *hInitLLSM_IPJ(IPJ *ipj, double *phi0, double *k0, double *lambda0, double *fe, double *fn) {
  return NewSM_IPJ(ipj, "hInitLLSM_IPJ", *phi0, *k0, *lambda0, *fe, *fn);
}

// Longitude and latitude in radians come in through x and y; easting and northing replace them in
// place.
int16_t sEvalLLSM_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const SMBlock &b = *static_cast<const SMBlock *>(block);
  double phi = *y, dl = *x - b.lambda0;
  // B is cos(phi)·sin(dl), and the log term equals 2·atanh(B). At B = ±1, a point on the equator
  // 90 degrees from lambda0, the quotient has no finite value.
  double B = std::cos(phi) * std::sin(dl);
  *x = b.fe + (b.Rk0 / 2.0) * std::log((1.0 + B) / (1.0 - B));
  *y = b.fn + b.Rk0 * (std::atan2(std::tan(phi), std::cos(dl)) - b.phi0);
  return 0;
}
