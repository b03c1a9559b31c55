// Normal Mercator on the ellipsoid, geographic to projected, with true
// scale on the latitude of origin.
#include <cmath>

#include "ap/ap.h"
#include "ipj/conic_local.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "mp/mp.h"

EMBlock *NewEM_IPJ(IPJ *ipj, const char *init, const char *file, int32_t line, double a, double e2, double phi0,
                   double k0, double lambda0, double fe, double fn) {
  auto *b = static_cast<EMBlock *>(IAlloc_MP(ipj->pool, static_cast<int32_t>(sizeof(EMBlock)), init, file, line, 0));
  if (!b) return nullptr;
  // A dummy latitude fails the test as well.
  if (!(phi0 > -1.5707963267948966 && phi0 < 1.5707963267948966)) {
    RegistErr_AP(ipj->ap, 21764, init);
    SetParmR_AP(ipj->ap, "%1", phi0 * 57.29577951308232);
    Free_MP(ipj->pool, b);
    return nullptr;
  }
  double e = std::sqrt(e2), s = std::sin(phi0);
  b->e = e;
  b->halfE = e / 2.0;
  b->K = std::sqrt(1.0 - e2 * s * s) / std::cos(phi0);
  b->a = a;
  b->quarterPi = 0.7853981633974483;
  b->fe = fe;
  b->lambda0 = lambda0;
  b->k0 = k0;
  b->fn = fn;
  b->aOverK = a / b->K;
  return b;
}

void *hInitLLEM_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *k0, double *lambda0, double *fe,
                    double *fn) {
  AssertIPJ(ipj);
  return NewEM_IPJ(ipj, "hInitLLEM_IPJ", __FILE__, __LINE__, *a, *e2, *phi0, *k0, *lambda0, *fe, *fn);
}

int16_t sEvalLLEM_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const EMBlock &b = *static_cast<const EMBlock *>(block);
  double phi = *y;
  double s = b.e * std::sin(phi);
  // ln(tan(pi/4 + phi/2) ((1 - e sin phi) / (1 + e sin phi))^(e/2)), as
  // the sum of the two logarithms.
  double psi = std::log(std::tan(b.quarterPi + 0.5 * phi)) + b.halfE * std::log((1.0 - s) / (1.0 + s));
  *y = b.aOverK * psi + b.fn;
  // The longitude is taken about the central meridian, so that a point
  // across the antimeridian from it lands on the same sheet.
  *x = b.aOverK * rWrapAngle_IPJ(*x - b.lambda0) + b.fe;
  return 0;
}
