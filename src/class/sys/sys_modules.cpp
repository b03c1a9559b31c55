// The static module registry: every part linked into the program registers
// its table of decorated names and functions here, and the binders look
// names up in it.  The registry is the data of process slot 108.
#include "gs/gs.h"
#include "sys/sys.h"

namespace {

// Module and table together identify a registration, rows is counted up to the table's first null
// name, and references counts repeated registrations of the same pair.
struct ModuleEntry {
  const void *module;
  int32_t rows;
  int32_t references;
  const StaticLinkEntry *table;
};

struct ModuleRegistry {
  int32_t count;
  ModuleEntry entries[kMaxStaticModules_SYS];
};

// Each LockRegistry is paired with UnlockRegistry on every path, including before FatalError_SYS.
ModuleRegistry *LockRegistry() {
  static_assert(sizeof(ModuleRegistry) <= 4104, "registry must fit the data of slot 108");
  return static_cast<ModuleRegistry *>(pLockProcessSlot_SYS(108));
}
void UnlockRegistry() { UnlockProcessSlot_SYS(108); }

}  // namespace

int16_t sRegisterStaticModule_SYS(const void *module, const StaticLinkEntry *table) {
  TRACE_FRAME();
  Assert_SYS(table != nullptr);
  ModuleRegistry *registry = LockRegistry();
  for (int32_t i = 0; i < registry->count; ++i) {
    ModuleEntry &entry = registry->entries[i];
    // Registering the same pair again only adds a reference, so it must be unregistered as many
    // times.
    if (entry.module == module && entry.table == table) {
      ++entry.references;
      UnlockRegistry();
      return 0;
    }
  }
  // A full registry is fatal, and the lock is released first.
  if (registry->count >= kMaxStaticModules_SYS) {
    UnlockRegistry();
    FatalError_SYS(0, "Out of Static Modules");
  }
  int32_t rows = 0;
  while (table[rows].name) ++rows;
  registry->entries[registry->count++] = ModuleEntry{module, rows, 1, table};
  UnlockRegistry();
  return 0;
}

void UnRegisterStaticModule_SYS(const void *module, const StaticLinkEntry *table) {
  TRACE_FRAME();
  Assert_SYS(table != nullptr);
  ModuleRegistry *registry = LockRegistry();
  for (int32_t i = 0; i < registry->count; ++i) {
    ModuleEntry &entry = registry->entries[i];
    if (entry.module != module || entry.table != table) continue;
    if (entry.references > 1) {
      --entry.references;
    } else {
      // The last entry takes the freed place.
      entry = registry->entries[--registry->count];
      // The vacated last slot is zeroed. With count 3, removing entry 0 moves entry 2 into slot 0
      // and clears slot 2; removing the last entry copies it onto itself and then clears it.
      registry->entries[registry->count] = ModuleEntry{};
    }
    UnlockRegistry();
    return;
  }
  UnlockRegistry();
  // Unregistering a pair that was never registered is fatal.
  FatalError_SYS(0, "Invalid Module");
}

void (*pFindStaticFunc_SYS(const void *module, const char *name))() {
  TRACE_FRAME();
  Assert_SYS(name != nullptr);
  ModuleRegistry *registry = LockRegistry();
  void (*found)() = nullptr;
  // Entries are searched in slot order, which removals reorder, and the first row that stricmp_SYS
  // reports equal wins; null means no match.
  for (int32_t i = 0; i < registry->count && !found; ++i) {
    const ModuleEntry &entry = registry->entries[i];
    if (entry.module != module) continue;
    for (int32_t row = 0; row < entry.rows; ++row) {
      if (stricmp_SYS(entry.table[row].name, name) == 0) {
        found = entry.table[row].function;
        break;
      }
    }
  }
  UnlockRegistry();
  return found;
}
