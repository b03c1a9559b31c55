// Statistics of a pager: a sample loop over its blobs.  Each work area
// gathers into an accumulator of its own, a copy of the target's settings
// and base, which the end step adds into the target.
#include "pg/statpg.h"

#include <cmath>

#include "ap/ap.h"
#include "ap/ap_services.h"
#include "gs/gs_typed.h"
#include "pg/pg.h"
#include "st/st.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

struct StatJobPG {
  AP *ap;
  PG *pager;
  int32_t blockElements;
  int32_t blocksPerBlob;
  ST *target;
  int16_t mergeFailed;  // a kept-value list could not take a worker's values
};

struct StatWorkPG {
  ST *worker;
};

int16_t SMPStart_PG(AP *, void *context, void *work) {
  auto *job = static_cast<StatJobPG *>(context);
  auto *w = static_cast<StatWorkPG *>(work);
  w->worker = hCreat_ST(job->ap);
  if (!w->worker) return 1;
  if (sCopy_ST(w->worker, job->target) != 0) {
    Destr_ST(w->worker);
    w->worker = nullptr;
    return 1;
  }
  ResetAccum_ST(w->worker);
  return 0;
}

// The item step of every element type: the blob's blocks, each whole (the
// padding holds dummies, which are passed over).
int16_t SMPLoop_STATPG(void *context, void *work, int32_t blob) {
  auto *job = static_cast<StatJobPG *>(context);
  ST *worker = static_cast<StatWorkPG *>(work)->worker;
  const GS_TYPE type = job->pager->elementType;
  int16_t kept = 0;
  const int16_t status =
      sVisitBlobPG(job->pager, static_cast<uint64_t>(blob), "sStatistics_PG", [&](const void *address) {
        kept = static_cast<int16_t>(kept | sDataCells_ST(worker, type, address, job->blockElements));
      });
  return status != 0 || kept != 0 ? 1 : 0;
}

void SMPEnd_PG(AP *, void *context, void *work) {
  auto *job = static_cast<StatJobPG *>(context);
  ST *worker = static_cast<StatWorkPG *>(work)->worker;
  if (!worker) return;
  if (sMergeWorker_ST(job->target, worker) != 0) job->mergeFailed = 1;
  Destr_ST(worker);
}

// The first valid element at or after linear block 0: 0 with *base set or
// left as the dummy, 1 with 21204 when a block cannot be locked.
int16_t sFirstValidPG(PG *pager, const char *function, double *base) {
  *base = GS_R8DM;
  const int32_t n = pager->blockElements;
  for (uint64_t block = 0; block < pager->blockCount; ++block) {
    const auto *p = static_cast<const unsigned char *>(LockBlockPG(pager, block, 0));
    if (!p) {
      const auto per = static_cast<uint64_t>(pager->blocksPerBlob);
      PushLockFailedPG(pager, function, block / per, static_cast<int32_t>(block % per));
      return 1;
    }
    const bool found = typed::WithType(pager->elementType, [&](auto tag) {
      using T = decltype(tag);
      for (int32_t i = 0; i < n; ++i) {
        const T v = typed::Load<T>(p + static_cast<size_t>(i) * sizeof(T));
        if (v == typed::Traits<T>::dummy) continue;
        const auto x = static_cast<double>(v);
        if (!std::isfinite(x)) continue;
        *base = x;
        return true;
      }
      return false;
    });
    if (found) return 0;
  }
  return 0;
}

}  // namespace

int16_t sStatistics_PG(PG *pager, ST *target) {
  TRACE_FRAME();
  AssertTag_SYS(pager, kTag_PG);
  AssertTag_SYS(target, kTag_ST);
  Assert_SYS(pager->elementType >= 0 && pager->elementType <= 9);
  const int32_t level = BasicTraceFrame<false>::lTop();
  StatJobPG job{pager->ap, pager, pager->blockElements, pager->blocksPerBlob, target, 0};
  double base = GS_R8DM;
  if (sFirstValidPG(pager, "sStatistics_PG", &base) != 0) return 1;
  // A pager without a valid element sets no base: the next data decide it.
  if (base != GS_R8DM) SetBase_ST(target, base);
  ProgName_AP(pager->ap, level, "Computing Pager Range", 1);
  if (sSmpLoop_SYS(pager->ap, 0, 0, static_cast<int32_t>(pager->blobCount), 1, SMPStart_PG, nullptr, SMPLoop_STATPG,
                   nullptr, SMPEnd_PG, &job, static_cast<int32_t>(sizeof(StatWorkPG))) != 0 ||
      job.mergeFailed)
    return 1;
  ProgUpdate_AP(pager->ap, level, 100);
  return 0;
}

double dBase_PG(PG *pager) {
  TRACE_FRAME();
  AssertTag_SYS(pager, kTag_PG);
  Assert_SYS(pager->elementType >= 0 && pager->elementType <= 9);
  double base = GS_R8DM;
  sFirstValidPG(pager, "dBase_PG", &base);
  return base;
}
