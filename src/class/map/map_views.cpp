// The map's views and classes: listing, opening and closing view storages,
// the class table, the data view, the packed-file list and the accessors.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ap/ap.h"
#include "gs/gs_compare.h"
#include "gs/gs_filename.h"
#include "gs/gs_string.h"
#include "lst/lst.h"
#include "map/map.h"
#include "mview/mview_old.h"
#include "ref/ref.h"
#include "reg/reg.h"
#include "sbf/sbf.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"

namespace {

// Asserts that the handle carries the map tag.
void Check(const MAP *map) { AssertTag_SYS(map, kTag_MAP); }

// Prefix of the REG keys that map a class to a view name.
constexpr const char *kClassKey = "_MAP_CLASS.";
// View names as the class lookups of view existence hold them.
constexpr int32_t kShortName = 32;

// The objects of a storage, listed into a new vector; null on failure.
VV *List(AP *ap, SBF *storage) {
  // The vector holds one OBJINFO_SBF per object of the storage. It is destroyed if listing fails.
  VV *vv = hCreat_VV(ap, -static_cast<GS_TYPE>(sizeof(OBJINFO_SBF)), 0);
  if (!vv) return nullptr;
  if (sListObj_SBF(storage, vv) != 0) {
    Destr_VV(vv);
    return nullptr;
  }
  return vv;
}

// For example, "Data" gives "_MAP_CLASS.Data". Longer keys are cut to 255 characters.
std::string ClassKey(const char *cls) {
  std::string key = std::string(kClassKey) + cls;
  if (key.size() > 255) key.resize(255);
  return key;
}

// Whether the view's " ViewData " storage holds "_3DN"; -1 when the view
// or its " ViewData " does not open.
int Is3D(MAP *map, const char *name) {
  // Opens the view, then its data storage. Each opened storage is destroyed before returning, on
  // every path.
  SBF *view = hOpenStorage_SBF(map->views, name, 0);
  if (!view) return -1;
  SBF *data = hOpenStorage_SBF(view, " ViewData ", 0);
  if (!data) {
    Destr_SBF(view);
    return -1;
  }
  const int found = sExistObj_SBF(data, "_3DN") ? 1 : 0;
  Destr_SBF(data);
  Destr_SBF(view);
  return found;
}

// Orders the listed views by their z-order, lowest first; views of equal
// z-order keep their listed order.  Only storages are views: other objects
// of "VIEWS" are not opened and keep their places relative to each other at
// the end.  A view that does not open fails the listing.
int16_t SortByZOrder(MAP *map, std::vector<OBJINFO_SBF> *listed) {
  // Objects that are not storages get the largest key, so the stable sort moves them after every
  // view and keeps their order.
  std::vector<std::pair<int32_t, size_t>> keys;
  for (size_t i = 0; i < listed->size(); ++i) {
    const OBJINFO_SBF &info = (*listed)[i];
    if (info.kind != 0) {
      keys.emplace_back(std::numeric_limits<int32_t>::max(), i);
      continue;
    }
    // A view object is made only to read its z-order, then destroyed.
    MVIEW *view = hCreat_MVIEW(map, info.longName, 0);
    if (!view) return 1;
    keys.emplace_back(lZOrder_MVIEW(view), i);
    Destr_MVIEW(view);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<OBJINFO_SBF> sorted;
  sorted.reserve(keys.size());
  // The listing is rebuilt in key order; the second member of each key indexes the original
  // listing.
  for (const auto &key : keys) sorted.push_back((*listed)[key.second]);
  *listed = std::move(sorted);
  return 0;
}

}  // namespace

AP *hGethAP_MAP(MAP *map) {
  Check(map);
  return map->ap;
}

GFN *hGethGFN_MAP(MAP *map) {
  Check(map);
  return map->gfn;
}

const char *szStorageName_MAP(MAP *map) {
  Check(map);
  return map->storageName;
}

// Copies the four extents held from the MinExt and MaxExt records: minimum x and y first, then
// maximum x and y.
int16_t sGetMapSize_MAP(MAP *map, int32_t *xMin, int32_t *yMin, int32_t *xMax, int32_t *yMax) {
  Check(map);
  Assert_SYS(xMin && yMin && xMax && yMax);
  *xMin = map->size[0];
  *yMin = map->size[1];
  *xMax = map->size[2];
  *yMax = map->size[3];
  return 0;
}

// Filter 1 keeps only views holding "_3DN", filter 2 only views without it, and any other value
// keeps all. For example, with filter 2 a view holding "_3DN" gives found = 1 and (false) !=
// (true), so it is skipped. A nonzero sort orders views by z-order first.
int16_t sViewLST_MAP(MAP *map, LST *list, int32_t filter, int16_t sort) {
  TRACE_FRAME();
  Check(map);
  Assert_SYS(list != nullptr && map->views != nullptr);
  VV *vv = List(map->ap, map->views);
  if (!vv) return 1;
  std::vector<OBJINFO_SBF> listed(static_cast<size_t>(Len_VV(vv)));
  int16_t status = 0;
  for (int32_t i = 0; i < Len_VV(vv) && status == 0; ++i) {
    status = GetE_VV(vv, i, &listed[static_cast<size_t>(i)]) != 0 ? 1 : 0;
    // Long names are forced to end inside their field before use.
    listed[static_cast<size_t>(i)].longName[sizeof listed[0].longName - 1] = '\0';
  }
  Destr_VV(vv);
  if (status == 0 && sort && SortByZOrder(map, &listed) != 0) status = 1;
  for (size_t i = 0; i < listed.size() && status == 0; ++i) {
    OBJINFO_SBF &info = listed[i];
    if (info.kind != 0) continue;
    if (filter == 1 || filter == 2) {
      const int found = Is3D(map, info.longName);
      if (found < 0) {
        status = 1;
        break;
      }
      if ((filter == 1) != (found == 1)) continue;
    }
    // The view name is added as both the item's name and its value.
    if (sAddItem_LST(list, info.longName, info.longName) != 0) status = 1;
  }
  return status;
}

// The opened view is recorded in openViews. If recording fails, the view is closed and null
// returned. CloseView_MAP undoes both steps.
SBF *hOpenView_MAP(MAP *map, const char *name, int16_t mode) {
  TRACE_FRAME();
  Check(map);
  Assert_SYS(name != nullptr && map->views != nullptr);
  SBF *view = hOpenStorage_SBF(map->views, name, mode);
  if (!view) return nullptr;
  if (sAdd_REF(map->openViews, view, __LINE__) != 0) {
    Destr_SBF(view);
    return nullptr;
  }
  return view;
}

void CloseView_MAP(MAP *map, SBF *view) {
  TRACE_FRAME();
  Check(map);
  Assert_SYS(view != nullptr);
  Del_REF(map->openViews, view);
  Destr_SBF(view);
}

// Takes the first listed object in storage order, unsorted and not checked to be a storage. With
// none, error 24958 names the map.
int16_t sGetFirstViewName_MAP(MAP *map, char *name, int32_t size) {
  TRACE_FRAME();
  Check(map);
  Assert_SYS(name != nullptr && size >= 1 && map->views != nullptr);
  VV *vv = List(map->ap, map->views);
  if (!vv) return 1;
  OBJINFO_SBF info;
  const bool any = Len_VV(vv) > 0 && GetE_VV(vv, 0, &info) == 0;
  Destr_VV(vv);
  if (!any) {
    RegistErr_AP(map->ap, 24958, "sGetFirstViewName_MAP");
    SetParmS_AP(map->ap, "%1", map->localName);
    return 1;
  }
  info.longName[sizeof info.longName - 1] = '\0';
  strcpy_GS(name, info.longName, size);
  return 0;
}

// markModified lets a caller store a mapping without marking the map changed.
int16_t sSetClassNameMAP(MAP *map, const char *cls, const char *view, int16_t markModified) {
  TRACE_FRAME();
  Check(map);
  Assert_SYS(cls != nullptr && view != nullptr);
  if (sSet_REG(map->reg, ClassKey(cls).c_str(), view) != 0) return 1;
  if (markModified) map->modified = 1;
  return 0;
}

int16_t sSetClassName_MAP(MAP *map, const char *cls, const char *view) {
  return sSetClassNameMAP(map, cls, view, 1);
}

// For an unmapped class, the class name itself is returned and stored as its view, which marks the
// map modified. For example, unmapped "Data" gives "Data" and stores "_MAP_CLASS.Data" = "Data".
int16_t sGetClassName_MAP(MAP *map, const char *cls, char *view, int32_t size) {
  TRACE_FRAME();
  Check(map);
  Assert_SYS(cls != nullptr && view != nullptr && size >= 1);
  if (HASHENTRY *entry = hFind_REG(map->reg, ClassKey(cls).c_str())) {
    strcpy_GS(view, szGetValue_REG(entry), size);
    return 0;
  }
  // The class names itself from now on; the copy first, since cls and view
  // may be the same buffer.
  const std::string own = cls;
  strcpy_GS(view, own.c_str(), size);
  return sSetClassName_MAP(map, own.c_str(), own.c_str());
}

// A leading '*' names a class, so "*Base" tests the view that class Base maps to. The tested name
// is cut to 31 characters.
int16_t fExistView_MAP(MAP *map, const char *name) {
  TRACE_FRAME();
  Check(map);
  Assert_SYS(name != nullptr && map->views != nullptr);
  char view[kShortName] = {};
  if (name[0] == '*')
    sGetClassName_MAP(map, name + 1, view, kShortName);
  else
    strcpy_GS(view, name, kShortName);
  return sExistObj_SBF(map->views, view) ? 1 : 0;
}

// If the Data class names a view that exists, that view is used. Otherwise the first listed view
// whose name differs from Base's view, ignoring case, becomes Data and is stored. With no such
// view, "Data" is returned.
int16_t sGetDataView_MAP(MAP *map, char *name, int32_t size) {
  TRACE_FRAME();
  Check(map);
  Assert_SYS(name != nullptr && size >= 1);
  if (sGetClassName_MAP(map, "Data", name, size) != 0) return 1;
  if (sExistObj_SBF(map->views, name)) return 0;
  char base[kShortName] = {};
  if (sGetClassName_MAP(map, "Base", base, kShortName) != 0) return 1;
  LST *list = hCreat_LST(map->ap, 255);
  if (!list) return 1;
  int16_t status = sViewLST_MAP(map, list, 0, 0);
  bool found = false;
  char item[256];
  // The loop stops at the first match or at the first failure.
  for (int32_t i = 0; status == 0 && i < lSize_LST(list) && !found; ++i) {
    sGetItem_LST(list, 0, i, item, sizeof item);
    if (stricmp_SYS(item, base) != 0) {
      found = true;
      status = sSetClassName_MAP(map, "Data", item);
      strcpy_GS(name, item, size);
    }
  }
  Destr_LST(list);
  if (status == 0 && !found) strcpy_GS(name, "Data", size);
  return status;
}

// Relists the packed storage into packedFiles, then counts the entries for which fCheckExt_GS with
// "gi" is false.
int16_t sRefreshPackedFilesMAP(MAP *map) {
  TRACE_FRAME();
  Check(map);
  Assert_SYS(map->packed != nullptr && map->packedFiles != nullptr);
  if (sListObj_SBF(map->packed, map->packedFiles) != 0) return 1;
  int32_t count = 0;
  OBJINFO_SBF info;
  for (int32_t i = 0; i < Len_VV(map->packedFiles); ++i) {
    if (GetE_VV(map->packedFiles, i, &info) != 0) return 1;
    info.longName[sizeof info.longName - 1] = '\0';
    if (!fCheckExt_GS(info.longName, "gi")) ++count;
  }
  // packedCount changes only when every entry was read.
  map->packedCount = count;
  return 0;
}
