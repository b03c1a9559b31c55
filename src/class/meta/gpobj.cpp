// The project object item runner: see gpobj.h.
#include "meta/gpobj.h"

#include "sys/sys.h"
#include "trace.h"

int16_t sRunItem_GPOBJ(GPOBJ *object, const char *name, int32_t mode, void *parameters, void *window, int32_t flags,
                       void *result) {
  TRACE_FRAME();
  AssertTag_SYS(object, kTag_GPOBJ);
  // The tag is checked first, so a record of another kind fails on its tag before ready is read.
  Assert_SYS(object->ready != 0);
  Assert_SYS(object->runItem != nullptr);
  // The host's status is answered unchanged.
  return object->runItem(object->context, name, mode, parameters, window, flags, result);
}
