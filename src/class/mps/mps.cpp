// Small-block pool: first fit over the blocks in the order they were made.
#include "mps/mps.h"

#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

struct Block {
  int32_t left;  // bytes left
  char *start;
  char *next;  // next free address
};

}  // namespace

struct MPS {
  MP *mp;
  int32_t blockSize;
  int32_t count;
  Block *blocks;
  // Bytes left per block kept in a max-tree over the block indices (leaves
  // from index `leaves`, -1 where no block is), so that the first block
  // with room is found without walking every block.
  int32_t *tree;
  int32_t leaves;
  uint32_t tag;
};

namespace {

void AssertMPS(const MPS *mps) { AssertTag_SYS(mps, kTag_MPS); }

// Sizes are rounded up to the piece alignment; a request so large that the
// rounding would overflow is refused.
int32_t Rounded(int32_t size) {
  return static_cast<int32_t>((static_cast<int64_t>(size) + kAlign_MPS - 1) & ~int64_t{kAlign_MPS - 1});
}

void SetLeft(MPS *mps, int32_t i, int32_t left) {
  int32_t node = mps->leaves + i;
  mps->tree[node] = left;
  for (node /= 2; node >= 1; node /= 2) {
    int32_t a = mps->tree[2 * node], b = mps->tree[2 * node + 1];
    mps->tree[node] = a > b ? a : b;
  }
}

// The first block with at least size bytes left, or -1.
int32_t FirstFit(const MPS *mps, int32_t size) {
  if (mps->count == 0 || mps->tree[1] < size) return -1;
  int32_t node = 1;
  while (node < mps->leaves) node = mps->tree[2 * node] >= size ? 2 * node : 2 * node + 1;
  return node - mps->leaves;
}

// Makes room in the block table and the tree for one more block (both grow
// by doubling); 1 when the pool refuses, with nothing changed.
int16_t Grow(MPS *mps) {
  if (mps->count < mps->leaves) return 0;
  int32_t leaves = mps->leaves ? mps->leaves * 2 : 1;
  if (leaves > (1 << 26)) return 1;
  auto *tree = static_cast<int32_t *>(
      IAlloc_MP(mps->mp, static_cast<int32_t>(sizeof(int32_t)) * 2 * leaves, "pAlloc_MPS", __FILE__, __LINE__, 0));
  if (!tree) return 1;
  if (!mps->blocks) {
    mps->blocks = static_cast<Block *>(IAlloc_MP(mps->mp, static_cast<int32_t>(sizeof(Block)) * leaves,
                                                 "pAlloc_MPS", __FILE__, __LINE__, 0));
    if (!mps->blocks) {
      Free_MP(mps->mp, tree);
      return 1;
    }
  } else {
    void *grown = mps->blocks;
    if (IRealloc_MP(mps->mp, &grown, static_cast<int32_t>(sizeof(Block)) * leaves, 0) != 0) {
      Free_MP(mps->mp, tree);
      return 1;
    }
    mps->blocks = static_cast<Block *>(grown);
  }
  for (int32_t i = 0; i < 2 * leaves; ++i) tree[i] = -1;
  if (mps->tree) Free_MP(mps->mp, mps->tree);
  mps->tree = tree;
  mps->leaves = leaves;
  for (int32_t i = 0; i < mps->count; ++i) SetLeft(mps, i, mps->blocks[i].left);
  return 0;
}

}  // namespace

MPS *hCreat_MPS(MP *pool, int32_t blockSize) {
  TRACE_FRAME();
  Assert_SYS(pool != nullptr && blockSize >= 0);
  auto *mps = static_cast<MPS *>(IAlloc_MP(pool, sizeof(MPS), "hCreat_MPS", __FILE__, __LINE__, 0));
  if (!mps) return nullptr;
  mps->mp = pool;
  mps->blockSize = Rounded(blockSize == 0 ? kDefaultBlock_MPS : blockSize);
  mps->count = 0;
  mps->blocks = nullptr;
  mps->tree = nullptr;
  mps->leaves = 0;
  mps->tag = kTag_MPS;
  return mps;
}

void *pAlloc_MPS(MPS *mps, int32_t size) {
  TRACE_FRAME();
  AssertMPS(mps);
  Assert_SYS(size >= 0 && size <= 0x7FFFFFFF - kAlign_MPS);
  size = Rounded(size);
  int32_t fit = FirstFit(mps, size);
  if (fit >= 0) {
    Block &block = mps->blocks[fit];
    char *piece = block.next;
    if (size > 0) {
      block.next += size;
      block.left -= size;
      SetLeft(mps, fit, block.left);
    }
    return piece;
  }
  int32_t bytes = size > mps->blockSize ? size : mps->blockSize;
  auto *start = static_cast<char *>(IAlloc_MP(mps->mp, bytes, "pAlloc_MPS", __FILE__, __LINE__, kBucket_MP));
  if (!start) return nullptr;
  if (Grow(mps) != 0) {
    Free_MP(mps->mp, start);
    return nullptr;
  }
  Block &block = mps->blocks[mps->count++];
  block.left = bytes - size;
  block.start = start;
  block.next = start + size;
  SetLeft(mps, mps->count - 1, block.left);
  return start;
}

void Destr_MPS(MPS *mps) {
  TRACE_FRAME();
  AssertMPS(mps);
  for (int32_t i = 0; i < mps->count; ++i) Free_MP(mps->mp, mps->blocks[i].start);
  if (mps->blocks) Free_MP(mps->mp, mps->blocks);
  if (mps->tree) Free_MP(mps->mp, mps->tree);
  mps->tag = 0;
  Free_MP(mps->mp, mps);
}
