// The 3-D object cache: its worker thread and its destruction.
#include "mview/mview3d.h"

#include <atomic>
#include <new>
#include <semaphore>
#include <system_error>
#include <thread>

#include "ap/ap.h"
#include "ap/ap_services.h"
#include "gfn/gfn.h"
#include "lpt/lpt.h"
#include "mp/mp.h"
#include "pat/pat.h"
#include "sync/sync.h"
#include "sys/sys.h"
#include "trace.h"
#include "zov3d/zov3d.h"

// The worker waits on the wake semaphore; each wake runs the job once and
// signals its end, a wake with stop set ends the thread.
struct MVIEW3D_WORKER {
  // Counting, so each release gives one run of the job even when several come before the worker
  // takes them.
  std::counting_semaphore<> wake{0};
  std::binary_semaphore running{0};  // the thread has started
  // Released after every woken run, including when job is null, so each WaitJob_MVIEW3D call is
  // matched by one run.
  std::counting_semaphore<> done{0};  // a run of the job has ended
  std::atomic<bool> stop{false};
  MVIEW3D_JOB job = nullptr;
  void *context = nullptr;
  std::thread thread;
};

namespace {

void Check(const MVIEW3D *cache) {
  Assert_SYS(cache != nullptr);
  Assert_SYS(cache->tag == kTag_MVIEW3D);
}

// Clears the caller's pointer after freeing, so a second Free of the same slot does nothing.
void Free(MVIEW3D *cache, void *&block) {
  if (block) Free_MP(cache->hMP, block);
  block = nullptr;
}

// Announces itself through running, then handles one wake per loop turn until a wake finds stop
// set.
void Work(MVIEW3D *cache, MVIEW3D_WORKER *worker) {
  worker->running.release();
  for (;;) {
    worker->wake.acquire();
    // Tested before the job: once stop is set, wakes still pending run no job and release no done.
    if (worker->stop.load()) return;
    if (worker->job) {
      Lock_SYNC(cache->hCacheLock);
      worker->job(cache, worker->context);
      Unlock_SYNC(cache->hCacheLock);
    }
    worker->done.release();
  }
}

}  // namespace

int16_t sStartWorker_MVIEW3D(MVIEW3D *cache, MVIEW3D_JOB job, void *context) {
  TRACE_FRAME();
  Check(cache);
  Assert_SYS(cache->pWorker == nullptr && cache->hCacheLock != nullptr);
  auto *worker = new (std::nothrow) MVIEW3D_WORKER;
  // An allocation failure returns 1 without registering an error; only a failed thread start
  // registers 10000.
  if (!worker) return 1;
  worker->job = job;
  worker->context = context;
  try {
    worker->thread = std::thread(Work, cache, worker);
  } catch (const std::system_error &) {
    delete worker;
    RegistErr_AP(cache->hAP, 10000, "sStartWorker_MVIEW3D");
    SetParmS_AP(cache->hAP, "%1", "Starting the 3-D cache worker");
    SetParmS_AP(cache->hAP, "%2", "no thread could be made");
    return 1;
  }
  // pWorker is set only after the thread runs, so Wake_MVIEW3D before this returns is a fatal
  // assertion.
  worker->running.acquire();
  cache->pWorker = worker;
  return 0;
}

void Wake_MVIEW3D(MVIEW3D *cache) {
  Check(cache);
  Assert_SYS(cache->pWorker != nullptr);
  cache->pWorker->wake.release();
}

void WaitJob_MVIEW3D(MVIEW3D *cache) {
  Check(cache);
  Assert_SYS(cache->pWorker != nullptr);
  cache->pWorker->done.acquire();
}

void ClearObjectCache_MVIEW3D(MVIEW3D *cache, int32_t mask) {
  TRACE_FRAME();
  Check(cache);
  const int32_t masks[3] = {kCacheA_MVIEW3D, kCacheB_MVIEW3D, kCacheC_MVIEW3D};
  // Only the first matching cache is cleared: mask 0x24000 (A and C) frees Caches[0] alone.
  for (int i = 0; i < 3; ++i)
    if (mask & masks[i]) {
      Free(cache, cache->Caches[i].pBlock);
      cache->Caches[i].lCount = 0;
      return;
    }
  Assert_SYS(!"ClearObjectCache_MVIEW3D: no object cache in the mask");
}

void Destr_MVIEW3D(MVIEW3D *cache) {
  TRACE_FRAME();
  Check(cache);
  // Nothing the worker may touch goes before it has ended.
  if (MVIEW3D_WORKER *worker = cache->pWorker) {
    // stop is stored before the wake so the woken worker ends; join also waits for a job still
    // running.
    worker->stop.store(true);
    worker->wake.release();
    worker->thread.join();
    delete worker;
    cache->pWorker = nullptr;
  }
  for (int32_t s = 0; cache->pSets && s < cache->lNumSets; ++s) {
    MVIEW3D_SET &set = cache->pSets[s];
    for (int32_t i = 0; set.pItems && i < set.lNumItems; ++i)
      for (void *&block : set.pItems[i].pBlocks) Free(cache, block);
    // Copied to a void* local because Free takes void*&; the set's pointer is cleared afterwards.
    void *items = set.pItems;
    Free(cache, items);
    set.pItems = nullptr;
    Free(cache, set.pBlock);
  }
  for (void *&block : cache->pTable) Free(cache, block);
  // One call per mask, since ClearObjectCache_MVIEW3D clears a single cache.
  for (int32_t mask : {kCacheA_MVIEW3D, kCacheB_MVIEW3D, kCacheC_MVIEW3D}) ClearObjectCache_MVIEW3D(cache, mask);
  // The locks go only after the worker is joined, since Work takes hCacheLock.
  if (cache->hSetLock) Destr_SYNC(cache->hSetLock);
  if (cache->hCacheLock) Destr_SYNC(cache->hCacheLock);
  cache->hSetLock = cache->hCacheLock = nullptr;
  for (void *&block : cache->pBlocks) Free(cache, block);
  for (IOwned_MVIEW **owned : {&cache->pRender, &cache->pBitmap, &cache->pMemDC}) {
    if (*owned) (*owned)->Release();
    *owned = nullptr;
  }
  if (cache->hGFN) Destr_GFN(cache->hGFN);
  if (cache->hLPT) Destr_LPT(cache->hLPT);
  if (cache->hPAT) Destr_PAT(cache->hPAT);
  if (cache->hAP) DelObjectCache_ZOV3DSVR(hGethZOV3DSVR_AP(cache->hAP), cache);
  Free(cache, cache->pWork);
  void *sets = cache->pSets;
  Free(cache, sets);
  // The tag is cleared before the block returns to the pool.
  cache->tag = 0;
  Free_MP(cache->hMP, cache);
}
