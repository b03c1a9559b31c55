// Trend surfaces: running sums of the normal equations and their solve.
//
// The sums are kept about a moving reference point rather than the
// origin: coordinates far from the origin (projected coordinates are
// commonly 5e5 and 6e6) would otherwise leave the sums of the sixth powers
// at 1e40 and the normal equations without a single significant digit.
// The first accepted point fixes an origin (its x, y and z are subtracted
// from every point, exactly for points within a factor of two of it); the
// reference is moved to the running mean whenever the mean drifts more
// than two standard deviations from it, shifting every sum to the new
// reference by the binomial theorem.  The solve shifts the sums to the
// mean itself, scales each axis by a power of two near its standard
// deviation, solves there, and holds that centred surface; the
// coefficients handed out are those of the same surface in the terms of
// plain x and y.
#include "tr/tr.h"

#include <array>
#include <cmath>
#include <cstring>

#include "ap/ap.h"
#include "gu/gu.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

constexpr int32_t kSums_TR = 37;

struct TR {
  AP *ap;
  int32_t order;
  int32_t held;  // coefficients solved (or zeroed), 0 before
  double coefficients[kMaxCoefficients_TR];
  int32_t n;  // points accepted
  // Sums over the accepted points of the powers of u = x - x0 - ux,
  // v = y - y0 - vy and of w = z - z0: sum w; then u, v, u2, uv, v2, uw,
  // vw (order 1 and above); then u3, u2v, uv2, v3, u4, u3v, u2v2, uv3, v4,
  // u2w, uvw, v2w (order 2 and above); then u5 .. v5, u6 .. v6, u3w, u2vw,
  // uv2w, v3w (order 3).
  double sums[kSums_TR];
  double x0, y0, z0;  // the first accepted point
  double ux, vy;      // the reference of the sums, from (x0, y0)
  // The held surface: z = z0 + sum of centred[i] times term i of
  // ((x - x0 - cx) / sx, (y - y0 - cy) / sy).
  double centred[kMaxCoefficients_TR];
  double cx, cy, sx, sy;
  uint32_t tag;
};

namespace {

constexpr double kDoubleDummy = -1.0e32;
constexpr double kFloatDummy = static_cast<double>(-1.0e32f);

void AssertTR(const TR *trend) { AssertTag_SYS(trend, kTag_TR); }

// The index in the sums of the moment u^a v^b (0 < a + b <= 6), and of
// u^a v^b w (a + b <= 3).  Index -1 stands for the point count.
constexpr int kMoment[7][7] = {
    // b = 0    1   2   3   4   5   6
    {-1, 2, 5, 11, 16, 25, 32},  // a = 0
    {1, 4, 10, 15, 24, 31, 0},   // a = 1
    {3, 9, 14, 23, 30, 0, 0},    // a = 2
    {8, 13, 22, 29, 0, 0, 0},    // a = 3
    {12, 21, 28, 0, 0, 0, 0},    // a = 4
    {20, 27, 0, 0, 0, 0, 0},     // a = 5
    {26, 0, 0, 0, 0, 0, 0},      // a = 6
};
constexpr int kMomentZ[4][4] = {
    {0, 7, 19, 36},
    {6, 18, 35, 0},
    {17, 34, 0, 0},
    {33, 0, 0, 0},
};
// Powers of x and y of each term.
constexpr int kTermX[kMaxCoefficients_TR] = {0, 1, 0, 2, 1, 0, 3, 2, 1, 0};
constexpr int kTermY[kMaxCoefficients_TR] = {0, 0, 1, 0, 1, 2, 0, 1, 2, 3};
constexpr double kBinomial[7][7] = {
    {1}, {1, 1}, {1, 2, 1}, {1, 3, 3, 1}, {1, 4, 6, 4, 1}, {1, 5, 10, 10, 5, 1}, {1, 6, 15, 20, 15, 6, 1},
};

// The moments u^a v^b (a + b <= 2 order) and u^a v^b w (a + b <= order) of
// a trend as full tables, the count at [0][0].
struct Moments {
  double plain[7][7] = {};
  double withZ[4][4] = {};
};

Moments Unpack(const TR *trend) {
  Moments m;
  const int top = 2 * trend->order;
  for (int a = 0; a <= top; ++a)
    for (int b = 0; a + b <= top; ++b) {
      const int index = kMoment[a][b];
      m.plain[a][b] = index < 0 ? static_cast<double>(trend->n) : trend->sums[index];
    }
  for (int a = 0; a <= trend->order; ++a)
    for (int b = 0; a + b <= trend->order; ++b) m.withZ[a][b] = trend->sums[kMomentZ[a][b]];
  return m;
}

void Pack(TR *trend, const Moments &m) {
  const int top = 2 * trend->order;
  for (int a = 0; a <= top; ++a)
    for (int b = 0; a + b <= top; ++b)
      if (kMoment[a][b] >= 0) trend->sums[kMoment[a][b]] = m.plain[a][b];
  for (int a = 0; a <= trend->order; ++a)
    for (int b = 0; a + b <= trend->order; ++b) trend->sums[kMomentZ[a][b]] = m.withZ[a][b];
}

// The moments about (du, dv) from those about 0:
// sum (u - du)^a (v - dv)^b = sum over i <= a, j <= b of
// C(a, i) C(b, j) (-du)^(a-i) (-dv)^(b-j) sum u^i v^j.
template <int N>
void ShiftTable(const double (&in)[N][N], double (&out)[N][N], int top, double du, double dv) {
  double pu[N], pv[N];
  pu[0] = pv[0] = 1.0;
  for (int k = 1; k < N; ++k) {
    pu[k] = pu[k - 1] * -du;
    pv[k] = pv[k - 1] * -dv;
  }
  for (int a = 0; a <= top; ++a)
    for (int b = 0; a + b <= top; ++b) {
      double sum = 0.0;
      for (int i = 0; i <= a; ++i)
        for (int j = 0; j <= b; ++j) sum += kBinomial[a][i] * kBinomial[b][j] * pu[a - i] * pv[b - j] * in[i][j];
      out[a][b] = sum;
    }
}

Moments Shift(const Moments &m, int order, double du, double dv) {
  Moments out;
  ShiftTable(m.plain, out.plain, 2 * order, du, dv);
  ShiftTable(m.withZ, out.withZ, order, du, dv);
  return out;
}

// Moves the reference of the sums to their mean when the mean lies more
// than two standard deviations from it on either axis.
void FollowMean(TR *trend) {
  const double n = trend->n, *s = trend->sums;
  const bool driftU = 5.0 * s[1] * s[1] > 4.0 * n * s[3];
  const bool driftV = 5.0 * s[2] * s[2] > 4.0 * n * s[5];
  if (!driftU && !driftV) return;
  const double du = s[1] / n, dv = s[2] / n;
  Pack(trend, Shift(Unpack(trend), trend->order, du, dv));
  // The mean's own moments are zero by definition.
  trend->sums[1] = trend->sums[2] = 0.0;
  trend->ux += du;
  trend->vy += dv;
}

// A power of two near the standard deviation whose variance is given, 1
// for none.
double Scale(double variance) {
  if (!(variance > 0.0) || !std::isfinite(variance)) return 1.0;
  int exponent = 0;
  std::frexp(std::sqrt(variance), &exponent);
  return std::ldexp(1.0, exponent);
}

void Hold(TR *trend, const double *values, int32_t m, double *out) {
  std::memcpy(trend->coefficients, values, sizeof(double) * m);
  std::memcpy(out, values, sizeof(double) * m);
  trend->held = m;
}

// The largest magnitude among the m x m elements of a; NaN when one is.
double Largest(double **a, int32_t m) {
  double largest = 0.0;
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < m; ++j) {
      const double v = std::fabs(a[i][j]);
      if (!(v <= largest)) largest = v;  // a NaN stays
    }
  return largest;
}

// Normal equations whose condition exceeds this are singular to working
// precision: their solution is the rounding of the sums rather than a
// surface.  Points on a line give such equations (rounding leaves them
// regular by about 1e-16 of their scale), and so do points 1e-6 off a line
// 2 km long.
constexpr double kLargestCondition = 1.0e12;

// Whether equations whose largest element is largest, and whose inverse's
// is inverse, determine the surface.  The product bounds their condition
// from below; and as the inverse holds the reciprocal of the elimination's
// last pivot, equations refused by a pivot below 1e-12 of their largest
// element are refused here too.  A NaN on either side refuses.
bool Determined(double largest, double inverse) {
  return largest * inverse <= kLargestCondition;
}

// Solves the centred and scaled normal equations of orders 1 to 3 in two
// 10 x 10 work matrices: 0 with the centred surface in the trend, else 1.
int16_t Solve(TR *trend, int32_t m) {
  AP *ap = trend->ap;
  const double n = trend->n;
  Moments moments = Unpack(trend);
  const double du = moments.plain[1][0] / n, dv = moments.plain[0][1] / n;
  moments = Shift(moments, trend->order, du, dv);
  moments.plain[1][0] = moments.plain[0][1] = 0.0;
  const double sx = Scale(moments.plain[2][0] / n), sy = Scale(moments.plain[0][2] / n);
  double **a = Alloc_Matrix_GU(ap, kMaxCoefficients_TR, kMaxCoefficients_TR);
  double **b = Alloc_Matrix_GU(ap, kMaxCoefficients_TR, kMaxCoefficients_TR);
  int16_t status = 1;
  if (a && b) {
    std::memset(a[0], 0, sizeof(double) * kMaxCoefficients_TR * kMaxCoefficients_TR);
    std::memset(b[0], 0, sizeof(double) * kMaxCoefficients_TR * kMaxCoefficients_TR);
    for (int32_t i = 0; i < m; ++i) {
      for (int32_t j = i; j < m; ++j) {
        const int px = kTermX[i] + kTermX[j], py = kTermY[i] + kTermY[j];
        a[i][j] = moments.plain[px][py] / (std::pow(sx, px) * std::pow(sy, py));
      }
      for (int32_t j = 0; j < i; ++j) a[i][j] = a[j][i];
      b[i][0] = moments.withZ[kTermX[i]][kTermY[i]] / (std::pow(sx, kTermX[i]) * std::pow(sy, kTermY[i]));
    }
    const double largest = Largest(a, m);
    if (sGaussj_GU(ap, a, static_cast<int16_t>(m), b, 1) == 0 && Determined(largest, Largest(a, m))) {
      for (int32_t i = 0; i < m; ++i) trend->centred[i] = b[i][0];
      trend->cx = trend->ux + du;
      trend->cy = trend->vy + dv;
      trend->sx = sx;
      trend->sy = sy;
      status = 0;
    }
  }
  if (b) Free_Matrix_GU(ap, b);
  if (a) Free_Matrix_GU(ap, a);
  return status;
}

// The held centred surface in the terms of plain x and y: with
// p = (x - X) / sx, p^i is the sum over r <= i of C(i, r) (x / sx)^r
// (-X / sx)^(i - r), and likewise for q and y.  Extended precision keeps
// the digits that the expansion's cancelling terms would cost.
void PlainCoefficients(const TR *trend, int32_t m, double *out) {
  using Wide = long double;
  const Wide X = static_cast<Wide>(trend->x0) + trend->cx, Y = static_cast<Wide>(trend->y0) + trend->cy;
  const Wide ax = -X / trend->sx, ay = -Y / trend->sy;
  Wide powX[4] = {1, ax, ax * ax, ax * ax * ax}, powY[4] = {1, ay, ay * ay, ay * ay * ay};
  Wide plain[kMaxCoefficients_TR] = {};
  for (int32_t t = 0; t < m; ++t) {
    const int i = kTermX[t], j = kTermY[t];
    for (int32_t u = 0; u < m; ++u) {
      const int r = kTermX[u], s = kTermY[u];
      if (r > i || s > j) continue;
      plain[u] += static_cast<Wide>(trend->centred[t]) * kBinomial[i][r] * kBinomial[j][s] * powX[i - r] * powY[j - s];
    }
  }
  for (int32_t u = 0; u < m; ++u) {
    const Wide scale = std::pow(static_cast<Wide>(trend->sx), kTermX[u]) * std::pow(static_cast<Wide>(trend->sy), kTermY[u]);
    out[u] = static_cast<double>(plain[u] / scale);
  }
  out[0] = static_cast<double>(plain[0] + trend->z0);
}

}  // namespace

int32_t lTerms_TR(int32_t order) {
  Assert_SYS(order >= 0 && order <= 3);
  static constexpr int32_t kTerms[4] = {1, 3, 6, 10};
  return kTerms[order];
}

TR *hCreat_TR(AP *ap, int32_t order) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && order >= 0 && order <= 3);
  auto *trend = static_cast<TR *>(
      IAlloc_MP(hGethMP_AP(ap), static_cast<int32_t>(sizeof(TR)), "hCreat_TR", __FILE__, __LINE__, 0));
  if (!trend) {
    RegistErr_AP(ap, 20301, "hCreat_TR");
    return nullptr;
  }
  std::memset(trend, 0, sizeof(TR));
  trend->ap = ap;
  trend->order = order;
  trend->sx = trend->sy = 1.0;
  trend->tag = kTag_TR;
  return trend;
}

void Destr_TR(TR *trend) {
  TRACE_FRAME();
  AssertTR(trend);
  trend->tag = 0;
  Free_MP(hGethMP_AP(trend->ap), trend);
}

void Next_TR(TR *trend, double x, double y, double z) {
  AssertTR(trend);
  if (z == kDoubleDummy || z == kFloatDummy) return;
  if (trend->n == 0 && trend->held == 0) {
    trend->x0 = x;
    trend->y0 = y;
    trend->z0 = z;
  }
  double *s = trend->sums;
  ++trend->n;
  z -= trend->z0;
  s[0] += z;
  if (trend->order < 1) return;
  x = (x - trend->x0) - trend->ux;
  y = (y - trend->y0) - trend->vy;
  double x2 = x * x, xy = x * y, y2 = y * y;
  s[1] += x;
  s[2] += y;
  s[3] += x2;
  s[4] += xy;
  s[5] += y2;
  s[6] += x * z;
  s[7] += y * z;
  if (trend->order >= 2) {
    double x3 = x2 * x, x2y = x2 * y, xy2 = x * y2, y3 = y2 * y;
    s[8] += x3;
    s[9] += x2y;
    s[10] += xy2;
    s[11] += y3;
    s[12] += x3 * x;
    s[13] += x3 * y;
    s[14] += x2 * y2;
    s[15] += x * y3;
    s[16] += y3 * y;
    s[17] += x2 * z;
    s[18] += xy * z;
    s[19] += y2 * z;
    if (trend->order >= 3) {
      double x4 = x3 * x, y4 = y3 * y;
      s[20] += x4 * x;
      s[21] += x4 * y;
      s[22] += x3 * y2;
      s[23] += x2 * y3;
      s[24] += x * y4;
      s[25] += y4 * y;
      s[26] += x4 * x2;
      s[27] += x4 * xy;
      s[28] += x4 * y2;
      s[29] += x3 * y3;
      s[30] += x2 * y4;
      s[31] += xy * y4;
      s[32] += y4 * y2;
      s[33] += x3 * z;
      s[34] += x2y * z;
      s[35] += xy2 * z;
      s[36] += y3 * z;
    }
  }
  FollowMean(trend);
}

int16_t sCoef_TR(TR *trend, double *out) {
  TRACE_FRAME();
  AssertTR(trend);
  Assert_SYS(out != nullptr);
  int32_t m = lTerms_TR(trend->order);
  if (trend->n == 0) {
    std::array<double, kMaxCoefficients_TR> zeros{};
    std::memcpy(trend->centred, zeros.data(), sizeof(trend->centred));
    Hold(trend, zeros.data(), m, out);
    return 0;
  }
  if (trend->held > 0) {
    std::memcpy(out, trend->coefficients, sizeof(double) * trend->held);
    return 0;
  }
  std::array<double, kMaxCoefficients_TR> solution{};
  if (trend->order == 0) {
    trend->centred[0] = trend->sums[0] / trend->n;
  } else {
    // Fewer points than terms leave the surface undetermined, whatever
    // the rounding of the sums makes of the equations.
    if (trend->n < m || Solve(trend, m) != 0) return 1;
  }
  PlainCoefficients(trend, m, solution.data());
  Hold(trend, solution.data(), m, out);
  return 0;
}

double rValue_TR(TR *trend, double x, double y) {
  AssertTR(trend);
  if (trend->held == 0) return kDoubleDummy;
  const double p = ((x - trend->x0) - trend->cx) / trend->sx, q = ((y - trend->y0) - trend->cy) / trend->sy;
  const double *c = trend->centred;
  double value = c[0];
  if (trend->order >= 1) value += c[1] * p + c[2] * q;
  if (trend->order >= 2) value += (c[3] * p + c[4] * q) * p + c[5] * q * q;
  if (trend->order >= 3) value += ((c[6] * p + c[7] * q) * p + c[8] * q * q) * p + c[9] * q * q * q;
  return trend->z0 + value;
}
