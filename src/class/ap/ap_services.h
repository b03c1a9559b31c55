// Services of the application object that are made on first request and
// destroyed with it: the recurring worker threads and the object servers.
#pragma once
#include <cstdint>

struct AP;
struct THREADAP;
struct SELSRV;
struct ZOV3DSVR;
struct EXT;
struct REG;
struct MM;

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

// The extension object, made on first request; null when it cannot be made
// (a later request tries again).
EXT *hGethEXT_AP(AP *ap);
// The user settings registry, made on first request: read from the file
// "USERID.REG" (the user's "lic" folder), else empty.  It is never written
// back.  When not even an empty one can be made the process ends with a
// fatal error.
REG *hGethREG_AP(AP *ap);
// The registry read from "USERID.REG"; null when the file is not found or
// cannot be read.
REG *hLoadREGAP(AP *ap);
MM *hGethMM_AP(AP *ap);
// Application resource handle 0 or 1 (any other index is fatal); nothing
// in this system sets them, so they are null.
void *hGetAppResourceHandle_AP(AP *ap, int32_t index);
// 1 from the object's creation on.
int16_t bIsCacheActive_AP(AP *ap);
// The calling thread's server-messages flag: 1 from its block's making on.
int16_t bGetServerMessages_AP(AP *ap);
// The current language id: -1 from the object's creation on.
int32_t lGetCurLanguage_AP(AP *ap);
// Opens a file, folder or URL with its program, or runs a program, through
// lShellExecute_SYS; the file and the parameters reach the started program
// as arguments, never through a command interpreter.  The wait flag must
// not be negative and the show command must lie in 0..10.  0, or 1 with
// error 12001..12008 (%1 the file, %2 the folder) or 12000 (%1 the system's
// code).
int16_t sShellExecute_AP(AP *ap, const char *operation, const char *file, const char *parameters,
                         const char *folder, int32_t wait, int32_t show);
