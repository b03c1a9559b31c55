// American polyconic on the ellipsoid, projected to geographic: the
// latitude by Newton-Raphson steps.
#include <cmath>

#include "ipj/conic_local.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "mp/mp.h"

void *hInitNALL_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *lambda0, double *fe, double *fn) {
  AssertIPJ(ipj);
  auto *b = static_cast<NABlock *>(
      IAlloc_MP(ipj->pool, static_cast<int32_t>(sizeof(NABlock)), "hInitNALL_IPJ", __FILE__, __LINE__, 0));
  if (!b) return nullptr;
  FillNA_IPJ(b, *a, *e2, *phi0, *lambda0, *fe, *fn);
  return b;
}

int16_t sEvalNALL_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const NABlock &b = *static_cast<const NABlock *>(block);
  constexpr int kSteps = 101;
  double X = *x - b.fe, Y = *y - b.fn;
  if (Y == -b.M0) {
    *x = X / b.a + b.lambda0;
    *y = 0.0;
    return 0;
  }
  const ConicMeridian &m = b.m;
  double A = (b.M0 + Y) / b.a;
  double Xa = X / b.a;
  double B = A * A + Xa * Xa;
  double phi = A, Cn = 0.0;
  // One Newton step from phi.
  auto newton = [&](double p) {
    double s = std::sin(p), c = std::cos(p);
    Cn = s / c * std::sqrt(1.0 - b.e2 * s * s);
    // Sines and cosines of 2, 4 and 6 phi from those of phi.
    double s2 = 2.0 * s * c, c2 = (c - s) * (c + s);
    double s4 = 2.0 * s2 * c2, c4 = (c2 - s2) * (c2 + s2);
    double s6 = s4 * c2 + c4 * s2, c6 = c4 * c2 - s4 * s2;
    double Ma = m.e0 * p - m.e1 * s2 + m.e2c * s4 - m.e3 * s6;
    double Mp = m.e0 - 2.0 * m.e1 * c2 + 4.0 * m.e2c * c4 - 6.0 * m.e3 * c6;
    double numerator = A * (Cn * Ma + 1.0) - Ma - (Ma * Ma + B) * Cn / 2.0;
    double denominator = b.e2 * s2 * (Ma * Ma + B - 2.0 * A * Ma) / (4.0 * Cn) + (A - Ma) * (Cn * Mp - 2.0 / s2) - Mp;
    return p - numerator / denominator;
  };
  bool converged = false;
  for (int step = 0; step < kSteps && !converged; ++step) {
    double next = newton(phi);
    converged = std::fabs(next - phi) <= b.tolerance;
    phi = next;
  }
  // Near the equator the steps are small long before the latitude is
  // found (the 2/sin 2phi term dominates the derivative), so the step test
  // stops up to half a metre short: the steps go on while they still
  // shrink, down to a few micrometres.
  if (converged) {
    constexpr int kMoreSteps = 10;
    constexpr double kSettled = 1e-12;
    double last = HUGE_VAL;
    for (int step = 0; step < kMoreSteps; ++step) {
      double next = newton(phi);
      double size = std::fabs(next - phi);
      if (!std::isfinite(next) || size >= last) break;
      phi = next;
      if (size <= kSettled) break;
      last = size;
    }
  }
  if (!converged) {
    *x = *y = kDummy_IPJ;
    return 0;
  }
  double lambda = b.lambda0;
  if (std::fabs(std::fabs(phi) - 1.570796327) >= 0.0001) {
    double s = std::sin(phi);
    Cn = s / std::cos(phi) * std::sqrt(1.0 - b.e2 * s * s);
    lambda = std::asin(Xa * Cn) / s + b.lambda0;
  }
  *x = lambda;
  *y = phi;
  return 0;
}
