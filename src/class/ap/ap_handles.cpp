// The application object's table of named handles: shared objects that live
// until the application object goes, each with the function that destroys it.
#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "sync/sync.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

APHANDLE *Find(AP *ap, const char *name, const char *className) {
  for (int32_t i = 0; i < ap->handleCount; ++i) {
    APHANDLE &entry = ap->handles[i];
    if (stricmp_SYS(entry.name, name) == 0 && stricmp_SYS(entry.className, className) == 0) return &entry;
  }
  return nullptr;
}

char *CopyText(AP *ap, const char *text) {
  const size_t size = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(
      IAlloc_MP(ap->mp, static_cast<int32_t>(size), "sAddHandle_AP", __FILE__, __LINE__, 0));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}

}  // namespace

void *hFindHandle_AP(AP *ap, const char *name, const char *className) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr && className != nullptr);
  Lock_SYNC(ap->parameterLock);
  APHANDLE *entry = Find(ap, name, className);
  void *handle = entry ? entry->handle : nullptr;
  Unlock_SYNC(ap->parameterLock);
  return handle;
}

int16_t sAddHandle_AP(AP *ap, const char *name, const char *className, void *handle, void (*destroy)(void *)) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr && className != nullptr && handle != nullptr && destroy != nullptr);
  Lock_SYNC(ap->parameterLock);
  int16_t status = 0;
  bool duplicate = false;
  if (Find(ap, name, className)) {
    duplicate = true;  // the first registration stays
  } else if (ap->handleCount >= kMaxHandles_AP) {
    RegistErr_AP(ap, 20033, "sAddHandle_AP");
    SetParmS_AP(ap, "%1", name);
    SetParmS_AP(ap, "%2", className);
    SetParmL_AP(ap, "%3", kMaxHandles_AP);
    status = 1;
  } else {
    char *nameCopy = CopyText(ap, name);
    char *classCopy = nameCopy ? CopyText(ap, className) : nullptr;
    if (!classCopy) {
      if (nameCopy) Free_MP(ap->mp, nameCopy);
      status = 1;  // the pool has registered its error
    } else {
      ap->handles[ap->handleCount++] = APHANDLE{nameCopy, classCopy, handle, destroy};
    }
  }
  Unlock_SYNC(ap->parameterLock);
  // Outside the lock: a destroyer may wait for a thread that needs it.
  if (duplicate) destroy(handle);
  return status;
}

void ClearHandles_AP(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  Lock_SYNC(ap->parameterLock);
  // The lock is re-entrant: a destroyer may still look handles up.
  for (int32_t i = 0; i < ap->handleCount; ++i) {
    APHANDLE &entry = ap->handles[i];
    entry.destroy(entry.handle);
    entry.handle = nullptr;
  }
  for (int32_t i = 0; i < ap->handleCount; ++i) {
    Free_MP(ap->mp, ap->handles[i].name);
    Free_MP(ap->mp, ap->handles[i].className);
    ap->handles[i] = APHANDLE{};
  }
  ap->handleCount = 0;
  Unlock_SYNC(ap->parameterLock);
}
