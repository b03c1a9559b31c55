#include "foundation_testing.h"

#include <atomic>

namespace {

// The step the next hCreat_THREADAP fails at; 0 none.
std::atomic<int32_t> g_failStep{0};

// True for the armed step, which it disarms: the step fails once.
bool StepFails(int32_t step) {
  int32_t expected = step;
  return g_failStep.compare_exchange_strong(expected, 0);
}

}  // namespace

void ResetEnvironmentForTest_SYS(const char *modulePath) { SetEnvironmentModule_SYS(modulePath); }

void SetTempNameTestHook_SYS(const TEMPNAMETEST_SYS *hook) {
  if (hook)
    SetTempNameParts_SYS(hook->processId, hook->threadId, hook->random);
  else
    SetTempNameParts_SYS(0, 0, nullptr);
}

void SetClockForTest_SYS(int64_t unixSeconds) { SetClock_SYS(unixSeconds); }

void FailNextStepForTest_THREADAP(int32_t step) {
  g_failStep.store(step);
  SetCreateStepFault_THREADAP(StepFails);
}

void SetStaticFileTestHook_GS(const STATICFILETEST_GS *hook) {
  SetStaticFileUnpackOverride_GS(hook ? hook->unpack : nullptr);
}

void GetSizesForTest_MM(MM *mm, MMSIZES_MM *sizes) { GetSizes_MM(mm, sizes); }

void SetLRUForTest_MM(MM *mm, uint32_t value) { SetLRUClock_MM(mm, value); }
