// Test support of the foundation: the test hooks over the seams of sys,
// hpool, gs and mm (sys_seam.h, hpool_seam.h, gs_seam.h, mm_seam.h).
// Tests link it; the product never does.
#pragma once
#include <cstdint>

#include "gs/gs_seam.h"
#include "hpool/hpool_seam.h"
#include "mm/mm_seam.h"
#include "sys/sys_seam.h"

// Forgets the environment strings so that the next use sets them up again,
// from the platform module named modulePath (null: the real one).
void ResetEnvironmentForTest_SYS(const char *modulePath);

// The process and thread ids the file services write into names (0 keeps
// the real one) and the random part of temporary names (null keeps the
// generator).
struct TEMPNAMETEST_SYS {
  uint32_t processId;
  uint32_t threadId;
  uint32_t (*random)();
};
// Null puts the real ids and the generator back.
void SetTempNameTestHook_SYS(const TEMPNAMETEST_SYS *hook);

// The clock reads this moment (seconds since 1970-01-01 UTC);
// kRealClock_SYS restores the computer's clock.
void SetClockForTest_SYS(int64_t unixSeconds);

// The next hCreat_THREADAP fails at this step (1 start semaphore, 2 stop,
// 3 end, 4 message semaphore, 5 lock, 6 thread; 0 none); the step fails
// once.
void FailNextStepForTest_THREADAP(int32_t step);

// Replaces the unpacking of a static file's container into the target file
// (0 success); null puts the registered unpacker back.
struct STATICFILETEST_GS {
  int16_t (*unpack)(AP *ap, const void *container, int32_t size, const char *target);
};
void SetStaticFileTestHook_GS(const STATICFILETEST_GS *hook);

// A memory manager's sizes and how far its tables have grown; its LRU
// clock set to a value (to reach the clock's limit).
void GetSizesForTest_MM(MM *mm, MMSIZES_MM *sizes);
void SetLRUForTest_MM(MM *mm, uint32_t value);
