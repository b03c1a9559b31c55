// The favouring critical section: the favoured thread's nested entries, a
// second thread waiting until the favoured one is out, and threads taking
// turns (from the first entry on, in both modes) never being inside
// together.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "port/port_favoured.h"

namespace {

TEST(PortFavouredSectionTest, TheFavouredThreadEntersAgainAndAgain) {
  port::FavouredSection section(true);
  EXPECT_FALSE(section.bFavouring());  // nobody has entered yet
  for (int32_t round = 0; round < 3; ++round) {
    section.Enter();
    section.Enter();
    section.Enter();
    section.Leave();
    section.Leave();
    section.Leave();
  }
  port::FavouredSection plain(false);
  plain.Enter();
  plain.Enter();
  plain.Leave();
  plain.Leave();
  EXPECT_FALSE(plain.bFavouring());
  if (!section.bFavouring()) GTEST_SKIP() << "the system offers no process-wide barrier";
}

// The second thread withdraws the favour while the favoured thread is two
// entries deep: it gets in only after both are left, and sees every write
// made inside them.
TEST(PortFavouredSectionTest, AnotherThreadWaitsUntilTheFavouredThreadIsOut) {
  port::FavouredSection section(true);
  int32_t shared = 0;  // written under the section
  int32_t seen = -1;
  std::atomic<bool> started{false}, inside{false};
  section.Enter();
  section.Enter();
  std::thread other([&] {
    started = true;
    section.Enter();
    inside = true;
    seen = shared;
    shared = -1;
    section.Leave();
  });
  while (!started) std::this_thread::yield();
  // The favour goes once the other thread has begun to withdraw it; where
  // there is no favour at all this does not wait.
  while (section.bFavouring()) std::this_thread::yield();
  // Room for the other thread to get in wrongly: a bounded wait, which a
  // right section always runs to its end.
  for (int32_t i = 1; i <= 20000 && !inside.load(); ++i) {
    shared = i;
    std::this_thread::yield();
  }
  EXPECT_FALSE(inside.load());
  section.Leave();
  EXPECT_FALSE(inside.load());
  shared = 2000;
  section.Leave();
  other.join();
  EXPECT_TRUE(inside.load());
  EXPECT_EQ(seen, 2000);
  // The former favourite now enters like everyone else.
  section.Enter();
  section.Enter();
  EXPECT_EQ(shared, -1);
  section.Leave();
  section.Leave();
  EXPECT_FALSE(section.bFavouring());
}

// Two threads start on a new section together (so either may take the
// favour, or both race for it) and take turns with nested entries; the
// count of turns shows no turn was lost and the flag that nobody else is
// inside is checked at every turn.
TEST(PortFavouredSectionTest, ThreadsTakingTurnsAreNeverInsideTogether) {
  constexpr int32_t kRounds = 200, kTurns = 300;
  for (const bool favour : {true, false}) {
    for (int32_t round = 0; round < kRounds; ++round) {
      port::FavouredSection section(favour);
      int64_t turns = 0;  // counted under the section
      std::atomic<int32_t> ready{0};
      std::atomic<bool> someone{false}, overlap{false};
      auto work = [&] {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        for (int32_t i = 0; i < kTurns; ++i) {
          section.Enter();
          section.Enter();
          if (someone.exchange(true)) overlap = true;
          ++turns;
          someone = false;
          section.Leave();
          section.Leave();
        }
      };
      std::thread first(work), second(work);
      first.join();
      second.join();
      ASSERT_FALSE(overlap.load()) << "round " << round << (favour ? " favouring" : " plain");
      ASSERT_EQ(turns, 2 * kTurns) << "round " << round << (favour ? " favouring" : " plain");
    }
  }
}

}  // namespace
