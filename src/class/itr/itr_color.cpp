// Colour lookups of the colour transform: doubles straight to colours, any
// typed values through doubles, and the integer path (limits mapped to
// integers, values to one-byte zone indexes, indexes to colours).  Each
// search keeps a cursor on the zone of the previous value, so that a run of
// values that moves little costs little.
#include <cmath>

#include "ap/ap.h"
#include "gs/gs.h"
#include "itr/itr_local.h"
#include "mp/mp.h"
#include "trace.h"

using itr_detail::Verify;

namespace {

constexpr uint8_t kNoZone = 255;

// The dummy stays; anything else is held to [-9e31, 1e32].
double dClampValueITR(double value) {
  if (value == GS_R8DM) return value;
  if (value < GS_R8MN) return GS_R8MN;
  if (value > GS_R8MX) return GS_R8MX;
  return value;
}

// Integer limit of a scaled limit: rounded half away from zero inside the
// 32-bit range, the range's ends outside it.  A NaN (a limit or a scaling
// that is not a number) counts as above every value.
int32_t LongLimit(double t) {
  if (t < -2147483645.0) return -2147483646;
  if (!(t <= 2147483646.0)) return 2147483647;
  return static_cast<int32_t>(t >= 0 ? t + 0.5 : t - 0.5);
}

// Colours of doubles with the given default: the dummy, NaN, values at or
// below the lowest limit and above the highest lie in no zone.
void ColorExITR(ITR *itr, const double *values, uint32_t *colours, int32_t count, uint32_t fallback) {
  const int32_t n = itr->zones;
  const double *level = itr->levels;
  int32_t p = 1;
  for (int32_t i = 0; i < count; ++i) {
    const double x = values[i];
    if (n == 0 || x == GS_R8DM || std::isnan(x) || x <= level[0] || x > level[n]) {
      colours[i] = fallback;
      continue;
    }
    // level[0] < x <= level[n] keeps the cursor within 1 .. n.
    if (level[p] >= x) {
      while (level[p - 1] >= x) --p;
    } else {
      while (level[p] < x) ++p;
    }
    colours[i] = itr->working[p - 1];
  }
}

// The zone of each integer value (kNoZone for the dummy and for values at
// or below the lower sentinel), or kNoZone for all without integer limits.
// The cursor never leaves the zones in use, even when the integer limits
// are older than the zone count.
template <typename Emit>
void WalkLongZones(ITR *itr, const int32_t *values, int32_t count, Emit emit) {
  const int32_t n = itr->zones;
  const int32_t *L = itr->longLevels + 1;  // L[-1] is the sentinel
  const bool usable = n > 0 && L[-1] != kNoLongZones_ITR;
  int32_t p = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t x = values[i];
    if (!usable || x == GS_S4DM || x <= L[-1]) {
      emit(i, kNoZone);
      continue;
    }
    if (L[p] < x) {
      while (p < n - 1 && L[p] < x) ++p;
    } else {
      while (p > 0 && x <= L[p - 1]) --p;
    }
    emit(i, static_cast<uint8_t>(p));
  }
}

}  // namespace

void ColorEx_ITR(ITR *itr, uint32_t *colours, const double *values, int32_t count) {
  TRACE_FRAME();
  Verify(itr);
  Assert_SYS(colours != nullptr && values != nullptr && count >= 0);
  ColorExITR(itr, values, colours, count, 0);
}

int16_t sColorTypeEx_ITR(ITR *itr, uint32_t *colours, const void *values, int32_t type, int32_t count) {
  TRACE_FRAME();
  Verify(itr);
  Assert_SYS(colours != nullptr && values != nullptr && count >= 0);
  if (type == kDouble_GS) {
    ColorEx_ITR(itr, colours, static_cast<const double *>(values), count);
    return 0;
  }
  if (count == 0) return 0;
  auto *doubles = static_cast<double *>(
      IAlloc_MP(itr->mp, static_cast<int64_t>(count) * 8, "sColorTypeEx_ITR", __FILE__, __LINE__, 0));
  if (!doubles) return 1;
  ConvertBufferSimpleGS(doubles, kDouble_GS, values, static_cast<GS_TYPE>(type), count);
  ColorEx_ITR(itr, colours, doubles, count);
  Free_MP(itr->mp, doubles);
  return 0;
}

int16_t sSetLongZones_ITR(ITR *itr, double base, double scale, int16_t single) {
  TRACE_FRAME();
  Verify(itr);
  int32_t *L = itr->longLevels + 1;
  L[-1] = kNoLongZones_ITR;
  const int32_t n = itr->zones;
  if (n == 0) return 0;
  if (single) {
    base = static_cast<double>(static_cast<float>(dClampValueITR(base)));
    scale = dClampValueITR(scale);
  }
  for (int32_t k = 0; k <= n - 2; ++k) {
    double t;
    if (single) {
      const double limit = dClampValueITR(itr->levels[k + 1]);
      t = (limit - base) * scale;
      if (t != GS_R8DM) t = dClampValueITR(t);
    } else {
      t = (itr->levels[k + 1] - base) * scale;
    }
    L[k] = LongLimit(t);
  }
  L[-1] = -2147483646;
  L[n - 1] = 2147483647;
  return 0;
}

int16_t sLongColor_ITR(ITR *itr, uint32_t *colours, const int32_t *values, int32_t count) {
  TRACE_FRAME();
  Verify(itr);
  Assert_SYS(colours != nullptr && values != nullptr && count >= 0);
  WalkLongZones(itr, values, count,
                [&](int32_t i, uint8_t zone) { colours[i] = zone == kNoZone ? 0u : itr->working[zone]; });
  return 0;
}

int16_t sLongValuetoIndex_ITR(ITR *itr, const int32_t *values, uint8_t *indexes, int32_t count) {
  TRACE_FRAME();
  Verify(itr);
  Assert_SYS(indexes != nullptr && values != nullptr && count >= 0);
  WalkLongZones(itr, values, count, [&](int32_t i, uint8_t zone) { indexes[i] = zone; });
  return 0;
}

int16_t sIndextoColor_ITR(ITR *itr, const uint8_t *indexes, uint32_t *colours, int32_t count) {
  Verify(itr);
  Assert_SYS(indexes != nullptr && colours != nullptr && count >= 0);
  for (int32_t i = 0; i < count; ++i) colours[i] = itr->working[indexes[i]];
  return 0;
}
