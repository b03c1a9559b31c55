// The application object's library binding table.  Factories are bound
// statically; the one exception are libraries named by an absolute path in
// the platform's folder of program binaries (the grid-driver libraries
// installed there).  Any other request is refused and nothing is loaded.
#include <string>

#include "ap/ap.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "port/port_dynlib.h"
#include "sync/sync.h"
#include "sys/sys.h"

namespace {

struct BindingEntry {
  void *module;
  int32_t uses;
};

// Libraries bound at once by one application object.
constexpr int32_t kBindings = 64;

BindingEntry *Table(AP *ap) { return static_cast<BindingEntry *>(ap->bindingTable); }

// The platform's folder of program binaries ("bin" under QUARLEX), empty
// when the variable is not set.
std::string BinaryFolder() {
  char root[1040];
  if (sGetEnv_SYS("QUARLEX", root, sizeof root) != 0 || !*root) return std::string();
  std::string folder = root;
  if (!bIsSeparator_GS(folder.back())) folder += '/';
  return folder + "bin";
}

}  // namespace

int16_t sInitBinding_AP(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  ap->bindingLock = hCreat_SYNC();
  ap->bindingCount = 0;
  ap->bindingTable =
      IAlloc_MP(ap->mp, kBindings * static_cast<int32_t>(sizeof(BindingEntry)), "sInitBinding_AP", __FILE__, __LINE__, 0);
  if (!ap->bindingTable) return 1;
  for (int32_t i = 0; i < kBindings; ++i) Table(ap)[i] = BindingEntry{nullptr, 0};
  ap->bindingCount = kBindings;
  return 0;
}

void TermBinding_AP(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  if (ap->bindingTable) {
    for (int32_t i = 0; i < ap->bindingCount; ++i)
      if (Table(ap)[i].module) port::FreeAllowedLibrary(Table(ap)[i].module);
    Free_MP(ap->mp, ap->bindingTable);
  }
  if (ap->bindingLock) Destr_SYNC(ap->bindingLock);
  ap->bindingLock = nullptr;
  ap->bindingTable = nullptr;
  ap->bindingCount = 0;
}

int16_t sBindDynamic_AP(AP *ap, const char *library, int32_t *index, void **module, int32_t flags) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && library != nullptr && index != nullptr && module != nullptr);
  *index = -1;
  *module = nullptr;
  void *loaded = port::LoadLibraryInFolder(library, BinaryFolder().c_str());
  Lock_SYNC(ap->bindingLock);
  int32_t slot = -1;
  if (loaded) {
    for (int32_t i = 0; i < ap->bindingCount && slot < 0; ++i)
      if (!Table(ap)[i].module) slot = i;
    if (slot >= 0) Table(ap)[slot] = BindingEntry{loaded, 1};
  }
  Unlock_SYNC(ap->bindingLock);
  if (slot >= 0) {
    *index = slot;
    *module = loaded;
    return 0;
  }
  if (loaded) port::FreeAllowedLibrary(loaded);
  if (flags & 1) {
    RegistErr_AP(ap, 20003, "sBindDynamic_AP");
    SetParmS_AP(ap, "%1", library);
    SetParmS_AP(ap, "%2",
                loaded ? "Too many libraries are bound." : "Dynamic loading is not allowed in static applications.");
  }
  return 1;
}

void UnBindDynamic_AP(AP *ap, int32_t index) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  Assert_SYS(index >= 0 && index < ap->bindingCount);
  Lock_SYNC(ap->bindingLock);
  BindingEntry entry = Table(ap)[index];
  Table(ap)[index] = BindingEntry{nullptr, 0};
  Unlock_SYNC(ap->bindingLock);
  Assert_SYS(entry.module != nullptr);
  port::FreeAllowedLibrary(entry.module);
}
