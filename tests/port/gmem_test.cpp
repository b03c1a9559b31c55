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

}  // namespace
