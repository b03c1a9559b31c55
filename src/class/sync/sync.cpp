/*
 * Creates and destroys SYNC objects; a favoured one also owns a FavouredSection, which Lock_SYNC
 * and Unlock_SYNC then use instead of the plain section.
 */
#include "sync/sync.h"

#include <new>

#include "sys/sys.h"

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
