/*
 * Tests the ENUM name table through its C interface: each test makes instances with hCreat_ENUM on
 * the fixture's ap_, fills them with sAdd_ENUM, reads them back with pcName_ENUM and lCount_ENUM,
 * and frees each one with Destr_ENUM. pcName_ENUM gives null for any value never added.
 */
#include "enum/enum.h"

#include <gtest/gtest.h>

#include <string>

#include "../hash/container_fixture.h"

namespace {

using EnumerationTest = ContainerTest;

TEST_F(EnumerationTest, NamesOfValuesInInsertionOrder) {
  ENUM *e = hCreat_ENUM(ap_);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(pcName_ENUM(e, 0), nullptr);
  struct Add {
    const char *name;
    int32_t value;
  } adds[] = {{"Red", 1}, {"Crimson", 1}, {"Green", 2}, {"", 3}, {"Red", 4}, {"Min", INT32_MIN}};
  // Each add returns 0, even for a repeated value. The cases below show that the first name for a
  // value wins (1 stays "Red", not "Crimson"), while one name may serve two values.
  for (const Add &a : adds) ASSERT_EQ(sAdd_ENUM(e, a.name, a.value), 0);
  struct Case {
    int32_t value;
    const char *name;
  } cases[] = {{1, "Red"}, {2, "Green"}, {3, ""}, {4, "Red"}, {INT32_MIN, "Min"}, {5, nullptr}};
  for (const Case &c : cases) {
    const char *name = pcName_ENUM(e, c.value);
    if (c.name) {
      ASSERT_NE(name, nullptr) << c.value;
      EXPECT_STREQ(name, c.name);
    } else {
      EXPECT_EQ(name, nullptr);
    }
  }
  // Many additions keep every earlier name where it was.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(sAdd_ENUM(e, (std::string("n") += std::to_string(i)).c_str(), 100 + i), 0);
  EXPECT_STREQ(pcName_ENUM(e, 100 + 1999), "n1999");
  EXPECT_STREQ(pcName_ENUM(e, 1), "Red");
  Destr_ENUM(e);
}

TEST_F(EnumerationTest, CopiesAreExact) {
  ENUM *filled = hCreat_ENUM(ap_);
  ENUM *other = hCreat_ENUM(ap_);
  ENUM *empty = hCreat_ENUM(ap_);
  ASSERT_EQ(sAdd_ENUM(filled, "one", 1), 0);
  ASSERT_EQ(sAdd_ENUM(filled, "two", 2), 0);
  ASSERT_EQ(sAdd_ENUM(other, "nine", 9), 0);
  ASSERT_EQ(sCopy_ENUM(other, filled), 0);
  EXPECT_EQ(lCount_ENUM(other), 2);
  EXPECT_STREQ(pcName_ENUM(other, 2), "two");
  EXPECT_EQ(pcName_ENUM(other, 9), nullptr);
  // Copying onto itself keeps both entries, and copying from an empty instance clears the target.
  ASSERT_EQ(sCopy_ENUM(filled, filled), 0);
  EXPECT_EQ(lCount_ENUM(filled), 2);
  ASSERT_EQ(sCopy_ENUM(filled, empty), 0);
  EXPECT_EQ(lCount_ENUM(filled), 0);
  EXPECT_EQ(pcName_ENUM(filled, 1), nullptr);
  ASSERT_EQ(sAdd_ENUM(filled, "again", 1), 0);  // still usable after emptying
  EXPECT_STREQ(pcName_ENUM(filled, 1), "again");
  for (ENUM *e : {filled, other, empty}) Destr_ENUM(e);
}

}  // namespace
