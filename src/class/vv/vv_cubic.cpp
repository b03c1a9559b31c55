// The cubic spline kernel: slopes at the data points from the tridiagonal
// system of a twice continuously differentiable spline, the end slopes
// those of the parabolas through the three end points; then one cubic per
// interval.  The data are read once, into a table of the intervals in plain
// memory that holds each interval's left point and cubic side by side, and
// the outputs are written interval by interval.
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "ap/ap.h"
#include "gs/gs.h"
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

// Data point i and the cubic of the interval it starts: on it
// y = y + u * (b + u * (c + u * d)), u = position - x.  The last point's b
// is the end slope; its c and d are the last spacing and segment slope.
struct Piece {
  double x, y, b, c, d;
};

// The table of the m >= 3 data points.  1 when a block of the data cannot
// be had.
int16_t CubicPieces(VVV *x, VVV *y, int32_t m, Piece *P) {
  // End slopes: derivatives of the parabolas through the end points.
  const double X0 = ReadVV(x, 0), X1 = ReadVV(x, 1), X2 = ReadVV(x, 2);
  const double Y0 = ReadVV(y, 0), Y1 = ReadVV(y, 1), Y2 = ReadVV(y, 2);
  const double Xl = ReadVV(x, m - 3), Xm = ReadVV(x, m - 2), Xn = ReadVV(x, m - 1);
  const double Yl = ReadVV(y, m - 3), Ym = ReadVV(y, m - 2), Yn = ReadVV(y, m - 1);
  Assert_SYS(X0 < X1 && X1 < X2 && Xl < Xm && Xm < Xn);
  const double first = (X2 - X0) * Y1 / ((X2 - X1) * (X1 - X0)) -
                       (X2 + X1 - 2 * X0) * Y0 / ((X1 - X0) * (X2 - X0)) - (X1 - X0) * Y2 / ((X2 - X1) * (X2 - X0));
  const double last = (2 * Xn - Xm - Xl) * Yn / ((Xn - Xl) * (Xn - Xm)) + (Xn - Xm) * Yl / ((Xn - Xl) * (Xm - Xl)) -
                      (Xn - Xl) * Ym / ((Xm - Xl) * (Xn - Xm));

  // Forward, as the data stream in: spacing h_j and segment slope s_j of
  // each new point j, then row i = j - 1 of the system,
  //   h_(i+1) b_(i-1) + 2 (h_i + h_(i+1)) b_i + h_i b_(i+1) = 3 (h_i s_(i+1) + h_(i+1) s_i),
  // eliminated at once without pivoting (the system is diagonally
  // dominant): b holds the reduced right-hand side, d the reduced diagonal.
  // Row 0 is b_0 = first (diagonal 1, no upper neighbour).  The diagonal
  // stays as computed (it is at least the spacings' sum, however small they
  // are); only right-hand sides are flushed.
  {
    DataStreamVV data(x, y, 0, m);
    double xp, yp, xi, yi;
    if (!data.Next(&xp, &yp)) return 1;
    P[0].x = xp;
    P[0].y = yp;
    P[0].b = first;
    P[0].d = 1;
    double hPrev = 0, hRow = 0, sRow = 0;  // h_(i-1), h_i, s_i of the pending row i
    for (int32_t j = 1; j < m; ++j) {
      if (!data.Next(&xi, &yi)) return 1;
      const double h = xi - xp;
      Assert_SYS(h > 0);
      const double s = (yi - yp) / h;
      P[j].x = xi;
      P[j].y = yi;
      if (j >= 2) {
        const int32_t i = j - 1;
        const double rhs = 3 * (hRow * s + h * sRow);
        const double diagonal = 2 * (hRow + h);
        const double f = h / P[i - 1].d;
        P[i].b = Flushed(rhs - f * P[i - 1].b);
        P[i].d = diagonal - f * hPrev;
      }
      hPrev = hRow;
      hRow = h;
      sRow = s;
      xp = xi;
      yp = yi;
    }
    P[m - 1].b = last;
    P[m - 1].c = hRow;
    P[m - 1].d = sRow;
  }
  // Backward: the slopes, and each interval's cubic once both its slopes
  // are known.
  for (int32_t i = m - 2; i >= 0; --i) {
    if (i >= 1) {
      // Row i's upper neighbour is weighted by h_i, the spacing left of i.
      Assert_SYS(P[i].d != 0);
      P[i].b = Flushed((P[i].b - P[i + 1].b * (P[i].x - P[i - 1].x)) / P[i].d);
    }
    const double h = P[i + 1].x - P[i].x;
    const double s = (P[i + 1].y - P[i].y) * (1 / h);
    const double q = P[i].b + P[i + 1].b - 2 * s;
    P[i].c = (s - P[i].b - q) * (1 / h);
    P[i].d = q / (h * h);
  }
  return 0;
}

using Table = std::unique_ptr<Piece[]>;

// A table for m points, or null with error 20301.
Table NewTable(VVV *x, int32_t m, const char *function) {
  Table table(new (std::nothrow) Piece[static_cast<size_t>(m)]);
  if (!table) RegistErr_AP(hGethAP_VV(hGetVV_VVV(x)), 20301, function);
  return table;
}

}  // namespace

int16_t sCubicCoefVV(VVV *x, VVV *y, VVV *b, VVV *c, VVV *d) {
  TRACE_FRAME();
  Assert_SYS(x != nullptr && y != nullptr && b != nullptr && c != nullptr && d != nullptr);
  const int32_t m = Len_VV(hGetVV_VVV(x));
  Assert_SYS(m >= 3 && Len_VV(hGetVV_VVV(y)) == m);
  Assert_SYS(Len_VV(hGetVV_VVV(b)) >= m && Len_VV(hGetVV_VVV(c)) >= m && Len_VV(hGetVV_VVV(d)) >= m);
  Table table = NewTable(x, m, "sCubicCoefVV");
  if (!table) return 1;
  if (CubicPieces(x, y, m, table.get()) != 0) return 1;
  double *B = Array(b), *C = Array(c), *D = Array(d);
  for (int32_t i = 0; i < m; ++i) {
    B[i] = table[i].b;
    C[i] = table[i].c;
    D[i] = table[i].d;
  }
  return 0;
}

namespace {

// Writes the outputs interval by interval.  Output k lies at
// P(k) = k * dx + x0, which never decreases with k.  The interval a moves
// on at the first output beyond its right point, and at once further past
// every right point that output lies within t of; the last interval never
// ends.  The output where the interval ends is found from its right point
// by an estimate that exact comparisons of P settle, so the loop over an
// interval's outputs holds no search and no branch but its own end.
struct CubicIntervals {
  const Piece *piece;
  int32_t m;
  int32_t n;
  double x0, dx, inverse;  // inverse = 1 / dx, only for estimates
  double t, reach, gap;
  int32_t inFirst, inEnd;  // the outputs in range: [inFirst, inEnd)
  int32_t a;               // the current interval
  int32_t end;             // the output at which it ends (n: not before the last output)
  bool wide;
  bool failed = false;  // never set: the table holds all the data

  double P(int32_t k) const { return k * dx + x0; }

  // The first output k in [0, n] with above(k), n when none is; above
  // must hold from some k on.  The estimate starts the search: a gallop
  // from there brackets the answer, and halving settles it.
  template <typename Above>
  int32_t First(double estimate, Above above) const {
    int64_t k;
    if (!(estimate < n)) {
      k = n;
    } else if (!(estimate > 0)) {
      k = 0;
    } else {
      k = static_cast<int64_t>(estimate);
    }
    auto at = [&](int64_t i) { return i >= n || above(static_cast<int32_t>(i)); };
    int64_t lowFalse, highTrue;  // !at(lowFalse) (or -1), at(highTrue)
    if (at(k)) {
      highTrue = k;
      int64_t step = 1;
      for (;;) {
        lowFalse = highTrue - step;
        if (lowFalse < 0) {
          lowFalse = -1;
          break;
        }
        if (!at(lowFalse)) break;
        highTrue = lowFalse;
        step *= 2;
      }
    } else {
      lowFalse = k;
      int64_t step = 1;
      for (;;) {
        highTrue = lowFalse + step;
        if (highTrue >= n) {
          highTrue = n;
          break;
        }
        if (at(highTrue)) break;
        lowFalse = highTrue;
        step *= 2;
      }
    }
    while (highTrue - lowFalse > 1) {
      const int64_t mid = lowFalse + (highTrue - lowFalse) / 2;
      if (at(mid))
        highTrue = mid;
      else
        lowFalse = mid;
    }
    return static_cast<int32_t>(highTrue);
  }

  // The first output beyond v.
  int32_t FirstBeyond(double v) const {
    return First((v - x0) * inverse, [this, v](int32_t k) { return P(k) > v; });
  }

  // Sets end for interval a; entered says at which output a was entered by
  // moving on (-1: it is the first interval).
  void FindEnd(int32_t entered) {
    if (a + 2 >= m) {
      end = n;
      return;
    }
    const double right = piece[a + 1].x;
    if (entered >= 0 && P(entered) > right - t) {
      end = entered;
      return;
    }
    end = FirstBeyond(right);
    if (entered >= 0 && end < entered) end = entered;
  }

  void Enter(int32_t interval, int32_t entered) {
    a = interval;
    wide = gap > 0 && piece[a + 1].x - piece[a].x > gap;
    FindEnd(entered);
  }

  // Outputs k, k + 1, ... of interval a into to[0..count-1].
  void Evaluate(double *to, int32_t k, int32_t count) const {
    const Piece p = piece[a];
    if (!wide) {
      for (int32_t i = 0; i < count; ++i) {
        const double u = P(k + i) - p.x;
        to[i] = p.y + u * (p.b + u * (p.c + u * p.d));
      }
      return;
    }
    const double r = reach, right = piece[a + 1].x;
    for (int32_t i = 0; i < count; ++i) {
      const double at = P(k + i);
      const double u = at - p.x;
      to[i] = u > r && std::fabs(right - at) > r ? GS_R8DM : p.y + u * (p.b + u * (p.c + u * p.d));
    }
  }

  void Run(double *out, int32_t count, int32_t first, double, double) {
    const int32_t stop = first + count;
    int32_t k = first;
    for (; k < stop && k < inFirst; ++k) out[k - first] = GS_R8DM;
    const int32_t inStop = stop < inEnd ? stop : inEnd;
    while (k < inStop) {
      if (end <= k) {
        // Interval a ends at output k: move on past every right point that
        // k lies beyond or within t of.
        Enter(a + 1, k);
        continue;
      }
      const int32_t upTo = end < inStop ? end : inStop;
      Evaluate(out + (k - first), k, upTo - k);
      k = upTo;
    }
    for (; k < stop; ++k) out[k - first] = GS_R8DM;
  }
};

}  // namespace

int16_t sCubicVV(VVV *x, VVV *y, VVV *out, int32_t n, double x0, double dx, double gap, double ext) {
  TRACE_FRAME();
  const int32_t m = KernelDataLengthVV(x, y, out, n);
  if (m < 3) return sLinearVV(x, y, out, n, x0, dx, gap, ext);
  Table table = NewTable(x, m, "sCubicVV");
  if (!table) return 1;
  if (CubicPieces(x, y, m, table.get()) != 0) return 1;
  const Piece *piece = table.get();
  CubicIntervals c;
  c.piece = piece;
  c.m = m;
  c.n = n;
  c.x0 = x0;
  c.dx = dx;
  c.inverse = 1 / dx;
  const double e = ext * 1.0001;
  c.t = dx * 1e-06;
  c.reach = e + c.t;
  c.gap = gap;
  const double low = piece[0].x - e - c.t;
  const double high = piece[m - 1].x + e + c.t;
  c.inFirst = c.First((low - x0) * c.inverse, [&c, low](int32_t k) { return !(c.P(k) < low); });
  c.inEnd = c.First((high - x0) * c.inverse, [&c, high](int32_t k) { return c.P(k) > high; });
  if (c.inEnd < c.inFirst) c.inEnd = c.inFirst;
  // The first interval: the one whose right point is the first above x0.
  const Piece *above = piece;
  int32_t count = m;
  while (count > 0) {
    const int32_t half = count / 2;
    if (!(above[half].x > x0)) {
      above += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  const auto i = static_cast<int32_t>(above - piece);
  c.Enter(i == m ? m - 2 : (i == 0 ? 0 : i - 1), -1);
  return WriteOutputsVV(out, n, x0, dx, &c);
}
