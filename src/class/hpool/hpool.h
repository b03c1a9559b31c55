// hpool: pools of reusable handles and the worker threads that run a
// recurring function.
//
// A HPOOL hands out handles of one fixed size, one caller at a time, making
// them on demand up to its maximum and blocking callers while all are out.
// A THREADAP is a thread that sleeps until it is given a function, calls it
// once per period until it is told to stop, and then waits for the next.
#pragma once
#include <cstdint>

#include "port/port_sync.h"
#include "sys/sys.h"

struct AP;
struct MP;
struct SYNC;

constexpr uint32_t kTag_HPOOL = 0x48504F4F;
constexpr int32_t kMaxHandles_HPOOL = 255;

// ---------------------------------------------------------------- handle pools
using HPOOLCREATE = int16_t (*)(void *user, void *handle);
using HPOOLDESTROY = void (*)(void *user, void *handle);

struct HPOOL {
  AP *ap;
  MP *mp;
  SYNC *lock;
  port::Waitable *semaphore;  // one count per handle that may still be handed out
  int32_t initialCount;
  int32_t maximumCount;
  int32_t handleSize;
  void *user;
  HPOOLCREATE create;
  HPOOLDESTROY destroy;
  int32_t made;
  int32_t inUse;
  unsigned char *storage;  // handle i at i * handleSize
  unsigned char *inUseFlags;
  uint32_t tag;
};

// The first handle, when given, points to handleSize bytes that the pool
// adopts as handle 0 without calling the create callback.
HPOOL *hCreat_HPOOL(AP *ap, int32_t initialCount, int32_t maximumCount, int32_t handleSize, void *user,
                    HPOOLCREATE create, HPOOLDESTROY destroy, const void *firstHandle);
// Blocks while every handle up to the maximum is out.  0 with the handle's
// index and a copy of its bytes; 1 when a needed new handle cannot be made
// (index -1, the buffer zero-filled).
int16_t sGetHandle_HPOOL(HPOOL *pool, int32_t *index, void *handle);
void ReleaseHandle_HPOOL(HPOOL *pool, int32_t index);
void Destr_HPOOL(HPOOL *pool);

// ---------------------------------------------------------------- worker threads
using RECURFUNC_AP = void (*)(void *user);

struct THREADAP {
  AP *ap;
  int32_t threadId;
  HTHREAD_SYS thread;
  uint32_t period;  // milliseconds between two calls
  int16_t finalCall;
  int32_t callerValue;
  port::Waitable *startSema;
  port::Waitable *stopSema;
  port::Waitable *endSema;
  port::Waitable *messageSema;
  SYNC *lock;
  void *user;
  RECURFUNC_AP function;  // null while the worker is idle
};

// Null after registering error 29010 for the step that failed.
THREADAP *hCreat_THREADAP(AP *ap);
void Start_THREADAP(THREADAP *worker, RECURFUNC_AP function, void *user, uint32_t period, int16_t finalCall,
                    int32_t callerValue);
// Stops the running function and waits until the worker has finished with
// it; gives back the caller value.
void End_THREADAP(THREADAP *worker, int32_t *callerValue);
void Destr_THREADAP(THREADAP *worker);
void ExecuteTHREADAP(void *worker);
