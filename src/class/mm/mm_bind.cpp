// The memory manager's entry table: 13 entries bound once per process, and
// the entry points that forward to them.
#include <atomic>

#include "mm/mm_local.h"
#include "sys/sys.h"

namespace {

using Entry = void (*)();
constexpr int32_t kEntries = 13;

// Filled only by BindMM_SYS, and read through Bound only after g_bound is set, so no forwarder
// sees a half-written table.
Entry g_entries[kEntries];
// Stored with release after every entry is written; Bound's acquire load pairs with it.
std::atomic<bool> g_bound{false};
// 0 until entry 0 sets a positive figure; the assert keeps it non-negative.
std::atomic<int16_t> g_physicalMegs{0};

// Fills entries 10 and 11, which no forwarder here calls.
void NoOp_SYS() {}

// Casts the entry back to the exact type it was bound from, so the call matches the
// implementation's signature.
template <typename Function>
Function Bound(int32_t index) {
  Assert_SYS(g_bound.load(std::memory_order_acquire));
  return reinterpret_cast<Function>(g_entries[index]);
}

}  // namespace

void BindMM_SYS() {
  g_entries[0] = reinterpret_cast<Entry>(&X_SetPhysicalMegs_MM);
  g_entries[1] = reinterpret_cast<Entry>(&X_hCreat_MM);
  g_entries[2] = reinterpret_cast<Entry>(&X_Destr_MM);
  g_entries[3] = reinterpret_cast<Entry>(&X_sAlloc_MM);
  g_entries[4] = reinterpret_cast<Entry>(&X_Free_MM);
  g_entries[5] = reinterpret_cast<Entry>(&X_Lock_MM);
  g_entries[6] = reinterpret_cast<Entry>(&X_UnLock_MM);
  g_entries[7] = reinterpret_cast<Entry>(&X_Refresh_MM);
  g_entries[8] = reinterpret_cast<Entry>(&X_ulSize_MM);
  g_entries[9] = reinterpret_cast<Entry>(&X_ulBlobSize_MM);
  g_entries[10] = &NoOp_SYS;
  g_entries[11] = &NoOp_SYS;
  g_entries[12] = reinterpret_cast<Entry>(&X_Dump_MM);
}

// The first caller binds; later callers return at once without waiting for that binding to finish.
void InitMM_SYS() {
  static std::atomic_flag once = ATOMIC_FLAG_INIT;
  if (once.test_and_set()) return;
  BindMM_SYS();
  g_bound.store(true, std::memory_order_release);
}

void X_SetPhysicalMegs_MM(int16_t megabytes) {
  // Rejects negative figures, so a stored value is never negative.
  Assert_SYS(g_physicalMegs.load() >= 0 && megabytes >= 0);
  g_physicalMegs.store(megabytes);
}

// Read directly by the manager's own files, not through the table.
int16_t PhysicalMegs_MM() { return g_physicalMegs.load(); }

// Each forwarder takes its index's entry as the X_ function's own type and passes its arguments
// unchanged.
void SetPhysicalMegs_MM(int16_t megabytes) { Bound<decltype(&X_SetPhysicalMegs_MM)>(0)(megabytes); }
MM *hCreat_MM(AP *ap, int32_t reserved) { return Bound<decltype(&X_hCreat_MM)>(1)(ap, reserved); }
void Destr_MM(MM *mm) { Bound<decltype(&X_Destr_MM)>(2)(mm); }
int16_t sAlloc_MM(MM *mm, uint32_t *handle) { return Bound<decltype(&X_sAlloc_MM)>(3)(mm, handle); }
void Free_MM(MM *mm, uint32_t handle) { Bound<decltype(&X_Free_MM)>(4)(mm, handle); }
void *Lock_MM(MM *mm, uint32_t handle, int16_t block) { return Bound<decltype(&X_Lock_MM)>(5)(mm, handle, block); }
void UnLock_MM(MM *mm, uint32_t handle, int16_t block, int16_t modified) {
  Bound<decltype(&X_UnLock_MM)>(6)(mm, handle, block, modified);
}
void Refresh_MM(MM *mm, uint32_t handle) { Bound<decltype(&X_Refresh_MM)>(7)(mm, handle); }
uint64_t ulSize_MM(MM *mm) { return Bound<decltype(&X_ulSize_MM)>(8)(mm); }
uint32_t ulBlobSize_MM(MM *mm) { return Bound<decltype(&X_ulBlobSize_MM)>(9)(mm); }
// Index 12: entries 10 and 11 have no forwarder.
void Dump_MM(MM *mm) { Bound<decltype(&X_Dump_MM)>(12)(mm); }
