// New Zealand Map Grid, geographic to projected: a real series in the
// latitude difference, then a complex series to the grid.
#include <cmath>
#include <numbers>

#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/nz_local.h"
#include "mp/mp.h"

using namespace nz_detail;

// Shared by both New Zealand Map Grid init entries, which pass their own name, file and line so
// that the pool records the real caller. It returns null when the pool has no room. The block
// holds only the parameters and e. The series coefficients come from the nz_detail tables at each
// evaluation.
NZBlock *NewNZ_IPJ(IPJ *ipj, const char *function, const char *file, int32_t line, double a, double e2, double phi0,
                   double lambda0, double fe, double fn) {
  AssertIPJ(ipj);
  auto *b = static_cast<NZBlock *>(IAlloc_MP(ipj->pool, static_cast<int32_t>(sizeof(NZBlock)), function, file, line, 0));
  if (!b) return nullptr;
  b->a = a;
  b->e2 = e2;
  b->e = std::sqrt(e2);
  b->phi0 = phi0;
  b->lambda0 = lambda0;
  b->fe = fe;
  b->fn = fn;
  return b;
}

void *hInitLLNZ_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *lambda0, double *fe, double *fn) {
  return NewNZ_IPJ(ipj, "hInitLLNZ_IPJ", __FILE__, __LINE__, *a, *e2, *phi0, *lambda0, *fe, *fn);
}

int16_t sEvalLLNZ_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const NZBlock &b = *static_cast<const NZBlock *>(block);
  double L = b.lambda0 + rWrapAngle_IPJ(*x - b.lambda0);
  double p = *y;
  FarSide_IPJ(b.lambda0, &L, &p);
  // The kA coefficients work in units of 10^5 arc-seconds, so the radian difference is scaled
  // first. For example, 0.01 rad becomes about 0.020626.
  double dphi = (p - b.phi0) * kToSeries;
  double dpsi = 0.0, power = 1.0;
  // The power is multiplied before each term is added, so the sum runs from kA[0] dphi up to kA[9]
  // dphi^10. It has no constant term, so the origin latitude gives dpsi 0.
  for (double coefficient : kA) {
    power *= dphi;
    dpsi += coefficient * power;
  }
  // z = sum of Bn zeta^n.
  double zr = dpsi, zi = L - b.lambda0;
  double pr = zr, pi = zi, sr = 0.0, si = 0.0;
  // Here zeta is dpsi + i dlambda. Term n uses zeta^(n+1) with kB[n], so the sum covers B1 zeta
  // through B6 zeta^6. Its real part gives the northing and its imaginary part the easting.
  for (int n = 0; n < 6; ++n) {
    if (n > 0) Mul(pr, pi, zr, zi, &pr, &pi);
    double tr, ti;
    Mul(kBRe[n], kBIm[n], pr, pi, &tr, &ti);
    Add(sr, si, tr, ti, &sr, &si);
  }
  *y = b.fn + b.a * sr;
  *x = b.fe + b.a * si;
  return 0;
}
