// The linear and nearest-value kernels of sSpline_VV and the frame they
// share with the spline kernels: range with extension, first interval by
// one scan, advance point by point, wide-interval rule.
#include "vv/vv_kernel.h"

#include <cstdint>

#include "gs/gs.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_kernel_local.h"
#include "vv/vvv.h"

int32_t KernelDataLengthVV(VVV *x, VVV *y, VVV *out, int32_t n) {
  Assert_SYS(x != nullptr && y != nullptr && out != nullptr && n >= 0);
  VV *xv = hGetVV_VVV(x);
  VV *yv = hGetVV_VVV(y);
  VV *ov = hGetVV_VVV(out);
  Assert_SYS(sEType_VV(xv) == kDouble_GS && sEType_VV(yv) == kDouble_GS && sEType_VV(ov) == kDouble_GS);
  int32_t m = Len_VV(xv);
  Assert_SYS(m >= 1 && Len_VV(yv) == m && Len_VV(ov) >= n);
  return m;
}

int32_t FirstAboveVV(VVV *x, int32_t m, double x0) {
  sStartNext_VVV(x, 0, 0);
  int32_t found = -1;
  for (int32_t i = 0; i < m; ++i) {
    const auto *v = static_cast<const double *>(pNext_VVV(x));
    if (!v) break;
    if (*v > x0) {
      found = i;
      break;
    }
  }
  EndNext_VVV(x);
  return found;
}

double ReadVV(VVV *cursor, int32_t index) {
  const auto *v = static_cast<const double *>(pPtr_VVV(cursor, index));
  return v ? *v : GS_R8DM;
}

namespace {

template <bool kLinear>
struct Segments {
  DataStreamVV *data;
  double low, high;  // range, tolerance included
  double step;       // dx + E: the spacing of the artificial points past the data
  double widest;     // an interval wider than this is wide (gap > 0)
  double reach;      // E + t
  bool gapRule;
  double xa, ya, xb, yb, slope;
  bool wide;
  bool failed = false;

  // Moves the interval on until it ends at or beyond p.
  void Advance(double p) {
    do {
      xa = xb;
      ya = yb;
      if (data->More()) {
        if (!data->Next(&xb, &yb)) {
          failed = true;
          xb = p;
          break;
        }
        if constexpr (kLinear) {
          Assert_SYS(xb > xa);
          slope = (yb - ya) / (xb - xa);
        }
      } else {
        // Past the data: one artificial point dx + E further on.  It always
        // reaches past the range's end, unless the step is lost in rounding:
        // then the position itself ends the interval.
        xb = xb + step;
        if constexpr (kLinear) yb = yb + slope * step;
        if (!(xb >= p)) xb = p;
      }
    } while (xb < p);
    wide = gapRule && xb - xa > widest;
  }

  // The interval's state lives in locals for the run and goes back to the
  // record around an advance.
  void Run(double *out, int32_t count, int32_t first, double x0, double dx) {
    // Everything the loop reads is held in locals: the stores to out could
    // otherwise alias the record.
    const double lo = low, hi = high, r = reach;
    double la = xa, lya = ya, lb = xb, lyb = yb, ls = slope;
    bool lw = wide;
    for (int32_t i = 0; i < count; ++i) {
      const double p = (first + i) * dx + x0;
      if (p < lo || p > hi) {
        out[i] = GS_R8DM;
        continue;
      }
      if (lb < p) {
        xa = la, ya = lya, xb = lb, yb = lyb, slope = ls;
        Advance(p);
        la = xa, lya = ya, lb = xb, lyb = yb, ls = slope, lw = wide;
      }
      if (lw && p - la > r && lb - p > r) {
        out[i] = GS_R8DM;
      } else if constexpr (kLinear) {
        out[i] = (p - la) * ls + lya;
      } else {
        out[i] = (p - la) < (lb - p) ? lya : lyb;
      }
    }
    xa = la, ya = lya, xb = lb, yb = lyb, slope = ls, wide = lw;
  }
};

template <bool kLinear>
int16_t Kernel(VVV *x, VVV *y, VVV *out, int32_t n, double x0, double dx, double gap, double ext) {
  const int32_t m = KernelDataLengthVV(x, y, out, n);
  const double e = ext * 1.0001;
  const double t = kLinear ? dx * 0.001 : 0.0;
  Segments<kLinear> s;
  s.low = ReadVV(x, 0) - e - t;
  s.high = ReadVV(x, m - 1) + e + t;
  s.step = dx + e;
  s.widest = kLinear ? gap + t : gap;
  s.reach = e + t;
  s.gapRule = gap > 0;
  // First interval: the one whose right point is the first above x0.
  int32_t next;
  if (m == 1) {
    s.xa = s.xb = ReadVV(x, 0);
    s.ya = s.yb = ReadVV(y, 0);
    s.slope = 0;
    next = 1;
  } else {
    int32_t i = FirstAboveVV(x, m, x0);
    int32_t right = i < 0 ? m - 1 : (i == 0 ? 1 : i);
    s.xa = ReadVV(x, right - 1);
    s.ya = ReadVV(y, right - 1);
    s.xb = ReadVV(x, right);
    s.yb = ReadVV(y, right);
    Assert_SYS(!kLinear || s.xb > s.xa);
    s.slope = (s.yb - s.ya) / (s.xb - s.xa);
    next = right + 1;
  }
  s.wide = s.gapRule && s.xb - s.xa > s.widest;
  DataStreamVV data(x, y, next, m);
  s.data = &data;
  return WriteOutputsVV(out, n, x0, dx, &s);
}

}  // namespace

int16_t sLinearVV(VVV *x, VVV *y, VVV *out, int32_t n, double x0, double dx, double gap, double ext) {
  TRACE_FRAME();
  return Kernel<true>(x, y, out, n, x0, dx, gap, ext);
}

int16_t sNearestVV(VVV *x, VVV *y, VVV *out, int32_t n, double x0, double dx, double gap, double ext) {
  TRACE_FRAME();
  return Kernel<false>(x, y, out, n, x0, dx, gap, ext);
}
