// The pager record: block and blob shapes against a python3 script of the
// shape rules, the geometry of whole pagers, the padding after creation,
// the size and shape refusals, the current block and its hooks, element
// access at the true extents, and the two hook sets.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <sstream>
#include <tuple>

#include "gs/gs_types.h"
#include "pg_fixture.h"

namespace {

// The shape rules written out independently: the 2-D candidate search and
// the 3-D rows with their shapes as listed by element count.
constexpr char kShapeScript[] = R"PY(
import math, re
def shape2(size):
    e = (4096 // size) & 0xFFFF
    s = int(math.sqrt(e))
    best = None
    for w in range(s, s + s // 4):
        h = e // w
        if best is None or w * h > best[0] * best[1]:
            best = (w, h)
    return best
listing = """4096: 16x16x16; 2048: 12x13x13; 1365: 7x13x15; 1024: 10x10x10; 819: 9x9x10; 682: 7x8x12;
585: 8x8x9; 512: 8x8x8; 455: 7x8x8; 409: 5x9x9; 372: 5x8x9; 341: 6x7x8; 315: 5x7x9; 292: 6x6x8;
273: 5x6x9; 256: 6x6x7; 240: 5x6x8; 227: 6x6x6; 215: 5x6x7; 204: 5x5x8; 195: 4x6x8; 186: 5x6x6;
178: 5x5x7; 170: 4x6x7; 163, 157, 151: 5x5x6; 146: 4x6x6; 141: 4x5x7; 136, 132, 128: 5x5x5;
124, 120: 4x5x6; 117, 113: 4x4x7; 110: 3x6x6; 107, 105, 102: 4x5x5; 99, 97: 4x4x6; 95, 93, 91: 3x5x6;
89, 87, 85, 83, 81, 80: 4x4x5; 78, 77, 75: 3x5x5; 74, 73 and 71 down to 64: 4x4x4; 63-60: 3x4x5;
59-48: 3x4x4; 47-45: 3x3x5; 44-36: 3x3x4; 35-27: 3x3x3; 26-24: 2x3x4; 23-18: 2x3x3; 17-8: 2x2x2; 7-1: 1x1x1"""
by_e = {}
for entry in listing.replace("\n", " ").split(";"):
    keys, shape = entry.split(":")
    shape = tuple(int(v) for v in shape.strip().split("x"))
    keys = keys.replace(" and ", ", ")
    for key in keys.split(","):
        key = key.strip()
        m = re.match(r"(\d+) down to (\d+)$", key) or re.match(r"(\d+)-(\d+)$", key)
        if m:
            for e in range(int(m.group(2)), int(m.group(1)) + 1):
                by_e[e] = shape
        else:
            by_e[int(key)] = shape
rows = [4096 // n for n in range(1, 73)] + list(range(55, 0, -1))
table = [(e, by_e[e]) for e in rows]
def shape3(size):
    e = 4096 // size
    for key, shape in table:
        if key == e:
            return shape
    return None
blobs = {4: ((2, 2, 1), (2, 2, 1)), 8: ((4, 2, 1), (2, 2, 2)), 16: ((4, 4, 1), (4, 2, 2)),
         32: ((5, 6, 1), (4, 4, 2)), 64: ((8, 8, 1), (4, 4, 4)), 128: ((11, 11, 1), (5, 5, 5))}
for size in range(1, 4100):
    s2 = shape2(size) if size <= 4096 else None
    s3 = shape3(size) if size <= 4096 else None
    print(2, size, *(s2 + (1,) if s2 else (0, 0, 0)))
    print(3, size, *(s3 if s3 else (0, 0, 0)))
for n in range(1, 200):
    b = blobs.get(n)
    print(4, n, *(b[0] + b[1] if b else (0,) * 6))
)PY";

// Runs the shape script and checks each line it prints against the pager. A line is either a kind
// (2 or 3), an element size from 1 to 4099 and a block shape, or kind 4, a block count from 1 to
// 199 and six values: the 2-D blob shape, then the 3-D one. Zeros mean no shape is expected. For
// example, 2-byte elements give e = 2048 and widths 45 to 55, and 51 x 40 = 2040 is the largest
// product, so the block is 51 x 40 x 1.
TEST_F(PagerTest, BlockAndBlobShapesFollowTheRules) {
  std::istringstream lines(Python(kShapeScript));
  int32_t kind = 0, n = 0, checked = 0;
  while (lines >> kind >> n) {
    int32_t want[6] = {};
    int32_t got[6] = {};
    if (kind == 4) {
      for (int32_t &v : want) lines >> v;
      bool known = want[0] != 0;
      // Only the counts listed in the script's blob table (4, 8, 16, 32, 64, 128) have a shape;
      // false asks for the 2-D shape into got[0..2], true for the 3-D one into got[3..5].
      EXPECT_EQ(bBlobShapePG(n, false, got), known) << n;
      EXPECT_EQ(bBlobShapePG(n, true, got + 3), known) << n;
      if (known) {
        for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], want[i]) << "blob of " << n << " blocks, value " << i;
      }
    } else {
      lines >> want[0] >> want[1] >> want[2];
      bool known = want[0] != 0;
      // The script pads a 2-D shape with depth 1. Sizes above 4096 and 2-D sizes whose candidate
      // range is empty (257 gives e = 15, s = 3, range(3, 3)) print zeros and must be refused.
      ASSERT_EQ(bBlockShapePG(n, kind == 3, got), known) << kind << "-D, " << n << " bytes";
      if (known) {
        EXPECT_EQ(got[0], want[0]) << kind << "-D, " << n << " bytes";
        EXPECT_EQ(got[1], want[1]) << kind << "-D, " << n << " bytes";
        EXPECT_EQ(got[2], want[2]) << kind << "-D, " << n << " bytes";
      }
    }
    ++checked;
  }
  // Two lines for each of the 4099 element sizes and one for each of the 199 block counts, so a
  // short script output cannot pass unnoticed.
  EXPECT_EQ(checked, 2 * 4099 + 199);
  // Every element size up to a block finds a 3-D row; 2-D stops at 256.
  int32_t shape[3];
  // In 3-D, a 4096-byte element gives e = 1, whose row is 1 x 1 x 1, so the smallest row still
  // covers it.
  for (int32_t size = 1; size <= 4096; ++size) ASSERT_TRUE(bBlockShapePG(size, true, shape)) << size;
  EXPECT_TRUE(bBlockShapePG(256, false, shape));
  EXPECT_FALSE(bBlockShapePG(257, false, shape));
}

// Expected block dimensions in elements, blob counts along each axis, and the total blocks
// allocated, padding blobs included.
struct Geometry {
  int32_t slices, rows, columns;
  GS_TYPE type;
  int32_t blockW, blockH, blockD, blobsX, blobsY, blobsZ;
  uint64_t blocks;
};

// Each case follows from the shape rules. Floats in 2-D get 32 x 32 blocks and a 4 x 4-block blob
// 128 elements wide, so 129 rows need two blobs down. Doubles in 3-D get 8 x 8 x 8 blocks in a 4 x
// 2 x 2 blob of 32 x 16 x 16, so 33 columns, 17 rows and 17 slices need two blobs each: 8 blobs of
// 16 blocks, 128 in all. A negative type stands for elements of that many bytes: -200 gives e = 20
// and a 4 x 5 block.
TEST_F(PagerTest, GeometryOfWholePagers) {
  const Geometry cases[] = {
      // slices rows columns type: block, blobs, blocks
      {1, 1, 1, kUChar_GS, 64, 64, 1, 1, 1, 1, 16},          // one blob of 16 blocks
      {1, 1, 1, kChar_GS, 64, 64, 1, 1, 1, 1, 16},
      {1, 10, 204, kShort_GS, 51, 40, 1, 1, 1, 1, 16},       // 204 columns: one blob across
      {1, 10, 205, kShort_GS, 51, 40, 1, 2, 1, 1, 32},       // 205: two
      {1, 10, 10, kUShort_GS, 51, 40, 1, 1, 1, 1, 16},
      {2, 1, 1, kUChar_GS, 16, 16, 16, 1, 1, 1, 16},          // 2 slices: 3-D
      {1, 300, 300, kUChar_GS, 64, 64, 1, 2, 2, 1, 64},       // padding blocks count
      {1, 5, 5, static_cast<GS_TYPE>(-200), 4, 5, 1, 1, 1, 1, 16},
      {1, 129, 128, kFloat_GS, 32, 32, 1, 1, 2, 1, 32},
      {1, 100, 100, kLong_GS, 32, 32, 1, 1, 1, 1, 16},
      {1, 100, 100, kULong_GS, 32, 32, 1, 1, 1, 1, 16},
      {1, 93, 89, kDouble_GS, 22, 23, 1, 2, 2, 1, 64},
      {1, 9, 9, kXLong_GS, 22, 23, 1, 1, 1, 1, 16},
      {1, 9, 9, kUXLong_GS, 22, 23, 1, 1, 1, 1, 16},
      {3, 20, 41, kFloat_GS, 10, 10, 10, 2, 1, 1, 32},
      {17, 17, 33, kDouble_GS, 8, 8, 8, 2, 2, 2, 128},
  };
  for (const Geometry &g : cases) {
    PG *pager = Pager(g.slices, g.rows, g.columns, g.type);
    ASSERT_NE(pager, nullptr);
    SCOPED_TRACE(testing::Message() << g.slices << "x" << g.rows << "x" << g.columns << " type " << g.type);
    EXPECT_EQ(pager->blockWidth, g.blockW);
    EXPECT_EQ(pager->blockHeight, g.blockH);
    EXPECT_EQ(pager->blockDepth, g.blockD);
    EXPECT_EQ(pager->blobsX, g.blobsX);
    EXPECT_EQ(pager->blobsY, g.blobsY);
    EXPECT_EQ(pager->blobsZ, g.blobsZ);
    EXPECT_EQ(ulBlocks_PG(pager), g.blocks);
    // Fixed at 16 blocks of 4096 bytes even when a block's elements fill less, as 51 x 40 shorts
    // fill 4080.
    EXPECT_EQ(pager->blobBytes, 65536);
    EXPECT_EQ(pager->blockRowBytes, g.blockW * pager->elementSize);
    EXPECT_EQ(pager->blockSliceBytes, g.blockW * g.blockH * pager->elementSize);
    EXPECT_EQ(pager->blobWidth * pager->blobsX >= g.columns, true);
    EXPECT_EQ(sEType_PG(pager), g.type);
    EXPECT_EQ(lNrows_PG(pager), g.rows);
    EXPECT_EQ(lNcols_PG(pager), g.columns);
    Destr_PG(pager);
  }
  // The 3-D byte blob: 64 x 32 x 32 elements.
  PG *cube = Pager(2, 1, 1, kUChar_GS);
  EXPECT_EQ(cube->blobWidth, 64);
  EXPECT_EQ(cube->blobHeight, 32);
  EXPECT_EQ(cube->blobDepth, 32);
  Destr_PG(cube);
}

// Scans every block of the pager as stored, element by element.
template <typename Visit>
void EveryElement(PG *pager, Visit visit) {
  // Walks the padded extents (blob size times blob count on each axis), not the requested ones. It
  // locks the block holding each element by block coordinates, then steps inside it by slice, row
  // and element bytes. For example, with 64 x 64 byte blocks, x = 70, y = 3 lies in block (1, 0,
  // 0) at byte 3 * 64 + 6 = 198.
  for (int32_t z = 0; z < pager->blobDepth * pager->blobsZ; ++z)
    for (int32_t y = 0; y < pager->blobHeight * pager->blobsY; ++y)
      for (int32_t x = 0; x < pager->blobWidth * pager->blobsX; ++x) {
        auto *block = static_cast<unsigned char *>(
            LockPG(pager, static_cast<uint32_t>(x / pager->blockWidth), static_cast<uint32_t>(y / pager->blockHeight),
                   static_cast<uint32_t>(z / pager->blockDepth), 0));
        ASSERT_NE(block, nullptr);
        visit(x, y, z,
              block + (z % pager->blockDepth) * pager->blockSliceBytes + (y % pager->blockHeight) * pager->blockRowBytes +
                  (x % pager->blockWidth) * pager->elementSize);
      }
}

// Every element beyond the requested columns, rows or slices must hold the type's dummy, or zero
// bytes for a sized type, in memory and otherwise.
TEST_F(PagerTest, CreationFillsThePaddingWithDummies) {
  struct Case {
    int32_t slices, rows, columns;
    GS_TYPE type;
    int16_t inMemory;
  } cases[] = {{1, 1, 1, kUChar_GS, 1},  {1, 100, 100, kUChar_GS, 0}, {1, 37, 205, kShort_GS, 1},
               {2, 3, 5, kFloat_GS, 1},  {1, 30, 30, kDouble_GS, 0},  {1, 4, 3, static_cast<GS_TYPE>(-12), 1}};
  for (const Case &c : cases) {
    PG *pager = Pager(c.slices, c.rows, c.columns, c.type, c.inMemory);
    ASSERT_NE(pager, nullptr);
    int64_t padding = 0, wrong = 0;
    EveryElement(pager, [&](int32_t x, int32_t y, int32_t z, const unsigned char *element) {
      if (x < c.columns && y < c.rows && z < c.slices) return;
      ++padding;
      if (c.type < 0) {
        for (int32_t i = 0; i < -c.type; ++i) wrong += element[i] != 0;
      } else {
        // An element counts as wrong when sCheckDummy_GS returns 0 for it.
        wrong += sCheckDummy_GS(element, c.type) == 0;
      }
    });
    // Every padded position is either a real element or padding. For example, one byte in a 256 x
    // 256 blob leaves 65535 padding elements.
    int64_t all = int64_t{pager->blobWidth} * pager->blobsX * pager->blobHeight * pager->blobsY * pager->blobDepth * pager->blobsZ;
    EXPECT_EQ(padding, all - int64_t{c.columns} * c.rows * c.slices);
    EXPECT_EQ(wrong, 0) << c.rows << "x" << c.columns;
    Destr_PG(pager);
  }
}

// 21203 marks an element size with no block shape or a slice count below one; 21200 marks a grid
// whose blob count is too large.
TEST_F(PagerTest, RequestsWithoutAShapeOrTooLargeAreRefused) {
  struct Case {
    int32_t slices, rows, columns;
    GS_TYPE type;
    int16_t error;
  } cases[] = {
      {1, 2, 2, static_cast<GS_TYPE>(-257), 21203},           // 2-D elements over 256 bytes
      {2, 2, 2, static_cast<GS_TYPE>(-4097), 21203},          // 3-D elements over 4096 bytes
      {0, 2, 2, kFloat_GS, 21203},                            // no slice
      {-3, 2, 2, kFloat_GS, 21203},
      {1, 2147483647, 2147483647, kUChar_GS, 21200},          // 8388608 x 8388608 blobs
      {2147483647, 1000, 1000, kDouble_GS, 21200},
  };
  for (const Case &c : cases) {
    ClearErr_AP(ap_);
    EXPECT_EQ(hCreat_PG(ap_, c.slices, c.rows, c.columns, c.type, 1), nullptr);
    EXPECT_EQ(LastError(), c.error) << c.slices << " " << c.type;
    EXPECT_FALSE(LastMessage().empty());
  }
  ClearErr_AP(ap_);
  EXPECT_EQ(hCreat_PG(ap_, 1, 2147483647, 2147483647, kUChar_GS, 1), nullptr);
  // 2147483647 columns over 256-byte-wide blobs need 8388608 blobs, rounded up; %5 carries the
  // requested extent.
  EXPECT_EQ(LastParm("%1"), "8388608");
  EXPECT_EQ(LastParm("%5"), "2147483647");
  ClearErr_AP(ap_);
  // 3-D elements of 4096 bytes and 2-D ones of 256 bytes still work.
  PG *big = Pager(2, 1, 1, static_cast<GS_TYPE>(-4096));
  ASSERT_NE(big, nullptr);
  // e = 1 leaves room for a single element per block.
  EXPECT_EQ(big->blockElements, 1);
  Destr_PG(big);
  PG *wide = Pager(1, 2, 2, static_cast<GS_TYPE>(-256));
  ASSERT_NE(wide, nullptr);
  // e = 16 and a width range of just 4 give a 4 x 4 block.
  EXPECT_EQ(wide->blockWidth * wide->blockHeight, 16);
  Destr_PG(wide);
}

TEST_F(PagerTest, TheCurrentBlockAccumulatesItsModifiedFlag) {
  PG *pager = Pager(1, 300, 300, kUChar_GS);
  ASSERT_NE(pager, nullptr);
  HookRecorder recorder;
  recorder.Attach(pager);
  // Block 0 of blob 0 is current after creation: locking it again calls
  // nothing.
  void *first = LockDataPG(pager, 0, 0, 1);
  EXPECT_EQ(first, pager->currentAddress);
  EXPECT_TRUE(recorder.events.empty());
  // Locking with 0 does not clear a flag already set, so the flag only accumulates until the block
  // is let go.
  EXPECT_EQ(LockDataPG(pager, 0, 0, 0), first);
  EXPECT_EQ(pager->currentModified, 1);
  // Another block: locked first, then the old one let go with the flag.
  void *other = LockBlockPG(pager, 17, 0);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(recorder.events.size(), 2u);
  EXPECT_EQ(recorder.events[0], (HookEvent{'L', pager->blobTable[1], 1, 0}));
  EXPECT_EQ(recorder.events[1], (HookEvent{'U', pager->blobTable[0], 0, 1}));
  // LockPG maps block coordinates: block (5, 5) lies in blob (1, 1), at
  // (1, 1) inside it.
  recorder.events.clear();
  // Blobs are 4 x 4 blocks and the pager is 2 x 2 blobs, so block (5, 5) is in blob 1 + 1 * 2 = 3,
  // as block 1 + 1 * 4 = 5.
  void *b55 = LockPG(pager, 5, 5, 0, 0);
  ASSERT_NE(b55, nullptr);
  EXPECT_EQ(recorder.events[0], (HookEvent{'L', pager->blobTable[3], 5, 0}));
  uintptr_t blob = 0;
  int16_t block = -1;
  GetBlobBlockPG(pager, 5, 5, 0, &blob, &block);
  EXPECT_EQ(blob, pager->blobTable[3]);
  EXPECT_EQ(block, 5);
  // A lock the hook refuses leaves the current block as it was.
  recorder.events.clear();
  // Zero locks left makes the hook refuse the next lock; -1 below lifts the limit again.
  recorder.locksLeft = 0;
  // The refused lock is not recorded, and no unlock follows it.
  EXPECT_EQ(LockBlockPG(pager, 0, 1), nullptr);
  EXPECT_EQ(pager->currentAddress, b55);
  EXPECT_EQ(pager->currentBlob, 3);
  EXPECT_EQ(pager->currentBlock, 5);
  EXPECT_TRUE(recorder.events.empty());
  recorder.locksLeft = -1;
  // Only the current block is unlocked. It carries the flag of its own lock, which LockPG gave as
  // 0.
  Destr_PG(pager);
  // Destruction: the pointer pager was never used and unlocks nothing; the
  // current block goes with modified 0.
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0].kind, 'U');
  EXPECT_EQ(recorder.events[0].block, 5);
  EXPECT_EQ(recorder.events[0].modified, 0);
}

// Creation leaves blob 0's first block current, so destruction unlocks exactly that block, with
// the modified flag set only if it was written.
TEST_F(PagerTest, DestroyingANewPagerUnlocksItsFirstBlock) {
  for (int16_t written : {0, 1}) {
    PG *pager = Pager(1, 10, 10, kFloat_GS, 0);
    ASSERT_NE(pager, nullptr);
    HookRecorder recorder;
    recorder.Attach(pager);
    if (written) {
      ASSERT_NE(LockDataPG(pager, 0, 0, 1), nullptr);
    }
    uintptr_t first = pager->blobTable[0];
    Destr_PG(pager);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0], (HookEvent{'U', first, 0, written}));
  }
}

TEST_F(PagerTest, ElementsAreCheckedAgainstTheTrueExtents) {
  for (int16_t inMemory : {1, 0}) {
    // Every element holds y * 1000 + x, so each value read back names its own position.
    PG *pager = Pager(1, 100, 100, kFloat_GS, inMemory);
    ASSERT_NE(pager, nullptr);
    for (int32_t y = 0; y < 100; ++y)
      for (int32_t x = 0; x < 100; ++x) {
        float v = static_cast<float>(y * 1000 + x);
        ASSERT_EQ(PutE_PG(pager, y, x, &v), 0);
      }
    float v = 0;
    ASSERT_EQ(GetE_PG(pager, 99, 99, &v), 0);
    EXPECT_EQ(v, 99099.0f);
    ASSERT_EQ(GetE_PG(pager, 37, 64, &v), 0);
    EXPECT_EQ(v, 37064.0f);
    // The window (block 96..127 of row 96..127) covers padding; those
    // positions are refused all the same and the buffer is left alone.
    struct Outside {
      int32_t row, column;
    } outside[] = {{100, 99}, {99, 100}, {127, 127}, {-1, 0}, {0, -1}, {100000, 3}};
    for (const Outside &o : outside) {
      // The read of (99, 99) makes current the 32 x 32 block that also holds (127, 127), so the
      // refusals come from the extent check and not from a failed lock.
      ASSERT_EQ(GetE_PG(pager, 99, 99, &v), 0);
      ClearErr_AP(ap_);
      float kept = 1.5f;
      EXPECT_EQ(GetE_PG(pager, o.row, o.column, &kept), 1);
      EXPECT_EQ(kept, 1.5f);
      EXPECT_EQ(LastError(), 21201);
      // The error reports the column as %1, the row as %2 and the true extent, 100, as %4.
      EXPECT_EQ(LastParm("%1"), std::to_string(o.column));
      EXPECT_EQ(LastParm("%2"), std::to_string(o.row));
      EXPECT_EQ(LastParm("%4"), "100");
      ClearErr_AP(ap_);
      EXPECT_EQ(PutE_PG(pager, o.row, o.column, &kept), 1);
      EXPECT_EQ(LastError(), 21201);
    }
    ClearErr_AP(ap_);
    Destr_PG(pager);
  }
}

// A stop after 0, 1 or 3 checks must end creation with no pager and no error, in both storage
// modes.
TEST_F(PagerTest, AStopWhileAllocatingLeavesNothing) {
  // The pool's destruction at the end of the test reports any block left.
  for (int32_t checks : {0, 1, 3}) {
    StopAfter(checks);
    ClearErr_AP(ap_);
    EXPECT_EQ(hCreat_PG(ap_, 1, 1000, 1000, kUChar_GS, 1), nullptr);
    EXPECT_EQ(sNumErrors_AP(ap_), 0);
    EXPECT_EQ(hCreat_PG(ap_, 1, 1000, 1000, kUChar_GS, 0), nullptr);
  }
  NoStop();
  // With the stop lifted, the same request succeeds, so the refusals above came only from the
  // stop.
  PG *pager = Pager(1, 1000, 1000, kUChar_GS, 0);
  ASSERT_NE(pager, nullptr);
  Destr_PG(pager);
}

// Each broken precondition ends the process with exit code 1 and an assertion message. Death tests
// run in a child process, so the pager created here survives them.
TEST_F(PagerTest, BrokenPreconditionsAreFatal) {
  float v = 0;
  EXPECT_EXIT(hCreat_PG(nullptr, 1, 1, 1, kFloat_GS, 1), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(hCreat_PG(ap_, 1, 0, 1, kFloat_GS, 1), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(hCreat_PG(ap_, 1, 1, 0, kFloat_GS, 1), testing::ExitedWithCode(1), "Assertion Failed");
  // Type code 10 lies just past the codes 0 to 9 that the stream reader accepts.
  EXPECT_EXIT(hCreat_PG(ap_, 1, 1, 1, 10, 1), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(GetE_PG(nullptr, 0, 0, &v), testing::ExitedWithCode(1), "Assertion Failed");
  PG *pager = Pager(1, 4, 4, kFloat_GS);
  ASSERT_NE(pager, nullptr);
  EXPECT_EXIT(GetE_PG(pager, 0, 0, nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  // A single-blob pager has only linear blocks 0 to 15, and only blob 0.
  EXPECT_EXIT(LockBlockPG(pager, 16, 0), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(LockDataPG(pager, 1, 0, 0), testing::ExitedWithCode(1), "Assertion Failed");
  std::array<uint64_t, 64> stranger{};
  // A zero-filled buffer of 512 bytes is not a pager, and destroying it must be caught.
  EXPECT_EXIT(Destr_PG(reinterpret_cast<PG *>(stranger.data())), testing::ExitedWithCode(1), "Assertion Failed");
  Destr_PG(pager);
}

}  // namespace
