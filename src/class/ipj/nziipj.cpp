// New Zealand Map Grid, projected to geographic: a complex series gives the
// first estimate, two Newton-Raphson steps refine it, and a real series
// returns the latitude difference.
#include <cmath>
#include <numbers>

#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/nz_local.h"
#include "math/math.h"
#include "mp/mp.h"

using namespace nz_detail;

void *hInitNZLL_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *lambda0, double *fe, double *fn) {
  return NewNZ_IPJ(ipj, "hInitNZLL_IPJ", __FILE__, __LINE__, *a, *e2, *phi0, *lambda0, *fe, *fn);
}

int16_t sEvalNZLL_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const NZBlock &b = *static_cast<const NZBlock *>(block);
  constexpr double kPi = std::numbers::pi;
  double zr = (*y - b.fn) / b.a, zi = (*x - b.fe) / b.a;
  // First estimate: sum of Cn z^n.
  double wr = 0.0, wi = 0.0, pr = zr, pi = zi;
  for (int n = 0; n < 6; ++n) {
    if (n > 0) Mul(pr, pi, zr, zi, &pr, &pi);
    double tr, ti;
    Mul(kCRe[n], kCIm[n], pr, pi, &tr, &ti);
    Add(wr, wi, tr, ti, &wr, &wi);
  }
  for (int step = 0; step < 2; ++step) {
    // Numerator z + sum (n-1) Bn w^n, denominator sum n Bn w^(n-1).
    double nr = zr, ni = zi, dr = kBRe[0], di = kBIm[0];
    double qr = 1.0, qi = 0.0;  // w^(n-1)
    for (int n = 2; n <= 6; ++n) {
      Mul(qr, qi, wr, wi, &qr, &qi);  // w^(n-1)
      double wnr, wni, tr, ti;
      Mul(qr, qi, wr, wi, &wnr, &wni);  // w^n
      Mul((n - 1) * kBRe[n - 1], (n - 1) * kBIm[n - 1], wnr, wni, &tr, &ti);
      Add(nr, ni, tr, ti, &nr, &ni);
      Mul(n * kBRe[n - 1], n * kBIm[n - 1], qr, qi, &tr, &ti);
      Add(dr, di, tr, ti, &dr, &di);
    }
    // A zero divisor leaves no estimate to refine: the point has none.
    if (dr == 0.0 && di == 0.0) {
      *x = *y = kDummy_IPJ;
      return 0;
    }
    ComplexDiv_MATH(nr, ni, dr, di, &wr, &wi);
  }
  double dpsi = wr, dl = wi;
  double dphi = 0.0, power = 1.0;
  for (double coefficient : kD) {
    power *= dpsi;
    dphi += coefficient * power;
  }
  double phi = b.phi0 + dphi * kFromSeries;
  double lambda = b.lambda0 + dl;
  if (phi > kPi / 2) {
    phi = kPi - phi;
    lambda = lambda - b.lambda0 > 0.0 ? lambda - kPi : lambda + kPi;
  }
  *x = lambda;
  *y = phi;
  return 0;
}
