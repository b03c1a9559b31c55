// The range of a pager: a sample loop over its blobs, one start, item and
// end step per element type, the extremes kept in the element type.
//
// Each work area starts empty (minimum above maximum) and takes its first
// valid value as both extremes, so that every valid value counts, the
// type's largest and smallest included; the end step merges only a work
// area that saw one.
#include <cstring>
#include <limits>

#include "ap/ap.h"
#include "ap/ap_services.h"
#include "gs/gs_typed.h"
#include "pg/pg.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

struct RangeJobPG {
  PG *pager;
  int32_t blockElements;
  int32_t blocksPerBlob;
  int16_t found;  // a work area with values has been merged
  void *minOut;
  void *maxOut;
};

template <typename T>
struct RangeWorkPG {
  T workMin;
  T workMax;
};

// The empty range: above and below every value of the type.
template <typename T>
constexpr T kAbove = std::numeric_limits<T>::has_infinity ? std::numeric_limits<T>::infinity()
                                                          : std::numeric_limits<T>::max();
template <typename T>
constexpr T kBelow = std::numeric_limits<T>::has_infinity ? -std::numeric_limits<T>::infinity()
                                                          : std::numeric_limits<T>::lowest();

template <typename T>
int16_t SMPStart_RANGEPG(AP *, void *, void *work) {
  auto *w = static_cast<RangeWorkPG<T> *>(work);
  w->workMin = kAbove<T>;
  w->workMax = kBelow<T>;
  return 0;
}

template <typename T>
int16_t SMPLoop_RANGEPG(void *context, void *work, int32_t blob) {
  auto *job = static_cast<RangeJobPG *>(context);
  auto *w = static_cast<RangeWorkPG<T> *>(work);
  T low = w->workMin, high = w->workMax;
  const int32_t n = job->blockElements;
  const int16_t status =
      sVisitBlobPG(job->pager, static_cast<uint64_t>(blob), "sRange_PG", [&](const void *address) {
        const auto *p = static_cast<const unsigned char *>(address);
        for (int32_t i = 0; i < n; ++i) {
          const T v = typed::Load<T>(p + static_cast<size_t>(i) * sizeof(T));
          if (v == typed::Traits<T>::dummy) continue;
          if (v < low) low = v;
          if (v > high) high = v;
        }
      });
  w->workMin = low;
  w->workMax = high;
  return status;
}

template <typename T>
void SMPEnd_RANGEPG(AP *, void *context, void *work) {
  auto *job = static_cast<RangeJobPG *>(context);
  const auto *w = static_cast<const RangeWorkPG<T> *>(work);
  if (!(w->workMin <= w->workMax)) return;  // saw no value
  T low = w->workMin, high = w->workMax;
  if (job->found) {
    T kept;
    std::memcpy(&kept, job->minOut, sizeof(T));
    if (kept < low) low = kept;
    std::memcpy(&kept, job->maxOut, sizeof(T));
    if (kept > high) high = kept;
  }
  job->found = 1;
  std::memcpy(job->minOut, &low, sizeof(T));
  std::memcpy(job->maxOut, &high, sizeof(T));
}

struct RangeSteps {
  SMPSETUP_SYS start;
  SMPBODY_SYS loop;
  SMPFINISH_SYS end;
  int32_t workSize;
};

template <typename T>
constexpr RangeSteps Steps() {
  return {SMPStart_RANGEPG<T>, SMPLoop_RANGEPG<T>, SMPEnd_RANGEPG<T>, static_cast<int32_t>(sizeof(RangeWorkPG<T>))};
}

// By element type code.
constexpr RangeSteps kSteps[10] = {Steps<int8_t>(), Steps<uint16_t>(), Steps<int16_t>(), Steps<int32_t>(),
                                   Steps<float>(),  Steps<double>(),   Steps<uint8_t>(), Steps<uint32_t>(),
                                   Steps<int64_t>(), Steps<uint64_t>()};

}  // namespace

int16_t sRange_PG(PG *pager, void *minimum, void *maximum) {
  TRACE_FRAME();
  AssertTag_SYS(pager, kTag_PG);
  Assert_SYS(minimum != nullptr && maximum != nullptr);
  Assert_SYS(pager->elementType >= 0 && pager->elementType <= 9);
  const int32_t level = BasicTraceFrame<false>::lTop();
  RangeJobPG job{pager, pager->blockElements, pager->blocksPerBlob, 0, minimum, maximum};
  const RangeSteps &steps = kSteps[pager->elementType];
  ProgName_AP(pager->ap, level, "Computing Pager Range", 1);
  if (sSmpLoop_SYS(pager->ap, 0, 0, static_cast<int32_t>(pager->blobCount), 1, steps.start, nullptr, steps.loop,
                   nullptr, steps.end, &job, steps.workSize) != 0)
    return 1;
  ProgUpdate_AP(pager->ap, level, 100);
  if (!job.found) {
    Dummy_GS(minimum, pager->elementType);
    Dummy_GS(maximum, pager->elementType);
  }
  return 0;
}
