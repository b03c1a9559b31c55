#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pool_fixture.h"

namespace {

bool AllBytesAre(const void *data, int32_t from, int32_t to, unsigned char value) {
  const auto *bytes = static_cast<const unsigned char *>(data);
  for (int32_t i = from; i < to; ++i)
    if (bytes[i] != value) return false;
  return true;
}

TEST_F(PoolTest, ZeroBytesGiveAnEightByteArea) {
  void *block = Alloc(0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(lSize_MP(pool_, block), 0);
  EXPECT_TRUE(AllBytesAre(block, 0, 8, 0xCC));
  // The whole area belongs to the block: resizing within it stays in place.
  void *moved = block;
  EXPECT_EQ(IRealloc_MP(pool_, &moved, 8, 0), 0);
  EXPECT_EQ(moved, block);
  Free_MP(pool_, block);
  EXPECT_EQ(lSize_MP(pool_, nullptr), 0);
}

TEST_F(PoolTest, BlocksAreAlignedAndFilled) {
  for (int32_t size : {1, 5, 8, 13, 16, 100, 1000, 4096, 5000, 65536, 70001}) {
    auto *block = static_cast<unsigned char *>(Alloc(size));
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
    EXPECT_EQ(lSize_MP(pool_, block), size);
    EXPECT_TRUE(AllBytesAre(block, 0, (size + 7) / 8 * 8, 0xCC)) << size;
    std::memset(block, 0x5A, static_cast<size_t>(size));
    Free_MP(pool_, block);
  }
}

// A block asked for without the fill keeps whatever its memory held (here a
// bucket block's earlier bytes) up to its size, while the rounded tail past
// the size is still filled and checked; blocks of up to 2 KiB come filled
// from their caches whatever the flag.
TEST_F(PoolTest, UnfilledBlocksKeepTheirBytesButNotTheirTail) {
  struct Case {
    int32_t size, flags, area;
  };
  for (const Case &c : {Case{65536, 0, 65536}, Case{5001, kBucket_MP, 8192}, Case{4096, 0, 4096}}) {
    auto *first = static_cast<unsigned char *>(Alloc(c.size, c.flags));
    ASSERT_NE(first, nullptr) << c.size;
    std::memset(first, 0x5A, static_cast<size_t>(c.size));
    Free_MP(pool_, first);
    auto *again = static_cast<unsigned char *>(Alloc(c.size, c.flags | kNoFill_MP));
    ASSERT_EQ(again, first) << c.size;
    EXPECT_TRUE(AllBytesAre(again, 0, c.size, 0x5A)) << c.size;
    EXPECT_TRUE(AllBytesAre(again, c.size, c.area, 0xCC)) << c.size;
    Free_MP(pool_, again);
  }
  for (int32_t size : {1, 100, 2048}) {
    auto *block = static_cast<unsigned char *>(Alloc(size, kNoFill_MP));
    ASSERT_NE(block, nullptr) << size;
    EXPECT_TRUE(AllBytesAre(block, 0, (size + 7) / 8 * 8, 0xCC)) << size;
    Free_MP(pool_, block);
  }
}

// Small blocks of one size fill several spans; once they are freed, as
// many blocks again take no more spans (64 KiB regions) than the first
// ones did, and every block comes filled, with its own guards.
TEST_F(PoolTest, FreedSmallBlocksAreReusedAcrossSpans) {
  auto regions = [](const std::vector<void *> &blocks) {
    std::set<uintptr_t> spans;
    for (void *block : blocks) spans.insert(reinterpret_cast<uintptr_t>(block) >> 16);
    return spans.size();
  };
  for (int32_t size : {1, 24, 1024}) {
    SCOPED_TRACE(size);
    std::vector<void *> blocks;
    for (int i = 0; i < 3000; ++i) {
      auto *block = static_cast<unsigned char *>(Alloc(size));
      ASSERT_NE(block, nullptr);
      std::memset(block, i & 0xFF, static_cast<size_t>(size));
      blocks.push_back(block);
    }
    std::set<void *> first(blocks.begin(), blocks.end());
    EXPECT_EQ(first.size(), blocks.size());
    const size_t firstRegions = regions(blocks);
    for (void *block : blocks) Free_MP(pool_, block);
    for (void *&block : blocks) {
      block = Alloc(size);
      EXPECT_TRUE(AllBytesAre(block, 0, (size + 7) / 8 * 8, 0xCC));
    }
    EXPECT_EQ(std::set<void *>(blocks.begin(), blocks.end()).size(), blocks.size());
    EXPECT_LE(regions(blocks), firstRegions);
    for (void *block : blocks) Free_MP(pool_, block);
  }
}

// Heap blocks (neither small nor bucket-sized) taken back in an order
// unlike that of their allocation: every one still live is found by its
// address (a resize in place), and every one freed is gone.
TEST_F(PoolTest, HeapBlocksFreedInAnyOrderStayKnown) {
  constexpr int kBlocks = 3000;
  std::vector<void *> blocks;
  for (int i = 0; i < kBlocks; ++i) {
    void *block = Alloc(2056 + (i * 37) % 1900);
    ASSERT_NE(block, nullptr);
    blocks.push_back(block);
  }
  std::vector<bool> freed(kBlocks, false);
  for (int i = 0; i < kBlocks; i += 3) {
    const int k = (i * 7919) % kBlocks;
    if (freed[k]) continue;
    Free_MP(pool_, blocks[k]);
    freed[k] = true;
  }
  for (int i = 0; i < kBlocks; ++i) {
    if (freed[i]) continue;
    void *block = blocks[i];
    const int32_t size = lSize_MP(pool_, block);
    ASSERT_EQ(IRealloc_MP(pool_, &block, size, 0), 0) << i;
    EXPECT_EQ(block, blocks[i]) << i;
    Free_MP(pool_, block);
  }
}

TEST_F(PoolTest, SizeLimitsAndErrors) {
  struct Case {
    int32_t size;
    int32_t flags;
    int16_t error;  // 0: the allocation succeeds
  } cases[] = {
      {-1, 0, 20080},
      {-2147483647 - 1, 0, 20080},
      {16777209, kNoLarge_MP, 20051},
      {16777208, kNoLarge_MP, 0},
      {167772145, 0, 20051},
      {2147483647, 0, 20051},
      {167772144, 0, 0},
  };
  for (const Case &c : cases) {
    ClearErr_AP(TestAP());
    void *block = Alloc(c.size, c.flags);
    EXPECT_EQ(CheckErr_AP(TestAP()), c.error) << c.size;
    if (c.error) {
      EXPECT_EQ(block, nullptr) << c.size;
    } else {
      ASSERT_NE(block, nullptr) << c.size;
      EXPECT_EQ(lSize_MP(pool_, block), c.size);
      Free_MP(pool_, block);
    }
  }
}

// Released blocks of the bucket sizes wait in their bucket and come back to
// the next request of that size, with a new allocation number.
TEST_F(PoolTest, ReleasedBucketSizedBlockIsReused) {
  int32_t round = 0;
  for (int32_t size : {4096, 8192, 16384, 32768, 65536}) {
    // Each round takes three allocation numbers: the block, the bucket's
    // stack made by the first release into the bucket, and the block again.
    const int32_t number = 3 * ++round;
    void *first = Alloc(size);
    ASSERT_NE(first, nullptr);
    static_cast<unsigned char *>(first)[size - 1] = 1;
    Free_MP(pool_, first);
    void *again = Alloc(size, 0, "Again");
    EXPECT_EQ(again, first) << size;
    EXPECT_EQ(lSize_MP(pool_, again), size);
    EXPECT_TRUE(AllBytesAre(again, 0, size, 0xCC)) << size;
    std::string dump = DumpText();
    EXPECT_NE(dump.find("\tAgain \tLine: 1 [" + ReportedAddress(again) + "] size " +
                        std::to_string(size) + " thread 0 alloc# " + std::to_string(number) +
                        "\r\n"),
              std::string::npos)
        << dump;
    Free_MP(pool_, again);
  }
}

TEST_F(PoolTest, BucketBlockIsReusedOnAnotherThread) {
  void *first = Alloc(8192);
  Free_MP(pool_, first);
  void *other = nullptr;
  PlatformThread thread([&] { other = IAlloc_MP(pool_, 8192, "Worker", "w.cpp", 2, 0); });
  thread.Join();
  EXPECT_EQ(other, first);
  Free_MP(pool_, other);
}

TEST_F(PoolTest, BucketFlagRoundsUpToTheBucketSize) {
  void *block = Alloc(5000, kBucket_MP);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(lSize_MP(pool_, block), 5000);
  EXPECT_TRUE(AllBytesAre(block, 0, 8192, 0xCC));
  // The data area is 8192 bytes: resizing to it stays in place.
  void *same = block;
  ASSERT_EQ(IRealloc_MP(pool_, &same, 8192, 0), 0);
  EXPECT_EQ(same, block);
  Free_MP(pool_, same);
  // Any request of bucket 1 takes it back.
  void *again = Alloc(6000, kBucket_MP);
  EXPECT_EQ(again, block);
  Free_MP(pool_, again);
}

// A bucket's whole size, taken unfilled, is the caller's to the last byte:
// bytes written up to its end pass the checks of the free, and the block
// waits in its bucket for the next request of that bucket.
TEST_F(PoolTest, WholeBucketSizes) {
  struct Case {
    int32_t size;
    int32_t whole;
  };
  for (const Case &c : {Case{0, 4096}, Case{1, 4096}, Case{4096, 4096}, Case{4097, 8192}, Case{300000, 524288},
                        Case{1 << 27, 1 << 27}, Case{(1 << 27) + 1, (1 << 27) + 1}, Case{-1, -1},
                        Case{0x7FFFFFFF, 0x7FFFFFFF}}) {
    EXPECT_EQ(lBucketSize_MP(c.size), c.whole) << c.size;
  }
  for (int32_t size : {5000, 300000}) {
    const int32_t whole = lBucketSize_MP(size);
    auto *block = static_cast<unsigned char *>(Alloc(whole, kBucket_MP | kNoFill_MP));
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(lSize_MP(pool_, block), whole);
    std::memset(block, 0x5A, static_cast<size_t>(whole));
    Free_MP(pool_, block);
    void *again = Alloc(size, kBucket_MP);
    EXPECT_EQ(again, block) << size;
    Free_MP(pool_, again);
  }
}

TEST_F(PoolTest, OtherSizesAreNotBucketBlocks) {
  void *block = Alloc(5000);
  void *moved = block;
  // 5000 bytes without a bucket have a 5000-byte area: 8192 must move.
  ASSERT_EQ(IRealloc_MP(pool_, &moved, 8192, 0), 0);
  EXPECT_NE(moved, block);
  Free_MP(pool_, moved);
}

TEST_F(PoolTest, BucketStackGrowsAndKeepsEveryBlock) {
  constexpr int kBlocks = 600;  // past two growths of the bucket's stack
  std::vector<void *> blocks;
  for (int i = 0; i < kBlocks; ++i) blocks.push_back(Alloc(4096));
  std::set<void *> released(blocks.begin(), blocks.end());
  for (void *block : blocks) Free_MP(pool_, block);
  std::set<void *> reused;
  for (int i = 0; i < kBlocks; ++i) reused.insert(Alloc(4096));
  EXPECT_EQ(reused, released);
  for (void *block : reused) Free_MP(pool_, block);
}

TEST_F(PoolTest, ResizeWithinTheRoundedAreaStaysInPlace) {
  auto *block = static_cast<unsigned char *>(Alloc(10));
  std::memcpy(block, "0123456789", 10);
  void *resized = block;
  ASSERT_EQ(IRealloc_MP(pool_, &resized, 14, 0), 0);
  EXPECT_EQ(resized, block);
  EXPECT_EQ(lSize_MP(pool_, resized), 14);
  // Shrinking marks the released tail again, so writing it is an overflow.
  ASSERT_EQ(IRealloc_MP(pool_, &resized, 9, 0), 0);
  EXPECT_TRUE(AllBytesAre(block, 9, 16, 0xCC));
  EXPECT_EQ(std::memcmp(block, "012345678", 9), 0);
  Free_MP(pool_, resized);
}

int32_t g_firstLine = 0;

void *AllocateForResize(MP *pool) {
  g_firstLine = __LINE__ + 1;
  return IAlloc_MP(pool, 10, "AllocateForResize", "first.cpp", __LINE__, 0);
}

TEST_F(PoolTest, ResizeThatMovesKeepsTheFirstAllocationsCreator) {
  auto *block = static_cast<unsigned char *>(AllocateForResize(pool_));
  std::memcpy(block, "0123456789", 10);
  void *moved = block;
  ASSERT_EQ(IRealloc_MP(pool_, &moved, 17, 0), 0);
  EXPECT_NE(moved, block);
  EXPECT_EQ(lSize_MP(pool_, moved), 17);
  EXPECT_EQ(std::memcmp(moved, "0123456789", 10), 0);
  EXPECT_TRUE(AllBytesAre(moved, 10, 24, 0xCC));
  std::string dump = DumpText();
  EXPECT_NE(dump.find("{}\tfirst.cpp \tAllocateForResize \tLine: " + std::to_string(g_firstLine) +
                      " [" + ReportedAddress(moved) + "] size 17 thread 0 alloc# 2\r\n"),
            std::string::npos)
      << dump;
  // Shrinking by a move copies only what fits.
  ASSERT_EQ(IRealloc_MP(pool_, &moved, 3, 0), 0);
  EXPECT_EQ(std::memcmp(moved, "012", 3), 0);
  EXPECT_TRUE(AllBytesAre(moved, 3, 8, 0xCC));
  Free_MP(pool_, moved);
}

TEST_F(PoolTest, FailedResizeLeavesTheBlock) {
  auto *block = static_cast<unsigned char *>(Alloc(10));
  block[0] = 'x';
  void *resized = block;
  EXPECT_EQ(IRealloc_MP(pool_, &resized, 16777216, kNoLarge_MP), 1);
  EXPECT_EQ(CheckErr_AP(TestAP()), 20051);
  EXPECT_EQ(resized, block);
  EXPECT_EQ(block[0], 'x');
  EXPECT_EQ(lSize_MP(pool_, block), 10);
  Free_MP(pool_, block);
}

TEST_F(PoolTest, ResizeOfABucketBlockStaysWithTheBuckets) {
  void *block = Alloc(5000, kBucket_MP);
  void *moved = block;
  ASSERT_EQ(IRealloc_MP(pool_, &moved, 100, 0), 0);
  // 100 bytes from bucket 0: the 4096-byte area is all 0xCC past the text.
  EXPECT_TRUE(AllBytesAre(moved, 0, 4096, 0xCC));
  void *inPlace = moved;
  ASSERT_EQ(IRealloc_MP(pool_, &inPlace, 4096, 0), 0);
  EXPECT_EQ(inPlace, moved);
  Free_MP(pool_, inPlace);
}

int32_t g_outerLine = 0;

void *AllocateInner(MP *pool) {
  TRACE_FRAME();
  return IAlloc_MP(pool, 24, "AllocateInner", "inner.cpp", 77, 0);
}

void *AllocateOuter(MP *pool) {
  g_outerLine = __LINE__ + 1;
  TRACE_FRAME();
  return AllocateInner(pool);
}

TEST_F(PoolTest, DumpListsLiveBlocksWithCreatorsAndCallers) {
  void *a = AllocateOuter(pool_);
  void *b = Alloc(5);
  void *gone = Alloc(7);
  Free_MP(pool_, gone);
  std::string dump = DumpText();
  std::string expected = "MP Object Size  : 2147483647\r\n"
                         "MP Current Objects : 2\r\n"
                         "{AllocateOuter(" +
                         std::to_string(g_outerLine) + ")}\tinner.cpp \tAllocateInner \tLine: 77 [" +
                         ReportedAddress(a) +
                         "] size 24 thread 0 alloc# 1\r\n"
                         "{}\tpool_test.cpp \tPoolTest \tLine: 1 [" +
                         ReportedAddress(b) + "] size 5 thread 0 alloc# 2\r\n";
  EXPECT_EQ(dump, expected);
  Free_MP(pool_, a);
  Free_MP(pool_, b);
}

TEST_F(PoolTest, DumpIntoAFileThatCannotBeMadeWritesNothing) {
  void *block = Alloc(5);
  Dump_MP(pool_, (testing::TempDir() + "no_such_folder_mp/x/dump.txt").c_str());
  Free_MP(pool_, block);
}

TEST(PoolMessageTest, DamagedBlockMessageNamesBlockAndFunction) {
  struct Case {
    uintptr_t address;
    const char *expected;
  } cases[] = {
      {123456, "Block Overflow [Info] [123456] in Free_MP."},
      {1234567, "Block Overflow [Info] [**] in Free_MP."},
      {0x1FFFFFFFFull, "Block Overflow [Info] [-1] in Free_MP."},
      {0x80000001ull, "Block Overflow [Info] [*] in Free_MP."},
  };
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  for (const Case &c : cases) {
    char out[1040];
    BlockMessageMP(out, sizeof out, "Block Overflow [Info]", "Free_MP",
                   reinterpret_cast<const void *>(c.address));
    EXPECT_STREQ(out, c.expected);
  }
  char small[12];
  BlockMessageMP(small, sizeof small, "Block Overflow [Info]", "Free_MP", nullptr);
  EXPECT_STREQ(small, "Block Overf");
  sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 0);
}

}  // namespace
