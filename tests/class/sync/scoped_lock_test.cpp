#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <type_traits>

#include "platform_fixture.h"
#include "sync/sync.h"

namespace {

static_assert(!std::is_copy_constructible_v<ScopedLock_SYNC> && !std::is_copy_assignable_v<ScopedLock_SYNC>);

using ScopedLockTest = PlatformTest;

// A thread that waits for the section sees every write the holder made in
// its scope, the last one included: it got in only when the scope ended.
// The same for a section favouring the holder.
TEST_F(ScopedLockTest, WaiterEntersOnlyAfterTheHoldersScopeEnds) {
  for (SYNC *sync : {hCreat_SYNC(), hCreatFavoured_SYNC()}) {
    int32_t shared = 0;  // written under sync
    int32_t seen = -1;
    std::atomic<bool> waiting{false};
    std::thread waiter;
    {
      ScopedLock_SYNC hold(sync);
      waiter = std::thread([&] {
        waiting = true;
        ScopedLock_SYNC wait(sync);
        seen = shared;
      });
      while (!waiting) std::this_thread::yield();
      for (int32_t i = 1; i <= 1000; ++i) shared = i;
    }
    waiter.join();
    EXPECT_EQ(seen, 1000);
    // The holder, no longer favoured, takes turns with the waiter's thread.
    {
      ScopedLock_SYNC again(sync);
      ScopedLock_SYNC nested(sync);
    }
    Destr_SYNC(sync);
  }
}

}  // namespace
