// mview3d: the object cache of a 3-D view's renderer.  The renderer builds
// it (its memory blocks all from the cache's pool) and may give it a
// worker thread; the view owns it and destroys it with Destr_MVIEW3D, which
// stops the worker before anything the worker could touch is released.
//
// A null cache, a wrong tag or a mask naming none of the three object
// caches is a fatal assertion.
#pragma once
#include <cstdint>

#include "mview/mview_old.h"

struct AP;
struct GFN;
struct LPT;
struct MP;
struct PAT;
struct SYNC;
struct MVIEW3D_WORKER;

constexpr uint32_t kTag_MVIEW3D = 0x05549565;
constexpr int32_t kTableSize_MVIEW3D = 2048;
// The three object caches, in their order.
constexpr int32_t kCacheA_MVIEW3D = 0x4000;
constexpr int32_t kCacheB_MVIEW3D = 0x10000;
constexpr int32_t kCacheC_MVIEW3D = 0x20000;

struct MVIEW3D_ITEM {
  void *pBlocks[4];
};
// An object set: its items (an array block of lNumItems) and one further
// block.
struct MVIEW3D_SET {
  int32_t lNumItems;
  MVIEW3D_ITEM *pItems;
  void *pBlock;
};
struct MVIEW3D_OBJCACHE {
  int32_t lCount;
  void *pBlock;
};

// Every pointer is null or a block of hMP (the objects are released through
// their Release operation, the patterns and font with their destroyers).
struct MVIEW3D {
  AP *hAP;
  MP *hMP;
  void *pWork;
  int32_t lNumSets;
  MVIEW3D_SET *pSets;
  SYNC *hSetLock;
  void *pTable[kTableSize_MVIEW3D];
  MVIEW3D_WORKER *pWorker;  // wake semaphore, two events and the thread; null when none
  SYNC *hCacheLock;
  IOwned_MVIEW *pBitmap;  // the off-screen picture and its drawing context
  IOwned_MVIEW *pMemDC;
  IOwned_MVIEW *pRender;
  LPT *hLPT;
  GFN *hGFN;
  PAT *hPAT;
  void *pBlocks[8];
  MVIEW3D_OBJCACHE Caches[3];  // kCacheA_MVIEW3D, kCacheB_MVIEW3D, kCacheC_MVIEW3D
  uint32_t tag;
};

// The worker's job: run on the worker thread under hCacheLock each time
// the worker is woken, until the cache is destroyed.
using MVIEW3D_JOB = void (*)(MVIEW3D *cache, void *context);
// Starts the cache's worker (which must not have one) and returns once it
// runs; 1 when the thread cannot be started.
int16_t sStartWorker_MVIEW3D(MVIEW3D *cache, MVIEW3D_JOB job, void *context);
// Wakes the worker for one run of its job.
void Wake_MVIEW3D(MVIEW3D *cache);
// Waits until a run of the job woken for has ended.
void WaitJob_MVIEW3D(MVIEW3D *cache);

// Frees the first of the three object caches whose mask bit is set.
void ClearObjectCache_MVIEW3D(MVIEW3D *cache, int32_t mask);
// Stops and joins the worker, then releases everything the cache holds and
// the cache itself, and drops the 3-D server's entries it owns.
void Destr_MVIEW3D(MVIEW3D *cache);
