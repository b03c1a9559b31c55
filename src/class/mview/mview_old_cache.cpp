// The view's group object cache: which groups hold data links, the preload
// of their links when the view opens, and the release of cached objects.
#include <algorithm>
#include <cstring>

#include "ap/ap.h"
#include "datalinkd/datalinkd.h"
#include "ipj/ipj_class.h"
#include "mview/mview3d.h"
#include "mview/mview_local.h"
#include "mview/mview_old.h"
#include "mview/objmview.h"
#include "mview/prjmview.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vvv.h"

namespace {

// Looks up an entry through the cache cursor, which may give null. The cursor moves with each
// call.
MVIEW_CACHE *Entry(MVIEW *view, int32_t index) {
  return static_cast<MVIEW_CACHE *>(pPtr_VVV(view->hCacheVVV, index));
}

}  // namespace

int16_t sIsGroupDataLinkD_MVIEW(MVIEW *view, int32_t index) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  // The error count is saved so that the records left by the index check can be dropped. An
  // invalid index then just answers 0.
  const int16_t errors = sNumErrors_AP(view->hAP);
  if (sCheckGroupMVIEW(view, index, "sIsGroupDataLinkD_MVIEW") != 0) {
    sClearErrTo_AP(view->hAP, errors);
    return 0;
  }
  const auto *group = static_cast<const MVIEW_GROUP *>(pPtr_VVV(view->hGroupVVV, index));
  return group && (group->i1 & kGroupDataLink_MVIEW) ? 1 : 0;
}

void *hGetCachedDatalinkIfExistsMVIEW(MVIEW *view, int32_t index) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(view->hCacheVV != nullptr && index >= 0 && index < lNumGroups_MVIEW(view) &&
             index < Len_VV(view->hCacheVV));
  const MVIEW_CACHE *entry = Entry(view, index);
  Assert_SYS(entry != nullptr);
  return entry->pObject;
}

int16_t sPreloadCachedObjectsMVIEW(MVIEW *view) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  // A view without a group table has nothing to preload, which counts as success.
  if (!view->hGroupVV) return 0;
  // The loop uses its own cursor over the table because sSetGroup_MVIEW moves the view's cursors.
  VVV *cursor = hCreat_VVV(view->hGroupVV, 1);
  if (!cursor) return 1;
  int16_t status = 0;
  for (int32_t i = 0; status == 0 && i < Len_VV(view->hGroupVV); ++i) {
    const auto *group = static_cast<const MVIEW_GROUP *>(pPtr_VVV(cursor, i));
    if (!group) {
      status = 1;
      break;
    }
    if (!(group->i1 & kGroupDataLink_MVIEW)) continue;
    // Each data-link group is opened for reading (mode 2), which closes the one before it. That is
    // why the last data-link group stays open.
    if (sSetGroup_MVIEW(view, i, 2) != 0 || !view->hCacheVV || i >= Len_VV(view->hCacheVV)) {
      status = 1;
      break;
    }
    MVIEW_CACHE *entry = Entry(view, i);
    // An entry that already holds an object is kept; only empty entries are loaded.
    if (!entry || (!entry->pObject && sLoadDataLinkD(view, entry) != 0)) {
      status = 1;
      break;
    }
    // The link's area in the view's own coordinate system becomes the
    // group's extents.
    IIPJ *ipj = IIPJ::ipCreate(hGetProjectionMVIEW(view)->hIPJ, 0);
    auto *link = static_cast<IDataLinkD *>(entry->pObject);
    // The record is packed: its extents need not be aligned for doubles.
    double area[4];
    if (!ipj || link->sGetAOI(area, ipj) != 0)
      status = 1;
    else
      std::memcpy(&view->pCurGroup->range, area, sizeof area);
    // The projection object is released on both the success and the failure path.
    if (ipj) ipj->Destroy();
  }
  Destr_VVV(cursor);
  return status;
}

void DestroyCacheMVIEW(MVIEW *view, uint8_t all) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  if (view->hCacheVVV && view->hCacheVV && view->hGroupVVV && view->hGroupVV) {
    // Only indices present in both the group table and the cache are visited.
    const int32_t n = std::min(Len_VV(view->hGroupVV), Len_VV(view->hCacheVV));
    for (int32_t i = 0; i < n; ++i) {
      MVIEW_CACHE *entry = Entry(view, i);
      if (!entry || !entry->pObject) continue;
      // The destroyer gets its own copy of the record: saving a link may
      // move the view's cursors.
      MVIEW_GROUP group{};
      const auto *stored = static_cast<const MVIEW_GROUP *>(pPtr_VVV(view->hGroupVVV, i));
      if (stored) group = *stored;
      // With all = 0, data-link groups keep their objects. An entry whose record cannot be read is
      // destroyed either way.
      if (!all && stored && (group.i1 & kGroupDataLink_MVIEW)) continue;
      // The entry is copied before the destroyer runs, and looked up again afterwards at 622,
      // because the call may move the cache cursor.
      const MVIEW_CACHE taken = *entry;
      Assert_SYS(taken.pfnDestroy != nullptr);
      taken.pfnDestroy(view, &group, taken.pObject, taken.sKind);
      if ((entry = Entry(view, i)) != nullptr) {
        entry->pfnDestroy = nullptr;
        entry->pObject = nullptr;
      }
    }
  }
  // The 3-D caches are emptied whatever the value of all.
  if (view->p3DCache)
    for (int32_t mask : {kCacheA_MVIEW3D, kCacheB_MVIEW3D, kCacheC_MVIEW3D})
      ClearObjectCache_MVIEW3D(view->p3DCache, mask);
}
