// Oblique stereographic, projected to geographic: the angular distance from
// the origin gives the conformal latitude and the longitude; the series
// turns the conformal latitude into the geodetic one.
#include <cmath>

#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/st_local.h"
#include "mp/mp.h"

using st_detail::kPi;

// The oblique constants come from FillObliqueST_IPJ. The polar form keeps 1/K. The oblique form
// keeps cosChi1 / A0, so the angular distance is 2 atan(rho cosChi1 / A0). The latitude series is
// filled last.
void *hInitOSLL_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *k0, double *lambda0, double *fe,
                    double *fn) {
  STBlock *b = NewST_IPJ(ipj, "hInitOSLL_IPJ", __FILE__, __LINE__, *a, *e2, *phi0, *k0, *lambda0, *fe, *fn);
  if (!b) return nullptr;
  FillObliqueST_IPJ(b);
  if (b->polar != 0.0)
    b->Finv = 1.0 / b->K;
  else
    b->invA0 = b->cosChi1 / b->A0;
  FillSeriesST_IPJ(b);
  return b;
}

int16_t sEvalOSLL_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const STBlock &b = *static_cast<const STBlock *>(block);
  double flip = b.south != 0.0 ? -1.0 : 1.0;
  double X = flip * (*x - b.fe), Y = flip * (*y - b.fn);
  double lambda, phi;
  // At the false origin rho is zero and the direction is undefined. The result is the pole, or the
  // origin's conformal latitude chi1 passed through the series.
  if (X == 0.0 && Y == 0.0) {
    lambda = b.lambda0p;
    phi = b.polar != 0.0 ? kPi / 2 : GeodeticST_IPJ(b, b.chi1);
  } else if (b.polar == 0.0) {
    double rho = std::sqrt(X * X + Y * Y);
    // This is the angular distance on the sphere from the origin. rho is never zero here, since
    // the origin case was handled above, so the division by rho is defined.
    double ce = 2.0 * std::atan(rho * b.invA0);
    double sce = std::sin(ce), cce = std::cos(ce);
    lambda = b.lambda0p + std::atan2(X * sce, rho * b.cosChi1 * cce - Y * b.sinChi1 * sce);
    phi = GeodeticST_IPJ(b, std::asin(cce * b.sinChi1 + Y * sce * b.cosChi1 / rho));
  } else {
    double rho = std::sqrt(X * X + Y * Y);
    lambda = b.lambda0p + std::atan2(X, -Y);
    phi = GeodeticST_IPJ(b, kPi / 2 - 2.0 * std::atan(rho * b.Finv));
  }
  *x = rWrapAngle_IPJ(flip * lambda);
  *y = flip * phi;
  return 0;
}
