/*
 * Builds, empties and tears down the 3-D server's object cache. Creation zeroes the server so
 * every entry starts unused, and sets the tag last so that only a fully built server passes the
 * tag assert; an owner's entries are freed under the lock, while teardown walks the cache
 * unlocked.
 */
#include "zov3d/zov3d.h"

#include <cstring>

#include "ap/ap.h"
#include "mp/mp.h"
#include "sync/sync.h"
#include "sys/sys.h"

#define AssertZOV3DSVR(server) AssertTag_SYS(server, kTag_ZOV3DSVR)

ZOV3DSVR *hCreat_ZOV3DSVR(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  auto *server =
      static_cast<ZOV3DSVR *>(IAlloc_MP(ap->mp, sizeof(ZOV3DSVR), "hCreat_ZOV3DSVR", __FILE__, __LINE__, 0));
  if (!server) return nullptr;
  std::memset(server, 0, sizeof *server);
  server->ap = ap;
  server->mp = ap->mp;
  server->lock = hCreat_SYNC();
  if (!server->lock) {
    // The lock could not be made, so the untagged server goes back to the pool.
    Free_MP(ap->mp, server);
    return nullptr;
  }
  server->tag = kTag_ZOV3DSVR;
  return server;
}

void Destr_ZOV3DSVR(ZOV3DSVR *server) {
  TRACE_FRAME();
  AssertZOV3DSVR(server);
  // Teardown: no other thread uses the server any more.
  for (ZOV3DENTRY &entry : server->cache)
    if (entry.used && entry.destroy) entry.destroy(entry.object);
  Destr_SYNC(server->lock);
  server->tag = 0;
  Free_MP(server->mp, server);
}

void DelObjectCache_ZOV3DSVR(ZOV3DSVR *server, const void *owner) {
  TRACE_FRAME();
  AssertZOV3DSVR(server);
  Assert_SYS(owner != nullptr);
  Lock_SYNC(server->lock);
  for (ZOV3DENTRY &entry : server->cache) {
    if (!entry.used || entry.owner != owner) continue;
    if (entry.destroy) entry.destroy(entry.object);
    // The slot becomes free again; its owner, object and destroy fields keep their old values.
    entry.used = 0;
  }
  Unlock_SYNC(server->lock);
}
