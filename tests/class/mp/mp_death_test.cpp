// Fatal paths of the memory pool: damaged blocks, pointers that are not live
// blocks, broken preconditions and the leak report.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "pool_fixture.h"
#include "report_reader.h"

namespace {

using PoolDeathTest = PoolTest;

// The seven guard words sit directly before the data area and directly
// after it: tracker index, total size, requested size, bucket, owning slot,
// allocation number, latest slot.
int32_t *HeaderWords(void *data) { return static_cast<int32_t *>(data) - 7; }
// Returns the first of the seven trailer words, which start right after the rounded data area;
// callers pass that rounded area (16 or 4096 here), not the requested size.
int32_t *TrailerWords(void *data, int32_t area) {
  return reinterpret_cast<int32_t *>(static_cast<unsigned char *>(data) + area);
}

// Matches the bracketed block address in the fatal message, written as digits, minus signs or
// asterisks.
const char *const kAddress = "\\[[-*0-9]+\\]";

// Builds the regex every fatal free, resize or allocation must print, for example "Fatal
// Error.*Invalid Block \\[Size\\] [address] in Free_MP\\."; text arrives already escaped.
std::string Message(const std::string &text, const std::string &function) {
  return "Fatal Error.*" + text + " " + kAddress + " in " + function + "\\.";
}

// One named scenario: the action runs in a death-test child, and pattern is the regex its output
// must match.
struct DeathCase {
  const char *name;
  std::function<void(PoolDeathTest *)> action;
  std::string pattern;
};

// Each case runs in its own child process, so the damage one case does never reaches the next, and
// SCOPED_TRACE names the case whose expectation fails.
void RunCases(PoolDeathTest *test, const std::vector<DeathCase> &cases) {
  for (const DeathCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.action(test), testing::ExitedWithCode(1), c.pattern);
  }
}

TEST_F(PoolDeathTest, DamagedGuardsEndTheProcessOnFree) {
  RunCases(this, {
    {"byte past the requested size",
     [](PoolDeathTest *t) {
       auto *p = static_cast<unsigned char *>(t->Alloc(5));
       // Five requested bytes round to an area of 8, so p[5] lies in the filled tail between the
       // request and the trailer and is seen as an Extra overflow.
       p[5] = 0;
       Free_MP(t->pool_, p);
     },
     Message("Block Overflow \\[Extra\\]", "Free_MP")},
    {"last byte of the rounded area",
     [](PoolDeathTest *t) {
       // 17 rounds to 24: p[23] is the last byte of the area, still filled and checked although
       // past the request.
       auto *p = static_cast<unsigned char *>(t->Alloc(17));
       p[23] = 0xCD;
       Free_MP(t->pool_, p);
     },
     Message("Block Overflow \\[Extra\\]", "Free_MP")},
    {"write into the trailer",
     [](PoolDeathTest *t) {
       auto *p = static_cast<unsigned char *>(t->Alloc(5));
       // p[8] is the first trailer byte of a 5-byte block (area 8), so the damage is to guard
       // words, reported as Info.
       p[8] ^= 0x5A;
       Free_MP(t->pool_, p);
     },
     Message("Block Overflow \\[Info\\]", "Free_MP")},
    {"write into the end of the trailer",
     [](PoolDeathTest *t) {
       auto *p = static_cast<unsigned char *>(t->Alloc(64));
       // The trailer of a 64-byte block spans bytes 64 to 91; 64 + 27 is its last byte, checked
       // like the first.
       p[64 + 27] ^= 1;
       Free_MP(t->pool_, p);
     },
     Message("Block Overflow \\[Info\\]", "Free_MP")},
    {"write before the data area into the header",
     [](PoolDeathTest *t) {
       auto *p = static_cast<unsigned char *>(t->Alloc(32));
       // p[-1] is the last byte of the header's last word, so header damage is found too.
       p[-1] = 0x7F;
       Free_MP(t->pool_, p);
     },
     Message("Block Overflow \\[Info\\]", "Free_MP")},
    {"header's total size damaged",
     [](PoolDeathTest *t) {
       void *p = t->Alloc(32);
       // A total size that still looks plausible but disagrees with the block is an invalid block,
       // not an overflow.
       HeaderWords(p)[1] = 56;
       Free_MP(t->pool_, p);
     },
     Message("Invalid Block \\[Size\\]", "Free_MP")},
    {"header's size larger than the block",
     [](PoolDeathTest *t) {
       void *p = t->Alloc(32);
       // A total size far beyond the block makes the trailer be looked for in the wrong place,
       // which the pool reports as guard damage.
       HeaderWords(p)[1] = 1 << 30;
       Free_MP(t->pool_, p);
     },
     Message("Block Overflow \\[Info\\]", "Free_MP")},
    {"bucket block's tail",
     [](PoolDeathTest *t) {
       auto *p = static_cast<unsigned char *>(t->Alloc(5000, kBucket_MP));
       // A bucket block keeps its tail filled past the 5000 requested bytes; p[8191] is checked as
       // part of that tail.
       p[8191] = 0;
       Free_MP(t->pool_, p);
     },
     Message("Block Overflow \\[Extra\\]", "Free_MP")},
    {"unfilled block's tail",
     [](PoolDeathTest *t) {
       auto *p = static_cast<unsigned char *>(t->Alloc(5000, kBucket_MP | kNoFill_MP));
       // kNoFill_MP still leaves the tail past the request checked, so p[6000] is caught.
       p[6000] = 0;
       Free_MP(t->pool_, p);
     },
     Message("Block Overflow \\[Extra\\]", "Free_MP")},
    {"header and trailer agree on another block's tracker index",
     [](PoolDeathTest *t) {
       void *a = t->Alloc(16);
       void *b = t->Alloc(16);
       // Header and trailer are made consistent with each other, so only the tracker entry
       // belonging to b shows that a is not what it claims.
       HeaderWords(a)[0] = HeaderWords(b)[0];
       TrailerWords(a, 16)[0] = HeaderWords(b)[0];
       Free_MP(t->pool_, a);
     },
     Message("Invalid Block \\[Size\\]", "Free_MP")},
  });
}

// The first blocks of a size share spans with other sizes; later ones lie
// in spans of their own.  Each case runs in both.
void *AllocInOwnSpan(PoolDeathTest *t, int32_t size) {
  // The first 200 blocks of the size fill the shared span; the block returned afterwards lies in a
  // span of the size's own.
  for (int i = 0; i < 200; ++i) t->Alloc(size);
  return t->Alloc(size);
}

TEST_F(PoolDeathTest, PointersThatAreNotLiveBlocksOfTheirOwnSpansEndTheProcess) {
  RunCases(this, {
    {"double free",
     [](PoolDeathTest *t) {
       void *p = AllocInOwnSpan(t, 24);
       Free_MP(t->pool_, p);
       Free_MP(t->pool_, p);
     },
     Message("Invalid Block \\[Size\\]", "Free_MP")},
    {"pointer inside a block",
     [](PoolDeathTest *t) {
       auto *p = static_cast<unsigned char *>(AllocInOwnSpan(t, 64));
       Free_MP(t->pool_, p + 16);
     },
     Message("Invalid Block \\[Size\\]", "Free_MP")},
    {"place of the next block of its size, not handed out yet",
     [](PoolDeathTest *t) {
       auto *p = static_cast<unsigned char *>(AllocInOwnSpan(t, 1200));
       // One stride past a 1200-byte block is data area plus 64, the place where the next block of
       // the size would be carved.
       Free_MP(t->pool_, p + 1200 + 64);
     },
     Message("Invalid Block \\[Size\\]", "Free_MP")},
    {"resize of a freed block",
     [](PoolDeathTest *t) {
       void *p = AllocInOwnSpan(t, 24);
       Free_MP(t->pool_, p);
       // Resizing a freed block fails in IRealloc_MP, which the message names.
       IRealloc_MP(t->pool_, &p, 48, 0);
     },
     Message("Invalid Block \\[Size\\]", "IRealloc_MP")},
  });
}

TEST_F(PoolDeathTest, PointersThatAreNotLiveBlocksEndTheProcess) {
  RunCases(this, {
    {"pointer into the trailer of a block with a block of another size after it",
     [](PoolDeathTest *t) {
       auto *p = static_cast<unsigned char *>(t->Alloc(40));
       // Putting a block of another size afterwards means p + 48 lands in a trailer with foreign
       // memory beyond, not in a span of one size.
       t->Alloc(2000);
       Free_MP(t->pool_, p + 48);
     },
     Message("Invalid Block \\[Size\\]", "Free_MP")},
    {"double free",
     [](PoolDeathTest *t) {
       void *p = t->Alloc(24);
       Free_MP(t->pool_, p);
       Free_MP(t->pool_, p);
     },
     Message("Invalid Block \\[Size\\]", "Free_MP")},
    {"double free of a bucket block",
     [](PoolDeathTest *t) {
       void *p = t->Alloc(4096);
       Free_MP(t->pool_, p);
       Free_MP(t->pool_, p);
     },
     Message("Invalid Block \\[Size\\]", "Free_MP")},
    {"pointer inside a block",
     [](PoolDeathTest *t) {
       auto *p = static_cast<unsigned char *>(t->Alloc(64));
       Free_MP(t->pool_, p + 16);
     },
     Message("Invalid Block \\[Size\\]", "Free_MP")},
    {"place of the next block of its size, not handed out yet",
     [](PoolDeathTest *t) {
       // A size no other case uses: its first block opens a span, whose
       // next place lies one stride further on (data area + 64 for an area
       // that is a multiple of 16).
       auto *p = static_cast<unsigned char *>(t->Alloc(1200));
       Free_MP(t->pool_, p + 1200 + 64);
     },
     Message("Invalid Block \\[Size\\]", "Free_MP")},
    {"pointer the pool never handed out",
     [](PoolDeathTest *t) {
       // Memory the pool never handed out, aligned like a block so only the missing guards can
       // reject it.
       alignas(16) static unsigned char buffer[64];
       Free_MP(t->pool_, buffer + 32);
     },
     Message("Invalid Block \\[Size\\]", "Free_MP")},
    {"block of another pool",
     [](PoolDeathTest *t) {
       // The second pool lives only in the child process; its block must be rejected by pool_ even
       // though its guards are intact.
       MP *other = hCreat_MP(TestAP());
       void *p = IAlloc_MP(other, 24, "Other", "other.cpp", 1, 0);
       Free_MP(t->pool_, p);
     },
     Message("Invalid Block \\[Size\\]", "Free_MP")},
    {"resize of a freed block",
     [](PoolDeathTest *t) {
       void *p = t->Alloc(24);
       Free_MP(t->pool_, p);
       IRealloc_MP(t->pool_, &p, 48, 0);
     },
     Message("Invalid Block \\[Size\\]", "IRealloc_MP")},
  });
}

TEST_F(PoolDeathTest, DamagedBlocksEndTheProcessOnResizeAndReuse) {
  RunCases(this, {
    {"resize of a block with a damaged tail",
     [](PoolDeathTest *t) {
       auto *p = static_cast<unsigned char *>(t->Alloc(5));
       // p[6] is inside the tail of a 5-byte block, found before the resize copies anything.
       p[6] = 0;
       void *block = p;
       IRealloc_MP(t->pool_, &block, 100, 0);
     },
     Message("Block Overflow \\[Extra\\]", "IRealloc_MP")},
    {"resize of a block with a damaged trailer",
     [](PoolDeathTest *t) {
       auto *p = static_cast<unsigned char *>(t->Alloc(16));
       // Byte 20 of a 16-byte block lies in the second trailer word.
       p[20] ^= 0x5A;
       void *block = p;
       IRealloc_MP(t->pool_, &block, 100, 0);
     },
     Message("Block Overflow \\[Info\\]", "IRealloc_MP")},
    {"resize of a block whose tracker entry is another block's",
     [](PoolDeathTest *t) {
       void *a = t->Alloc(16);
       void *b = t->Alloc(16);
       HeaderWords(a)[0] = HeaderWords(b)[0];
       TrailerWords(a, 16)[0] = HeaderWords(b)[0];
       IRealloc_MP(t->pool_, &a, 100, 0);
     },
     Message("Invalid Block \\[Size\\]", "IRealloc_MP")},
    {"bucket block written while it waits in its bucket",
     [](PoolDeathTest *t) {
       void *p = t->Alloc(4096);
       Free_MP(t->pool_, p);
       // The freed bucket block waits for reuse; damaging its trailer there is found only when the
       // next 4096-byte allocation takes it back, in IAlloc_MP.
       TrailerWords(p, 4096)[1] = 0;
       t->Alloc(4096);
     },
     Message("Bucket Block Overflow \\[Info\\]", "IAlloc_MP")},
    {"freed small block whose kept tracker index was overwritten with a live block's",
     [](PoolDeathTest *t) {
       void *live = t->Alloc(24);
       void *p = t->Alloc(24);
       Free_MP(t->pool_, p);
       // A freed small block keeps its tracker index; pointing it at a live block's entry is
       // caught when the block is handed out again.
       HeaderWords(p)[0] = HeaderWords(live)[0];
       t->Alloc(24);
     },
     Message("Invalid Block \\[Size\\]", "IAlloc_MP")},
  });
}

TEST_F(PoolDeathTest, BrokenPreconditionsAreAssertions) {
  // Preconditions fail with an assertion rather than the Fatal Error report, and every case here
  // matches only this text.
  const std::string assertion = "Assertion Failed";
  RunCases(this, {
    {"free of null", [](PoolDeathTest *t) { Free_MP(t->pool_, nullptr); }, assertion},
    {"resize to a negative size",
     [](PoolDeathTest *t) {
       void *p = t->Alloc(8);
       IRealloc_MP(t->pool_, &p, -1, 0);
     },
     assertion},
    {"resize of null",
     [](PoolDeathTest *t) {
       void *p = nullptr;
       IRealloc_MP(t->pool_, &p, 8, 0);
     },
     assertion},
    {"pool without its tag",
     [](PoolDeathTest *) {
       alignas(16) static unsigned char notAPool[4096];
       // Memory without the pool's tag must be rejected before anything inside it is read.
       IAlloc_MP(reinterpret_cast<MP *>(notAPool), 8, "F", "f.cpp", 1, 0);
     },
     assertion},
    {"null application object", [](PoolDeathTest *) { hCreat_MP(nullptr); }, assertion},
    {"thread attached before the pool existed",
     [](PoolDeathTest *) {
       // stage orders the steps: the thread makes its per-thread values, the pool is created, and
       // only then does the thread allocate, so the pool never saw the thread attach.
       std::atomic<int> stage{0};
       MP *late = nullptr;
       PlatformThread thread([&] {
         { TRACE_FRAME(); }  // the thread's values are made here, before the pool
         stage = 1;
         WaitUntil([&] { return stage.load() == 2; });
         IAlloc_MP(late, 8, "Late", "late.cpp", 1, 0);
       });
       WaitUntil([&] { return stage.load() == 1; });
       late = hCreat_MP(TestAP());
       stage = 2;
       thread.Join();
     },
     assertion},
  });
}

TEST_F(PoolDeathTest, PoolDestroyedWithALiveBlockReportsTheLeak) {
  // The 4096-byte block is freed into its bucket before destruction, so only kept counts as live;
  // the report must list exactly one object.
  EXPECT_EXIT(
      {
        void *kept = Alloc(24);
        void *cached = Alloc(4096);
        Free_MP(pool_, cached);
        (void)kept;
        Destr_MP(pool_);
      },
      testing::ExitedWithCode(1), "Memory Leak\n\nThe MP Object was destroyed while not empty\\.");
  // The report file holds the leaked block's row and the pool's totals.
  std::vector<std::string> report = ReadReport(NewestReport());
  // The report holds seven lines: title, the leaked block's row at index 2, the pool's totals at
  // index 3, and TERMINATE last.
  ASSERT_EQ(report.size(), 7u);
  EXPECT_EQ(report[0], "Memory Leak");
  EXPECT_TRUE(testing::internal::RE::PartialMatch(
      report[2], testing::internal::RE("^\\{\\}\tpool_test\\.cpp \tPoolTest \tLine: 1 \\[[-*0-9]+\\] size 24 "
                                       "thread 0 alloc# 1\n")))
      << report[2];
  EXPECT_NE(report[3].find("MP Object Size  : 2147483647\nMP Current Objects : 1\n"), std::string::npos) << report[3];
  EXPECT_EQ(report[6], "TERMINATE");
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang tells of the address sanitizer through __has_feature; GCC defines __SANITIZE_ADDRESS__
// instead, checked below.
#define POOL_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(POOL_TEST_ASAN)
#define POOL_TEST_ASAN 1
#endif

// Under the address sanitizer a write into a freed small block is reported
// where it happens, both for a block freed by its own thread (free list) and
// for one freed by another thread (returned stack): the free list runs
// through the data areas, so such a write would otherwise send a later
// allocation to a wild address.
TEST_F(PoolDeathTest, WriteIntoAFreedSmallBlockIsReportedUnderTheSanitizer) {
#ifndef POOL_TEST_ASAN
  // Without the sanitizer a write into freed memory is not reported, so the test has nothing to
  // check.
  GTEST_SKIP() << "built without the address sanitizer";
#else
  for (bool otherThread : {false, true}) {
    SCOPED_TRACE(otherThread ? "freed by another thread" : "freed by its thread");
    // Each variant runs in its own child; the sanitizer's report of a write into poisoned memory
    // ends it before the next allocation.
    EXPECT_DEATH(
        {
          auto *p = static_cast<unsigned char *>(Alloc(40));
          if (otherThread) {
            // Freed on a short-lived thread, so the block waits on the returned stack rather than
            // the owner's free list.
            std::thread([&] { Free_MP(pool_, p); }).join();
          } else {
            Free_MP(pool_, p);
          }
          p[0] = 1;
          // Not reached: the write above is reported.
          void *q = Alloc(40);
          Free_MP(pool_, q);
        },
        "use-after-poison");
  }
#endif
}

}  // namespace
