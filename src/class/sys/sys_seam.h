// sys: the seam tests and tools use to replace a platform answer (the
// clock, the parts of temporary names, the platform module the environment
// is read beside).  Each setter puts one replacement in force for the whole
// process until its next call.
#pragma once
#include <cstdint>

// The moment the clock reads, in seconds since 1970-01-01 UTC;
// kRealClock_SYS puts the computer's clock back.
constexpr int64_t kRealClock_SYS = INT64_MIN;
void SetClock_SYS(int64_t unixSeconds);

// The process and thread ids written into file names (0 keeps the real
// one) and the random part of temporary names (null keeps the generator).
void SetTempNameParts_SYS(uint32_t processId, uint32_t threadId, uint32_t (*random)());
// The temporary-name attempt counter's current value.
void SetTempNameCounter_SYS(uint32_t value);

// The platform module the environment strings are set up from (null: the
// program's own); they are set up again at their next use.
void SetEnvironmentModule_SYS(const char *modulePath);
