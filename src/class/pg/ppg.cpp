// The pointer pager: one locked block of a pager as a window of element
// positions that the inline access addresses without a call.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ap/ap.h"
#include "mp/mp.h"
#include "pg/pg.h"
#include "pg/pg_local.h"
#include "sys/sys.h"
#include "trace.h"

// Copies with 16-byte streaming stores when SSE2 is compiled in, the destination is 16-byte
// aligned and the length is a multiple of 64; the source may be unaligned. Any other case falls
// back to memcpy.
void StreamBytesPG(void *to, const void *from, size_t bytes) {
#if defined(__SSE2__)
  if ((reinterpret_cast<uintptr_t>(to) & 15) == 0 && bytes % 64 == 0) {
    auto *d = static_cast<__m128i *>(to);
    const auto *s = static_cast<const __m128i *>(from);
    const size_t words = bytes / 16;
    // Each pass moves four 16-byte words, 64 bytes: a 4096-byte block is 256 words in 64 passes.
    for (size_t i = 0; i < words; i += 4) {
      __m128i a = _mm_loadu_si128(s + i), b = _mm_loadu_si128(s + i + 1), c = _mm_loadu_si128(s + i + 2),
              e = _mm_loadu_si128(s + i + 3);
      _mm_stream_si128(d + i, a);
      _mm_stream_si128(d + i + 1, b);
      _mm_stream_si128(d + i + 2, c);
      _mm_stream_si128(d + i + 3, e);
    }
    // Streaming stores are weakly ordered; the fence makes them complete before return, since
    // callers may unlock the block right after.
    _mm_sfence();
    return;
  }
#endif
  std::memcpy(to, from, bytes);
}

void CopyBlockPG(void *to, const void *from) { StreamBytesPG(to, from, kBlockBytes_PG); }

// %1 to %3 carry the requested position in x, y, z order, %4 to %6 the pager's columns, rows and
// slices.
void PushBeyondPG(PG *pager, const char *function, int64_t x, int64_t y, int64_t z) {
  AP *ap = pager->ap;
  RegistErr_AP(ap, 21201, function);
  SetParmX_AP(ap, "%1", x);
  SetParmX_AP(ap, "%2", y);
  SetParmX_AP(ap, "%3", z);
  SetParmL_AP(ap, "%4", pager->columns);
  SetParmL_AP(ap, "%5", pager->rows);
  SetParmL_AP(ap, "%6", pager->slices);
}

PPG *hCreat_PPG(PG *pager, int32_t writeFlag) {
  TRACE_FRAME();
  AssertTag_SYS(pager, kTag_PG);
  // The handle comes from the pager's memory pool and Destr_PPG gives it back to that same pool.
  auto *ppg = static_cast<PPG *>(IAlloc_MP(pager->memoryPool, sizeof(PPG), "hCreat_PPG", __FILE__, __LINE__, 0));
  if (!ppg) return nullptr;
  *ppg = PPG{};
  // The firsts are zero after PPG{}, so lasts of -1 make a window that covers no position until
  // pPtrSlow_PPG locks a block.
  ppg->windowLastColumn = ppg->windowLastRow = ppg->windowLastSlice = -1;
  ppg->columnStride = pager->elementSize;
  ppg->rowStride = pager->blockRowBytes;
  ppg->sliceStride = pager->blockSliceBytes;
  ppg->ap = pager->ap;
  ppg->memoryPool = pager->memoryPool;
  ppg->pager = pager;
  ppg->writeFlag = writeFlag ? 1 : 0;
  // No blob, block -1 and a null locked address mean no lock is held; Destr_PPG unlocks only when
  // lockedAddress is set.
  ppg->lockedBlob = kNoBlob_PG;
  ppg->lockedBlock = -1;
  ppg->tag = kTag_PPG;
  return ppg;
}

void Destr_PPG(PPG *ppg) {
  TRACE_FRAME();
  AssertTag_SYS(ppg, kTag_PPG);
  PG *pager = ppg->pager;
  if (ppg->lockedAddress) pager->unlockHook(pager->hookContext, ppg->lockedBlob, ppg->lockedBlock, ppg->writeFlag);
  ppg->tag = 0;
  Free_MP(ppg->memoryPool, ppg);
}

void *pPtrSlow_PPG(PPG *ppg, int32_t slice, int32_t row, int32_t column) {
  TRACE_FRAME();
  AssertTag_SYS(ppg, kTag_PPG);
  PG *pager = ppg->pager;
  // An out-of-range position registers 21201 and returns null, leaving the window and any held
  // lock unchanged.
  if (column < 0 || row < 0 || slice < 0 || column >= pager->columns || row >= pager->rows ||
      slice >= pager->slices) {
    PushBeyondPG(pager, "pPtrSlow_PPG", column, row, slice);
    return nullptr;
  }
  // Block coordinates by integer division: column 70 with a blockWidth of 64 gives bx 1, so the
  // window spans columns 64 to 127.
  const int32_t bx = column / pager->blockWidth, by = row / pager->blockHeight, bz = slice / pager->blockDepth;
  uintptr_t blob = kNoBlob_PG;
  int16_t block = -1;
  GetBlobBlockPG(pager, static_cast<uint32_t>(bx), static_cast<uint32_t>(by), static_cast<uint32_t>(bz), &blob, &block);
  // The new block is locked before the old one is let go; a block that
  // cannot be had leaves the window and the old lock as they were.
  void *address = pager->lockHook(pager->hookContext, blob, block);
  if (!address) return nullptr;
  if (ppg->lockedAddress) pager->unlockHook(pager->hookContext, ppg->lockedBlob, ppg->lockedBlock, ppg->writeFlag);
  ppg->lockedBlob = blob;
  ppg->lockedBlock = block;
  ppg->lockedAddress = address;
  ppg->windowAddress = static_cast<unsigned char *>(address);
  ppg->windowFirstColumn = bx * pager->blockWidth;
  ppg->windowFirstRow = by * pager->blockHeight;
  ppg->windowFirstSlice = bz * pager->blockDepth;
  ppg->windowLastColumn = ppg->windowFirstColumn + pager->blockWidth - 1;
  ppg->windowLastRow = ppg->windowFirstRow + pager->blockHeight - 1;
  ppg->windowLastSlice = ppg->windowFirstSlice + pager->blockDepth - 1;
  // The offset inside the locked block: for column 70 in that window the column term is 6 *
  // elementSize, plus the row and slice terms scaled by the block's row and slice byte strides.
  return ppg->windowAddress + static_cast<intptr_t>(column - ppg->windowFirstColumn) * pager->elementSize +
         static_cast<intptr_t>(row - ppg->windowFirstRow) * pager->blockRowBytes +
         static_cast<intptr_t>(slice - ppg->windowFirstSlice) * pager->blockSliceBytes;
}
