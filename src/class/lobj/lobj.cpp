/*
 * Destroys a local object: it is taken out of its server's object table, then its non-null buffers
 * and the object itself go back to its pool.
 */
#include "lobj/lobj.h"

#include "lsrv/lsrv.h"
#include "mp/mp.h"
#include "sys/sys.h"

void Destr_LOBJ(LOBJ *object) {
  TRACE_FRAME();
  AssertTag_SYS(object, kTag_LOBJ);
  DelObjLSRV(object->server, object->index);
  for (void *buffer : object->buffers)
    if (buffer) Free_MP(object->mp, buffer);
  object->tag = 0;
  Free_MP(object->mp, object);
}
