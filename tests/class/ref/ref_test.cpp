/*
 * Tests the REF ledger, built on a fresh shared AP for each test. It checks counts after adds and
 * deletes, including the same object added twice, and that deleting an absent object ends the
 * process. It also checks the report logged when a ledger is destroyed while entries remain.
 */
#include <gtest/gtest.h>

#include <string>

#include "ap/ap.h"
#include "isolated_fixture.h"
#include "ref/ref.h"
#include "report_reader.h"

namespace {

class LedgerTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    ap_ = hCreateSharedAP("Setup", "1");
    ref_ = hCreat_REF(ap_);
  }
  void TearDown() override {
    // EXPECT_EXIT runs its statement in a child process, so a Destr_REF inside a death test leaves
    // this parent's ref_ to be destroyed here.
    if (ref_) Destr_REF(ref_);
    ReleaseSharedAP(ap_);
    IsolatedTest::TearDown();
  }
  AP *ap_ = nullptr;
  REF *ref_ = nullptr;
};

TEST_F(LedgerTest, FreedSlotsAreReusedAndDuplicatesKept) {
  int a, b, c, d;
  EXPECT_EQ(sAdd_REF(ref_, &a, 1), 0);
  EXPECT_EQ(sAdd_REF(ref_, &b, 2), 0);
  EXPECT_EQ(sAdd_REF(ref_, &c, 3), 0);
  Del_REF(ref_, &b);
  EXPECT_EQ(lCount_REF(ref_), 2);
  EXPECT_EQ(sAdd_REF(ref_, &d, 4), 0);
  EXPECT_EQ(lCount_REF(ref_), 3);
  EXPECT_EQ(sAdd_REF(ref_, &a, 5), 0);  // the same object twice
  EXPECT_EQ(lCount_REF(ref_), 4);
  // An object held twice loses only one entry per Del_REF, so the count goes from 4 to 3; the loop
  // below removes a's other entry.
  Del_REF(ref_, &a);
  EXPECT_EQ(lCount_REF(ref_), 3);
  for (int *p : {&a, &c, &d}) Del_REF(ref_, p);
  EXPECT_EQ(lCount_REF(ref_), 0);
  // No entries are left, so deleting a again must end the process with exit code 1 and the
  // assertion message.
  EXPECT_EXIT(Del_REF(ref_, &a), testing::ExitedWithCode(1), "Assertion Failed");
}

void Keep(REF *ref, void *object) {
  TraceFrame f1("ABCDEFGHIJKLMNOPQRST", "t.cpp", 20, nullptr);
  TraceFrame f2("Caller", "t.cpp", 21, nullptr);
  TraceFrame f3("sAdd_REF", "t.cpp", 22, nullptr);
  sAdd_REF(ref, object, 99);
}

TEST_F(LedgerTest, LeftReferencesEndTheProcessWithTheirRows) {
  static int object;
  EXPECT_EXIT(
      {
        SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
        std::filesystem::create_directories(Path("user"));
        TraceFrame outer("sLoadMap", "m.cpp", 7, nullptr);
        Keep(ref_, &object);
        Destr_REF(ref_);
      },
      testing::ExitedWithCode(1), "Object References");
  std::string report;
  // The report is the last .log file the walk finds under the test's root directory.
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root_))
    if (entry.path().extension() == ".log") report = entry.path().string();
  std::vector<std::string> records = ReadReport(report);
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[1], "Object destroyed with existing references.");
  size_t left = records[2].find("\n\nObject References Left\n");
  ASSERT_NE(left, std::string::npos);
  // rfind from position 0 only tests for a prefix, so nothing after Thread is compared; the
  // 20-letter frame appears cut to its last 16 letters, and the frame named sAdd_REF is not
  // listed.
  EXPECT_EQ(records[2].substr(left).rfind("\n\nObject References Left\nsLoadMap(7),EFGHIJKLMNOPQRST(20),Caller(21) - Line 99 Thread ", 0), 0u)
      << records[2].substr(left);
}

}  // namespace
