/*
 * Tests the list container, whose items are name and value pairs kept in fixed-width slots.
 * sAddItem_LST adds an item and lSize_LST counts the items. sGetItem_LST copies back the name
 * (which 0) or the value (which 1) of an item chosen by index. Text too long for its slot is cut,
 * not rejected.
 */
#include "lst/lst.h"

#include <gtest/gtest.h>

#include <string>

#include "../hash/container_fixture.h"

namespace {

using ListTest = ContainerTest;

// The buffer is pre-filled with '?', so taking c_str() keeps only what the call wrote up to its
// terminator. The call must return 0 even for an index out of range.
std::string Item(LST *list, int16_t which, int32_t index, int32_t size = 8192) {
  std::string buffer(size, '?');
  EXPECT_EQ(sGetItem_LST(list, which, index, buffer.data(), size), 0);
  return buffer.c_str();
}

TEST_F(ListTest, ItemsAreCutToTheirSlot) {
  LST *list = hCreat_LST(ap_, 10);  // 12-byte slots
  ASSERT_NE(list, nullptr);
  // Name and value share one slot, name first, each with its terminator. For example "abcdefghi"
  // takes 10 of 12 bytes, leaving 2, so the value keeps "v" and its terminator.
  struct Case {
    const char *name, *value, *storedName, *storedValue;
  } cases[] = {
      {"abc", "defghij", "abc", "defghij"},              // 4 + 8 bytes: whole
      {"abc", "defghijk", "abc", "defghij"},             // one letter too many
      {"abcdefghijklmn", "v", "abcdefghijk", ""},        // name cut to 11 bytes
      {"abcdefghij", "v", "abcdefghij", ""},             // no room after the name
      {"abcdefghi", "vw", "abcdefghi", "v"},             // two bytes left
      {"", "", "", ""},
  };
  for (const Case &c : cases) ASSERT_EQ(sAddItem_LST(list, c.name, c.value), 0);
  ASSERT_EQ(lSize_LST(list), static_cast<int32_t>(std::size(cases)));
  for (int32_t i = 0; i < lSize_LST(list); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Item(list, 0, i), cases[i].storedName);
    EXPECT_EQ(Item(list, 1, i), cases[i].storedValue);
  }
  // An index below zero, or equal to the list's size, reads as an empty string rather than
  // failing.
  EXPECT_EQ(Item(list, 0, -1), "");
  EXPECT_EQ(Item(list, 1, lSize_LST(list)), "");
  // A 4-byte buffer holds three letters and the terminator.
  EXPECT_EQ(Item(list, 1, 0, 4), "def");  // bounded by the buffer
  Destr_LST(list);
}

TEST_F(ListTest, ManyItemsComeBackInOrderAndSlotsStopAt4096) {
  LST *wide = hCreat_LST(ap_, 5000);
  ASSERT_NE(wide, nullptr);
  ASSERT_EQ(sAddItem_LST(wide, std::string(5000, 'n').c_str(), "lost"), 0);
  // With a width of 5000 the slot stops at 4096 bytes. The name keeps 4095 letters plus its
  // terminator, leaving no room for the value.
  EXPECT_EQ(Item(wide, 0, 0).size(), 4095u);
  EXPECT_EQ(Item(wide, 1, 0), "");
  Destr_LST(wide);
  LST *list = hCreat_LST(ap_, 30);
  for (int i = 0; i < 3000; ++i)
    ASSERT_EQ(sAddItem_LST(list, ("view" + std::to_string(i)).c_str(), std::to_string(i * i).c_str()), 0);
  // Every seventh of the 3000 items is read back to check that indexes keep the order of adding.
  for (int i = 0; i < 3000; i += 7) {
    EXPECT_EQ(Item(list, 0, i), "view" + std::to_string(i));
    EXPECT_EQ(Item(list, 1, i), std::to_string(i * i));
  }
  Destr_LST(list);
}

using ListDeathTest = ListTest;

TEST_F(ListDeathTest, BrokenPreconditionsAreFatal) {
  // Each call runs in its own child, which must exit with code 1. The calls are a width of zero, a
  // which of 2, a zero-size buffer and a null value.
  EXPECT_EXIT(hCreat_LST(ap_, 0), testing::ExitedWithCode(1), "");
  char buffer[4];
  EXPECT_EXIT(sGetItem_LST(hCreat_LST(ap_, 4), 2, 0, buffer, 4), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sGetItem_LST(hCreat_LST(ap_, 4), 0, 0, buffer, 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sAddItem_LST(hCreat_LST(ap_, 4), "n", nullptr), testing::ExitedWithCode(1), "");
}

}  // namespace
