#include "mps/mps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "../hash/container_fixture.h"
#include "mp/mp.h"

namespace {

using SmallBlockPoolTest = ContainerTest;

TEST_F(SmallBlockPoolTest, FirstFitOverBlocksInTheOrderTheyWereMade) {
  MPS *mps = hCreat_MPS(ap_->mp, 0);
  ASSERT_NE(mps, nullptr);
  auto *first = static_cast<char *>(pAlloc_MPS(mps, 20000));
  auto *second = static_cast<char *>(pAlloc_MPS(mps, 20000));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first + 20000);  // a block of its own
  // 12000 bytes are left in the first block: the next piece fits there.
  EXPECT_EQ(pAlloc_MPS(mps, 12000), first + 20000);
  // A piece larger than the block size gets its own block, left full.
  auto *large = static_cast<char *>(pAlloc_MPS(mps, 40000));
  ASSERT_NE(large, nullptr);
  std::memset(large, 1, 40000);
  auto *small = static_cast<char *>(pAlloc_MPS(mps, 16));
  EXPECT_EQ(small, second + 20000);
  // A piece of 0 bytes is the first block's next free address.
  EXPECT_EQ(pAlloc_MPS(mps, 0), pAlloc_MPS(mps, 0));
  Destr_MPS(mps);  // every block goes back: the pool reports leaks otherwise
}

TEST_F(SmallBlockPoolTest, PiecesAreAlignedForPointers) {
  MPS *mps = hCreat_MPS(ap_->mp, 4096);
  ASSERT_NE(mps, nullptr);
  char *previous = nullptr;
  for (int32_t size : {1, 3, 17, 24, 40, 5, 8, 100, 0, 33}) {
    auto *piece = static_cast<char *>(pAlloc_MPS(mps, size));
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % kAlign_MPS, 0u) << size;
    if (previous && size > 0) {
      EXPECT_GE(piece, previous);
    }
    if (size > 0) {
      std::memset(piece, 0x5A, static_cast<size_t>(size));
      previous = piece;
    }
  }
  // Many blocks: the first with room is still found.
  for (int i = 0; i < 20000; ++i) ASSERT_NE(pAlloc_MPS(mps, 48 + 16 * (i % 5)), nullptr);
  Destr_MPS(mps);
}

using SmallBlockPoolDeathTest = SmallBlockPoolTest;

TEST_F(SmallBlockPoolDeathTest, NegativeSizesAreFatal) {
  EXPECT_EXIT(hCreat_MPS(ap_->mp, -1), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(pAlloc_MPS(hCreat_MPS(ap_->mp, 0), -1), testing::ExitedWithCode(1), "");
}

}  // namespace
