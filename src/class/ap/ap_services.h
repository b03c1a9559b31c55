// Services of the application object that are made on first request and
// destroyed with it: the recurring worker threads and the object servers.
#pragma once
#include <cstdint>

struct AP;
struct THREADAP;
struct SELSRV;
struct ZOV3DSVR;

// Runs function(user) every period milliseconds on a worker of the
// application object's pool (made on the first call); null when no worker
// can be had.
THREADAP *hStartRecurThread_AP(AP *ap, void (*function)(void *user), void *user, uint32_t period,
                               int16_t finalCall);
// Stops the function and gives the worker back to the pool.
void EndRecurThread_AP(AP *ap, THREADAP *worker);
// The worker pool's callbacks: a handle is the worker's pointer.
int16_t sCreateHandleTHREADAP(void *ap, void *handle);
void DestroyHandleTHREADAP(void *ap, void *handle);

SELSRV *hGethSELSRV_AP(AP *ap);
ZOV3DSVR *hGethZOV3DSVR_AP(AP *ap);
