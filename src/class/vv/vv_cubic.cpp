// The cubic spline kernel: slopes at the data points from the tridiagonal
// system of a twice continuously differentiable spline, the end slopes
// those of the parabolas through the three end points; then one cubic per
// interval, evaluated by streaming through the data once.
#include <cmath>
#include <cstdint>

#include "ap/ap.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_kernel.h"
#include "vv/vv_kernel_local.h"
#include "vv/vvv.h"

namespace {

// Right-hand sides and slopes this small are taken as exact zeros.
constexpr double kFlush = 1e-32;

inline double Flushed(double v) { return std::fabs(v) < kFlush ? 0.0 : v; }

double *Array(VVV *cursor) {
  auto *data = static_cast<double *>(pGetMemory_VV(hGetVV_VVV(cursor)));
  Assert_SYS(data != nullptr);
  return data;
}

// The coefficients of the m data points into B, C and D (m elements each).
int16_t CubicCoefficients(VVV *x, VVV *y, int32_t m, double *B, double *C, double *D) {
  // End slopes: derivatives of the parabolas through the end points.
  const double X0 = ReadVV(x, 0), X1 = ReadVV(x, 1), X2 = ReadVV(x, 2);
  const double Y0 = ReadVV(y, 0), Y1 = ReadVV(y, 1), Y2 = ReadVV(y, 2);
  const double Xl = ReadVV(x, m - 3), Xm = ReadVV(x, m - 2), Xn = ReadVV(x, m - 1);
  const double Yl = ReadVV(y, m - 3), Ym = ReadVV(y, m - 2), Yn = ReadVV(y, m - 1);
  Assert_SYS(X0 < X1 && X1 < X2 && Xl < Xm && Xm < Xn);
  B[0] = (X2 - X0) * Y1 / ((X2 - X1) * (X1 - X0)) - (X2 + X1 - 2 * X0) * Y0 / ((X1 - X0) * (X2 - X0)) -
         (X1 - X0) * Y2 / ((X2 - X1) * (X2 - X0));
  B[m - 1] = (2 * Xn - Xm - Xl) * Yn / ((Xn - Xl) * (Xn - Xm)) + (Xn - Xm) * Yl / ((Xn - Xl) * (Xm - Xl)) -
             (Xn - Xl) * Ym / ((Xm - Xl) * (Xn - Xm));
  C[0] = 0;
  D[0] = 1;

  // Spacings h_i into C[i] and segment slopes s_i into D[i], i = 1..m-1.
  {
    DataStreamVV data(x, y, 0, m);
    double xp, yp, xi, yi;
    if (!data.Next(&xp, &yp)) return 1;
    for (int32_t i = 1; i < m; ++i) {
      if (!data.Next(&xi, &yi)) return 1;
      C[i] = xi - xp;
      Assert_SYS(C[i] > 0);
      D[i] = (yi - yp) / C[i];
      xp = xi;
      yp = yi;
    }
  }
  // Rows 1..m-2: h_(i+1) b_(i-1) + 2 (h_i + h_(i+1)) b_i + h_i b_(i+1)
  // = 3 (h_i s_(i+1) + h_(i+1) s_i); the diagonal replaces s_i, which no
  // later row needs.
  for (int32_t i = 1; i < m - 1; ++i) {
    B[i] = 3 * (C[i] * D[i + 1] + C[i + 1] * D[i]);
    D[i] = 2 * (C[i] + C[i + 1]);
  }
  // Elimination without pivoting: the system is diagonally dominant.  The
  // diagonal stays as computed (it is at least the spacings' sum, however
  // small they are); only right-hand sides are flushed.
  for (int32_t i = 1; i < m - 1; ++i) {
    double f = C[i + 1] / D[i - 1];
    B[i] = Flushed(B[i] - f * B[i - 1]);
    D[i] = D[i] - f * C[i - 1];
  }
  for (int32_t i = m - 2; i >= 1; --i) {
    Assert_SYS(D[i] != 0);
    B[i] = Flushed((B[i] - B[i + 1] * C[i]) / D[i]);
  }
  // One cubic per interval.
  {
    DataStreamVV data(x, y, 0, m);
    double xp, yp, xi, yi;
    if (!data.Next(&xp, &yp)) return 1;
    for (int32_t i = 0; i < m - 1; ++i) {
      if (!data.Next(&xi, &yi)) return 1;
      double h = xi - xp;
      double s = (yi - yp) * (1 / h);
      double q = B[i] + B[i + 1] - 2 * s;
      C[i] = (s - B[i] - q) * (1 / h);
      D[i] = q / (h * h);
      xp = xi;
      yp = yi;
    }
  }
  return 0;
}

}  // namespace

int16_t sCubicCoefVV(VVV *x, VVV *y, VVV *b, VVV *c, VVV *d) {
  TRACE_FRAME();
  Assert_SYS(x != nullptr && y != nullptr && b != nullptr && c != nullptr && d != nullptr);
  const int32_t m = Len_VV(hGetVV_VVV(x));
  Assert_SYS(m >= 3 && Len_VV(hGetVV_VVV(y)) == m);
  Assert_SYS(Len_VV(hGetVV_VVV(b)) >= m && Len_VV(hGetVV_VVV(c)) >= m && Len_VV(hGetVV_VVV(d)) >= m);
  return CubicCoefficients(x, y, m, Array(b), Array(c), Array(d));
}

namespace {

// Evaluates the interval's cubic, moving on as positions pass its end.
struct CubicIntervals {
  const double *B, *C, *D;
  DataStreamVV *data;
  double low, high, t, reach, gap;
  double xa, ya, xb, yb;  // the interval's ends (yb only to become ya)
  int32_t a;              // index of the interval's left point
  bool wide;
  bool failed = false;

  void Advance(double p) {
    do {
      double xn, yn;
      if (!data->Next(&xn, &yn)) {
        failed = true;
        return;
      }
      xa = xb;
      ya = yb;
      xb = xn;
      yb = yn;
      ++a;
    } while (data->More() && p > xb - t);
    if (gap > 0) wide = xb - xa > gap;
  }

  void Run(double *out, int32_t count, int32_t first, double x0, double dx) {
    // Everything the loop reads is held in locals: the stores to out could
    // otherwise alias the record.
    const double *const b = B, *const c = C, *const d = D;
    const double lo = low, hi = high, r = reach;
    double la = xa, lya = ya, lb = xb;
    int32_t at = a;
    bool lw = wide;
    for (int32_t i = 0; i < count; ++i) {
      const double p = (first + i) * dx + x0;
      if (p < lo || p > hi) {
        out[i] = GS_R8DM;
        continue;
      }
      if (p > lb && data->More()) {
        xa = la, ya = lya, xb = lb, a = at, wide = lw;
        Advance(p);
        if (failed) {
          out[i] = GS_R8DM;
          return;
        }
        la = xa, lya = ya, lb = xb, at = a, lw = wide;
      }
      double u = p - la;
      if (lw && u > r && std::fabs(lb - p) > r) {
        out[i] = GS_R8DM;
      } else {
        out[i] = lya + u * (b[at] + u * (c[at] + u * d[at]));
      }
    }
    xa = la, ya = lya, xb = lb, a = at, wide = lw;
  }
};

}  // namespace

int16_t sCubicVV(VVV *x, VVV *y, VVV *out, int32_t n, double x0, double dx, double gap, double ext) {
  TRACE_FRAME();
  const int32_t m = KernelDataLengthVV(x, y, out, n);
  if (m < 3) return sLinearVV(x, y, out, n, x0, dx, gap, ext);
  AP *ap = hGethAP_VV(hGetVV_VVV(x));
  // The coefficients live in one plain block of the pool for the call: no
  // vector of their own, so nothing is mapped or unmapped per call.
  const int64_t bytes = int64_t{3} * m * static_cast<int64_t>(sizeof(double));
  if (bytes > 0x7FFFFFFF) {
    RegistErr_AP(ap, 20301, "sCubicVV");
    return 1;
  }
  MP *pool = hGethMP_AP(ap);
  auto *work = static_cast<double *>(IAlloc_MP(pool, static_cast<int32_t>(bytes), "sCubicVV", __FILE__, __LINE__, 0));
  if (!work) return 1;
  int16_t status = CubicCoefficients(x, y, m, work, work + m, work + 2 * static_cast<size_t>(m));
  if (status == 0) {
    CubicIntervals c;
    c.B = work;
    c.C = work + m;
    c.D = work + 2 * static_cast<size_t>(m);
    const double e = ext * 1.0001;
    c.t = dx * 1e-06;
    c.low = ReadVV(x, 0) - e - c.t;
    c.high = ReadVV(x, m - 1) + e + c.t;
    c.reach = e + c.t;
    c.gap = gap;
    int32_t i = FirstAboveVV(x, m, x0);
    c.a = i < 0 ? m - 2 : (i == 0 ? 0 : i - 1);
    c.xa = ReadVV(x, c.a);
    c.ya = ReadVV(y, c.a);
    c.xb = ReadVV(x, c.a + 1);
    c.yb = ReadVV(y, c.a + 1);
    c.wide = gap > 0 && c.xb - c.xa > gap;
    DataStreamVV data(x, y, c.a + 2, m);
    c.data = &data;
    status = WriteOutputsVV(out, n, x0, dx, &c);
  }
  Free_MP(pool, work);
  return status;
}
