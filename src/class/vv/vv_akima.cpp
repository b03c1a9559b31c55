// Akima's spline kernel: a six-point window streams through the data; past
// either end the data continue through added points spaced like the end
// segment whose increments of Y halve, so the curve flattens out.
#include <cmath>
#include <cstdint>

#include "gs/gs.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_kernel.h"
#include "vv/vv_kernel_local.h"
#include "vv/vvv.h"

namespace {

// The window: current interval (X[0], X[1]) with the slopes m[j] of the
// segments ending at X[j], w[j] = |m[j] - m[j-1]|, h[j] = X[j+1] - X[j],
// and the interval's cubic Y[0] + u * (T + u * (P2 + u * P3)).
struct AK {
  double w[4];
  double m[4];
  double h[3];
  double X[4];
  double Y[4];
  double T;
  double P2;
  double P3;
};

// Differences of neighbouring slopes up to this sum give the plain average.
constexpr double kFlatSlopes = 0.01;

double AkimaSlope(double wBefore, double wAfter, double mBefore, double mAfter) {
  double sum = wBefore + wAfter;
  if (sum > kFlatSlopes) return (wAfter * mBefore + wBefore * mAfter) / sum;
  return (mBefore + mAfter) / 2;
}

void NextAK(AK *ak, double x, double y) {
  Assert_SYS(x > ak->X[3]);
  for (int j = 0; j < 3; ++j) {
    ak->X[j] = ak->X[j + 1];
    ak->Y[j] = ak->Y[j + 1];
    ak->m[j] = ak->m[j + 1];
    ak->w[j] = ak->w[j + 1];
  }
  ak->X[3] = x;
  ak->Y[3] = y;
  ak->h[0] = ak->h[1];
  ak->h[1] = ak->h[2];
  ak->h[2] = x - ak->X[2];
  ak->m[3] = (y - ak->Y[2]) / ak->h[2];
  ak->w[3] = std::fabs(ak->m[3] - ak->m[2]);
  Assert_SYS(ak->h[0] > 0);
  double t1 = AkimaSlope(ak->w[0], ak->w[2], ak->m[0], ak->m[1]);
  double t2 = AkimaSlope(ak->w[1], ak->w[3], ak->m[1], ak->m[2]);
  ak->T = t1;
  ak->P2 = (3 * ak->m[1] - 2 * t1 - t2) / ak->h[0];
  ak->P3 = (t1 + t2 - 2 * ak->m[1]) / (ak->h[0] * ak->h[0]);
}

// The point after (px[-2], py[-2]), (px[-1], py[-1]).
void explus(double *px, double *py) {
  double xp = px[-2], xq = px[-1], yp = py[-2], yq = py[-1];
  Assert_SYS(xp != GS_R8DM && xq != GS_R8DM && yp != GS_R8DM && yq != GS_R8DM && xq != xp);
  px[0] = xq + (xq - xp);
  py[0] = yq + (yq - yp) * 0.5;
}

// The point before (px[1], py[1]), (px[2], py[2]).
void exminus(double *px, double *py) {
  double xq = px[1], xr = px[2], yq = py[1], yr = py[2];
  Assert_SYS(xq != GS_R8DM && xr != GS_R8DM && yq != GS_R8DM && yr != GS_R8DM && xq != xr);
  px[0] = xq - (xr - xq);
  py[0] = yq - (yr - yq) * 0.5;
}

}  // namespace

namespace {

// Evaluates the window's cubic, moving the window on as positions pass its
// interval.
struct AkimaWindow {
  AK ak{};
  DataStreamVV *data;
  double low, high, e, gap;
  bool failed = false;

  // Moves the window on until its interval ends at or beyond p.  True
  // when the curve has settled there, with its value.
  bool Move(double p, double *settled) {
    while (p > ak.X[1]) {
      if (data->More()) {
        double xn, yn;
        if (!data->Next(&xn, &yn)) {
          failed = true;
          return false;
        }
        NextAK(&ak, xn, yn);
        continue;
      }
      // Once the window lies on added points whose slopes have all become
      // 0 the curve is flat for good, and once they stopped being finite it
      // is not a number for good: the window need not walk there point by
      // point.
      double slopes = ak.m[0] + ak.m[1] + ak.m[2] + ak.m[3];
      if (!std::isfinite(slopes) || !std::isfinite(ak.Y[0])) {
        *settled = std::nan("");
        return true;
      }
      if (ak.m[0] == 0 && ak.m[1] == 0 && ak.m[2] == 0 && ak.m[3] == 0) {
        *settled = ak.Y[0];
        return true;
      }
      double added = ak.X[3] + ak.h[2];
      if (!(added > ak.X[3])) break;  // the spacing is lost in rounding: stay on this interval
      NextAK(&ak, added, ak.Y[3] + 0.5 * ak.m[3] * ak.h[2]);
    }
    return false;
  }

  void Run(double *out, int32_t count, int32_t first, double x0, double dx) {
    // Everything the loop reads is held in locals: the stores to out could
    // otherwise alias the record.
    const double lo = low, hi = high, reach = e, widest = gap;
    double xa = ak.X[0], xb = ak.X[1], ya = ak.Y[0], t = ak.T, p2 = ak.P2, p3 = ak.P3;
    bool wide = widest > 0 && xb - xa > widest;
    for (int32_t i = 0; i < count; ++i) {
      const double p = (first + i) * dx + x0;
      if (p < lo || p > hi) {
        out[i] = GS_R8DM;
        continue;
      }
      if (p > xb) {
        double settled;
        bool flat = Move(p, &settled);
        if (failed) {
          out[i] = GS_R8DM;
          return;
        }
        xa = ak.X[0], xb = ak.X[1], ya = ak.Y[0], t = ak.T, p2 = ak.P2, p3 = ak.P3;
        wide = widest > 0 && xb - xa > widest;
        if (flat) {
          out[i] = settled;
          continue;
        }
      }
      if (wide && p - xa > reach && xb - p > reach) {
        out[i] = GS_R8DM;
        continue;
      }
      double u = p - xa;
      out[i] = ya + u * (t + u * (p2 + u * p3));
    }
  }
};

}  // namespace

int16_t sAkimaVV(VVV *x, VVV *y, VVV *out, int32_t n, double x0, double dx, double gap, double ext) {
  TRACE_FRAME();
  int32_t m = KernelDataLengthVV(x, y, out, n);
  if (m < 3) return sLinearVV(x, y, out, n, x0, dx, gap, ext);
  AkimaWindow window;
  window.e = ext * 1.0001;
  window.low = ReadVV(x, 0) - window.e;
  window.high = ReadVV(x, m - 1) + window.e;
  window.gap = gap;

  // Six points round the first interval, the missing ones added.
  int32_t i = FirstAboveVV(x, m, x0);
  int32_t s = i >= 0 ? i - 3 : m - 4;
  double wx[6], wy[6];
  for (int j = 0; j < 6; ++j) {
    int32_t index = s + j;
    bool inside = index >= 0 && index < m;
    wx[j] = inside ? ReadVV(x, index) : GS_R8DM;
    wy[j] = inside ? ReadVV(y, index) : GS_R8DM;
  }
  for (int j = 2; j >= 0; --j)
    if (s + j < 0) exminus(wx + j, wy + j);
  for (int j = 4; j < 6; ++j)
    if (s + j >= m) explus(wx + j, wy + j);

  AK &ak = window.ak;
  for (int j = 1; j < 4; ++j) {
    ak.X[j] = wx[j + 1];
    ak.Y[j] = wy[j + 1];
  }
  ak.h[1] = wx[3] - wx[2];
  ak.h[2] = wx[4] - wx[3];
  for (int j = 0; j < 4; ++j) ak.m[j] = (wy[j + 1] - wy[j]) / (wx[j + 1] - wx[j]);
  for (int j = 1; j < 4; ++j) ak.w[j] = std::fabs(ak.m[j] - ak.m[j - 1]);
  NextAK(&ak, wx[5], wy[5]);

  DataStreamVV data(x, y, s + 6, m);
  window.data = &data;
  return WriteOutputsVV(out, n, x0, dx, &window);
}
