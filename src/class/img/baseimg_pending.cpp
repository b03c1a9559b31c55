// Stand-ins for the data-access and driver<->pager operations of the
// file-backed image, until their own sources come: the queries answer from
// the object, the two links set up the fields creation needs, and every
// transfer refuses with 21021 naming the operation.
#include <cstring>

#include "ap/ap.h"
#include "img/baseimg.h"
#include "reg/reg.h"
#include "sys/sys.h"

namespace {

// Always returns 1, with the operation's name both as the error's origin and as its %1 parameter.
int16_t Refuse(BASEIMG *b, const char *function) {
  RegistErr_AP(b->ap, 21021, function);
  SetParmS_AP(b->ap, "%1", function);
  return 1;
}

}  // namespace

double dQueryComp_BASEIMG(BASEIMG *) { return 0.0; }
// Only 1 and -1 are allowed; lNV_BASEIMG and lNE_BASEIMG use this value to swap nx and ny.
int16_t sOptKX_BASEIMG(BASEIMG *b, int16_t kx) {
  Assert_SYS(kx == 1 || kx == -1);
  b->kx = kx;
  return 0;
}
int16_t sQueryKX_BASEIMG(BASEIMG *b) { return b->kx; }
int16_t sQueryWrite_BASEIMG(BASEIMG *b) { return b->writable; }
// A missing RENDER comes back as the long dummy, and then the value kept by SetParmL_BASEIMG when
// there was no block and no driver is used instead.
int16_t sQueryRender_BASEIMG(BASEIMG *b) {
  int32_t render = lGetParm_BASEIMG(b, "RENDER");
  return render == -2147483647 ? b->renderFallback : static_cast<int16_t>(render);
}
int16_t sQueryReverseLines_BASEIMG(BASEIMG *b) { return b->flipWrite; }
// Mode 1 turns read-write mode on; any other value turns it off.
int16_t sSetReadWriteMode_BASEIMG(BASEIMG *b, int32_t mode) {
  b->readWriteMode = mode == 1;
  return 0;
}
// The pager must be written when scaling is deferred, or when a grid with flipped lines is written
// outside read-write mode.
int16_t sQueryWritePG_BASEIMG(BASEIMG *b) { return b->deferredScale || (b->flipWrite && !b->readWriteMode); }
int16_t sQueryPG_BASEIMG(BASEIMG *b) { return b->pg != nullptr; }
GS_TYPE sElementType_BASEIMG(BASEIMG *b, int32_t) { return b->elementType; }
PG *hGethPG_BASEIMG(BASEIMG *b) { return b->pg; }
int16_t sGetE_BASEIMG(BASEIMG *b, int32_t, int32_t, void *) { return Refuse(b, "sGetE_BASEIMG"); }
int16_t sSetE_BASEIMG(BASEIMG *b, int32_t, int32_t, const void *) { return Refuse(b, "sSetE_BASEIMG"); }
int32_t lNX_BASEIMG(BASEIMG *b) { return b->nx; }
int32_t lNY_BASEIMG(BASEIMG *b) { return b->ny; }
// For example, with nx=100 and ny=50, kx=1 gives 50 vectors of 100 elements each, and kx=-1 gives
// 100 vectors of 50.
int32_t lNV_BASEIMG(BASEIMG *b) { return b->kx == -1 ? b->nx : b->ny; }
int32_t lNE_BASEIMG(BASEIMG *b) { return b->kx == -1 ? b->ny : b->nx; }
int16_t sReadX_BASEIMG(BASEIMG *b, int32_t, int32_t, int32_t, VV *) { return Refuse(b, "sReadX_BASEIMG"); }
int16_t sReadY_BASEIMG(BASEIMG *b, int32_t, int32_t, int32_t, VV *) { return Refuse(b, "sReadY_BASEIMG"); }
int16_t sReadV_BASEIMG(BASEIMG *b, int32_t, int32_t, int32_t, VV *) { return Refuse(b, "sReadV_BASEIMG"); }
int16_t sWriteX_BASEIMG(BASEIMG *b, int32_t, int32_t, int32_t, VV *) { return Refuse(b, "sWriteX_BASEIMG"); }
int16_t sWriteY_BASEIMG(BASEIMG *b, int32_t, int32_t, int32_t, VV *) { return Refuse(b, "sWriteY_BASEIMG"); }
int16_t sWriteV_BASEIMG(BASEIMG *b, int32_t, int32_t, int32_t, VV *) { return Refuse(b, "sWriteV_BASEIMG"); }
int16_t sComputeST_BASEIMG(BASEIMG *b, ST *) { return Refuse(b, "sComputeST_BASEIMG"); }
int16_t sGridToPG_BASEIMG(BASEIMG *b, PG *) { return Refuse(b, "sGridToPG_BASEIMG"); }
int16_t sPGToGrid_BASEIMG(BASEIMG *b, PG *) { return Refuse(b, "sPGToGrid_BASEIMG"); }

// Example: base 10 and mult 2 give readAdd 20, readMul 0.5, writeAdd -10 and writeMul 2; the
// identity (base 0, mult 1) marks the conversion inactive and leaves those four fields as they
// were.
void SetConvBASEIMG(BASEIMG_CONV *conv, double base, double mult) {
  Assert_SYS(conv != nullptr && mult != 0.0);
  conv->base = base;
  conv->mult = mult;
  conv->active = !(base == 0.0 && mult == 1.0);
  if (!conv->active) return;
  conv->readAdd = base * mult;
  conv->readMul = 1.0 / mult;
  conv->writeAdd = -base;
  conv->writeMul = mult;
}
int16_t sReadBASEIMG(BASEIMG *b, VV *) { return Refuse(b, "sReadBASEIMG"); }
int16_t sWriteBASEIMG(BASEIMG *b, VV *) { return Refuse(b, "sWriteBASEIMG"); }

// An existing grid: direction, stored type, writability and location.
int16_t sOpenLinkBASEIMG(BASEIMG *b) {
  // The driver's info supplies the direction and stored type; kx is also kept as driverKx.
  XGD_INFO info{};
  if (b->xgd->sGetInfo(b->xgd, &info) != 0) return 1;
  b->driverKx = b->kx = info.kx;
  b->newGrid = 0;
  b->storageType = info.type;
  b->writable = b->xgd->bWritable(b->xgd) != 0;
  static const char *const kLoc[5] = {"LOC_DX", "LOC_DY", "LOC_XO", "LOC_YO", "LOC_ROT"};
  double *fields[5] = {&b->info.dx, &b->info.dy, &b->info.x0, &b->info.y0, &b->info.rotation};
  double x0 = 0;
  // Whether the block holds LOC_XO decides the source: the block's five values win, and any
  // missing one leaves its field as it was; otherwise the driver's location is read and copied
  // into the block, if there is one.
  if (b->parms && sGetdouble_REG(b->parms, "LOC_XO", &x0) == 0) {
    for (int i = 0; i < 5; ++i) sGetdouble_REG(b->parms, kLoc[i], fields[i]);
  } else {
    if (b->xgd->sGetLocation(b->xgd, &b->info) != 0) return 1;
    for (int i = 0; b->parms && i < 5; ++i) sSetdouble_REG(b->parms, kLoc[i], *fields[i]);
  }
  // Cleared so that a location just loaded does not count as a change.
  b->infoChanged = 0;
  return b->xgd->sStart(b->xgd, 0) != 0;
}
// A new grid in the image's type and the given direction (rows when 0).
int16_t sNewLinkBASEIMG(BASEIMG *b, int16_t kx) {
  // A kx of 0 becomes 1; the direction and type the driver settles on after creation become the
  // image's own.
  XGD_INFO info{b->nx, b->ny, static_cast<int16_t>(kx ? kx : 1), b->elementType};
  if (b->xgd->sCreate(b->xgd, &info) != 0 || b->xgd->sStart(b->xgd, 0) != 0) return 1;
  b->driverKx = b->kx = info.kx;
  b->storageType = info.type;
  b->newGrid = 1;
  b->writable = 1;
  return 0;
}
int16_t sMakePGBASEIMG(BASEIMG *b) { return Refuse(b, "sMakePGBASEIMG"); }
int16_t sXGDToPGBASEIMG(BASEIMG *b, PG *) { return Refuse(b, "sXGDToPGBASEIMG"); }
int16_t sPGToXGDBASEIMG(BASEIMG *b, PG *) { return Refuse(b, "sPGToXGDBASEIMG"); }
int16_t sComputeBaseMult(BASEIMG *b, PG *) { return Refuse(b, "sComputeBaseMult"); }
// Nothing reaches the pager of a driver-backed image here, so there is
// nothing to write back.
int16_t sFlushPGBASEIMG(BASEIMG *) { return 0; }
