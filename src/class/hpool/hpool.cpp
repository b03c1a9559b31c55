// Handle pools.  The semaphore bounds the handles handed out; the lock
// guards counts, flags and storage.  The semaphore is taken before the lock
// and given back after it, so no caller waits while it holds the lock.
#include <cstring>

#include "ap/ap.h"
#include "hpool/hpool.h"
#include "mp/mp.h"
#include "sync/sync.h"

namespace {

#define AssertHPOOL(pool) AssertTag_SYS(pool, kTag_HPOOL)

unsigned char *Handle(HPOOL *pool, int32_t index) {
  return pool->storage + static_cast<size_t>(index) * static_cast<size_t>(pool->handleSize);
}

// Grows a zero-filled pool block to count elements of the given size;
// false (block unchanged) when the pool cannot give the memory.
bool Grow(HPOOL *pool, unsigned char **block, int32_t oldCount, int32_t count, int32_t size) {
  int64_t bytes = int64_t{count} * size;
  if (bytes == 0) return true;
  if (!*block) {
    void *fresh = IAlloc_MP(pool->mp, static_cast<int32_t>(bytes), "hCreat_HPOOL", __FILE__, __LINE__, 0);
    if (!fresh) return false;
    *block = static_cast<unsigned char *>(fresh);
  } else {
    void *moved = *block;
    if (IRealloc_MP(pool->mp, &moved, static_cast<int32_t>(bytes), 0) != 0) return false;
    *block = static_cast<unsigned char *>(moved);
  }
  int64_t oldBytes = int64_t{oldCount} * size;
  std::memset(*block + oldBytes, 0, static_cast<size_t>(bytes - oldBytes));
  return true;
}

// Destroys the handles made so far and everything the pool owns.
void Dismantle(HPOOL *pool) {
  for (int32_t i = 0; i < pool->made; ++i) pool->destroy(pool->user, Handle(pool, i));
  if (pool->semaphore) port::CloseWaitable(pool->semaphore);
  if (pool->storage) Free_MP(pool->mp, pool->storage);
  if (pool->inUseFlags) Free_MP(pool->mp, pool->inUseFlags);
  if (pool->lock) Destr_SYNC(pool->lock);
  pool->tag = 0;
  Free_MP(pool->mp, pool);
}

}  // namespace

HPOOL *hCreat_HPOOL(AP *ap, int32_t initialCount, int32_t maximumCount, int32_t handleSize, void *user,
                    HPOOLCREATE create, HPOOLDESTROY destroy, const void *firstHandle) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(initialCount >= 0);
  Assert_SYS(maximumCount >= 1 && maximumCount <= kMaxHandles_HPOOL);
  Assert_SYS(handleSize >= 0);
  Assert_SYS(create != nullptr && destroy != nullptr);
  if (firstHandle && initialCount == 0) initialCount = 1;

  auto *pool = static_cast<HPOOL *>(IAlloc_MP(ap->mp, sizeof(HPOOL), "hCreat_HPOOL", __FILE__, __LINE__, 0));
  if (!pool) return nullptr;
  std::memset(pool, 0, sizeof *pool);
  pool->ap = ap;
  pool->mp = ap->mp;
  pool->initialCount = initialCount;
  pool->maximumCount = maximumCount;
  pool->handleSize = handleSize;
  pool->user = user;
  pool->create = create;
  pool->destroy = destroy;
  pool->tag = kTag_HPOOL;
  pool->lock = hCreat_SYNC();
  pool->semaphore = port::CreateSemaphore(maximumCount, maximumCount);
  if (!pool->lock || !pool->semaphore || !Grow(pool, &pool->storage, 0, initialCount, handleSize) ||
      !Grow(pool, &pool->inUseFlags, 0, initialCount, 1)) {
    Dismantle(pool);
    return nullptr;
  }
  if (firstHandle) {
    if (handleSize > 0) std::memcpy(Handle(pool, 0), firstHandle, static_cast<size_t>(handleSize));
    pool->made = 1;
  }
  while (pool->made < initialCount) {
    if (create(user, Handle(pool, pool->made)) != 0) {
      Dismantle(pool);
      return nullptr;
    }
    ++pool->made;
  }
  return pool;
}

int16_t sGetHandle_HPOOL(HPOOL *pool, int32_t *index, void *handle) {
  TRACE_FRAME();
  AssertHPOOL(pool);
  Assert_SYS(index != nullptr && handle != nullptr);
  *index = -1;
  if (pool->handleSize > 0) std::memset(handle, 0, static_cast<size_t>(pool->handleSize));
  port::WaitForOne(pool->semaphore, port::kInfinite);

  Lock_SYNC(pool->lock);
  int32_t taken = -1;
  for (int32_t i = 0; i < pool->made; ++i) {
    if (!pool->inUseFlags[i]) {
      taken = i;
      break;
    }
  }
  if (taken < 0) {
    Assert_SYS(pool->made < pool->maximumCount);
    int32_t next = pool->made;
    if (!Grow(pool, &pool->storage, next, next + 1, pool->handleSize) ||
        !Grow(pool, &pool->inUseFlags, next, next + 1, 1) || pool->create(pool->user, Handle(pool, next)) != 0) {
      Unlock_SYNC(pool->lock);
      port::ReleaseSemaphore(pool->semaphore, 1, nullptr);
      return 1;
    }
    taken = next;
    ++pool->made;
  }
  pool->inUseFlags[taken] = 1;
  ++pool->inUse;
  // Copied under the lock: another caller that makes a new handle may move
  // the storage as soon as the lock is released.
  if (pool->handleSize > 0) std::memcpy(handle, Handle(pool, taken), static_cast<size_t>(pool->handleSize));
  Unlock_SYNC(pool->lock);
  *index = taken;
  return 0;
}

void ReleaseHandle_HPOOL(HPOOL *pool, int32_t index) {
  TRACE_FRAME();
  AssertHPOOL(pool);
  Lock_SYNC(pool->lock);
  Assert_SYS(index >= 0 && index < pool->made && pool->inUseFlags[index]);
  pool->inUseFlags[index] = 0;
  --pool->inUse;
  Unlock_SYNC(pool->lock);
  port::ReleaseSemaphore(pool->semaphore, 1, nullptr);
}

void Destr_HPOOL(HPOOL *pool) {
  TRACE_FRAME();
  AssertHPOOL(pool);
  Lock_SYNC(pool->lock);
  Assert_SYS(pool->inUse == 0);
  Unlock_SYNC(pool->lock);
  Dismantle(pool);
}
