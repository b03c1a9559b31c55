// The low-level half of the file-backed image: linking to the grid behind
// the driver interface, the conversion between stored and image values,
// single lines and whole grids between the driver and a pager, and the
// stored scaling of integer grids written from real values.
//
// A stored value s and an image value v are related through the image's
// store conversion: reading applies its read pair (s + p) * q, writing its
// write pair (v + p) * q, both skipping dummies.
#include <cmath>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "img/baseimg.h"
#include "img/baseimg_stat.h"
#include "pg/pg.h"
#include "reg/reg.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"

namespace {

constexpr const char *kLocationKeys[5] = {"LOC_DX", "LOC_DY", "LOC_XO", "LOC_YO", "LOC_ROT"};

int32_t Level() { return BasicTraceFrame<false>::lTop(); }

double *LocationField(IMG_INFO *info, int k) {
  double *fields[5] = {&info->dx, &info->dy, &info->x0, &info->y0, &info->rotation};
  return fields[k];
}

// A long driver parameter; false when the driver does not give it.
bool GetLongParm(XGD *xgd, const char *name, int32_t *value) {
  int32_t v = 0;
  if (xgd->sGetParm(xgd, name, &v, 4) != 0) return false;
  *value = v;
  return true;
}

// The driver's own scaling of an integer grid: hands it the range and the
// type, takes back base and multiplier.
int16_t sDriverBaseMult(XGD *xgd, double minimum, double maximum, int16_t type, double *base, double *mult) {
  if (xgd->sSetParm(xgd, "BASEMULT_MIN", &minimum, 8) != 0 || xgd->sSetParm(xgd, "BASEMULT_MAX", &maximum, 8) != 0 ||
      xgd->sSetParm(xgd, "BASEMULT_TYPE", &type, 2) != 0 || xgd->sGetParm(xgd, "BASEMULT_BASE", base, 8) != 0 ||
      xgd->sGetParm(xgd, "BASEMULT_MULT", mult, 8) != 0)
    return 1;
  return 0;
}

// Base and multiplier that store [minimum, maximum] in the integer type:
// the driver's own when it scales itself, else the middle 90 % of the
// type's usable range.  A multiplier of 0 becomes 1e-10.
int16_t sChooseBaseMult(BASEIMG *b, double minimum, double maximum, int16_t type, double *base, double *mult) {
  if (b->xgd->bHasParm(b->xgd, "BASEMULTFUNC")) {
    if (sDriverBaseMult(b->xgd, minimum, maximum, type, base, mult) != 0) return 1;
  } else {
    BaseMult_GS(minimum, maximum, type, base, mult);
  }
  if (*mult == 0.0) *mult = 1e-10;
  return 0;
}

// Copy progress: before lines 0, 10, 20 ... the count done and a stop
// check; true when the caller asked to stop.
bool bStopAt(AP *ap, int32_t level, int32_t line, int32_t lines) {
  if (line % 10 != 0) return false;
  ProgUpdateL_AP(ap, level, line, lines);
  return bCheckStop_AP(ap, level) != 0;
}

}  // namespace

void SetConvBASEIMG(BASEIMG_CONV *conversion, double base, double mult) {
  Assert_SYS(conversion != nullptr);
  Assert_SYS(mult != 0.0);
  conversion->base = base;
  conversion->mult = mult;
  if (base == 0.0 && mult == 1.0) {
    conversion->active = 0;
    return;
  }
  conversion->active = 1;
  conversion->readAdd = base * mult;
  conversion->readMul = 1.0 / mult;
  conversion->writeAdd = -base;
  conversion->writeMul = mult;
}

int16_t FileTypeBASEIMG(XGD *xgd) {
  int16_t type = -1;
  if (!xgd->bHasParm(xgd, "FILE_TYPE") || xgd->sGetParm(xgd, "FILE_TYPE", &type, 2) != 0) return -1;
  return type;
}

int16_t sReadBASEIMG(BASEIMG *b, VV *vv, bool validate) {
  TRACE_FRAME();
  XGD *xgd = b->xgd;
  if (b->storeConversion.active) {
    if (SetLn_VV(b->workDoubles, Len_VV(vv)) != 0 || xgd->sReadLine(xgd, b->workDoubles) != 0 ||
        sTrans_VV(b->workDoubles, b->storeConversion.readAdd, b->storeConversion.readMul) != 0 ||
        Copy_VV(vv, b->workDoubles) != 0)
      return 1;
  } else if (xgd->sReadLine(xgd, vv) != 0) {
    return 1;
  }
  if (!validate) return 0;
  return sValidate_VV(vv, 0, -1) != 0 ? 1 : 0;
}

int16_t sWriteBASEIMG(BASEIMG *b, VV *vv) {
  TRACE_FRAME();
  XGD *xgd = b->xgd;
  if (!b->storeConversion.active) return xgd->sWriteLine(xgd, vv) != 0 ? 1 : 0;
  if (Copy_VV(b->workDoubles, vv) != 0 ||
      sTrans_VV(b->workDoubles, b->storeConversion.writeAdd, b->storeConversion.writeMul) != 0)
    return 1;
  return xgd->sWriteLine(xgd, b->workDoubles) != 0 ? 1 : 0;
}

int16_t sOpenLinkBASEIMG(BASEIMG *b) {
  TRACE_FRAME();
  XGD *xgd = b->xgd;
  XGD_INFO info{};
  if (xgd->sGetInfo(xgd, &info) != 0) return 1;
  b->driverKx = info.kx;
  b->kx = info.kx;
  b->newGrid = 0;
  b->storageType = info.type;
  b->writable = xgd->bWritable(xgd) ? 1 : 0;
  if (info.nx != b->nx || info.ny != b->ny) {
    RegistErr_AP(b->ap, 24602, "sOpenLinkBASEIMG");
    SetParmL_AP(b->ap, "%1", b->nx);
    SetParmL_AP(b->ap, "%2", b->ny);
    SetParmL_AP(b->ap, "%3", info.nx);
    SetParmL_AP(b->ap, "%4", info.ny);
    return 1;
  }

  // The location: the parameter block's when it holds one, else the
  // driver's, which the block then keeps.
  if (b->parms && hFind_REG(b->parms, "LOC_XO")) {
    for (int k = 0; k < 5; ++k)
      if (sGetdouble_REG(b->parms, kLocationKeys[k], LocationField(&b->info, k)) != 0) return 1;
  } else {
    if (xgd->sGetLocation(xgd, &b->info) != 0) return 1;
    if (b->parms)
      for (int k = 0; k < 5; ++k)
        if (sSetdouble_REG(b->parms, kLocationKeys[k], *LocationField(&b->info, k)) != 0) return 1;
  }
  if (!(b->info.dx > 0.0)) b->info.dx = b->info.dy > 0.0 ? b->info.dy : 1.0;
  if (!(b->info.dy > 0.0)) b->info.dy = b->info.dx;
  b->infoChanged = 0;

  XGD_SCALE scale{0.0, 1.0};
  if (xgd->sGetScaling(xgd, &scale) != 0 || xgd->sStart(xgd, 0) != 0) return 1;
  // A multiplier of 0, or a scaling that is not finite, relates no stored
  // value to a real one: the grid cannot be read.
  if (scale.mult == 0.0 || !std::isfinite(scale.mult) || !std::isfinite(scale.base)) {
    RegistErr_AP(b->ap, 24604, "sOpenLinkBASEIMG");
    SetParmR_AP(b->ap, "%1", scale.base);
    SetParmR_AP(b->ap, "%2", scale.mult);
    return 1;
  }
  SetConvBASEIMG(&b->storeConversion, scale.base, scale.mult);

  int32_t colour = 0;
  if (!GetLongParm(xgd, "COLORDATA", &colour)) colour = 0;

  const int16_t type = b->elementType;
  if (type >= kFloat_GS || (type == kLong_GS && colour != 0)) {
    // Real values, or colours taken unchanged.
    SetConvBASEIMG(&b->scaleConversion, 0.0, 1.0);
  } else if ((type == b->storageType || type == FileTypeBASEIMG(xgd)) && !xgd->bHasParm(xgd, "BASEMULTFUNC")) {
    // The stored numbers themselves; the scale slots tell their meaning.
    // An image of the file's own type over a grid handed out wider holds
    // them too, converted from the wider type.
    b->scaleConversion = b->storeConversion;
    SetConvBASEIMG(&b->storeConversion, 0.0, 1.0);
  } else {
    // Real values scaled into the image's integer type: image value
    // (real - B) * M, stored value (real - b0) * m0.
    double minimum = 0.0, maximum = 0.0, base = 0.0, mult = 1.0;
    if (sRange_BASEIMG(b, &minimum, &maximum) != 0) return 1;
    if (sChooseBaseMult(b, minimum, maximum, type, &base, &mult) != 0) return 1;
    SetConvBASEIMG(&b->scaleConversion, base, mult);
    const double b0 = scale.base, m0 = scale.mult;
    SetConvBASEIMG(&b->storeConversion, (base - b0) * m0, mult / m0);
    // Reading goes from stored to image values the other way round.
    BASEIMG_CONV &c = b->storeConversion;
    if (c.active) {
      std::swap(c.readAdd, c.writeAdd);
      std::swap(c.readMul, c.writeMul);
    }
  }
  b->deferredScale = 0;
  return 0;
}

int16_t sNewLinkBASEIMG(BASEIMG *b, int16_t kx) {
  TRACE_FRAME();
  Assert_SYS(kx >= -1 && kx <= 1);
  XGD *xgd = b->xgd;
  const int16_t directions[4] = {kx, 0, -1, 1};
  int16_t direction = 2;
  for (int16_t d : directions)
    if (xgd->bCanKX(xgd, d)) {
      direction = d;
      break;
    }
  bool can[10] = {};
  for (int16_t t = 0; t <= 9; ++t) can[t] = xgd->bCanType(xgd, t) != 0;
  int16_t stored = -1;
  // An element type outside the numeric codes is stored as the nearest
  // numeric code the driver takes.
  const int16_t from = b->elementType < 0 ? 0 : (b->elementType > 9 ? 9 : b->elementType);
  for (int16_t t = from; t <= 9 && stored < 0; ++t)
    if (can[t]) stored = t;
  for (int16_t t = static_cast<int16_t>(from - 1); t >= 0 && stored < 0; --t)
    if (can[t]) stored = t;
  if (direction == 2 || stored < 0) {
    RegistErr_AP(b->ap, 24603, "sNewLinkBASEIMG");
    return 1;
  }
  const XGD_INFO info{b->nx, b->ny, direction, stored};
  if (xgd->sCreate(xgd, &info) != 0 || xgd->sStart(xgd, 0) != 0) return 1;
  b->driverKx = direction;
  b->kx = direction;
  b->newGrid = 1;
  b->storageType = stored;
  b->writable = 1;
  SetConvBASEIMG(&b->storeConversion, 0.0, 1.0);
  SetConvBASEIMG(&b->scaleConversion, 0.0, 1.0);
  b->deferredScale = stored < b->elementType && stored <= kLong_GS ? 1 : 0;
  if (stored == kLong_GS) {
    int32_t render = GS_S4DM;
    if (!GetLongParm(xgd, "RENDER", &render)) render = GS_S4DM;
    if (render == 2) b->deferredScale = 0;  // colours are stored unchanged
  }
  return 0;
}

int16_t sMakePGBASEIMG(BASEIMG *b) {
  TRACE_FRAME();
  Assert_SYS(b->pg == nullptr);
  PG *pg = hCreat_PG(b->ap, 1, b->ny, b->nx, b->elementType, 0);
  if (!pg) return 1;
  int16_t status;
  if (!b->newGrid) {
    ProgName_AP(b->ap, Level(), "Copying Grid into Pager", 1);
    status = sXGDToPGBASEIMG(b, pg);
  } else {
    status = sDummy_PG(pg);
  }
  if (status != 0) {
    Destr_PG(pg);
    return 1;
  }
  b->pg = pg;
  b->newGrid = 0;
  return 0;
}

int16_t sXGDToPGBASEIMG(BASEIMG *b, PG *pg) {
  TRACE_FRAME();
  const int32_t level = Level();
  XGD *xgd = b->xgd;
  VV *line = hCreat_VV(b->ap, sEType_PG(pg), 0);
  if (!line) return 1;
  int16_t status;
  if (b->flipWrite) {
    Assert_SYS(b->driverKx == 1);
    status = xgd->sSetPosition(xgd, 1, 0, b->ny - 1);
  } else {
    status = xgd->sSetPosition(xgd, b->driverKx, 0, 0);
  }
  ProgName_AP(b->ap, level, "Copying grid", 1);
  if (status == 0) {
    const bool columns = b->driverKx == -1;
    const int32_t lines = columns ? b->nx : b->ny;
    status = SetLn_VV(line, columns ? b->ny : b->nx);
    for (int32_t i = 0; status == 0 && i < lines; ++i) {
      if (bStopAt(b->ap, level, i, lines)) {
        status = 1;
        break;
      }
      if (sReadBASEIMG(b, line) != 0) {
        status = 1;
      } else if (columns) {
        status = WriteX_PG(pg, i, 0, 0, line);
      } else {
        status = WriteY_PG(pg, b->flipWrite ? b->ny - 1 - i : i, 0, 0, line);
      }
    }
  }
  ProgUpdate_AP(b->ap, level, 100);
  Destr_VV(line);
  return status != 0 ? 1 : 0;
}

int16_t sPGToXGDBASEIMG(BASEIMG *b, PG *pg) {
  TRACE_FRAME();
  if (!b->xgd) return 0;
  const int32_t level = Level();
  XGD *xgd = b->xgd;
  VV *line = hCreat_VV(b->ap, b->elementType, 0);
  if (!line) return 1;
  ProgName_AP(b->ap, level, "Copying pager", 1);
  int16_t status = xgd->sSetPosition(xgd, b->driverKx, 0, 0);
  if (status == 0) {
    const bool columns = b->driverKx == -1;
    if (columns) Assert_SYS(b->flipWrite == 0);
    const int32_t lines = columns ? b->nx : b->ny;
    for (int32_t i = 0; status == 0 && i < lines; ++i) {
      if (bStopAt(b->ap, level, i, lines)) {
        status = 1;
        break;
      }
      if (columns)
        status = ReadX_PG(pg, i, 0, 0, line);
      else
        status = ReadY_PG(pg, b->flipWrite ? b->ny - 1 - i : i, 0, 0, line);
      if (status == 0) status = sWriteBASEIMG(b, line);
    }
  }
  ProgUpdate_AP(b->ap, level, 100);
  Destr_VV(line);
  return status != 0 ? 1 : 0;
}

int16_t sComputeBaseMult(BASEIMG *b, PG *pg) {
  TRACE_FRAME();
  Assert_SYS(b != nullptr && pg != nullptr);
  Assert_SYS(lElementSize_GS(b->elementType) <= 32);
  XGD *xgd = b->xgd;
  int32_t colour = 0;
  if (GetLongParm(xgd, "COLORDATA", &colour) && colour != 0) {
    SetConvBASEIMG(&b->storeConversion, 0.0, 1.0);
    return 0;
  }
  double base = 0.0, mult = 1000.0;
  alignas(8) unsigned char low[32], high[32];
  if (sRange_PG(pg, low, high) != 0) return 1;
  const GS_TYPE type = sEType_PG(pg);
  // Only the integer types have a usable range to scale into.
  if (!sCheckDummy_GS(low, type) && !sCheckDummy_GS(high, type) && b->storageType >= kChar_GS &&
      b->storageType <= kLong_GS) {
    if (sChooseBaseMult(b, dConvert_GS(low, type), dConvert_GS(high, type), b->storageType, &base, &mult) != 0)
      return 1;
  }
  const XGD_SCALE scale{base, mult};
  if (xgd->sSetScaling(xgd, &scale) != 0) return 1;
  SetConvBASEIMG(&b->storeConversion, base, mult);
  return 0;
}

int16_t sFlushPGBASEIMG(BASEIMG *b) {
  TRACE_FRAME();
  if (!b->pg) return 0;
  if (b->deferredScale && sComputeBaseMult(b, b->pg) != 0) return 1;
  ProgName_AP(b->ap, Level(), "Writing Pager to Grid", 1);
  return sPGToXGDBASEIMG(b, b->pg);
}
