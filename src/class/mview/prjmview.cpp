// The projection block in force, the working coordinate system and the
// view-to-plot matrix.
#include "mview/prjmview.h"

#include "gs/gs_types.h"
#include "ipj/ipj.h"
#include "matrix/matrix.h"
#include "mview/mview_local.h"
#include "mview/mview_old.h"
#include "mview/planemview.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

void Check(const MVIEW *view) { AssertTag_SYS(view, kTag_MVIEW); }

}  // namespace

MVIEW_PROJ *hGetProjectionMVIEW(MVIEW *view) {
  Check(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  return pProjectionMVIEW(view);
}

// Turns the default plane's identifier into a list position and clamps it into the list: with 3
// planes, no default (-1) gives position 0 and a position of 5 gives 2; the view needs at least
// one plane.
MVIEW_PROJ *pPlaneProjectionMVIEW(MVIEW *view) {
  // Every group setter asks for the block under the lock it already holds,
  // so the 3-D test reads the view directly instead of taking it again.
  int32_t index = -1;
  const int32_t id = lDefaultPlane_MVIEW(view);
  if (id != -1) index = lPlaneIndexFromIDMVIEW(view, id);
  if (index < 0) index = 0;
  if (index >= view->lNumPlanes) index = view->lNumPlanes - 1;
  return &view->pPlanes[index].Proj;
}

int16_t sGetIPJ_MVIEW(MVIEW *view, IPJ *ipj) {
  Check(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(ipj != nullptr);
  return sCopy_IPJ(ipj, hGetProjectionMVIEW(view)->hIPJ) != 0 ? 1 : 0;
}

int16_t sSetWorkingIPJ_MVIEW(MVIEW *view, IPJ *ipj) {
  Check(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(ipj != nullptr);
  MVIEW_PROJ *proj = hGetProjectionMVIEW(view);
  // The working system is stored before the read-only test, so a read-only view keeps the new
  // system but gets no transform.
  if (sCopy_IPJ(proj->hWorkIPJ, ipj) != 0) return 1;
  if (bIsReadOnly_MVIEW(view)) return 0;
  // The old transform goes first, so a working system equal to the view's leaves none behind.
  if (proj->hWorkPJ) {
    Destr_PJ(proj->hWorkPJ);
    proj->hWorkPJ = nullptr;
    proj->lWorkPJSet = 0;
  }
  if (fCompare_IPJ(proj->hIPJ, proj->hWorkIPJ, 0)) return 0;
  proj->hWorkPJ = hCreatFromIPJ_PJ(view->hAP, proj->hWorkIPJ, proj->hIPJ);
  if (!proj->hWorkPJ) return 1;
  // A flag already above zero keeps its value; only an unset one becomes 1.
  if (proj->lWorkPJSet == 0) proj->lWorkPJSet = 1;
  return 0;
}

int16_t sSetTrans_MVIEW(MVIEW *view, double x0, double y0, double sx, double sy) {
  Check(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(x0 != GS_R8DM && y0 != GS_R8DM && sx != GS_R8DM && sy != GS_R8DM);
  Assert_SYS(sx != 0.0 && sy != 0.0);
  MATRIX scale, shift;
  // The shift is already scaled, so x maps to 100 sx x - 100 sx x0: with x0 = 10, sx = 2 and x =
  // 15 that is 3000 - 2000 = 1000.
  SetScale_MATRIX(&scale, 100.0 * sx, 100.0 * sy, 1.0);
  SetTran_MATRIX(&shift, -100.0 * x0 * sx, -100.0 * y0 * sy, 0.0);
  Multiply_MATRIX(&scale, &shift, &view->mViewToPlot);
  return 0;
}
