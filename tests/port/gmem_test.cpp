// Movable memory blocks: a block keeps its first bytes through every
// resize, small or large, and bytes that a zero-initialised resize adds are
// zero, however the block shrank before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "port/port_gmem.h"
#include "port_testing.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;

// The block's bytes, locked for the look.
std::vector<uint8_t> Bytes(port::MemHandle handle) {
  const size_t size = port::MemSize(handle);
  const auto *data = static_cast<const uint8_t *>(port::MemLock(handle));
  std::vector<uint8_t> bytes(data, data + size);
  port::MemUnlock(handle);
  return bytes;
}

// Writes a pattern of its own over the whole block and into the model.
void Scribble(port::MemHandle handle, std::vector<uint8_t> &model, uint8_t seed) {
  auto *data = static_cast<uint8_t *>(port::MemLock(handle));
  for (size_t i = 0; i < model.size(); ++i) model[i] = data[i] = static_cast<uint8_t>(i * 31 + seed) | 1;
  port::MemUnlock(handle);
}

TEST(MovableMemoryTest, ResizesKeepTheFirstBytesAndZeroWhatTheyAdd) {
  const size_t live = port::MemLiveCount();
  // Through the size from which a block is a mapping of its own and back,
  // shrinking inside one page and growing again inside it and beyond, and
  // down to nothing.
  const size_t sizes[] = {100,           4096,         kMiB - 1,     kMiB,     3 * kMiB + 5, 3 * kMiB + 1,
                          3 * kMiB + 4000, 3 * kMiB + 9000, 64, 0, 5 * kMiB, 0, 2 * kMiB + 3, 7 * kMiB};
  for (uint32_t flags : {port::kMemMoveable | port::kMemZeroInit, port::kMemMoveable}) {
    const bool zero = (flags & port::kMemZeroInit) != 0;
    SCOPED_TRACE(zero ? "zero-initialised" : "plain");
    for (size_t first : {size_t{16}, 4 * kMiB}) {
      port::MemHandle handle = port::MemAlloc(flags, first);
      ASSERT_NE(handle, nullptr);
      std::vector<uint8_t> model(first, 0);
      if (zero) {
        EXPECT_TRUE(Bytes(handle) == model);
      }
      uint8_t seed = 0;
      for (size_t size : sizes) {
        SCOPED_TRACE(std::to_string(first) + " -> " + std::to_string(size));
        Scribble(handle, model, ++seed);
        ASSERT_EQ(port::MemReAlloc(handle, size, flags), handle);
        ASSERT_EQ(port::MemSize(handle), size);
        const std::vector<uint8_t> bytes = Bytes(handle);
        const size_t kept = std::min(size, model.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(kept), model.begin()));
        if (zero && size > kept) {
          const std::vector<uint8_t> added(bytes.begin() + static_cast<ptrdiff_t>(kept), bytes.end());
          EXPECT_TRUE(added == std::vector<uint8_t>(size - kept, 0));
        }
        model.resize(size, 0);
      }
      EXPECT_EQ(port::MemFree(handle), nullptr);
    }
  }
  EXPECT_EQ(port::MemLiveCount(), live);
}

// A resize that cannot be had leaves a large block, its size and bytes as
// they were; a locked block is never resized.
TEST(MovableMemoryTest, AFailedResizeOfALargeBlockChangesNothing) {
  port::MemHandle handle = port::MemAlloc(port::kMemMoveable, 2 * kMiB);
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> model(2 * kMiB);
  Scribble(handle, model, 7);
  port::MemFailReAllocForTest(1);
  EXPECT_EQ(port::MemReAlloc(handle, 6 * kMiB, port::kMemMoveable), nullptr);
  EXPECT_EQ(port::MemSize(handle), 2 * kMiB);
  EXPECT_TRUE(Bytes(handle) == model);
  ASSERT_NE(port::MemLock(handle), nullptr);
  EXPECT_EQ(port::MemReAlloc(handle, 6 * kMiB, port::kMemMoveable), nullptr);
  port::MemUnlock(handle);
  EXPECT_EQ(port::MemReAlloc(handle, 6 * kMiB, port::kMemMoveable), handle);
  EXPECT_EQ(std::memcmp(Bytes(handle).data(), model.data(), model.size()), 0);
  EXPECT_EQ(port::MemFree(handle), nullptr);
}

// A freed large block's pages serve the next large block: what a
// zero-initialised allocation or resize gives is zero all the same, also
// where the old block's bytes lie.
TEST(MovableMemoryTest, ReusedLargeBlocksAreZeroedWhereAsked) {
  const auto zeroFrom = [](port::MemHandle handle, size_t from) {
    const std::vector<uint8_t> bytes = Bytes(handle);
    return std::all_of(bytes.begin() + static_cast<ptrdiff_t>(from), bytes.end(), [](uint8_t b) { return b == 0; });
  };
  const auto fill = [](port::MemHandle handle) {
    std::memset(port::MemLock(handle), 0xFF, port::MemSize(handle));
    port::MemUnlock(handle);
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    port::MemHandle old = port::MemAlloc(port::kMemMoveable, 8 * kMiB);
    ASSERT_NE(old, nullptr);
    fill(old);
    ASSERT_EQ(port::MemFree(old), nullptr);
    // Made zeroed, then grown inside the old block's pages and past them.
    port::MemHandle handle = port::MemAlloc(port::kMemMoveable | port::kMemZeroInit, 2 * kMiB);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(zeroFrom(handle, 0));
    fill(handle);
    ASSERT_EQ(port::MemReAlloc(handle, 6 * kMiB, port::kMemMoveable | port::kMemZeroInit), handle);
    EXPECT_TRUE(zeroFrom(handle, 2 * kMiB));
    fill(handle);
    ASSERT_EQ(port::MemReAlloc(handle, 9 * kMiB, port::kMemMoveable | port::kMemZeroInit), handle);
    EXPECT_TRUE(zeroFrom(handle, 6 * kMiB));
    fill(handle);
    ASSERT_EQ(port::MemFree(handle), nullptr);
    // A small block that becomes a large one.
    port::MemHandle small = port::MemAlloc(port::kMemMoveable, 1000);
    ASSERT_NE(small, nullptr);
    fill(small);
    ASSERT_EQ(port::MemReAlloc(small, 3 * kMiB, port::kMemMoveable | port::kMemZeroInit), small);
    EXPECT_TRUE(zeroFrom(small, 1000));
    ASSERT_EQ(port::MemFree(small), nullptr);
  }
}

// Freed large blocks are kept together: a smaller block made next takes
// none of a large one's pages, which stay for the next block of that size,
// zeroed where asked as any reused block.
TEST(MovableMemoryTest, AFreedLargeBlockServesTheNextBlockOfItsSize) {
  port::MemHandle big = port::MemAlloc(port::kMemMoveable, 40 * kMiB);
  port::MemHandle mid = port::MemAlloc(port::kMemMoveable, 2 * kMiB);
  ASSERT_NE(big, nullptr);
  ASSERT_NE(mid, nullptr);
  auto *bigData = static_cast<uint8_t *>(port::MemLock(big));
  std::memset(bigData, 0xFF, 40 * kMiB);
  port::MemUnlock(big);
  ASSERT_EQ(port::MemFree(big), nullptr);
  ASSERT_EQ(port::MemFree(mid), nullptr);

  port::MemHandle small = port::MemAlloc(port::kMemMoveable | port::kMemZeroInit, 3 * kMiB / 2);
  ASSERT_NE(small, nullptr);
  EXPECT_NE(port::MemLock(small), bigData);
  port::MemUnlock(small);
  port::MemHandle again = port::MemAlloc(port::kMemMoveable | port::kMemZeroInit, 40 * kMiB);
  ASSERT_NE(again, nullptr);
  const auto *data = static_cast<const uint8_t *>(port::MemLock(again));
  EXPECT_EQ(data, bigData);
  EXPECT_TRUE(std::all_of(data, data + 40 * kMiB, [](uint8_t b) { return b == 0; }));
  port::MemUnlock(again);
  ASSERT_EQ(port::MemFree(small), nullptr);
  ASSERT_EQ(port::MemFree(again), nullptr);
}

}  // namespace
