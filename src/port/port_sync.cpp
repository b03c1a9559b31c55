#include "port/port_sync.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "port/port_favoured.h"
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

namespace {

// The process-wide barrier a favoured section's withdrawal needs: every
// running thread of the process passes a full memory barrier before it
// returns.  Registered once; false where the system does not offer it.
bool BarrierAvailable() {
  static const bool available = [] {
    const long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    if (commands < 0 || !(commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return false;
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
  }();
  return available;
}

void ProcessBarrier() {
  // Registered before any section was favoured, so the call cannot be
  // refused; without it exclusion could not be kept.
  while (syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0) {
    if (errno != EINTR && errno != EAGAIN) std::abort();
  }
}

}  // namespace

FavouredSection::FavouredSection(bool favour) : state_(favour && BarrierAvailable() ? kOpen : kWithdrawn) {}

uint64_t FavouredSection::NewToken() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// The favoured thread leaves an announced or last entry while the favour is
// being withdrawn: the withdrawing thread may be waiting for it.
void FavouredSection::StepBack() {
  depth_.store(0, std::memory_order_release);
  depth_.notify_all();
}

void FavouredSection::EnterSlow(uint64_t self) {
  for (;;) {
    uint32_t state = state_.load(std::memory_order_acquire);
    if (state == kWithdrawn) break;
    if (state == kWithdrawing) {
      state_.wait(kWithdrawing, std::memory_order_acquire);
      continue;
    }
    if (state == kOpen) {
      // The first thread to enter takes the favour: it announces itself
      // before publishing the favour, so that a withdrawal that follows
      // waits for it.
      uint64_t none = 0;
      if (owner_.compare_exchange_strong(none, self, std::memory_order_relaxed)) {
        depth_.store(1, std::memory_order_relaxed);
        if (state_.compare_exchange_strong(state, kFavoured, std::memory_order_acq_rel)) return;
        StepBack();
        continue;
      }
    } else if (owner_.load(std::memory_order_relaxed) == self) {
      // Still favoured when looked at again: enter as Enter does.
      depth_.store(1, std::memory_order_relaxed);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (state_.load(std::memory_order_acquire) == kFavoured) return;
      StepBack();
      continue;
    }
    // Another thread is (or is about to be) favoured: withdraw the favour,
    // wait for that thread to be out and make it see the withdrawal.
    if (!state_.compare_exchange_strong(state, kWithdrawing, std::memory_order_acq_rel)) continue;
    ProcessBarrier();
    for (int32_t depth = depth_.load(std::memory_order_acquire); depth != 0;
         depth = depth_.load(std::memory_order_acquire))
      depth_.wait(depth, std::memory_order_acquire);
    state_.store(kWithdrawn, std::memory_order_release);
    state_.notify_all();
    break;
  }
  section_.Enter();
}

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
