// Element cursor: one cached block, random access and start/next iteration.
#include "vv/vvv.h"

#include <cstring>

#include "ap/ap.h"
#include "ma/ma.h"
#include "mp/mp.h"
#include "ref/ref.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_local.h"

// The cursor keeps the invariant current == block start + (perBlock - left) * elementSize for the
// cached block. pPtr_VVV depends on it to find the block start again without relocking, and both
// directions of pNext_VVV preserve it. Here memset leaves offset at 0 and hCreat_VVV sets stride
// to 1, so raw index equals element index.
struct VVV {
  VV *vv;
  MA *ma;
  char *current;
  int32_t mode;
  int16_t direction;
  GS_TYPE type;
  int32_t cached;  // block kept locked, -1 none
  int32_t left;    // elements from the current one to the end of the cached block
  int32_t perBlock;
  int32_t elementSize;
  int32_t offset;
  int32_t stride;
  int32_t rawStart;
  int32_t position;
  void **memory;  // memory-based vector: where the area's address is kept
  int32_t memoryStride;
  uint32_t tag;
};

namespace {

void AssertVVV(const VVV *cursor) { AssertTag_SYS(cursor, kTag_VVV); }

// Unlocks with the cursor's mode, so a write cursor releases its block as modified.
inline void Release(VVV *cursor) {
  if (cursor->cached >= 0) UnLockElem_MA(cursor->ma, static_cast<uint32_t>(cursor->cached), static_cast<int16_t>(cursor->mode));
  cursor->cached = -1;
  cursor->current = nullptr;
}

// Locks block b as the cached one: its address, or null (nothing cached).
inline char *Cache(VVV *cursor, int32_t b) {
  Release(cursor);
  auto *data = static_cast<char *>(pLockElem_MA(cursor->ma, static_cast<uint32_t>(b)));
  // If the lock fails, cached stays -1 from Release, so no later call unlocks a block it never
  // held.
  if (data) cursor->cached = b;
  return data;
}

}  // namespace

VVV *hCreat_VVV(VV *vv, int32_t mode) {
  TRACE_FRAME();
  AssertVV(vv);
  Assert_SYS(mode == 0 || mode == 1);
  auto *cursor = static_cast<VVV *>(IAlloc_MP(vv->mp, sizeof(VVV), "hCreat_VVV", __FILE__, __LINE__, 0));
  if (!cursor) return nullptr;
  std::memset(cursor, 0, sizeof(VVV));
  cursor->vv = vv;
  cursor->ma = vv->ma;
  cursor->mode = mode;
  cursor->stride = 1;
  cursor->perBlock = vv->perBlock;
  cursor->elementSize = vv->elementSize;
  cursor->type = vv->type;
  cursor->cached = -1;
  // Registers the cursor in the vector's ledger; if that fails the allocation is returned.
  if (sAdd_REF(vv->ledger, cursor, __LINE__) != 0) {
    Free_MP(vv->mp, cursor);
    return nullptr;
  }
  if (vv->memoryBased) {
    // The stored pointer to the storage is dereferenced on every access instead of being copied,
    // so each access uses the area's address at that moment.
    cursor->memory = pGetMemoryStorage_MA(vv->ma);
    cursor->memoryStride = vv->elementSize;
  }
  // The tag is set only once setup has succeeded, so AssertVVV rejects a cursor that is half
  // built.
  cursor->tag = kTag_VVV;
  return cursor;
}

void Destr_VVV(VVV *cursor) {
  TRACE_FRAME();
  AssertVVV(cursor);
  Release(cursor);
  VV *vv = cursor->vv;
  Del_REF(vv->ledger, cursor);
  // Clearing the tag makes AssertVVV catch later use of the freed cursor.
  cursor->tag = 0;
  Free_MP(vv->mp, cursor);
}

VV *hGetVV_VVV(VVV *cursor) {
  TRACE_FRAME();
  AssertVVV(cursor);
  return cursor->vv;
}

void *pPtr_VVV(VVV *cursor, int32_t index) {
  // Memory-based vectors skip the bounds assert and the locking.
  if (cursor->memory) return static_cast<char *>(*cursor->memory) + int64_t{cursor->memoryStride} * index;
  int32_t raw = cursor->offset + cursor->stride * index;
  Assert_SYS(raw >= 0 && raw < cursor->vv->length);
  int32_t block = raw / cursor->perBlock;
  char *data;
  if (block == cursor->cached) {
    // Finds the cached block's start from the invariant. Example: with perBlock 8 and elementSize
    // 4, index 19 gives block 2, inBlock 3, current = start+12, left 5. Index 21 then gives start
    // = current - (8-5)*4.
    data = cursor->current - ((cursor->perBlock - cursor->left) * cursor->elementSize);
  } else {
    data = Cache(cursor, block);
    if (!data) return nullptr;
  }
  int32_t inBlock = raw % cursor->perBlock;
  cursor->current = data + inBlock * cursor->elementSize;
  cursor->left = cursor->perBlock - inBlock;
  return cursor->current;
}

int16_t pGetE_VVV(VVV *cursor, int32_t index, void *buffer) {
  void *element = pPtr_VVV(cursor, index);
  // If the block cannot be locked, the buffer is left untouched and 0 is still returned.
  if (element) std::memcpy(buffer, element, cursor->memory ? cursor->memoryStride : cursor->elementSize);
  return 0;
}

int16_t sStartNext_VVV(VVV *cursor, int32_t start, int32_t direction) {
  TRACE_FRAME();
  AssertVVV(cursor);
  Assert_SYS(direction == 0 || direction == 1);
  cursor->direction = static_cast<int16_t>(direction);
  if (cursor->memory) {
    // For memory-based vectors, position holds the element index, not the raw index.
    cursor->position = start;
    return 0;
  }
  int32_t raw = cursor->offset + cursor->stride * start;
  Assert_SYS(raw >= 0 && raw <= cursor->vv->capacity);
  Release(cursor);
  // A left of 0 makes the first forward pNext_VVV lock a block itself. That happens when start
  // equals capacity or the lock here failed.
  cursor->left = 0;
  if (raw < cursor->vv->capacity) {
    char *data = Cache(cursor, raw / cursor->perBlock);
    if (data) {
      int32_t inBlock = raw % cursor->perBlock;
      cursor->current = data + inBlock * cursor->elementSize;
      cursor->left = cursor->perBlock - inBlock;
    }
  }
  cursor->rawStart = raw;
  cursor->position = raw;
  return 0;
}

void *pNext_VVV(VVV *cursor) {
  if (cursor->memory) {
    char *element = static_cast<char *>(*cursor->memory) + int64_t{cursor->memoryStride} * cursor->position;
    cursor->position += cursor->direction == 0 ? 1 : -1;
    return element;
  }
  if (cursor->direction == 0) {
    Assert_SYS(cursor->position < cursor->vv->length);
    if (cursor->left == 0) {
      // Steps to the next block number directly when one is cached. Otherwise it derives the block
      // from position.
      int32_t next = cursor->cached >= 0 ? cursor->cached + 1 : cursor->position / cursor->perBlock;
      cursor->current = Cache(cursor, next);
      if (!cursor->current) return nullptr;
      cursor->left = cursor->perBlock;
    }
    char *element = cursor->current;
    --cursor->left;
    ++cursor->position;
    cursor->current += cursor->elementSize;
    return element;
  }
  Assert_SYS(cursor->position >= 0);
  // A left above perBlock means current has moved before the block start. Example: start at raw 10
  // with perBlock 8 gives elements 10, 9 and 8 with left reaching 9, then block 0 is locked with
  // current at element 7.
  if (cursor->left > cursor->perBlock || cursor->cached < 0) {
    int32_t previous = cursor->cached >= 0 ? cursor->cached - 1 : cursor->position / cursor->perBlock;
    char *data = Cache(cursor, previous);
    if (!data) return nullptr;
    cursor->current = data + (cursor->perBlock - 1) * cursor->elementSize;
    cursor->left = 1;
  }
  char *element = cursor->current;
  --cursor->position;
  ++cursor->left;
  cursor->current -= cursor->elementSize;
  return element;
}

void EndNext_VVV(VVV *cursor) {
  TRACE_FRAME();
  AssertVVV(cursor);
  // Memory-based cursors hold no lock.
  if (!cursor->memory) Release(cursor);
}

void FreeLock_VVV(VVV *cursor) {
  TRACE_FRAME();
  AssertVVV(cursor);
  // The next pPtr_VVV locks the block again. After this, pNext_VVV needs a new sStartNext_VVV,
  // because current is null.
  Release(cursor);
}
