// Lambert azimuthal equal-area, projected to geographic: the authalic
// latitude from the distance to the origin, then the geodetic latitude by
// its series.
#include <cmath>

#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/la_local.h"
#include "mp/mp.h"

// Builds the inverse block: NewLA_IPJ without clamping beta1, then, for the ellipsoid only, the
// coefficients of the authalic-to-geodetic series. On the sphere (e exactly 0), or when the pool
// supplies nothing, it returns early with c2..c6 unset, and sEvalLALL_IPJ reads them only on its
// ellipsoid branches.
void *hInitLALL_IPJ(IPJ *ipj, double *a, double *e2, double *phi1, double *lambda0, double *fe, double *fn) {
  LABlock *b = NewLA_IPJ(ipj, "hInitLALL_IPJ", __FILE__, __LINE__, *a, *e2, *phi1, *lambda0, *fe, *fn, false);
  if (!b || b->e == 0.0) return b;
  b->e4 = b->e2 * b->e2;
  b->e6 = b->e4 * b->e2;
  b->c2 = 0.3333333333333333 * b->e2 + 0.17222222222222222 * b->e4 + 0.10257936507936508 * b->e6;
  b->c4 = 0.0638888888888889 * b->e4 + 0.0664021164021164 * b->e6;
  b->c6 = 0.01677689594356261 * b->e6;
  return b;
}

namespace {

// Geodetic latitude from authalic beta by three sine terms; beta 0 gives 0 and beta pi/2 gives
// pi/2, since each sin(2k pi/2) is 0.
double Geodetic(const LABlock &b, double beta) {
  return beta + b.c2 * std::sin(2.0 * beta) + b.c4 * std::sin(4.0 * beta) + b.c6 * std::sin(6.0 * beta);
}

}  // namespace

int16_t sEvalLALL_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const LABlock &b = *static_cast<const LABlock *>(block);
  double X = *x - b.fe, Y = *y - b.fn;
  double lambda, phi;
  if (b.sphere != 0.0) {
    double rho = std::sqrt(X * X + Y * Y);
    // At the false origin the direction is undefined, so the origin itself is returned.
    if (rho == 0.0) {
      *x = rWrapAngle_IPJ(b.lambda0);
      *y = b.phi1;
      return 0;
    }
    // c is the angular distance from the origin: rho 0 gives 0, rho 2a gives pi, the antipode.
    double c = 2.0 * std::asin(rho / (2.0 * b.a));
    double sc = std::sin(c), cc = std::cos(c);
    phi = std::asin(cc * b.sinPhi1 + Y * sc * b.cosPhi1 / rho);
    if (b.polar == 0.0)
      lambda = b.lambda0 + std::atan2(X * sc, rho * b.cosPhi1 * cc - Y * b.sinPhi1 * sc);
    else if (b.north != 0.0)
      lambda = b.lambda0 + std::atan2(X, -Y);
    else
      lambda = b.lambda0 + std::atan2(X, Y);
  } else if (b.polar != 0.0) {
    // On the polar ellipsoid rho squared is a squared times (qp - q) and q is qp sin beta, so rho
    // 0 gives sin beta 1, the pole.
    double beta = std::asin(1.0 - (X * X + Y * Y) / (b.a * b.a * b.qp));
    if (b.north != 0.0) {
      phi = Geodetic(b, beta);
      lambda = b.lambda0 + std::atan2(X, -Y);
    } else {
      // The southern aspect mirrors the northern one: latitude negated, Y not.
      phi = -Geodetic(b, beta);
      lambda = b.lambda0 + std::atan2(X, Y);
    }
  } else {
    // Undoes the forward scaling of x by D and y by 1/D.
    double rho = std::sqrt((X / b.D) * (X / b.D) + (b.D * Y) * (b.D * Y));
    double ce = 2.0 * std::asin(rho / (2.0 * b.Rq));
    double sce = std::sin(ce), cce = std::cos(ce);
    // At rho 0 the origin's own beta1 is used.
    double beta = rho != 0.0 ? std::asin(cce * b.sinBeta1 + b.D * Y * sce * b.cosBeta1 / rho) : b.beta1;
    phi = Geodetic(b, beta);
    lambda = b.lambda0 + std::atan2(X * sce, b.D * rho * b.cosBeta1 * cce - b.D * b.D * Y * b.sinBeta1 * sce);
  }
  *x = rWrapAngle_IPJ(lambda);
  *y = phi;
  return 0;
}
