// sync: the critical-section object of the platform (recursive for its
// owning thread).
#pragma once

struct SYNC;

SYNC *hCreat_SYNC();
// A section that favours the first thread to lock it: that thread locks
// and unlocks it cheaply until another thread locks it for the first time
// (port::FavouredSection).  For objects one thread uses nearly always.
SYNC *hCreatFavoured_SYNC();
void Destr_SYNC(SYNC *sync);
void Lock_SYNC(SYNC *sync);
void Unlock_SYNC(SYNC *sync);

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
