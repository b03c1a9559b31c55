/*
 * Makes a server record from the AP's memory pool with a SYNC object of its own, and tears it
 * down. The lock pair only sets and clears a flag: Lock_SELSRV asserts it was clear and
 * Unlock_SELSRV that it was set, so the calls must alternate and never nest.
 */
#include "sel/sel.h"

#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "sync/sync.h"
#include "sys/sys.h"

#define AssertSELSRV(server) AssertTag_SYS(server, kTag_SELSRV)

SELSRV *hCreat_SELSRV(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  auto *server = static_cast<SELSRV *>(IAlloc_MP(ap->mp, sizeof(SELSRV), "hCreat_SELSRV", __FILE__, __LINE__, 0));
  if (!server) return nullptr;
  std::memset(server, 0, sizeof *server);
  server->ap = ap;
  server->mp = ap->mp;
  server->lock = hCreat_SYNC();
  if (!server->lock) {
    Free_MP(ap->mp, server);
    return nullptr;
  }
  server->tag = kTag_SELSRV;
  return server;
}

void Destr_SELSRV(SELSRV *server) {
  TRACE_FRAME();
  AssertSELSRV(server);
  // Monitors still registered are only logged, each with its user pointer, not released.
  for (const auto &slot : server->monitors) {
    if (!slot.monitor) continue;
    char line[64];
    // The user value is a pointer here: it is written at its full width.
    auto value = reinterpret_cast<uintptr_t>(slot.monitor->userData);
    snprintf_GS(line, sizeof line, "Monitor left %Ix[%Ix]", value, value);
    DebugLog_SYS(line);
  }
  if (server->lock) Destr_SYNC(server->lock);
  // Clearing the tag makes AssertSELSRV fail on this handle from here on.
  server->tag = 0;
  Free_MP(server->mp, server);
}

void Lock_SELSRV(SELSRV *server) {
  TRACE_FRAME();
  AssertSELSRV(server);
  Assert_SYS(!server->locked);
  server->locked = 1;
}

void Unlock_SELSRV(SELSRV *server) {
  TRACE_FRAME();
  AssertSELSRV(server);
  Assert_SYS(server->locked != 0);
  server->locked = 0;
}
