// Lambert azimuthal equal-area, geographic to projected.
#include <cmath>

#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/la_local.h"
#include "mp/mp.h"

using la_detail::kPi;

namespace {

// arcsin of a ratio that rounding may carry past +-1.
double ClampedAsin(double r) {
  if (r >= 1.0) return kPi / 2;
  if (r <= -1.0) return -kPi / 2;
  return std::asin(r);
}

}  // namespace

LABlock *NewLA_IPJ(IPJ *ipj, const char *function, const char *file, int32_t line, double a, double e2, double phi1,
                   double lambda0, double fe, double fn, bool clamp) {
  AssertIPJ(ipj);
  auto *b = static_cast<LABlock *>(IAlloc_MP(ipj->pool, static_cast<int32_t>(sizeof(LABlock)), function, file, line, 0));
  if (!b) return nullptr;
  b->a = a;
  b->e2 = e2;
  b->e = std::sqrt(e2);
  b->phi1 = phi1;
  b->lambda0 = lambda0;
  b->fe = fe;
  b->fn = fn;
  b->sphere = e2 == 0.0 ? 1.0 : 0.0;
  b->polar = std::fabs(kPi / 2 - std::fabs(phi1)) <= 0.0017453292519943296 ? 1.0 : 0.0;
  b->north = phi1 > 0.0 ? 1.0 : 0.0;
  b->sinPhi1 = std::sin(phi1);
  b->cosPhi1 = std::cos(phi1);
  if (b->e > 0.0) {
    double e = b->e;
    b->qp = (1.0 - e2) * (1.0 / (1.0 - e2) - (1.0 / (2.0 * e)) * std::log((1.0 - e) / (1.0 + e)));
    if (b->polar == 0.0) {
      double ratio = AuthalicQLA_IPJ(*b, phi1) / b->qp;
      b->beta1 = clamp ? ClampedAsin(ratio) : std::asin(ratio);
      b->sinBeta1 = std::sin(b->beta1);
      b->cosBeta1 = std::cos(b->beta1);
      b->Rq = a * std::sqrt(b->qp / 2.0);
      double m1 = b->cosPhi1 / std::sqrt(1.0 - e2 * b->sinPhi1 * b->sinPhi1);
      b->D = a * m1 / (b->Rq * b->cosBeta1);
    }
  }
  return b;
}

void *hInitLLLA_IPJ(IPJ *ipj, double *a, double *e2, double *phi1, double *lambda0, double *fe, double *fn) {
  return NewLA_IPJ(ipj, "hInitLLLA_IPJ", __FILE__, __LINE__, *a, *e2, *phi1, *lambda0, *fe, *fn, true);
}

int16_t sEvalLLLA_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const LABlock &b = *static_cast<const LABlock *>(block);
  double dl = *x - b.lambda0, phi = *y;
  double sdl = std::sin(dl), cdl = std::cos(dl);
  double px, py;
  if (b.sphere != 0.0) {
    if (b.polar == 0.0) {
      double sp = std::sin(phi), cp = std::cos(phi);
      double k = std::sqrt(2.0 / (1.0 + b.sinPhi1 * sp + b.cosPhi1 * cp * cdl));
      px = b.a * k * cp * sdl;
      py = b.a * k * (b.cosPhi1 * sp - b.sinPhi1 * cp * cdl);
    } else if (b.north != 0.0) {
      double rho = 2.0 * b.a * std::sin(kPi / 4 - phi / 2);
      px = rho * sdl;
      py = -rho * cdl;
    } else {
      double rho = 2.0 * b.a * std::cos(kPi / 4 - phi / 2);
      px = rho * sdl;
      py = rho * cdl;
    }
  } else if (b.polar == 0.0) {
    // The sine of beta is the clamped ratio itself, its cosine the root
    // of the rest: no arc sine taken only to be undone.
    double sb = AuthalicQLA_IPJ(b, phi) / b.qp;
    sb = sb >= 1.0 ? 1.0 : sb <= -1.0 ? -1.0 : sb;
    double cb = std::sqrt((1.0 - sb) * (1.0 + sb));
    double B = b.Rq * std::sqrt(2.0 / (1.0 + b.sinBeta1 * sb + b.cosBeta1 * cb * cdl));
    px = B * b.D * cb * sdl;
    py = (B / b.D) * (b.cosBeta1 * sb - b.sinBeta1 * cb * cdl);
  } else {
    // q is odd: the southern distance qp + q(phi) is taken as qp - q(-phi),
    // which is exactly 0 at the south pole as qp - q(phi) is at the north
    // pole, rather than the rounding noise of two logarithms.
    double v = b.qp - AuthalicQLA_IPJ(b, b.north != 0.0 ? phi : -phi);
    double rho = v >= 1e-32 ? b.a * std::sqrt(v) : 0.0;
    px = rho * sdl;
    py = b.north != 0.0 ? -rho * cdl : rho * cdl;
  }
  *x = b.fe + px;
  *y = b.fn + py;
  return 0;
}
