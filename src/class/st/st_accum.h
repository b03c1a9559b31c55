// The accumulation of one value, shared by the one-value entry and the
// typed kernels.  The kernels run it on a local copy of the accumulator, so
// that its fields stay in registers over a whole run.
#pragma once
#include <cmath>
#include <cstdint>

#include "gs/gs_types.h"
#include "st/st.h"

namespace st_detail {

// Dummies of a double: the dummy itself, NaN and the infinities.
inline bool IsDummy(double x) { return x == GS_R8DM || !std::isfinite(x); }

// The histogram bin of x: floor((x - minimum) / width) + 1, clamped to
// 0 .. bins - 1 while still a double (a NaN quotient goes to bin 0).  For a
// quotient q in [0, bins - 1) truncation is the floor, so no rounding call
// is needed.
inline int32_t Bin(const ST &s, double x) {
  const double q = (x - s.binMinimum) / s.binWidth;
  if (!(q >= 0.0)) return 0;
  if (q >= static_cast<double>(s.bins - 1)) return s.bins - 1;
  return static_cast<int32_t>(q) + 1;
}

// The same bin with a multiplication by the reciprocal width (inverse, a
// normal number) in place of the division: the product is within a few
// units in the last place of the quotient, so where it lies clear of an
// integer and of both clamps its truncation is the bin; near one of them
// the division decides.
inline int32_t BinByInverse(const ST &s, double x, double inverse) {
  const double q = (x - s.binMinimum) * inverse;
  if (q > 1e-6 && q < static_cast<double>(s.bins - 1) - 1e-6) {
    const int32_t k = static_cast<int32_t>(q);
    const double fraction = q - static_cast<double>(k);
    if (fraction > 1e-6 && fraction < 1.0 - 1e-6) return k + 1;
  }
  return Bin(s, x);
}

// Extremes, histogram count, base and power sums of one value; binOf(x)
// gives the bin.
template <typename BinOf>
inline void AddSums(ST &s, double x, BinOf binOf) {
  if (x < s.minimum) s.minimum = x;
  if (x > s.maximum) s.maximum = x;
  if (s.counts) ++s.counts[binOf(x)];
  if (!s.baseSet) {
    s.base = x;
    s.baseSet = 1;
  }
  const double d = x - s.base;
  const double d2 = d * d;
  s.sum1 += d;
  s.sum2 += d2;
  s.sum3 += d2 * d;
  s.sum4 += d2 * d2;
}

// Every field that one value changes, in the order the sums need.
inline void Add(ST &s, double x) {
  AddSums(s, x, [&s](double v) { return Bin(s, v); });
  if (x > 0) {
    ++s.positives;
    s.logSum += std::log(x);
    s.minPositive = s.positives == 1 || x < s.minPositive ? x : s.minPositive;
  } else if (x == 0) {
    ++s.zeros;
  }
  ++s.items;
}

}  // namespace st_detail
