// Creating and destroying a pool, and the heap slots of its threads.
#include <cstdlib>
#include <new>

#include "mp/mp_local.h"

namespace {

// Destroys a slot's heap, with whatever it still holds.
void DestroySlotMP(HeapSlotMP &slot) {
  port::HeapDestroy(slot.heap.load());
  slot.heap.store(nullptr);
}

// Live blocks of a slot: those of its heap and the small ones of the
// caches of its threads.  The caller holds the table lock.
int32_t LiveBlocksMP(MP *pool, int32_t slot) {
  Lock_SYNC(pool->cacheLock);
  const int32_t small = SlotCacheLiveMP(pool, slot);
  Unlock_SYNC(pool->cacheLock);
  return pool->slots[slot].live.load() + small;
}

// Undoes a partly made pool; the heaps of the slots are destroyed with it.
void DiscardPoolMP(MP *pool, port::Heap *control) {
  if (pool->tracker) pool->tracker->Release();
  if (pool->tableLock) Destr_SYNC(pool->tableLock);
  delete pool->live;
  DestroyCachesMP(pool);
  if (pool->cacheLock) Destr_SYNC(pool->cacheLock);
  std::free(pool->spareBits);
  if (pool->slots)
    for (int32_t i = 0; i < kSlotCountMP; ++i) DestroySlotMP(pool->slots[i]);
  port::HeapDestroy(control);
}

}  // namespace

MP *hCreat_MP(AP *ap, int32_t) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  port::Heap *control = port::HeapCreate(false);
  if (!control) return nullptr;
  auto *pool = static_cast<MP *>(port::HeapAlloc(control, sizeof(MP)));
  if (!pool) {
    port::HeapDestroy(control);
    return nullptr;
  }
  std::memset(static_cast<void *>(pool), 0xCC, sizeof(MP));
  pool->ap = ap;
  pool->controlHeap = control;
  pool->sizeSetting = kSizeSettingMP;
  pool->tag = kTag_MP;
  pool->slots = nullptr;
  pool->tracker = nullptr;
  pool->live = nullptr;
  pool->caches = nullptr;
  pool->serial = 0;
  pool->nextPool = nullptr;
  new (&pool->spareLock) SpinLockMP;
  pool->spareBits = nullptr;
  pool->spareWords = 0;
  pool->spareLow = 0;
  new (&pool->spareCount) std::atomic<int32_t>(0);
  pool->cacheLock = hCreat_SYNC();
  Assert_SYS(pool->cacheLock != nullptr);
  pool->tableLock = hCreat_SYNC();
  Assert_SYS(pool->tableLock != nullptr);
  pool->tracker = ITRAC::ipCreate(1, sizeof(int32_t), 2);
  if (!pool->tracker) {
    DiscardPoolMP(pool, control);
    return nullptr;
  }
  pool->slotCount = kSlotCountMP;
  pool->slotTable = port::HeapAlloc(control, sizeof(HeapSlotMP) * kSlotCountMP + alignof(HeapSlotMP));
  if (!pool->slotTable) {
    DiscardPoolMP(pool, control);
    return nullptr;
  }
  auto address = reinterpret_cast<uintptr_t>(pool->slotTable);
  address = (address + alignof(HeapSlotMP) - 1) & ~uintptr_t{alignof(HeapSlotMP) - 1};
  pool->slots = reinterpret_cast<HeapSlotMP *>(address);
  for (int32_t i = 0; i < kSlotCountMP; ++i) new (&pool->slots[i]) HeapSlotMP{nullptr, 0, 0, 0};
  pool->live = new (std::nothrow) LiveSetMP;
  if (!pool->live) {
    DiscardPoolMP(pool, control);
    return nullptr;
  }
  pool->threadSlot = hCreatTLS_SYS(lAttachThreadHeapMP, DetachThreadHeapMP, pool);
  if (!pool->threadSlot) {
    DiscardPoolMP(pool, control);
    return nullptr;
  }
  for (BucketMP &bucket : pool->buckets) new (&bucket) BucketMP{0, 0, nullptr, {}};
  pool->noBucket = 0;
  EnlistPoolMP(pool);
  return pool;
}

void Destr_MP(MP *pool) {
  TRACE_FRAME();
  AssertPoolMP(pool);
  // From here on every freed block goes back to its heap, and threads that
  // end no longer give their caches back.
  pool->noBucket = 1;
  DelistPoolMP(pool);
  for (int32_t k = 0; k < kBucketCountMP; ++k) {
    BucketMP &bucket = pool->buckets[k];
    const int32_t area = kBucketBaseMP << k;
    for (int32_t i = 0; i < bucket.count; ++i) {
      CheckBlockMP(bucket.stack[i], area, "Free_MP");
      ReleaseBlockMP(pool, bucket.stack[i], area, "Free_MP");
    }
    bucket.count = 0;
    if (bucket.stack) Free_MP(pool, bucket.stack);
    bucket.stack = nullptr;
    bucket.capacity = 0;
  }
  if (pool->tracker->lCount() > 0) Dump_MP(pool, nullptr);
  pool->tracker->Release();
  pool->tracker = nullptr;
  DestrTLS_SYS(pool->threadSlot);
  Destr_SYNC(pool->tableLock);
  DestroyCachesMP(pool);
  Destr_SYNC(pool->cacheLock);
  std::free(pool->spareBits);
  for (int32_t i = 0; i < kSlotCountMP; ++i) DestroySlotMP(pool->slots[i]);
  delete pool->live;
  port::Heap *control = pool->controlHeap;
  port::HeapFree(control, pool->slotTable);
  std::memset(static_cast<void *>(pool), 0xCC, sizeof(MP));
  port::HeapFree(control, pool);
  port::HeapDestroy(control);
}

void *lAttachThreadHeapMP(void *context) {
  auto *pool = static_cast<MP *>(context);
  Lock_SYNC(pool->tableLock);
  HeapSlotMP *slots = pool->slots;
  int32_t chosen = -1;
  int32_t firstEmpty = -1;
  // An idle heap first, then a slot without a heap, then the least used.
  for (int32_t i = 0; i < kSlotCountMP && chosen < 0; ++i) {
    bool hasHeap = slots[i].heap.load() != nullptr;
    if (hasHeap && slots[i].threads == 0) chosen = i;
    if (!hasHeap && firstEmpty < 0) firstEmpty = i;
  }
  if (chosen < 0) chosen = firstEmpty;
  if (chosen < 0) {
    chosen = 0;
    for (int32_t i = 1; i < kSlotCountMP; ++i) {
      const HeapSlotMP &a = slots[i];
      const HeapSlotMP &best = slots[chosen];
      if (a.threads < best.threads ||
          (a.threads == best.threads && LiveBlocksMP(pool, i) < LiveBlocksMP(pool, chosen)))
        chosen = i;
    }
  }
  HeapSlotMP &slot = slots[chosen];
  if (!slot.heap.load()) {
    port::Heap *heap = port::HeapCreate(true);
    Assert_SYS(heap != nullptr);
    SetLowFragmentationMP(heap);
    slot.heap.store(heap);
  }
  ++slot.threads;
  Unlock_SYNC(pool->tableLock);
  return reinterpret_cast<void *>(static_cast<intptr_t>(chosen + kSlotValueBaseMP));
}

void DetachThreadHeapMP(void *value, void *context) {
  auto *pool = static_cast<MP *>(context);
  const intptr_t slot = reinterpret_cast<intptr_t>(value) - kSlotValueBaseMP;
  LeaveCacheMP(pool);
  Lock_SYNC(pool->tableLock);
  Assert_SYS(slot >= 0 && slot < pool->slotCount);
  Assert_SYS(pool->slots[slot].threads >= 1);
  --pool->slots[slot].threads;
  Unlock_SYNC(pool->tableLock);
}

// The platform variable "QUARLEX_HEAP_DEFRAGMENT" (any value) asks for the
// low-fragmentation mode of the thread heaps.  The private heaps of this
// system have a single mode, so the heap is left as it is either way.
void SetLowFragmentationMP(port::Heap *) {
  static_cast<void>(bEnvExist_SYS("QUARLEX_HEAP_DEFRAGMENT"));
}
