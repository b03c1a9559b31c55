#include "sync/sync.h"

#include <new>

#include "sys/sys.h"

struct SYNC {
  port::CriticalSection section;
};

SYNC *hCreat_SYNC() {
  SYNC *sync = new (std::nothrow) SYNC;
  Assert_SYS(sync != nullptr);
  return sync;
}

void Destr_SYNC(SYNC *sync) { delete sync; }

void Lock_SYNC(SYNC *sync) { sync->section.Enter(); }

void Unlock_SYNC(SYNC *sync) { sync->section.Leave(); }
