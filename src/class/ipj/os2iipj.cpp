// Oblique stereographic on the conformal sphere, projected to geographic:
// back to the conformal sphere, then the geodetic latitude by five fixed
// corrections of the isometric latitude.
#include <cmath>

#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/st_local.h"
#include "mp/mp.h"

using st_detail::kPi;

// The shared block gets the conformal-sphere constants first, then the inverse's own constants.
// The polar form keeps 1/K. The oblique form keeps g and h, which feed the two arctangents. The
// call returns null only when NewST_IPJ does.
void *hInitOSLL2_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *k0, double *lambda0, double *fe,
                     double *fn) {
  STBlock *b = NewST_IPJ(ipj, "hInitOSLL2_IPJ", __FILE__, __LINE__, *a, *e2, *phi0, *k0, *lambda0, *fe, *fn);
  if (!b) return nullptr;
  FillSphereST_IPJ(b);
  if (b->polar != 0.0) {
    b->Finv = 1.0 / b->K;
  } else {
    b->g = 2.0 * b->R * b->k0 * std::tan(kPi / 4 - b->chi0 / 2);
    b->h = 4.0 * b->R * b->k0 * std::tan(b->chi0) + b->g;
  }
  FillSeriesST_IPJ(b);
  return b;
}

int16_t sEvalOSLL2_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const STBlock &b = *static_cast<const STBlock *>(block);
  // Negating both offsets, and the results at the end, lets a southern origin use the northern
  // formulas.
  double flip = b.south != 0.0 ? -1.0 : 1.0;
  double X = flip * (*x - b.fe), Y = flip * (*y - b.fn);
  // At the false origin the point is the origin itself, either the pole or phi0, so the
  // arctangents below are never reached.
  if (X == 0.0 && Y == 0.0) {
    *x = b.lambda0;
    *y = b.polar != 0.0 ? flip * kPi / 2 : b.phi0;
    return 0;
  }
  double lambda, phi;
  if (b.polar != 0.0) {
    double rho = std::sqrt(X * X + Y * Y);
    lambda = b.lambda0p + std::atan2(X, -Y);
    phi = GeodeticST_IPJ(b, kPi / 2 - 2.0 * std::atan(rho * b.Finv));
  } else {
    double twoRk = 2.0 * b.R * b.k0;
    // The longitude is rebuilt from i and j as (j + 2i) / n. The conformal latitude comes from the
    // offset along the central meridian.
    double i = std::atan(X / (b.h + Y));
    double j = std::atan(X / (b.g - Y)) - i;
    double chi = b.chi0 + 2.0 * std::atan((Y - X * std::tan(j / 2)) / twoRk);
    lambda = (j + 2.0 * i) / b.n + b.lambda0p;
    double sc = std::sin(chi);
    double psi = std::log((1.0 + sc) / (b.c * (1.0 - sc))) / (2.0 * b.n);
    // The isometric latitude psi gives a spherical first guess. Five fixed Newton corrections
    // follow, each driving the ellipsoid's isometric latitude toward psi. With no convergence
    // test, the number of steps never varies.
    phi = 2.0 * std::atan(std::pow(2.7182818284, psi)) - kPi / 2;
    for (int step = 0; step < 5; ++step) {
      double s = std::sin(phi);
      double iso = std::log(std::tan(phi / 2 + kPi / 4) * std::pow((1.0 - b.e * s) / (1.0 + b.e * s), b.e / 2));
      phi -= (iso - psi) * std::cos(phi) * (1.0 - b.e2 * s * s) / (1.0 - b.e2);
    }
  }
  *x = rWrapAngle_IPJ(flip * lambda);
  *y = flip * phi;
  return 0;
}
