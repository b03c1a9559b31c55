// Worker threads that run a recurring function.  Owner and thread meet only
// through four semaphores: start and end go to the worker, stop asks it to
// finish the current function, and message answers both the creation and
// the stop.
#include <atomic>
#include <cstring>

#include "ap/ap.h"
#include "hpool/hpool.h"
#include "hpool/hpool_seam.h"
#include "mp/mp.h"
#include "sync/sync.h"

namespace {

// Process-wide, and read once per creation step, so a new fault set mid-creation applies from the
// next step on.
std::atomic<CREATESTEPFAULT_THREADAP> g_stepFault{nullptr};

// True when the seam's fault (hpool_seam.h) makes this step fail.
bool Fails(int32_t step) {
  CREATESTEPFAULT_THREADAP fault = g_stepFault.load();
  return fault && fault(step);
}

// Each semaphore is created with no count, so every wait blocks until the matching release.
port::Waitable *NewSemaphore(int32_t step) { return Fails(step) ? nullptr : port::CreateSemaphore(0, 1); }

// Handles a partly built worker as well as a finished one. Members never created are still null
// from the memset and are skipped. Frees the worker itself, so its thread must already have ended.
void Close(THREADAP *worker) {
  for (port::Waitable *sema : {worker->startSema, worker->stopSema, worker->endSema, worker->messageSema})
    if (sema) port::CloseWaitable(sema);
  if (worker->lock) Destr_SYNC(worker->lock);
  Free_MP(worker->ap->mp, worker);
}

THREADAP *Fail(THREADAP *worker, const char *method, const char *detail) {
  // The AP is read before Close frees the worker. Error 29010 then gets the failing call as %1 and
  // the detail as %2.
  AP *ap = worker->ap;
  Close(worker);
  RegistErr_AP(ap, 29010, "hCreat_THREADAP");
  SetParmS_AP(ap, "%1", method);
  SetParmS_AP(ap, "%2", detail);
  return nullptr;
}

}  // namespace

void SetCreateStepFault_THREADAP(CREATESTEPFAULT_THREADAP fault) { g_stepFault.store(fault); }

THREADAP *hCreat_THREADAP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  auto *worker =
      static_cast<THREADAP *>(IAlloc_MP(ap->mp, sizeof(THREADAP), "hCreat_THREADAP", __FILE__, __LINE__, 0));
  if (!worker) return nullptr;
  std::memset(worker, 0, sizeof *worker);
  worker->ap = ap;
  if (!(worker->startSema = NewSemaphore(1))) return Fail(worker, "CreateSemaphore", "StartSema failed");
  if (!(worker->stopSema = NewSemaphore(2))) return Fail(worker, "CreateSemaphore", "StopSema failed");
  if (!(worker->endSema = NewSemaphore(3))) return Fail(worker, "CreateSemaphore", "hEndSema failed");
  if (!(worker->messageSema = NewSemaphore(4))) return Fail(worker, "CreateSemaphore", "hMessageSema failed");
  worker->lock = Fails(5) ? nullptr : hCreat_SYNC();
  if (!worker->lock) return Fail(worker, "hCreat_SYNC", "hSYNC failed");
  if (Fails(6) || sCreateThread_SYS(0, worker, ExecuteTHREADAP, &worker->threadId, &worker->thread) != 0)
    return Fail(worker, "CreateThread", "hRefreshThread failed to initialize");
  // The thread releases messageSema as its first act, so creation returns only once the thread is
  // running.
  port::WaitForOne(worker->messageSema, port::kInfinite);
  return worker;
}

void Start_THREADAP(THREADAP *worker, RECURFUNC_AP function, void *user, uint32_t period, int16_t finalCall,
                    int32_t callerValue) {
  TRACE_FRAME();
  Assert_SYS(worker != nullptr && function != nullptr);
  Lock_SYNC(worker->lock);
  // A worker runs one function at a time: End_THREADAP must have cleared the previous one first.
  Assert_SYS(worker->function == nullptr);
  worker->period = period;
  worker->user = user;
  // The function is stored under the lock before startSema is released, because the thread asserts
  // it is non-null on waking.
  worker->function = function;
  worker->finalCall = finalCall;
  worker->callerValue = callerValue;
  port::ReleaseSemaphore(worker->startSema, 1, nullptr);
  Unlock_SYNC(worker->lock);
}

void End_THREADAP(THREADAP *worker, int32_t *callerValue) {
  TRACE_FRAME();
  Assert_SYS(worker != nullptr);
  // Held while waiting for the answer, so no start can come in between.
  Lock_SYNC(worker->lock);
  Assert_SYS(worker->function != nullptr);
  port::ReleaseSemaphore(worker->stopSema, 1, nullptr);
  port::WaitForOne(worker->messageSema, port::kInfinite);
  // The thread has cleared the function before answering, so the worker is idle again when this
  // returns.
  if (callerValue) *callerValue = worker->callerValue;
  Unlock_SYNC(worker->lock);
}

void Destr_THREADAP(THREADAP *worker) {
  TRACE_FRAME();
  Assert_SYS(worker != nullptr);
  Lock_SYNC(worker->lock);
  Assert_SYS(worker->function == nullptr);
  Unlock_SYNC(worker->lock);
  // The thread must be joined before Close frees the semaphores it waits on and the worker it
  // reads.
  port::ReleaseSemaphore(worker->endSema, 1, nullptr);
  sWaitThread_SYS(worker->thread, port::kInfinite);
  CloseThread_SYS(worker->thread);
  Close(worker);
}

void ExecuteTHREADAP(void *raw) {
  TRACE_FRAME();
  auto *worker = static_cast<THREADAP *>(raw);
  // This answers the wait at the end of hCreat_THREADAP.
  port::ReleaseSemaphore(worker->messageSema, 1, nullptr);
  port::Waitable *wakers[2] = {worker->endSema, worker->startSema};
  // Index 1 (startSema) runs a function. Index 0 (endSema), or any other result, ends the loop and
  // the thread.
  while (port::WaitForAny(wakers, 2, port::kInfinite) == 1) {
    Assert_SYS(worker->function != nullptr);
    // The first call comes one period after the start; calls never overlap.
    while (port::WaitForOne(worker->stopSema, worker->period) == port::kWaitTimeout) worker->function(worker->user);
    if (worker->finalCall) worker->function(worker->user);
    // The function is cleared before answering End_THREADAP, so a Start_THREADAP made after End
    // returns passes its idle assertion.
    worker->function = nullptr;
    worker->user = nullptr;
    port::ReleaseSemaphore(worker->messageSema, 1, nullptr);
  }
}
