// The view object: making an empty view, opening and creating a view in a
// map, destroying it, its queries, extents, class names and the group
// lookups.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "bf/bf.h"
#include "ext/ext.h"
#include "gs/gs_compare.h"
#include "gs/gs_string.h"
#include "ipj/ipj.h"
#include "map/map.h"
#include "mobj/mobj.h"
#include "mp/mp.h"
#include "mview/mview_local.h"
#include "mview/mview3d.h"
#include "mview/mview_old.h"
#include "mview/planemview.h"
#include "mview/prjmview.h"
#include "mview/window.h"
#include "pj/pj.h"
#include "pply/pply.h"
#include "reg/reg.h"
#include "sbf/sbf.h"
#include "sr/sr.h"
#include "sync/sync.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vvv.h"
#include "3dn/3dn.h"

namespace {

constexpr const char *kClassKey = "_MVIEW_CLASS.";
constexpr int32_t kClassKeySize = 128;
// The Long dummy: a view's z-order before it is placed.
constexpr int32_t kNoZOrder = -2147483647;
constexpr double kEmptyLow = 1e32, kEmptyHigh = -9e31;

void ReleaseProj(MVIEW_PROJ *proj) {
  for (IPJ **ipj : {&proj->hIPJ, &proj->hUserIPJ, &proj->hWorkIPJ})
    if (*ipj) {
      Destr_IPJ(*ipj);
      *ipj = nullptr;
    }
  for (PJ **pj : {&proj->hWorkPJ, &proj->hPJ2, &proj->hPJ3})
    if (*pj) {
      Destr_PJ(*pj);
      *pj = nullptr;
    }
}

void ReleasePlanes(MVIEW *view) {
  if (view->hPlaneSR) Destr_SR(view->hPlaneSR);
  view->hPlaneSR = nullptr;
  if (view->pPlanes) {
    FreePlanesMVIEW(view, view->pPlanes, view->lNumPlanes);
    Free_MP(view->hMP, view->pPlanes);
  }
  if (view->plGroupPlane) Free_MP(view->hMP, view->plGroupPlane);
  view->pPlanes = nullptr;
  view->plGroupPlane = nullptr;
  view->lNumPlanes = view->lPlaneCapacity = 0;
}

template <typename T>
void Drop(T *&handle, void (*destroy)(T *)) {
  if (handle) destroy(handle);
  handle = nullptr;
}

// Releases what hCreatMVIEW and the group-table set-up make, and the block;
// nothing is written and no storage is touched.
void FreeObject(MVIEW *view) {
  Drop(view->hCurGroupVVV, Destr_VVV);
  Drop(view->hCurAttribVVV, Destr_VVV);
  Drop(view->hGroupVVV, Destr_VVV);
  Drop(view->hAttribVVV, Destr_VVV);
  Drop(view->hCacheVVV, Destr_VVV);
  Drop(view->hGroupVV, Destr_VV);
  Drop(view->hAttribVV, Destr_VV);
  Drop(view->hCacheVV, Destr_VV);
  ReleaseProj(&view->Proj);
  Drop(view->hClipPPLY, Destr_PPLY);
  Drop(view->hREG, Destr_REG);
  Drop(view->h3DN, Destr_3DN);
  Drop(view->hSR, Destr_SR);
  Drop(view->hSYNC, Destr_SYNC);
  view->tag = 0;
  Free_MP(view->hMP, view);
}

// Both corners of a rectangle through the 2-D part of a matrix, ordered
// again so that a mirroring matrix still gives x0 <= x1 and y0 <= y1.
void TransformRect(const MATRIX *m, double *rect) {
  const PFN_2D_2D_MATRIX transform = pGet_2D_2D_MATRIX(m);
  double a[2], b[2];
  transform(m, rect, a);
  transform(m, rect + 2, b);
  rect[0] = std::min(a[0], b[0]);
  rect[1] = std::min(a[1], b[1]);
  rect[2] = std::max(a[0], b[0]);
  rect[3] = std::max(a[1], b[1]);
}

unsigned char Upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

bool Unset(const double *ext) {
  return ext[0] == kEmptyLow || ext[1] == kEmptyLow || ext[2] == kEmptyHigh || ext[3] == kEmptyHigh;
}

void Join(double *ext, const double *rect) {
  ext[0] = std::min(ext[0], rect[0]);
  ext[1] = std::min(ext[1], rect[1]);
  ext[2] = std::max(ext[2], rect[2]);
  ext[3] = std::max(ext[3], rect[3]);
}

// The extents of the clip polygons (kind 1 with polygons).  Unit 3 takes
// the polygons into the view's coordinate system without its warp.
int16_t ClipExtents(MVIEW *view, PPLY *clip, int16_t unit, double *ext) {
  PPLY *copy = nullptr;
  IPJ *ipj = nullptr;
  auto done = [&](int16_t status) {
    if (copy) Destr_PPLY(copy);
    if (ipj) Destr_IPJ(ipj);
    return status;
  };
  PPLY *measured = clip;
  if (unit == MVIEW_EXTEND_UNIT_VIEW_DEWARP) {
    if (!(ipj = hCreat_IPJ(view->hAP)) || sGetIPJ_MVIEW(view, ipj) != 0) return done(1);
    if (fHasWarp_IPJ(ipj)) {
      if (!(copy = hCreat_PPLY(view->hAP)) || sCopy_PPLY(copy, clip) != 0 || sClearWarp_IPJ(ipj) != 0 ||
          sChangeIPJ_PPLY(copy, ipj) != 0)
        return done(1);
      measured = copy;
    }
    unit = MVIEW_EXTEND_UNIT_VIEW;
  }
  if (sExtent_PPLY(measured, ext) != 0) return done(1);
  if (unit != MVIEW_EXTEND_UNIT_VIEW) TransformRect(&view->mViewToPlot, ext);
  return done(0);
}

}  // namespace

// ---------------------------------------------------------------- helpers shared by the view's files
void CheckMVIEW(const MVIEW *view) { AssertTag_SYS(view, kTag_MVIEW); }

int16_t sMakeGroupTableMVIEW(MVIEW *view) {
  if (!view->hGroupVV && !(view->hGroupVV = hCreatEx2_VV(view->hAP, 1008, -static_cast<int16_t>(sizeof(MVIEW_GROUP)), 1, 0)))
    return 1;
  return sMakeTablesMVIEW(view);
}

int16_t sMakeTablesMVIEW(MVIEW *view) {
  if (!(view->hGroupVVV = hCreat_VVV(view->hGroupVV, 1)) || !(view->hCurGroupVVV = hCreat_VVV(view->hGroupVV, 1)))
    return 1;
  if (!(view->hAttribVV = hCreat_VV(view->hAP, -static_cast<GS_TYPE>(sizeof(MVIEW_ATTRIB)), 0)) ||
      !(view->hAttribVVV = hCreat_VVV(view->hAttribVV, 1)) ||
      !(view->hCurAttribVVV = hCreat_VVV(view->hAttribVV, 1)))
    return 1;
  return 0;
}

void FreeObjectMVIEW(MVIEW *view) { FreeObject(view); }

// ---------------------------------------------------------------- the view object
MVIEW *hCreatMVIEW(AP *ap, const char *name) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr);
  MP *mp = hGethMP_AP(ap);
  auto *view = static_cast<MVIEW *>(IAlloc_MP(mp, sizeof(MVIEW), "hCreatMVIEW", __FILE__, __LINE__, 0));
  if (!view) return nullptr;
  std::memset(static_cast<void *>(view), 0, sizeof *view);
  view->hAP = ap;
  view->hMP = mp;
  view->tag = kTag_MVIEW;
  strcpy_GS(view->szName, name, kNameSize_MVIEW);
  SetEmpty_MATRIX(&view->mViewToPlot3D);
  view->sFDRFlags = kFDRFlags_MVIEW;
  view->dBlockOneReal = 1.0;
  view->dHeaderReal = 5.0;
  view->Proj.dFontSize = view->Proj.dSymbSize = view->Proj.dLinePitch = 1.0;
  view->lCurGroup = -1;
  view->sBlockThreeShort = 1;
  view->lExtentsFlag = 2;
  view->lZOrder = kNoZOrder;
  if (!(view->hCacheVV = hCreat_VV(ap, -static_cast<GS_TYPE>(sizeof(MVIEW_CACHE)), 0)) ||
      !(view->hCacheVVV = hCreat_VVV(view->hCacheVV, 1)) || !(view->Proj.hIPJ = hCreat_IPJ(ap)) ||
      !(view->Proj.hUserIPJ = hCreat_IPJ(ap)) || !(view->Proj.hWorkIPJ = hCreat_IPJ(ap)) ||
      !(view->hClipPPLY = hCreat_PPLY(ap)) || !(view->hREG = hCreat_REG(ap)) ||
      // A view is drawn by one thread nearly always: its lock favours that thread.
      !(view->hSYNC = hCreatFavoured_SYNC())) {
    FreeObject(view);
    return nullptr;
  }
  sSetTrans_MVIEW(view, 0.0, 0.0, 1.0, 1.0);
  return view;
}

MVIEW *hCreat_MVIEW(MAP *map, const char *name, int16_t mode) {
  TRACE_FRAME();
  Assert_SYS(map != nullptr && name != nullptr && mode >= 0 && mode <= 2);
  AP *ap = hGethAP_MAP(map);
  char viewName[kGroupName_MVIEW] = {};
  if (name[0] == '*') {
    const int16_t status = mode != 1 && stricmp_SYS(name + 1, "Data") == 0
                               ? sGetDataView_MAP(map, viewName, kGroupName_MVIEW)
                               : sGetClassName_MAP(map, name + 1, viewName, kGroupName_MVIEW);
    if (status != 0) return nullptr;
  } else {
    // Views are named by at most 31 bytes, on creation as on opening.  A
    // new view whose cut name is that of a view already there is refused
    // (24580 with both names): creating it would take that view over.
    strcpy_GS(viewName, name, kGroupName_MVIEW);
    if (mode == 1 && std::strcmp(viewName, name) != 0 && fExistView_MAP(map, viewName)) {
      RegistErr_AP(ap, 24580, "hCreat_MVIEW");
      SetParmS_AP(ap, "%1", name);
      SetParmS_AP(ap, "%2", viewName);
      return nullptr;
    }
  }
  SBF *viewSBF = hOpenView_MAP(map, viewName, mode);
  if (!viewSBF) return nullptr;
  // A storage opened for reading cannot take a new " ViewData ": a view
  // without one is opened for writing to make it (in a map opened
  // read-only the change is not kept).  The view itself stays read-only.
  if (mode == 0 && !sExistObj_SBF(viewSBF, kViewData_MVIEW)) {
    CloseView_MAP(map, viewSBF);
    if (!(viewSBF = hOpenView_MAP(map, viewName, 2))) return nullptr;
  }

  SBF *viewData = nullptr, *extraGroup = nullptr;
  IBF *stream = nullptr;
  MVIEW *view = nullptr;
  bool created = false;
  auto fail = [&]() -> MVIEW * {
    if (stream) {
      if (created) stream->SetCloseMode(1);
      stream->Destroy();
    }
    if (viewData) Destr_SBF(viewData);
    if (extraGroup) Destr_SBF(extraGroup);
    CloseView_MAP(map, viewSBF);
    if (view) FreeObject(view);
    return nullptr;
  };
  // A sub-storage opened in the mode, created when it does not exist and
  // creating is allowed.
  auto open = [&](const char *storage, bool create) -> SBF * {
    if (sExistObj_SBF(viewSBF, storage)) return hOpenStorage_SBF(viewSBF, storage, mode);
    return create ? hOpenStorage_SBF(viewSBF, storage, 1) : nullptr;
  };

  if (mode == 1) {
    if (!(view = hCreatMVIEW(ap, viewName))) return fail();
    view->hMAP = map;
    if (sMakeGroupTableMVIEW(view) != 0) return fail();
    view->sFDRFlags = kFDRFlags_MVIEW;
    if (!(viewData = hOpenStorage_SBF(viewSBF, kViewData_MVIEW, 1)) ||
        !(extraGroup = hOpenStorage_SBF(viewSBF, kExtraGroupData_MVIEW, 1)))
      return fail();
    if (!(stream = hCreatStrm_SBF(viewSBF, viewName, 1))) return fail();
    created = true;
    view->sWritable = 1;
    if (sSerialMVIEW(view, stream, viewData) != 0) return fail();
  } else {
    if (!(viewData = open(kViewData_MVIEW, true))) return fail();
    if (sExistObj_SBF(viewSBF, kExtraGroupData_MVIEW) || mode == 2)
      if (!(extraGroup = open(kExtraGroupData_MVIEW, true))) return fail();
    if (!(stream = hCreatStrm_SBF(viewSBF, viewName, mode == 0 ? 0 : 2))) return fail();
    if (!(view = hCreatSMVIEW(ap, stream, viewSBF, viewData, viewName, map))) return fail();
    view->sFDRFlags = kFDRFlags_MVIEW;
    // The view's storage is still the caller's until the view takes it.
    view->hViewSBF = nullptr;
    if (sSetWorkingIPJ_MVIEW(view, view->Proj.hUserIPJ) != 0) {
      MVIEW *half = view;
      view = nullptr;
      Destr_MVIEW(half);
      return fail();
    }
    view->sWritable = mode == 2 ? 1 : 0;
  }
  view->hExtraGroupSBF = extraGroup;
  view->hViewSBF = viewSBF;
  view->hViewDataSBF = viewData;
  view->hCurMOBJ = nullptr;
  stream->Destroy();
  if (sPreloadCachedObjectsMVIEW(view) != 0) {
    // A view that cannot load its links was only read: nothing of it is
    // written back while it is released.
    view->sWritable = 0;
    Destr_MVIEW(view);
    return nullptr;
  }
  return view;
}

void Destr_MVIEW(MVIEW *view) {
  TRACE_FRAME();
  CheckMVIEW(view);
  Assert_SYS(view->lUseCount == 0);
  // The cached objects go first, while the storages they are saved into
  // are open; the 3-D cache (and its worker) before them.
  if (view->p3DCache) Destr_MVIEW3D(view->p3DCache);
  view->p3DCache = nullptr;
  DestroyCacheMVIEW(view, 1);
  // A writable view goes back into its storage; a failure there leaves its
  // records for the caller and the view is released all the same.
  if (view->sWritable && view->hViewSBF && view->hViewDataSBF) {
    if (IBF *stream = hCreatStrm_SBF(view->hViewSBF, view->szName, 1)) {
      sSerialMVIEW(view, stream, view->hViewDataSBF);
      stream->Destroy();
    }
  }
  if (view->hAP->ext) RemoveByFilter_EXT(view->hAP->ext, reinterpret_cast<uintptr_t>(view));
  EmptyClipAreaMVIEW(view, &view->ClipArea);
  if (view->pExtClip) {
    for (int32_t i = 0; i < view->lNumExtClip; ++i) {
      if (view->pExtClip[i].hPPLY) Destr_PPLY(view->pExtClip[i].hPPLY);
      EmptyClipAreaMVIEW(view, &view->pExtClip[i].Area);
    }
    Free_MP(view->hMP, view->pExtClip);
    view->pExtClip = nullptr;
    view->lNumExtClip = 0;
  }
  Drop(view->hSR, Destr_SR);
  Drop(view->hCurMOBJ, Destr_MOBJ);
  Drop(view->hViewDataSBF, Destr_SBF);
  Drop(view->hExtraGroupSBF, Destr_SBF);
  ReleasePlanes(view);
  if (view->hViewSBF && view->hMAP) CloseView_MAP(view->hMAP, view->hViewSBF);
  view->hViewSBF = nullptr;
  if (view->pOwned) view->pOwned->Release();
  view->pOwned = nullptr;
  FreeObject(view);
}

// ---------------------------------------------------------------- queries
const char *szGetName_MVIEW(MVIEW *view) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  return view->szName;
}

int16_t bIsReadOnly_MVIEW(MVIEW *view) {
  CheckMVIEW(view);
  return view->sWritable == 0 ? 1 : 0;
}

int16_t fIsView3D_MVIEW(MVIEW *view) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  return view->h3DN != nullptr ? 1 : 0;
}

void GetMatrix_MVIEW(MVIEW *view, double *matrix16) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(matrix16 != nullptr);
  std::memcpy(matrix16, &view->mViewToPlot, sizeof view->mViewToPlot);
}

int32_t lZOrder_MVIEW(MVIEW *view) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  return view->lZOrder;
}

int32_t lNumGroups_MVIEW(MVIEW *view) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  return view->hGroupVV ? Len_VV(view->hGroupVV) : 0;
}

int16_t sCheckGroupMVIEW(MVIEW *view, int32_t index, const char *function) {
  CheckMVIEW(view);
  Assert_SYS(function != nullptr);
  if (index >= 0 && index < (view->hGroupVV ? Len_VV(view->hGroupVV) : 0)) return 0;
  RegistErr_AP(view->hAP, 24586, function);
  SetParmL_AP(view->hAP, "%1", index);
  return 1;
}

int16_t sGroupName_MVIEW(MVIEW *view, int32_t index, char *name, int32_t size) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(name != nullptr && size >= 1);
  if (sCheckGroupMVIEW(view, index, "sGroupName_MVIEW") != 0) return 1;
  const auto *group = static_cast<const MVIEW_GROUP *>(pPtr_VVV(view->hGroupVVV, index));
  if (!group) return 1;
  char bounded[kGroupName_MVIEW];
  std::memcpy(bounded, group->name, sizeof bounded);
  bounded[kGroupName_MVIEW - 1] = '\0';
  strcpy_GS(name, bounded, size);
  return 0;
}

// ---------------------------------------------------------------- extents
int16_t sExtent_MVIEW(MVIEW *view, double *ext, int16_t kind, int16_t unit, int16_t *valid) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(ext != nullptr);
  ext[0] = ext[1] = kEmptyLow;
  ext[2] = ext[3] = kEmptyHigh;
  if (valid) *valid = 1;
  if (kind == MVIEW_EXTENT_BOX) {
    if (view->h3DN) {
      ext[0] = ext[1] = 0.0;
      ext[2] = ext[3] = 1.0;
      if (unit != MVIEW_EXTEND_UNIT_VIEW) TransformRect(&view->mViewToPlot3D, ext);
      if (unit == MVIEW_EXTEND_UNIT_MM)
        for (int i = 0; i < 4; ++i) ext[i] *= 0.01;
      return 0;
    }
    kind = MVIEW_EXTENT_CLIP;
  }
  const int32_t groups = view->hGroupVV ? Len_VV(view->hGroupVV) : 0;
  if (groups == 0) kind = MVIEW_EXTENT_CLIP;
  if (unit == MVIEW_EXTEND_UNIT_VIEW_DEWARP && kind != MVIEW_EXTENT_CLIP) {
    RegistErr_AP(view->hAP, 24594, "sExtent_MVIEW");
    return 1;
  }
  double clipExt[4] = {kEmptyLow, kEmptyLow, kEmptyHigh, kEmptyHigh};
  double clipRect[4] = {};
  int16_t clipValid = 0;
  if (kind == MVIEW_EXTENT_ALL) {
    if (sExtent_MVIEW(view, clipExt, MVIEW_EXTENT_CLIP, unit, &clipValid) != 0) return 1;
    // Group rectangles are compared in plot coordinates before the final
    // scaling to millimetres, in view or plot coordinates otherwise.
    const double factor = unit == MVIEW_EXTEND_UNIT_MM ? 100.0 : 1.0;
    for (int i = 0; i < 4; ++i) clipRect[i] = clipExt[i] * factor;
  }
  PPLY *clip = nullptr;
  if (kind == MVIEW_EXTENT_CLIP && !(clip = hGetPPLY_MVIEW(view))) return 1;
  if (clip && lGetNumPLY_PPLY(clip) >= 1) {
    if (ClipExtents(view, clip, unit, ext) != 0) return 1;
  } else {
    for (int32_t i = 0; i < groups; ++i) {
      const auto *group = static_cast<const MVIEW_GROUP *>(pPtr_VVV(view->hGroupVVV, i));
      if (!group) return 1;
      if (group->i1 & kGroupNoExtent_MVIEW) continue;
      // Group records are packed to 4 bytes: their doubles are copied out.
      double rect[4];
      std::memcpy(rect, &group->range, sizeof rect);
      if (rect[0] == kEmptyLow && rect[1] == kEmptyLow && rect[2] == kEmptyHigh && rect[3] == kEmptyHigh) continue;
      MATRIX toView, toUnit;
      std::memcpy(&toView, &group->matrix, sizeof toView);
      const MATRIX *m = &toView;
      if (unit != MVIEW_EXTEND_UNIT_VIEW) {
        Multiply_MATRIX(&toView, &view->mViewToPlot, &toUnit);
        m = &toUnit;
      }
      TransformRect(m, rect);
      if (kind == MVIEW_EXTENT_ALL && (group->i1 & kGroupClipped_MVIEW)) {
        if (rect[0] > clipRect[2] || rect[2] < clipRect[0] || rect[1] > clipRect[3] || rect[3] < clipRect[1])
          continue;
        rect[0] = std::max(rect[0], clipRect[0]);
        rect[1] = std::max(rect[1], clipRect[1]);
        rect[2] = std::min(rect[2], clipRect[2]);
        rect[3] = std::min(rect[3], clipRect[3]);
      }
      Join(ext, rect);
    }
  }
  if (Unset(ext)) {
    if (kind == MVIEW_EXTENT_ALL && clipExt[0] != kEmptyLow && clipValid) {
      std::memcpy(ext, clipExt, sizeof clipExt);
    } else {
      ext[0] = ext[1] = 0.0;
      ext[2] = ext[3] = 1.0;
      if (valid) *valid = 0;
    }
  } else {
    if (unit == MVIEW_EXTEND_UNIT_MM)
      for (int i = 0; i < 4; ++i) ext[i] *= 0.01;
    if (kind == MVIEW_EXTENT_ALL) Join(ext, clipExt);
  }
  return 0;
}

// ---------------------------------------------------------------- class names
namespace {

void ClassKey(const char *cls, char *key) {
  strcpy_GS(key, kClassKey, kClassKeySize);
  strcat_GS(key, cls, kClassKeySize);
}

}  // namespace

int16_t sSetClassName_MVIEW(MVIEW *view, const char *cls, const char *name) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(cls != nullptr && name != nullptr);
  char key[kClassKeySize];
  ClassKey(cls, key);
  return sSet_REG(view->hREG, key, name);
}

int16_t sGetClassName_MVIEW(MVIEW *view, const char *cls, char *name, int32_t size) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(cls != nullptr && name != nullptr && size >= 1);
  char key[kClassKeySize];
  ClassKey(cls, key);
  if (HASHENTRY *entry = hFind_REG(view->hREG, key)) {
    strcpy_GS(name, szGetValue_REG(entry), size);
    return 0;
  }
  // The class names itself from now on; copied first, since cls and name
  // may be the same buffer.
  const std::string own = cls;
  strcpy_GS(name, own.c_str(), size);
  return sSetClassName_MVIEW(view, own.c_str(), own.c_str()) != 0 ? 1 : 0;
}

// ---------------------------------------------------------------- group lookups
int32_t lFindGroupMVIEW(const char *name, VVV *records, int32_t count) {
  Assert_SYS(name != nullptr && records != nullptr);
  for (int32_t i = 0; i < count; ++i) {
    const auto *record = static_cast<const char *>(pPtr_VVV(records, i));
    if (record && stricmp_SYS(record, name) == 0) return i;
  }
  return -1;
}

int32_t lFindMatchMVIEW(const char *a, const char *b) {
  Assert_SYS(a != nullptr && b != nullptr);
  const auto *pa = reinterpret_cast<const unsigned char *>(a);
  const auto *pb = reinterpret_cast<const unsigned char *>(b);
  // Wide enough for any two texts the view compares; the result is bounded.
  int64_t score = 0;
  if (*pa)
    for (; *pa && *pb; ++pa, ++pb) {
      if (*pa == *pb)
        score += 5000;
      else if (Upper(*pa) == Upper(*pb))
        score += 4000;
      else
        break;
    }
  for (; *pa; ++pa, ++pb) {
    if (!*pb) {
      score -= 100 * static_cast<int64_t>(std::strlen(reinterpret_cast<const char *>(pa)));
      break;
    }
    score += 255 - std::abs(static_cast<int>(*pa) - static_cast<int>(*pb));
  }
  if (*pb) score -= static_cast<int64_t>(std::strlen(reinterpret_cast<const char *>(pb)));
  return static_cast<int32_t>(std::clamp<int64_t>(score, INT32_MIN, INT32_MAX));
}
