/*
 * Drives a handle pool and a periodic worker thread through their contracts. The pool makes
 * handles through a create callback only when asked, up to its maximum, beyond which callers block
 * until one is released; it can start with initial handles or adopt a given first one, and hands
 * its handles to the destroy callback at teardown. The worker calls its function once per period
 * between Start and End, optionally once more at End, and returns the value given to Start. The
 * application object's recurring workers are drawn from a pool it holds and reused once given
 * back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "../ap/pool_fixture.h"
#include "foundation_testing.h"
#include "hpool/hpool.h"

namespace {

// A handle is one 32-bit serial number written by the create callback.
struct Maker {
  int32_t serial = 100;
  int32_t failAt = -1;  // the create call (counted from 0) that fails
  int32_t creates = 0;
  std::vector<int32_t> destroyed;
};

int16_t Create(void *user, void *handle) {
  auto *maker = static_cast<Maker *>(user);
  // creates counts every attempt, failed ones too, while serial advances only on success.
  if (maker->creates++ == maker->failAt) return 1;
  *static_cast<int32_t *>(handle) = maker->serial++;
  return 0;
}

void Destroy(void *user, void *handle) {
  static_cast<Maker *>(user)->destroyed.push_back(*static_cast<int32_t *>(handle));
}

using HandlePoolTest = PoolAPTest;

TEST_F(HandlePoolTest, HandlesAreMadeOnDemandAndCallersBlockAtTheMaximum) {
  Maker maker;
  // No initial handles, so nothing is made up front; two requests make 100 and 101 at indexes 0
  // and 1, reaching the maximum of 2.
  HPOOL *pool = hCreat_HPOOL(ap_, 0, 2, 4, &maker, Create, Destroy, nullptr);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(maker.creates, 0);
  int32_t index = -1, handle = 0;
  ASSERT_EQ(sGetHandle_HPOOL(pool, &index, &handle), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(handle, 100);
  ASSERT_EQ(sGetHandle_HPOOL(pool, &index, &handle), 0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(handle, 101);
  EXPECT_EQ(maker.creates, 2);

  // A third caller waits until a handle comes back.
  std::atomic<bool> returned{false};
  int32_t thirdIndex = -1, thirdHandle = 0;
  std::thread third([&] {
    sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
    EXPECT_EQ(sGetHandle_HPOOL(pool, &thirdIndex, &thirdHandle), 0);
    returned = true;
    sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
  });
  // The pause only shows the caller has not returned yet; it cannot prove it would wait forever.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned.load());
  ReleaseHandle_HPOOL(pool, 0);
  third.join();
  EXPECT_EQ(thirdIndex, 0);
  EXPECT_EQ(thirdHandle, 100);
  EXPECT_EQ(maker.creates, 2);  // no new handle for it

  // Index 0 is now held by the third caller, so both indexes are released before teardown.
  ReleaseHandle_HPOOL(pool, 0);
  ReleaseHandle_HPOOL(pool, 1);
  Destr_HPOOL(pool);
  EXPECT_EQ(maker.destroyed, (std::vector<int32_t>{100, 101}));
}

TEST_F(HandlePoolTest, InitialHandlesAndAnAdoptedFirstHandle) {
  Maker maker;
  HPOOL *pool = hCreat_HPOOL(ap_, 3, 5, 4, &maker, Create, Destroy, nullptr);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(maker.creates, 3);
  Destr_HPOOL(pool);
  EXPECT_EQ(maker.destroyed, (std::vector<int32_t>{100, 101, 102}));

  Maker adopter;
  const int32_t first = 7;
  // The adopted handle fills index 0 without calling Create and is destroyed with the pool.
  pool = hCreat_HPOOL(ap_, 0, 1, 4, &adopter, Create, Destroy, &first);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(adopter.creates, 0);
  int32_t index = -1, handle = 0;
  EXPECT_EQ(sGetHandle_HPOOL(pool, &index, &handle), 0);
  EXPECT_EQ(handle, 7);
  ReleaseHandle_HPOOL(pool, index);
  Destr_HPOOL(pool);
  EXPECT_EQ(adopter.destroyed, (std::vector<int32_t>{7}));
}

TEST_F(HandlePoolTest, AHandleThatCannotBeMadeLeavesThePoolAsItWas) {
  Maker maker;
  maker.failAt = 1;
  HPOOL *pool = hCreat_HPOOL(ap_, 0, 2, 4, &maker, Create, Destroy, nullptr);
  int32_t index = -1, handle = 0;
  ASSERT_EQ(sGetHandle_HPOOL(pool, &index, &handle), 0);
  // Set to -5 so the checks below show a failed get zeroes the handle and resets the index to -1.
  handle = -5;
  EXPECT_EQ(sGetHandle_HPOOL(pool, &index, &handle), 1);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(pool->made, 1);
  EXPECT_EQ(pool->inUse, 1);
  // The count went back to the semaphore: the next request tries again.
  EXPECT_EQ(sGetHandle_HPOOL(pool, &index, &handle), 0);
  EXPECT_EQ(index, 1);
  // The failure used up create number 1 but no serial, so the retry makes 101.
  EXPECT_EQ(handle, 101);
  ReleaseHandle_HPOOL(pool, 0);
  ReleaseHandle_HPOOL(pool, 1);
  Destr_HPOOL(pool);
}

TEST_F(HandlePoolTest, FailedCreationDestroysWhatWasMade) {
  Maker maker;
  maker.failAt = 2;
  const int32_t first = 1;
  // Handle 1 is adopted, Create makes 100 and 101, and the third Create fails; creation returns
  // null after destroying all three in the order made.
  EXPECT_EQ(hCreat_HPOOL(ap_, 4, 4, 4, &maker, Create, Destroy, &first), nullptr);
  EXPECT_EQ(maker.destroyed, (std::vector<int32_t>{1, 100, 101}));
}

TEST_F(HandlePoolTest, ManyCallersShareFewHandles) {
  Maker maker;
  HPOOL *pool = hCreat_HPOOL(ap_, 0, 3, 4, &maker, Create, Destroy, nullptr);
  std::atomic<int32_t> holding{0}, most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
      for (int i = 0; i < 50; ++i) {
        int32_t index = -1, handle = 0;
        ASSERT_EQ(sGetHandle_HPOOL(pool, &index, &handle), 0);
        EXPECT_EQ(handle, 100 + index);
        int32_t now = ++holding;
        // Raises most only when now is larger, since a failed exchange reloads seen.
        for (int32_t seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        --holding;
        ReleaseHandle_HPOOL(pool, index);
      }
      sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_LE(most.load(), 3);
  EXPECT_LE(maker.creates, 3);
  Destr_HPOOL(pool);
}

TEST_F(HandlePoolTest, BrokenRulesAreFatal) {
  Maker maker;
  HPOOL *pool = hCreat_HPOOL(ap_, 1, 2, 4, &maker, Create, Destroy, nullptr);
  // Each EXPECT_EXIT runs in a child process, so this pool stays intact for the final Destr_HPOOL.
  EXPECT_EXIT(ReleaseHandle_HPOOL(pool, 0), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(ReleaseHandle_HPOOL(pool, 1), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(
      {
        int32_t index = 0;
        int32_t handle = 0;
        sGetHandle_HPOOL(pool, &index, &handle);
        Destr_HPOOL(pool);
      },
      testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(hCreat_HPOOL(ap_, 0, 0, 4, &maker, Create, Destroy, nullptr), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EXIT(hCreat_HPOOL(ap_, 0, 256, 4, &maker, Create, Destroy, nullptr), testing::ExitedWithCode(1),
              "Assertion Failed");
  Destr_HPOOL(pool);
}

// ---------------------------------------------------------------- worker threads

using Clock = std::chrono::steady_clock;

struct Calls {
  std::atomic<int32_t> count{0};
  Clock::time_point started;
  // Read only after End_THREADAP has stopped the worker, while count is polled as it runs.
  std::vector<Clock::time_point> at;  // written by the worker only
};

void Record(void *user) {
  auto *calls = static_cast<Calls *>(user);
  calls->at.push_back(Clock::now());
  ++calls->count;
}

using WorkerTest = PoolAPTest;

TEST_F(WorkerTest, CallsItsFunctionOncePerPeriod) {
  THREADAP *worker = hCreat_THREADAP(ap_);
  ASSERT_NE(worker, nullptr);
  constexpr int32_t kPeriod = 40;
  Calls calls;
  calls.started = Clock::now();
  // After the user data come the period in milliseconds, the final-call flag and the value
  // End_THREADAP returns.
  Start_THREADAP(worker, Record, &calls, kPeriod, 0, 17);
  for (auto until = Clock::now() + std::chrono::seconds(20); calls.count < 4 && Clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  int32_t value = 0;
  End_THREADAP(worker, &value);
  EXPECT_EQ(value, 17);
  ASSERT_GE(calls.at.size(), 4u);
  // Never early, never overlapping; late only by what a loaded machine
  // allows.
  const auto period = std::chrono::milliseconds(kPeriod);
  const auto slack = std::chrono::milliseconds(2);  // timer rounding
  EXPECT_GE(calls.at[0] - calls.started, period - slack);
  for (size_t i = 1; i < calls.at.size(); ++i) {
    EXPECT_GE(calls.at[i] - calls.at[i - 1], period - slack) << i;
    EXPECT_LT(calls.at[i] - calls.at[i - 1], period + std::chrono::seconds(5)) << i;
  }
  Destr_THREADAP(worker);
}

TEST_F(WorkerTest, EndingBeforeTheFirstPeriodCallsOnlyTheFinalCall) {
  THREADAP *worker = hCreat_THREADAP(ap_);
  ASSERT_NE(worker, nullptr);
  // The 60 s period lets End come first, so count equals the final-call flag; End clears the
  // function, letting the worker be reused.
  for (int16_t finalCall : {0, 1}) {
    Calls calls;
    Start_THREADAP(worker, Record, &calls, 60000, finalCall, 0);
    End_THREADAP(worker, nullptr);
    EXPECT_EQ(calls.count.load(), finalCall) << finalCall;
    EXPECT_EQ(worker->function, nullptr);
  }
  Destr_THREADAP(worker);
}

TEST_F(WorkerTest, EveryFailedStepRegistersError29010) {
  struct Case {
    int32_t step;
    const char *method;
    const char *detail;
  };
  const Case cases[] = {
      {1, "CreateSemaphore", "StartSema failed"},  {2, "CreateSemaphore", "StopSema failed"},
      {3, "CreateSemaphore", "hEndSema failed"},   {4, "CreateSemaphore", "hMessageSema failed"},
      {5, "hCreat_SYNC", "hSYNC failed"},          {6, "CreateThread", "hRefreshThread failed to initialize"},
  };
  // Live blocks must return to this count after each failure, so a partly built worker frees all
  // it allocated.
  const int32_t before = LiveBlocks();
  for (const Case &c : cases) {
    ClearErr_AP(ap_);
    FailNextStepForTest_THREADAP(c.step);
    EXPECT_EQ(hCreat_THREADAP(ap_), nullptr) << c.step;
    APTLS *block = Block();
    ASSERT_EQ(block->errorCount, 1) << c.step;
    const APERRREC &record = block->errors[0];
    EXPECT_EQ(record.number, 29010);
    ASSERT_EQ(record.parmCount, 2);
    EXPECT_STREQ(record.parmNames[0], "%1");
    EXPECT_STREQ(record.parmValues[0], c.method);
    EXPECT_STREQ(record.parmNames[1], "%2");
    EXPECT_STREQ(record.parmValues[1], c.detail);
    EXPECT_EQ(LiveBlocks(), before) << "nothing is left behind at step " << c.step;
  }
  ClearErr_AP(ap_);
}

TEST_F(WorkerTest, BrokenRulesAreFatal) {
  THREADAP *worker = hCreat_THREADAP(ap_);
  Calls calls;
  EXPECT_EXIT(End_THREADAP(worker, nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(Start_THREADAP(worker, nullptr, nullptr, 10, 0, 0), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(
      {
        Start_THREADAP(worker, Record, &calls, 60000, 0, 0);
        Start_THREADAP(worker, Record, &calls, 60000, 0, 0);
      },
      testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(
      {
        Start_THREADAP(worker, Record, &calls, 60000, 0, 0);
        Destr_THREADAP(worker);
      },
      testing::ExitedWithCode(1), "Assertion Failed");
  Destr_THREADAP(worker);
}

// ---------------------------------------------------------------- the application object's workers

TEST_F(WorkerTest, RecurringFunctionsRunOnPooledWorkers) {
  // The last argument is the final-call flag, as the third start's single call shows.
  Calls first, second;
  THREADAP *a = hStartRecurThread_AP(ap_, Record, &first, 5, 1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(ap_->workerPool, nullptr);
  THREADAP *b = hStartRecurThread_AP(ap_, Record, &second, 5, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(ap_->workerPool->inUse, 2);
  for (auto until = Clock::now() + std::chrono::seconds(20);
       (first.count < 2 || second.count < 2) && Clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(first.count.load(), 2);
  EndRecurThread_AP(ap_, a);
  EndRecurThread_AP(ap_, b);
  EXPECT_EQ(ap_->workerPool->inUse, 0);
  // A worker given back serves the next function.
  Calls third;
  // The next start gets a back, and the pool still holds only the two workers made.
  EXPECT_EQ(hStartRecurThread_AP(ap_, Record, &third, 60000, 1), a);
  EndRecurThread_AP(ap_, a);
  EXPECT_EQ(third.count.load(), 1);
  EXPECT_EQ(ap_->workerPool->made, 2);
  // Cleared after destroying, so nothing reaches the destroyed pool through ap_.
  Destr_HPOOL(ap_->workerPool);
  ap_->workerPool = nullptr;
}

}  // namespace
