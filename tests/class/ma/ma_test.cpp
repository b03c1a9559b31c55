/*
 * Tests a managed array whose elements are 4096-byte blocks, sixteen to each 65536-byte blob of a
 * memory manager. The fixture fills and checks elements with a byte pattern through the element
 * lock calls. The tests cover where elements sit in the blobs, paging, ReDim, running out of
 * blobs, the packed memory form and misuse that aborts the process.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "../mm/mm_fixture.h"
#include "ma/ma.h"

namespace {

// Every test starts from the tiny manager; SetUp stops the test when it cannot be made.
class ManagedArrayTest : public ManagerTest {
protected:
  void SetUp() override {
    ManagerTest::SetUp();
    ASSERT_NE(MakeTiny(), nullptr);
  }
  // The manager's size divided by 65536 gives the number of blobs it has handed out.
  uint64_t Blobs() { return ulSize_MM(ap_->mm) / 65536; }

  // Writes a byte pattern that names the element into all 4096 bytes.
  static unsigned char Pattern(uint32_t element, uint32_t byte) {
    // The value depends on both indices, so an element read back from the wrong block fails the
    // check: element 1, byte 2 gives 31 + 14 = 45.
    return static_cast<unsigned char>(element * 31 + byte * 7);
  }
  void Fill(MA *array, uint32_t i) {
    auto *data = static_cast<unsigned char *>(pLockElem_MA(array, i));
    for (uint32_t b = 0; b < 4096; ++b) data[b] = Pattern(i, b);
    UnLockElem_MA(array, i, 1);
  }
  // A smaller byte count checks only the leading bytes, which is all the memory form keeps of each
  // element.
  bool Holds(MA *array, uint32_t i, uint32_t bytes = 4096) {
    auto *data = static_cast<const unsigned char *>(pLockElem_MA(array, i));
    bool same = true;
    for (uint32_t b = 0; b < bytes && same; ++b) same = data[b] == Pattern(i, b);
    UnLockElem_MA(array, i, 0);
    return same;
  }
};

TEST_F(ManagedArrayTest, ElementsAreBlocksOfBlobs) {
  MA *array = hCreat_MA(ap_, 17);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(Blobs(), 2u);
  // A fresh manager hands out blobs 0 and 1: element 16 is block 0 of blob 1,
  // element 15 block 15 of blob 0.
  void *sixteen = pLockElem_MA(array, 16);
  // Locking blob 1, block 0 in the manager gives the same address as locking element 16, so each
  // lock has to be released on its own.
  EXPECT_EQ(sixteen, Lock_MM(ap_->mm, 1, 0));
  UnLock_MM(ap_->mm, 1, 0, 0);
  void *fifteen = pLockElem_MA(array, 15);
  EXPECT_EQ(fifteen, Lock_MM(ap_->mm, 0, 15));
  UnLock_MM(ap_->mm, 0, 15, 0);
  UnLockElem_MA(array, 16, 0);
  UnLockElem_MA(array, 15, 0);
  Destr_MA(array);
  // Destroying the array returns every blob to the manager.
  EXPECT_EQ(Blobs(), 0u);
}

TEST_F(ManagedArrayTest, ElementsKeepTheirContentsWhileBlobsArePagedOut) {
  // 400 elements in 25 blobs, beyond the 16 memory blobs.
  MA *array = hCreat_MA(ap_, 400);
  ASSERT_NE(array, nullptr);
  for (uint32_t i = 0; i < 400; ++i) Fill(array, i);
  // Reading backwards after filling in order makes the array bring back blobs that were paged out.
  for (uint32_t i = 400; i-- > 0;) ASSERT_TRUE(Holds(array, i)) << i;
  Destr_MA(array);
}

TEST_F(ManagedArrayTest, ReDimAddsAndFreesWholeBlobsOnly) {
  MA *array = hCreat_MA(ap_, 17);
  ASSERT_NE(array, nullptr);
  Fill(array, 3);
  Fill(array, 16);
  struct Step {
    uint32_t count;
    uint64_t blobs;
  } steps[] = {{20, 2}, {33, 3}, {32, 2}, {5, 1}, {16, 1}, {17, 2}};
  for (const Step &step : steps) {
    SCOPED_TRACE(step.count);
    ASSERT_EQ(ReDim_MA(array, step.count), 0);
    EXPECT_EQ(Blobs(), step.blobs);
    EXPECT_TRUE(Holds(array, 3));
    // The new last element must be writable after each resize.
    Fill(array, step.count - 1);
    EXPECT_TRUE(Holds(array, step.count - 1));
  }
  Destr_MA(array);
}

TEST_F(ManagedArrayTest, ACountOfZeroIsAnError) {
  EXPECT_EQ(hCreat_MA(ap_, 0), nullptr);
  // A zero count is recorded as error 20042, with the function's name and the value "0" as its
  // first parameter.
  ASSERT_EQ(CheckErr_AP(ap_), 20042);
  EXPECT_STREQ(pGetTLS_AP(ap_)->errors[0].function, "hCreat_MA");
  EXPECT_STREQ(pGetTLS_AP(ap_)->errors[0].parmValues[0], "0");
  ClearErr_AP(ap_);
  MA *array = hCreat_MA(ap_, 1);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(ReDim_MA(array, 0), 1);
  EXPECT_EQ(CheckErr_AP(ap_), 20042);
  EXPECT_STREQ(pGetTLS_AP(ap_)->errors[0].function, "ReDim_MA");
  ClearErr_AP(ap_);
  Destr_MA(array);
}

TEST_F(ManagedArrayTest, AManagerOutOfBlobsLeavesNothingBehind) {
  // The tiny manager has 4096 blobs.
  EXPECT_EQ(hCreat_MA(ap_, 4097 * 16), nullptr);
  EXPECT_EQ(CheckErr_AP(ap_), 20049);
  EXPECT_EQ(Blobs(), 0u);
  ClearErr_AP(ap_);

  MA *array = hCreat_MA(ap_, 4000 * 16);
  ASSERT_NE(array, nullptr);
  Fill(array, 4000 * 16 - 1);
  // A failed grow leaves the array at its old 4000 blobs with its contents in place.
  EXPECT_EQ(ReDim_MA(array, 5000 * 16), 1);
  EXPECT_EQ(CheckErr_AP(ap_), 20049);
  ClearErr_AP(ap_);
  EXPECT_EQ(Blobs(), 4000u);
  EXPECT_TRUE(Holds(array, 4000 * 16 - 1));
  // The counts are as before: growing within the last blob still works.
  ASSERT_EQ(ReDim_MA(array, 4000 * 16 - 3), 0);
  EXPECT_EQ(Blobs(), 4000u);
  Destr_MA(array);
  EXPECT_EQ(Blobs(), 0u);
}

TEST_F(ManagedArrayTest, MemoryFormPacksTheFirstBytesOfEveryElement) {
  MA *array = hCreat_MA(ap_, 3);
  ASSERT_NE(array, nullptr);
  for (uint32_t i = 0; i < 3; ++i) Fill(array, i);
  // Switching to the memory form frees all blobs and keeps the first 100 bytes of each element,
  // 16-byte aligned.
  ASSERT_EQ(sMakeMemBased_MA(array, 100), 0);
  EXPECT_EQ(Blobs(), 0u);
  void **storage = pGetMemoryStorage_MA(array);
  auto *base = static_cast<unsigned char *>(*storage);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 16, 0u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pLockElem_MA(array, i), base + i * 100);
    EXPECT_TRUE(Holds(array, i, 100)) << i;
  }

  // ReDim moves the elements; the storage field follows them.
  ASSERT_EQ(ReDim_MA(array, 1000), 0);
  // The storage field stays at the same address while its pointer follows the moved elements.
  EXPECT_EQ(pGetMemoryStorage_MA(array), storage);
  base = static_cast<unsigned char *>(*storage);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 16, 0u);
  EXPECT_EQ(pLockElem_MA(array, 999), base + 999 * 100);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(Holds(array, i, 100)) << i;
  std::memset(pLockElem_MA(array, 999), 0xEE, 100);
  ASSERT_EQ(ReDim_MA(array, 2), 0);
  EXPECT_TRUE(Holds(array, 1, 100));
  Destr_MA(array);
}

TEST_F(ManagedArrayTest, MisuseIsFatal) {
  MA *array = hCreat_MA(ap_, 3);
  ASSERT_NE(array, nullptr);
  // Index 3 is outside an array of count 3.
  EXPECT_EXIT(pLockElem_MA(array, 3), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(UnLockElem_MA(array, 3, 0), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(pGetMemoryStorage_MA(array), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sMakeMemBased_MA(array, 0), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sMakeMemBased_MA(array, 4097), testing::ExitedWithCode(1), "Assertion Failed");
  // 4096 is the largest element size allowed; a second switch to the memory form and index 7 both
  // abort.
  ASSERT_EQ(sMakeMemBased_MA(array, 4096), 0);
  EXPECT_EXIT(sMakeMemBased_MA(array, 10), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(pLockElem_MA(array, 7), testing::ExitedWithCode(1), "Assertion Failed");
  Destr_MA(array);
}

}  // namespace
