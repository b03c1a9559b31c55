// Process-wide machine state, process storages and process slots.
#include <atomic>
#include <cstring>
#include <new>

#include "sys/sys.h"

namespace {

// Global slot ids run from 100 to 108 and process-storage slot ids from 200 to 211.
constexpr int32_t kFirstGlobalSlot = 100;
constexpr int32_t kGlobalSlots = 9;
constexpr int32_t kFirstStorageSlot = 200;
constexpr int32_t kStorageSlots = 12;

// Data sizes of the slots on the 32-bit system the layouts come from.  Slots
// that hold pointers need more room here, so each area is twice that size (or
// the size of the record a module keeps there, when larger), 16-byte aligned.
constexpr int32_t kGlobalSizes32[kGlobalSlots] = {6, 20, 16, 16, 3080, 16, 32, 4, 2052};
constexpr int32_t kStorageSizes32[kStorageSlots] = {12, 4, 3124, 64, 12, 4, 6, 2, 2, 2, 8, 1040};

// Doubles the 32-bit size, raises slot 104 to at least a ThreadTable_SYS, then rounds up to 16:
// size32 6 gives 12, rounded to 16; 2052 gives 4104, rounded to 4112.
constexpr int32_t AreaSize(int32_t size32, int32_t id) {
  int32_t size = size32 * 2;
  if (id == 104 && size < static_cast<int32_t>(sizeof(ThreadTable_SYS)))
    size = static_cast<int32_t>(sizeof(ThreadTable_SYS));
  return (size + 15) & ~15;
}

// Computed at compile time so the area arrays can be sized by them; the sum must use AreaSize
// exactly as InitSlots does, or the last slots would run past the end.
constexpr int32_t TotalStorageArea() {
  int32_t total = 0;
  for (int32_t i = 0; i < kStorageSlots; ++i) total += AreaSize(kStorageSizes32[i], kFirstStorageSlot + i);
  return total;
}
constexpr int32_t TotalGlobalArea() {
  int32_t total = 0;
  for (int32_t i = 0; i < kGlobalSlots; ++i) total += AreaSize(kGlobalSizes32[i], kFirstGlobalSlot + i);
  return total;
}

}  // namespace

// The lock is built in raw storage by InitSlots and destroyed by DeleteSlots, so it exists only
// between those two calls; data points into the owning area.
struct PROCSLOT_SYS {
  alignas(port::CriticalSection) unsigned char lockStorage[sizeof(port::CriticalSection)];
  void *data;
  port::CriticalSection &Lock() { return *reinterpret_cast<port::CriticalSection *>(lockStorage); }
};

struct PROCSTORAGE_SYS {
  PROCSLOT_SYS slots[kStorageSlots];
  // Counts threads whose attach count is above zero; the storage may be destroyed only when it is
  // 0.
  std::atomic<int32_t> threads;
  alignas(16) unsigned char area[TotalStorageArea()];
};

namespace {

// Being a static, it starts all zero, so started is 0 until StartMachine_SYS completes.
struct Machine {
  int16_t started;
  PROCSLOT_SYS slots[kGlobalSlots];
  uint32_t storageIndex;  // thread-local: the thread's process storage
  uint32_t attachIndex;   // thread-local: the thread's attach count
  PROCSTORAGE_SYS *defaultStorage;
};

Machine g_machine;
alignas(16) unsigned char g_globalArea[TotalGlobalArea()];

// Lays the slot areas back to back in id order; since the area is 16-aligned and each AreaSize is
// a multiple of 16, every slot's data is 16-aligned.
void InitSlots(PROCSLOT_SYS *slots, int32_t count, const int32_t *size32, int32_t firstId,
               unsigned char *area) {
  for (int32_t i = 0; i < count; ++i) {
    new (slots[i].lockStorage) port::CriticalSection;
    slots[i].data = area;
    area += AreaSize(size32[i], firstId + i);
  }
}

void DeleteSlots(PROCSLOT_SYS *slots, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    slots[i].Lock().~CriticalSection();
    slots[i].data = nullptr;
  }
}

intptr_t AttachCount() {
  return reinterpret_cast<intptr_t>(port::TlsGetValue(g_machine.attachIndex));
}

}  // namespace

int16_t bMachineStarted_SYS() { return g_machine.started; }

void StartMachine_SYS() {
  // Zeroed first so every global slot starts empty, for example the thread table with no handles.
  std::memset(g_globalArea, 0, sizeof g_globalArea);
  InitSlots(g_machine.slots, kGlobalSlots, kGlobalSizes32, kFirstGlobalSlot, g_globalArea);
  g_machine.storageIndex = port::TlsAlloc();
  if (g_machine.storageIndex == port::kTlsOutOfIndexes)
    FatalError_SYS(0, "Unable to initialize machine [TlsAlloc:Index].");
  g_machine.attachIndex = port::TlsAlloc();
  if (g_machine.attachIndex == port::kTlsOutOfIndexes)
    FatalError_SYS(0, "Unable to initialize machine [TlsAlloc:Ref].");
  g_machine.defaultStorage = hCreatProcessStorage_SYS();
  if (!g_machine.defaultStorage) FatalError_SYS(0, "Unable to initialize machine [CreateProcess].");
  // Set last, so bMachineStarted_SYS reports 1 only after every step above succeeded; each failure
  // ends the process.
  g_machine.started = 1;
}

void StopMachine_SYS() {
  if (!g_machine.started) return;
  DeleteSlots(g_machine.slots, kGlobalSlots);
  port::TlsFree(g_machine.storageIndex);
  port::TlsFree(g_machine.attachIndex);
  DestrProcessStorage_SYS(g_machine.defaultStorage);
  std::memset(g_globalArea, 0, sizeof g_globalArea);
  // Resets every field, so started reads 0 again and StartMachine_SYS can run once more.
  g_machine = Machine{};
}

PROCSTORAGE_SYS *hCreatProcessStorage_SYS() {
  auto *storage = new (std::nothrow) PROCSTORAGE_SYS;
  if (!storage) return nullptr;
  std::memset(storage->area, 0, sizeof storage->area);
  storage->threads.store(0);
  InitSlots(storage->slots, kStorageSlots, kStorageSizes32, kFirstStorageSlot, storage->area);
  return storage;
}

void DestrProcessStorage_SYS(PROCSTORAGE_SYS *storage) {
  Assert_SYS(storage != nullptr);
  Assert_SYS(storage->threads.load() == 0);
  DeleteSlots(storage->slots, kStorageSlots);
  delete storage;
}

PROCSTORAGE_SYS *pCurrentProcessStorage_SYS() {
  if (!g_machine.started) return nullptr;
  return static_cast<PROCSTORAGE_SYS *>(port::TlsGetValue(g_machine.storageIndex));
}

// A repeat attach to the same storage only raises the thread's count; attaching twice then
// detaching twice goes 1, 2, 1, 0 and changes threads once each way. A different storage is fatal.
void AttachProcessStorage_SYS(PROCSTORAGE_SYS *storage) {
  Assert_SYS(storage != nullptr);
  PROCSTORAGE_SYS *current = pCurrentProcessStorage_SYS();
  if (current) {
    if (current != storage) FatalError_SYS(0, "Thread attaching to multiple processes.");
    Assert_SYS(AttachCount() > 0);
    port::TlsSetValue(g_machine.attachIndex, reinterpret_cast<void *>(AttachCount() + 1));
    return;
  }
  storage->threads.fetch_add(1);
  port::TlsSetValue(g_machine.storageIndex, storage);
  port::TlsSetValue(g_machine.attachIndex, reinterpret_cast<void *>(intptr_t{1}));
}

void DetachProcessStorage_SYS() {
  PROCSTORAGE_SYS *current = pCurrentProcessStorage_SYS();
  if (!current) FatalError_SYS(0, "Thread cannot detach if not attached");
  intptr_t count = AttachCount();
  Assert_SYS(count > 0);
  --count;
  port::TlsSetValue(g_machine.attachIndex, reinterpret_cast<void *>(count));
  // Only the last detach releases the storage from this thread.
  if (count == 0) {
    current->threads.fetch_sub(1);
    port::TlsSetValue(g_machine.storageIndex, nullptr);
  }
}

// Global ids need a started machine; storage ids use the thread's storage, else the default one.
// For example, id 104 maps to global slot 4 and id 205 to storage slot 5.
PROCSLOT_SYS *pFindProcessSlot_SYS(int32_t id) {
  if (id >= kFirstGlobalSlot && id < kFirstGlobalSlot + kGlobalSlots) {
    if (!g_machine.started) FatalError_SYS(id, "Unable to validate process object.");
    return &g_machine.slots[id - kFirstGlobalSlot];
  }
  if (id >= kFirstStorageSlot && id < kFirstStorageSlot + kStorageSlots) {
    PROCSTORAGE_SYS *storage = pCurrentProcessStorage_SYS();
    if (!storage) storage = g_machine.defaultStorage;
    if (!storage) FatalError_SYS(0, "Thread is not attached to any process storage.");
    return &storage->slots[id - kFirstStorageSlot];
  }
  // Any other id ends the process.
  FatalError_SYS(id, "Unable to validate process object.");
}

// The slot stays locked until UnlockProcessSlot_SYS with the same id, which looks the slot up
// again; for storage ids the thread must keep the same storage in between.
void *pLockProcessSlot_SYS(int32_t id) {
  PROCSLOT_SYS *slot = pFindProcessSlot_SYS(id);
  slot->Lock().Enter();
  return slot->data;
}

void UnlockProcessSlot_SYS(int32_t id) { pFindProcessSlot_SYS(id)->Lock().Leave(); }

// The lock guards only the lookup; the pointer stays valid as long as the storage that holds slot
// 211.
char *pGetProcessSlot_SYS() {
  auto *data = static_cast<char *>(pLockProcessSlot_SYS(211));
  UnlockProcessSlot_SYS(211);
  return data;
}

// Returns the byte size of the slot's area, or 0 for an unknown id, so callers can assert their
// record fits. For example, slot 205 has size32 4, which doubles to 8 and rounds up to 16.
int32_t lProcessSlotSize_SYS(int32_t id) {
  if (id >= kFirstGlobalSlot && id < kFirstGlobalSlot + kGlobalSlots)
    return AreaSize(kGlobalSizes32[id - kFirstGlobalSlot], id);
  if (id >= kFirstStorageSlot && id < kFirstStorageSlot + kStorageSlots)
    return AreaSize(kStorageSizes32[id - kFirstStorageSlot], id);
  return 0;
}
