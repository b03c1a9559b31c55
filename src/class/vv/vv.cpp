// Typed vector: handle, creation, length and capacity, elements, ranges,
// blocks and the memory-based form.
#include "vv/vv.h"

#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "ma/ma.h"
#include "mp/mp.h"
#include "ref/ref.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv_local.h"

// Checks that the handle carries kTag_VV, which hCreat_VV sets and which both a failed creation
// and Destr_VV clear again.
void AssertVV(const VV *vv) { AssertTag_SYS(vv, kTag_VV); }

namespace {

// Registers error 20315 with the offending index and the length, and returns 1 so that callers can
// return its result directly.
int16_t ElementError(AP *ap, const char *function, int32_t index, int32_t length) {
  RegistErr_AP(ap, 20315, function);
  SetParmL_AP(ap, "%1", index);
  SetParmL_AP(ap, "%2", length);
  return 1;
}

int16_t LockError(AP *ap, const char *function) {
  RegistErr_AP(ap, 20320, function);
  return 1;
}

// Grows the allocation to the blocks n elements need (n above the capacity).
int16_t sReAllVV(VV *vv, int32_t n) {
  // Example: with 100 elements per block and no spare, n = 250 gives a sum of 349, so 3 blocks and
  // a capacity of 300. A request near the 32-bit limit wraps to a negative sum and gets error
  // 20309 instead.
  TRACE_FRAME();
  // The block count is computed as a signed 32-bit sum would be, so that
  // an overflowing request shows as a negative count.
  int64_t sum = int64_t{vv->spare} + vv->perBlock - 1 + n;
  auto wrapped = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(sum)));
  int32_t blocks = wrapped / vv->perBlock;
  if (wrapped < 0 || blocks >= 0x7FFFFFFF) {
    RegistErr_AP(vv->ap, 20309, "sReAllVV");
    SetParmL_AP(vv->ap, "%1", vv->capacity);
    SetParmL_AP(vv->ap, "%2", n);
    SetParmR_AP(vv->ap, "%3", vv->perBlock * 2147483647.0);
    return 1;
  }
  // The fields are updated only after ReDim_MA succeeds, so a failed growth leaves blocks and
  // capacity as they were.
  if (ReDim_MA(vv->ma, static_cast<uint32_t>(blocks)) != 0) return 1;
  vv->blocks = blocks;
  vv->capacity = blocks * vv->perBlock;
  return 0;
}

}  // namespace

VV *hCreat_VV(AP *ap, GS_TYPE type, int32_t length) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && length >= 0);
  // Types above 9 are refused. Negative types are accepted but get disk type 999 and disk size 0.
  if (type > 9) {
    RegistErr_AP(ap, 20313, "hCreat_VV");
    SetParmL_AP(ap, "%1", type);
    return nullptr;
  }
  int32_t size = lElementSize_GS(type);
  if (size > kBlockBytes_VV) {
    RegistErr_AP(ap, 20349, "hCreat_VV");
    SetParmL_AP(ap, "%1", size);
    SetParmL_AP(ap, "%2", kBlockBytes_VV);
    return nullptr;
  }
  MP *mp = hGethMP_AP(ap);
  auto *vv = static_cast<VV *>(IAlloc_MP(mp, sizeof(VV), "hCreat_VV", __FILE__, __LINE__, 0));
  if (!vv) return nullptr;
  std::memset(vv, 0, sizeof(VV));
  vv->ap = ap;
  vv->mp = mp;
  vv->locked = -1;
  vv->lockMode = 1;
  vv->recordType = -1;
  vv->type = type;
  if (type >= 0) {
    vv->diskType = type;
    vv->diskSize = kTypeSize_GS[type];
  } else {
    vv->diskType = 999;
    vv->diskSize = 0;
  }
  vv->elementSize = static_cast<int16_t>(size);
  // The block is trimmed to a whole number of elements. For example, a 1000-byte block with
  // 12-byte elements would use 996 bytes and hold 83 elements.
  int32_t blockBytes = size == kBlockBytes_VV ? kBlockBytes_VV : (kBlockBytes_VV / size) * size;
  vv->blockBytes = static_cast<int16_t>(blockBytes);
  vv->perBlock = static_cast<int16_t>(blockBytes / size);
  // This rounds up to whole blocks, with at least one block, so a zero-length vector still owns a
  // block and a capacity of one block.
  int64_t blocks = (int64_t{length} + vv->perBlock - 1) / vv->perBlock;
  if (blocks < 1) blocks = 1;
  vv->blocks = static_cast<int32_t>(blocks);
  vv->capacity = static_cast<int32_t>(blocks * vv->perBlock);
  vv->ma = hCreat_MA(ap, static_cast<uint32_t>(blocks));
  if (vv->ma) vv->ledger = hCreat_REF(ap);
  // The tag is set before SetLn_VV because SetLn_VV asserts it. It is cleared on failure so that
  // the freed handle fails AssertVV.
  vv->tag = kTag_VV;
  if (!vv->ma || !vv->ledger || SetLn_VV(vv, length) != 0) {
    if (vv->ledger) Destr_REF(vv->ledger);
    if (vv->ma) Destr_MA(vv->ma);
    vv->tag = 0;
    Free_MP(mp, vv);
    return nullptr;
  }
  return vv;
}

void Destr_VV(VV *vv) {
  TRACE_FRAME();
  AssertVV(vv);
  Destr_REF(vv->ledger);
  // Any held block lock is released before the block store is destroyed.
  if (vv->stream && vv->destroyStream) vv->destroyStream(vv->stream);
  FreeLock_VV(vv);
  Destr_MA(vv->ma);
  vv->tag = 0;
  Free_MP(vv->mp, vv);
}

AP *hGethAP_VV(VV *vv) {
  AssertVV(vv);
  return vv->ap;
}
int16_t sESize_VV(VV *vv) {
  AssertVV(vv);
  return vv->elementSize;
}
GS_TYPE sEType_VV(VV *vv) {
  AssertVV(vv);
  return vv->type;
}
int16_t sDiskSize_VV(VV *vv) {
  AssertVV(vv);
  // A vector created with a negative type has disk size 0, so this assertion fires for it.
  Assert_SYS(vv->diskSize != 0);
  return vv->diskSize;
}
int32_t Len_VV(VV *vv) {
  AssertVV(vv);
  return vv->length;
}
int16_t sDiskType_VV(VV *vv) {
  AssertVV(vv);
  return vv->diskType;
}
int32_t lRecordType_VV(VV *vv) {
  AssertVV(vv);
  return vv->recordType;
}
XDRPROC_GS pRecordFilter_VV(VV *vv) {
  AssertVV(vv);
  return vv->recordFilter;
}
int32_t lCapacity_VV(VV *vv) {
  AssertVV(vv);
  return vv->capacity;
}
int32_t lBlocks_VV(VV *vv) {
  AssertVV(vv);
  return vv->blocks;
}
int32_t lElementsPerBlock_VV(VV *vv) {
  AssertVV(vv);
  return vv->perBlock;
}
// Returns the block byte limit shared by all vectors, not a vector's own trimmed blockBytes.
int32_t BuffSz_VV() { return kBlockBytes_VV; }

int16_t SetLn_VV(VV *vv, int32_t length) {
  TRACE_FRAME();
  AssertVV(vv);
  Assert_SYS(length >= 0);
  // Only growth reallocates. A shorter length keeps the blocks and capacity, and elements revealed
  // by a longer length are not cleared here.
  if (length > vv->capacity && sReAllVV(vv, length) != 0) return 1;
  vv->length = length;
  return 0;
}

int16_t GetE_VV(VV *vv, int32_t index, void *buffer) {
  TRACE_FRAME();
  AssertVV(vv);
  Assert_SYS(buffer != nullptr);
  if (index < 0 || index >= vv->length) return ElementError(vv->ap, "GetE_VV", index, vv->length);
  // The block is index / perBlock and the slot is index % perBlock. With 100 per block, index 250
  // reads slot 50 of block 2.
  auto block = static_cast<uint32_t>(index / vv->perBlock);
  auto *data = static_cast<char *>(pLockElem_MA(vv->ma, block));
  if (!data) return LockError(vv->ap, "GetE_VV");
  std::memcpy(buffer, data + (index % vv->perBlock) * vv->elementSize, vv->elementSize);
  // The third argument is 0 after a read, and SetE_VV and SetrVV pass 1 after a write.
  UnLockElem_MA(vv->ma, block, 0);
  return 0;
}

int16_t SetE_VV(VV *vv, int32_t index, const void *buffer) {
  TRACE_FRAME();
  AssertVV(vv);
  Assert_SYS(buffer != nullptr);
  if (index < 0) return ElementError(vv->ap, "SetE_VV", index, vv->length);
  // Each pass asks for one element beyond the capacity, which adds one block, until the index
  // fits.
  while (index >= vv->capacity)
    if (sReAllVV(vv, vv->capacity + 1) != 0) return 1;
  auto block = static_cast<uint32_t>(index / vv->perBlock);
  auto *data = static_cast<char *>(pLockElem_MA(vv->ma, block));
  if (!data) return LockError(vv->ap, "SetE_VV");
  std::memcpy(data + (index % vv->perBlock) * vv->elementSize, buffer, vv->elementSize);
  UnLockElem_MA(vv->ma, block, 1);
  // Writing past the end extends the length to index + 1. Elements skipped in between are not
  // written here.
  if (index >= vv->length) vv->length = index + 1;
  return 0;
}

int16_t Getr_VV(VV *vv, int32_t start, int32_t count, void *buffer, GS_TYPE type) {
  TRACE_FRAME();
  AssertVV(vv);
  Assert_SYS(buffer != nullptr);
  // The sum is taken in 64 bits so that start + count cannot wrap past the length check.
  if (int64_t{start} + count > vv->length) {
    RegistErr_AP(vv->ap, 20306, "Getr_VV");
    SetParmL_AP(vv->ap, "%1", start);
    SetParmL_AP(vv->ap, "%2", count);
    SetParmL_AP(vv->ap, "%3", type);
    SetParmL_AP(vv->ap, "%4", vv->length);
    return 1;
  }
  auto *out = static_cast<char *>(buffer);
  int32_t step = lElementSize_GS(type);
  int32_t block = start / vv->perBlock;
  int32_t offset = start % vv->perBlock;
  // This copies block by block, converting from the vector's type to the requested type. With 100
  // per block, start 250 and count 120 take 50 from block 2 and then 70 from block 3, with the
  // output advancing by the requested type's size.
  while (count > 0) {
    auto *data = static_cast<char *>(pLockElem_MA(vv->ma, static_cast<uint32_t>(block)));
    if (!data) return LockError(vv->ap, "Getr_VV");
    int32_t n = vv->perBlock - offset < count ? vv->perBlock - offset : count;
    ConvertBufferSimpleGS(out, type, data + offset * vv->elementSize, vv->type, n);
    UnLockElem_MA(vv->ma, static_cast<uint32_t>(block), 0);
    out += int64_t{n} * step;
    count -= n;
    ++block;
    offset = 0;
  }
  return 0;
}

int16_t Setr_VV(VV *vv, int32_t start, int32_t count, const void *buffer, GS_TYPE type) {
  // Uses an ansi flag of 0.
  return SetrVV(vv, start, count, buffer, type, 0);
}

int16_t SetrVV(VV *vv, int32_t start, int32_t count, const void *buffer, GS_TYPE type, int16_t ansi) {
  TRACE_FRAME();
  AssertVV(vv);
  Assert_SYS(buffer != nullptr);
  int64_t end = int64_t{start} + count;
  // Unlike SetE_VV, this never grows the vector: the range must fit within the current capacity,
  // although it may extend the length.
  if (end > vv->capacity) {
    RegistErr_AP(vv->ap, 20312, "SetrVV");
    SetParmX_AP(vv->ap, "%1", end);
    SetParmL_AP(vv->ap, "%2", vv->capacity);
    return 1;
  }
  if (end > vv->length) vv->length = static_cast<int32_t>(end);
  const auto *in = static_cast<const char *>(buffer);
  int32_t step = lElementSize_GS(type);
  int32_t block = start / vv->perBlock;
  int32_t offset = start % vv->perBlock;
  while (count > 0) {
    auto *data = static_cast<char *>(pLockElem_MA(vv->ma, static_cast<uint32_t>(block)));
    if (!data) return LockError(vv->ap, "SetrVV");
    int32_t n = vv->perBlock - offset < count ? vv->perBlock - offset : count;
    ConvertBufferGS(data + offset * vv->elementSize, vv->type, in, type, n, ansi);
    UnLockElem_MA(vv->ma, static_cast<uint32_t>(block), 1);
    in += int64_t{n} * step;
    count -= n;
    ++block;
    offset = 0;
  }
  return 0;
}

// Only one block is held at a time. The block returned stays locked until FreeLock_VV, the next
// GetB_VV or Destr_VV releases it.
void *GetB_VV(VV *vv, int32_t n) {
  TRACE_FRAME();
  AssertVV(vv);
  if (n < 0 || n >= vv->blocks) {
    ElementError(vv->ap, "GetB_VV", n, vv->length);
    return nullptr;
  }
  FreeLock_VV(vv);
  void *data = pLockElem_MA(vv->ma, static_cast<uint32_t>(n));
  if (!data) {
    LockError(vv->ap, "GetB_VV");
    return nullptr;
  }
  vv->locked = n;
  return data;
}

void FreeLock_VV(VV *vv) {
  TRACE_FRAME();
  AssertVV(vv);
  // The block is released in lockMode, which hCreat_VV sets to 1. The value -1 means no block is
  // held.
  if (vv->locked >= 0) UnLockElem_MA(vv->ma, static_cast<uint32_t>(vv->locked), vv->lockMode);
  vv->locked = -1;
}

int16_t sMakeMemBased_VV(VV *vv) {
  TRACE_FRAME();
  AssertVV(vv);
  // The conversion is refused with error 20370 while the ledger still counts references. Once the
  // vector is memory-based, further calls return 0.
  if (lCount_REF(vv->ledger) > 0) {
    RegistErr_AP(vv->ap, 20370, "sMakeMemBased_VV");
    return 1;
  }
  if (vv->memoryBased) return 0;
  FreeLock_VV(vv);
  if (sMakeMemBased_MA(vv->ma, static_cast<uint32_t>(vv->blockBytes)) != 0) return 1;
  vv->memoryBased = 1;
  return 0;
}

void *pGetMemory_VV(VV *vv) {
  AssertVV(vv);
  if (!vv->memoryBased) return nullptr;
  // Returns null until sMakeMemBased_VV has succeeded.
  return *pGetMemoryStorage_MA(vv->ma);
}
