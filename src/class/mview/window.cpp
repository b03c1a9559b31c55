// The view's clip polygons in force and their render areas.
#include "mview/window.h"

#include <limits>
#include <vector>

#include "ap/ap.h"
#include "mp/mp.h"
#include "mview/mview_old.h"
#include "mview/planemview.h"
#include "ply/ply.h"
#include "pply/pply.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"

namespace {

void Check(const MVIEW *view) { AssertTag_SYS(view, kTag_MVIEW); }

// Allocation takes a 32-bit size, so the 64-bit request is refused above its largest value with
// error 10000: 200 million vertices at 16 bytes need 3.2e9 bytes and are refused.
void *Block(MVIEW *view, int64_t bytes) {
  if (bytes > std::numeric_limits<int32_t>::max()) {
    RegistErr_AP(view->hAP, 10000, "sSetupClipAreaMVIEW");
    SetParmS_AP(view->hAP, "%1", "sSetupClipAreaMVIEW");
    SetParmS_AP(view->hAP, "%2", "the clip polygons hold too many vertices");
    return nullptr;
  }
  return IAlloc_MP(view->hMP, static_cast<int32_t>(bytes), "sSetupClipAreaMVIEW", __FILE__, __LINE__, 0);
}

// Unloads every polygon's vertices into x and y after each other, storing
// each polygon's vertex count into the area as it goes.
int16_t Gather(PPLY *set, MVIEW_CLIPAREA *area, VV *x, VV *y, std::vector<MVIEW_XY> *points) {
  // x and y are refilled for each polygon, while points grows across polygons so each polygon's
  // vertices follow the previous one's.
  for (int32_t i = 0; i < area->lPolygons; ++i) {
    PLY *ply = hGetPLY_PPLY(set, i);
    Assert_SYS(ply != nullptr);
    if (sUnLoadVV_PLY(ply, x, y) != 0) return 1;
    const int32_t n = Len_VV(x);
    Assert_SYS(n == Len_VV(y));
    const size_t at = points->size();
    points->resize(at + static_cast<size_t>(n));
    // The vector values are read into plain arrays before being paired into points.
    std::vector<double> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
    if (n > 0 && (Getr_VV(x, 0, n, xs.data(), kDouble_GS) != 0 || Getr_VV(y, 0, n, ys.data(), kDouble_GS) != 0))
      return 1;
    for (int32_t k = 0; k < n; ++k) (*points)[at + static_cast<size_t>(k)] = {xs[k], ys[k]};
    area->plCounts[i] = n;
    // The total starts at zero only because the caller emptied the area first.
    area->lVertices += n;
  }
  return 0;
}

}  // namespace

void EmptyClipAreaMVIEW(MVIEW *view, MVIEW_CLIPAREA *area) {
  Check(view);
  Assert_SYS(area != nullptr);
  if (area->plCounts) Free_MP(view->hMP, area->plCounts);
  if (area->pPoints) Free_MP(view->hMP, area->pPoints);
  *area = MVIEW_CLIPAREA{};
}

int16_t sSetupClipAreaMVIEW(MVIEW *view, PPLY *set, MVIEW_CLIPAREA *area) {
  Check(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(set != nullptr && area != nullptr);
  // Emptying first frees the old arrays and zeroes lVertices, which Gather adds to.
  EmptyClipAreaMVIEW(view, area);
  VV *x = hCreat_VV(view->hAP, kDouble_GS, 0);
  VV *y = x ? hCreat_VV(view->hAP, kDouble_GS, 0) : nullptr;
  int16_t status = y ? 0 : 1;
  std::vector<MVIEW_XY> points;
  if (status == 0) {
    area->lPolygons = lGetNumPLY_PPLY(set);
    area->lInclusive = lGetNumIncPLY_PPLY(set);
    // The product is taken in 64 bits so a huge count reaches Block's test instead of wrapping; 4
    // bytes a count.
    area->plCounts = static_cast<int32_t *>(Block(view, int64_t{4} * area->lPolygons));
    if (!area->plCounts || Gather(set, area, x, y, &points) != 0) status = 1;
  }
  if (status == 0) {
    // Allocated only after every polygon is gathered, when the vertex total is known; 16 bytes a
    // vertex for its two doubles.
    area->pPoints = static_cast<MVIEW_XY *>(Block(view, int64_t{16} * area->lVertices));
    if (!area->pPoints) status = 1;
    for (size_t i = 0; status == 0 && i < points.size(); ++i) area->pPoints[i] = points[i];
  }
  // Both vectors are destroyed on every path, including when only x was made.
  if (y) Destr_VV(y);
  if (x) Destr_VV(x);
  return status;
}

PPLY *hGetPPLY_MVIEW(MVIEW *view) {
  Check(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  PPLY *set = view->hClipPPLY;
  IPJ *ipj = view->Proj.hIPJ;
  // Any other view, or a 3-D view without planes, keeps its own set and coordinate system.
  if (fIsView3D_MVIEW(view) && view->lNumPlanes > 0 && view->pPlanes) {
    int32_t index = lDefaultPlane_MVIEW(view);
    if (index < 0) index = 0;
    if (index >= view->lNumPlanes) index = view->lNumPlanes - 1;
    set = view->pPlanes[index].hClipPPLY;
    ipj = view->pPlanes[index].Proj.hIPJ;
  }
  Assert_SYS(set != nullptr);
  // The coordinate system is set on every call, so the set follows a projection changed since the
  // last one.
  return sSetIPJ_PPLY(set, ipj) != 0 ? nullptr : set;
}
