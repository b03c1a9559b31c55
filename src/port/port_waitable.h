// Internal to the portability layer: the record behind every Waitable.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>

#include "port/port_sync.h"

namespace port {

struct Waitable {
  enum class Kind { Event, Semaphore, Thread };
  Kind kind = Kind::Event;
  std::atomic<int32_t> references{1};
  // Guarded by the shared wait lock.
  bool manualReset = false;
  bool signalled = false;
  int32_t count = 0;
  int32_t maximum = 0;
  bool ended = false;
  uint32_t exitCode = 0;
  // Threads only: kernel id and the suspension hand-shake.
  pid_t tid = 0;
  std::atomic<int> suspendRequested{0};
  std::atomic<int> suspendAcknowledged{0};
  // A copy of `ended` that needs no lock: a suspension reads it while other
  // threads are parked, and a parked thread may hold the wait lock.
  std::atomic<bool> endedNoLock{false};
};

void SignalThreadEnded(Waitable *thread, uint32_t exitCode);

}  // namespace port
