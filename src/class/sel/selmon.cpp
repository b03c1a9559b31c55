/*
 * Places selection monitors in the server's fixed slot table, opens and closes change sessions on
 * the server's current selection, and frees slots again. Each function takes the server's lock
 * before it touches a slot or the selection, and OwnSlot checks that the monitor's recorded slot
 * still points back at it. A monitor goes through hCreat_SELMON, any number of hConnect_SELMON and
 * Disconnect_SELMON pairs, then Destr_SELMON, which requires it to be disconnected.
 */
#include "sel/selmon.h"

#include <cstring>

#include "ap/ap.h"
#include "meta/smeta.h"
#include "mp/mp.h"
#include "sync/sync.h"
#include "sys/sys.h"

namespace {

// The monitor's slot, which must hold this monitor.
auto &OwnSlot(SELMON *monitor) {
  SELSRV *server = monitor->server;
  // Both the index and the slot's back-pointer are asserted, so a monitor whose slot was freed or
  // taken by another fails here.
  Assert_SYS(monitor->slot >= 0 && monitor->slot < kMaxMonitors_SELSRV);
  auto &slot = server->monitors[monitor->slot];
  Assert_SYS(slot.monitor == monitor);
  return slot;
}

}  // namespace

SELMON *hCreat_SELMON(SELSRV *server, void *userData, SelmonConnectFn connect, SelmonDisconnectFn disconnect) {
  TRACE_FRAME();
  AssertTag_SYS(server, kTag_SELSRV);
  auto *monitor =
      static_cast<SELMON *>(IAlloc_MP(server->mp, sizeof(SELMON), "hCreat_SELMON", __FILE__, __LINE__, 0));
  if (!monitor) return nullptr;
  std::memset(monitor, 0, sizeof *monitor);
  monitor->ap = server->ap;
  monitor->mp = server->mp;
  monitor->server = server;
  // -1 means not placed yet; the check after the slot search relies on it.
  monitor->slot = -1;
  monitor->userData = userData;
  monitor->connect = connect;
  monitor->disconnect = disconnect;
  monitor->session = nullptr;
  monitor->tag = kTag_SELMON;

  ScopedLock_SYNC lock(server->lock);
  // The lowest free slot wins: with slots 0 and 1 taken, the monitor gets slot 2.
  for (int32_t i = 0; i < kMaxMonitors_SELSRV; ++i) {
    if (server->monitors[i].monitor) continue;
    monitor->slot = i;
    server->monitors[i].monitor = monitor;
    server->monitors[i].connected = 0;
    break;
  }
  if (monitor->slot < 0) {
    // Every slot is taken: the caller gets no monitor and a reason.
    monitor->tag = 0;
    Free_MP(server->mp, monitor);
    RegistErr_AP(server->ap, 10000, "hCreat_SELMON");
    SetParmS_AP(server->ap, "%1", "hCreat_SELMON");
    SetParmS_AP(server->ap, "%2", "all 10 selection slots are taken");
    return nullptr;
  }
  // Still under the lock; a null selection name is passed as an empty string.
  if (server->selection && monitor->connect)
    monitor->connect(monitor, monitor->userData, server->selection->name ? server->selection->name : "");
  return monitor;
}

SMETA *hConnect_SELMON(SELMON *monitor) {
  TRACE_FRAME();
  AssertTag_SYS(monitor, kTag_SELMON);
  SELSRV *server = monitor->server;
  ScopedLock_SYNC lock(server->lock);
  auto &slot = OwnSlot(monitor);
  Assert_SYS(slot.connected == 0 && monitor->session == nullptr);
  // Without a current selection or store this returns null and leaves the slot unconnected.
  if (!server->selection || !server->selection->meta) return nullptr;
  SMETA *session = hCreat_SMETA(server->selection->meta);
  if (!session) return nullptr;
  // The slot is marked only after the session exists, so a failed open leaves nothing to undo.
  slot.connected = 1;
  monitor->session = session;
  return session;
}

void Disconnect_SELMON(SELMON *monitor) {
  TRACE_FRAME();
  AssertTag_SYS(monitor, kTag_SELMON);
  ScopedLock_SYNC lock(monitor->server->lock);
  auto &slot = OwnSlot(monitor);
  Assert_SYS(slot.connected != 0 && monitor->session != nullptr);
  Destr_SMETA(monitor->session);
  slot.connected = 0;
  monitor->session = nullptr;
}

void Destr_SELMON(SELMON *monitor) {
  TRACE_FRAME();
  AssertTag_SYS(monitor, kTag_SELMON);
  Assert_SYS(monitor->session == nullptr);
  SELSRV *server = monitor->server;
  {
    ScopedLock_SYNC lock(server->lock);
    auto &slot = OwnSlot(monitor);
    Assert_SYS(slot.connected == 0);
    // The slot is freed under the lock; the monitor's memory is released after the lock is
    // dropped.
    slot.monitor = nullptr;
  }
  monitor->tag = 0;
  Free_MP(monitor->mp, monitor);
}
