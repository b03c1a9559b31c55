// The planes of a 3-D view: lookups, the default plane, and the
// "MVIEW_Plane" stream.  Block 1 holds a header of five words (marker,
// type, version 0, plane count, group count), each plane's record followed
// by its name and grid name as raw bytes with their zeros, and each group's
// plane position; block 2 each plane's view and user coordinate systems and
// clip polygons.  The older form is block 1 alone, without the stream
// header.
#include "mview/planemview.h"

#include <cstring>
#include <vector>

#include "ap/ap.h"
#include "band/band.h"
#include "bf/bf.h"
#include "gs/gs_compare.h"
#include "gs/gs_string.h"
#include "ipj/ipj.h"
#include "map/map.h"
#include "mobj/maps_serial.h"
#include "mp/mp.h"
#include "mview/mview_old.h"
#include "mview/window.h"
#include "pply/pply.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "xdr/xdr.h"

namespace {

void Check(const MVIEW *view) { AssertTag_SYS(view, kTag_MVIEW); }

constexpr const char *kObjectName = "MVIEW_Plane";
constexpr int32_t kVersion = 0;
constexpr int32_t kRecordBytes = 140;
// Grid names: read up to this length, written from a buffer of this size.
constexpr int32_t kGridRead = 4160;
constexpr int32_t kGridBuffer = 1040;
constexpr int32_t kNameBuffer = 1040;

void Refuse(AP *ap) {
  RegistErr_AP(ap, 25321, "sLoadPlanesMVIEW");
  SetParmS_AP(ap, "%1", kObjectName);
}

const char *StorageName(MVIEW *view) { return view->hMAP ? szStorageName_MAP(view->hMAP) : ""; }

// A new projection block: no systems, the three pairs (1, 0).
MVIEW_PROJ NewProj() {
  MVIEW_PROJ proj{};
  proj.dFontSize = proj.dSymbSize = proj.dLinePitch = 1.0;
  return proj;
}

char *PoolText(MVIEW *view, const char *text, int32_t length) {
  auto *copy = static_cast<char *>(IAlloc_MP(view->hMP, length + 1, "sLoadPlanesMVIEW", __FILE__, __LINE__, 0));
  if (!copy) return nullptr;
  std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  return copy;
}

// Reads a text of length bytes (its zero included) that the bytes left
// must hold and whose last byte must be the zero; false when it does not.
bool ReadText(SR *stream, IBF *bf, int32_t length, std::vector<char> *text) {
  const int64_t left = xBytesLeft_MAPS(stream, bf);
  if (length < 1 || left < 0 || length > left) return false;
  text->resize(static_cast<size_t>(length));
  return bf->sRead(text->data(), length) == 0 && text->back() == '\0';
}

// The values the system keeps for the 3-D drawing, between a plane and its
// stored record, either way.
void Exchange(MVIEW_PLANE *p, PLANE_RECORD_MVIEW *r, bool toRecord) {
  auto move = [toRecord](auto &plane, auto &record) {
    static_assert(sizeof plane == sizeof record);
    if (toRecord)
      std::memcpy(&record, &plane, sizeof record);
    else
      std::memcpy(&plane, &record, sizeof plane);
  };
  move(p->dPoint1, r->point1);
  move(p->dPoint2, r->point2);
  move(p->dPoint3, r->point3);
  move(p->dScalar1, r->scalar1);
  move(p->dScalar2, r->scalar2);
  move(p->dScalar3, r->scalar3);
  move(p->lInteger, r->integer);
  move(p->dValues, r->values);
}

}  // namespace

int32_t xdr_PLANE_RECORD_MVIEW(XDR *xdrs, void *record) {
  auto *r = static_cast<PLANE_RECORD_MVIEW *>(record);
  if (!xdr_GS_INT32(xdrs, &r->nameLength)) return 0;
  for (double *point : {r->point1, r->point2, r->point3})
    for (int i = 0; i < 3; ++i)
      if (!xdr_GS_FLOAT64(xdrs, &point[i])) return 0;
  if (!xdr_GS_FLOAT64(xdrs, &r->scalar3) || !xdr_GS_FLOAT64(xdrs, &r->scalar1) ||
      !xdr_GS_FLOAT64(xdrs, &r->scalar2) || !xdr_GS_INT32(xdrs, &r->gridLength) || !xdr_GS_INT32(xdrs, &r->integer))
    return 0;
  for (double &v : r->values)
    if (!xdr_GS_FLOAT64(xdrs, &v)) return 0;
  return 1;
}

void FreePlanesMVIEW(MVIEW *view, MVIEW_PLANE *planes, int32_t count) {
  Check(view);
  for (int32_t i = 0; planes && i < count; ++i) {
    MVIEW_PLANE &p = planes[i];
    if (p.pcName) Free_MP(view->hMP, p.pcName);
    if (p.pcGrid) Free_MP(view->hMP, p.pcGrid);
    for (IPJ *ipj : {p.Proj.hIPJ, p.Proj.hUserIPJ, p.Proj.hWorkIPJ})
      if (ipj) Destr_IPJ(ipj);
    for (PJ *pj : {p.Proj.hWorkPJ, p.Proj.hPJ2, p.Proj.hPJ3})
      if (pj) Destr_PJ(pj);
    if (p.hClipPPLY) Destr_PPLY(p.hClipPPLY);
    EmptyClipAreaMVIEW(view, &p.ClipArea);
    p = MVIEW_PLANE{};
  }
}

const char *pcPlaneName_MVIEW(MVIEW *view, int32_t id) {
  Check(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  const int32_t index = lPlaneIndexFromIDMVIEW(view, id);
  return index < 0 ? nullptr : view->pPlanes[index].pcName;
}

int32_t lPlaneIndexFromIDMVIEW(MVIEW *view, int32_t id) {
  Check(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  for (int32_t i = 0; view->pPlanes && i < view->lNumPlanes; ++i)
    if (view->pPlanes[i].lID == id) return i;
  return -1;
}

namespace {

// The identifier of the first group's plane, in group order, that names an
// existing plane; -1 when none does.
int32_t FirstGroupPlane(MVIEW *view) {
  const int32_t groups = view->plGroupPlane ? lNumGroups_MVIEW(view) : 0;
  for (int32_t g = 0; g < groups; ++g)
    if (view->plGroupPlane[g] != -1 && pcPlaneName_MVIEW(view, view->plGroupPlane[g])) return view->plGroupPlane[g];
  return -1;
}

int32_t PlaneNamed(MVIEW *view, const char *name) {
  for (int32_t i = 0; view->pPlanes && i < view->lNumPlanes; ++i)
    if (view->pPlanes[i].pcName && stricmp_SYS(view->pPlanes[i].pcName, name) == 0) return view->pPlanes[i].lID;
  return -1;
}

}  // namespace

int32_t lFindPlane_MVIEW(MVIEW *view, const char *name) {
  Check(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(name != nullptr);
  const int16_t before = sNumErrors_AP(view->hAP);
  char wanted[kNameBuffer] = {};
  const bool isClass = name[0] == '*';
  if (isClass) {
    const int16_t status = stricmp_SYS(name + 1, "Plane") == 0
                               ? sGetDefPlane_MVIEW(view, wanted, kNameBuffer)
                               : sGetClassName_MVIEW(view, name + 1, wanted, kNameBuffer);
    if (status != 0) {
      sClearErrTo_AP(view->hAP, before);
      return -1;
    }
  } else {
    strcpy_GS(wanted, name, kNameBuffer);
  }
  const int32_t id = PlaneNamed(view, wanted);
  if (id != -1 || !isClass) return id;
  return FirstGroupPlane(view);
}

int16_t sGetDefPlane_MVIEW(MVIEW *view, char *name, int32_t size) {
  Check(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(name != nullptr && size >= 1);
  if (!fIsView3D_MVIEW(view)) {
    RegistErr_AP(view->hAP, 24591, "sGetDefPlane_MVIEW");
    return 1;
  }
  char named[kNameBuffer] = {};
  if (sGetClassName_MVIEW(view, "Plane", named, kNameBuffer) != 0) return 1;
  // A class name beginning with "*" would send the lookup back here.
  if (named[0] != '*' && PlaneNamed(view, named) != -1) {
    strcpy_GS(name, named, size);
  } else {
    name[0] = '\0';
    const int32_t id = FirstGroupPlane(view);
    if (id != -1) strcpy_GS(name, pcPlaneName_MVIEW(view, id), size);
  }
  if (name[0] == '\0') {
    RegistErr_AP(view->hAP, 24590, "sGetDefPlane_MVIEW");
    return 1;
  }
  return 0;
}

int32_t lDefaultPlane_MVIEW(MVIEW *view) {
  Check(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  if (view->lNumPlanes <= 0) return -1;
  return lFindPlane_MVIEW(view, "*Plane");
}

namespace {

// What a load builds before it replaces the view's planes.
struct Loaded {
  MVIEW *view;
  std::vector<MVIEW_PLANE> planes;
  std::vector<int32_t> groupPlane;
  ~Loaded() { FreePlanesMVIEW(view, planes.data(), static_cast<int32_t>(planes.size())); }
};

// Block 1 after the stream header: header, planes, group positions.
bool ReadFirstBlock(MVIEW *view, SR *stream, IBF *bf, XDR *xdrs, Loaded *out) {
  int32_t header[5] = {};
  if (!HeaderWords_MAPS(xdrs, header, 5) || static_cast<uint32_t>(header[0]) != kObjectMarker_XDR ||
      header[1] != xdr_type::kViewPlanes || header[2] != kVersion || header[3] < 0 || header[4] < 0)
    return false;
  // Each plane takes its record and a name of at least one byte, each
  // group value four bytes: counts the bytes left cannot hold are refused
  // before anything is made for them.
  const int64_t left = xBytesLeft_MAPS(stream, bf);
  if (left < 0 || header[3] > left / (kRecordBytes + 1) ||
      header[4] > (left - int64_t{kRecordBytes + 1} * header[3]) / 4)
    return false;
  out->planes.resize(static_cast<size_t>(header[3]));
  std::vector<char> text;
  for (int32_t i = 0; i < header[3]; ++i) {
    MVIEW_PLANE &p = out->planes[static_cast<size_t>(i)];
    PLANE_RECORD_MVIEW r{};
    if (!xdr_PLANE_RECORD_MVIEW(xdrs, &r) || !ReadText(stream, bf, r.nameLength, &text)) return false;
    p.lID = i;
    p.Proj = NewProj();
    if (!(p.pcName = PoolText(view, text.data(), r.nameLength - 1))) return false;
    Exchange(&p, &r, false);
    p.sState = 0;
    if (r.gridLength != 0) {
      if (r.gridLength > kGridRead || !ReadText(stream, bf, r.gridLength, &text)) return false;
      // The map's stored form back into a usable file name, in a buffer
      // with room for what that may add.
      std::vector<char> grid(static_cast<size_t>(kGridRead) + kGridBuffer, '\0');
      std::memcpy(grid.data(), text.data(), text.size());
      HandleGridNameInMap(view->hAP, grid.data(), static_cast<int32_t>(grid.size()), StorageName(view), bf, nullptr);
      grid.back() = '\0';
      if (!(p.pcGrid = PoolText(view, grid.data(), static_cast<int32_t>(std::strlen(grid.data()))))) return false;
    }
  }
  const int32_t groups = lNumGroups_MVIEW(view);
  out->groupPlane.assign(static_cast<size_t>(groups), -1);
  for (int32_t g = 0; g < header[4]; ++g) {
    int32_t position = -1;
    if (!xdr_GS_INT32(xdrs, &position)) return false;
    // A position outside the list names no plane.
    if (g < groups) out->groupPlane[static_cast<size_t>(g)] = position >= 0 && position < header[3] ? position : -1;
  }
  return true;
}

}  // namespace

int16_t sLoadPlanesMVIEW(MVIEW *view, IBF *bf) {
  Check(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(bf != nullptr);
  const int64_t origin = bf->xTell();
  const int16_t errors = sNumErrors_AP(view->hAP);
  SR *stream = hCreatBF_SR(bf, kObjectName);
  XDR xdrs{};
  bool coder = false;
  Loaded loaded{view, {}, {}};
  auto fail = [&](bool damaged) -> int16_t {
    if (coder) EndCoder_MAPS(&xdrs);
    if (stream) Destr_SR(stream);
    // A damaged stream says so, also where a lower layer's reader left
    // nothing behind.
    if (damaged || sNumErrors_AP(view->hAP) == errors) Refuse(view->hAP);
    bf->xSeek(origin, 0);
    return 1;
  };
  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return fail(false);
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, !stream || lGetFlags_SR(stream) != 1 ? XDR_LEGACY_STRINGS_GS : 0);
  coder = true;
  if (!ReadFirstBlock(view, stream, bf, &xdrs, &loaded)) return fail(true);
  EndCoder_MAPS(&xdrs);
  coder = false;
  if (stream && sEndReadBlock_SR(stream) != 0) return fail(false);
  const bool second = stream && bQueryMoreBlocks_SR(stream);
  if (second && sStartReadBlock_SR(stream) != 0) return fail(false);
  for (MVIEW_PLANE &p : loaded.planes) {
    if (second) {
      if (!(p.Proj.hIPJ = hCreatS_IPJ(bf)) || !(p.Proj.hUserIPJ = hCreatS_IPJ(bf)) ||
          !(p.hClipPPLY = hCreatS_PPLY(bf)))
        return fail(false);
    } else {
      if (!(p.Proj.hIPJ = hDup_IPJ(view->Proj.hIPJ)) || !(p.Proj.hUserIPJ = hDup_IPJ(view->Proj.hUserIPJ)) ||
          !(p.hClipPPLY = hCreat_PPLY(view->hAP)) || (view->hClipPPLY && sCopy_PPLY(p.hClipPPLY, view->hClipPPLY) != 0))
        return fail(false);
    }
    if (!(p.Proj.hWorkIPJ = hCreat_IPJ(view->hAP))) return fail(false);
  }
  if (second && sEndReadBlock_SR(stream) != 0) return fail(false);
  if (stream && sEndRead_SR(stream) != 0) return fail(false);
  for (MVIEW_PLANE &p : loaded.planes)
    if (sSetupClipAreaMVIEW(view, p.hClipPPLY, &p.ClipArea) != 0) return fail(false);
  // Everything read: the new planes replace the view's.
  const auto count = static_cast<int32_t>(loaded.planes.size());
  auto *planes = static_cast<MVIEW_PLANE *>(
      IAlloc_MP(view->hMP, static_cast<int32_t>(sizeof(MVIEW_PLANE)) * (count > 0 ? count : 1), "sLoadPlanesMVIEW",
                __FILE__, __LINE__, 0));
  const int32_t groups = static_cast<int32_t>(loaded.groupPlane.size());
  auto *groupPlane = static_cast<int32_t *>(
      IAlloc_MP(view->hMP, 4 * (groups > 0 ? groups : 1), "sLoadPlanesMVIEW", __FILE__, __LINE__, 0));
  if (!planes || !groupPlane) {
    if (planes) Free_MP(view->hMP, planes);
    if (groupPlane) Free_MP(view->hMP, groupPlane);
    return fail(false);
  }
  if (count > 0) std::memcpy(planes, loaded.planes.data(), sizeof(MVIEW_PLANE) * static_cast<size_t>(count));
  if (groups > 0) std::memcpy(groupPlane, loaded.groupPlane.data(), 4 * static_cast<size_t>(groups));
  loaded.planes.clear();
  FreePlanesMVIEW(view, view->pPlanes, view->lNumPlanes);
  if (view->pPlanes) Free_MP(view->hMP, view->pPlanes);
  if (view->plGroupPlane) Free_MP(view->hMP, view->plGroupPlane);
  view->pPlanes = planes;
  view->lNumPlanes = view->lPlaneCapacity = count;
  view->plGroupPlane = groupPlane;
  if (view->hPlaneSR) Destr_SR(view->hPlaneSR);
  view->hPlaneSR = stream;
  return 0;
}

int16_t sSavePlanesMVIEW(MVIEW *view, IBF *bf) {
  Check(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(bf != nullptr);
  const int64_t origin = bf->xTell();
  if (!view->hPlaneSR && !(view->hPlaneSR = hCreat_SR(view->hAP, kObjectName))) return 1;
  SR *stream = view->hPlaneSR;
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> int16_t {
    if (coder) EndCoder_MAPS(&xdrs);
    bf->xSeek(origin, 0);
    Clean_SR(stream);
    return 1;
  };
  const int32_t count = view->pPlanes ? view->lNumPlanes : 0;
  const int32_t groups = lNumGroups_MVIEW(view);
  int32_t header[5] = {static_cast<int32_t>(kObjectMarker_XDR), xdr_type::kViewPlanes, kVersion, count, groups};
  if (sStartWrite_SR(stream, bf) != 0 || sStartWriteBlock_SR(stream) != 0) return fail();
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  coder = true;
  if (!HeaderWords_MAPS(&xdrs, header, 5)) return fail();
  for (int32_t i = 0; i < count; ++i) {
    MVIEW_PLANE &p = view->pPlanes[i];
    const char *name = p.pcName ? p.pcName : "";
    char grid[kGridBuffer] = {};
    PLANE_RECORD_MVIEW r{};
    r.nameLength = static_cast<int32_t>(std::strlen(name)) + 1;
    if (p.pcGrid) {
      strcpy_GS(grid, p.pcGrid, kGridBuffer);
      SaveGridNameInMap(view->hAP, grid, kGridBuffer, StorageName(view), bf);
      grid[kGridBuffer - 1] = '\0';
      r.gridLength = static_cast<int32_t>(std::strlen(grid)) + 1;
    }
    Exchange(&p, &r, true);
    if (!xdr_PLANE_RECORD_MVIEW(&xdrs, &r) || bf->sWrite(name, r.nameLength) != 0 ||
        (r.gridLength > 0 && bf->sWrite(grid, r.gridLength) != 0))
      return fail();
  }
  for (int32_t g = 0; g < groups; ++g) {
    // A group whose identifier no plane has is written without a plane.
    int32_t position = view->plGroupPlane ? lPlaneIndexFromIDMVIEW(view, view->plGroupPlane[g]) : -1;
    if (!xdr_GS_INT32(&xdrs, &position)) return fail();
  }
  EndCoder_MAPS(&xdrs);
  coder = false;
  if (sEndWriteBlock_SR(stream) != 0 || sStartWriteBlock_SR(stream) != 0) return fail();
  for (int32_t i = 0; i < count; ++i) {
    const MVIEW_PLANE &p = view->pPlanes[i];
    if (sSerial_IPJ(p.Proj.hIPJ, bf) != 0 || sSerial_IPJ(p.Proj.hUserIPJ, bf) != 0 ||
        sSerial_PPLY(p.hClipPPLY, bf) != 0)
      return fail();
  }
  if (sEndWriteBlock_SR(stream) != 0 || sEndWrite_SR(stream) != 0) return fail();
  return 0;
}
