// Heap slots of threads and concurrent use of one pool.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pool_fixture.h"

namespace {

using PoolThreadTest = PoolTest;

// The heap slot of a block's latest allocation, read from the pool's dump.
int32_t SlotInDump(const std::string &dump, const std::string &function) {
  size_t at = dump.find("\t" + function + " \t");
  if (at == std::string::npos) return -1;
  size_t thread = dump.find(" thread ", at);
  return std::stoi(dump.substr(thread + 8));
}

TEST_F(PoolThreadTest, BlocksMayBeFreedOnAnotherThread) {
  void *fromWorker = nullptr;
  void *fromMain = Alloc(300);
  PlatformThread thread([&] {
    fromWorker = IAlloc_MP(pool_, 200, "Worker", "w.cpp", 1, 0);
    Free_MP(pool_, fromMain);
  });
  thread.Join();
  ASSERT_NE(fromWorker, nullptr);
  EXPECT_EQ(SlotInDump(DumpText(), "Worker"), 1);
  Free_MP(pool_, fromWorker);
}

TEST_F(PoolThreadTest, ThreadStartedAfterAnotherEndedTakesOverItsIdleHeap) {
  void *first = nullptr;
  void *second = nullptr;
  PlatformThread one([&] { first = IAlloc_MP(pool_, 64, "First", "t.cpp", 1, 0); });
  one.Join();
  PlatformThread two([&] { second = IAlloc_MP(pool_, 64, "Second", "t.cpp", 2, 0); });
  two.Join();
  std::string dump = DumpText();
  EXPECT_EQ(SlotInDump(dump, "First"), 1);
  EXPECT_EQ(SlotInDump(dump, "Second"), 1);
  Free_MP(pool_, first);
  Free_MP(pool_, second);
}

// With every slot in use, a new thread shares the slot with the fewest
// threads, then the fewest live blocks, then the lowest index.
TEST_F(PoolThreadTest, SixtyFifthThreadSharesTheLeastUsedSlot) {
  constexpr int kWorkers = 63;  // with the main thread: every slot has one thread
  constexpr int kLightSlot = 40;
  std::vector<void *> blocks;
  std::mutex blocksLock;
  std::atomic<int> ready{0};
  std::atomic<bool> release{false};
  auto keep = [&](void *block) {
    std::lock_guard<std::mutex> guard(blocksLock);
    blocks.push_back(block);
  };
  keep(Alloc(16));
  keep(Alloc(16));
  std::vector<std::unique_ptr<PlatformThread>> workers;
  for (int i = 1; i <= kWorkers; ++i) {
    workers.push_back(std::make_unique<PlatformThread>([&, i] {
      keep(IAlloc_MP(pool_, 16, "Worker", "w.cpp", i, 0));
      if (i != kLightSlot) keep(IAlloc_MP(pool_, 16, "Worker", "w.cpp", i, 0));
      ready.fetch_add(1);
      WaitUntil([&] { return release.load(); });
    }));
    // One at a time, so that worker i takes slot i.
    WaitUntil([&] { return ready.load() == i; });
  }
  void *shared = nullptr;
  PlatformThread last([&] { shared = IAlloc_MP(pool_, 16, "SixtyFifth", "w.cpp", 65, 0); });
  last.Join();
  std::string dump = DumpText();
  EXPECT_EQ(SlotInDump(dump, "SixtyFifth"), kLightSlot);
  release = true;
  for (auto &worker : workers) worker->Join();
  Free_MP(pool_, shared);
  for (void *block : blocks) Free_MP(pool_, block);
}

// Threads allocate, resize and free blocks of every kind at once and hand
// blocks to one another; every block keeps its contents and the pool ends
// empty.
TEST_F(PoolThreadTest, ThreadsShareThePoolConcurrently) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 1500;
  const int32_t sizes[] = {16, 100, 4096, 5000, 8192, 65536, 70000, 24};
  std::mutex handoffLock;
  std::vector<std::pair<unsigned char *, int32_t>> handoff;
  std::atomic<int> failures{0};
  {
    std::vector<std::unique_ptr<PlatformThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.push_back(std::make_unique<PlatformThread>([&, t] {
        for (int r = 0; r < kRounds; ++r) {
          int32_t size = sizes[(r + t) % 8];
          int32_t flags = size == 5000 ? kBucket_MP : 0;
          auto *block = static_cast<unsigned char *>(IAlloc_MP(pool_, size, "Mixed", "m.cpp", r, flags));
          if (!block) {
            failures.fetch_add(1);
            continue;
          }
          auto mark = static_cast<unsigned char>(t * 16 + r % 16);
          std::memset(block, mark, static_cast<size_t>(size));
          if (r % 5 == 0) {
            void *moved = block;
            if (IRealloc_MP(pool_, &moved, size + 40, 0) != 0) failures.fetch_add(1);
            block = static_cast<unsigned char *>(moved);
            std::memset(block + size, mark, 40);
            size += 40;
          }
          std::pair<unsigned char *, int32_t> other{nullptr, 0};
          {
            std::lock_guard<std::mutex> guard(handoffLock);
            if (r % 2 == 0) {
              handoff.emplace_back(block, size);
              block = nullptr;
            } else if (!handoff.empty()) {
              other = handoff.back();
              handoff.pop_back();
            }
          }
          if (block) {
            for (int32_t i = 0; i < size; ++i)
              if (block[i] != mark) {
                failures.fetch_add(1);
                break;
              }
            Free_MP(pool_, block);
          }
          if (other.first) {
            if (lSize_MP(pool_, other.first) != other.second) failures.fetch_add(1);
            for (int32_t i = 1; i < other.second; ++i)
              if (other.first[i] != other.first[0]) {
                failures.fetch_add(1);
                break;
              }
            Free_MP(pool_, other.first);
          }
        }
      }));
    }
  }
  for (auto &[block, size] : handoff) Free_MP(pool_, block);
  EXPECT_EQ(failures.load(), 0);
  // Only blocks waiting in buckets are left: destroying the pool releases
  // them without a leak report (which would end the process).
  Destr_MP(pool_);
  pool_ = nullptr;
}

}  // namespace
