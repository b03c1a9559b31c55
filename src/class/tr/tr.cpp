// Trend surfaces: running sums of the normal equations and their solve.
#include "tr/tr.h"

#include <array>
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
  // Sum z; then x, y, x2, xy, y2, xz, yz (order 1 and above); then x3, x2y,
  // xy2, y3, x4, x3y, x2y2, xy3, y4, x2z, xyz, y2z (order 2 and above); then
  // x5 .. y5, x6 .. y6, x3z, x2yz, xy2z, y3z (order 3).
  double sums[kSums_TR];
  uint32_t tag;
};

namespace {

constexpr double kDoubleDummy = -1.0e32;
constexpr double kFloatDummy = static_cast<double>(-1.0e32f);

void AssertTR(const TR *trend) { AssertTag_SYS(trend, kTag_TR); }

// The index in the sums of the moment x^a y^b (0 < a + b <= 6), and of
// x^a y^b z (a + b <= 3).  Index -1 stands for the point count.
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

void Hold(TR *trend, const double *values, int32_t m, double *out) {
  std::memcpy(trend->coefficients, values, sizeof(double) * m);
  std::memcpy(out, values, sizeof(double) * m);
  trend->held = m;
}

// Solves the normal equations of orders 1 to 3 in two 10 x 10 work
// matrices: 0 with the solution in solution, else 1.
int16_t Solve(TR *trend, int32_t m, double *solution) {
  AP *ap = trend->ap;
  double **a = Alloc_Matrix_GU(ap, kMaxCoefficients_TR, kMaxCoefficients_TR);
  double **b = Alloc_Matrix_GU(ap, kMaxCoefficients_TR, kMaxCoefficients_TR);
  int16_t status = 1;
  if (a && b) {
    std::memset(a[0], 0, sizeof(double) * kMaxCoefficients_TR * kMaxCoefficients_TR);
    std::memset(b[0], 0, sizeof(double) * kMaxCoefficients_TR * kMaxCoefficients_TR);
    const double *s = trend->sums;
    for (int32_t i = 0; i < m; ++i) {
      for (int32_t j = i; j < m; ++j) {
        int index = kMoment[kTermX[i] + kTermX[j]][kTermY[i] + kTermY[j]];
        a[i][j] = index < 0 ? static_cast<double>(trend->n) : s[index];
      }
      for (int32_t j = 0; j < i; ++j) a[i][j] = a[j][i];
      b[i][0] = s[kMomentZ[kTermX[i]][kTermY[i]]];
    }
    if (sGaussj_GU(ap, a, static_cast<int16_t>(m), b, 1) == 0) {
      for (int32_t i = 0; i < m; ++i) solution[i] = b[i][0];
      status = 0;
    }
  }
  if (b) Free_Matrix_GU(ap, b);
  if (a) Free_Matrix_GU(ap, a);
  return status;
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
  double *s = trend->sums;
  ++trend->n;
  s[0] += z;
  if (trend->order < 1) return;
  double x2 = x * x, xy = x * y, y2 = y * y;
  s[1] += x;
  s[2] += y;
  s[3] += x2;
  s[4] += xy;
  s[5] += y2;
  s[6] += x * z;
  s[7] += y * z;
  if (trend->order < 2) return;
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
  if (trend->order < 3) return;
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

int16_t sCoef_TR(TR *trend, double *out) {
  TRACE_FRAME();
  AssertTR(trend);
  Assert_SYS(out != nullptr);
  int32_t m = lTerms_TR(trend->order);
  if (trend->n == 0) {
    std::array<double, kMaxCoefficients_TR> zeros{};
    Hold(trend, zeros.data(), m, out);
    return 0;
  }
  if (trend->held > 0) {
    std::memcpy(out, trend->coefficients, sizeof(double) * trend->held);
    return 0;
  }
  std::array<double, kMaxCoefficients_TR> solution{};
  if (trend->order == 0) {
    solution[0] = trend->sums[0] / trend->n;
  } else if (Solve(trend, m, solution.data()) != 0) {
    return 1;
  }
  Hold(trend, solution.data(), m, out);
  return 0;
}
