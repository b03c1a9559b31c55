// Helpers shared by the sources of the identity module.
#pragma once
#include "id/id.h"
#include "sync/sync.h"

// Holds an identity's lock, when it has one (the live identity), for a
// scope; its owner thread may take it again inside.
class IdGuard {
public:
  explicit IdGuard(ID *id) : lock_(id->lock) {
    if (lock_) Lock_SYNC(lock_);
  }
  ~IdGuard() {
    if (lock_) Unlock_SYNC(lock_);
  }
  IdGuard(const IdGuard &) = delete;
  IdGuard &operator=(const IdGuard &) = delete;

private:
  SYNC *lock_;
};
