/*
 * Tests a DICT word table in which each word gets a number, repeated adds share that number under
 * a reference count, and final deletions leave waste measured in bytes. Compaction renumbers the
 * live words and reports the old-to-new numbers to an owner callback. Owner keeps its own
 * number-to-word map and rebuilds it from the two cursor lists that sCompact_DICT passes it. Waste
 * produces an exact amount of deleted-word bytes, so the compaction threshold can be reached one
 * byte at a time.
 */
#include "dict/dict.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../hash/container_fixture.h"
#include "vv/vv.h"
#include "vv/vvv.h"

namespace {

class DictionaryTest : public ContainerTest {
protected:
  void SetUp() override {
    ContainerTest::SetUp();
    dict_ = hCreat_DICT(ap_);
    ASSERT_NE(dict_, nullptr);
  }
  void TearDown() override {
    Destr_DICT(dict_);
    ContainerTest::TearDown();
  }
  DICT *dict_ = nullptr;
};

TEST_F(DictionaryTest, WordsAreCountedAndCaseCounts) {
  int32_t a = lAddWord_DICT(dict_, "Word");
  ASSERT_GE(a, 0);
  EXPECT_EQ(lAddWord_DICT(dict_, "Word"), a);
  int32_t b = lAddWord_DICT(dict_, "word");
  EXPECT_NE(b, a);
  EXPECT_EQ(lFindWord_DICT(dict_, "WORD"), -1);
  EXPECT_STREQ(szGetWord_DICT(dict_, b), "word");
  // "Word" was added twice, so the first delete only lowers its count: it stays findable and adds
  // no waste. The second delete frees 5 bytes, the four letters plus the terminator.
  EXPECT_EQ(sDelWord_DICT(dict_, a), 0);
  EXPECT_EQ(lFindWord_DICT(dict_, "Word"), a);
  EXPECT_EQ(lWaste_DICT(dict_), 0);
  EXPECT_EQ(sDelWord_DICT(dict_, a), 0);
  EXPECT_EQ(lFindWord_DICT(dict_, "Word"), -1);
  EXPECT_EQ(lWaste_DICT(dict_), 5);
  // A word added again after its removal gets a number of its own.
  int32_t again = lAddWord_DICT(dict_, "Word");
  EXPECT_NE(again, a);
  EXPECT_STREQ(szGetWord_DICT(dict_, again), "Word");
  ASSERT_EQ(sClear_DICT(dict_), 0);
  EXPECT_EQ(lFindWord_DICT(dict_, "word"), -1);
}

struct Owner {
  std::map<int32_t, std::string> numbers;  // what the owner stores
  int calls = 0;
  bool sorted = true;
  // Gets the old and new numbers as parallel lists of equal length. It checks that the old numbers
  // rise strictly, moves each owned word to its new number, and expects every owned number to
  // appear.
  static int16_t Remap(void *context, VV *oldNumbers, VVV *oldCursor, VV *newNumbers, VVV *newCursor) {
    auto *self = static_cast<Owner *>(context);
    ++self->calls;
    EXPECT_EQ(Len_VV(oldNumbers), Len_VV(newNumbers));
    std::map<int32_t, std::string> moved;
    int32_t previous = -1;
    for (int32_t i = 0; i < Len_VV(oldNumbers); ++i) {
      int32_t before = *static_cast<int32_t *>(pPtr_VVV(oldCursor, i));
      int32_t after = *static_cast<int32_t *>(pPtr_VVV(newCursor, i));
      self->sorted = self->sorted && before > previous;
      previous = before;
      auto at = self->numbers.find(before);
      if (at != self->numbers.end()) moved[after] = at->second;
    }
    EXPECT_EQ(moved.size(), self->numbers.size());
    self->numbers = moved;
    return 0;
  }
};

// Deleted words of 100 bytes each (99 letters and the terminator) up to a
// chosen waste.
void Waste(DICT *dict, int32_t bytes) {
  int serial = 0;
  // Deletes 100-byte words while another still fits, then one word of rest-1 letters to hit the
  // target exactly. For example, going from 0 to 250 adds two 100-byte words, then 49 'x' plus the
  // terminator.
  while (lWaste_DICT(dict) + 100 <= bytes) {
    std::string word = "gone" + std::to_string(serial++);
    word.resize(99, '.');
    ASSERT_EQ(sDelWord_DICT(dict, lAddWord_DICT(dict, word.c_str())), 0);
  }
  int32_t rest = bytes - lWaste_DICT(dict);
  ASSERT_GE(rest, 1);
  ASSERT_EQ(sDelWord_DICT(dict, lAddWord_DICT(dict, std::string(rest - 1, 'x').c_str())), 0);
  ASSERT_EQ(lWaste_DICT(dict), bytes);
}

TEST_F(DictionaryTest, CompactionRenumbersAndTellsTheOwner) {
  Owner owner;
  for (int i = 0; i < 500; ++i) {
    std::string word = "live" + std::to_string(i * 37);
    int32_t number = lAddWord_DICT(dict_, word.c_str());
    // Every third word is added twice for a reference count of 2; "live0", from i = 0, is one of
    // them.
    if (i % 3 == 0) lAddWord_DICT(dict_, word.c_str());
    owner.numbers[number] = word;
    // Odd steps add 50 bytes of waste, so the live words are interleaved with deleted ones before
    // compaction.
    if (i % 2) Waste(dict_, lWaste_DICT(dict_) + 50);
  }
  // At 31999 bytes of waste, compaction neither runs nor calls the owner. Removing the empty word
  // adds one byte to reach 32000, and the next call compacts.
  Waste(dict_, 31999);
  ASSERT_EQ(sCompact_DICT(dict_, &owner, Owner::Remap), 0);
  EXPECT_EQ(owner.calls, 0);
  EXPECT_EQ(lWaste_DICT(dict_), 31999);
  lAddWord_DICT(dict_, "");  // the empty word: one byte of waste when gone
  ASSERT_EQ(sDelWord_DICT(dict_, lFindWord_DICT(dict_, "")), 0);
  ASSERT_EQ(lWaste_DICT(dict_), 32000);
  ASSERT_EQ(sCompact_DICT(dict_, &owner, Owner::Remap), 0);
  EXPECT_EQ(owner.calls, 1);
  EXPECT_TRUE(owner.sorted);
  EXPECT_EQ(lWaste_DICT(dict_), 0);
  ASSERT_EQ(owner.numbers.size(), 500u);
  for (const auto &[number, word] : owner.numbers) {
    EXPECT_STREQ(szGetWord_DICT(dict_, number), word.c_str());
    EXPECT_EQ(lFindWord_DICT(dict_, word.c_str()), number);
  }
  // Reference counts survive: words added twice need two deletions.
  int32_t twice = lFindWord_DICT(dict_, "live0");
  EXPECT_EQ(lReferences_DICT(dict_, twice), 2);
  ASSERT_EQ(sDelWord_DICT(dict_, twice), 0);
  EXPECT_EQ(lFindWord_DICT(dict_, "live0"), twice);
}

using DictionaryDeathTest = DictionaryTest;

// The number of a deleted word, a negative number and one never issued all end the process with
// code 1, whether read or deleted.
TEST_F(DictionaryDeathTest, NumbersOfNoWordAreFatal) {
  int32_t gone = lAddWord_DICT(dict_, "gone");
  sDelWord_DICT(dict_, gone);
  EXPECT_EXIT(szGetWord_DICT(dict_, gone), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sDelWord_DICT(dict_, gone), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(szGetWord_DICT(dict_, -1), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(szGetWord_DICT(dict_, 99), testing::ExitedWithCode(1), "");
}

}  // namespace
