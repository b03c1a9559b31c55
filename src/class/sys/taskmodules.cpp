// The link tables of libraries above the platform (the task library, the
// grid-driver libraries), registered with the static module registry
// (module 0) from process attach to process detach.  Each library hands its
// table over from a static registrar; a program without it registers
// nothing.
#include <atomic>

#include "sys/sys.h"

namespace {

// Slot 0 holds the task library's table, the others the added ones.
constexpr int kTables = 8;
std::atomic<const StaticLinkEntry *> g_tables[kTables];
// The tables registered by the last attach, removed by the detach.
std::atomic<const StaticLinkEntry *> g_registered[kTables];

}  // namespace

void SetTaskLinkTable_SYS(const StaticLinkEntry *table) { g_tables[0].store(table); }

void AddAttachLinkTable_SYS(const StaticLinkEntry *table) {
  for (int i = 1; i < kTables; ++i) {
    const StaticLinkEntry *empty = nullptr;
    if (g_tables[i].load() == table || g_tables[i].compare_exchange_strong(empty, table)) return;
  }
  FatalError_SYS(0, "Out of Static Modules");
}

void RegisterTaskModules_SYS() {
  for (int i = 0; i < kTables; ++i) {
    const StaticLinkEntry *table = g_tables[i].load();
    if (!table || g_registered[i].load()) continue;
    sRegisterStaticModule_SYS(nullptr, table);
    g_registered[i].store(table);
  }
}

void UnregisterTaskModules_SYS() {
  for (int i = 0; i < kTables; ++i) {
    const StaticLinkEntry *table = g_registered[i].exchange(nullptr);
    if (table) UnRegisterStaticModule_SYS(nullptr, table);
  }
}
