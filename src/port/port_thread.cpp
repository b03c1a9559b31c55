#include "port/port_thread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <new>

#include "port/port_fatal.h"
#include "port/port_fault.h"
#include "port/port_waitable.h"

namespace port {
namespace {

// The calling thread's own record.  A plain pointer so that the suspension
// signal handler can read it; the holder below releases it at thread exit.
thread_local Waitable *t_self = nullptr;

struct SelfHolder {
  Waitable *record = nullptr;
  bool foreign = false;  // not started through CreateThread
  ~SelfHolder() {
    if (!record) return;
    if (foreign) SignalThreadEnded(record, 0);
    t_self = nullptr;
    CloseWaitable(record);
  }
};
thread_local SelfHolder t_holder;

// How long a suspension waits for the thread's answer (ThreadSanitizer
// delivers a signal only when the thread next reaches one of its checks).
constexpr uint32_t kSuspendAnswerMs = 500 * kSanitizerScale;

// Real-time signals that park and wake a thread.
int SuspendSignal() { return SIGRTMIN + 2; }
int ResumeSignal() { return SIGRTMIN + 3; }
sigset_t g_parkedMask;

void OnSuspendSignal(int) {
  int savedErrno = errno;
  Waitable *self = t_self;
  if (self) {
    // The answer is given again after every wake-up that finds a request:
    // a thread resumed and at once suspended again sees the new request
    // here, and its signal stays pending (blocked in this handler) until it
    // leaves.  The resume signal is blocked here too except inside
    // sigsuspend, so no wake-up is lost between the check and the wait.
    while (self->suspendRequested.load(std::memory_order_acquire)) {
      self->suspendAcknowledged.store(1, std::memory_order_release);
      sigsuspend(&g_parkedMask);
    }
    self->suspendAcknowledged.store(0, std::memory_order_release);
  }
  errno = savedErrno;
}

void OnResumeSignal(int) {}

void InstallSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    sigfillset(&g_parkedMask);
    sigdelset(&g_parkedMask, ResumeSignal());
    struct sigaction resume = {};
    resume.sa_handler = OnResumeSignal;
    sigemptyset(&resume.sa_mask);
    resume.sa_flags = SA_RESTART;
    sigaction(ResumeSignal(), &resume, nullptr);
    struct sigaction suspend = {};
    suspend.sa_handler = OnSuspendSignal;
    sigemptyset(&suspend.sa_mask);
    sigaddset(&suspend.sa_mask, ResumeSignal());
    suspend.sa_flags = SA_RESTART;
    sigaction(SuspendSignal(), &suspend, nullptr);
  });
}

// A thread that may be parked takes the two signals whatever mask it was
// started with (a thread inherits its creator's, and a sanitizer's signal
// emulation can leave that with every signal blocked).
void UnblockParkingSignals() {
  sigset_t parking;
  sigemptyset(&parking);
  sigaddset(&parking, SuspendSignal());
  sigaddset(&parking, ResumeSignal());
  pthread_sigmask(SIG_UNBLOCK, &parking, nullptr);
}

pid_t KernelThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

Waitable *NewThreadRecord() {
  auto *w = new (std::nothrow) Waitable;
  if (w) w->kind = Waitable::Kind::Thread;
  return w;
}

struct StartRecord {
  Waitable *thread;
  ThreadFunction function;
  void *argument;
};

void *Trampoline(void *raw) {
  StartRecord start = *static_cast<StartRecord *>(raw);
  delete static_cast<StartRecord *>(raw);
  __atomic_store_n(&start.thread->tid, KernelThreadId(), __ATOMIC_RELEASE);
  t_self = start.thread;
  UnblockParkingSignals();
  EnsureSignalStack();
  uint32_t code = start.function(start.argument);
  SignalThreadEnded(start.thread, code);
  // The holder drops the thread's own reference when the thread exits.
  t_holder.record = start.thread;
  t_holder.foreign = false;
  return nullptr;
}

}  // namespace

ThreadHandle *CreateThread(size_t stackSize, ThreadFunction function, void *argument,
                           uint32_t *threadId) {
  if (!function) return nullptr;
  InstallSignals();
  Waitable *thread = NewThreadRecord();
  if (!thread) return nullptr;
  auto *start = new (std::nothrow) StartRecord{thread, function, argument};
  if (!start) {
    delete thread;
    return nullptr;
  }
  // One reference for the caller's handle, one for the running thread.
  thread->references.store(2);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stackSize > 0) {
    if (stackSize < static_cast<size_t>(PTHREAD_STACK_MIN)) stackSize = static_cast<size_t>(PTHREAD_STACK_MIN);
    pthread_attr_setstacksize(&attr, stackSize);
  }
  pthread_t id;
  int rc = pthread_create(&id, &attr, Trampoline, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    delete thread;
    return nullptr;
  }
  // The id is known once the thread runs; wait for it so that callers can
  // use it at once.
  while (__atomic_load_n(&thread->tid, __ATOMIC_ACQUIRE) == 0) sched_yield();
  if (threadId) *threadId = static_cast<uint32_t>(thread->tid);
  return thread;
}

ThreadHandle *DuplicateCurrentThread() {
  InstallSignals();
  if (!t_self) {
    Waitable *self = NewThreadRecord();
    if (!self) return nullptr;
    self->tid = KernelThreadId();
    t_self = self;
    t_holder.record = self;
    t_holder.foreign = true;
    UnblockParkingSignals();
  }
  return DuplicateWaitable(t_self);
}

uint32_t CurrentThreadId() {
  if (t_self) return static_cast<uint32_t>(t_self->tid);
  return static_cast<uint32_t>(KernelThreadId());
}

bool GetExitCodeThread(ThreadHandle *thread, uint32_t *code, bool *running) {
  if (!thread || thread->kind != Waitable::Kind::Thread) return false;
  bool ended = WaitForOne(thread, 0) == 0;
  if (running) *running = !ended;
  if (code) *code = ended ? thread->exitCode : 0;
  return true;
}

bool SuspendThread(ThreadHandle *thread) {
  if (!thread || thread->kind != Waitable::Kind::Thread || thread == t_self) return false;
  // Already ended.  Not WaitForOne: it takes the wait lock, which a thread
  // parked a moment ago may hold.
  if (thread->endedNoLock.load(std::memory_order_acquire)) return false;
  thread->suspendAcknowledged.store(0, std::memory_order_release);
  thread->suspendRequested.store(1, std::memory_order_release);
  if (syscall(SYS_tgkill, getpid(), thread->tid, SuspendSignal()) != 0) {
    thread->suspendRequested.store(0);
    return false;
  }
  // A thread answers at once unless the system is very busy; the wait is
  // bounded so that a thread that cannot answer (its signals blocked) does
  // not stall a fatal report.
  uint32_t start = TickCount();
  for (int i = 0; TickCount() - start < kSuspendAnswerMs; ++i) {
    if (thread->suspendAcknowledged.load(std::memory_order_acquire)) return true;
    if (i < 50) {
      sched_yield();
    } else {
      struct timespec ms = {0, 1000000};
      nanosleep(&ms, nullptr);
    }
  }
  if (thread->suspendAcknowledged.load(std::memory_order_acquire)) return true;
  // The signal may still be taken later: withdraw the request and wake the
  // thread in case it parks after all.
  thread->suspendRequested.store(0);
  syscall(SYS_tgkill, getpid(), thread->tid, ResumeSignal());
  return false;
}

bool ResumeThread(ThreadHandle *thread) {
  if (!thread || thread->kind != Waitable::Kind::Thread) return false;
  if (!thread->suspendRequested.exchange(0)) return false;
  syscall(SYS_tgkill, getpid(), thread->tid, ResumeSignal());
  return true;
}

uint32_t TlsAlloc() {
  pthread_key_t key;
  if (pthread_key_create(&key, nullptr) != 0) return kTlsOutOfIndexes;
  return static_cast<uint32_t>(key);
}
bool TlsFree(uint32_t index) { return pthread_key_delete(static_cast<pthread_key_t>(index)) == 0; }
void *TlsGetValue(uint32_t index) { return pthread_getspecific(static_cast<pthread_key_t>(index)); }
bool TlsSetValue(uint32_t index, void *value) {
  return pthread_setspecific(static_cast<pthread_key_t>(index), value) == 0;
}

uint32_t TickCount() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void Sleep(uint32_t milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  struct timespec span = {static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&span, &span) != 0 && errno == EINTR) {
  }
}

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }

std::string ModulePath() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace port
