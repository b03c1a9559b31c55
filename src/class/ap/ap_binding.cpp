// The application object's library binding table.  This system binds
// statically: every request that reaches the table is refused and nothing
// is ever loaded.
#include "ap/ap.h"
#include "mp/mp.h"
#include "sync/sync.h"
#include "sys/sys.h"

namespace {
struct BindingEntry {
  void *module;
  int32_t uses;
};
}  // namespace

int16_t sInitBinding_AP(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  ap->bindingLock = hCreat_SYNC();
  ap->bindingCount = 0;
  ap->bindingTable = IAlloc_MP(ap->mp, sizeof(BindingEntry), "sInitBinding_AP", __FILE__, __LINE__, 0);
  return ap->bindingTable ? 0 : 1;
}

void TermBinding_AP(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  if (ap->bindingLock) Destr_SYNC(ap->bindingLock);
  ap->bindingLock = nullptr;
  if (ap->bindingTable) Free_MP(ap->mp, ap->bindingTable);
  ap->bindingTable = nullptr;
}

int16_t sBindDynamic_AP(AP *ap, const char *library, int32_t *index, void **module, int32_t flags) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && library != nullptr && index != nullptr && module != nullptr);
  *index = -1;
  *module = nullptr;
  Lock_SYNC(ap->bindingLock);
  if (flags & 1) {
    RegistErr_AP(ap, 20003, "sBindDynamic_AP");
    SetParmS_AP(ap, "%1", library);
    SetParmS_AP(ap, "%2", "Dynamic loading is not allowed in static applications.");
  }
  Unlock_SYNC(ap->bindingLock);
  return 1;
}

void UnBindDynamic_AP(AP *ap, int32_t index) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  Assert_SYS(index >= 0 && index < ap->bindingCount);
}
