// The map's extents as its views give them: the union of the views'
// extents that the map stream stores, and the map size taken into the data
// view's coordinates.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "ap/ap.h"
#include "map/map.h"
#include "matrix/matrix.h"
#include "mview/mview_old.h"
#include "mview/prjmview.h"
#include "sbf/sbf.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"

namespace {

void Check(const MAP *map) { AssertTag_SYS(map, kTag_MAP); }

// Rounds a plot extent in millimetres to the stored hundredths, outward;
// values beyond the 32-bit range are held at its ends.
int32_t Hundredths(double millimetres, bool up) {
  const double v = up ? std::ceil(100.0 * millimetres) : std::floor(100.0 * millimetres);
  if (!(v > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (!(v < std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

// Whether the matrix has no inverse: the inverter's own test, a zero
// determinant (the inverter takes a scale-and-shift matrix apart by its
// diagonal without one) or an inverse that does not hold finite numbers.
bool Singular(const MATRIX *m, MATRIX *inverse) {
  if (sInvert_MATRIX(m, inverse) != 0) return true;
  const double determinant = dDeterminant_MATRIX(m);
  if (!std::isfinite(determinant) || determinant == 0.0) return true;
  for (const auto &row : inverse->m)
    for (double v : row)
      if (!std::isfinite(v)) return true;
  return false;
}

}  // namespace

int16_t sViewsExtent_MAP(MAP *map) {
  TRACE_FRAME();
  Check(map);
  if (!map->views) return 0;
  VV *vv = hCreat_VV(map->ap, -static_cast<GS_TYPE>(sizeof(OBJINFO_SBF)), 0);
  if (!vv) return 1;
  if (sListObj_SBF(map->views, vv) != 0) {
    Destr_VV(vv);
    return 1;
  }
  std::vector<OBJINFO_SBF> listed(static_cast<size_t>(Len_VV(vv)));
  int16_t status = 0;
  for (int32_t i = 0; i < Len_VV(vv) && status == 0; ++i)
    status = GetE_VV(vv, i, &listed[static_cast<size_t>(i)]) != 0 ? 1 : 0;
  Destr_VV(vv);
  double joined[4] = {0, 0, 0, 0};
  bool any = false;
  for (OBJINFO_SBF &info : listed) {
    if (status != 0) break;
    if (info.kind != 0) continue;  // only storages are views
    info.longName[sizeof info.longName - 1] = '\0';
    MVIEW *view = hCreat_MVIEW(map, info.longName, 0);
    if (!view) return 1;
    double r[4];
    // A view with nothing to measure reports a placeholder rectangle, which
    // must not move the map's extents.
    int16_t valid = 0;
    const int16_t kind = fIsView3D_MVIEW(view) ? MVIEW_EXTENT_BOX : MVIEW_EXTENT_ALL;
    status = sExtent_MVIEW(view, r, kind, MVIEW_EXTEND_UNIT_MM, &valid);
    Destr_MVIEW(view);
    if (status != 0 || !valid || !(r[0] < r[2] && r[1] < r[3])) continue;
    if (!any) {
      std::memcpy(joined, r, sizeof joined);
      any = true;
    } else {
      joined[0] = std::min(joined[0], r[0]);
      joined[1] = std::min(joined[1], r[1]);
      joined[2] = std::max(joined[2], r[2]);
      joined[3] = std::max(joined[3], r[3]);
    }
  }
  if (status != 0) return 1;
  if (any) {
    map->size[0] = Hundredths(joined[0], false);
    map->size[1] = Hundredths(joined[1], false);
    map->size[2] = Hundredths(joined[2], true);
    map->size[3] = Hundredths(joined[3], true);
  }
  return 0;
}

int16_t sGetMapRasterSize_MAP(MAP *map, IPJ *ipj, int32_t size[4], double extent[4]) {
  TRACE_FRAME();
  Check(map);
  char name[kNameSize_MAP] = {};
  if (fExistView_MAP(map, "*Data"))
    std::strcpy(name, "*Data");
  else if (fExistView_MAP(map, "*Base"))
    std::strcpy(name, "*Base");
  else if (sGetFirstViewName_MAP(map, name, kNameSize_MAP) != 0)
    return 1;
  MVIEW *view = hCreat_MVIEW(map, name, 0);
  if (!view) return 1;
  int16_t status = 0;
  if (ipj && sGetIPJ_MVIEW(view, ipj) != 0) status = 1;
  MATRIX matrix, inverse;
  if (status == 0) {
    GetMatrix_MVIEW(view, &matrix.m[0][0]);
    if (Singular(&matrix, &inverse)) {
      RegistErr_AP(map->ap, 10000, "sGetMapRasterSize_MAP");
      SetParmS_AP(map->ap, "%1", "sGetMapRasterSize_MAP");
      SetParmS_AP(map->ap, "%2", "the view-to-plot matrix of the view cannot be inverted");
      status = 1;
    }
  }
  Destr_MVIEW(view);
  if (status != 0) return 1;
  if (size) std::memcpy(size, map->size, sizeof map->size);
  if (extent) {
    const PFN_2D_2D_MATRIX point = pGet_2D_2D_MATRIX(&inverse);
    const double corners[2][2] = {{static_cast<double>(map->size[0]), static_cast<double>(map->size[1])},
                                  {static_cast<double>(map->size[2]), static_cast<double>(map->size[3])}};
    double a[2], b[2];
    point(&inverse, corners[0], a);
    point(&inverse, corners[1], b);
    extent[0] = std::min(a[0], b[0]);
    extent[1] = std::min(a[1], b[1]);
    extent[2] = std::max(a[0], b[0]);
    extent[3] = std::max(a[1], b[1]);
  }
  return 0;
}
