// Rows, columns and lines of a pager to and from vectors, and whole-pager
// copy, dummy fill and padding fill.
#include <cstring>

#include "ap/ap.h"
#include "pg/pg.h"
#include "pg/pg_local.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"

namespace {

// Block-wise loops report progress and look for a stop request once per
// this many blocks (64 KiB), which keeps them at memory speed.
constexpr uint64_t kProgressBlocks = 16;

// Whole-pager copies up to this size are written through the caches.
constexpr uint64_t kCachedCopyBytes = uint64_t{8} << 20;

void AssertRun(PG *pager, VV *vv) {
  AssertTag_SYS(pager, kTag_PG);
  Assert_SYS(vv != nullptr);
}

// Whether two pagers of equal extents number and place their blocks alike,
// so that block n of one holds the elements of block n of the other.
bool bSameBlocks(const PG *a, const PG *b) {
  return a->blockWidth == b->blockWidth && a->blockHeight == b->blockHeight && a->blockDepth == b->blockDepth &&
         a->blobBlocksX == b->blobBlocksX && a->blobBlocksY == b->blobBlocksY && a->blobBlocksZ == b->blobBlocksZ &&
         a->blobCount == b->blobCount;
}

// How a same-type copy can move whole blobs as runs of bytes.
enum class BlobCopy {
  kNone,     // block for block through the hooks
  kPlain,    // both pagers' blobs are memory-pool blocks reached without hooks
  kManager,  // both pagers' blobs are the memory manager's: one lock each maps a blob whole
};

// Whole blobs move when both pagers keep them alike (plain memory on both
// sides, or the manager's on both), all of them exist, and they are laid
// out alike.
BlobCopy WholeBlobCopy(const PG *destination, const PG *source) {
  BlobCopy kind = BlobCopy::kNone;
  if (bPlainMemoryPG(destination) && bPlainMemoryPG(source)) kind = BlobCopy::kPlain;
  if (bManagerBlobsPG(destination) && bManagerBlobsPG(source)) kind = BlobCopy::kManager;
  if (kind == BlobCopy::kNone || !bSameBlocks(destination, source) || destination->blobBytes != source->blobBytes)
    return BlobCopy::kNone;
  for (uint64_t b = 0; b < source->blobCount; ++b)
    if (source->blobTable[b] == kNoBlob_PG || destination->blobTable[b] == kNoBlob_PG) return BlobCopy::kNone;
  return kind;
}

// Marks both pagers' blobs as just used, the first ones last, before a
// copy walks them from the first.
void RefreshBlobs(PG *destination, PG *source) {
  for (uint64_t b = destination->blobCount; b-- > 0;) {
    destination->refreshHook(destination->hookContext, destination->blobTable[b]);
    source->refreshHook(source->hookContext, source->blobTable[b]);
  }
}

}  // namespace

int16_t ReadX_PG(PG *pager, int32_t x, int32_t y, int32_t count, VV *vv) {
  TRACE_FRAME();
  AssertRun(pager, vv);
  Assert_SYS(x >= 0 && y >= 0 && count >= 0);
  if (count == 0) count = pager->rows - y;
  return sWorkPG(pager, kRead_PG | kZX_PG, x, y, 0, count < 0 ? 0 : count, vv);
}

int16_t ReadY_PG(PG *pager, int32_t y, int32_t x, int32_t count, VV *vv) {
  TRACE_FRAME();
  AssertRun(pager, vv);
  Assert_SYS(x >= 0 && y >= 0 && count >= 0);
  if (count == 0) count = pager->columns - x;
  return sWorkPG(pager, kRead_PG | kZY_PG, x, y, 0, count < 0 ? 0 : count, vv);
}

int16_t WriteX_PG(PG *pager, int32_t x, int32_t y, int32_t count, VV *vv) {
  TRACE_FRAME();
  AssertRun(pager, vv);
  Assert_SYS(x >= 0 && y >= 0 && count >= 0);
  if (count == 0) count = pager->rows - y;
  return sWorkPG(pager, kWrite_PG | kZX_PG, x, y, 0, count < 0 ? 0 : count, vv);
}

int16_t WriteY_PG(PG *pager, int32_t y, int32_t x, int32_t count, VV *vv) {
  TRACE_FRAME();
  AssertRun(pager, vv);
  // y is not checked here: a negative row is refused by the run's range check.
  Assert_SYS(x >= 0 && count >= 0);
  if (count == 0) count = pager->columns - x;
  return sWorkPG(pager, kWrite_PG | kZY_PG, x, y, 0, count < 0 ? 0 : count, vv);
}

int16_t sReadZY3_PG(PG *pager, int32_t z, int32_t y, int32_t x, int32_t count, VV *vv) {
  TRACE_FRAME();
  AssertRun(pager, vv);
  Assert_SYS(x >= 0 && y >= 0 && z >= 0 && count >= 0);
  if (count == 0) count = pager->columns - x;
  return sWorkPG(pager, kRead_PG | kZY_PG, x, y, z, count < 0 ? 0 : count, vv);
}

int16_t sWriteZX3_PG(PG *pager, int32_t z, int32_t x, int32_t y, int32_t count, VV *vv) {
  TRACE_FRAME();
  AssertRun(pager, vv);
  Assert_SYS(x >= 0 && y >= 0 && z >= 0 && count >= 0);
  if (count == 0) count = pager->rows - y;
  return sWorkPG(pager, kWrite_PG | kZX_PG, x, y, z, count < 0 ? 0 : count, vv);
}

int16_t sWriteZY3_PG(PG *pager, int32_t z, int32_t y, int32_t x, int32_t count, VV *vv) {
  TRACE_FRAME();
  AssertRun(pager, vv);
  Assert_SYS(x >= 0 && y >= 0 && z >= 0 && count >= 0);
  if (count == 0) count = pager->columns - x;
  return sWorkPG(pager, kWrite_PG | kZY_PG, x, y, z, count < 0 ? 0 : count, vv);
}

int16_t sCopy_PG(PG *destination, PG *source) {
  TRACE_FRAME();
  AssertTag_SYS(destination, kTag_PG);
  AssertTag_SYS(source, kTag_PG);
  if (destination == source) return 0;
  const int32_t level = BasicTraceFrame<false>::lTop();
  if (destination->columns != source->columns || destination->rows != source->rows ||
      destination->slices != source->slices) {
    AP *ap = destination->ap;
    RegistErr_AP(ap, 21202, "sCopy_PG");
    SetParmL_AP(ap, "%1", source->columns);
    SetParmL_AP(ap, "%2", source->rows);
    SetParmL_AP(ap, "%3", source->slices);
    SetParmL_AP(ap, "%4", destination->columns);
    SetParmL_AP(ap, "%5", destination->rows);
    SetParmL_AP(ap, "%6", destination->slices);
    ProgUpdate_AP(source->ap, level, 100);
    return 1;
  }
  AP *ap = source->ap;
  ProgName_AP(ap, level, "Copying Pager...", 1);
  int16_t status = 0;
  VV *from = nullptr, *to = nullptr;
  const BlobCopy byBlob =
      destination->elementType == source->elementType ? WholeBlobCopy(destination, source) : BlobCopy::kNone;
  if (byBlob != BlobCopy::kNone) {
    // Blobs of one shape kept alike on both sides: each blob is one run of
    // bytes, copied whole in blob order (the manager's locked for the
    // copy, the destination's marked modified).  A copy that fits the
    // caches is usually read next and is written through them; a larger
    // one would only push everything else out, so it goes around them.
    const bool manager = byBlob == BlobCopy::kManager;
    if (manager) RefreshBlobs(destination, source);
    const auto perBlob = static_cast<uint64_t>(source->blocksPerBlob);
    const bool around = source->blobCount * static_cast<uint64_t>(source->blobBytes) > kCachedCopyBytes;
    const auto total = static_cast<int64_t>(source->blockCount);
    uint64_t nextCheck = 0;
    for (uint64_t b = 0; b < source->blobCount; ++b) {
      const uint64_t done = b * perBlob;
      if (done >= nextCheck) {
        nextCheck = done + kProgressBlocks;
        ProgUpdateXL_AP(ap, level, static_cast<int64_t>(done), total);
        if (bCheckStop_AP(ap, level)) {
          status = 1;
          break;
        }
      }
      const uintptr_t to = destination->blobTable[b], from = source->blobTable[b];
      void *target = reinterpret_cast<void *>(to);
      const void *origin = reinterpret_cast<const void *>(from);
      if (manager) {
        origin = source->lockHook(source->hookContext, from, 0);
        target = origin ? destination->lockHook(destination->hookContext, to, 0) : nullptr;
        if (!target) {
          if (origin) source->unlockHook(source->hookContext, from, 0, 0);
          status = 1;
          break;
        }
      }
      if (around) StreamBytesPG(target, origin, static_cast<size_t>(source->blobBytes));
      else std::memcpy(target, origin, static_cast<size_t>(source->blobBytes));
      if (manager) {
        destination->unlockHook(destination->hookContext, to, 0, 1);
        source->unlockHook(source->hookContext, from, 0, 0);
      }
    }
  } else if (destination->elementType == source->elementType && bSameBlocks(destination, source)) {
    // Same type, same geometry: block for block, padding included.
    RefreshBlobs(destination, source);
    const auto total = static_cast<int64_t>(source->blockCount);
    for (uint64_t n = 0; n < source->blockCount; ++n) {
      if (n % kProgressBlocks == 0) {
        ProgUpdateXL_AP(ap, level, static_cast<int64_t>(n), total);
        if (bCheckStop_AP(ap, level)) {
          status = 1;
          break;
        }
      }
      const void *s = LockBlockPG(source, n, 0);
      void *d = s ? LockBlockPG(destination, n, 1) : nullptr;
      if (!d) {
        status = 1;
        break;
      }
      CopyBlockPG(d, s);
    }
  } else {
    from = hCreat_VV(ap, source->elementType, 0);
    to = hCreat_VV(ap, destination->elementType, 0);
    if (!from || !to) status = 1;
    const int64_t total = int64_t{source->slices} * source->rows;
    int64_t done = 0;
    for (int32_t z = 0; status == 0 && z < source->slices; ++z) {
      for (int32_t y = 0; status == 0 && y < source->rows; ++y, ++done) {
        ProgUpdateXL_AP(ap, level, done, total);
        if (bCheckStop_AP(ap, level) || sReadZY3_PG(source, z, y, 0, 0, from) != 0 || Copy_VV(to, from) != 0 ||
            sWriteZY3_PG(destination, z, y, 0, 0, to) != 0)
          status = 1;
      }
    }
  }
  if (status == 0 && sExtCopy_SR(&destination->keptStream, &source->keptStream) != 0) status = 1;
  if (from) Destr_VV(from);
  if (to) Destr_VV(to);
  ProgUpdate_AP(ap, level, 100);
  return status;
}

int16_t sDummy_PG(PG *pager) {
  TRACE_FRAME();
  AssertTag_SYS(pager, kTag_PG);
  const int32_t level = BasicTraceFrame<false>::lTop();
  alignas(16) unsigned char block[kBlockBytes_PG] = {};
  for (int32_t i = 0; i < pager->blockElements; ++i) Dummy_GS(block + static_cast<size_t>(i) * pager->elementSize, pager->elementType);
  AP *ap = pager->ap;
  ProgName_AP(ap, level, "Dummy Pager...", 1);
  const auto total = static_cast<int64_t>(pager->blockCount);
  for (uint64_t n = 0; n < pager->blockCount; ++n) {
    if (n % kProgressBlocks == 0) {
      if (bCheckStop_AP(ap, level)) return 1;
      ProgUpdateXL_AP(ap, level, static_cast<int64_t>(n), total);
    }
    void *d = LockBlockPG(pager, n, 1);
    if (!d) return 1;
    std::memcpy(d, block, kBlockBytes_PG);
  }
  return 0;
}

int16_t sFillEdgesPG(PG *pager) {
  TRACE_FRAME();
  AssertTag_SYS(pager, kTag_PG);
  const int32_t level = BasicTraceFrame<false>::lTop();
  AP *ap = pager->ap;
  VV *vv = hCreat_VV(ap, pager->elementType, 0);
  if (!vv) return 1;
  const int32_t c0 = pager->columns, r0 = pager->rows, s0 = pager->slices;
  const int32_t c1 = pager->blobWidth * pager->blobsX, r1 = pager->blobHeight * pager->blobsY,
                s1 = pager->blobDepth * pager->blobsZ;
  pager->columns = c1;
  pager->rows = r1;
  pager->slices = s1;
  int16_t status = 0;
  // Fills the vector with n dummies.
  auto dummies = [&](int32_t n) { return SetLn_VV(vv, n) == 0 && sDummy_VV(vv, n) == 0; };
  ProgName_AP(ap, level, "Filling edges...", 1);
  int64_t total = (int64_t{c1} + r1) * s1, counter = 0;
  for (int32_t z = 0; status == 0 && z < s1; ++z) {
    if (!dummies(r1)) status = 1;
    for (int32_t x = c0; status == 0 && x < c1; ++x) {
      ProgUpdateXL_AP(ap, level, counter++, total);
      if (bCheckStop_AP(ap, level) || sWriteZX3_PG(pager, z, x, 0, 0, vv) != 0) status = 1;
    }
    if (status == 0 && !dummies(c1)) status = 1;
    for (int32_t y = r0; status == 0 && y < r1; ++y) {
      ProgUpdateXL_AP(ap, level, counter++, total);
      if (bCheckStop_AP(ap, level) || sWriteZY3_PG(pager, z, y, 0, 0, vv) != 0) status = 1;
    }
  }
  if (status == 0) {
    ProgName_AP(ap, level, "Filling edges...", 1);
    total = (int64_t{s1} - s0) * r1;
    counter = 0;
    for (int32_t z = s0; status == 0 && z < s1; ++z) {
      if (!dummies(c1)) status = 1;
      for (int32_t y = 0; status == 0 && y < r1; ++y) {
        ProgUpdateXL_AP(ap, level, counter++, total);
        if (bCheckStop_AP(ap, level) || sWriteZY3_PG(pager, z, y, 0, 0, vv) != 0) status = 1;
      }
    }
  }
  pager->columns = c0;
  pager->rows = r0;
  pager->slices = s0;
  Destr_VV(vv);
  return status;
}
