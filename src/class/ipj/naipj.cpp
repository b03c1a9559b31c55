// American polyconic on the ellipsoid, geographic to projected.
#include <cmath>

#include "ipj/conic_local.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "math/math.h"
#include "mp/mp.h"

void FillNA_IPJ(NABlock *b, double a, double e2, double phi0, double lambda0, double fe, double fn) {
  b->m.Fill(e2, 0.01139322916666667);
  b->a = a;
  b->e = std::sqrt(e2);
  b->e2 = e2;
  b->M0 = a * b->m.Unit(phi0);
  b->lambda0 = lambda0;
  b->fe = fe;
  b->fn = fn;
  b->tolerance = 1e-05;
}

void *hInitLLNA_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *lambda0, double *fe, double *fn) {
  AssertIPJ(ipj);
  auto *b = static_cast<NABlock *>(
      IAlloc_MP(ipj->pool, static_cast<int32_t>(sizeof(NABlock)), "hInitLLNA_IPJ", __FILE__, __LINE__, 0));
  if (!b) return nullptr;
  FillNA_IPJ(b, *a, *e2, *phi0, *lambda0, *fe, *fn);
  return b;
}

int16_t sEvalLLNA_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const NABlock &b = *static_cast<const NABlock *>(block);
  constexpr double kPi = 3.141592653589793, kTwoPi = 6.283185307179586;
  // The difference of longitude in -pi..pi, half open: pi itself is -pi.
  double w = rWrapAngle_IPJ(*x - b.lambda0) + kPi;
  double dl = rMod_MATH(&w, &kTwoPi) - rSign_MATH(&kPi, &w);
  double phi = *y;
  if (phi == 0.0) {
    *x = b.fe + b.a * dl;
    *y = b.fn - b.M0;
    return 0;
  }
  double s = std::sin(phi), c = std::cos(phi);
  double nu = b.a / std::sqrt(1.0 - b.e2 * s * s);
  double E = dl * s;
  double cot = c / s;
  *x = b.fe + nu * std::sin(E) * cot;
  // 1 - cos E as 2 sin^2(E / 2): near the equator E is so small that the
  // difference would lose every digit (up to centimetres on the ground).
  double half = std::sin(0.5 * E);
  *y = b.fn + (b.a * b.m.Unit(phi) - b.M0) + nu * (2.0 * half * half) * cot;
  return 0;
}
