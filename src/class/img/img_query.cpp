// Numbered queries of an image, the extents of its (possibly rotated) grid
// and a display range of its values (img.h).
#include <cmath>

#include "ap/ap.h"
#include "img/img.h"
#include "img/statimg.h"
#include "sys/sys.h"

namespace {

IMG *Checked(IMG *img) {
  AssertTag_SYS(img, kTag_IMG);
  return img;
}

// One queried value: an integer or a double, or none when the query has
// no answer (unknown code, the location or scale cannot be read).
struct Answer {
  enum { kNone, kLong, kDouble } kind = kNone;
  int32_t l = 0;
  double d = 0.0;
};

Answer Long(int32_t value) { return {Answer::kLong, value, 0.0}; }
Answer Double(double value) { return {Answer::kDouble, 0, value}; }

Answer Ask(IMG *img, int32_t code) {
  switch (code) {
    case 0: return Long(sQueryWrite_IMG(img));
    case 1: return Long(sQueryPG_IMG(img));
    case 2: return Long(sQueryWritePG_IMG(img));
    case 3: return Long(sElementType_IMG(img, 1));
    case 4: return Long(sElementType_IMG(img, 0));
    case 5: return Long(sQueryRender_IMG(img));
    case 6: return Long(sQueryKX_IMG(img));
    case 7: return Long(lNX_IMG(img));
    case 8: return Long(lNY_IMG(img));
    case 9: return Long(lNV_IMG(img));
    case 10: return Long(lNE_IMG(img));
    case 11: case 12: case 13: case 14: case 15: {
      IMG_INFO info{};
      if (sGetInfo_IMG(img, &info) != 0) return {};
      const double values[5] = {info.x0, info.y0, info.dx, info.dy, info.rotation};
      return Double(values[code - 11]);
    }
    case 16: case 17: {
      double base = 0.0, mult = 1.0;
      if (sGetScale_IMG(img, &base, &mult) != 0) return {};
      return Double(code == 16 ? base : mult);
    }
    case 18: return Double(dQueryCompIMG(img->impl));
    case 19: return Long(sQueryReverseLines_IMG(img));
    default: return {};
  }
}

// Asks the query and leaves the error stack as it was found: a query that
// has no answer yields a dummy, never a record.
Answer AskQuietly(IMG *img, int32_t code) {
  const int16_t noted = sNumErrors_AP(img->ap);
  const Answer answer = Ask(img, code);
  if (answer.kind == Answer::kNone) sClearErrTo_AP(img->ap, noted);
  return answer;
}

}  // namespace

int32_t lQuery_IMG(IMG *img, int32_t code) {
  const Answer a = AskQuietly(Checked(img), code);
  if (a.kind == Answer::kLong) return a.l;
  // A double truncates toward zero; one a long cannot hold (NaN, beyond
  // the long range) has no long answer.
  if (a.kind == Answer::kDouble && a.d > -2147483648.0 && a.d < 2147483648.0) return static_cast<int32_t>(a.d);
  return GS_S4DM;
}

double dQuery_IMG(IMG *img, int32_t code) {
  const Answer a = AskQuietly(Checked(img), code);
  if (a.kind == Answer::kLong) return a.l;
  if (a.kind == Answer::kDouble) return a.d;
  return GS_R8DM;
}

void QueryIMG(IMG *img, int32_t code, void *result, GS_TYPE type) {
  Checked(img);
  Assert_SYS(result != nullptr && (type == kLong_GS || type == kDouble_GS));
  if (type == kLong_GS)
    *static_cast<int32_t *>(result) = lQuery_IMG(img, code);
  else
    *static_cast<double *>(result) = dQuery_IMG(img, code);
}

int16_t sGetExtents_IMG(IMG *img, double extents[4]) {
  Checked(img);
  Assert_SYS(extents != nullptr);
  IMG_INFO info{};
  if (sGetInfo_IMG(img, &info) != 0) return 1;
  double found[4];
  if (!bExtentsIMG(&info, lNX_IMG(img), lNY_IMG(img), found)) {
    // A location that is not a number places the grid nowhere; the caller
    // gets the failure instead of extents that compare false everywhere.
    RegistErr_AP(img->ap, 24606, "sGetExtents_IMG");
    SetParmS_AP(img->ap, "%1", pcNameIMG(img));
    return 1;
  }
  for (int i = 0; i < 4; ++i) extents[i] = found[i];
  return 0;
}

int16_t sRange_IMG(IMG *img, double *minimum, double *maximum) {
  Checked(img);
  Assert_SYS(minimum != nullptr && maximum != nullptr);
  IMG_STATS stats{};
  if (sStatistics_IMG(img, &stats, 0) != 0) return 1;
  // Values at or beyond the dummies are held to the displayable limits.
  const auto clamp = [](double v) { return v <= -9.0e31 ? -9.0e31 : v >= 1.0e32 ? 1.0e32 : v; };
  double lo = clamp(stats.minimum), hi = clamp(stats.maximum);
  if (hi - lo <= 1.0e-30) hi = lo + 1.0;
  *minimum = lo;
  *maximum = hi;
  return 0;
}
