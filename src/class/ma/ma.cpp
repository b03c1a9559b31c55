// Managed memory blocks: arrays of 4096-byte elements in blobs of the
// memory manager, or packed into one pool block.
#include <cstring>

#include "ap/ap.h"
#include "ma/ma.h"
#include "mm/mm.h"
#include "mp/mp.h"
#include "sys/sys.h"

// The array's state in one of two forms, chosen by memoryForm. In the manager form, handles lists
// blobs, blob b holds elements b*perBlob up to (b+1)*perBlob-1, and raw and base are null. In the
// memory form, raw is the pool block, base is its 16-aligned start, elements are elementSize bytes
// apart, and handles is null.
struct MA {
  AP *ap;
  MP *mp;
  MM *mm;
  uint32_t count;
  uint32_t blobs;
  uint32_t perBlob;
  uint32_t blobSize;
  uint32_t elementSize;
  uint32_t *handles;
  int16_t memoryForm;
  void *base;
  void *raw;
  uint32_t tag;
};

namespace {

// Keeps blobs * sizeof(uint32_t) under 2^31, so the handle table's byte size fits the int32_t that
// the pool takes: at most 2^29-1 blobs give 2^31-4 bytes.
constexpr uint64_t kMaxBlobs = uint64_t{1} << 29;
// Pool blocks are sized with 32-bit counts.
constexpr uint64_t kMaxPoolBlock = 0x7FFFFFFFu;

void CheckMA(const MA *array) { AssertTag_SYS(array, kTag_MA); }

int16_t CountError(AP *ap, uint32_t count, const char *function) {
  RegistErr_AP(ap, 20042, function);
  SetParmX_AP(ap, "%1", count);
  return 1;
}

int16_t TooLarge(AP *ap, const char *function) {
  RegistErr_AP(ap, 20051, function);
  SetParmS_AP(ap, "%1", "more than 2 Gig");
  SetParmS_AP(ap, "%2", "2 Gig");
  return 1;
}

// Ceiling division: 20 elements at 16 per blob need (20+15)/16 = 2 blobs.
uint64_t BlobsFor(uint64_t count, uint32_t perBlob) { return (count + perBlob - 1) / perBlob; }

// A raw block for count elements of size bytes, 16-aligned inside, with the
// aligned base; null (with an error record) when it cannot be had.
void *NewRawBlock(MA *array, uint32_t count, uint32_t size, const char *function, void **base) {
  // The payload is rounded up to 16, and 32 bytes are added so that aligning the start still
  // leaves the whole payload. For example, 3 elements of 100 bytes round 300 up to 304, giving 336
  // bytes.
  uint64_t bytes = ((uint64_t{count} * size + 15) & ~uint64_t{15}) + 32;
  if (bytes > kMaxPoolBlock) {
    TooLarge(array->ap, function);
    return nullptr;
  }
  void *raw = IAlloc_MP(array->mp, static_cast<int32_t>(bytes), function, __FILE__, __LINE__, kBucket_MP);
  // Rounds raw up to the next multiple of 16; a raw address ending in 0x08 gives a base ending in
  // 0x10.
  if (raw) *base = reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t{15});
  return raw;
}

// Frees the blobs of entries from..to-1 and clears them.
void FreeBlobs(MA *array, uint32_t from, uint32_t to) {
  for (uint32_t b = from; b < to; ++b) {
    Free_MM(array->mm, array->handles[b]);
    array->handles[b] = 0;
  }
}

// Allocates blobs for entries from..to-1; on failure frees the ones it took.
bool AllocBlobs(MA *array, uint32_t from, uint32_t to) {
  for (uint32_t b = from; b < to; ++b) {
    if (sAlloc_MM(array->mm, &array->handles[b]) != 0) {
      FreeBlobs(array, from, b);
      return false;
    }
  }
  return true;
}

// The new block is taken before the old one is freed, so a failed allocation leaves the array
// whole. Only the first min(new, old) elements are copied: shrinking 10 to 4 copies 4, and growing
// leaves the added elements uncleared.
int16_t ReDimMemory(MA *array, uint32_t count) {
  void *base = nullptr;
  void *raw = NewRawBlock(array, count, array->elementSize, "ReDim_MA", &base);
  if (!raw) return 1;
  uint32_t kept = count < array->count ? count : array->count;
  std::memcpy(base, array->base, static_cast<size_t>(kept) * array->elementSize);
  Free_MP(array->mp, array->raw);
  array->raw = raw;
  array->base = base;
  array->count = count;
  return 0;
}

// count changes even when the blob count does not: going from 16 to 10 elements at 16 per blob
// keeps 1 blob. If growing fails after the table has grown, blobs and count keep their old values.
int16_t ReDimManager(MA *array, uint32_t count) {
  uint64_t wanted = BlobsFor(count, array->perBlob);
  if (wanted >= kMaxBlobs) return TooLarge(array->ap, "ReDim_MA");
  auto blobs = static_cast<uint32_t>(wanted);
  if (blobs > array->blobs) {
    void *table = array->handles;
    // The size cannot overflow, because of the kMaxBlobs check above.
    if (IRealloc_MP(array->mp, &table, static_cast<int32_t>(blobs * sizeof(uint32_t)), 0) != 0) return 1;
    array->handles = static_cast<uint32_t *>(table);
    // The new table entries start at zero before their blobs are taken.
    std::memset(array->handles + array->blobs, 0, (blobs - array->blobs) * sizeof(uint32_t));
    if (!AllocBlobs(array, array->blobs, blobs)) return 1;
  } else if (blobs < array->blobs) {
    FreeBlobs(array, blobs, array->blobs);
    // When the table cannot shrink it keeps its size; the entries past the
    // new count were cleared and are never read.
    void *table = array->handles;
    if (IRealloc_MP(array->mp, &table, static_cast<int32_t>(blobs * sizeof(uint32_t)), 0) == 0)
      array->handles = static_cast<uint32_t *>(table);
  }
  array->blobs = blobs;
  array->count = count;
  return 0;
}

}  // namespace

// Every array starts in the manager form with 4096-byte elements. A failure frees whatever was
// taken, in reverse order. For example, a blob of 65536 bytes gives perBlob 16, so 20 elements
// take 2 blobs.
MA *hCreat_MA(AP *ap, uint32_t count) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  MP *mp = hGethMP_AP(ap);
  auto *array = static_cast<MA *>(IAlloc_MP(mp, sizeof(MA), "hCreat_MA", __FILE__, __LINE__, 0));
  if (!array) return nullptr;
  *array = MA{};
  array->ap = ap;
  array->mp = mp;
  array->mm = ap->mm;
  array->count = count;
  array->tag = kTag_MA;
  if (count == 0) {
    CountError(ap, count, "hCreat_MA");
    Free_MP(mp, array);
    return nullptr;
  }
  array->elementSize = kBlockSize_MM;
  array->blobSize = ulBlobSize_MM(array->mm);
  array->perBlob = array->blobSize / kBlockSize_MM;
  uint64_t blobs = BlobsFor(count, array->perBlob);
  if (blobs >= kMaxBlobs) {
    TooLarge(ap, "hCreat_MA");
    Free_MP(mp, array);
    return nullptr;
  }
  array->blobs = static_cast<uint32_t>(blobs);
  array->handles = static_cast<uint32_t *>(
      IAlloc_MP(mp, static_cast<int32_t>(array->blobs * sizeof(uint32_t)), "hCreat_MA", __FILE__, __LINE__, 0));
  if (!array->handles) {
    Free_MP(mp, array);
    return nullptr;
  }
  if (!AllocBlobs(array, 0, array->blobs)) {
    Free_MP(mp, array->handles);
    Free_MP(mp, array);
    return nullptr;
  }
  return array;
}

// Frees according to the form. The tag is cleared before the struct is freed, so a later CheckMA
// on this pointer fails its assertion.
void Destr_MA(MA *array) {
  TRACE_FRAME();
  CheckMA(array);
  if (array->memoryForm) {
    Free_MP(array->mp, array->raw);
  } else {
    FreeBlobs(array, 0, array->blobs);
    Free_MP(array->mp, array->handles);
  }
  array->tag = 0;
  Free_MP(array->mp, array);
}

int16_t ReDim_MA(MA *array, uint32_t count) {
  TRACE_FRAME();
  CheckMA(array);
  if (count == 0) return CountError(array->ap, count, "ReDim_MA");
  return array->memoryForm ? ReDimMemory(array, count) : ReDimManager(array, count);
}

// The pool block is taken first, so a failure returns 1 with the blobs untouched. Each element is
// locked, its first elementSize bytes are copied, and it is unlocked with modified set. Only then
// are the blobs and the table released.
int16_t sMakeMemBased_MA(MA *array, uint32_t elementSize) {
  TRACE_FRAME();
  CheckMA(array);
  Assert_SYS(!array->memoryForm && elementSize > 0 && elementSize <= static_cast<uint32_t>(kBlockSize_MM));
  void *base = nullptr;
  void *raw = NewRawBlock(array, array->count, elementSize, "sMakeMemBased_MA", &base);
  if (!raw) return 1;
  auto *to = static_cast<unsigned char *>(base);
  for (uint32_t i = 0; i < array->count; ++i) {
    uint32_t blob = array->handles[i / array->perBlob];
    // Element 37 at 16 per blob is block 5 of the blob in handle entry 2.
    auto block = static_cast<int16_t>(i % array->perBlob);
    std::memcpy(to + static_cast<size_t>(i) * elementSize, Lock_MM(array->mm, blob, block), elementSize);
    UnLock_MM(array->mm, blob, block, 1);
  }
  FreeBlobs(array, 0, array->blobs);
  Free_MP(array->mp, array->handles);
  array->handles = nullptr;
  array->elementSize = elementSize;
  array->raw = raw;
  array->base = base;
  array->memoryForm = 1;
  array->blobs = 0;
  array->perBlob = 0;
  array->blobSize = 0;
  return 0;
}

// The caller holds the field's address, not its value, so it sees the new base after ReDimMemory
// moves the elements.
void **pGetMemoryStorage_MA(MA *array) {
  TRACE_FRAME();
  CheckMA(array);
  Assert_SYS(array->memoryForm);
  return &array->base;
}

void *pLockElem_MA(MA *array, uint32_t i) {
  CheckMA(array);
  Assert_SYS(i < array->count);
  // Element 3 with 100-byte elements lies at base + 300.
  if (array->memoryForm) return static_cast<unsigned char *>(array->base) + static_cast<size_t>(i) * array->elementSize;
  return Lock_MM(array->mm, array->handles[i / array->perBlob], static_cast<int16_t>(i % array->perBlob));
}

void UnLockElem_MA(MA *array, uint32_t i, int16_t modified) {
  CheckMA(array);
  Assert_SYS(i < array->count);
  // Memory-form elements are never locked, so there is nothing to release.
  if (array->memoryForm) return;
  UnLock_MM(array->mm, array->handles[i / array->perBlob], static_cast<int16_t>(i % array->perBlob), modified);
}
