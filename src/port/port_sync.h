// Portability layer: locks and waitable objects.
//
// Recursive critical sections, auto/manual-reset events and counting
// semaphores in the model the platform was written against: objects are
// signalled or not, and a thread can wait for any one of several objects with
// a time-out.  Thread handles (port_thread.h) are waitable too and become
// signalled when their thread ends.
#pragma once
#include <cstdint>

namespace port {

// Recursive mutual exclusion for one process.
class CriticalSection {
public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection &) = delete;
  CriticalSection &operator=(const CriticalSection &) = delete;
  void Enter();
  bool TryEnter();
  void Leave();

private:
  alignas(16) unsigned char storage_[64];
};

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

struct Waitable;  // event, semaphore or thread

Waitable *CreateEvent(bool manualReset, bool initialState);
Waitable *CreateSemaphore(int32_t initialCount, int32_t maximumCount);
bool SetEvent(Waitable *event);
bool ResetEvent(Waitable *event);
// Adds count to a semaphore; fails (and changes nothing) past the maximum.
bool ReleaseSemaphore(Waitable *semaphore, int32_t count, int32_t *previous);
// Drops one reference; the object is freed with its last reference.
void CloseWaitable(Waitable *object);
Waitable *DuplicateWaitable(Waitable *object);

// Waits until one of the objects is signalled (consuming an auto-reset event
// or one semaphore count) and returns its index, or kWaitTimeout.
uint32_t WaitForAny(Waitable *const *objects, uint32_t count, uint32_t milliseconds);
uint32_t WaitForOne(Waitable *object, uint32_t milliseconds);

}  // namespace port
