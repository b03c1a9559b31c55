// Parallel loops (part of sys.h).  A loop is described by a set-up, up to
// three bodies per item and a finish, and runs with progress reporting and
// a stop check per item.  The interface allows a pool of worker threads;
// nothing starts one, so every loop runs on the calling thread.
#pragma once
#include <cstdint>

struct AP;

using SMPSETUP_SYS = int16_t (*)(AP *ap, void *context, void *work);
using SMPBODY_SYS = int16_t (*)(void *context, void *work, int32_t item);
using SMPFINISH_SYS = void (*)(AP *ap, void *context, void *work);

// Flag of sSmpLoop_SYS: run on the calling thread.
constexpr int32_t kSmpCallingThread_SYS = 0x400;
// Work areas up to this size live on the loop function's stack.
constexpr int32_t kSmpStackWork_SYS = 256;

// Data of process slot 102.
struct SMPSTATE_SYS {
  int16_t poolStarted;
  int16_t poolEnabled;
  int16_t loopRunning;
  void *poolManager;
  int32_t count;
};

// 0 when every item ran; 1 after a failing call-back, a stop request or a
// work area that could not be had.
int16_t sSmpLoop_SYS(AP *ap, int32_t flags, int32_t first, int32_t end, int32_t step, SMPSETUP_SYS setup,
                     SMPBODY_SYS body1, SMPBODY_SYS body2, SMPBODY_SYS body3, SMPFINISH_SYS finish,
                     void *context, int32_t workSize);
int16_t sSmpLoop1_SYS(AP *ap, int32_t first, int32_t end, int32_t step, SMPSETUP_SYS setup, SMPBODY_SYS body1,
                      SMPBODY_SYS body2, SMPBODY_SYS body3, SMPFINISH_SYS finish, void *context,
                      int32_t workSize);
int16_t bUsingSMP_SYS();
void TermSmp_SYS();
