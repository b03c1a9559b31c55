// Parallel loops: run on the calling thread, with progress reported and the
// stop request read once per item.
#include "ap/ap.h"
#include "mp/mp.h"
#include "sys/sys.h"

namespace {

constexpr int32_t kSmpSlot = 102;

SMPSTATE_SYS *LockState() {
  Assert_SYS(static_cast<int32_t>(sizeof(SMPSTATE_SYS)) <= lProcessSlotSize_SYS(kSmpSlot));
  return static_cast<SMPSTATE_SYS *>(pLockProcessSlot_SYS(kSmpSlot));
}

}  // namespace

int16_t sSmpLoop_SYS(AP *ap, int32_t, int32_t first, int32_t end, int32_t step, SMPSETUP_SYS setup,
                     SMPBODY_SYS body1, SMPBODY_SYS body2, SMPBODY_SYS body3, SMPFINISH_SYS finish,
                     void *context, int32_t workSize) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(setup != nullptr && finish != nullptr);
  return sSmpLoop1_SYS(ap, first, end, step, setup, body1, body2, body3, finish, context, workSize);
}

int16_t sSmpLoop1_SYS(AP *ap, int32_t first, int32_t end, int32_t step, SMPSETUP_SYS setup, SMPBODY_SYS body1,
                      SMPBODY_SYS body2, SMPBODY_SYS body3, SMPFINISH_SYS finish, void *context,
                      int32_t workSize) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(setup != nullptr && finish != nullptr);
  // A step that does not advance would never end the loop.
  Assert_SYS(first >= end || step > 0);
  alignas(16) unsigned char stackWork[kSmpStackWork_SYS];
  void *work = stackWork;
  bool pooled = workSize > kSmpStackWork_SYS;
  if (pooled) {
    work = IAlloc_MP(ap->mp, workSize, "sSmpLoop1_SYS", __FILE__, __LINE__, 0);
    if (!work) return 1;
  }
  int16_t status = 0;
  if (setup(ap, context, work) != 0) {
    status = 1;
  } else {
    const int32_t level = TraceFrame::lTop();
    // 64-bit, so that the last step past the end cannot overflow.
    for (int64_t item = first; item < end; item += step) {
      const auto i = static_cast<int32_t>(item);
      ProgUpdateL_AP(ap, level, i, end);
      if (bCheckStop_AP(ap, level)) {
        status = 1;
        break;
      }
      if ((body1 && body1(context, work, i) != 0) || (body2 && body2(context, work, i) != 0) ||
          (body3 && body3(context, work, i) != 0)) {
        status = 1;
        break;
      }
    }
    finish(ap, context, work);
  }
  if (pooled) Free_MP(ap->mp, work);
  return status;
}

int16_t bUsingSMP_SYS() {
  TRACE_FRAME();
  SMPSTATE_SYS *state = LockState();
  int16_t using_ = (state->loopRunning != 0 || state->count > 0) ? 1 : 0;
  UnlockProcessSlot_SYS(kSmpSlot);
  return using_;
}

void TermSmp_SYS() {
  TRACE_FRAME();
  SMPSTATE_SYS *state = LockState();
  // No operation of the system starts a worker pool, so there are never
  // workers to stop: only the state is cleared.
  if (state->poolStarted) {
    Assert_SYS(!state->loopRunning);
    *state = SMPSTATE_SYS{};
  }
  UnlockProcessSlot_SYS(kSmpSlot);
}
