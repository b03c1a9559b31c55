/*
 * Destroys a local object server and empties its object slots; destruction asserts that no objects
 * or links are live, then frees the arrays and the server through the server's pool.
 */
#include "lsrv/lsrv.h"

#include "mp/mp.h"
#include "sys/sys.h"

#define AssertLSRV(server) AssertTag_SYS(server, kTag_LSRV)

void Destr_LSRV(LSRV *server) {
  TRACE_FRAME();
  AssertLSRV(server);
  Assert_SYS(server->liveObjects == 0);
  Assert_SYS(server->liveLinks == 0);
  if (server->objects) Free_MP(server->mp, server->objects);
  if (server->links) Free_MP(server->mp, server->links);
  server->tag = 0;
  Free_MP(server->mp, server);
}

void DelObjLSRV(LSRV *server, int32_t index) {
  TRACE_FRAME();
  AssertLSRV(server);
  Assert_SYS(index >= 0 && index < server->capacity);
  Assert_SYS(server->objects[index].object != nullptr);
  // Active links to the emptied slot get -1, so none keeps its index; inactive links stay as they
  // are.
  for (int32_t i = 0; i < server->linkCount; ++i) {
    LSRVLINK &link = server->links[i];
    if (link.active && link.object == index) link.object = -1;
  }
  server->objects[index].object = nullptr;
  --server->liveObjects;
}
