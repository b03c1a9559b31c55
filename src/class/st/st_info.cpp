// Statistics derived from the accumulator: the 23 statistic ids, the whole
// summary, the histogram set-up, percentage values from the histogram and
// the standard histogram span.
#include <cmath>
#include <cstring>

#include "ap/ap.h"
#include "mp/mp.h"
#include "st/st.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

double Dummy() { return GS_R8DM; }

// The accumulated sums are taken about st->base, so the base is added back: values 4 and 6 with
// base 5 give sum1 0, mean 0/2 + 5 = 5.
double Mean(const ST *st) { return st->items == 0 ? Dummy() : st->sum1 / static_cast<double>(st->items) + st->base; }

// Variance is unchanged by the shift to the base, so the sums about it serve directly: (sum2 -
// m*sum1) equals the sum of squared deviations from the mean. Values 1 and 3 with base 0 give (10
// - 2*4)/1 = 2. A small negative result from rounding is clamped to 0.
double Variance(const ST *st) {
  if (st->items < 2) return Dummy();
  const double n = static_cast<double>(st->items);
  const double m = st->sum1 / n;
  const double v = (st->sum2 - m * st->sum1) / (n - 1);
  return v < 0 ? 0.0 : v;
}

// Bin i's upper edge is binMinimum + i*binWidth, and bin 0 lies below binMinimum. The result is
// the upper edge of the first bin where the running count exceeds items/2. With counts {0,1,3,...}
// and 5 items, the target is 2 and bin 2 reaches 4, giving binMinimum + 2*binWidth. If the counts
// never pass the target, the result is binMinimum + bins*binWidth.
double Median(const ST *st) {
  if (st->items <= 0 || !st->counts) return Dummy();
  const int64_t target = st->items / 2;
  int64_t total = 0;
  int32_t i = 0;
  for (; i < st->bins; ++i) {
    total += st->counts[i];
    if (total > target) break;
  }
  return st->binMinimum + i * st->binWidth;
}

// Only the inner bins compete; equal best counts give the midpoint of the
// first and last of them.
double Mode(const ST *st) {
  if (st->items <= 0 || !st->counts) return Dummy();
  // Bins 0 and bins-1 are excluded, so the search starts from bin 1. With only two bins the loop
  // does not run and bin 1 wins.
  int32_t first = 1, last = 1;
  int64_t best = st->bins > 1 ? st->counts[1] : 0;
  for (int32_t i = 2; i < st->bins - 1; ++i) {
    if (st->counts[i] > best) {
      best = st->counts[i];
      first = last = i;
    } else if (st->counts[i] == best) {
      last = i;
    }
  }
  // Bin i's centre is binMinimum + (i - 0.5)*binWidth, so this is the midpoint of the two centres.
  // For example, first 2 and last 4 give binMinimum + 2.5*binWidth.
  return st->binMinimum + (first + last - 1) * 0.5 * st->binWidth;
}

// The sums of x to the first .. fourth power, from the sums about the base.
void PlainSums(const ST *st, double sums[4]) {
  const double n = static_cast<double>(st->items), b = st->base;
  sums[0] = n * b + st->sum1;
  sums[1] = (2 * sums[0] - n * b) * b + st->sum2;
  sums[2] = b * (3 * sums[1] - (3 * sums[0] - n * b) * b) + st->sum3;
  sums[3] = b * (4 * sums[2] - (6 * sums[1] - (4 * sums[0] - n * b) * b) * b) + st->sum4;
}

double Double(const ST *st, int32_t id) {
  const double n = static_cast<double>(st->items);
  // Minimum still at GS_R8MX, or maximum at GS_R8MN, means no value has set it yet.
  const bool noMin = st->minimum == GS_R8MX, noMax = st->maximum == GS_R8MN;
  switch (id) {
    case ST_MIN: return noMin ? Dummy() : st->minimum;
    case ST_MAX: return noMax ? Dummy() : st->maximum;
    case ST_RANGE: return noMin || noMax ? Dummy() : st->maximum - st->minimum;
    case ST_MEAN: return Mean(st);
    case ST_MEDIAN: return Median(st);
    case ST_MODE: return Mode(st);
    case ST_GEOMEAN: return st->positives == 0 ? Dummy() : std::exp(st->logSum / static_cast<double>(st->positives));
    case ST_VARIANCE: return Variance(st);
    case ST_STDDEV: return st->items < 2 ? Dummy() : std::sqrt(Variance(st));
    case ST_STDERR: return st->items < 2 ? Dummy() : std::sqrt(Variance(st)) / std::sqrt(n);
    case ST_SKEW:
    case ST_KURTOSIS: {
      if (st->items < 2) return Dummy();
      const double s = std::sqrt(Variance(st));
      if (s == 0) return 0.0;
      const double m = st->sum1 / n;
      // This is the third central moment from the sums about the base, divided by n*s^3. Here s
      // comes from the n-1 variance.
      if (id == ST_SKEW) return (st->sum3 - (3 * st->sum2 - 2 * m * st->sum1) * m) / (n * s * s * s);
      // This is the fourth central moment over n*s^4, minus 3, so a normal sample gives about 0.
      return (st->sum4 - (4 * st->sum3 - (6 * st->sum2 - 3 * m * st->sum1) * m) * m) / (n * s * s * s * s) - 3;
    }
    case ST_BASE: return st->base;
    case ST_SUM:
    case ST_SUM2:
    case ST_SUM3:
    case ST_SUM4: {
      if (st->items == 0) return Dummy();
      double sums[4];
      PlainSums(st, sums);
      // This relies on ST_SUM .. ST_SUM4 being consecutive ids that map to sums[0..3].
      return sums[id - ST_SUM];
    }
    case ST_MINPOS: return st->minPositive;
    default: break;
  }
  Assert_SYS(false);
  return Dummy();
}

ST_HIST Hist(const ST *st) {
  // Without counts, the histogram reports zero bins and a dummy span.
  if (!st->counts) return ST_HIST{0, Dummy(), Dummy(), nullptr};
  return ST_HIST{st->bins, st->binMinimum, st->binWidth, st->counts};
}

}  // namespace

// The type written to result depends on id: int64_t for the four counts, ST_HIST for ST_HIST_ID,
// and double for every other id. The caller must pass storage of the matching type.
int16_t sGetInfo_ST(ST *st, int32_t id, void *result) {
  AssertTag_SYS(st, kTag_ST);
  Assert_SYS(result != nullptr && id >= 0 && id <= ST_NZERO);
  switch (id) {
    case ST_ITEMS: *static_cast<int64_t *>(result) = st->items; break;
    case ST_NPOS: *static_cast<int64_t *>(result) = st->positives; break;
    case ST_DUMMIES: *static_cast<int64_t *>(result) = st->dummies; break;
    case ST_NZERO: *static_cast<int64_t *>(result) = st->zeros; break;
    case ST_HIST_ID: *static_cast<ST_HIST *>(result) = Hist(st); break;
    default: *static_cast<double *>(result) = Double(st, id); break;
  }
  return 0;
}

void Get_ST(ST *st, ST_INFO *info) {
  AssertTag_SYS(st, kTag_ST);
  Assert_SYS(info != nullptr);
  info->items = st->items;
  info->dummies = st->dummies;
  info->positives = st->positives;
  info->minPositive = st->minPositive;
  info->minimum = Double(st, ST_MIN);
  info->maximum = Double(st, ST_MAX);
  info->mean = Double(st, ST_MEAN);
  info->range = Double(st, ST_RANGE);
  info->median = Double(st, ST_MEDIAN);
  info->mode = Double(st, ST_MODE);
  info->geometricMean = Double(st, ST_GEOMEAN);
  info->variance = Double(st, ST_VARIANCE);
  info->deviation = Double(st, ST_STDDEV);
  info->standardError = Double(st, ST_STDERR);
  info->skewness = Double(st, ST_SKEW);
  info->kurtosis = Double(st, ST_KURTOSIS);
  info->base = st->base;
  info->sum = Double(st, ST_SUM);
  info->sum2 = Double(st, ST_SUM2);
  info->sum3 = Double(st, ST_SUM3);
  info->sum4 = Double(st, ST_SUM4);
  info->histogram = Hist(st);
}

int16_t sHistogram_ST(ST *st, double start, double width, int32_t bins) {
  TRACE_FRAME();
  AssertTag_SYS(st, kTag_ST);
  // The reset runs before validation, so it happens even when the layout below is then refused.
  sReset_ST(st);
  if (bins < 2) {
    RegistErr_AP(st->ap, 25331, "sHistogram_ST");
    return 1;
  }
  // A width that is not a finite positive number would give no bin at all.
  if (!(width > 0) || !std::isfinite(width)) {
    RegistErr_AP(st->ap, 25332, "sHistogram_ST");
    return 1;
  }
  // Capping bins at INT32_MAX/8 (268435455) keeps bins*8 in the 32-bit size passed to IAlloc_MP
  // from overflowing.
  if (bins > INT32_MAX / 8) {
    RegistErr_AP(st->ap, 25331, "sHistogram_ST");
    return 1;
  }
  auto *counts = static_cast<int64_t *>(IAlloc_MP(st->mp, bins * 8, "sHistogram_ST", __FILE__, __LINE__, 0));
  if (!counts) return 1;
  std::memset(counts, 0, static_cast<size_t>(bins) * 8);
  st->counts = counts;
  st->bins = bins;
  st->binMinimum = start;
  st->binWidth = width;
  return 0;
}

int16_t sEquivalentValue_ST(ST *st, double percent, double *value) {
  TRACE_FRAME();
  AssertTag_SYS(st, kTag_ST);
  Assert_SYS(value != nullptr);
  if (st->items == 0) {
    *value = Dummy();
    return 0;
  }
  // A percentage needs counts from a histogram set up with at least two bins.
  if (st->bins < 2 || !st->counts) {
    RegistErr_AP(st->ap, 25331, "sEquivalentValue_ST");
    return 1;
  }
  if (!(st->binWidth > 0)) {
    RegistErr_AP(st->ap, 25332, "sEquivalentValue_ST");
    return 1;
  }
  // Requests at or below 0 give the histogram's lower edge; requests at or above 100 give the
  // observed maximum.
  if (percent <= 0) {
    *value = st->binMinimum;
    return 0;
  }
  if (percent >= 100) {
    *value = Double(st, ST_MAX);
    return 0;
  }
  int64_t total = 0;
  for (int32_t i = 0; i < st->bins; ++i) total += st->counts[i];
  // Counts that hold nothing (a histogram laid on after the values) give
  // no percentage.
  if (total <= 0) {
    *value = Dummy();
    return 0;
  }
  int64_t running = 0;
  double previous = 0;
  // This interpolates linearly inside the first bin whose cumulative percentage passes the
  // request, using bin i's span from binMinimum + (i-1)*binWidth. With binMinimum 0, width 10 and
  // counts {0,2,2,0}, a request of 30 meets bin 1 at 50%, giving 0 + (0 + 30/50)*10 = 6.
  for (int32_t i = 0; i < st->bins; ++i) {
    running += st->counts[i];
    const double cumulative = static_cast<double>(running) / static_cast<double>(total) * 100.0;
    if (cumulative > percent) {
      const double d = cumulative - previous;
      *value = st->binMinimum + ((i - 1) + (percent - previous) / d) * st->binWidth;
      return 0;
    }
    previous = cumulative;
  }
  // Rounding kept the last percentage at or below the request: the upper
  // edge of the last bin.
  *value = st->binMinimum + (st->bins - 1) * st->binWidth;
  return 0;
}

// The arguments are a minimum a, a maximum b, a mean m and a deviation d, giving a span for a
// histogram.
void GetStandardHistRange_ST(double a, double b, double m, double d, double *lower, double *upper) {
  Assert_SYS(lower != nullptr && upper != nullptr);
  // A deviation that is not finite carries no spread: as the dummy.
  if (!std::isfinite(d)) d = GS_R8DM;
  Assert_SYS(d >= 0 || d == GS_R8DM);
  // This is the sentinel pair of an accumulator that holds no values; such an accumulator gets the
  // span 0..1.
  const bool empty = a == GS_R8MX && b == GS_R8MN;
  Assert_SYS(empty || a <= b);
  if (empty) {
    a = 0;
    b = 1;
    m = 0.5;
  }
  if (d == 0 || d == GS_R8DM) {
    *lower = a;
    *upper = b;
  } else {
    // l and u count the deviations from the mean down to a and up to b. With a=0, b=100, m=50 and
    // d=5, both are 10, giving 30..70. With m=10 instead, l is 2, giving 0..min(100, 40) = 0..40.
    const double l = (m - a) / d, u = (b - m) / d;
    if (l >= 4 && u >= 4) {
      *lower = m - 4 * d;
      *upper = m + 4 * d;
    } else if (l < 4) {
      *lower = a;
      *upper = std::fmin(b, a + 8 * d);
    } else {
      *lower = std::fmax(a, b - 8 * d);
      *upper = b;
    }
  }
  // A single-valued span is widened to one unit so that the histogram has a positive width.
  if (*upper == *lower) *upper = *lower + 1;
}
