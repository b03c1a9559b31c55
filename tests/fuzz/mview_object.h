// Shared piece of the view harnesses: a view object assembled in memory
// (lock, class registry, coordinate systems, clip polygons, groups with
// attribute sets), released whole with what a reader put into it.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "ap/ap.h"
#include "ipj/ipj.h"
#include "mp/mp.h"
#include "mview/mview_old.h"
#include "mview/planemview.h"
#include "mview/window.h"
#include "pply/pply.h"
#include "reg/reg.h"
#include "sr/sr.h"
#include "sync/sync.h"
#include "vv/vv.h"

namespace fuzz {

struct View {
  MVIEW view{};
  View(AP *ap, int32_t groups) {
    view.tag = kTag_MVIEW;
    view.hAP = ap;
    view.hMP = hGethMP_AP(ap);
    view.hSYNC = hCreat_SYNC();
    view.hREG = hCreat_REG(ap);
    view.sWritable = 1;
    view.lCurGroup = -1;
    view.h3DN = reinterpret_cast<NAV_3DN *>(&view);  // 3-D: only tested for null
    view.Proj.hIPJ = hCreat_IPJ(ap);
    view.Proj.hUserIPJ = hCreat_IPJ(ap);
    view.Proj.hWorkIPJ = hCreat_IPJ(ap);
    view.hClipPPLY = hCreat_PPLY(ap);
    view.hGroupVV = hCreat_VV(ap, -static_cast<GS_TYPE>(sizeof(MVIEW_GROUP)), groups);
    view.hAttribVV = hCreat_VV(ap, -static_cast<GS_TYPE>(sizeof(MVIEW_ATTRIB)), groups);
    if (!view.hSYNC || !view.hREG || !view.Proj.hIPJ || !view.Proj.hUserIPJ || !view.Proj.hWorkIPJ ||
        !view.hClipPPLY || !view.hGroupVV || !view.hAttribVV)
      std::abort();
    MVIEW_ATTRIB a{};
    for (int32_t i = 0; i < groups; ++i)
      if (SetE_VV(view.hAttribVV, i, &a) != 0) std::abort();
  }
  ~View() {
    FreePlanesMVIEW(&view, view.pPlanes, view.lNumPlanes);
    if (view.pPlanes) Free_MP(view.hMP, view.pPlanes);
    if (view.plGroupPlane) Free_MP(view.hMP, view.plGroupPlane);
    if (view.hPlaneSR) Destr_SR(view.hPlaneSR);
    for (IPJ *ipj : {view.Proj.hIPJ, view.Proj.hUserIPJ, view.Proj.hWorkIPJ}) Destr_IPJ(ipj);
    Destr_PPLY(view.hClipPPLY);
    Destr_VV(view.hGroupVV);
    Destr_VV(view.hAttribVV);
    Destr_REG(view.hREG);
    Destr_SYNC(view.hSYNC);
  }
  MVIEW_ATTRIB At(int32_t i) {
    MVIEW_ATTRIB a;
    if (GetE_VV(view.hAttribVV, i, &a) != 0) std::abort();
    return a;
  }
};

}  // namespace fuzz
