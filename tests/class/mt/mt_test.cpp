// The named table set over the shared table cache: slots found without
// regard to case, failures remembered, the 16-slot limit, long names, and
// the two table operations against a small CSV file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ap/ap.h"
#include "gs/gs.h"
#include "isolated_fixture.h"
#include "ltb/ltb.h"
#include "mt/mt.h"

namespace {

// Each test gets a shared application object, a new table set made on it, and a units.csv whose
// data rows m, ft, km and mi are rows 0 to 3 as FindRowAndLookup counts them; ft and mi both carry
// the label foot.
class TableSetTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    ap_ = hCreateSharedAP("Table Set Test", "1");
    ASSERT_NE(ap_, nullptr);
    mt_ = hCreat_MT(ap_);
    WriteFile(Path("units.csv"), "Unit,Factor,Label\nm,1,metre\nft,0.3048,foot\nkm,1000,kilometre\nmi,1609.344,foot\n");
  }
  // The set is destroyed while the application object it was made on is still held, and errors a
  // test left are cleared before that object is released.
  void TearDown() override {
    Destr_MT(mt_);
    ClearErr_AP(ap_);
    ReleaseSharedAP(ap_);
    IsolatedTest::TearDown();
  }
  // Errors counts every error recorded so far, so a test can compare counts to tell whether one
  // call added any.
  int32_t Errors() { return sNumErrors_AP(ap_); }
  // The newest entry of this thread's error stack, or 0 when the thread has no block or the stack
  // is empty.
  int16_t LastError() {
    APTLS *block = pGetTLS_AP(ap_);
    return block && block->errorCount ? block->errors[block->errorCount - 1].number : 0;
  }
  AP *ap_ = nullptr;
  MT *mt_ = nullptr;
};

TEST_F(TableSetTest, NameInOtherCaseReusesTheSlot) {
  MT_TABLE *slot = hFindTableMT(mt_, Path("units.csv").c_str());
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->used, 1);
  EXPECT_EQ(slot->lookup, &TableLookupLTB);
  EXPECT_EQ(slot->findRow, &lFindRowLTB);
  EXPECT_EQ(slot->destroy, &Destr_LTB);
  // Were the file opened again, its absence would fail the call.
  std::remove(Path("units.csv").c_str());
  const int32_t errors = Errors();
  EXPECT_EQ(hFindTableMT(mt_, Path("UNITS.CSV").c_str()), slot);
  EXPECT_EQ(Errors(), errors);
  EXPECT_EQ(&mt_->slots[0], slot);
  EXPECT_EQ(mt_->slots[1].used, 0);
}

// The first attempt adds errors and still takes slot 0, leaving its table and lookup null; the
// second call after the file exists returns null with the same error count, so the failed slot is
// reused and the file is not read again.
TEST_F(TableSetTest, FailedNameIsTriedOnce) {
  const std::string name = Path("later.csv");
  const int32_t before = Errors();
  EXPECT_EQ(hFindTableMT(mt_, name.c_str()), nullptr);
  EXPECT_EQ(LastError(), 21730);
  const int32_t after = Errors();
  EXPECT_GT(after, before);
  // The file appears, but the slot remembers the failure: no new attempt.
  WriteFile(name, "K,V\na,1\n");
  EXPECT_EQ(hFindTableMT(mt_, name.c_str()), nullptr);
  EXPECT_EQ(Errors(), after);
  EXPECT_EQ(mt_->slots[0].used, 1);
  EXPECT_EQ(mt_->slots[0].table, nullptr);
  EXPECT_EQ(mt_->slots[0].lookup, nullptr);
  EXPECT_EQ(mt_->slots[1].used, 0);
}

TEST_F(TableSetTest, SeventeenthNameIsRefused) {
  // Fills all kSlots_MT slots with distinct files, each holding one row keyed k<i>, so the next
  // new name finds no free slot.
  for (int i = 0; i < kSlots_MT; ++i) {
    const std::string name = Path("t" + std::to_string(i) + ".csv");
    WriteFile(name, "K,V\nk" + std::to_string(i) + ",1\n");
    ASSERT_NE(hFindTableMT(mt_, name.c_str()), nullptr) << i;
  }
  const std::string extra = Path("extra.csv");
  WriteFile(extra, "K,V\nx,1\n");
  EXPECT_EQ(hFindTableMT(mt_, extra.c_str()), nullptr);
  EXPECT_EQ(LastError(), 21790);
  // The sixteen stay usable.
  MT_TABLE *slot = hFindTableMT(mt_, Path("t15.csv").c_str());
  ASSERT_NE(slot, nullptr);
  // Row 0 of t15.csv holds k15, so 0 shows the last loaded table still answers.
  EXPECT_EQ(slot->findRow(slot->table, "K", "k15"), 0);
}

// The slot keeps only 63 bytes of a name, which both names share; b still gets its own slot and a
// finds its first one, so matching uses the whole name passed in. Slot 2 stays unused because a
// and b took slots 0 and 1.
TEST_F(TableSetTest, LongNamesMatchOnTheirFullText) {
  // Two names of 70 bytes and more that agree in their first 63 bytes.
  std::string folder = Path(std::string(70, 'd'));
  std::filesystem::create_directories(folder);
  const std::string a = folder + "/a.csv", b = folder + "/b.csv";
  WriteFile(a, "K,V\na,1\n");
  WriteFile(b, "K,V\nb,2\n");
  MT_TABLE *first = hFindTableMT(mt_, a.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(first->name), a.substr(0, 63));
  EXPECT_EQ(hFindTableMT(mt_, a.c_str()), first);  // not loaded into a new slot
  MT_TABLE *second = hFindTableMT(mt_, b.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->findRow(second->table, "K", "b"), 0);
  EXPECT_EQ(first->findRow(first->table, "K", "b"), GS_S4DM);
  EXPECT_EQ(mt_->slots[2].used, 0);
}

TEST_F(TableSetTest, FindRowAndLookup) {
  MT_TABLE *slot = hFindTableMT(mt_, Path("units.csv").c_str());
  ASSERT_NE(slot, nullptr);
  LTB *t = slot->table;
  // Field names and values match without regard to case ("unit" with "FT" is row 1); the label
  // foot gives row 1, the first of its two rows; an unknown value, an unknown field or an empty
  // value each give GS_S4DM.
  struct Row {
    const char *field;
    const char *value;
    int32_t row;
  } rows[] = {
      {"Unit", "km", 2},   {"unit", "FT", 1},       {"Label", "foot", 1}, {"Factor", "1609.344", 3},
      {"Label", "yard", GS_S4DM}, {"Missing", "m", GS_S4DM}, {"Unit", "", GS_S4DM},
  };
  for (const Row &r : rows) EXPECT_EQ(lFindRowLTB(t, r.field, r.value), r.row) << r.field << " " << r.value;

  struct Lookup {
    const char *field;
    int32_t row;
    int32_t size;
    std::string out;
  } lookups[] = {
      {"Label", 2, 64, "kilometre"}, {"factor", 1, 64, "0.3048"}, {"Label", 2, 5, "kilo"},
      {"Label", -1, 64, "untouched"}, {"Label", 4, 64, "untouched"}, {"Nope", 0, 64, "untouched"},
      {"Label", 0, 0, "untouched"},
  };
  // A size of 5 gives "kilo", four characters and the terminator. Row -1, row 4 (past the last
  // row, 3), an unknown field and a size of 0 all leave the buffer as it was.
  for (const Lookup &l : lookups) {
    // The buffer is reset for each case, so "untouched" shows that the call wrote nothing.
    char out[64] = "untouched";
    TableLookupLTB(t, l.field, l.row, out, l.size);
    EXPECT_EQ(std::string(out), l.out) << l.field << " " << l.row << " " << l.size;
  }
}

}  // namespace

namespace {

using TableSetDeathTest = TableSetTest;

TEST_F(TableSetDeathTest, PreconditionsAreFatal) {
  MT_TABLE *slot = hFindTableMT(mt_, Path("units.csv").c_str());
  ASSERT_NE(slot, nullptr);
  char out[8];
  EXPECT_EXIT(hFindTableMT(nullptr, "units"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(hFindTableMT(mt_, nullptr), testing::ExitedWithCode(1), "");
  // The statement runs in the death test's child process, so clearing the tag there leaves the
  // parent's set intact for TearDown to destroy.
  EXPECT_EXIT(
      {
        mt_->tag = 0;
        hFindTableMT(mt_, "units");
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EXIT(TableLookupLTB(nullptr, "Unit", 0, out, 8), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(TableLookupLTB(slot->table, nullptr, 0, out, 8), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(lFindRowLTB(slot->table, "Unit", nullptr), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(lFindRowLTB(slot->table, nullptr, "m"), testing::ExitedWithCode(1), "");
}

}  // namespace
