// Robinson, projected to geographic: the latitude from the spline through
// the distances of the parallels, the longitude from the parallel's length.
#include <cmath>

#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/rb_local.h"

using namespace rb_detail;

void *hInitRBLL_IPJ(IPJ *ipj, double *R, double *lambda0, double *fe, double *fn) {
  return hInitLLRB_IPJ(ipj, R, lambda0, fe, fn);
}

int16_t sEvalRBLL_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const RBBlock &b = *static_cast<const RBBlock *>(block);
  constexpr double kTwoPi = 6.283185307179586;
  double X = *x - b.fe, Y = *y - b.fn;
  double f = rSplineEvalRB_IPJ(std::fabs(Y / (b.R * kNorthing)), kPdfe, kLatitude, b.lat2);
  if (f == kDummy_IPJ) {
    *x = *y = kDummy_IPJ;
    return 0;
  }
  double plen = rSplineEvalRB_IPJ(f, kLatitude, kPlen, b.plen2);
  if (plen == kDummy_IPJ) {
    *x = kDummy_IPJ;
  } else {
    double lambda = (X / (b.R * plen * kEasting)) * kRadians + b.lambda0;
    if (lambda > kTwoPi || lambda < -kTwoPi) lambda = std::fmod(lambda, kTwoPi);
    *x = lambda;
  }
  *y = Y < 0.0 ? -f * kRadians : f * kRadians;
  return 0;
}
