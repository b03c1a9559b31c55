// Queries and data access of the file-backed image.  Values go straight
// through the driver one line at a time while the driver can serve the
// requested order; the first access it cannot serve moves the whole grid
// into the image's pager, which serves every later access and is written
// back when an image opened for writing is destroyed.
#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "img/baseimg.h"
#include "img/baseimg_stat.h"
#include "pg/pg.h"
#include "pg/statpg.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"

namespace {

BASEIMG *Of(BASEIMG *b) {
  AssertTag_SYS(b, kTag_BASEIMG);
  return b;
}

int32_t Level() { return BasicTraceFrame<false>::lTop(); }

// A vector write refused on an image that may not be changed.
int16_t sRefuseWrite(BASEIMG *b, const char *function) {
  RegistErr_AP(b->ap, 24601, function);
  return 1;
}

// Makes the pager when the access needs one and there is none yet.
int16_t sNeedPager(BASEIMG *b, bool needed) {
  if (b->pg || !needed) return 0;
  return sMakePGBASEIMG(b);
}

// The count of a line operation: 0 reads to the end of the line, a
// negative count is none.
int32_t LineCount(int32_t start, int32_t count, int32_t length) {
  if (count == 0) count = length - start;
  return count < 0 ? 0 : count;
}

// Reads `count` elements of a column (direction -1) or a row (1).  With
// `unvalidated` given, a line from the driver is left unvalidated and the
// flag set (the pager's lines are never validated here).
int16_t sReadLine(BASEIMG *b, int16_t direction, int32_t index, int32_t start, int32_t count, VV *vv,
                  bool *unvalidated = nullptr) {
  if (unvalidated) *unvalidated = false;
  Assert_SYS(vv != nullptr);
  const bool row = direction == 1;
  count = LineCount(start, count, row ? b->nx : b->ny);
  if (SetLn_VV(vv, count) != 0) return 1;
  if (count == 0) return 0;
  const bool switching = b->readOrWrite && b->lastAccess == 2;
  const bool pager = row ? (b->driverKx == -1 || switching || (b->flipWrite && !b->readWriteMode))
                         : (b->driverKx == 1 || switching);
  if (sNeedPager(b, pager) != 0) return 1;
  b->lastAccess = 1;
  if (b->pg) return (row ? ReadY_PG(b->pg, index, start, count, vv) : ReadX_PG(b->pg, index, start, count, vv)) ? 1 : 0;
  const int32_t x = row ? start : index, y = row ? index : start;
  if (b->xgd->sSetPosition(b->xgd, direction, x, y) != 0) return 1;
  if (!unvalidated) return sReadBASEIMG(b, vv);
  *unvalidated = true;
  return sReadBASEIMG(b, vv, false);
}

// Writes a column (direction -1) or a row (1): exactly `count` elements
// (the whole rest of the line for 0), inside the line, else 24605 before
// anything changes.  The driver's line transfer moves as many elements as
// the vector holds, so a vector of another length goes through a copy of
// its first elements, made up with dummies.
int16_t sWriteLine(BASEIMG *b, int16_t direction, int32_t index, int32_t start, int32_t count, VV *vv,
                   const char *function) {
  Assert_SYS(vv != nullptr);
  if (!b->writable) return sRefuseWrite(b, function);
  const bool row = direction == 1;
  const int32_t length = row ? b->nx : b->ny;
  const int32_t lines = row ? b->ny : b->nx;
  const int32_t n = count == 0 ? length - start : count;
  if (index < 0 || index >= lines || start < 0 || n < 0 || n > length - start) {
    RegistErr_AP(b->ap, 24605, function);
    SetParmL_AP(b->ap, "%1", index);
    SetParmL_AP(b->ap, "%2", start);
    SetParmL_AP(b->ap, "%3", n);
    return 1;
  }
  b->changed = 1;
  const bool switching = b->readOrWrite && b->lastAccess == 1;
  const bool outOfOrder = b->orderWrite && index != b->nextVector;
  const bool pager = (row ? b->driverKx == -1 : b->driverKx == 1) || b->deferredScale || switching || outOfOrder ||
                     (row && b->flipWrite && !b->readWriteMode);
  if (sNeedPager(b, pager) != 0) return 1;
  ++b->nextVector;
  b->lastAccess = 2;
  if (b->pg) return (row ? WriteY_PG(b->pg, index, start, count, vv) : WriteX_PG(b->pg, index, start, count, vv)) ? 1 : 0;

  VV *source = vv;
  VV *part = nullptr;
  if (Len_VV(vv) != n) {
    // Exactly n elements: a shorter vector is made up with dummies.
    part = hCreat_VV(b->ap, sEType_VV(vv), 0);
    if (!part) return 1;
    const int32_t have = Len_VV(vv) < n ? Len_VV(vv) : n;
    if (sDummy_VV(part, n) != 0 || (have > 0 && Copy2_VV(part, 0, vv, 0, have) != 0)) {
      Destr_VV(part);
      return 1;
    }
    source = part;
  }
  const int32_t x = row ? start : index, y = row ? index : start;
  int16_t status = b->xgd->sSetPosition(b->xgd, direction, x, y) != 0 ? 1 : sWriteBASEIMG(b, source);
  if (part) Destr_VV(part);
  // The grid now holds data: a pager made later starts from it, not from
  // dummies that would be written over it.
  b->newGrid = 0;
  return status;
}

}  // namespace

// ---------------------------------------------------------------- queries

double dQueryComp_BASEIMG(BASEIMG *object) {
  BASEIMG *b = Of(object);
  double ratio = 0.0;
  if (b->xgd && b->xgd->bHasParm(b->xgd, "COMPRESSION_RATIO") &&
      b->xgd->sGetParm(b->xgd, "COMPRESSION_RATIO", &ratio, 8) == 0)
    return ratio;
  return 0.0;
}

int16_t sOptKX_BASEIMG(BASEIMG *object, int16_t kx) {
  BASEIMG *b = Of(object);
  Assert_SYS(kx == 1 || kx == -1);
  b->kx = kx;
  return 0;
}

int16_t sQueryKX_BASEIMG(BASEIMG *object) { return Of(object)->kx; }
int16_t sQueryWrite_BASEIMG(BASEIMG *object) { return Of(object)->writable; }
int16_t sQueryReverseLines_BASEIMG(BASEIMG *object) { return Of(object)->flipWrite; }

int16_t sSetReadWriteMode_BASEIMG(BASEIMG *object, int32_t mode) {
  Of(object)->readWriteMode = mode == 1 ? 1 : 0;
  return 0;
}

int16_t sQueryWritePG_BASEIMG(BASEIMG *object) {
  BASEIMG *b = Of(object);
  return b->deferredScale || (b->flipWrite && !b->readWriteMode) ? 1 : 0;
}

int16_t sQueryPG_BASEIMG(BASEIMG *object) { return Of(object)->pg ? 1 : 0; }

int16_t sQueryRender_BASEIMG(BASEIMG *object) {
  BASEIMG *b = Of(object);
  const int32_t render = lGetParm_BASEIMG(b, "RENDER");
  return static_cast<int16_t>(render == GS_S4DM ? b->renderFallback : render);
}

GS_TYPE sElementType_BASEIMG(BASEIMG *object, int32_t imageType) {
  BASEIMG *b = Of(object);
  if (imageType != 0 || !b->xgd) return b->elementType;
  const int16_t errors = sNumErrors_AP(b->ap);
  // A grid handed out wider than its file still answers the file's type.
  const int16_t own = FileTypeBASEIMG(b->xgd);
  XGD_INFO info{};
  if (own < 0 && b->xgd->sGetInfo(b->xgd, &info) != 0) {
    sClearErrTo_AP(b->ap, errors);
    return b->elementType;
  }
  sClearErrTo_AP(b->ap, errors);
  return own >= 0 ? own : info.type;
}

PG *hGethPG_BASEIMG(BASEIMG *object) {
  BASEIMG *b = Of(object);
  if (!b->pg && sMakePGBASEIMG(b) != 0) return nullptr;
  return b->pg;
}

// ---------------------------------------------------------------- dimensions

int32_t lNX_BASEIMG(BASEIMG *object) { return Of(object)->nx; }
int32_t lNY_BASEIMG(BASEIMG *object) { return Of(object)->ny; }

int32_t lNV_BASEIMG(BASEIMG *object) {
  BASEIMG *b = Of(object);
  Assert_SYS(b->kx != 0);
  return b->kx == 1 ? b->ny : b->nx;
}

int32_t lNE_BASEIMG(BASEIMG *object) {
  BASEIMG *b = Of(object);
  Assert_SYS(b->kx != 0);
  return b->kx == 1 ? b->nx : b->ny;
}

// ---------------------------------------------------------------- lines

int16_t sReadX_BASEIMG(BASEIMG *object, int32_t column, int32_t start, int32_t count, VV *vv) {
  TRACE_FRAME();
  return sReadLine(Of(object), -1, column, start, count, vv);
}

int16_t sReadY_BASEIMG(BASEIMG *object, int32_t row, int32_t start, int32_t count, VV *vv) {
  TRACE_FRAME();
  return sReadLine(Of(object), 1, row, start, count, vv);
}

int16_t sReadV_BASEIMG(BASEIMG *object, int32_t v, int32_t start, int32_t count, VV *vv) {
  BASEIMG *b = Of(object);
  Assert_SYS(b->kx != 0);
  return b->kx == 1 ? sReadY_BASEIMG(b, v, start, count, vv) : sReadX_BASEIMG(b, v, start, count, vv);
}

int16_t sReadVUnvalidated_BASEIMG(BASEIMG *object, int32_t v, VV *vv, bool *unvalidated) {
  TRACE_FRAME();
  BASEIMG *b = Of(object);
  Assert_SYS(b->kx != 0 && unvalidated != nullptr);
  return b->kx == 1 ? sReadLine(b, 1, v, 0, 0, vv, unvalidated) : sReadLine(b, -1, v, 0, 0, vv, unvalidated);
}

int16_t sWriteX_BASEIMG(BASEIMG *object, int32_t column, int32_t start, int32_t count, VV *vv) {
  TRACE_FRAME();
  return sWriteLine(Of(object), -1, column, start, count, vv, "sWriteX_BASEIMG");
}

int16_t sWriteY_BASEIMG(BASEIMG *object, int32_t row, int32_t start, int32_t count, VV *vv) {
  TRACE_FRAME();
  return sWriteLine(Of(object), 1, row, start, count, vv, "sWriteY_BASEIMG");
}

int16_t sWriteV_BASEIMG(BASEIMG *object, int32_t v, int32_t start, int32_t count, VV *vv) {
  BASEIMG *b = Of(object);
  Assert_SYS(b->kx != 0);
  return b->kx == 1 ? sWriteY_BASEIMG(b, v, start, count, vv) : sWriteX_BASEIMG(b, v, start, count, vv);
}

// ---------------------------------------------------------------- elements

int16_t sGetE_BASEIMG(BASEIMG *object, int32_t row, int32_t column, void *out) {
  TRACE_FRAME();
  BASEIMG *b = Of(object);
  Assert_SYS(out != nullptr);
  Assert_SYS(column >= 0 && column < b->nx && row >= 0 && row < b->ny);
  if (b->pg) return GetE_PG(b->pg, row, column, out) != 0 ? 1 : 0;
  if (b->xgd->sSetPosition(b->xgd, b->driverKx, column, row) != 0 || SetLn_VV(b->workElement, 1) != 0 ||
      sReadBASEIMG(b, b->workElement) != 0 || GetE_VV(b->workElement, 0, out) != 0)
    return 1;
  return 0;
}

int16_t sSetE_BASEIMG(BASEIMG *object, int32_t row, int32_t column, const void *in) {
  TRACE_FRAME();
  BASEIMG *b = Of(object);
  Assert_SYS(in != nullptr);
  Assert_SYS(column >= 0 && column < b->nx && row >= 0 && row < b->ny);
  if (!b->writable) return sRefuseWrite(b, "sSetE_BASEIMG");
  b->changed = 1;
  if (b->pg) return PutE_PG(b->pg, row, column, in) != 0 ? 1 : 0;
  if (b->xgd->sSetPosition(b->xgd, b->driverKx, column, row) != 0 || SetLn_VV(b->workElement, 1) != 0 ||
      SetE_VV(b->workElement, 0, in) != 0)
    return 1;
  b->newGrid = 0;
  return sWriteBASEIMG(b, b->workElement);
}

// ---------------------------------------------------------------- whole grids

int16_t sComputeST_BASEIMG(BASEIMG *object, ST *st) {
  TRACE_FRAME();
  BASEIMG *b = Of(object);
  const int16_t status = b->pg ? sStatistics_PG(b->pg, st) : sStatistics_BASEIMG(b, st);
  return status != 0 ? 1 : 0;
}

int16_t sGridToPG_BASEIMG(BASEIMG *object, PG *pg) {
  TRACE_FRAME();
  BASEIMG *b = Of(object);
  ProgName_AP(b->ap, Level(), "Reading data from grid to pager", 1);
  return sXGDToPGBASEIMG(b, pg) != 0 ? 1 : 0;
}

int16_t sPGToGrid_BASEIMG(BASEIMG *object, PG *pg) {
  TRACE_FRAME();
  BASEIMG *b = Of(object);
  ProgName_AP(b->ap, Level(), "Writing data from pager to grid", 1);
  b->changed = 1;
  if (b->pg) return sCopy_PG(b->pg, pg) != 0 ? 1 : 0;
  if (b->deferredScale && sComputeBaseMult(b, pg) != 0) return 1;
  return sPGToXGDBASEIMG(b, pg) != 0 ? 1 : 0;
}
