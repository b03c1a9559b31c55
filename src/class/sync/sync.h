// sync: the critical-section object of the platform (recursive for its
// owning thread).
#pragma once

#include "port/port_favoured.h"
#include "port/port_sync.h"

// Entering and leaving are inline: every locked trace frame does both, and
// a favoured section's common path is a few plain memory operations.
struct SYNC {
  port::FavouredSection *favoured = nullptr;  // used instead of section when set
  port::CriticalSection section;
};

SYNC *hCreat_SYNC();
// A section that favours the first thread to lock it: that thread locks
// and unlocks it cheaply until another thread locks it for the first time
// (port::FavouredSection).  For objects one thread uses nearly always.
SYNC *hCreatFavoured_SYNC();
void Destr_SYNC(SYNC *sync);
inline void Lock_SYNC(SYNC *sync) {
  if (sync->favoured) sync->favoured->Enter();
  else sync->section.Enter();
}
inline void Unlock_SYNC(SYNC *sync) {
  if (sync->favoured) sync->favoured->Leave();
  else sync->section.Leave();
}

// Holds a critical section for the lifetime of a scope: locked on
// construction, unlocked on destruction, whatever way the scope is left.
// The section must exist (never null) and outlive the holder.
class ScopedLock_SYNC {
public:
  explicit ScopedLock_SYNC(SYNC *sync) : sync_(sync) { Lock_SYNC(sync_); }
  ~ScopedLock_SYNC() { Unlock_SYNC(sync_); }
  ScopedLock_SYNC(const ScopedLock_SYNC &) = delete;
  ScopedLock_SYNC &operator=(const ScopedLock_SYNC &) = delete;

private:
  SYNC *const sync_;
};
