// Hotine oblique Mercator, projected to geographic: the skew coordinates
// give the conformal latitude and the longitude; the series turns the
// conformal latitude into the geodetic one.
#include <cmath>
#include <numbers>

#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/om_local.h"
#include "mp/mp.h"

// Builds the shared block through NewOM_IPJ, which may also replace a dummy *gamma with alphac. It
// then adds the d coefficients, which only this inverse direction uses. It returns null whenever
// NewOM_IPJ refuses the parameters.
void *hInitOMLL_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *phi1, double *phi2, double *lambda1,
                    double *lambda2, double *lambdac, double *alphac, double *gamma, double *k0, double *fe,
                    double *fn, int32_t flag) {
  OMArgs args{*a, *e2, *phi0, *phi1, *phi2, *lambda1, *lambda2, *lambdac, *alphac, gamma, *k0, *fe, *fn, flag};
  OMBlock *b = NewOM_IPJ(ipj, "hInitOMLL_IPJ", __FILE__, __LINE__, "OMI", args);
  if (!b) return nullptr;
  // The coefficients of the conformal-to-geodetic series are powers of e2 up to e2^4. With e2 =
  // 0.00669438, d2 = 0.0033472 + 0.0000093, about 0.0033565. With e2 = 0, every d is zero and the
  // latitude equals the conformal one.
  double x2 = *e2, x4 = x2 * x2, x6 = x4 * x2, x8 = x6 * x2;
  b->d2 = 0.5 * x2 + 0.20833333333333331 * x4 + 0.08333333333333333 * x6 + 0.036111111111111115 * x8;
  b->d4 = 0.14583333333333331 * x4 + 0.12083333333333333 * x6 + 0.07039930555555556 * x8;
  b->d6 = 0.058333333333333334 * x6 + 0.07232142857142856 * x8;
  b->d8 = 0.026531498015873015 * x8;
  return b;
}

int16_t sEvalOMLL_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const OMBlock &b = *static_cast<const OMBlock *>(block);
  constexpr double kPi = std::numbers::pi;
  double X = *x - b.fe, Y = *y - b.fn;
  // The grid offsets are turned by the rectified angle, so u runs along the central line and v
  // across it.
  double u = X * b.sinGamma + Y * b.cosGamma;
  double v = X * b.cosGamma - Y * b.sinGamma;
  double sg0 = b.sinGamma0, cg0 = b.cosGamma0;
  // S and T are the hyperbolic sine and cosine of -B v / A.
  double Q = std::exp(-b.B * v / b.A);
  double S = (Q - 1.0 / Q) / 2.0, T = (Q + 1.0 / Q) / 2.0;
  double V = std::sin(b.B * u / b.A);
  double U = (V * cg0 + S * sg0) / T;
  // Within 1e-9 of ±1 the point is taken as a pole, and the function returns before the ratio (1 +
  // U)/(1 - U) can divide by zero or reach infinity.
  if (U > 0.999999999) {
    *x = b.lambda0;
    *y = kPi / 2;
    return 0;
  }
  if (U < -0.999999999) {
    *x = b.lambda0;
    *y = -kPi / 2;
    return 0;
  }
  double t = std::pow(b.E / std::sqrt((1.0 + U) / (1.0 - U)), 1.0 / b.B);
  // This is the conformal latitude. The series that follows adds the d terms to reach the geodetic
  // latitude.
  double chi = kPi / 2 - 2.0 * std::atan(t);
  *y = chi + b.d2 * std::sin(2.0 * chi) + b.d4 * std::sin(4.0 * chi) + b.d6 * std::sin(6.0 * chi) +
       b.d8 * std::sin(8.0 * chi);
  *x = b.lambda0 - std::atan2(S * cg0 - V * sg0, std::cos(b.B * u / b.A)) / b.B;
  return 0;
}
