// Spans of small blocks over a pool's history: blocks freed by other
// threads and by threads of caches without owner go back to their spans,
// spans whose blocks are all free go back to the process with the tracker
// indexes of their blocks, and random work of many threads hands no block
// out twice and leaves every block accounted for.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mp/mp_local.h"
#include "pool_fixture.h"

namespace {

using PoolSpanTest = PoolTest;

// The tracker index in a block's header, the first of its guard words.
int32_t TrackerIndex(const void *data) { return static_cast<const int32_t *>(data)[-7]; }

// A one-way hand-over between two threads.
class Handshake {
public:
  void Signal() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      done_ = true;
    }
    ready_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> guard(lock_);
    ready_.wait(guard, [&] { return done_; });
  }

private:
  std::mutex lock_;
  std::condition_variable ready_;
  bool done_ = false;
};

// Once every block of a size is free, only the shared spans, the current
// span of the size and one empty span kept for it stay; the others went
// back, and their blocks' tracker indexes serve the next blocks, so the
// tracker does not grow.
TEST_F(PoolSpanTest, SpansWhoseBlocksAreAllFreeGoBack) {
  for (int32_t size : {8, 200, 1900}) {
    SCOPED_TRACE(size);
    void *first = Alloc(size);
    Free_MP(pool_, first);
    const int32_t before = SpanCountsOfMP(pool_).spans;
    std::vector<void *> blocks;
    std::set<int32_t> indexes;
    for (int i = 0; i < 3000; ++i) {
      blocks.push_back(Alloc(size));
      indexes.insert(TrackerIndex(blocks.back()));
    }
    const int32_t full = SpanCountsOfMP(pool_).spans;
    EXPECT_GE(full, before + 3);
    for (void *block : blocks) Free_MP(pool_, block);
    EXPECT_LE(SpanCountsOfMP(pool_).spans, before + 2);
    for (void *&block : blocks) {
      block = Alloc(size);
      ASSERT_NE(block, nullptr);
      EXPECT_TRUE(indexes.count(TrackerIndex(block))) << "a new tracker entry while freed ones wait";
    }
    EXPECT_EQ(SpanCountsOfMP(pool_).spans, full);
    for (void *block : blocks) Free_MP(pool_, block);
  }
  EXPECT_EQ(CountInDump(DumpText()), 0);
}

// After a busier past, new blocks still land on the fewest spans and
// tracker entries: the spans and indexes that a thread gives back when it
// ends serve the next blocks lowest first (address, index), whatever the
// order they came back in, so that work after a phase of many blocks
// touches the memory and tracker entries it would have touched without it.
TEST_F(PoolSpanTest, SpansAndIndexesGivenBackServeLowestFirst) {
  constexpr int kBlocks = 1200;  // about twenty spans of 1,000-byte blocks
  std::vector<int32_t> indexes;  // those of blocks outside shared spans
  std::vector<uintptr_t> spans;
  {
    PlatformThread busy([&] {
      std::vector<void *> blocks;
      for (int i = 0; i < kBlocks; ++i) {
        blocks.push_back(IAlloc_MP(pool_, 1000, "Busy", "s.cpp", 1, 0));
        const SpanMP *span = SpanOfMP(blocks.back());
        if (span->area == 0) continue;
        indexes.push_back(TrackerIndex(blocks.back()));
        spans.push_back(reinterpret_cast<uintptr_t>(span));
      }
      // Freed newest first: spans come back highest index first.
      for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) Free_MP(pool_, *it);
    });
  }
  ASSERT_GT(indexes.size(), 200u);
  std::sort(indexes.begin(), indexes.end());
  const uintptr_t lowestSpan = *std::min_element(spans.begin(), spans.end());

  // Blocks of another size: the first few in a shared span, the others
  // from new spans; all of them take spare tracker indexes.
  std::vector<void *> blocks;
  std::vector<int32_t> taken;
  for (int i = 0; i < 100; ++i) {
    blocks.push_back(Alloc(1500));
    taken.push_back(TrackerIndex(blocks.back()));
  }
  // The first span made after it, the shared span of this thread's new
  // cache: no span of the busy thread's is lower.
  EXPECT_LE(reinterpret_cast<uintptr_t>(SpanOfMP(blocks.front())), lowestSpan);
  std::vector<int32_t> sorted = taken;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, std::vector<int32_t>(indexes.begin(), indexes.begin() + static_cast<ptrdiff_t>(sorted.size())))
      << "new blocks took other than the lowest spare indexes";
  EXPECT_TRUE(std::is_sorted(taken.begin(), taken.end())) << "spare indexes not handed out in order";
  for (void *block : blocks) Free_MP(pool_, block);
  EXPECT_EQ(CountInDump(DumpText()), 0);
}

// A thread that held many blocks at once and then few hands out its next
// blocks packed, as a new thread would: carved in order from the start of
// a span, with the lowest tracker indexes.  Without that they would come
// from free lists in the order of the frees, one page after another.  The
// blocks fall either by the owner's frees or by another thread's, which
// the owner takes back at its next block.
TEST_F(PoolSpanTest, AThreadWhoseBlocksFallHandsOutItsNextOnesPacked) {
  constexpr int kBlocks = 6000;
  // 8.5 KiB of 200-byte blocks: three pages of a span, the first few
  // blocks from the shared span of the size.
  constexpr int kNext = 32;
  for (const bool others : {false, true}) {
    SCOPED_TRACE(others ? "freed by another thread" : "freed by the owner");
    std::vector<void *> blocks;
    for (int i = 0; i < kBlocks; ++i) blocks.push_back(Alloc(200));
    std::shuffle(blocks.begin(), blocks.end(), std::mt19937(others ? 2 : 1));
    if (others) {
      PlatformThread freer([&] {
        for (void *block : blocks) Free_MP(pool_, block);
      });
    } else {
      for (void *block : blocks) Free_MP(pool_, block);
    }
    std::vector<void *> next;
    std::set<uintptr_t> pages;
    std::set<int32_t> indexGroups;
    for (int i = 0; i < kNext; ++i) {
      next.push_back(Alloc(200));
      pages.insert(reinterpret_cast<uintptr_t>(next.back()) >> 12);
      indexGroups.insert(TrackerIndex(next.back()) / 64);
    }
    EXPECT_LE(pages.size(), 5u) << "the next blocks are spread over the pages of the busy past";
    EXPECT_LE(indexGroups.size(), 2u) << "the next blocks took scattered tracker indexes";
    for (void *block : next) Free_MP(pool_, block);
  }
  EXPECT_EQ(CountInDump(DumpText()), 0);
}

// The owner trims its cache while another thread frees blocks of it: no
// block is lost or handed out twice, and every one is accounted for.
TEST_F(PoolSpanTest, ACacheTrimmedWhileAnotherThreadFreesItsBlocksLosesNone) {
  constexpr int kBlocks = 6000;
  constexpr int kOthers = 600;  // freed by the other thread, the rest by the owner
  std::mt19937 random(5);
  std::vector<unsigned char *> blocks;
  for (int i = 0; i < kBlocks; ++i) {
    const auto size = static_cast<int32_t>(16 + random() % 1000);
    blocks.push_back(static_cast<unsigned char *>(Alloc(size)));
    std::memset(blocks.back(), 0x5A, static_cast<size_t>(size));
  }
  Handshake start;
  PlatformThread freer([&] {
    start.Wait();
    for (int i = 0; i < kOthers; ++i) Free_MP(pool_, blocks[static_cast<size_t>(i)]);
  });
  start.Signal();
  for (size_t i = kOthers; i < blocks.size(); ++i) Free_MP(pool_, blocks[i]);
  // New blocks while the other thread may still be freeing: each is filled
  // with a mark of its own, which must still stand once all are made.
  std::vector<std::pair<unsigned char *, int32_t>> again;
  for (int i = 0; i < kBlocks; ++i) {
    const auto size = static_cast<int32_t>(16 + random() % 1000);
    auto *block = static_cast<unsigned char *>(Alloc(size));
    ASSERT_NE(block, nullptr);
    std::memset(block, static_cast<unsigned char>(i), static_cast<size_t>(size));
    again.emplace_back(block, size);
  }
  freer.Join();
  std::set<unsigned char *> distinct;
  for (size_t i = 0; i < again.size(); ++i) {
    const auto [block, size] = again[i];
    EXPECT_TRUE(distinct.insert(block).second) << "a block handed out twice";
    EXPECT_EQ(block[0], static_cast<unsigned char>(i));
    EXPECT_EQ(block[size - 1], static_cast<unsigned char>(i));
    Free_MP(pool_, block);
  }
  EXPECT_EQ(CountInDump(DumpText()), 0);
}

// Blocks that another thread freed wait for their maker, which puts them
// back into their spans when it next needs a block of their size; the
// spans whose blocks are all free then go back.
TEST_F(PoolSpanTest, BlocksFreedByAnotherThreadGoBackToTheirSpans) {
  constexpr int kBlocks = 3000;
  std::vector<void *> blocks;
  Handshake made;
  Handshake freed;
  int32_t before = 0;
  int32_t full = 0;
  int32_t after = 0;
  void *again = nullptr;
  PlatformThread maker([&] {
    Free_MP(pool_, IAlloc_MP(pool_, 200, "Maker", "s.cpp", 1, 0));
    before = SpanCountsOfMP(pool_).spans;
    for (int i = 0; i < kBlocks; ++i) {
      auto *block = static_cast<unsigned char *>(IAlloc_MP(pool_, 200, "Maker", "s.cpp", 2, 0));
      std::memset(block, 0x11, 200);
      blocks.push_back(block);
    }
    full = SpanCountsOfMP(pool_).spans;
    made.Signal();
    freed.Wait();
    again = IAlloc_MP(pool_, 200, "Maker", "s.cpp", 3, 0);
    after = SpanCountsOfMP(pool_).spans;
  });
  PlatformThread freer([&] {
    made.Wait();
    for (void *block : blocks) Free_MP(pool_, block);
    freed.Signal();
  });
  maker.Join();
  freer.Join();
  EXPECT_GE(full, before + 3);
  EXPECT_LE(after, before + 2);
  EXPECT_TRUE(std::find(blocks.begin(), blocks.end(), again) != blocks.end());
  Free_MP(pool_, again);
  EXPECT_EQ(CountInDump(DumpText()), 0);
}

// A thread that ends with blocks out leaves them listed in the cache it
// gives back; the spans of its blocks go back as those blocks are freed
// by other threads, and the next thread of its slot takes the cache over.
TEST_F(PoolSpanTest, ThreadThatEndsWithBlocksOutGivesItsSpansBackAsTheyEmpty) {
  constexpr int kBlocks = 2000;
  const int32_t sizes[] = {24, 40, 600, 5000};
  std::vector<std::pair<unsigned char *, int32_t>> blocks;
  PlatformThread ended([&] {
    for (int i = 0; i < kBlocks; ++i) {
      const int32_t size = sizes[i % 4];
      auto *block = static_cast<unsigned char *>(IAlloc_MP(pool_, size, "Ended", "s.cpp", i, 0));
      std::memset(block, i & 0x7F, static_cast<size_t>(size));
      blocks.emplace_back(block, size);
    }
    // Every other one freed by the thread itself, into its spans.
    std::vector<std::pair<unsigned char *, int32_t>> kept;
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (i % 2 == 0) Free_MP(pool_, blocks[i].first);
      else kept.push_back(blocks[i]);
    }
    blocks.swap(kept);
  });
  ended.Join();
  const SpanCountsMP left = SpanCountsOfMP(pool_);
  EXPECT_GT(left.orphanSpans, 0);
  EXPECT_EQ(left.ownedCaches, 0) << "the main thread has no cache of this pool yet";
  EXPECT_EQ(CountInDump(DumpText()), static_cast<int32_t>(blocks.size()));
  for (size_t i = 0; i < blocks.size(); ++i) {
    auto [block, size] = blocks[i];
    const auto mark = static_cast<unsigned char>((2 * i + 1) & 0x7F);
    ASSERT_EQ(lSize_MP(pool_, block), size);
    ASSERT_EQ(block[0], mark);
    ASSERT_EQ(block[size - 1], mark);
    Free_MP(pool_, block);
  }
  EXPECT_EQ(SpanCountsOfMP(pool_).orphanSpans, 0);
  EXPECT_EQ(CountInDump(DumpText()), 0);
  // The next thread takes the cache over and allocates from it.
  void *next = nullptr;
  PlatformThread taker([&] { next = IAlloc_MP(pool_, 24, "Taker", "s.cpp", 1, 0); });
  taker.Join();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(SpanCountsOfMP(pool_).caches, 1);
  Free_MP(pool_, next);
}

// A model of the pool: threads in rounds (each round's threads end, and the
// next round's take their caches over) allocate, resize, free and hand
// blocks to one another at random.  A record of live blocks checks that no
// block handed out overlaps one still live, that every block keeps its
// contents and size, that the pool lists exactly the live blocks after each
// round, and that the caches of ended threads keep no span once all their
// blocks are free.  Sizes stay clear of the size buckets, whose blocks keep
// their entries while they wait for reuse.
TEST_F(PoolSpanTest, RandomWorkOfManyThreadsHandsOutNoBlockTwice) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 3;
  constexpr int kSteps = 3000;
  struct Record {
    int32_t size;
    unsigned char mark;
  };
  std::mutex liveLock;
  std::map<uintptr_t, Record> live;
  std::mutex handoffLock;
  std::vector<unsigned char *> handoff;
  std::atomic<int> failures{0};
  std::vector<unsigned char *> kept[kThreads];

  auto report = [&](const char *what) {
    if (failures.fetch_add(1) < 10) ADD_FAILURE() << what;
  };
  // Records a new block: it may not overlap a live one.
  auto enter = [&](unsigned char *block, int32_t size, unsigned char mark) {
    const auto address = reinterpret_cast<uintptr_t>(block);
    const auto end = address + static_cast<uintptr_t>(std::max(size, 1));
    std::lock_guard<std::mutex> guard(liveLock);
    auto next = live.lower_bound(address);
    if (next != live.end() && next->first < end) report("a block overlaps a live one");
    if (next != live.begin()) {
      auto before = std::prev(next);
      if (before->first + static_cast<uintptr_t>(std::max(before->second.size, 1)) > address)
        report("a block overlaps a live one");
    }
    live[address] = Record{size, mark};
  };
  // Checks a block against its record and forgets it, before it is freed.
  auto leave = [&](unsigned char *block) {
    Record record{};
    {
      std::lock_guard<std::mutex> guard(liveLock);
      auto it = live.find(reinterpret_cast<uintptr_t>(block));
      if (it == live.end()) {
        report("a block that is not live");
        return;
      }
      record = it->second;
      live.erase(it);
    }
    if (lSize_MP(pool_, block) != record.size) report("size changed");
    for (int32_t i = 0; i < record.size; ++i)
      if (block[i] != record.mark) {
        report("contents changed");
        break;
      }
  };
  auto randomSize = [](std::mt19937 &random) -> int32_t {
    const uint32_t pick = random() % 100;
    int32_t size;
    if (pick < 70) size = static_cast<int32_t>(random() % 2049);
    else size = 2049 + static_cast<int32_t>(random() % 60000);
    // A size that rounds to a bucket's takes the next one.
    const int32_t rounded = (size + 7) / 8 * 8;
    if (rounded >= 4096 && (rounded & (rounded - 1)) == 0) size = rounded + 8;
    return size;
  };

  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<PlatformThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.push_back(std::make_unique<PlatformThread>([&, t, round] {
        std::mt19937 random(static_cast<uint32_t>(round * 1000 + t + 1));
        std::vector<unsigned char *> &own = kept[t];
        for (int step = 0; step < kSteps; ++step) {
          const uint32_t op = random() % 100;
          if (op < 40 || own.empty()) {
            const int32_t size = randomSize(random);
            auto *block = static_cast<unsigned char *>(IAlloc_MP(pool_, size, "Model", "s.cpp", step, 0));
            if (!block) {
              report("allocation failed");
              continue;
            }
            const auto mark = static_cast<unsigned char>(random());
            std::memset(block, mark, static_cast<size_t>(size));
            enter(block, size, mark);
            own.push_back(block);
            continue;
          }
          const size_t pick = random() % own.size();
          unsigned char *block = own[pick];
          if (op < 60) {
            own[pick] = own.back();
            own.pop_back();
            leave(block);
            Free_MP(pool_, block);
          } else if (op < 68) {
            // Resized: the old place is forgotten first, since the pool may
            // hand it out again at once.
            Record record{};
            {
              std::lock_guard<std::mutex> guard(liveLock);
              record = live[reinterpret_cast<uintptr_t>(block)];
            }
            leave(block);
            const int32_t size = randomSize(random);
            void *moved = block;
            if (IRealloc_MP(pool_, &moved, size, 0) != 0) {
              report("resize failed");
              continue;
            }
            auto *now = static_cast<unsigned char *>(moved);
            for (int32_t i = 0; i < std::min(size, record.size); ++i)
              if (now[i] != record.mark) {
                report("contents lost by a resize");
                break;
              }
            std::memset(now, record.mark, static_cast<size_t>(size));
            enter(now, size, record.mark);
            own[pick] = now;
          } else if (op < 84) {
            own[pick] = own.back();
            own.pop_back();
            std::lock_guard<std::mutex> guard(handoffLock);
            handoff.push_back(block);
          } else {
            unsigned char *other = nullptr;
            {
              std::lock_guard<std::mutex> guard(handoffLock);
              if (!handoff.empty()) {
                const size_t at = random() % handoff.size();
                other = handoff[at];
                handoff[at] = handoff.back();
                handoff.pop_back();
              }
            }
            if (other) {
              leave(other);
              Free_MP(pool_, other);
            }
          }
        }
      }));
    }
    for (auto &thread : threads) thread->Join();
    size_t held = handoff.size();
    for (auto &own : kept) held += own.size();
    ASSERT_EQ(live.size(), held);
    EXPECT_EQ(CountInDump(DumpText()), static_cast<int32_t>(held)) << "round " << round;
  }
  EXPECT_EQ(failures.load(), 0);
  for (auto &own : kept)
    for (unsigned char *block : own) {
      leave(block);
      Free_MP(pool_, block);
    }
  for (unsigned char *block : handoff) {
    leave(block);
    Free_MP(pool_, block);
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(live.empty());
  EXPECT_EQ(CountInDump(DumpText()), 0);
  const SpanCountsMP counts = SpanCountsOfMP(pool_);
  EXPECT_EQ(counts.orphanSpans, 0);
  EXPECT_LE(counts.caches, kThreads + 1);
}

}  // namespace
