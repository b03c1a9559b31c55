/*
 * Checks that a registered singleton is deleted exactly once by DestroyInstance, that registering
 * a second while one is set fails an assertion, and that destroying with none set does nothing.
 */
#include <gtest/gtest.h>

#include "platform_fixture.h"
#include "singletons/singletons.h"

namespace {

struct Counted : ISingletons {
  explicit Counted(int *deleted) : deleted_(deleted) {}
  // Bumps the caller's counter, so the test sees how often the singleton was deleted.
  ~Counted() override { ++*deleted_; }
  int *deleted_;
};

using SingletonTest = PlatformTest;

TEST_F(SingletonTest, DestroyInstanceDeletesTheRegisteredSingletonOnce) {
  int deleted = 0;
  ISingletons::DestroyInstance();  // none: nothing happens
  ISingletons::SetInstance(new Counted(&deleted));
  EXPECT_NE(ISingletons::Instance(), nullptr);
  EXPECT_EXIT(ISingletons::SetInstance(new Counted(&deleted)), testing::ExitedWithCode(1), "Assertion Failed");
  ISingletons::DestroyInstance();
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(ISingletons::Instance(), nullptr);
  ISingletons::DestroyInstance();
  EXPECT_EQ(deleted, 1);
}

}  // namespace
