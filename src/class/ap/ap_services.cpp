// Services made on first request, under the parameter lock, and destroyed
// by the teardown of the application object.
#include <cstring>

#include "ap/ap.h"
#include "hpool/hpool.h"
#include "sel/sel.h"
#include "sync/sync.h"
#include "sys/sys.h"
#include "zov3d/zov3d.h"

int16_t sCreateHandleTHREADAP(void *ap, void *handle) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && handle != nullptr);
  THREADAP *worker = hCreat_THREADAP(static_cast<AP *>(ap));
  std::memcpy(handle, &worker, sizeof worker);
  return worker ? 0 : 1;
}

void DestroyHandleTHREADAP(void *ap, void *handle) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && handle != nullptr);
  THREADAP *worker;
  std::memcpy(&worker, handle, sizeof worker);
  Destr_THREADAP(worker);
}

THREADAP *hStartRecurThread_AP(AP *ap, void (*function)(void *user), void *user, uint32_t period,
                               int16_t finalCall) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Lock_SYNC(ap->parameterLock);
  if (!ap->workerPool)
    ap->workerPool = hCreat_HPOOL(ap, 1, kMaxHandles_HPOOL, static_cast<int32_t>(sizeof(THREADAP *)), ap,
                                  sCreateHandleTHREADAP, DestroyHandleTHREADAP, nullptr);
  HPOOL *pool = ap->workerPool;
  Unlock_SYNC(ap->parameterLock);
  if (!pool) return nullptr;
  // Waiting for a free worker happens outside the lock.
  int32_t index = -1;
  THREADAP *worker = nullptr;
  if (sGetHandle_HPOOL(pool, &index, &worker) != 0) return nullptr;
  Start_THREADAP(worker, function, user, period, finalCall, index);
  return worker;
}

void EndRecurThread_AP(AP *ap, THREADAP *worker) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  int32_t index = -1;
  End_THREADAP(worker, &index);
  ReleaseHandle_HPOOL(ap->workerPool, index);
}

SELSRV *hGethSELSRV_AP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Lock_SYNC(ap->parameterLock);
  if (!ap->selectionServer) ap->selectionServer = hCreat_SELSRV(ap);
  SELSRV *server = ap->selectionServer;
  Unlock_SYNC(ap->parameterLock);
  return server;
}

ZOV3DSVR *hGethZOV3DSVR_AP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Lock_SYNC(ap->parameterLock);
  if (!ap->server3d) ap->server3d = hCreat_ZOV3DSVR(ap);
  ZOV3DSVR *server = ap->server3d;
  Unlock_SYNC(ap->parameterLock);
  return server;
}
