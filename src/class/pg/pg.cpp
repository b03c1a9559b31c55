// The pager record: block and blob geometry, the two memory hook sets,
// creation and destruction, the current block and element access.
#include "pg/pg.h"

#include <cmath>
#include <cstring>

#include "ap/ap.h"
#include "ap/ap_services.h"
#include "mm/mm.h"
#include "mp/mp.h"
#include "pg/pg_local.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// ---------------------------------------------------------------- hook sets
// In memory: a blob is a memory-pool block and its handle the block's
// address; nothing needs unlocking or refreshing.
int16_t sAlloc_IMM(void *context, uintptr_t *blob) {
  // The context is the pager itself, so one blob is a single memory-pool block of blobBytes bytes
  // and its address becomes the handle; 1 when the pool gives no block.
  PG *pager = static_cast<PG *>(context);
  void *block = IAlloc_MP(pager->memoryPool, pager->blobBytes, "sAlloc_IMM", __FILE__, __LINE__, 0);
  if (!block) return 1;
  *blob = reinterpret_cast<uintptr_t>(block);
  return 0;
}
void Free_IMM(void *context, uintptr_t blob) {
  Free_MP(static_cast<PG *>(context)->memoryPool, reinterpret_cast<void *>(blob));
}
// Blocks lie back to back in the blob, so block k starts k times 4096 bytes in: block 3 is at byte
// 12288.
void *pLock_IMM(void *, uintptr_t blob, int16_t block) {
  return reinterpret_cast<unsigned char *>(blob) + static_cast<intptr_t>(block) * kBlockBytes_PG;
}
// Plain memory never moves or unloads, so unlocking and refreshing have nothing to do.
void UnLock_IMM(void *, uintptr_t, int16_t, int16_t) {}
void Refresh_IMM(void *, uintptr_t) {}

// The memory manager's blobs; its handles are 32-bit.
int16_t sAllocHook_MM(void *context, uintptr_t *blob) {
  // The manager's 32-bit handle is widened into the pointer-sized blob slot; the other manager
  // hooks narrow it back.
  uint32_t handle = 0;
  if (sAlloc_MM(static_cast<MM *>(context), &handle) != 0) return 1;
  *blob = handle;
  return 0;
}
void FreeHook_MM(void *context, uintptr_t blob) { Free_MM(static_cast<MM *>(context), static_cast<uint32_t>(blob)); }
void *LockHook_MM(void *context, uintptr_t blob, int16_t block) {
  return Lock_MM(static_cast<MM *>(context), static_cast<uint32_t>(blob), block);
}
void UnLockHook_MM(void *context, uintptr_t blob, int16_t block, int16_t modified) {
  UnLock_MM(static_cast<MM *>(context), static_cast<uint32_t>(blob), block, modified);
}
void RefreshHook_MM(void *context, uintptr_t blob) { Refresh_MM(static_cast<MM *>(context), static_cast<uint32_t>(blob)); }

// ---------------------------------------------------------------- 3-D block shapes
// Shapes by the element count e of a block, for runs of e from `low` to
// `high`; only the counts of the row set below have a shape.
struct ShapeRun {
  // A run covers the element counts from low to high inclusive.
  int32_t high, low, width, height, depth;
};
// Searched in order and the first run holding e wins. Example: 512-byte elements give e = 8,
// inside run {17, 8}, so a block is 2 by 2 by 2 elements.
constexpr ShapeRun kShapes3D[] = {
    {4096, 4096, 16, 16, 16}, {2048, 2048, 12, 13, 13}, {1365, 1365, 7, 13, 15}, {1024, 1024, 10, 10, 10},
    {819, 819, 9, 9, 10},     {682, 682, 7, 8, 12},     {585, 585, 8, 8, 9},     {512, 512, 8, 8, 8},
    {455, 455, 7, 8, 8},      {409, 409, 5, 9, 9},      {372, 372, 5, 8, 9},     {341, 341, 6, 7, 8},
    {315, 315, 5, 7, 9},      {292, 292, 6, 6, 8},      {273, 273, 5, 6, 9},     {256, 256, 6, 6, 7},
    {240, 240, 5, 6, 8},      {227, 227, 6, 6, 6},      {215, 215, 5, 6, 7},     {204, 204, 5, 5, 8},
    {195, 195, 4, 6, 8},      {186, 186, 5, 6, 6},      {178, 178, 5, 5, 7},     {170, 170, 4, 6, 7},
    {163, 151, 5, 5, 6},      {146, 146, 4, 6, 6},      {141, 141, 4, 5, 7},     {136, 128, 5, 5, 5},
    {124, 120, 4, 5, 6},      {117, 113, 4, 4, 7},      {110, 110, 3, 6, 6},     {107, 102, 4, 5, 5},
    {99, 97, 4, 4, 6},        {95, 91, 3, 5, 6},        {89, 80, 4, 4, 5},       {78, 75, 3, 5, 5},
    {74, 64, 4, 4, 4},        {63, 60, 3, 4, 5},        {59, 48, 3, 4, 4},       {47, 45, 3, 3, 5},
    {44, 36, 3, 3, 4},        {35, 27, 3, 3, 3},        {26, 24, 2, 3, 4},       {23, 18, 2, 3, 3},
    {17, 8, 2, 2, 2},         {7, 1, 1, 1, 1},
};

// The table's rows are e = 4096 / n for the element sizes n of 1 to 72, and
// every e from 55 down to 1.
bool bIsShapeRow(int32_t e) {
  // Element counts above 55 pass only when some size n from 1 to 72 gives exactly e. For example,
  // e = 100 fails, because 4096 / 40 is 102 and 4096 / 41 is 99.
  if (e >= 1 && e <= 55) return true;
  for (int32_t n = 1; n <= 72; ++n)
    if (kBlockBytes_PG / n == e) return true;
  return false;
}

// Registers 21200 with the blob counts per axis, the computed q and the 2147483647 limit it
// exceeded.
void PushSizeError(AP *ap, const PG &plan, double q) {
  RegistErr_AP(ap, 21200, "hCreat_PG");
  SetParmX_AP(ap, "%1", plan.blobsX);
  SetParmX_AP(ap, "%2", plan.blobsY);
  SetParmX_AP(ap, "%3", plan.blobsZ);
  SetParmR_AP(ap, "%4", q);
  SetParmL_AP(ap, "%5", 2147483647);
}

// Releases everything creation made: destruction lets the pointer pager go
// first, a failed creation the current block.
void Release(PG *pager, bool pointerPagerFirst = false) {
  // On destruction the pointer pager goes first, while the blobs and hooks it locked through still
  // exist.
  if (pointerPagerFirst && pager->pointerPager) {
    Destr_PPG(pager->pointerPager);
    pager->pointerPager = nullptr;
  }
  // The current block is unlocked only when one was locked; a creation that failed before locking
  // block 0 skips this.
  if (pager->currentAddress && pager->blobTable)
    pager->unlockHook(pager->hookContext, pager->blobTable[pager->currentBlob],
                      static_cast<int16_t>(pager->currentBlock), pager->currentModified);
  if (pager->pointerPager) Destr_PPG(pager->pointerPager);
  if (pager->blobTable) {
    // Entries still kNoBlob_PG are skipped, so a creation that stopped midway frees only the blobs
    // it got.
    for (uint64_t i = 0; i < pager->blobCount; ++i)
      if (pager->blobTable[i] != kNoBlob_PG) pager->freeHook(pager->hookContext, pager->blobTable[i]);
    Free_MP(pager->memoryPool, pager->blobTable);
  }
  if (pager->keptStream) Destr_SR(pager->keptStream);
  // The tag is cleared before the record goes back to the pool.
  pager->tag = 0;
  Free_MP(pager->memoryPool, pager);
}

}  // namespace

// The hook set is recognised by comparing function addresses with the ones hCreat_PG installs.
bool bPlainMemoryPG(const PG *pager) { return pager->lockHook == pLock_IMM && pager->unlockHook == UnLock_IMM; }

bool bManagerBlobsPG(const PG *pager) {
  return pager->lockHook == LockHook_MM && pager->unlockHook == UnLockHook_MM;
}

// Uses the 2-D columns with depth 1, or the 3-D columns. A blob need not use all its blocks: 32
// blocks give 5 by 6 = 30 in 2-D, and 128 give 11 by 11 = 121.
bool bBlobShapePG(int32_t blocks, bool threeD, int32_t shape[3]) {
  struct Row {
    int32_t blocks, x2, y2, x3, y3, z3;
  };
  static constexpr Row kRows[] = {{4, 2, 2, 2, 2, 1},   {8, 4, 2, 2, 2, 2},   {16, 4, 4, 4, 2, 2},
                                  {32, 5, 6, 4, 4, 2},  {64, 8, 8, 4, 4, 4},  {128, 11, 11, 5, 5, 5}};
  for (const Row &row : kRows) {
    if (row.blocks != blocks) continue;
    shape[0] = threeD ? row.x3 : row.x2;
    shape[1] = threeD ? row.y3 : row.y2;
    shape[2] = threeD ? row.z3 : 1;
    return true;
  }
  return false;
}

bool bBlockShapePG(int32_t elementSize, bool threeD, int32_t shape[3]) {
  if (elementSize < 1 || elementSize > kBlockBytes_PG) return false;
  // e is how many elements fit in one block; elementSize 1 gives 4096, which still fits the 16-bit
  // cast.
  auto e = static_cast<int32_t>(static_cast<uint16_t>(kBlockBytes_PG / elementSize));
  if (threeD) {
    if (!bIsShapeRow(e)) return false;
    for (const ShapeRun &run : kShapes3D) {
      if (e < run.low || e > run.high) continue;
      shape[0] = run.width;
      shape[1] = run.height;
      shape[2] = run.depth;
      return true;
    }
    return false;
  }
  // The candidate widths s .. s + s/4 - 1 around the square root; the
  // largest area wins, the narrowest on a tie.
  auto s = static_cast<int32_t>(std::sqrt(static_cast<double>(e)));
  int32_t bestWidth = 0, bestHeight = 0;
  for (int32_t w = s; w < s + s / 4; ++w) {
    int32_t h = e / w;
    if (w * h > bestWidth * bestHeight) {
      bestWidth = w;
      bestHeight = h;
    }
  }
  if (bestWidth == 0) return false;
  shape[0] = bestWidth;
  shape[1] = bestHeight;
  shape[2] = 1;
  return true;
}

int16_t sPlanPG(PG *p, double *q) {
  *q = 0.0;
  if (p->slices < 1 || p->rows < 1 || p->columns < 1) return 1;
  // Any slice count other than 1 takes the 3-D shapes.
  bool threeD = p->slices != 1;
  int32_t blob[3], block[3];
  if (!bBlobShapePG(p->blobBytes / kBlockBytes_PG, threeD, blob)) return 1;
  if (!bBlockShapePG(p->elementSize, threeD, block)) return 1;
  p->blobBlocksX = blob[0];
  p->blobBlocksY = blob[1];
  p->blobBlocksZ = blob[2];
  p->blockWidth = block[0];
  p->blockHeight = block[1];
  p->blockDepth = block[2];
  p->blobWidth = p->blockWidth * p->blobBlocksX;
  p->blobHeight = p->blockHeight * p->blobBlocksY;
  p->blobDepth = p->blockDepth * p->blobBlocksZ;
  // Ceiling division. Example: 8-byte elements in 32-block blobs have blobWidth 22 by 5 = 110, so
  // 1000 columns need 10 blobs, and the last 100 columns are padding.
  auto up = [](int64_t n, int64_t d) { return static_cast<int32_t>((n + d - 1) / d); };
  p->blobsX = up(p->columns, p->blobWidth);
  p->blobsY = up(p->rows, p->blobHeight);
  p->blobsZ = up(p->slices, p->blobDepth);
  p->blobsPerLayer = int64_t{p->blobsX} * p->blobsY;
  p->blobBlocksPerLayer = p->blobBlocksX * p->blobBlocksY;
  p->blockRowBytes = p->blockWidth * p->elementSize;
  p->blockSliceBytes = p->blockWidth * p->blockHeight * p->elementSize;
  p->blockSliceElements = p->blockWidth * p->blockHeight;
  p->blockElements = p->blockSliceElements * p->blockDepth;
  p->blocksPerBlob = p->blobBlocksX * p->blobBlocksY * p->blobBlocksZ;
  *q = static_cast<double>(static_cast<uint32_t>(p->blobsX)) * static_cast<uint32_t>(p->blobsY) *
       static_cast<uint32_t>(p->blobsZ) * 4.0;
  // The blob table is one memory-pool block of pointer-sized handles.
  if (*q > 2147483647.0 || *q / 4.0 * sizeof(uintptr_t) > 2147483647.0) return 2;
  p->blobCount = static_cast<uint64_t>(p->blobsX) * static_cast<uint64_t>(p->blobsY) * static_cast<uint64_t>(p->blobsZ);
  p->blockCount = p->blobCount * static_cast<uint64_t>(p->blocksPerBlob);
  return 0;
}

PG *hCreat_PG(AP *ap, int32_t slices, int32_t rows, int32_t columns, GS_TYPE type, int16_t inMemory) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  // type must be one of the element types up to 9.
  Assert_SYS(rows > 0 && columns > 0 && type <= 9);
  // The trace level at entry identifies this call's progress bar and stop checks.
  const int32_t level = BasicTraceFrame<false>::lTop();
  MP *pool = hGethMP_AP(ap);
  MM *mm = hGethMM_AP(ap);
  // Planning happens in a stack record, so a rejected plan allocates nothing and registers its own
  // error here.
  PG plan{};
  plan.columns = columns;
  plan.rows = rows;
  plan.slices = slices;
  plan.elementType = type;
  plan.elementSize = lElementSize_GS(type);
  plan.blobBytes = static_cast<int32_t>(ulBlobSize_MM(mm));
  double q = 0.0;
  int16_t planned = sPlanPG(&plan, &q);
  if (planned == 1) {
    RegistErr_AP(ap, 21203, "hCreat_PG");
    SetParmL_AP(ap, "%1", slices);
    SetParmL_AP(ap, "%2", plan.elementSize);
    return nullptr;
  }
  if (planned == 2) {
    PushSizeError(ap, plan, q);
    return nullptr;
  }
  // The pool block receives a copy of the finished plan, and the runtime fields are set after it.
  auto *pager = static_cast<PG *>(IAlloc_MP(pool, sizeof(PG), "hCreat_PG", __FILE__, __LINE__, 0));
  if (!pager) return nullptr;
  *pager = plan;
  pager->tag = kTag_PG;
  pager->ap = ap;
  pager->memoryPool = pool;
  pager->memoryManager = mm;
  pager->inMemory = inMemory ? 1 : 0;
  if (pager->inMemory) {
    pager->allocHook = sAlloc_IMM;
    pager->freeHook = Free_IMM;
    pager->lockHook = pLock_IMM;
    pager->unlockHook = UnLock_IMM;
    pager->refreshHook = Refresh_IMM;
    // The in-memory hooks need the pager, for its pool and blobBytes; the manager hooks need only
    // the manager.
    pager->hookContext = pager;
  } else {
    pager->allocHook = sAllocHook_MM;
    pager->freeHook = FreeHook_MM;
    pager->lockHook = LockHook_MM;
    pager->unlockHook = UnLockHook_MM;
    pager->refreshHook = RefreshHook_MM;
    pager->hookContext = mm;
  }
  // The byte count fits int32 because sPlanPG rejected larger tables.
  pager->blobTable = static_cast<uintptr_t *>(IAlloc_MP(pool, static_cast<int32_t>(pager->blobCount * sizeof(uintptr_t)),
                                                        "hCreat_PG", __FILE__, __LINE__, 0));
  if (!pager->blobTable) {
    Release(pager);
    return nullptr;
  }
  // Every entry starts as kNoBlob_PG so Release can tell allocated blobs from the rest at any
  // point of failure.
  for (uint64_t i = 0; i < pager->blobCount; ++i) pager->blobTable[i] = kNoBlob_PG;

  ProgName_AP(ap, level, "Allocating Pager...", 1);
  for (uint64_t i = 0; i < pager->blobCount; ++i) {
    // A stop request is checked before each blob. It ends creation with null and no record of its
    // own.
    bool failed = bCheckStop_AP(ap, level) != 0;
    if (!failed) {
      ProgUpdateXL_AP(ap, level, static_cast<int64_t>(i), static_cast<int64_t>(pager->blobCount));
      failed = pager->allocHook(pager->hookContext, &pager->blobTable[i]) != 0;
    }
    if (failed) {
      // The entry is reset because a failed hook may have written it, and Release must not free
      // it.
      pager->blobTable[i] = kNoBlob_PG;
      Release(pager);
      return nullptr;
    }
  }
  ProgUpdate_AP(ap, level, 100);

  // Block 0 of blob 0 is locked as the current block, so LockDataPG always has a current block to
  // unlock.
  pager->currentBlob = 0;
  pager->currentBlock = 0;
  pager->currentModified = 0;
  pager->currentAddress = pager->lockHook(pager->hookContext, pager->blobTable[0], 0);
  if (!pager->currentAddress) {
    Release(pager);
    return nullptr;
  }
  // The pointer pager is made in write mode, then sFillEdgesPG writes dummies into the padding
  // between the extents and the blobs' edges.
  pager->pointerPager = hCreat_PPG(pager, 1);
  if (!pager->pointerPager || sFillEdgesPG(pager) != 0) {
    Release(pager);
    return nullptr;
  }
  return pager;
}

void Destr_PG(PG *pager) {
  TRACE_FRAME();
  AssertTag_SYS(pager, kTag_PG);
  Release(pager, true);
}

int16_t GetE_PG(PG *pager, int32_t row, int32_t column, void *buffer) {
  TRACE_FRAME();
  AssertTag_SYS(pager, kTag_PG);
  Assert_SYS(buffer != nullptr);
  // The pointer pager's window may cover padding beyond the true extents;
  // those positions are refused here all the same.
  if (row < 0 || column < 0 || row >= pager->rows || column >= pager->columns) {
    PushBeyondPG(pager, "GetE_PG", column, row, 0);
    return 1;
  }
  void *element = pPtr_PPG(pager->pointerPager, row, column);
  // Null means the block could not be locked; the pointer pager has then left its record.
  if (!element) return 1;
  std::memcpy(buffer, element, static_cast<size_t>(pager->elementSize));
  return 0;
}

int16_t PutE_PG(PG *pager, int32_t row, int32_t column, const void *buffer) {
  TRACE_FRAME();
  AssertTag_SYS(pager, kTag_PG);
  Assert_SYS(buffer != nullptr);
  if (row < 0 || column < 0 || row >= pager->rows || column >= pager->columns) {
    PushBeyondPG(pager, "PutE_PG", column, row, 0);
    return 1;
  }
  void *element = pPtr_PPG(pager->pointerPager, row, column);
  if (!element) return 1;
  std::memcpy(element, buffer, static_cast<size_t>(pager->elementSize));
  return 0;
}

GS_TYPE sEType_PG(PG *pager) {
  AssertTag_SYS(pager, kTag_PG);
  return pager->elementType;
}
int32_t lNrows_PG(PG *pager) {
  AssertTag_SYS(pager, kTag_PG);
  return pager->rows;
}
int32_t lNcols_PG(PG *pager) {
  AssertTag_SYS(pager, kTag_PG);
  return pager->columns;
}
uint64_t ulBlocks_PG(PG *pager) {
  AssertTag_SYS(pager, kTag_PG);
  return pager->blockCount;
}

void GetBlobBlockPG(PG *pager, uint32_t bx, uint32_t by, uint32_t bz, uintptr_t *blob, int16_t *block) {
  AssertTag_SYS(pager, kTag_PG);
  const uint32_t bbx = static_cast<uint32_t>(pager->blobBlocksX), bby = static_cast<uint32_t>(pager->blobBlocksY),
                 bbz = static_cast<uint32_t>(pager->blobBlocksZ);
  // Blobs are numbered slice layer by layer, then row by row. Example: 5 by 6 blocks per blob and
  // blobsX 10 put block (12, 7, 0) in blob 1 times 10 plus 2 = 12, as block 1 times 5 plus 2 = 7.
  uint64_t b = uint64_t{bz / bbz} * static_cast<uint64_t>(pager->blobsPerLayer) +
               uint64_t{by / bby} * static_cast<uint32_t>(pager->blobsX) + bx / bbx;
  uint32_t k = (bz % bbz) * static_cast<uint32_t>(pager->blobBlocksPerLayer) + (by % bby) * bbx + bx % bbx;
  *blob = pager->blobTable[b];
  *block = static_cast<int16_t>(k);
}

void *LockDataPG(PG *pager, uint64_t blob, int32_t block, int16_t modified) {
  Assert_SYS(blob < pager->blobCount && block >= 0 && block < pager->blocksPerBlob);
  // A repeat lock of the current block ORs in the modified flag, so a write is remembered until
  // the block is finally unlocked.
  if (static_cast<int64_t>(blob) == pager->currentBlob && block == pager->currentBlock) {
    pager->currentModified = static_cast<int16_t>(pager->currentModified | modified);
    return pager->currentAddress;
  }
  // The new block is locked before the old one is let go, so that a block
  // locked elsewhere too is never unloaded in between.
  void *address = pager->lockHook(pager->hookContext, pager->blobTable[blob], static_cast<int16_t>(block));
  // On failure the old block stays current and locked.
  if (!address) return nullptr;
  pager->unlockHook(pager->hookContext, pager->blobTable[pager->currentBlob], static_cast<int16_t>(pager->currentBlock),
                    pager->currentModified);
  pager->currentAddress = address;
  pager->currentBlob = static_cast<int64_t>(blob);
  pager->currentBlock = block;
  pager->currentModified = modified;
  return address;
}

void *LockPG(PG *pager, uint32_t bx, uint32_t by, uint32_t bz, int16_t modified) {
  AssertTag_SYS(pager, kTag_PG);
  const uint32_t bbx = static_cast<uint32_t>(pager->blobBlocksX), bby = static_cast<uint32_t>(pager->blobBlocksY),
                 bbz = static_cast<uint32_t>(pager->blobBlocksZ);
  // Same arithmetic as GetBlobBlockPG, then the lock goes through LockDataPG so the current block
  // changes.
  uint64_t b = uint64_t{bz / bbz} * static_cast<uint64_t>(pager->blobsPerLayer) +
               uint64_t{by / bby} * static_cast<uint32_t>(pager->blobsX) + bx / bbx;
  uint32_t k = (bz % bbz) * static_cast<uint32_t>(pager->blobBlocksPerLayer) + (by % bby) * bbx + bx % bbx;
  return LockDataPG(pager, b, static_cast<int32_t>(k), modified);
}

void PushLockFailedPG(PG *pager, const char *function, uint64_t blob, int32_t block) {
  // The record's parameters are the block (%1) and the blob index (%2).
  RegistErr_AP(pager->ap, 21204, function);
  SetParmL_AP(pager->ap, "%1", block);
  SetParmX_AP(pager->ap, "%2", static_cast<int64_t>(blob));
}

void *LockBlockPG(PG *pager, uint64_t n, int16_t modified) {
  Assert_SYS(n < pager->blockCount);
  const auto per = static_cast<uint64_t>(pager->blocksPerBlob);
  // Blocks are numbered blob by blob. Example: with 30 blocks per blob, block 67 is block 7 of
  // blob 2.
  return LockDataPG(pager, n / per, static_cast<int32_t>(n % per), modified);
}
