// Services made on first request, under the parameter lock, and destroyed
// by the teardown of the application object.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "ap/ap.h"
#include "ap/ap_layers.h"
#include "gs/gs.h"
#include "hpool/hpool.h"
#include "reg/reg.h"
#include "sel/sel.h"
#include "sync/sync.h"
#include "sys/sys.h"
#include "zov3d/zov3d.h"

// Pool callback that makes a worker for the application object and copies its pointer into the
// pool's untyped handle slot, which is sized for one THREADAP pointer. When no worker can be made,
// a null pointer is stored and 1 is returned.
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
  // Reads back the pointer that sCreateHandleTHREADAP copied into the slot.
  std::memcpy(&worker, handle, sizeof worker);
  Destr_THREADAP(worker);
}

THREADAP *hStartRecurThread_AP(AP *ap, void (*function)(void *user), void *user, uint32_t period,
                               int16_t finalCall) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  // The pool is created at most once, under the lock, so two first callers cannot both create it.
  Lock_SYNC(ap->parameterLock);
  if (!ap->workerPool)
    ap->workerPool = hCreat_HPOOL(ap, 1, kMaxHandles_HPOOL, static_cast<int32_t>(sizeof(THREADAP *)), ap,
                                  sCreateHandleTHREADAP, DestroyHandleTHREADAP, nullptr);
  HPOOL *pool = ap->workerPool;
  Unlock_SYNC(ap->parameterLock);
  // Null when the pool could not be made; a later call tries to create it again.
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
  // End_THREADAP gives back the index the worker was started with, and that slot returns to the
  // pool.
  End_THREADAP(worker, &index);
  ReleaseHandle_HPOOL(ap->workerPool, index);
}

SELSRV *hGethSELSRV_AP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Lock_SYNC(ap->parameterLock);
  // When creation fails, the field stays null and the next call tries again.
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

EXT *hGethEXT_AP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Lock_SYNC(ap->parameterLock);
  const ScriptHooks_AP *script = pScriptHooks_AP();
  // Without script hooks, ext stays null and each later request tries again.
  if (!ap->ext && script) ap->ext = script->createExt(ap);
  EXT *ext = ap->ext;
  Unlock_SYNC(ap->parameterLock);
  return ext;
}

REG *hGethREG_AP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Lock_SYNC(ap->parameterLock);
  // The lock is held through the load, so only one thread reads the registry. A loaded one is
  // preferred, then an empty one; if neither can be had, the process ends.
  if (!ap->userRegistry) {
    const StorageHooks_AP *storage = pStorageHooks_AP();
    ap->userRegistry = storage ? storage->loadUserRegistry(ap) : nullptr;
    if (!ap->userRegistry) ap->userRegistry = hCreat_REG(ap);
    if (!ap->userRegistry) FatalError_SYS(0, "Quarlex user setttings file is unavailable.");
  }
  REG *reg = ap->userRegistry;
  Unlock_SYNC(ap->parameterLock);
  return reg;
}

MM *hGethMM_AP(AP *ap) {
  // No lock is taken; the field is returned as it stands.
  AssertAP_AP(ap);
  return ap->mm;
}

void *hGetAppResourceHandle_AP(AP *ap, int32_t index) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  // Only two resource slots exist.
  Assert_SYS(index == 0 || index == 1);
  return ap->resources[index];
}

int16_t bIsCacheActive_AP(AP *ap) {
  Assert_SYS(ap != nullptr);
  return ap->cacheActive;
}

int16_t bGetServerMessages_AP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  // The flag belongs to the calling thread's block, so threads can differ.
  APTLS *block = pGetTLS_AP(ap);
  Assert_SYS(block != nullptr);
  return block->serverMessages;
}

int32_t lGetCurLanguage_AP(AP *ap) {
  AssertAP_AP(ap);
  return ap->language;
}

// Scripts on any thread read the debugger at the start of their runs.
void SetGXDebugger_AP(AP *ap, GXDEBUGGER_AP *debugger) {
  AssertAP_AP(ap);
  // The release store pairs with the acquire load in pGetGXDebugger_AP, so a thread that sees the
  // new pointer also sees writes made to the debugger before it was set.
  std::atomic_ref<GXDEBUGGER_AP *>(ap->gxDebugger).store(debugger, std::memory_order_release);
}

GXDEBUGGER_AP *pGetGXDebugger_AP(AP *ap) {
  AssertAP_AP(ap);
  return std::atomic_ref<GXDEBUGGER_AP *>(ap->gxDebugger).load(std::memory_order_acquire);
}

int16_t sShellExecute_AP(AP *ap, const char *operation, const char *file, const char *parameters,
                         const char *folder, int32_t wait, int32_t show) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(operation != nullptr && file != nullptr && wait >= 0 && show >= 0 && show <= 10);
  const int32_t code = lShellExecute_SYS(operation, file, parameters, folder, wait, show);
  if (code == 0) return 0;
  // A code in 12000..INT16_MAX is registered as it is, with the file and folder as parameters. Any
  // other nonzero code becomes error 12000 with the code as %1: for example, 12003 gives error
  // 12003, while 2 gives 12000 with %1 set to 2.
  if (code >= 12000 && code <= INT16_MAX) {
    RegistErr_AP(ap, static_cast<int16_t>(code), "sShellExecute_AP");
    SetParmS_AP(ap, "%1", file);
    SetParmS_AP(ap, "%2", folder ? folder : "");
  } else {
    RegistErr_AP(ap, 12000, "sShellExecute_AP");
    SetParmL_AP(ap, "%1", code);
  }
  return 1;
}
