// Robinson, geographic to projected, and the splines through its table.
#include <cmath>

#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/rb_local.h"
#include "mp/mp.h"

using namespace rb_detail;

void SplineSetupRB_IPJ(const double *x, const double *y, double *y2) {
  constexpr int n = 19;
  double u[n];
  y2[0] = u[0] = 0.0;
  y2[n - 1] = 0.0;
  for (int i = 1; i < n - 1; ++i) {
    double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    double p = sig * y2[i - 1] + 2.0;
    y2[i] = (sig - 1.0) / p;
    u[i] = (6.0 * ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1])) /
                (x[i + 1] - x[i - 1]) -
            sig * u[i - 1]) /
           p;
  }
  for (int k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

double rSplineEvalRB_IPJ(double v, const double *x, const double *y, const double *y2) {
  constexpr int n = 19;
  // The comparisons also refuse a value that is not a number.
  if (!(v >= x[0] && v <= x[n - 1])) return kDummy_IPJ;
  int k = 0;
  while (k < n && !(x[k] > v)) ++k;
  k -= 1;
  if (k < 0) k = 0;
  if (k > n - 2) k = n - 2;
  double h = x[k + 1] - x[k];
  double A = (x[k + 1] - v) / h, B = (v - x[k]) / h;
  return A * y[k] + B * y[k + 1] + ((A * A * A - A) * y2[k] + (B * B * B - B) * y2[k + 1]) * h * h / 6.0;
}

void *hInitLLRB_IPJ(IPJ *ipj, double *R, double *lambda0, double *fe, double *fn) {
  AssertIPJ(ipj);
  auto *b = static_cast<RBBlock *>(
      IAlloc_MP(ipj->pool, static_cast<int32_t>(sizeof(RBBlock)), "hInitLLRB_IPJ", __FILE__, __LINE__, 0));
  if (!b) return nullptr;
  b->R = *R;
  b->lambda0 = *lambda0;
  b->fe = *fe;
  b->fn = *fn;
  SplineSetupRB_IPJ(kLatitude, kPlen, b->plen2);
  SplineSetupRB_IPJ(kLatitude, kPdfe, b->pdfe2);
  SplineSetupRB_IPJ(kPdfe, kLatitude, b->lat2);
  return b;
}

int16_t sEvalLLRB_IPJ(void *block, double *x, double *y) {
  Assert_SYS(block != nullptr);
  const RBBlock &b = *static_cast<const RBBlock *>(block);
  double dl = (*x - b.lambda0) * kDegrees;
  // One remainder instead of a loop of whole turns: a huge longitude would
  // otherwise never come into range.
  if (dl < -180.0 || dl > 180.0) {
    dl = std::fmod(dl, 360.0);
    if (dl < -180.0) dl += 360.0;
    if (dl > 180.0) dl -= 360.0;
  }
  double f = *y * kDegrees;
  double v = std::fabs(f);
  // Beyond the table (or not a number): both dummies.
  if (!(v <= 90.0)) {
    *x = *y = kDummy_IPJ;
    return 0;
  }
  // P and Q share the nodes every 5 degrees: one interval and one set of
  // weights serve both, as the general evaluation would find them.
  int k = static_cast<int>(v / 5.0);
  if (k > 0 && kLatitude[k] > v) --k;
  if (k < 17 && !(kLatitude[k + 1] > v)) ++k;
  if (k > 17) k = 17;
  double h = kLatitude[k + 1] - kLatitude[k];
  double A = (kLatitude[k + 1] - v) / h, B = (v - kLatitude[k]) / h;
  double wa = (A * A * A - A) * h * h / 6.0, wb = (B * B * B - B) * h * h / 6.0;
  double plen = A * kPlen[k] + B * kPlen[k + 1] + (wa * b.plen2[k] + wb * b.plen2[k + 1]);
  double pdfe = A * kPdfe[k] + B * kPdfe[k + 1] + (wa * b.pdfe2[k] + wb * b.pdfe2[k + 1]);
  *x = plen * b.R * dl * kEasting + b.fe;
  *y = (f < 0.0 ? -1.0 : 1.0) * std::fabs(pdfe) * b.R * kNorthing + b.fn;
  return 0;
}
