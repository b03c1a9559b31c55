// The task link table of the application platform, registered with the
// static module registry (module 0) from process attach to process detach.
// The task library, which sits above the platform, hands its table over
// from a static registrar; a program without it registers nothing.
#include <atomic>

#include "sys/sys.h"

namespace {

std::atomic<const StaticLinkEntry *> g_table{nullptr};
// The table registered by the last attach, removed by the detach.
std::atomic<const StaticLinkEntry *> g_registered{nullptr};

}  // namespace

void SetTaskLinkTable_SYS(const StaticLinkEntry *table) { g_table.store(table); }

void RegisterTaskModules_SYS() {
  const StaticLinkEntry *table = g_table.load();
  if (!table || g_registered.load()) return;
  sRegisterStaticModule_SYS(nullptr, table);
  g_registered.store(table);
}

void UnregisterTaskModules_SYS() {
  const StaticLinkEntry *table = g_registered.exchange(nullptr);
  if (table) UnRegisterStaticModule_SYS(nullptr, table);
}
