// Hotine oblique Mercator, geographic to projected, and the constants both
// directions share.
#include <cmath>
#include <numbers>

#include "ap/ap.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/om_local.h"
#include "mp/mp.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegrees = 57.29577951308232;

double Ratio(double e, double p) {
  double s = std::sin(p);
  return std::tan(kPi / 4 - p / 2) / std::pow((1.0 - e * s) / (1.0 + e * s), e / 2);
}

OMBlock *Refuse(IPJ *ipj, OMBlock *b, const char *function, int16_t number, double degrees, const char *text) {
  RegistErr_AP(ipj->ap, number, function);
  if (text)
    SetParmS_AP(ipj->ap, "%1", text);
  else
    SetParmR_AP(ipj->ap, "%1", degrees);
  Free_MP(ipj->pool, b);
  return nullptr;
}

}  // namespace

OMBlock *NewOM_IPJ(IPJ *ipj, const char *function, const char *file, int32_t line, const char *projection,
                   const OMArgs &in) {
  AssertIPJ(ipj);
  auto *b = static_cast<OMBlock *>(IAlloc_MP(ipj->pool, static_cast<int32_t>(sizeof(OMBlock)), function, file, line, 0));
  if (!b) return nullptr;
  b->flag = in.flag;
  b->ap = ipj->ap;
  double phi0 = in.phi0;
  if (phi0 < -kPi / 2 || phi0 > kPi / 2) return Refuse(ipj, b, function, 21764, phi0 * kDegrees, nullptr);
  double e2 = in.e2, e = std::sqrt(e2);
  b->a = in.a;
  b->e = e;
  b->k0 = in.k0;
  b->lambda1 = in.lambda1;
  b->lambda2 = in.lambda2;
  double s0 = std::sin(phi0), c0 = std::cos(phi0);
  double B = std::sqrt(1.0 + e2 * c0 * c0 * c0 * c0 / (1.0 - e2));
  double A = in.a * B * in.k0 * std::sqrt(1.0 - e2) / (1.0 - e2 * s0 * s0);
  double t0 = Ratio(e, phi0);
  double D = B * std::sqrt(1.0 - e2) / (c0 * std::sqrt(1.0 - e2 * s0 * s0));
  if (D < 1.0) D = 1.0;
  double rootD = std::sqrt(D * D - 1.0);
  double F = phi0 >= 0.0 ? D + rootD : D - rootD;
  double E = F * std::pow(t0, B);
  double alphac = in.alphac, gamma0, lambda0;
  if (alphac != kDummy_IPJ) {
    double sa = std::sin(alphac);
    gamma0 = std::asin(sa / D);
    // arcsin(G tan gamma0), with G = (F - 1/F)/2 = +-sqrt(D^2 - 1) and
    // sin gamma0 = sin alphac / D, is the angle whose sine is
    // G sin alphac / sqrt(D^2 - sin^2 alphac) and whose cosine is
    // D |cos alphac| / sqrt(D^2 - sin^2 alphac).  Taken as that angle's
    // atan2 it keeps its precision where the sine nears 1 (an azimuth near
    // 90 degrees), where one rounding of the sine would cost decimetres.
    double G = phi0 >= 0.0 ? rootD : -rootD;
    lambda0 = in.lambdac - std::atan2(G * sa, D * std::fabs(std::cos(alphac))) / B;
  } else {
    double phi1 = in.phi1, phi2 = in.phi2, lambda1 = in.lambda1, lambda2 = in.lambda2;
    if (phi1 == phi2) return Refuse(ipj, b, function, 21776, 0.0, projection);
    if (phi1 < -kPi / 2 || phi1 > kPi / 2) return Refuse(ipj, b, function, 21764, phi1 * kDegrees, nullptr);
    if (lambda1 == lambda2) return Refuse(ipj, b, function, 21776, 0.0, projection);
    if (lambda1 < -kPi || lambda1 > kPi) return Refuse(ipj, b, function, 21765, lambda1 * kDegrees, nullptr);
    double H = std::pow(Ratio(e, phi1), B), L = std::pow(Ratio(e, phi2), B);
    double F2 = E / H;
    double G = (F2 - 1.0 / F2) / 2.0;
    double J = (E * E - L * H) / (E * E + L * H);
    double P = (L - H) / (L + H);
    lambda0 = (lambda1 + lambda2) / 2.0 - std::atan(J * std::tan(B * (lambda1 - lambda2) / 2.0) / P) / B;
    gamma0 = std::atan(std::sin(B * (lambda1 - lambda0)) / G);
    alphac = std::asin(D * std::sin(gamma0));
    if (lambda1 - lambda2 < -kPi)
      b->lambda2 = lambda2 - 2.0 * kPi;
    else if (lambda1 - lambda2 > kPi)
      b->lambda2 = lambda2 + 2.0 * kPi;
    if (lambda1 - lambda0 < -kPi)
      lambda0 -= 2.0 * kPi;
    else if (lambda1 - lambda0 > kPi)
      lambda0 += 2.0 * kPi;
  }
  if (*in.gamma == kDummy_IPJ) *in.gamma = alphac;
  double gamma = *in.gamma;
  b->alphac = alphac;
  b->sinGamma = std::sin(gamma);
  b->cosGamma = std::cos(gamma);
  b->lambda0 = lambda0;
  b->gamma0 = gamma0;
  b->sinGamma0 = std::sin(gamma0);
  b->cosGamma0 = std::cos(gamma0);
  b->AoverB = A / B;
  b->B = B;
  b->A = A;
  b->E = E;
  b->fe = in.fe;
  b->fn = in.fn;
  if (in.flag == 1) {
    // The distance of the centre from the natural origin along the central
    // line, always positive; the hemisphere gives its sign below, once.
    // The form holds for every azimuth: at 90 degrees it needs no case of
    // its own, and past 90 degrees the centre stays on the natural origin's
    // side.
    double uc = (A / B) * std::atan2(rootD, std::fabs(std::cos(alphac)));
    double sign = phi0 >= 0.0 ? 1.0 : -1.0;
    b->fe = in.fe - sign * uc * b->sinGamma;
    b->fn = in.fn - sign * uc * b->cosGamma;
  }
  return b;
}

void *hInitLLOM_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *phi1, double *phi2, double *lambda1,
                    double *lambda2, double *lambdac, double *alphac, double *gamma, double *k0, double *fe,
                    double *fn, int32_t flag) {
  OMArgs args{*a, *e2, *phi0, *phi1, *phi2, *lambda1, *lambda2, *lambdac, *alphac, gamma, *k0, *fe, *fn, flag};
  return NewOM_IPJ(ipj, "hInitLLOM_IPJ", __FILE__, __LINE__, "OM", args);
}

int16_t sEvalLLOM_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const OMBlock &b = *static_cast<const OMBlock *>(block);
  double phi = *y;
  if (phi < -kPi / 2 || phi > kPi / 2) {
    RegistErr_AP(b.ap, 21764, "sEvalLLOM_IPJ");
    SetParmR_AP(b.ap, "%1", phi * kDegrees);
    return 1;
  }
  // The difference is reduced before the factor B: a point across the
  // antimeridian from the origin is then its near neighbour.
  double dl = rWrapAngle_IPJ(*x - b.lambda0);
  double sg0 = b.sinGamma0, cg0 = b.cosGamma0;
  double u, v;
  if (kPi / 2 - std::fabs(phi) > 0.00017453) {
    double Q = b.E / std::pow(Ratio(b.e, phi), b.B);
    double S = (Q - 1.0 / Q) / 2.0, T = (Q + 1.0 / Q) / 2.0;
    double V = std::sin(b.B * dl), C = std::cos(b.B * dl);
    double U = (S * sg0 - V * cg0) / T;
    if (U > 0.999999999)
      v = -1e20;
    else if (U < -0.999999999)
      v = 1e20;
    else
      v = b.A * std::log((1.0 - U) / (1.0 + U)) / (2.0 * b.B);
    u = C == 0.0 ? b.A * b.B * dl : b.AoverB * std::atan2(S * cg0 + V * sg0, C);
  } else {
    u = (b.A / b.B) * phi;
    v = (b.A / b.B) * std::log(std::tan(kPi / 4 + (phi > 0.0 ? -b.gamma0 : b.gamma0) / 2));
  }
  *x = v * b.cosGamma + u * b.sinGamma + b.fe;
  *y = u * b.cosGamma - v * b.sinGamma + b.fn;
  return 0;
}
