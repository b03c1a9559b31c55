// The projection method table, the method set-up and the point dispatchers
// between degrees and the system's projected units.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "ap/ap.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// The point dispatchers convert with kPointRadians and kPointDegrees; kErrorDegrees is used only
// to report a failed forward point in degrees.
constexpr double kDummy = kDummy_IPJ;
constexpr double kPointRadians = 0.01745329251993791;
constexpr double kPointDegrees = 57.2957795131;
constexpr double kErrorDegrees = 57.29577951308232;

// N marks a canonical parameter the method has no slot for; it is undefined again right after the
// table.
#define N -1
// Slots of canonical parameters 0-12 in Parameters; unlisted trailing
// entries are -1.
const IPJ_METHOD kMethods[kMethods_IPJ] = {
    {"*unknown", "", "", {N, N, N, N, N, N, N, N, N, N, N, N, N}},
    {"Geographic", "", "", {N, N, N, N, N, N, N, N, N, N, N, N, N}},
    {"Lambert Conic Conformal (1SP)", "LCC1", "Lat0,Lon0,SF,FE,FN", {4, 5, 6, 0, 1, N, N, N, N, N, N, N, N}},
    {"Lambert Conic Conformal (2SP)", "LCC2", "Lat1,Lat2,Lat0,Lon0,FE,FN", {4, 5, 6, 2, 3, 0, 1, N, N, N, N, N, N}},
    {"Lambert Conic Conformal (2SP Belgium)", "LCC2B", "Lat1,Lat2,Lat0,Lon0,FE,FN",
     {N, 5, 6, 2, 3, 0, 1, N, N, N, N, N, N}},
    {"*Albers Equal-Area Conic", "AEAC", "Lat1,Lat2,Lat0,Lon0,FE,FN", {4, 5, 6, 2, 3, 0, 1, N, N, N, N, N, N}},
    {"*Equidistant Conic", "EC", "Lat1,Lat2,Lat0,Lon0,FE,FN", {N, 5, 6, 2, 3, 0, 1, N, N, N, N, N, N}},
    {"*Polyconic", "POLY", "Lat0,Lon0,FE,FN", {4, 5, 6, 0, 1, N, N, N, N, N, N, N, N}},
    {"Mercator (1SP)", "MERC1", "Lat0,Lon0,SF,FE,FN", {4, 5, 6, 0, 1, N, N, N, N, N, N, N, N}},
    {"Mercator (2SP)", "MERC2", "", {N, N, N, N, N, N, N, N, N, N, N, N, N}},
    {"Cassini-Soldner", "CS", "Lat0,Lon0,FE,FN", {N, 5, 6, 0, 1, N, N, N, N, N, N, N, N}},
    {"Transverse Mercator", "TM", "Lat0,Lon0,SF,FE,FN", {4, 5, 6, 0, 1, N, N, N, N, N, N, N, N}},
    {"Transverse Mercator (South Oriented)", "TMS", "Lat0,Lon0,SF,FE,FN", {4, 5, 6, 0, 1, N, N, N, N, N, N, N, N}},
    {"*Transverse Mercator (Spherical)", "TMSPH", "Lat0,Lon0,SF,FE,FN", {4, 5, 6, 0, 1, N, N, N, N, N, N, N, N}},
    {"Polar Stereographic", "PS", "Lat0,Lon0,SF,FE,FN", {4, 5, 6, 0, 1, N, N, N, N, N, N, N, N}},
    {"Oblique Stereographic", "OS", "Lat0,Lon0,SF,FE,FN", {4, 5, 6, 0, 1, N, N, N, N, N, N, N, N}},
    {"New Zealand Map Grid", "NZMG", "Lat0,Lon0,FE,FN", {N, 5, 6, 0, 1, N, N, N, N, N, N, N, N}},
    {"Hotine Oblique Mercator", "HOM", "Lat0,Lon0,Az,RA,SF,FE,FN", {4, 5, 6, 0, 1, N, N, 2, 3, N, N, N, N}},
    {"*Hotine Oblique Mercator (2PT)", "HOM2", "Lat1,Lon1,Lat2,Lon2,SF,FE,FN,Lat0",
     {4, 5, 6, 7, N, N, N, N, N, 0, 1, 2, 3}},
    {"Laborde Oblique Mercator", "LOM", "Lat0,Lon0,Az,SF,FE,FN", {4, 5, 6, 0, 1, N, N, 2, N, N, N, N, N}},
    {"Swiss Oblique Cylindrical", "SOM", "Lat0,Lon0,FE,FN", {N, 5, 6, 0, 1, N, N, N, N, N, N, N, N}},
    {"Oblique Mercator", "OM", "Lat0,Lon0,Az,RA,SF,FE,FN", {4, 5, 6, 0, 1, N, N, 2, 3, N, N, N, N}},
    {"Lambert Azimuthal Equal-Area", "LAEA", "Lat0,Lon0,FE,FN", {N, 5, 6, 0, 1, N, N, N, N, N, N, N, N}},
    {"*Robinson", "ROB", "Lon0,FE,FN", {N, 5, 6, N, 1, N, N, N, N, N, N, N, N}},
    {"Oblique Stereographic (EPSG)", "OS2", "Lat0,Lon0,SF,FE,FN", {4, 5, 6, 0, 1, N, N, N, N, N, N, N, N}},
};
// Returned by MethodRow_IPJ for any type outside the table, so callers read empty strings and
// absent slots instead of indexing past kMethods.
const IPJ_METHOD kNoMethod = {"", "", "", {N, N, N, N, N, N, N, N, N, N, N, N, N}};
#undef N

// Registers 21717 with the method's name as %1, copied into 64 bytes through SetText_IPJ so a long
// name is cut rather than overrun; returns 1 so sInitProj_IPJ can return it directly.
int16_t Unsupported(IPJ *ipj) {
  RegistErr_AP(ipj->ap, 21717, "sInitProj_IPJ");
  char name[64];
  SetText_IPJ(name, sizeof name, MethodRow_IPJ(ipj->def.ProjType).name);
  SetParmS_AP(ipj->ap, "%1", name);
  return 1;
}

void DummyPair(double *x, double *y) { *x = *y = kDummy; }

}  // namespace

// The row index is the ProjType code: 11 gives "Transverse Mercator", while -1 or kMethods_IPJ
// gives kNoMethod.
const IPJ_METHOD &MethodRow_IPJ(int32_t type) {
  return type >= 0 && type < kMethods_IPJ ? kMethods[type] : kNoMethod;
}

// ProjType 0 maps to 4, 1 (Geographic) maps to 2, and every other code maps to 1.
int32_t eSourceType_IPJ(IPJ *ipj) {
  AssertIPJ(ipj);
  if (ipj->def.ProjType == 0) return 4;
  return ipj->def.ProjType == 1 ? 2 : 1;
}

// An empty text means Geographic (1). Otherwise rows are searched in order, name before code and
// without regard to case, and the first hit wins, so "tm" gives 11; no hit gives 0, the unknown
// method.
int32_t eFindProjType_IPJ(const char *text) {
  Assert_SYS(text != nullptr);
  if (!*text) return 1;
  for (int32_t type = 0; type < kMethods_IPJ; ++type) {
    if (strcasecmp(kMethods[type].name, text) == 0) return type;
    if (*kMethods[type].code && strcasecmp(kMethods[type].code, text) == 0) return type;
  }
  return 0;
}

// Clears the work block, then fills only the fields the method uses; a dummy slot keeps the
// default (0, or 1 for SF, or the axis factor). A units scale that is not positive gives factor 1.
// Always returns 0.
int16_t sInitWorkIPJ(IPJ *ipj) {
  AssertIPJ(ipj);
  IPJ_WORK &w = ipj->work;
  const double *p = ipj->def.Parameters;
  w = IPJ_WORK{};
  w.WorkProjType = static_cast<int16_t>(ipj->def.ProjType);
  w.SF = 1.0;
  w.UnitX = w.UnitY = ipj->def.Units.Scale > 0.0 ? ipj->def.Units.Scale : 1.0;
  auto copy = [&](double *field, int32_t slot) {
    if (p[slot] != kDummy) *field = p[slot];
  };
  switch (ipj->def.ProjType) {
  // The one-parallel Lambert takes Lat0, Lat1 and Lat2 all from slot 0.
  case 2:
    copy(&w.Lon0, 1);
    copy(&w.Lat0, 0);
    copy(&w.Lat1, 0);
    copy(&w.Lat2, 0);
    copy(&w.SF, 4);
    copy(&w.FE, 5);
    copy(&w.FN, 6);
    break;
  case 3:
  case 5:
  case 6:
    copy(&w.Lon0, 3);
    copy(&w.Lat0, 2);
    copy(&w.Lat1, 0);
    copy(&w.Lat2, 1);
    copy(&w.FE, 5);
    copy(&w.FN, 6);
    break;
  case 7:
  case 8:
  case 16:
  case 22:
    copy(&w.Lon0, 1);
    copy(&w.Lat0, 0);
    copy(&w.FE, 5);
    copy(&w.FN, 6);
    break;
  case 11:
  case 12:
  case 13:
    copy(&w.Lon0, 1);
    copy(&w.Lat0, 0);
    copy(&w.SF, 4);
    copy(&w.FE, 5);
    copy(&w.FN, 6);
    break;
  // These methods take their latitude into Lat1, not Lat0.
  case 14:
  case 15:
  case 24:
    copy(&w.Lon0, 1);
    copy(&w.Lat1, 0);
    copy(&w.SF, 4);
    copy(&w.FE, 5);
    copy(&w.FN, 6);
    break;
  case 17:
  case 21:
    copy(&w.LonC, 1);
    copy(&w.Lat0, 0);
    copy(&w.Az, 2);
    // A dummy rectified-grid angle takes the azimuth, the same rule fCompPCS_IPJ applies when
    // comparing these methods.
    w.RA = p[3] != kDummy ? p[3] : w.Az;
    copy(&w.SF, 4);
    copy(&w.FE, 5);
    copy(&w.FN, 6);
    break;
  case 18:
    // The two-point form has no azimuth, so both Az and RA are marked dummy rather than left at 0.
    w.Az = w.RA = kDummy;
    copy(&w.Lat0, 7);
    copy(&w.Lat1, 0);
    copy(&w.Lat2, 2);
    copy(&w.Lon1, 1);
    copy(&w.Lon2, 3);
    copy(&w.SF, 4);
    copy(&w.FE, 5);
    copy(&w.FN, 6);
    break;
  case 23:
    copy(&w.Lon0, 1);
    copy(&w.FE, 5);
    copy(&w.FN, 6);
    break;
  default:
    break;
  }
  return 0;
}

// The old block is freed and prepared is cleared first, so a set-up that fails leaves the object
// unprepared. The unknown method stops there with 0. Geographic needs no unit. Direction 2 asks
// the unit for its geographic-to-projected set-up. OptmIPJ runs last to recompute the flags and
// the CRC.
int16_t sInitProj_IPJ(IPJ *ipj, int16_t direction) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(direction == 1 || direction == 2);
  if (ipj->block) Free_MP(ipj->pool, ipj->block);
  ipj->block = nullptr;
  ipj->prepared = 0;
  ipj->requested = direction;
  int32_t type = ipj->def.ProjType;
  if (type == 0) return 0;
  sInitWorkIPJ(ipj);
  if (type != 1) {
    const IPJ_UNIT *unit = MethodUnit_IPJ(type);
    if (!unit) return Unsupported(ipj);
    ipj->block = unit->init(ipj, direction == 2);
    if (!ipj->block) return 1;
  }
  ipj->prepared = direction;
  OptmIPJ(ipj);
  return 0;
}

namespace {

// One point each way; the handle and pointers are checked by the callers.
int16_t Forward(IPJ *ipj, double *x, double *y) {
  // A dummy coordinate turns the whole pair dummy only when the object is prepared; otherwise the
  // pair is returned as given.
  if (*x == kDummy || *y == kDummy) {
    if (ipj->prepared != 0) DummyPair(x, y);
    return 0;
  }
  Assert_SYS(ipj->block != nullptr);
  *x = (*x - ipj->def.PrimeMeridian) * kPointRadians;
  *y = *y * kPointRadians;
  // The longitude is taken relative to the prime meridian: with x = 10 and a prime meridian of 0,
  // the unit receives 0.1745 radians.
  if (MethodUnit_IPJ(ipj->def.ProjType)->forward(ipj->block, x, y) != 0) {
    // The failed point becomes the dummy pair so that no array is left
    // half in radians and half in the system's units.
    double lon = *x * kErrorDegrees, lat = *y * kErrorDegrees;
    // The reported lon and lat are the values the unit left behind, turned back into degrees, with
    // the longitude still relative to the prime meridian.
    DummyPair(x, y);
    RegistErr_AP(ipj->ap, 21766, "sLL2PCS_IPJ");
    SetParmR_AP(ipj->ap, "%1", lon);
    SetParmR_AP(ipj->ap, "%2", lat);
    return 1;
  }
  // A dummy from the unit is kept rather than scaled. The unit returns metres and UnitX is metres
  // per unit, so with UnitX 0.3048, 1000 m becomes 3280.84.
  if (*x != kDummy && *y != kDummy) {
    *x /= ipj->work.UnitX;
    *y /= ipj->work.UnitY;
  }
  if (!std::isfinite(*x) || !std::isfinite(*y)) DummyPair(x, y);
  return 0;
}

int16_t Inverse(IPJ *ipj, double *x, double *y) {
  if (*x == kDummy || *y == kDummy) {
    if (ipj->prepared != 0) DummyPair(x, y);
    return 0;
  }
  Assert_SYS(ipj->block != nullptr);
  *x *= ipj->work.UnitX;
  *y *= ipj->work.UnitY;
  // The unit's status is not read. A failure shows only as a non-finite result, which becomes the
  // dummy pair. Inverse always returns 0.
  MethodUnit_IPJ(ipj->def.ProjType)->inverse(ipj->block, x, y);
  if (!std::isfinite(*x) || !std::isfinite(*y)) {
    DummyPair(x, y);
  } else if (*x != kDummy && *y != kDummy) {
    *x = *x * kPointDegrees + ipj->def.PrimeMeridian;
    *y = *y * kPointDegrees;
  }
  return 0;
}

}  // namespace

int16_t sLL2PCS_IPJ(IPJ *ipj, double *x, double *y) {
  AssertIPJ(ipj);
  Assert_SYS(x != nullptr && y != nullptr);
  return Forward(ipj, x, y);
}

int16_t sPCS2LL_IPJ(IPJ *ipj, double *x, double *y) {
  AssertIPJ(ipj);
  Assert_SYS(x != nullptr && y != nullptr);
  return Inverse(ipj, x, y);
}

// The loop stops at the first failing point and returns 1. Earlier points are converted, the
// failing one is dummy, and later ones stay in degrees. A count of 0 or less allows null arrays.
int16_t sLL2PCSArray_IPJ(IPJ *ipj, double *x, double *y, int32_t n) {
  AssertIPJ(ipj);
  Assert_SYS(n <= 0 || (x != nullptr && y != nullptr));
  for (int32_t i = 0; i < n; ++i)
    if (Forward(ipj, x + i, y + i) != 0) return 1;
  return 0;
}

// Inverse never fails, so every point is visited and the result is always 0.
int16_t sPCS2LLArray_IPJ(IPJ *ipj, double *x, double *y, int32_t n) {
  AssertIPJ(ipj);
  Assert_SYS(n <= 0 || (x != nullptr && y != nullptr));
  for (int32_t i = 0; i < n; ++i)
    if (Inverse(ipj, x + i, y + i) != 0) return 1;
  return 0;
}
