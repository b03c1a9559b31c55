// The per-thread caches of the pool and the tracker's per-thread indexes:
// blocks freed on other threads, threads that end with live blocks, second
// frees, and live counts after many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pool_fixture.h"
#include "trac/trac.h"

namespace {

using PoolCacheTest = PoolTest;

// Blocks handed from one thread to another.
class Mailbox {
public:
  void Put(void *block) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      blocks_.push_back(block);
    }
    ready_.notify_one();
  }
  void *Take() {
    std::unique_lock<std::mutex> guard(lock_);
    ready_.wait(guard, [&] { return !blocks_.empty(); });
    void *block = blocks_.front();
    blocks_.pop_front();
    return block;
  }

private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<void *> blocks_;
};

TEST_F(PoolCacheTest, BlockFreedOnAnotherThreadReturnsToTheThreadThatMadeIt) {
  void *first = nullptr;
  void *again = nullptr;
  Mailbox toFreer;
  Mailbox done;
  PlatformThread maker([&] {
    first = IAlloc_MP(pool_, 40, "Maker", "c.cpp", 1, 0);
    toFreer.Put(first);
    done.Take();
    again = IAlloc_MP(pool_, 40, "Maker", "c.cpp", 2, 0);
  });
  PlatformThread freer([&] {
    Free_MP(pool_, toFreer.Take());
    done.Put(nullptr);
  });
  maker.Join();
  freer.Join();
  EXPECT_EQ(again, first);
  // The block is listed once, for its second allocation.
  const std::string dump = DumpText();
  EXPECT_EQ(CountInDump(dump), 1);
  EXPECT_NE(dump.find("Line: 2 "), std::string::npos) << dump;
  EXPECT_EQ(dump.find("Line: 1 "), std::string::npos) << dump;
  Free_MP(pool_, again);
  EXPECT_EQ(CountInDump(DumpText()), 0);
}

// The first block of every small size: the blocks lie packed on a few
// 64 KiB spans instead of one span each, keep their fill and guards when
// written to the last requested byte, and come back to the same places when
// freed on another thread and asked for again on their own.
TEST_F(PoolCacheTest, FirstBlocksOfEverySizeArePackedAndReused) {
  constexpr int32_t kLargest = 2040;
  std::vector<unsigned char *> blocks;
  for (int32_t size = 1; size <= kLargest; size += 8) {
    auto *block = static_cast<unsigned char *>(Alloc(size));
    ASSERT_NE(block, nullptr) << size;
    const int32_t area = (size + 7) / 8 * 8;
    for (int32_t i = 0; i < area; ++i) ASSERT_EQ(block[i], 0xCC) << size;
    std::memset(block, 0x5A, static_cast<size_t>(size));
    blocks.push_back(block);
  }
  std::set<uintptr_t> spans;
  for (unsigned char *block : blocks) spans.insert(reinterpret_cast<uintptr_t>(block) >> 16);
  // About 290 KB of blocks with their guards: five spans when packed,
  // one span per size (255) otherwise.
  EXPECT_LE(spans.size(), 8u);
  PlatformThread freer([&] {
    for (unsigned char *block : blocks) Free_MP(pool_, block);
  });
  freer.Join();
  size_t k = 0;
  for (int32_t size = 1; size <= kLargest; size += 8, ++k) {
    void *again = Alloc(size);
    EXPECT_EQ(again, blocks[k]) << size;
    EXPECT_EQ(lSize_MP(pool_, again), size);
  }
  for (unsigned char *block : blocks) Free_MP(pool_, block);
  EXPECT_EQ(CountInDump(DumpText()), 0);
}

// Two threads hand blocks of every small size and some larger ones to each
// other for many rounds; each frees what the other made.  Contents survive
// and the pool counts nothing live at the end.
TEST_F(PoolCacheTest, ThreadsFreeEachOthersBlocksManyTimes) {
  constexpr int kRounds = 5000;
  Mailbox boxes[2];
  std::atomic<int> failures{0};
  auto body = [&](int me) {
    Mailbox &out = boxes[1 - me];
    Mailbox &in = boxes[me];
    for (int r = 0; r < kRounds; ++r) {
      const auto size = static_cast<int32_t>((r * 37 + me * 11) % 1500);
      auto *block = static_cast<unsigned char *>(IAlloc_MP(pool_, size, "Ping", "c.cpp", r, 0));
      if (!block) {
        failures.fetch_add(1);
        continue;
      }
      std::memset(block, me + 1, static_cast<size_t>(size));
      out.Put(block);
      auto *other = static_cast<unsigned char *>(in.Take());
      const int32_t otherSize = lSize_MP(pool_, other);
      for (int32_t i = 0; i < otherSize; ++i)
        if (other[i] != 2 - me) {
          failures.fetch_add(1);
          break;
        }
      Free_MP(pool_, other);
    }
  };
  {
    PlatformThread a([&] { body(0); });
    PlatformThread b([&] { body(1); });
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(CountInDump(DumpText()), 0);
}

TEST_F(PoolCacheTest, ThreadThatEndsHandsItsCacheToTheNextThreadOfItsSlot) {
  void *freed = nullptr;
  void *reused = nullptr;
  PlatformThread one([&] {
    freed = IAlloc_MP(pool_, 88, "One", "c.cpp", 1, 0);
    Free_MP(pool_, freed);
  });
  one.Join();
  PlatformThread two([&] { reused = IAlloc_MP(pool_, 88, "Two", "c.cpp", 1, 0); });
  two.Join();
  EXPECT_EQ(reused, freed);
  Free_MP(pool_, reused);
}

// Blocks of threads that have ended stay live and listed until they are
// freed, on any thread; then nothing is left and the pool closes quietly.
TEST_F(PoolCacheTest, LiveBlocksOfEndedThreadsStayListedUntilFreed) {
  constexpr int kThreads = 4;
  constexpr int kBlocks = 50;
  std::vector<void *> blocks[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    PlatformThread thread([&, t] {
      for (int i = 0; i < kBlocks; ++i) {
        auto *block = static_cast<unsigned char *>(IAlloc_MP(pool_, 8 + i * 30, "Ended", "c.cpp", t, 0));
        std::memset(block, t + 1, static_cast<size_t>(8 + i * 30));
        blocks[t].push_back(block);
      }
    });
  }
  std::string dump = DumpText();
  EXPECT_EQ(CountInDump(dump), kThreads * kBlocks);
  size_t rows = 0;
  for (size_t at = dump.find("\tEnded \t"); at != std::string::npos; at = dump.find("\tEnded \t", at + 1)) ++rows;
  EXPECT_EQ(rows, static_cast<size_t>(kThreads * kBlocks));
  // Half are freed by a new thread, half by this one.
  PlatformThread freer([&] {
    for (auto &list : blocks)
      for (size_t i = 0; i < list.size(); i += 2) Free_MP(pool_, list[i]);
  });
  freer.Join();
  for (int t = 0; t < kThreads; ++t)
    for (size_t i = 1; i < blocks[t].size(); i += 2) {
      auto *block = static_cast<unsigned char *>(blocks[t][i]);
      EXPECT_EQ(block[0], t + 1);
      Free_MP(pool_, block);
    }
  EXPECT_EQ(CountInDump(DumpText()), 0);
}

// Many short threads allocate, free some of their own and some of other
// threads' blocks, and end; the count of live blocks is exact afterwards.
TEST_F(PoolCacheTest, LiveCountIsExactAfterManyThreads) {
  constexpr int kThreads = 24;
  constexpr int kBlocks = 300;
  std::mutex sharedLock;
  std::vector<void *> shared;
  std::vector<void *> kept[kThreads];
  std::vector<std::unique_ptr<PlatformThread>> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.push_back(std::make_unique<PlatformThread>([&, t] {
      for (int i = 0; i < kBlocks; ++i) {
        void *block = IAlloc_MP(pool_, (i * 13 + t) % 2000, "Many", "c.cpp", i, 0);
        if (i % 3 == 0) {
          Free_MP(pool_, block);
        } else if (i % 3 == 1) {
          kept[t].push_back(block);
        } else {
          void *other = nullptr;
          {
            std::lock_guard<std::mutex> guard(sharedLock);
            shared.push_back(block);
            if (shared.size() > 1) {
              other = shared.front();
              shared.erase(shared.begin());
            }
          }
          if (other) Free_MP(pool_, other);
        }
      }
    }));
  }
  for (auto &thread : threads) thread->Join();
  size_t live = shared.size();
  for (auto &list : kept) live += list.size();
  EXPECT_EQ(CountInDump(DumpText()), static_cast<int32_t>(live));
  for (void *block : shared) Free_MP(pool_, block);
  for (auto &list : kept)
    for (void *block : list) Free_MP(pool_, block);
  EXPECT_EQ(CountInDump(DumpText()), 0);
}

using PoolCacheDeathTest = PoolTest;

TEST_F(PoolCacheDeathTest, SecondFreeIsFoundWhereverTheFirstHappened) {
  const std::string pattern = "Fatal Error.*Invalid Block \\[Size\\] \\[[-*0-9]+\\] in Free_MP\\.";
  // Freed on another thread, still waiting to go back to its own thread.
  EXPECT_EXIT(
      {
        void *p = Alloc(48);
        PlatformThread other([&] { Free_MP(pool_, p); });
        other.Join();
        Free_MP(pool_, p);
      },
      testing::ExitedWithCode(1), pattern);
  // Freed on its own thread, freed again on another.
  EXPECT_EXIT(
      {
        void *p = Alloc(48);
        Free_MP(pool_, p);
        PlatformThread other([&] { Free_MP(pool_, p); });
      },
      testing::ExitedWithCode(1), pattern);
  // Freed on another thread, handed out again to its own thread, freed
  // twice there.
  EXPECT_EXIT(
      {
        void *p = Alloc(48);
        PlatformThread other([&] { Free_MP(pool_, p); });
        other.Join();
        void *q = Alloc(48);
        Free_MP(pool_, q);
        Free_MP(pool_, q);
      },
      testing::ExitedWithCode(1), pattern);
}

// The tracker on plain threads: indexes kept by a thread that ends go back
// to the tracker, and its count stays exact.
TEST(TrackerThreadTest, EndedThreadsGiveBackIndexesAndCounts) {
  ITRAC *tracker = ITRAC::ipCreate(1, sizeof(int32_t), 0);
  ASSERT_NE(tracker, nullptr);
  static int values[8][100];
  constexpr int kThreads = 8;
  std::vector<int32_t> kept[kThreads];
  for (int round = 0; round < 20; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 100; ++i) {
          int32_t index = -1;
          tracker->lAdd(&index, &values[t][i], "Fn", "f.cpp", i, &t);
          if (i % 10 == 0 && round == 0) {
            kept[t].push_back(index);
          } else {
            tracker->DelIndex(index, nullptr, nullptr);
          }
        }
      });
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(tracker->lCount(), kThreads * 10);
  }
  // Indexes are reused: twenty rounds of threads need no more pages than
  // one round.
  int32_t listed = 0;
  tracker->Enum(&listed, [](void *context, void *, void *, const char *, const char *, int32_t, int32_t,
                             const char *const *, const int32_t *) -> int16_t {
    ++*static_cast<int32_t *>(context);
    return 0;
  });
  EXPECT_EQ(listed, kThreads * 10);
  int32_t index = -1;
  tracker->lAdd(&index, &values[0][0], "Fn", "f.cpp", 0, nullptr);
  EXPECT_LT(index, 16 * 256);
  for (auto &list : kept)
    for (int32_t i : list) {
      void *value = nullptr;
      tracker->DelIndex(i, &value, nullptr);
      EXPECT_NE(value, nullptr);
    }
  tracker->DelIndex(index, nullptr, nullptr);
  EXPECT_EQ(tracker->lCount(), 0);
  tracker->Release();
}

}  // namespace
