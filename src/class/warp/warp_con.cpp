// Warps: control-point lines of projection files.
//
// A line holds input X, input Y, output X, output Y, separated by commas
// or runs of blanks and tabs; a "/" outside double quotes starts a
// comment.  The first line with fewer than four fields ends the list and
// is consumed.  Only the first four points are kept: a longer list is
// counted to its end and refused.
#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "ra/ra.h"
#include "trace.h"
#include "warp/warp_local.h"

using namespace warp_local;

namespace {

constexpr int32_t kLineSize = 255;
constexpr int32_t kMaxPoints = 4;

// A field as a double.  An empty or blank field is no number: the
// converter would leave the value unset.
bool Field(const char *text, double *value) {
  if (text[std::strspn(text, " \t")] == '\0') return false;
  *value = kDummy;
  return sAtod_GS(text, value) == 0;
}

}  // namespace

WARP *hReadCon_WARP(AP *ap, RA *reader, int32_t type, int32_t reverse) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && reader != nullptr);
  int32_t line = Lnget_RA(reader);
  // The type comes from the projection file too: a logarithmic or unknown
  // type cannot be fitted to points and is refused as an invalid type.
  if (type == warp_type::LOG || type < warp_type::MATRIX || type > warp_type::MULTIPOINT_Y) {
    RegistErr_AP(ap, 21716, "hReadCon_WARP");
    SetParmL_AP(ap, "%1", type);
    SetParmL_AP(ap, "%2", line);
    SetParmS_AP(ap, "%3", szFile_RA(reader));
    return nullptr;
  }
  WARP_POINT points[kMaxPoints];
  int32_t count = 0;
  char text[kLineSize];
  for (;;) {
    int16_t status = sGets_RA(reader, text, kLineSize);
    if (status == 1) break;
    if (status != 0) {
      RegistErr_AP(ap, 21701, "hReadCon_WARP");
      SetParmS_AP(ap, "%1", szFile_RA(reader));
      SetParmL_AP(ap, "%2", line);
      return nullptr;
    }
    ++line;
    pcStripString_GS(text, '/');
    char *fields[kMaxPoints] = {};
    if (sTokenize_GS(text, fields, 4, " \t", ",", "\\", "\"") < 4) break;
    double v[4];
    for (int i = 0; i < 4; ++i)
      if (!Field(fields[i], &v[i])) return nullptr;
    if (count < kMaxPoints) {
      points[count] = reverse ? WARP_POINT{v[2], v[3], v[0], v[1]} : WARP_POINT{v[0], v[1], v[2], v[3]};
    }
    // The count keeps going so that the refusal names it.
    if (count < INT32_MAX) ++count;
  }
  if (count < 1 || count > kMaxPoints) {
    RegistErr_AP(ap, 21716, "hReadCon_WARP");
    SetParmL_AP(ap, "%1", count);
    SetParmL_AP(ap, "%2", line);
    SetParmS_AP(ap, "%3", szFile_RA(reader));
    return nullptr;
  }
  return hCreat_WARP(ap, type, count, points);
}
