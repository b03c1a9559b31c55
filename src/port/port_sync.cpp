#include "port/port_sync.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "port/port_waitable.h"

namespace port {

static_assert(sizeof(pthread_mutex_t) <= 64, "critical section storage too small");

CriticalSection::CriticalSection() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(reinterpret_cast<pthread_mutex_t *>(storage_), &attr);
  pthread_mutexattr_destroy(&attr);
}
CriticalSection::~CriticalSection() {
  pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t *>(storage_));
}
void CriticalSection::Enter() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t *>(storage_)); }
bool CriticalSection::TryEnter() {
  return pthread_mutex_trylock(reinterpret_cast<pthread_mutex_t *>(storage_)) == 0;
}
void CriticalSection::Leave() { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t *>(storage_)); }

// All waitable objects share one lock and one condition: waits for any of
// several objects stay simple and correct, and signalling is rare enough in
// this platform that the shared wake-up costs nothing that matters.
std::mutex &WaitLock() {
  static std::mutex *lock = new std::mutex;
  return *lock;
}
std::condition_variable &WaitCondition() {
  static std::condition_variable *cond = new std::condition_variable;
  return *cond;
}

Waitable *CreateEvent(bool manualReset, bool initialState) {
  auto *w = new (std::nothrow) Waitable;
  if (!w) return nullptr;
  w->kind = Waitable::Kind::Event;
  w->manualReset = manualReset;
  w->signalled = initialState;
  return w;
}

Waitable *CreateSemaphore(int32_t initialCount, int32_t maximumCount) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) return nullptr;
  auto *w = new (std::nothrow) Waitable;
  if (!w) return nullptr;
  w->kind = Waitable::Kind::Semaphore;
  w->count = initialCount;
  w->maximum = maximumCount;
  return w;
}

bool SetEvent(Waitable *event) {
  if (!event || event->kind != Waitable::Kind::Event) return false;
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    event->signalled = true;
  }
  WaitCondition().notify_all();
  return true;
}

bool ResetEvent(Waitable *event) {
  if (!event || event->kind != Waitable::Kind::Event) return false;
  std::lock_guard<std::mutex> guard(WaitLock());
  event->signalled = false;
  return true;
}

bool ReleaseSemaphore(Waitable *semaphore, int32_t count, int32_t *previous) {
  if (!semaphore || semaphore->kind != Waitable::Kind::Semaphore || count <= 0) return false;
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    if (semaphore->count > semaphore->maximum - count) return false;
    if (previous) *previous = semaphore->count;
    semaphore->count += count;
  }
  WaitCondition().notify_all();
  return true;
}

Waitable *DuplicateWaitable(Waitable *object) {
  if (object) object->references.fetch_add(1, std::memory_order_relaxed);
  return object;
}

void CloseWaitable(Waitable *object) {
  if (!object) return;
  if (object->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

// Called with the wait lock held: true when the object lets a waiter through,
// consuming what a waiter consumes.
static bool TryConsume(Waitable *w) {
  switch (w->kind) {
    case Waitable::Kind::Event:
      if (!w->signalled) return false;
      if (!w->manualReset) w->signalled = false;
      return true;
    case Waitable::Kind::Semaphore:
      if (w->count <= 0) return false;
      --w->count;
      return true;
    case Waitable::Kind::Thread:
      return w->ended;
  }
  return false;
}

uint32_t WaitForAny(Waitable *const *objects, uint32_t count, uint32_t milliseconds) {
  if (!objects || count == 0) return kWaitFailed;
  for (uint32_t i = 0; i < count; ++i)
    if (!objects[i]) return kWaitFailed;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock<std::mutex> guard(WaitLock());
  for (;;) {
    for (uint32_t i = 0; i < count; ++i)
      if (TryConsume(objects[i])) return i;
    if (milliseconds == 0) return kWaitTimeout;
    if (milliseconds == kInfinite) {
      WaitCondition().wait(guard);
    } else if (WaitCondition().wait_until(guard, deadline) == std::cv_status::timeout) {
      for (uint32_t i = 0; i < count; ++i)
        if (TryConsume(objects[i])) return i;
      return kWaitTimeout;
    }
  }
}

uint32_t WaitForOne(Waitable *object, uint32_t milliseconds) {
  return WaitForAny(&object, 1, milliseconds);
}

void SignalThreadEnded(Waitable *thread, uint32_t exitCode) {
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    thread->exitCode = exitCode;
    thread->ended = true;
    thread->endedNoLock.store(true, std::memory_order_release);
  }
  WaitCondition().notify_all();
}

}  // namespace port
