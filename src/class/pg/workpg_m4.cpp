// Run transfer: one line of elements along x, y or z between a pager and a
// vector, checked against the pager, converted through a temporary vector
// when the types differ, and moved one pager block at a time.
#include <cstring>

#include "ap/ap.h"
#include "pg/pg.h"
#include "pg/pg_local.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"

namespace {

enum Axis { kAlongX, kAlongY, kAlongZ };

// Copies n elements of size bytes between a strided pager run and the
// packed vector run; the common sizes move as whole words.
template <typename T>
void Strided(unsigned char *pager, intptr_t stride, unsigned char *packed, int32_t n, bool write) {
  T *v = reinterpret_cast<T *>(packed);
  if (write) {
    for (int32_t i = 0; i < n; ++i, pager += stride) std::memcpy(pager, v + i, sizeof(T));
  } else {
    for (int32_t i = 0; i < n; ++i, pager += stride) std::memcpy(v + i, pager, sizeof(T));
  }
}

void MoveStrided(unsigned char *pager, intptr_t stride, unsigned char *packed, int32_t n, int32_t size, bool write) {
  switch (size) {
    case 1: Strided<uint8_t>(pager, stride, packed, n, write); return;
    case 2: Strided<uint16_t>(pager, stride, packed, n, write); return;
    case 4: Strided<uint32_t>(pager, stride, packed, n, write); return;
    case 8: Strided<uint64_t>(pager, stride, packed, n, write); return;
    default: break;
  }
  for (int32_t i = 0; i < n; ++i, pager += stride, packed += size) {
    if (write) std::memcpy(pager, packed, static_cast<size_t>(size));
    else std::memcpy(packed, pager, static_cast<size_t>(size));
  }
}

// Rows of a block fetched ahead together by row runs.
constexpr int32_t kRowsAhead = 2;

// Copies one block's piece of a row: pieces are short (tens to a few
// hundred bytes), so they move as 16-byte words, the last word
// overlapping, without a call.
inline void CopyPiece(unsigned char *to, const unsigned char *from, size_t bytes) {
  if (bytes < 16) {
    std::memcpy(to, from, bytes);
    return;
  }
  size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    unsigned char a[16], b[16];
    std::memcpy(a, from + i, 16);
    std::memcpy(b, from + i + 16, 16);
    std::memcpy(to + i, a, 16);
    std::memcpy(to + i + 16, b, 16);
  }
  if (i + 16 <= bytes) {
    unsigned char a[16];
    std::memcpy(a, from + i, 16);
    std::memcpy(to + i, a, 16);
    i += 16;
  }
  if (i < bytes) {
    unsigned char a[16];
    std::memcpy(a, from + bytes - 16, 16);
    std::memcpy(to + bytes - 16, a, 16);
  }
}

// Rows are mostly moved one after another, and a block's row is only a
// line or two.  On every kRowsAhead-th row of a block the next rows are
// fetched together: each block gets a short sequential burst, which memory
// serves faster than single lines, and no line is asked for twice.  The
// rows to fetch for a run on row `row` of its blocks (0: none this row).
inline int32_t RowsAhead(const PG *pager, int32_t row) {
  if (row % kRowsAhead != 0) return 0;
  const int32_t rows = pager->blockHeight - 1 - row;
  return rows > kRowsAhead ? kRowsAhead : rows;
}

// Fetches the lines after the piece at `here` up to the end of the same
// piece `rows` block rows further on.
inline void PrefetchRows(const unsigned char *here, size_t bytes, int32_t rows, int32_t rowBytes) {
  const auto at = reinterpret_cast<uintptr_t>(here);
  const uintptr_t end = at + bytes + static_cast<uintptr_t>(rows) * static_cast<uintptr_t>(rowBytes);
  for (uintptr_t line = (at & ~uintptr_t{63}) + 64; line < end; line += 64)
    __builtin_prefetch(reinterpret_cast<const void *>(line));
}

// Row runs over blobs that one lock (or none, in plain memory) gives
// whole.  Along x the blocks of a blob's row lie kBlockBytes_PG apart, so
// the run steps through them by address and looks a blob up, and locks it,
// only when it enters one.  The arguments are sMove's split position.
int16_t sMoveRow(PG *pager, VV *vv, const int32_t offset[3], const int32_t inBlob[3], const int32_t blob[3],
                 int32_t count, int16_t write, bool plain) {
  const int32_t size = pager->elementSize;
  const int32_t width = pager->blockWidth;
  const int32_t blobBlocksX = pager->blobBlocksX;
  const int32_t perVectorBlock = BuffSz_VV() / sESize_VV(vv);
  // Block 0 of the run's blob row, and the run's row in each block, from
  // the blob's first block.
  const int32_t firstBlock = inBlob[2] * pager->blobBlocksPerLayer + inBlob[1] * blobBlocksX;
  const intptr_t inBlock = intptr_t{offset[2]} * pager->blockSliceBytes + intptr_t{offset[1]} * pager->blockRowBytes +
                           intptr_t{firstBlock} * kBlockBytes_PG;
  const uintptr_t *table =
      pager->blobTable + int64_t{blob[2]} * pager->blobsPerLayer + int64_t{blob[1]} * pager->blobsX;
  const int32_t ahead = RowsAhead(pager, offset[1]);
  int32_t blobX = blob[0], bx = inBlob[0], ox = offset[0];
  unsigned char *base = nullptr;  // block 0 of the current blob
  uintptr_t heldBlob = kNoBlob_PG;
  int16_t heldBlock = -1;
  auto release = [&] {
    if (heldBlob != kNoBlob_PG) pager->unlockHook(pager->hookContext, heldBlob, heldBlock, write);
    heldBlob = kNoBlob_PG;
    base = nullptr;
  };
  auto *memory = static_cast<unsigned char *>(pGetMemory_VV(vv));
  int16_t status = 0;
  for (int32_t k = 0; count > 0; ++k) {
    auto *p = memory ? memory : static_cast<unsigned char *>(GetB_VV(vv, k));
    if (!p) {
      status = 1;
      break;
    }
    int32_t r = memory ? count : perVectorBlock;
    while (count > 0 && r > 0) {
      if (!base) {
        const uintptr_t handle = table[blobX];
        if (plain) {
          base = reinterpret_cast<unsigned char *>(handle);
        } else {
          const auto lockBlock = static_cast<int16_t>(firstBlock + bx);
          auto *address = static_cast<unsigned char *>(pager->lockHook(pager->hookContext, handle, lockBlock));
          if (!address) break;
          heldBlob = handle;
          heldBlock = lockBlock;
          base = address - int32_t{lockBlock} * kBlockBytes_PG;
        }
      }
      unsigned char *element = base + inBlock + intptr_t{bx} * kBlockBytes_PG + intptr_t{ox} * size;
      int32_t n = width - ox;
      if (n > count) n = count;
      if (n > r) n = r;
      const auto bytes = static_cast<size_t>(n) * static_cast<size_t>(size);
      if (ahead > 0) PrefetchRows(element, bytes, ahead, pager->blockRowBytes);
      if (write) CopyPiece(element, p, bytes);
      else CopyPiece(p, element, bytes);
      p += bytes;
      r -= n;
      count -= n;
      ox += n;
      if (ox == width) {
        ox = 0;
        if (++bx == blobBlocksX) {
          bx = 0;
          ++blobX;
          release();
        }
      }
    }
    if (!base && count > 0 && r > 0) {
      status = 1;
      break;
    }
  }
  release();
  FreeLock_VV(vv);
  return status;
}

// The mover of one run axis; the two movers of each axis share it.  The
// block position of the run's element, and its blob and place in the blob,
// are split once and then stepped along the run axis, so that crossing a
// block costs no division.
int16_t sMove(PG *pager, VV *vv, Axis axis, int32_t x, int32_t y, int32_t z, int32_t count, int16_t write) {
  TRACE_FRAME();
  AssertTag_SYS(pager, kTag_PG);
  Assert_SYS(vv != nullptr && sEType_VV(vv) == pager->elementType);
  const int32_t size = pager->elementSize;
  const int32_t perVectorBlock = BuffSz_VV() / sESize_VV(vv);
  const int32_t extent[3] = {pager->blockWidth, pager->blockHeight, pager->blockDepth};
  const int32_t blobBlocks[3] = {pager->blobBlocksX, pager->blobBlocksY, pager->blobBlocksZ};
  const int32_t c[3] = {x, y, z};
  int32_t offset[3], block[3], inBlob[3], blob[3];
  for (int i = 0; i < 3; ++i) {
    offset[i] = c[i] % extent[i];
    block[i] = c[i] / extent[i];
    inBlob[i] = block[i] % blobBlocks[i];
    blob[i] = block[i] / blobBlocks[i];
  }
  const intptr_t stride = axis == kAlongX ? size : axis == kAlongY ? pager->blockRowBytes : pager->blockSliceBytes;
  uintptr_t heldBlob = kNoBlob_PG;
  int16_t heldBlock = -1;
  unsigned char *heldBase = nullptr;  // block 0 of the held blob, when one lock gives all its blocks
  bool held = false;
  // Plain memory-pool blobs need no hook calls: a block's address is the
  // blob's plus its offset, and unlocking does nothing.  The manager's
  // blobs are locked once for all the run's blocks in them.
  const bool plain = bPlainMemoryPG(pager);
  const bool wholeBlob = !plain && bManagerBlobsPG(pager);
  if (axis == kAlongX && (plain || wholeBlob)) return sMoveRow(pager, vv, offset, inBlob, blob, count, write, plain);
  auto release = [&] {
    if (held) pager->unlockHook(pager->hookContext, heldBlob, heldBlock, write);
    held = false;
  };
  // A memory-based vector is one run of elements.
  auto *memory = static_cast<unsigned char *>(pGetMemory_VV(vv));
  for (int32_t k = 0; count > 0; ++k) {
    auto *p = memory ? memory : static_cast<unsigned char *>(GetB_VV(vv, k));
    if (!p) {
      release();
      FreeLock_VV(vv);
      return 1;
    }
    int32_t r = memory ? count : perVectorBlock;
    while (count > 0 && r > 0) {
      const uintptr_t blobHandle =
          pager->blobTable[int64_t{blob[2]} * pager->blobsPerLayer + int64_t{blob[1]} * pager->blobsX + blob[0]];
      const auto blockIndex =
          static_cast<int16_t>(inBlob[2] * pager->blobBlocksPerLayer + inBlob[1] * pager->blobBlocksX + inBlob[0]);
      unsigned char *address;
      if (plain) {
        address = reinterpret_cast<unsigned char *>(blobHandle) + int32_t{blockIndex} * kBlockBytes_PG;
      } else if (wholeBlob && held && blobHandle == heldBlob) {
        address = heldBase + int32_t{blockIndex} * kBlockBytes_PG;
      } else {
        release();
        address = static_cast<unsigned char *>(pager->lockHook(pager->hookContext, blobHandle, blockIndex));
        if (!address) {
          FreeLock_VV(vv);
          return 1;
        }
        held = true;
        heldBlob = blobHandle;
        heldBlock = blockIndex;
        heldBase = address - int32_t{blockIndex} * kBlockBytes_PG;
      }
      unsigned char *element = address + static_cast<intptr_t>(offset[2]) * pager->blockSliceBytes +
                               static_cast<intptr_t>(offset[1]) * pager->blockRowBytes +
                               static_cast<intptr_t>(offset[0]) * size;
      int32_t n = extent[axis] - offset[axis];
      if (n > count) n = count;
      if (n > r) n = r;
      const auto bytes = static_cast<size_t>(n) * static_cast<size_t>(size);
      if (axis == kAlongX) {
        if (const int32_t rows = RowsAhead(pager, offset[1]); rows > 0)
          PrefetchRows(element, bytes, rows, pager->blockRowBytes);
        if (write) CopyPiece(element, p, bytes);
        else CopyPiece(p, element, bytes);
      } else {
        MoveStrided(element, stride, p, n, size, write != 0);
      }
      if (!wholeBlob) release();
      p += bytes;
      r -= n;
      count -= n;
      offset[axis] += n;
      if (offset[axis] == extent[axis]) {
        offset[axis] = 0;
        if (++inBlob[axis] == blobBlocks[axis]) {
          inBlob[axis] = 0;
          ++blob[axis];
        }
      }
    }
  }
  release();
  FreeLock_VV(vv);
  return 0;
}

int16_t sZXTranPG(PG *pager, VV *vv, int32_t x, int32_t y, int32_t z, int32_t count, int16_t write) {
  return sMove(pager, vv, kAlongY, x, y, z, count, write);
}
int16_t sZYTranPG(PG *pager, VV *vv, int32_t x, int32_t y, int32_t z, int32_t count, int16_t write) {
  return sMove(pager, vv, kAlongX, x, y, z, count, write);
}
int16_t sXYTranPG(PG *pager, VV *vv, int32_t x, int32_t y, int32_t z, int32_t count, int16_t write) {
  return sMove(pager, vv, kAlongZ, x, y, z, count, write);
}
int16_t sYXTranPG(PG *pager, VV *vv, int32_t x, int32_t y, int32_t z, int32_t count, int16_t write) {
  return sMove(pager, vv, kAlongZ, x, y, z, count, write);
}
int16_t sXZTranPG(PG *pager, VV *vv, int32_t x, int32_t y, int32_t z, int32_t count, int16_t write) {
  return sMove(pager, vv, kAlongY, x, y, z, count, write);
}
int16_t sYZTranPG(PG *pager, VV *vv, int32_t x, int32_t y, int32_t z, int32_t count, int16_t write) {
  return sMove(pager, vv, kAlongX, x, y, z, count, write);
}

using MOVER = int16_t (*)(PG *, VV *, int32_t, int32_t, int32_t, int32_t, int16_t);

}  // namespace

int16_t sWorkPG(PG *pager, int16_t mode, int32_t x, int32_t y, int32_t z, int32_t count, VV *vv) {
  TRACE_FRAME();
  AssertTag_SYS(pager, kTag_PG);
  Assert_SYS(vv != nullptr && count >= 0);
  const int16_t direction = static_cast<int16_t>(mode & 0x300);
  const int16_t moverBit = static_cast<int16_t>(mode & 0xFF);
  Assert_SYS((mode & ~0x3FF) == 0 && (direction == kRead_PG || direction == kWrite_PG));
  MOVER mover = nullptr;
  int64_t last[3] = {x, y, z};
  switch (moverBit) {
    case kZX_PG: mover = sZXTranPG; last[1] += int64_t{count} - 1; break;
    case kXZ_PG: mover = sXZTranPG; last[1] += int64_t{count} - 1; break;
    case kZY_PG: mover = sZYTranPG; last[0] += int64_t{count} - 1; break;
    case kYZ_PG: mover = sYZTranPG; last[0] += int64_t{count} - 1; break;
    case kXY_PG: mover = sXYTranPG; last[2] += int64_t{count} - 1; break;
    case kYX_PG: mover = sYXTranPG; last[2] += int64_t{count} - 1; break;
    default: Assert_SYS(false);
  }
  const int16_t write = direction == kWrite_PG ? 1 : 0;
  // Negative coordinates compare as huge unsigned values and fail here.
  if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(pager->columns) ||
      static_cast<uint32_t>(y) >= static_cast<uint32_t>(pager->rows) ||
      static_cast<uint32_t>(z) >= static_cast<uint32_t>(pager->slices)) {
    PushBeyondPG(pager, "sWorkPG", x, y, z);
    return 1;
  }
  if (last[0] >= pager->columns || last[1] >= pager->rows || last[2] >= pager->slices) {
    PushBeyondPG(pager, "sWorkPG", last[0], last[1], last[2]);
    return 1;
  }
  VV *work = vv;
  VV *temporary = nullptr;
  if (sEType_VV(vv) != pager->elementType) {
    temporary = hCreat_VV(pager->ap, pager->elementType, count);
    if (!temporary) return 1;
    if (write && Copy_VV(temporary, vv) != 0) {
      Destr_VV(temporary);
      return 1;
    }
    work = temporary;
  }
  // A write from a vector shorter than the run stores dummies past its
  // end, never whatever the lengthened storage held.
  const int32_t held = Len_VV(work);
  int16_t status = SetLn_VV(work, count);
  if (status == 0 && write && held < count) status = sDummyN_VV(work, held, count - held);
  if (status == 0 && mover(pager, work, x, y, z, count, write) != 0) status = 1;
  if (temporary) {
    if (status == 0 && !write && Copy_VV(vv, temporary) != 0) status = 1;
    Destr_VV(temporary);
  }
  return status != 0 ? 1 : 0;
}
