// Gap filling by linear prediction.  Every gap is predicted forwards from
// the run on its left and backwards from the run on its right with
// prediction-error filters estimated by Burg's maximum-entropy method on
// the detrended end of each run; the two predictions are blended across
// the gap.  Predictions die away over a few filter lengths while the run's
// trend carries on with a slope that levels off.  Short gaps and short
// filters roll between the neighbouring values instead.
//
// Positions in the gap search and the fillers are 1-based and circular:
// after position n comes position 1.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_interp.h"
#include "vv/vv_kernel.h"
#include "vv/vv_local.h"
#include "vv/vvv.h"

namespace {

// Largest filter length and number of known points: four arrays of this
// many doubles make the 8192-byte work buffer.
constexpr int32_t kMaxFilter = 256;
constexpr int32_t kBufferBytes = 4 * kMaxFilter * static_cast<int32_t>(sizeof(double));

// The work vector by 1-based circular position, through its write cursor.
// A block that cannot be had marks the work as failed; reads then give 0
// and writes go nowhere.
struct Work {
  VV *vv;
  VVV *cursor;
  int32_t n;
  bool failed;
  double scratch;

  double *At(int32_t position) {
    auto p = static_cast<int32_t>(((int64_t{position} - 1) % n + n) % n);
    auto *element = static_cast<double *>(pPtr_VVV(cursor, p));
    if (element) return element;
    failed = true;
    scratch = 0;
    return &scratch;
  }
  double Get(int32_t position) { return *At(position); }
  void Set(int32_t position, double value) { *At(position) = value; }
};

// One series of a filler: logically n long, as the gap's runs and the gap
// itself can reach, but only as much of it is held as the filler touches.
struct Series {
  double *data = nullptr;
  int32_t length = 0;  // logical length
  int32_t held = 0;
  MP *pool = nullptr;

  bool Make(AP *ap, MP *mp, int32_t n, int64_t needed) {
    pool = mp;
    length = n;
    held = static_cast<int32_t>(needed < n ? needed : n);
    int64_t bytes = int64_t{held} * static_cast<int64_t>(sizeof(double));
    if (bytes > 0x7FFFFFFF) {
      RegistErr_AP(ap, 20301, "sPredict_VV");
      return false;
    }
    data = static_cast<double *>(IAlloc_MP(mp, static_cast<int32_t>(bytes), "sPredict_VV", __FILE__, __LINE__, 0));
    if (data) std::memset(data, 0, static_cast<size_t>(held) * sizeof(double));
    return data != nullptr;
  }
  ~Series() {
    if (data) Free_MP(pool, data);
  }
  double &operator[](int32_t i) {
    Assert_SYS(i >= 0 && i < held);
    return data[i];
  }
};

// The filler parameters after defaults and limits.
struct Params {
  int32_t filter;  // filter length in use
  int32_t points;
  int32_t limit;
  int16_t roll;
  int16_t edge;
  double fill;
};

// Writes a roll-off of count points from a to b into s[0..count-1]; 20339
// when the series is shorter.
int16_t sRoll1PredVV(AP *ap, Series &s, int32_t count, double a, double b, int16_t roll) {
  if (s.length < count) {
    RegistErr_AP(ap, 20339, "sRoll1PredVV");
    SetParmL_AP(ap, "%2", s.length);
    SetParmL_AP(ap, "%3", count);
    return 1;
  }
  if (count < 1) return 0;
  s[0] = a;
  for (int32_t i = 1; i < count - 1; ++i) {
    double di = i;
    if (roll == 1) {
      s[i] = a + di * (b - a) / (count - 1);
    } else {
      double rest = static_cast<double>(count - 1 - i);
      s[i] = a + (b - a) * di * di / (di * di + rest * rest);
    }
  }
  s[count - 1] = b;
  return 0;
}

// out[startOut + i - 1] = A + (B - A) * w for i = 1..count, A read forwards
// from a[startA], B backwards from b[startB + count - 1]; w runs from near
// 0 to near 1, linearly (roll 1) or smoothly (roll 2).  count shrinks so
// that every range fits its series.
void sRoll2PredVV(Series &a, int32_t startA, Series &b, int32_t startB, Series &out, int32_t startOut,
                  int32_t count, int16_t roll) {
  if (a.length - startA < count) count = a.length - startA;
  if (b.length - startB < count) count = b.length - startB;
  if (out.length - startOut < count) count = out.length - startOut;
  for (int32_t i = 1; i <= count; ++i) {
    double va = a[startA + i - 1];
    double vb = b[startB + count - i];
    double di = i, rest = static_cast<double>(count + 1 - i);
    double w = roll == 1 ? di / (count + 1) : di * di / (di * di + rest * rest);
    out[startOut + i - 1] = va + (vb - va) * w;
  }
}

// Replaces dummies among s[0..count-1] by linear interpolation between
// their valid neighbours.
void sRdumPredVV(Series &s, int32_t count) {
  int32_t j = -1;
  for (int32_t k = 0; k < count; ++k) {
    if (s[k] == GS_R8DM) continue;
    if (j >= 0 && k - j > 1) {
      double a = s[j], b = s[k];
      for (int32_t p = j + 1; p < k; ++p) s[p] = a + (p - j) * (b - a) / (k - j);
    }
    j = k;
  }
}

// Extends the k known values of s to total values: Burg filter of order
// `order` on the detrended values, damped out over 5 (order - 1) steps, on
// a trend whose slope levels off.
void sExtendPredVV(Series &s, int32_t k, int32_t total, int32_t order, double *buffer) {
  Assert_SYS(k >= 1 && order <= k && order >= 1 && k <= kMaxFilter);
  double *a = buffer;
  double *h = buffer + kMaxFilter;
  double *x = buffer + 2 * kMaxFilter;
  double *copy = buffer + 3 * kMaxFilter;
  for (int32_t i = 0; i < k; ++i) x[i] = s[i];
  double last = x[k - 1];
  double slope = k > 1 ? (x[k - 1] - x[0]) / (k - 1) : 0.0;
  for (int32_t i = 0; i < k; ++i) x[i] -= (i - (k - 1)) * slope + last;
  std::memcpy(copy, x, static_cast<size_t>(k) * sizeof(double));
  sMemcoefPredVV(k, x, copy, order, a, h);
  // History: the newest order - 1 known values, detrended alike.
  for (int32_t j = 0; j < order - 1; ++j) {
    int32_t i = k - (order - 1) + j;
    h[j] = s[i] - ((i - (k - 1)) * slope + last);
  }
  double decay = 2 * slope / (total - k);
  double w = 1.0, p = 0, q = 0;
  int32_t steps = 0;
  for (int32_t i = k; i < total; ++i) {
    if (w > 0) {
      p = 0;
      for (int32_t j = 1; j < order; ++j) p -= a[j] * h[order - 1 - j];
      if (p != 0 && std::fabs(p) < 1.0e-32) p = 0;
      w = 1 - static_cast<double>(steps) / (5.0 * (order - 1));
      q = w * p;
    }
    if (decay * slope >= 0) {
      last += slope;
      slope -= decay;
    }
    s[i] = q + last;
    if (order > 1) {
      for (int32_t j = 0; j + 1 < order - 1; ++j) h[j] = h[j + 1];
      h[order - 2] = p;
    }
    ++steps;
  }
}

// Filter order for k known points: 0.6 k, at least 3, at most the filter
// length in use.
int32_t OrderFor(const Params &params, int32_t known) {
  int32_t order = static_cast<int32_t>(0.6 * known);
  if (order < 3) order = 3;
  if (order > params.filter) order = params.filter;
  return order;
}

class Filler {
public:
  Filler(AP *ap, Work *work, const Params &params, double *buffer)
      : ap_(ap), mp_(hGethMP_AP(ap)), work_(work), p_(params), buffer_(buffer) {}

  // The gap between run 1 [start1, end1) and run 2 [start2, end2).
  int16_t Hole(int32_t start1, int32_t end1, int32_t start2, int32_t end2) {
    const int32_t n = work_->n;
    int32_t g = start2 - end1;
    if (g < 0) g += n;
    const double a = work_->Get(end1 - 1);
    const double a2 = work_->Get(end1 - 2);
    const double b = work_->Get(start2);
    const int64_t reach = int64_t{g > p_.limit ? g : p_.limit} + 2;
    Series v1, v2, v3;
    if (!v1.Make(ap_, mp_, n, kMaxFilter + reach) || !v2.Make(ap_, mp_, n, kMaxFilter + reach) ||
        !v3.Make(ap_, mp_, n, reach))
      return 1;
    if ((g < 3 || p_.filter < 3) && p_.limit == 0) {
      int32_t count = g + 2 < n ? g + 2 : n;
      if (sRoll1PredVV(ap_, v3, count, a, b, p_.roll) != 0) return 1;
      for (int32_t i = 0; i < g; ++i) v3[i] = v3[i + 1];
    } else if (g < 3 || p_.filter < 3) {
      if (sRoll1PredVV(ap_, v1, p_.limit + 1, a, p_.fill, p_.roll) != 0) return 1;
      if (sRoll1PredVV(ap_, v2, p_.limit + 1, b, p_.fill, p_.roll) != 0) return 1;
      for (int32_t i = p_.limit + 1; i <= g; ++i) v1[i] = v2[i] = p_.fill;
      sRoll2PredVV(v1, 1, v2, 1, v3, 0, g, p_.roll);
    } else {
      const int32_t predicted = p_.limit > 0 && p_.limit < g ? p_.limit : g;
      int32_t r1 = end1 - start1;
      if (r1 < 0) r1 += n;
      int32_t r2 = end2 - start2;
      if (r2 < 0) r2 += n;
      int32_t k1 = 0, k2 = 0;
      if (r1 < 3) {
        double d = r1 == 2 ? a - a2 : 0.0;
        for (int32_t i = 1; i <= predicted; ++i) v1[i - 1] = a + i * d;
      } else {
        k1 = Known(r1, predicted);
        for (int32_t i = 0; i < k1; ++i) v1[i] = work_->Get(end1 - k1 + i);
        sRdumPredVV(v1, k1);
        sExtendPredVV(v1, k1, k1 + predicted, OrderFor(p_, k1), buffer_);
      }
      if (r2 < 3) {
        double d = r2 == 2 ? work_->Get(start2 + 1) - b : 0.0;
        for (int32_t i = 1; i <= predicted; ++i) v2[i - 1] = b - i * d;
      } else {
        k2 = Known(r2, predicted);
        for (int32_t i = 0; i < k2; ++i) v2[i] = work_->Get(start2 + k2 - 1 - i);
        sRdumPredVV(v2, k2);
        sExtendPredVV(v2, k2, k2 + predicted, OrderFor(p_, k2), buffer_);
      }
      if (p_.limit > 0) {
        for (int32_t i = 0; i < p_.limit && i < v3.held; ++i) v3[i] = p_.fill;
        sRoll2PredVV(v1, k1, v3, 0, v1, k1, p_.limit, p_.roll);
        sRoll2PredVV(v2, k2, v3, 0, v2, k2, p_.limit, p_.roll);
        for (int32_t i = k1 + p_.limit; i < k1 + g; ++i) v1[i] = p_.fill;
        for (int32_t i = k2 + p_.limit; i < k2 + g; ++i) v2[i] = p_.fill;
      }
      sRoll2PredVV(v1, k1, v2, k2, v3, 0, g, p_.roll);
    }
    for (int32_t i = 0; i < g; ++i) work_->Set(end1 + i, v3[i]);
    return work_->failed ? 1 : 0;
  }

  // The dummies before (side 0) or after (side 1) the run [start, end).
  int16_t Edge(int16_t side, int32_t start, int32_t end) {
    const int32_t n = work_->n;
    Assert_SYS((side == 0 || side == 1) && start > 0 && start <= n && end > 1);
    const int32_t r = end - start;
    const int32_t g = side == 0 ? start - 1 : n - end + 1;
    const double e = work_->Get(side == 0 ? start : end - 1);
    double e2 = e;
    if (r > 1) {
      e2 = work_->Get(side == 0 ? start + 1 : end - 2);
      if (e2 == GS_R8DM) e2 = e;
    }
    const double d = r > 1 ? e - e2 : 0.0;
    const int64_t reach = int64_t{g > p_.limit ? g : p_.limit} + 2;
    Series v1, v2;
    if (!v1.Make(ap_, mp_, n, reach) || !v2.Make(ap_, mp_, n, kMaxFilter + reach)) return 1;
    if (g < 3 || p_.filter < 3) {
      if (p_.limit == 0) {
        for (int32_t i = 1; i <= g; ++i) v2[i - 1] = e + i * d;
      } else {
        if (sRoll1PredVV(ap_, v2, p_.limit + 1, e, p_.fill, p_.roll) != 0) return 1;
        for (int32_t i = 0; i < p_.limit; ++i) v2[i] = v2[i + 1];
        for (int32_t i = p_.limit; i < g; ++i) v2[i] = p_.fill;
      }
    } else {
      const int32_t predicted = p_.limit > 0 && p_.limit < g ? p_.limit : g;
      int32_t k = 0;
      if (r < 3) {
        for (int32_t i = 1; i <= predicted; ++i) v2[i - 1] = e + i * d;
      } else {
        k = Known(r, predicted);
        for (int32_t i = 0; i < k; ++i) v2[i] = work_->Get(side == 0 ? start + k - 1 - i : end - k + i);
        sRdumPredVV(v2, k);
        sExtendPredVV(v2, k, k + predicted, OrderFor(p_, k), buffer_);
      }
      if (p_.limit > 0) {
        for (int32_t i = 0; i < p_.limit && i < v1.held; ++i) v1[i] = p_.fill;
        sRoll2PredVV(v2, k, v1, 0, v2, k, p_.limit, p_.roll);
        for (int32_t i = k + p_.limit; i < k + g; ++i) v2[i] = p_.fill;
      }
      for (int32_t i = 0; i < g; ++i) v2[i] = v2[k + i];
    }
    for (int32_t j = 0; j < g; ++j) work_->Set(side == 0 ? start - 1 - j : end + j, v2[j]);
    return work_->failed ? 1 : 0;
  }

private:
  int32_t Known(int32_t run, int32_t predicted) const {
    int32_t k = run < predicted ? run : predicted;
    return k < p_.points ? k : p_.points;
  }

  AP *ap_;
  MP *mp_;
  Work *work_;
  Params p_;
  double *buffer_;
};

// The first position after `from`, circularly (from + 1 .. n, then
// 1 .. from), that holds a value (valid) or a dummy; 0 when none does.  The
// search runs over the block memory.
int32_t NextPosition(Work *work, int32_t from, int16_t valid) {
  const int32_t n = work->n;
  if (from < n) {
    int32_t i = lFindDum_VV(work->vv, from, n - 1, valid, 0);
    if (i >= 0) return i + 1;
  }
  int32_t i = lFindDum_VV(work->vv, 0, from - 1, valid, 0);
  return i >= 0 ? i + 1 : 0;
}

// From after *start, the next run [A, G) and the run after it [B, E),
// 1-based and circular; done when the vector holds no value.
void sPointrPredVV(Work *work, int32_t *start, int32_t *gapStart, int32_t *nextStart, int32_t *nextEnd,
                   int16_t *done) {
  const int32_t a = NextPosition(work, *start, 1);
  if (a == 0) {
    *done = 1;
    return;
  }
  *done = 0;
  *start = a;
  // The vector holds a dummy (the caller's start), so every walk ends.
  const int32_t g = NextPosition(work, a, 0);
  *gapStart = g;
  const int32_t b = NextPosition(work, g, 1);
  *nextStart = b;
  *nextEnd = b == a ? g : NextPosition(work, b, 0);
}

int16_t sFillPredVV(AP *ap, Work *work, const Params &params, double *buffer) {
  Filler filler(ap, work, params, buffer);
  const int32_t n = work->n;
  // Every pass fills at least one position, unless a prediction lands
  // exactly on the dummy: the passes are bounded all the same.
  for (int32_t pass = 0; pass <= n; ++pass) {
    int32_t first = lFindDum_VV(work->vv, 0, -1, 0, 0);
    if (first < 0) return 0;
    int32_t a = first + 1, g = 0, b = 0, e = 0;
    int16_t done = 0;
    sPointrPredVV(work, &a, &g, &b, &e, &done);
    if (work->failed) return 1;
    if (done) return 0;
    if (b == a && (a < g || g == 1)) {
      if (params.edge == 0) return 0;
      if (params.edge == 1) {
        if (a != 1 && filler.Edge(0, a, g == 1 ? n + 1 : g) != 0) return 1;
        if (g != 1 && filler.Edge(1, a, g) != 0) return 1;
        return 0;
      }
    }
    int16_t status = a > b ? filler.Hole(b, e, a, g) : filler.Hole(a, g, b, e);
    if (status != 0) return 1;
  }
  return 0;
}

// Mean of the values that are not dummies, 0 when there are none.
int16_t MeanOf(void *user, void *run, int32_t count, int32_t, int32_t) {
  auto *sums = static_cast<double *>(user);
  const auto *values = static_cast<const double *>(run);
  for (int32_t i = 0; i < count; ++i) {
    if (values[i] == GS_R8DM) continue;
    sums[0] += values[i];
    sums[1] += 1;
  }
  return 0;
}

}  // namespace

void sMemcoefPredVV(int32_t n, double *f, double *b, int32_t order, double *a, double *refl) {
  Assert_SYS(f != nullptr && b != nullptr && a != nullptr && refl != nullptr);
  refl[0] = -1.0;
  for (int32_t m = 2; m <= order; ++m) {
    double num = 0, den = 0;
    for (int32_t j = m; j <= n; ++j) {
      double fv = f[j - m], bv = b[j - 1];
      num += fv * bv;
      den += fv * fv + bv * bv;
    }
    double k = den != 0 ? 2 * num / den : 2 * num;
    refl[m - 1] = k;
    for (int32_t j = m; j <= n; ++j) {
      double fv = f[j - m], bv = b[j - 1];
      b[j - 1] = bv - k * fv;
      f[j - m] = fv - k * bv;
    }
  }
  a[0] = 1;
  for (int32_t m = 2; m <= order; ++m) {
    double k = refl[m - 1];
    a[m - 1] = 0;
    for (int32_t j = 0; j < (m + 1) / 2; ++j) {
      int32_t other = m - 1 - j;
      if (other == j) {
        a[j] = a[j] * (1 - k);
      } else {
        double aj = a[j], ao = a[other];
        a[j] = aj - k * ao;
        a[other] = ao - k * aj;
      }
    }
  }
}

int16_t sPredict_VV(VV *vv, int16_t edge, int16_t roll, double fill, int32_t limit, int32_t length,
                    int32_t points) {
  TRACE_FRAME();
  AssertVV(vv);
  Assert_SYS(edge >= 0 && edge <= 2 && (roll == 1 || roll == 2));
  Assert_SYS(sEType_VV(vv) >= 0);
  const int32_t n = Len_VV(vv);
  if (n == 0) return 0;
  AP *ap = hGethAP_VV(vv);
  if (points < 0) {
    RegistErr_AP(ap, 20336, "sPredict_VV");
    SetParmL_AP(ap, "%1", points);
    return 1;
  }
  // Defaults and limits, in this order.
  if (limit < 0) limit = 0;
  if (length == 0) length = 32;
  int64_t wanted = points == 0 ? int64_t{2} * length : points;
  if (length > kMaxFilter) length = kMaxFilter;
  if (wanted > kMaxFilter) wanted = kMaxFilter;
  points = static_cast<int32_t>(wanted);
  // A filter needs at least as many known points as its length.
  if (length >= 3 && points < 3) points = 3;
  if (limit > n - 1) limit = n - 1;

  VV *work = vv;
  if (sEType_VV(vv) != kDouble_GS) {
    work = hCreat_VV(ap, kDouble_GS, n);
    if (!work) return 1;
    // A copy that is not complete never goes back to the caller.
    if ((vv->memoryBased && sMakeMemBased_VV(work) != 0) || Copy_VV(work, vv) != 0) {
      Destr_VV(work);
      return 1;
    }
  }
  int16_t status = 1;
  auto *buffer = static_cast<double *>(IAlloc_MP(hGethMP_AP(ap), kBufferBytes, "sPredict_VV", __FILE__, __LINE__, 0));
  VVV *cursor = buffer ? hCreat_VVV(work, 1) : nullptr;
  if (cursor) {
    if (fill == GS_R8DM) {
      double sums[2] = {0, 0};
      sFastProcess_VV(work, sums, MeanOf, 0, -1, 0);
      fill = sums[1] > 0 ? sums[0] / sums[1] : 0.0;
    }
    Params params{};
    params.filter = limit > 0 && length >= limit ? limit : length;
    params.points = points;
    params.limit = limit;
    params.roll = roll;
    params.edge = edge;
    params.fill = fill;
    Work w{work, cursor, n, false, 0};
    status = sFillPredVV(ap, &w, params, buffer);
    Destr_VVV(cursor);
  }
  if (buffer) Free_MP(hGethMP_AP(ap), buffer);
  if (work != vv) {
    if (Copy_VV(vv, work) != 0) status = 1;
    Destr_VV(work);
  }
  return status;
}
