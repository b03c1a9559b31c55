/*
 * Checks the per-thread extension stack from pEnsureIStackTLS_SYS. Its elements hold values of any
 * type, read back with type() and boost::any_cast. Push adds at the end, Begin and End walk from
 * the oldest element, and RBegin and REnd walk from the newest.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform_fixture.h"

using ExtensionStackTest = PlatformTest;

TEST_F(ExtensionStackTest, PopOnEmptyStackChangesNothing) {
  IStack *stack = pEnsureIStackTLS_SYS();
  ASSERT_NE(stack, nullptr);
  stack->Pop();
  EXPECT_EQ(stack->Begin(), stack->End());
}

TEST_F(ExtensionStackTest, ReverseWalkYieldsNewestFirst) {
  IStack *stack = pEnsureIStackTLS_SYS();
  stack->Push(1);
  stack->Push(std::string("two"));
  stack->Push(3.0);
  std::vector<std::string> seen;
  for (auto it = stack->RBegin(); it != stack->REnd(); ++it) seen.push_back(it->type().name());
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], typeid(double).name());
  EXPECT_EQ(seen[1], typeid(std::string).name());
  EXPECT_EQ(seen[2], typeid(int).name());
  // Begin still yields the first push.
  EXPECT_EQ(boost::any_cast<int>(*stack->Begin()), 1);
  stack->Pop();
  stack->Pop();
  stack->Pop();
  EXPECT_EQ(stack->Begin(), stack->End());
}
