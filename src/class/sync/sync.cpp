#include "sync/sync.h"

#include <new>

#include "port/port_favoured.h"

#include "sys/sys.h"

struct SYNC {
  port::CriticalSection section;
  port::FavouredSection *favoured = nullptr;  // used instead of section when set
};

SYNC *hCreat_SYNC() {
  SYNC *sync = new (std::nothrow) SYNC;
  Assert_SYS(sync != nullptr);
  return sync;
}

SYNC *hCreatFavoured_SYNC() {
  SYNC *sync = hCreat_SYNC();
  sync->favoured = new (std::nothrow) port::FavouredSection(true);
  Assert_SYS(sync->favoured != nullptr);
  return sync;
}

void Destr_SYNC(SYNC *sync) {
  delete sync->favoured;
  delete sync;
}

void Lock_SYNC(SYNC *sync) {
  if (sync->favoured) sync->favoured->Enter();
  else sync->section.Enter();
}

void Unlock_SYNC(SYNC *sync) {
  if (sync->favoured) sync->favoured->Leave();
  else sync->section.Leave();
}
