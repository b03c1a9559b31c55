// What the view's own files share: the names of its sub-storages and the
// set-up and release of its tables.
#pragma once
#include <cstdint>

#include "mview/mview_old.h"

constexpr const char *kViewData_MVIEW = " ViewData ";
constexpr const char *kExtraGroupData_MVIEW = " ExtraGroupData ";

void CheckMVIEW(const MVIEW *view);
// The group table of a new view, then sMakeTablesMVIEW.
int16_t sMakeGroupTableMVIEW(MVIEW *view);
// The cursors over the group table (which must exist), the attribute
// vector and its cursors.
int16_t sMakeTablesMVIEW(MVIEW *view);
// Releases what hCreatMVIEW and the tables hold and the view's block,
// writing nothing and closing no storage.
void FreeObjectMVIEW(MVIEW *view);
// The projection block of the view's default 3-D plane, for a view that
// has planes.
MVIEW_PROJ *pPlaneProjectionMVIEW(MVIEW *view);
// The projection block in force, as hGetProjectionMVIEW finds it, for a
// caller that already holds the view's lock.  Inline: the group setters ask
// for it per record, and most views have no planes.
inline MVIEW_PROJ *pProjectionMVIEW(MVIEW *view) {
  if (!view->h3DN || view->lNumPlanes <= 0 || !view->pPlanes) return &view->Proj;
  return pPlaneProjectionMVIEW(view);
}
