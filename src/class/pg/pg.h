// pg: the pager, a 2-D or 3-D array of one element type kept in 4096-byte
// blocks that are grouped into blobs, the allocation unit of the memory
// manager (or plain memory-pool blocks for an in-memory pager).  Its pointer
// pager (PPG) turns an element position into an address inside one locked
// block; its z-lookup pager (ZPG) interpolates values of slice 0.
//
// Statuses are 16-bit: 0 success, 1 failure with records on the calling
// thread's error stack.  Broken preconditions (null or foreign handles,
// negative coordinates given to the run operations, invalid modes) are
// fatal assertions.  A pager and its pointer and z-lookup pagers are used by
// one thread at a time; separate pagers may be used on separate threads.
#pragma once
#include <cstdint>

#include "gs/gs_types.h"

struct AP;
struct MP;
struct MM;
struct SR;
struct VV;
class IBF;
struct PPG;

constexpr uint32_t kTag_PG = 0x50472020;   // "PG  ", first character most significant
constexpr uint32_t kTag_PPG = 0x50504720;  // "PPG "
constexpr uint32_t kTag_ZPG = 0x5A504720;  // "ZPG "
constexpr int32_t kBlockBytes_PG = 4096;
// A blob table entry that holds no blob.
constexpr uintptr_t kNoBlob_PG = ~uintptr_t{0};

// The memory hooks.  A blob handle is pointer-sized: the address of the
// memory-pool block for an in-memory pager, the memory manager's handle
// otherwise.  lock answers the address of block `block` of the blob, or null
// when it cannot be had; the same block may be locked several times at once.
using PGALLOC = int16_t (*)(void *context, uintptr_t *blob);
using PGFREE = void (*)(void *context, uintptr_t blob);
using PGLOCK = void *(*)(void *context, uintptr_t blob, int16_t block);
using PGUNLOCK = void (*)(void *context, uintptr_t blob, int16_t block, int16_t modified);
using PGREFRESH = void (*)(void *context, uintptr_t blob);

struct PG {
  PPG *pointerPager;  // made in write mode at creation
  AP *ap;
  MP *memoryPool;
  MM *memoryManager;
  SR *keptStream;  // from the stream the pager was read from, else null
  int32_t columns;
  int32_t rows;
  int32_t slices;
  int32_t blobsX, blobsY, blobsZ;
  int32_t blobBlocksX, blobBlocksY, blobBlocksZ;
  int32_t blockWidth, blockHeight, blockDepth;
  int32_t blobWidth, blobHeight, blobDepth;
  int32_t elementSize;
  int32_t blockRowBytes;
  int32_t blockSliceBytes;
  int32_t blockElements;
  int64_t blobsPerLayer;
  int32_t blobBlocksPerLayer;
  int32_t blockSliceElements;
  GS_TYPE elementType;
  int32_t blobBytes;
  int32_t blocksPerBlob;
  uint64_t blobCount;
  uint64_t blockCount;
  uintptr_t *blobTable;  // blobCount handles, kNoBlob_PG where none
  int16_t currentModified;
  int64_t currentBlob;
  int32_t currentBlock;
  void *currentAddress;
  int16_t inMemory;
  PGALLOC allocHook;
  PGFREE freeHook;
  PGLOCK lockHook;
  PGUNLOCK unlockHook;
  PGREFRESH refreshHook;
  void *hookContext;  // the pager for in-memory blobs, the memory manager otherwise
  uint32_t tag;
};

// ---------------------------------------------------------------- geometry
// Blocks per blob along x, y, z for a blob of `blocks` 4096-byte blocks
// (4, 8, 16, 32, 64 or 128); false for any other count.
bool bBlobShapePG(int32_t blocks, bool threeD, int32_t shape[3]);
// Elements per block along x, y, z for elements of elementSize bytes; false
// when there is no shape (2-D above 256 bytes, 3-D above 4096, or < 1).
bool bBlockShapePG(int32_t elementSize, bool threeD, int32_t shape[3]);
// Fills the geometry fields of a record whose extents, elementType and
// blobBytes are set.  0; 1 without a block or blob shape (slices < 1
// included); 2 when the blob table would be too large (q of error 21200,
// computed in double, in *q).  Registers nothing.
int16_t sPlanPG(PG *pager, double *q);

// ---------------------------------------------------------------- the pager
// A new pager (every blob allocated, padding filled with dummies, contents
// inside the extents undefined), or null.  Errors: 21200 too large, 21203
// no block shape for the element size or slices < 1; the memory pool's or
// manager's own records.  A stop request gives null without a record.
PG *hCreat_PG(AP *ap, int32_t slices, int32_t rows, int32_t columns, GS_TYPE type, int16_t inMemory);
void Destr_PG(PG *pager);
// Element (column, row, slice 0): 0, or 1 (21201 when outside the pager and
// not inside the pointer pager's window; a block that cannot be locked).
int16_t GetE_PG(PG *pager, int32_t row, int32_t column, void *buffer);
int16_t PutE_PG(PG *pager, int32_t row, int32_t column, const void *buffer);
GS_TYPE sEType_PG(PG *pager);
int32_t lNrows_PG(PG *pager);
int32_t lNcols_PG(PG *pager);
uint64_t ulBlocks_PG(PG *pager);
void GetBlobBlockPG(PG *pager, uint32_t bx, uint32_t by, uint32_t bz, uintptr_t *blob, int16_t *block);
// Makes the block current and answers its address; null when the lock hook
// gives none (the current block then stays as it was).
void *LockDataPG(PG *pager, uint64_t blob, int32_t block, int16_t modified);
void *LockPG(PG *pager, uint32_t bx, uint32_t by, uint32_t bz, int16_t modified);
void *LockBlockPG(PG *pager, uint64_t n, int16_t modified);
// Registers error 21204 from function: block `block` of blob `blob` could
// not be locked.
void PushLockFailedPG(PG *pager, const char *function, uint64_t blob, int32_t block);
// Hands every block of blob b, locked through the hooks themselves (the
// current block stays as it is), to visit(address), then unlocks it
// unmodified.  1 with 21204 from function when a block cannot be locked.
template <typename Visit>
int16_t sVisitBlobPG(PG *pager, uint64_t b, const char *function, Visit &&visit) {
  const uintptr_t blob = pager->blobTable[b];
  for (int16_t k = 0; k < pager->blocksPerBlob; ++k) {
    const void *address = pager->lockHook(pager->hookContext, blob, k);
    if (!address) {
      PushLockFailedPG(pager, function, b, k);
      return 1;
    }
    visit(address);
    pager->unlockHook(pager->hookContext, blob, k, 0);
  }
  return 0;
}

// ---------------------------------------------------------------- runs
// Read/Write X: the column at x, a run along y; Read/Write Y: the row at y,
// a run along x.  count 0 means to the end of the line.  A read sets the
// vector's length to the count; a write takes the first count elements
// (a shorter vector is lengthened with dummies) and cuts a same-type
// vector to count.  Vectors of another type are converted.
int16_t ReadX_PG(PG *pager, int32_t x, int32_t y, int32_t count, VV *vv);
int16_t ReadY_PG(PG *pager, int32_t y, int32_t x, int32_t count, VV *vv);
int16_t WriteX_PG(PG *pager, int32_t x, int32_t y, int32_t count, VV *vv);
int16_t WriteY_PG(PG *pager, int32_t y, int32_t x, int32_t count, VV *vv);
int16_t sReadZY3_PG(PG *pager, int32_t z, int32_t y, int32_t x, int32_t count, VV *vv);
int16_t sWriteZX3_PG(PG *pager, int32_t z, int32_t x, int32_t y, int32_t count, VV *vv);
int16_t sWriteZY3_PG(PG *pager, int32_t z, int32_t y, int32_t x, int32_t count, VV *vv);
// Modes of sWorkPG: one direction and one mover bit.
constexpr int16_t kRead_PG = 0x100;
constexpr int16_t kWrite_PG = 0x200;
constexpr int16_t kZX_PG = 0x01;  // run along y
constexpr int16_t kZY_PG = 0x02;  // run along x
constexpr int16_t kXY_PG = 0x04;  // run along z
constexpr int16_t kYX_PG = 0x08;  // run along z
constexpr int16_t kXZ_PG = 0x10;  // run along y
constexpr int16_t kYZ_PG = 0x20;  // run along x
// One run from (x, y, z): 0, or 1 (21201 when it starts or ends outside the
// pager; vector failures; a block that cannot be locked).
int16_t sWorkPG(PG *pager, int16_t mode, int32_t x, int32_t y, int32_t z, int32_t count, VV *vv);

// ---------------------------------------------------------------- whole pagers
// Copies the source into the destination (21202 when the extents differ);
// 1 on a stop request.  The source's kept stream goes along.
int16_t sCopy_PG(PG *destination, PG *source);
// Every element, padding included, becomes the dummy.
int16_t sDummy_PG(PG *pager);
// Writes the dummy into the padding, between the extents and the blobs'.
int16_t sFillEdgesPG(PG *pager);
// The smallest and largest valid element, each written in the pager's
// element type into its buffer; both get the type's dummy when the pager
// has none.  The type's dummy is no value and a NaN is never an extreme.
// 1 on a stop request (the buffers then hold what was found so far) and
// on a block that cannot be locked (21204).
int16_t sRange_PG(PG *pager, void *minimum, void *maximum);
// A 2-D pager read from its "PG" stream (wrapped in a serial stream or
// bare) at the byte file's position, in memory-manager blobs; null with the
// file back at its position (25301 for a damaged stream).
PG *hCreatS_PG(IBF *bf);

// ---------------------------------------------------------------- pointer pager
struct PPG {
  int32_t windowFirstColumn;
  int32_t windowFirstRow;
  int32_t windowFirstSlice;
  int32_t windowLastColumn;
  int32_t windowLastRow;
  int32_t windowLastSlice;
  int32_t columnStride;
  int32_t rowStride;
  int32_t sliceStride;
  unsigned char *windowAddress;
  AP *ap;
  MP *memoryPool;
  PG *pager;
  int16_t writeFlag;
  uintptr_t lockedBlob;  // kNoBlob_PG when none
  int16_t lockedBlock;   // -1 when none
  void *lockedAddress;
  uint32_t tag;
};

// A pointer pager with an empty window, or null (no record of its own).
PPG *hCreat_PPG(PG *pager, int32_t writeFlag);
void Destr_PPG(PPG *ppg);
// Element (slice, row, column) after moving the window onto its block; null
// with 21201 outside the pager, or null when the block cannot be locked
// (window and lock then stay as they were).
void *pPtrSlow_PPG(PPG *ppg, int32_t slice, int32_t row, int32_t column);
// Element (row, column) of slice 0.  No checks inside the window: callers
// keep row and column inside the pager.
inline void *pPtr_PPG(PPG *ppg, int32_t row, int32_t column) {
  // Slices are never negative, so a window holds slice 0 only when it starts there.
  if (ppg->windowFirstSlice == 0 && column >= ppg->windowFirstColumn && column <= ppg->windowLastColumn && row >= ppg->windowFirstRow &&
      row <= ppg->windowLastRow)
    return ppg->windowAddress + static_cast<intptr_t>(row - ppg->windowFirstRow) * ppg->rowStride +
           static_cast<intptr_t>(column - ppg->windowFirstColumn) * ppg->columnStride;
  return pPtrSlow_PPG(ppg, 0, row, column);
}

// ---------------------------------------------------------------- z-lookup pager
struct ZPG {
  int16_t cellRecorded;
  int16_t cellHasDummy;
  double cellColumn;
  double cellRow;
  double cellZ00;
  double cellZ01;
  double cellDZ0;
  double cellDZ1;
  AP *ap;
  MP *memoryPool;
  PG *pager;
  PPG *pointerPager;
  uint32_t tag;
};

constexpr double kDummyZ_PG = -1.0e32;

ZPG *hCreat_ZPG(PG *pager);
void Destr_ZPG(ZPG *zpg);
// Bilinear value of slice 0 at the fractional (column x, row y); the dummy
// outside the grid, at dummy coordinates and in cells with a dummy corner.
double dSlowGetZ_ZPG(ZPG *zpg, double x, double y);
inline double dGetZ_ZPG(ZPG *zpg, double x, double y) {
  if (zpg->cellRecorded == 1) {
    double dx = x - zpg->cellColumn, dy = y - zpg->cellRow;
    if (dx >= 0.0 && dx < 1.0 && dy >= 0.0 && dy < 1.0) {
      if (zpg->cellHasDummy == 1) return kDummyZ_PG;
      double top = zpg->cellZ00 + zpg->cellDZ0 * dx;
      double bottom = zpg->cellZ01 + zpg->cellDZ1 * dx;
      return top + (bottom - top) * dy;
    }
  }
  return dSlowGetZ_ZPG(zpg, x, y);
}
