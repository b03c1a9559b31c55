// Portability layer: threads, thread-local indices, suspension and time.
#pragma once
#include <cstdint>
#include <string>

#include "port/port_sync.h"

namespace port {

using ThreadFunction = uint32_t (*)(void *argument);

// A thread handle is a Waitable (signalled when the thread has ended) that
// also identifies the thread for suspension.  Handles are counted: every
// Create/Duplicate is paired with a CloseWaitable.
using ThreadHandle = Waitable;

// Starts a thread; stackSize 0 takes the default.  Returns null on failure.
ThreadHandle *CreateThread(size_t stackSize, ThreadFunction function, void *argument,
                           uint32_t *threadId);
// A new handle to the calling thread (the duplicated pseudo-handle).
ThreadHandle *DuplicateCurrentThread();
uint32_t CurrentThreadId();
bool GetExitCodeThread(ThreadHandle *thread, uint32_t *code, bool *running);

// Parks the thread in a signal handler until ResumeThread.  A thread cannot
// suspend itself.  Returns false when the thread did not answer.
bool SuspendThread(ThreadHandle *thread);
bool ResumeThread(ThreadHandle *thread);

// Thread-local indices: one pointer per thread, no destructor (the platform
// runs its own destructors at thread detach).
constexpr uint32_t kTlsOutOfIndexes = 0xFFFFFFFFu;
uint32_t TlsAlloc();
bool TlsFree(uint32_t index);
void *TlsGetValue(uint32_t index);
bool TlsSetValue(uint32_t index, void *value);

// Milliseconds since an arbitrary start, wrapping at 2^32 like the tick count
// the platform was written for.
uint32_t TickCount();
void Sleep(uint32_t milliseconds);  // 0 yields the rest of the time slice
uint32_t ProcessId();

// Full path of the running program.
std::string ModulePath();

}  // namespace port
