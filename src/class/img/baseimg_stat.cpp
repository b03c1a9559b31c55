// Statistics and range of a file-backed image that keeps no pager: its
// lines read through the driver.  Statistics run as a sample loop (a read
// step and an accumulate step per line, one accumulator per work area
// merged into the caller's at the end); the range is one sequential scan
// of the stored lines, kept afterwards in the parameters "ZMIN" and
// "ZMAX".
#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "img/baseimg.h"
#include "img/baseimg_stat.h"
#include "pg/pg.h"
#include "st/st.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"

namespace {

struct StatJobIMG {
  AP *ap;
  ST *target;
  BASEIMG *image;
  int32_t lineLength;
  int16_t mergeFailed;  // a kept-value list could not take a worker's values
};

struct StatWorkIMG {
  ST *worker;
  VV *line;
  bool unvalidated;  // the line came from the driver without its validation
};

void FreeWork(StatWorkIMG *w) {
  if (w->worker) Destr_ST(w->worker);
  if (w->line) Destr_VV(w->line);
  w->worker = nullptr;
  w->line = nullptr;
}

// The loop runs no end step for a work area whose start failed: what the
// start made is freed here.
int16_t SMPStart_BASEIMG(AP *ap, void *context, void *work) {
  Assert_SYS(ap != nullptr);
  auto *job = static_cast<StatJobIMG *>(context);
  auto *w = static_cast<StatWorkIMG *>(work);
  w->worker = nullptr;
  w->line = nullptr;
  w->unvalidated = false;
  w->worker = hCreat_ST(job->ap);
  if (!w->worker || sCopy_ST(w->worker, job->target) != 0) {
    FreeWork(w);
    return 1;
  }
  ResetAccum_ST(w->worker);
  w->line = hCreat_VV(job->ap, job->image->elementType, 0);
  if (!w->line || SetLn_VV(w->line, job->lineLength) != 0) {
    FreeWork(w);
    return 1;
  }
  return 0;
}

int16_t SMPRead_BASEIMG(void *context, void *work, int32_t i) {
  auto *job = static_cast<StatJobIMG *>(context);
  auto *w = static_cast<StatWorkIMG *>(work);
  return sReadVUnvalidated_BASEIMG(job->image, i, w->line, &w->unvalidated) != 0 ? 1 : 0;
}

// A driver's line is accumulated under the validation's rules instead of
// being validated first: one pass over the values instead of two.
int16_t SMPLoop_BASEIMG(void *, void *work, int32_t) {
  auto *w = static_cast<StatWorkIMG *>(work);
  const int16_t status = w->unvalidated ? sDataUnvalidatedVV_ST(w->worker, w->line) : sDataVV_ST(w->worker, w->line);
  return status != 0 ? 1 : 0;
}

void SMPEnd_BASEIMG(AP *ap, void *context, void *work) {
  Assert_SYS(ap != nullptr);
  auto *job = static_cast<StatJobIMG *>(context);
  auto *w = static_cast<StatWorkIMG *>(work);
  if (w->worker && sMergeWorker_ST(job->target, w->worker) != 0) job->mergeFailed = 1;
  FreeWork(w);
}

// The limits of a computed or kept range.
void Limit(double *minimum, double *maximum) {
  if (*minimum <= GS_R8MN) *minimum = GS_R8MN;
  if (*maximum <= GS_R8MN) *maximum = GS_R8MN;
  if (*minimum >= GS_R8MX) *minimum = GS_R8MX;
  if (*maximum >= GS_R8MX) *maximum = GS_R8MX;
  if (*maximum - *minimum <= 1.0e-30) *maximum = *minimum + 1.0;
}

// The range of the stored lines, read through the driver from the start,
// converted to image values.  The lines are the driver's own (rows or
// columns as it delivers them), whatever direction the image was given:
// they are read in one sequence from its first position.
int16_t sScanRange(BASEIMG *b, VV *line, double *minimum, double *maximum) {
  const int32_t level = BasicTraceFrame<false>::lTop();
  if (b->kx == 0) sOptKX_BASEIMG(b, -1);
  const bool rows = b->driverKx == 0 ? b->kx == 1 : b->driverKx == 1;
  const int32_t count = rows ? b->ny : b->nx;
  const int32_t length = rows ? b->nx : b->ny;
  XGD *xgd = b->xgd;
  if (xgd->sSetPosition(xgd, b->driverKx, 0, 0) != 0 || SetLn_VV(line, length) != 0) return 1;
  *minimum = GS_R8MX;
  *maximum = GS_R8MN;
  ProgName_AP(b->ap, level, "Computing Image Range", 1);
  const GS_TYPE type = b->storageType;
  alignas(8) unsigned char low[32], high[32];
  for (int32_t i = 0; i < count; ++i) {
    if (i % 10 == 0) {
      ProgUpdateL_AP(b->ap, level, i, count);
      if (bCheckStop_AP(b->ap, level)) return 1;
    }
    if (xgd->sReadLine(xgd, line) != 0 || sRange_VV(line, 0, -1, low, high) != 0) return 1;
    const double lineLow = dConvert_GS(low, type), lineHigh = dConvert_GS(high, type);
    if (lineLow != GS_R8DM && lineLow < *minimum) *minimum = lineLow;
    if (lineHigh != GS_R8DM && lineHigh > *maximum) *maximum = lineHigh;
  }
  ProgUpdate_AP(b->ap, level, 100);
  // Stored values to image values, through the read pair of the store
  // conversion; a side that saw no value stays at its start.
  const BASEIMG_CONV &c = b->storeConversion;
  if (c.active && *minimum <= *maximum) {
    *minimum = (*minimum + c.readAdd) * c.readMul;
    *maximum = (*maximum + c.readAdd) * c.readMul;
    if (*minimum > *maximum) std::swap(*minimum, *maximum);
  }
  return 0;
}

}  // namespace

int16_t sStatistics_BASEIMG(BASEIMG *b, ST *target) {
  TRACE_FRAME();
  AssertTag_SYS(b, kTag_BASEIMG);
  AssertTag_SYS(target, kTag_ST);
  const int32_t level = BasicTraceFrame<false>::lTop();
  StatJobIMG job{b->ap, target, b, lNE_BASEIMG(b), 0};
  const int32_t lines = lNV_BASEIMG(b);
  SetBase_ST(target, 0.0);
  ProgName_AP(b->ap, level, "Computing Raw Data Range", 1);
  if (sSmpLoop_SYS(b->ap, 0, 0, lines, 1, SMPStart_BASEIMG, SMPRead_BASEIMG, SMPLoop_BASEIMG, nullptr,
                   SMPEnd_BASEIMG, &job, static_cast<int32_t>(sizeof(StatWorkIMG))) != 0 ||
      job.mergeFailed)
    return 1;
  ProgUpdate_AP(b->ap, level, 100);
  return 0;
}

int16_t sRange_BASEIMG(BASEIMG *b, double *minimum, double *maximum) {
  TRACE_FRAME();
  AssertTag_SYS(b, kTag_BASEIMG);
  Assert_SYS(minimum != nullptr && maximum != nullptr);
  if (b->xgd) {
    *minimum = dGetParm_BASEIMG(b, "ZMIN");
    if (*minimum != GS_R8DM) {
      *maximum = dGetParm_BASEIMG(b, "ZMAX");
      if (*maximum != GS_R8DM) {
        Limit(minimum, maximum);
        return 0;
      }
    }
  }
  if (b->pg) {
    alignas(8) unsigned char low[32], high[32];
    if (sRange_PG(b->pg, low, high) != 0) return 1;
    *minimum = dConvert_GS(low, b->elementType);
    *maximum = dConvert_GS(high, b->elementType);
  } else {
    VV *line = hCreat_VV(b->ap, b->storageType, 0);
    if (!line) return 1;
    const int16_t status = sScanRange(b, line, minimum, maximum);
    Destr_VV(line);
    if (status != 0) return 1;
  }
  Limit(minimum, maximum);
  SetParmD_BASEIMG(b, "ZMIN", *minimum);
  SetParmD_BASEIMG(b, "ZMAX", *maximum);
  return 0;
}
