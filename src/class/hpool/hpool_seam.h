// hpool: the seam tests and tools use to replace a platform answer, here
// the outcome of a step of hCreat_THREADAP.  The setter puts one
// replacement in force for the whole process until its next call.
#pragma once
#include <cstdint>

// Asked before each step of hCreat_THREADAP (1 start semaphore, 2 stop,
// 3 end, 4 message semaphore, 5 lock, 6 thread): true makes that step
// fail.  Null: no step fails.
using CREATESTEPFAULT_THREADAP = bool (*)(int32_t step);
void SetCreateStepFault_THREADAP(CREATESTEPFAULT_THREADAP fault);
