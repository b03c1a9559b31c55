// Colour-zone computation: the limits between a transform's zones placed
// over a data range (linear, log-linear), by a normal distribution or by
// equal shares of a statistics object's data, optionally on multiples of a
// contour interval, after which coinciding limits are merged.  The zone
// count and colours come from the colour table; only the limits move.
// Every loop here runs a counted number of times, whatever the numbers.
#include <cmath>

#include "ap/ap.h"
#include "gs/gs.h"
#include "itr/itr_local.h"
#include "st/st.h"
#include "trace.h"

using itr_detail::Check;

namespace {

// At most this many single steps finish a move that was computed in one:
// rounding can leave it one interval short.
constexpr int32_t kFixSteps = 3;

// value moved up by whole intervals until it lies above floor; the number
// of intervals is computed, not counted, so a far floor or an interval too
// small to move the value still ends.
double RaiseAbove(double value, double floor, double interval) {
  if (!(value <= floor)) return value;
  const double k = std::floor((floor - value) / interval);
  if (std::isfinite(k) && k > 0) value += k * interval;
  for (int32_t i = 0; i < kFixSteps && value <= floor; ++i) value += interval;
  return value;
}

// The same downwards: value moved down until it lies below ceiling.
double LowerBelow(double value, double ceiling, double interval) {
  if (!(value >= ceiling)) return value;
  const double k = std::floor((value - ceiling) / interval);
  if (std::isfinite(k) && k > 0) value -= k * interval;
  for (int32_t i = 0; i < kFixSteps && value >= ceiling; ++i) value -= interval;
  return value;
}

// A limit put on the multiple of the contour next toward zero, then raised
// by whole contours above the transform's lower data limit.
double Snap(const ITR *itr, double value, double contour) {
  value -= std::fmod(value, contour);
  return RaiseAbove(value, itr->dataMinimum, contour);
}

}  // namespace

void ThinITR(ITR *itr) {
  TRACE_FRAME();
  Check(itr);
  const int32_t n = itr->zones;
  double last = itr->levels[0];
  int32_t kept = 0;
  for (int32_t i = 1; i <= n; ++i) {
    if (!(itr->levels[i] > last)) continue;
    ++kept;
    last = itr->levels[kept] = itr->levels[i];
    // The zone keeps the colour it was shown in.
    itr->colors[kept - 1] = itr->working[i - 1];
  }
  Assert_SYS(kept <= kMaxZones_ITR);
  itr->zones = static_cast<int16_t>(kept);
  Reset_ITR(itr);
}

int16_t sLinear_ITR(ITR *itr, double minimum, double maximum, double contour) {
  TRACE_FRAME();
  Check(itr);
  const int32_t n = itr->zones;
  if (contour < 0) contour = 0;
  if (contour == 0) {
    const double step = n > 2 ? (maximum - minimum) / n : 0.0;
    for (int32_t i = 1; i <= n - 1; ++i) itr->levels[i] = minimum + i * step;
  } else {
    // The first multiple of the contour above the minimum and the last
    // below the maximum.
    double lo = std::floor(minimum / contour) * contour;
    lo = RaiseAbove(lo, minimum, contour);
    double hi = std::ceil(maximum / contour) * contour;
    hi = LowerBelow(hi, maximum, contour);
    const double step = n > 2 ? (hi - lo) / (n - 2) : 0.0;
    for (int32_t i = 1; i <= n - 2; ++i) itr->levels[i] = std::floor((lo + (i - 1) * step) / contour) * contour;
    if (n >= 2) itr->levels[n - 1] = hi;
    ThinITR(itr);
    minimum = lo;
    maximum = hi;
  }
  itr->model = kLinear_ITR;
  itr->parameters[0] = contour;
  itr->parameters[1] = minimum;
  itr->parameters[2] = maximum;
  return 0;
}

int16_t sNormal_ITR(ITR *itr, double deviation, double mean, double spread, double contour) {
  TRACE_FRAME();
  Check(itr);
  const int32_t n = itr->zones;
  if (spread <= 0) spread = 1;
  if (contour <= 0) contour = 0;
  for (int32_t i = 1; i <= n - 1; ++i) {
    // The standard normal quantile of probability i / n.
    const double z = Norm_GS((i - n / 2.0) / n);
    double limit = mean + z * deviation * spread;
    if (contour > 0) limit = Snap(itr, limit, contour);
    itr->levels[i] = limit;
  }
  if (contour > 0) ThinITR(itr);
  itr->model = kNormal_ITR;
  itr->parameters[0] = contour;
  itr->parameters[1] = mean;
  itr->parameters[2] = deviation;
  itr->parameters[3] = spread;
  return 0;
}

int16_t sEqualArea_ITR(ITR *itr, ST *st, double contour) {
  TRACE_FRAME();
  Check(itr);
  const int32_t n = itr->zones;
  if (contour < 0) contour = 0;
  ST_INFO info{};
  Get_ST(st, &info);
  const double total = static_cast<double>(info.items);
  const double share = n >= 1 ? total / n : 0.0;
  itr->levels[0] = GS_R8MN;
  double running = 0;
  for (int32_t i = 1; i <= n - 1; ++i) {
    running += share;
    double limit = GS_R8MN;
    if (total != 0) {
      if (sEquivalentValue_ST(st, 100.0 * running / total, &limit) != 0) return 1;
      if (contour > 0) limit = Snap(itr, limit, contour);
    }
    itr->levels[i] = limit;
  }
  if (n >= 1) {
    itr->levels[n] = GS_R8MX;
    ThinITR(itr);
  }
  if (itr->zones < n) {
    RegistErr_AP(itr->ap, 25336, "sEqualArea_ITR");
    SetParmI_AP(itr->ap, "%1", static_cast<int16_t>(n - itr->zones));
    SetParmI_AP(itr->ap, "%2", static_cast<int16_t>(n));
  }
  itr->model = kEqualArea_ITR;
  itr->parameters[0] = contour;
  return 0;
}

int16_t sLogLinear_ITR(ITR *itr, double minimum, double maximum, double contour) {
  TRACE_FRAME();
  Check(itr);
  if (minimum <= 0) minimum = maximum <= 0 ? 1.0 : std::fmin(maximum * 0.001, 1.0);
  if (maximum <= 0) maximum = minimum * 10;
  if (sLinear_ITR(itr, std::log10(minimum), std::log10(maximum), 0) != 0) return 1;
  const int32_t n = itr->zones;
  const double floor = std::log10(minimum);
  const double lc = contour > 0 ? std::log10(contour) : 0.0;
  for (int32_t i = 1; i <= n - 1; ++i) {
    double v = itr->levels[i];
    // A contour of 1 (a logarithm of 0) neither snaps nor raises.
    if (contour > 0 && lc != 0) {
      v -= std::fmod(v, lc);
      v = RaiseAbove(v, floor, std::fabs(lc));
    }
    itr->levels[i] = std::pow(10.0, v);
  }
  if (contour > 0) ThinITR(itr);
  itr->model = kLogLinear_ITR;
  itr->parameters[0] = contour;
  itr->parameters[1] = minimum;
  itr->parameters[2] = maximum;
  return 0;
}
