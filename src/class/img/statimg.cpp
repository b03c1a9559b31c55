// The statistics cache of an image (statimg.h): five parameters of the
// image's implementation, filled from a statistics object on demand.
#include "img/statimg.h"

#include <cmath>

#include "gs/gs.h"
#include "img/img.h"
#include "st/st.h"
#include "sys/sys.h"

namespace {

const char *const kCached[4] = {"ZMIN", "ZMAX", "ZMEA", "ZVAR"};

IMG *Checked(IMG *img) {
  AssertTag_SYS(img, kTag_IMG);
  return img;
}

// Reads the cache into stats.  With complete set, false as soon as a value
// is absent (what was read before stays in stats); otherwise every value is
// taken as it stands.
bool bFromCache(IMG *img, IMG_STATS *stats, bool complete) {
  IMG_IMPL *impl = img->impl;
  const int32_t valid = CallSlot_IMG<31>(impl, "NVPTS");
  if (valid != GS_S4DM) stats->valid = valid;
  if (complete && valid == GS_S4DM) return false;
  double *const fields[3] = {&stats->minimum, &stats->maximum, &stats->mean};
  for (int i = 0; i < 3; ++i) {
    *fields[i] = CallSlot_IMG<30>(impl, kCached[i]);
    if (complete && *fields[i] == GS_R8DM) return false;
  }
  const double variance = CallSlot_IMG<30>(impl, "ZVAR");
  if (complete && variance == GS_R8DM) return false;
  if (variance != GS_R8DM) stats->deviation = variance < 0.0 ? 0.0 : std::sqrt(variance);
  if (stats->valid != GS_S8DM)
    stats->dummies = static_cast<int64_t>(lNXIMG(impl)) * static_cast<int64_t>(lNYIMG(impl)) - stats->valid;
  if (stats->minimum > stats->maximum) {
    stats->minimum = 0.0;
    stats->maximum = 1.0;
    stats->mean = 0.5;
  }
  if (stats->deviation < 0.0) stats->deviation = 1.0;
  return true;
}

// Computes stats from every value of the image and caches them.
int16_t sCompute(IMG *img, IMG_STATS *stats) {
  ST *st = hCreat_ST(img->ap);
  if (!st) return 1;
  IMG_IMPL *impl = img->impl;
  if (sComputeSTIMG(impl, st) != 0) {
    Destr_ST(st);
    return 1;
  }
  int64_t valid = 0, dummies = 0;
  sGetInfo_ST(st, ST_ITEMS, &valid);
  sGetInfo_ST(st, ST_DUMMIES, &dummies);
  stats->valid = valid;
  stats->dummies = dummies;
  if (valid == 0) {
    *stats = {valid, dummies, 0.0, 1.0, 0.5, 1.0};
  } else {
    sGetInfo_ST(st, ST_MIN, &stats->minimum);
    sGetInfo_ST(st, ST_MAX, &stats->maximum);
    sGetInfo_ST(st, ST_MEAN, &stats->mean);
    sGetInfo_ST(st, ST_STDDEV, &stats->deviation);
  }
  Destr_ST(st);
  // A count beyond the long parameter is left absent rather than held at
  // the long limit, so that dummy counts derived from it are never wrong.
  SetParmL_IMG(img, "NVPTS", valid > GS_S4MX ? GS_S4DM : lConvert_GS(&valid, kXLong_GS));
  SetParmDIMG(impl, "ZMIN", stats->minimum);
  SetParmDIMG(impl, "ZMAX", stats->maximum);
  SetParmDIMG(impl, "ZMEA", stats->mean);
  // A single value has no deviation: its variance stays absent instead of
  // the square of the dummy.
  SetParmDIMG(impl, "ZVAR", stats->deviation == GS_R8DM ? GS_R8DM : stats->deviation * stats->deviation);
  return 0;
}

}  // namespace

void ResetStats_IMG(IMG *img) {
  Checked(img);
  SetParmL_IMG(img, "NVPTS", GS_S4DM);
  for (const char *name : kCached) SetParmDIMG(img->impl, name, GS_R8DM);
}

int16_t sStatistics_IMG(IMG *img, IMG_STATS *stats, int32_t mode) {
  Checked(img);
  Assert_SYS(stats != nullptr && mode >= 0 && mode <= 3);
  *stats = {GS_S8DM, GS_S8DM, GS_R8DM, GS_R8DM, GS_R8DM, GS_R8DM};
  if (mode != 1 && bFromCache(img, stats, mode == 0)) return 0;
  // Colour values are packed colours: they have no statistics.
  if (sQueryRender_IMG(img) == 2) return 0;
  return sCompute(img, stats);
}
