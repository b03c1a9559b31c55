// Location, parameters, scale and range of the file-backed image
// (baseimg.h).  With a parameter block the typed parameters live in the
// block and reach the driver at destruction; without one they go to the
// driver directly.  The raw operations always talk to the driver.
#include <cmath>
#include <cstring>
#include <iterator>

#include "ap/ap.h"
#include "gs/gs.h"
#include "img/baseimg.h"
#include "ipj/ipj.h"
#include "reg/reg.h"
#include "sys/sys.h"
#include "warp/warp.h"

namespace {

// The value lGetParm_BASEIMG returns for a missing or unreadable parameter; sQueryRender_BASEIMG
// tests for the same number to fall back on renderFallback.
constexpr int32_t kDummyLong = -2147483647;
// The value dGetParm_BASEIMG returns for a missing or unreadable parameter.
constexpr double kDummyDouble = -1.0e32;
// Degrees to radians as the rotation warp has always used it.
constexpr double kRadiansPerDegree = 0.017453292519968373;

// Kept in the order dx, dy, x0, y0, rotation, which must match the values array built in
// sSetInfo_BASEIMG.
const char *const kLocationNames[5] = {"LOC_DX", "LOC_DY", "LOC_XO", "LOC_YO", "LOC_ROT"};
// These two lists are the only names that sSetBASEIMG copies into the block and sSaveParmsBASEIMG
// pushes back to the driver: the first as 4-byte integers, the second as 8-byte doubles.
const char *const kLongParms[] = {"NVPTS", "RENDER", "COLORDATA"};
const char *const kDoubleParms[] = {"ZMIN", "ZMAX", "ZMEA", "ZVAR", "TREND0", "TREND1", "TREND2", "TRENDCOEF"};

BASEIMG *Checked(BASEIMG *b) {
  AssertTag_SYS(b, kTag_BASEIMG);
  return b;
}

// The match ignores case, so "zmin" also selects ZMIN.
bool NamedIn(const char *name, const char *const *list, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (stricmp_SYS(name, list[i]) == 0) return true;
  return false;
}

// Whether the driver is writable and has the capability.
bool DirectFlush(BASEIMG *b) {
  return b->xgd && b->xgd->bWritable(b->xgd) && b->xgd->bHasParm(b->xgd, "DIRECTFLUSH");
}

// The enumeration's callback into another image's raw parameter setter.
struct CopyTarget {
  // The target image's slot-35 raw setter, called once for each parameter the driver lists, with
  // object as its first argument.
  IMG_SLOT<35>::type set;
  void *object;
};
// Returns the target setter's status unchanged to the enumeration.
int16_t CopyOne(void *context, const char *name, const void *buffer, uint16_t size) {
  auto *target = static_cast<CopyTarget *>(context);
  return target->set(target->object, name, buffer, size);
}

}  // namespace

// Reads only the cached record and never asks the driver, so it cannot fail.
int16_t sGetInfo_BASEIMG(BASEIMG *b, IMG_INFO *info) {
  Checked(b);
  Assert_SYS(info != nullptr);
  *info = b->info;
  return 0;
}

int16_t sSetInfo_BASEIMG(BASEIMG *b, const IMG_INFO *record) {
  Checked(b);
  Assert_SYS(record != nullptr);
  const IMG_INFO info = *record;  // the record may be b->info itself
  b->changed = 1;
  // A projection is needed here because a rotation is kept as a warp on it.
  if (!b->ipj && !(b->ipj = hCreat_IPJ(b->ap))) return 1;
  // Negated comparisons so that a NaN size is also refused; the stored location stays as it was,
  // though the image is already marked changed.
  if (!(info.dx > 0.0) || !(info.dy > 0.0)) {
    RegistErr_AP(b->ap, 24654, "sSetInfo_BASEIMG");
    return 1;
  }
  // This must run before b->info is replaced, because it tests the old rotation: a rotated image
  // first loses its old warp.
  if (b->info.rotation != 0.0 && sClearWarp_IPJ(b->ipj) != 0) return 1;
  b->info = info;
  b->infoChanged = 1;
  // With a block, the location is also kept as LOC_ parameters, and sOpenLinkBASEIMG prefers those
  // when it opens the grid again.
  if (b->parms) {
    const double values[5] = {info.dx, info.dy, info.x0, info.y0, info.rotation};
    for (int i = 0; i < 5; ++i)
      if (sSetdouble_REG(b->parms, kLocationNames[i], values[i]) != 0) return 1;
  }
  // A zero rotation adds no warp, so the warp cleared above stays cleared.
  if (info.rotation != 0.0 && sSetRotatedWarpBASEIMG(b) != 0) return 1;
  // Only a writable driver with DIRECTFLUSH gets the location at once.
  if (DirectFlush(b) && b->xgd->sSetLocation(b->xgd, &b->info) != 0) return 1;
  return 0;
}

// The warp maps two control points: the origin to itself, and a point 500 cells along x to the
// same distance along the rotated direction; e.g. x0=0, y0=0, dx=10, rotation 90 gives (5000,0) ->
// about (0,5000).
int16_t sSetRotatedWarpBASEIMG(BASEIMG *b) {
  Assert_SYS(b != nullptr);
  if (!b->ipj && !(b->ipj = hCreat_IPJ(b->ap))) return 1;
  if (sClearWarp_IPJ(b->ipj) != 0) return 1;
  const double xo = b->info.x0, yo = b->info.y0, reach = 500.0 * b->info.dx;
  const double r = b->info.rotation * kRadiansPerDegree;
  const WARP_POINT points[2] = {{xo, yo, xo, yo},
                                {xo + reach, yo, xo + reach * std::cos(r), yo + reach * std::sin(r)}};
  return sAddWarp_IPJ(b->ipj, 2, 2, points) != 0;
}

// Reads from the block when there is one, otherwise from the driver as 8 bytes; with neither the
// initial dummy comes back.
double dGetParm_BASEIMG(BASEIMG *b, const char *name) {
  Checked(b);
  Assert_SYS(name != nullptr);
  double value = kDummyDouble;
  if (b->parms) {
    if (sGetdouble_REG(b->parms, name, &value) != 0) return kDummyDouble;
  } else if (b->xgd) {
    if (b->xgd->sGetParm(b->xgd, name, &value, 8) != 0) return kDummyDouble;
  }
  return value;
}

// Same lookup order as dGetParm_BASEIMG, reading 4 bytes from the driver.
int32_t lGetParm_BASEIMG(BASEIMG *b, const char *name) {
  Checked(b);
  Assert_SYS(name != nullptr);
  int32_t value = kDummyLong;
  if (b->parms) {
    if (sGetlong_REG(b->parms, name, &value) != 0) return kDummyLong;
  } else if (b->xgd) {
    if (b->xgd->sGetParm(b->xgd, name, &value, 4) != 0) return kDummyLong;
  }
  return value;
}

// Returns -1 with no driver, 1 when the driver fails and 0 otherwise.
int16_t sGetParm_BASEIMG(BASEIMG *b, const char *name, void *buffer, int32_t size) {
  Checked(b);
  Assert_SYS(name != nullptr && buffer != nullptr);
  if (!b->xgd) return -1;
  return b->xgd->sGetParm(b->xgd, name, buffer, size) != 0;
}

// Failures are ignored, and with neither a block nor a driver the value is dropped.
void SetParmD_BASEIMG(BASEIMG *b, const char *name, double value) {
  Checked(b);
  Assert_SYS(name != nullptr);
  if (b->parms)
    sSetdouble_REG(b->parms, name, value);
  else if (b->xgd)
    b->xgd->sSetParm(b->xgd, name, &value, 8);
}

// FORCEXML and CHANGEDXML are kept only as flags and never reach the block or the driver;
// CHANGEDXML sets its flag whatever the value.
void SetParmL_BASEIMG(BASEIMG *b, const char *name, int32_t value) {
  Checked(b);
  Assert_SYS(name != nullptr);
  if (stricmp_SYS(name, "FORCEXML") == 0) {
    b->forceXml = value != 0;
    return;
  }
  if (stricmp_SYS(name, "CHANGEDXML") == 0) {
    b->changedXml = 1;
    return;
  }
  // RENDER is kept locally only when there is neither a block nor a driver.
  if (b->parms)
    sSetlong_REG(b->parms, name, value);
  else if (b->xgd)
    b->xgd->sSetParm(b->xgd, name, &value, 4);
  else if (stricmp_SYS(name, "RENDER") == 0)
    b->renderFallback = static_cast<int16_t>(value);
}

// Without a driver this reports success, unlike the getter, which returns -1.
int16_t sSetParm_BASEIMG(BASEIMG *b, const char *name, const void *buffer, int32_t size) {
  Checked(b);
  Assert_SYS(name != nullptr && buffer != nullptr);
  if (!b->xgd) return 0;
  return b->xgd->sSetParm(b->xgd, name, buffer, size) != 0;
}

// Enumerates every driver parameter into the target image's raw setter, using the object held in
// that slot's object position.
int16_t sCopyParm_BASEIMG(BASEIMG *b, IMG_IMPL *target) {
  Assert_SYS(b != nullptr && target != nullptr);
  if (!b->xgd) return 0;
  CopyTarget copy{pSlot_IMG<35>(target), target->obj[ObjectSlot_IMG(35)]};
  Assert_SYS(copy.set != nullptr);
  return sGetParmXGD_DAT(b->ap, b->xgd, CopyOne, &copy) != 0;
}

// Names in neither list are ignored and still return 0; sizes other than 4 or 8 for listed names
// fail the assertion.
int16_t sSetBASEIMG(BASEIMG *b, const char *name, const void *buffer, int32_t size) {
  Assert_SYS(b != nullptr && name != nullptr && b->parms != nullptr);
  if (NamedIn(name, kLongParms, std::size(kLongParms))) {
    Assert_SYS(size == 4);
    int32_t value;
    std::memcpy(&value, buffer, 4);
    SetParmL_BASEIMG(b, name, value);
  } else if (NamedIn(name, kDoubleParms, std::size(kDoubleParms))) {
    Assert_SYS(size == 8);
    double value;
    std::memcpy(&value, buffer, 8);
    SetParmD_BASEIMG(b, name, value);
  }
  return 0;
}

// Failures of the typed parameters are ignored; only a failure to write the projection or metadata
// object returns 1.
int16_t sSaveParmsBASEIMG(BASEIMG *b) {
  Checked(b);
  Assert_SYS(b->parms != nullptr);
  XGD *xgd = b->xgd;
  if (!xgd) return 0;
  for (const char *name : kLongParms) {
    int32_t value;
    if (sGetlong_REG(b->parms, name, &value) == 0) xgd->sSetParm(xgd, name, &value, 4);
  }
  for (const char *name : kDoubleParms) {
    double value;
    if (sGetdouble_REG(b->parms, name, &value) == 0) xgd->sSetParm(xgd, name, &value, 8);
  }
  if (b->ipj && xgd->bHasParm(xgd, "IPJ") && xgd->sSetParm(xgd, "IPJ", b->ipj, kObjectParmSize_DAT) != 0) return 1;
  if (b->meta && xgd->bHasParm(xgd, "META") && xgd->sSetParm(xgd, "META", b->meta, kObjectParmSize_DAT) != 0)
    return 1;
  return 0;
}

int16_t sQueryScale_BASEIMG(BASEIMG *b) { return Checked(b)->scaleConversion.active; }

// When scaling is inactive, the identity (base 0, mult 1) is reported whatever the stored fields
// hold.
int16_t sGetScale_BASEIMG(BASEIMG *b, double *base, double *mult) {
  Checked(b);
  Assert_SYS(base != nullptr && mult != nullptr);
  *base = b->scaleConversion.active ? b->scaleConversion.base : 0.0;
  *mult = b->scaleConversion.active ? b->scaleConversion.mult : 1.0;
  return 0;
}

// Only a new grid takes a range, and a read-only one gets error 24601.
int16_t sSetRange_BASEIMG(BASEIMG *b, double minimum, double maximum) {
  Checked(b);
  Assert_SYS(b->newGrid != 0);
  b->changed = 1;
  if (!b->writable) {
    RegistErr_AP(b->ap, 24601, "sSetRange_BASEIMG");
    return 1;
  }
  // Storage types at kLong_GS or later in the type order need no scaling: the call succeeds and
  // changes nothing.
  if (b->storageType >= kLong_GS) return 0;
  XGD *xgd = b->xgd;
  XGD_SCALE scale{0, 1};
  // A driver with BASEMULTFUNC works out its own base and mult from the range and type, which are
  // then read back.
  if (xgd->bHasParm(xgd, "BASEMULTFUNC")) {
    const int16_t type = b->storageType;
    if (xgd->sSetParm(xgd, "BASEMULT_MIN", &minimum, 8) != 0 || xgd->sSetParm(xgd, "BASEMULT_MAX", &maximum, 8) != 0 ||
        xgd->sSetParm(xgd, "BASEMULT_TYPE", &type, 2) != 0 ||
        xgd->sGetParm(xgd, "BASEMULT_BASE", &scale.base, 8) != 0 ||
        xgd->sGetParm(xgd, "BASEMULT_MULT", &scale.mult, 8) != 0)
      return 1;
  } else {
    BaseMult_GS(minimum, maximum, b->storageType, &scale.base, &scale.mult);
  }
  // A scaling that cannot turn stored values back into real ones (from the
  // driver, or from a range that is not finite) is refused, not stored.
  if (!std::isfinite(scale.base) || !std::isfinite(scale.mult) || scale.mult == 0.0) {
    RegistErr_AP(b->ap, 24656, "sSetRange_BASEIMG");
    SetParmR_AP(b->ap, "%1", scale.base);
    SetParmR_AP(b->ap, "%2", scale.mult);
    return 1;
  }
  // The scaling is stored in the driver first, so a driver failure leaves storeConversion and
  // deferredScale untouched.
  if (xgd->sSetScaling(xgd, &scale) != 0) return 1;
  SetConvBASEIMG(&b->storeConversion, scale.base, scale.mult);
  b->deferredScale = 0;
  return 0;
}
