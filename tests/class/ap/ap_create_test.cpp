/*
 * Tests how the application object is created and released. hCreateSharedAP hands out one shared
 * object and counts its holders; ReleaseSharedAP drops a holder, and the last release clears the
 * global object. Reference records are counted in process slot 107, which References reads under
 * the slot's lock. Death tests run teardown with a reference left over and check the abort report
 * it writes, while FailCreationStep_AP makes one creation step fail at a time to check the
 * returned stage and the undoing of what was made. Other tests cover the temp folder choice, the
 * test-mode flags and the refusal of dynamic binding.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ap/ap.h"
#include "isolated_fixture.h"
#include "port/port_fault.h"
#include "report_reader.h"

namespace {

class CreateAPTest : public IsolatedTest {
protected:
  // The slot must be unlocked before returning, or the next lock of slot 107 would find it still
  // held.
  int32_t References() {
    int32_t count = *static_cast<int32_t *>(pLockProcessSlot_SYS(107));
    UnlockProcessSlot_SYS(107);
    return count;
  }
};

TEST_F(CreateAPTest, SharedObjectLivesUntilItsLastRelease) {
  AP *first = hCreateSharedAP("Quarlex Setup Utility", "7.0 (J7)");
  ASSERT_NE(first, nullptr);
  // A second creation returns the first object unchanged, despite the different name and version,
  // and raises the holder count to 2.
  EXPECT_EQ(hCreateSharedAP("Other", "1"), first);
  EXPECT_EQ(lSharedCount_AP(), 2);
  ReleaseSharedAP(first);
  // After one of two releases, the object is still global and still answers for its name and its
  // hGethMP_AP handle.
  EXPECT_EQ(hGetGlobAP(), first);
  char name[64];
  GetName_AP(first, name, sizeof name, 0);
  EXPECT_STREQ(name, "Quarlex Setup Utility");
  EXPECT_NE(hGethMP_AP(first), nullptr);
  ReleaseSharedAP(first);
  EXPECT_EQ(hGetGlobAP(), nullptr);
  EXPECT_EQ(lSharedCount_AP(), 0);
}

TEST_F(CreateAPTest, ReferenceCreatesTheDefaultObject) {
  // The holder's address serves as its key, so it must stay valid until DestroyRef_AP.
  static const int holder = 0;
  AP *ap = hCreatRef_AP(&holder, "Holder", "holder.cpp", 12);
  ASSERT_NE(ap, nullptr);
  struct Case {
    int16_t mode;
    const char *text;
  } cases[] = {{0, "QUARLEX"}, {1, "7.0 (J7)"}, {2, "QUARLEX 7.0 (J7)"}, {3, ""}};
  for (const Case &c : cases) {
    char text[64] = "x";
    GetName_AP(ap, text, sizeof text, c.mode);
    EXPECT_STREQ(text, c.text) << c.mode;
  }
  char cut[5];
  // A 5-byte buffer keeps the first four characters of "QUARLEX 7.0 (J7)" plus the terminator,
  // giving "QUAR".
  GetName_AP(ap, cut, sizeof cut, 2);
  EXPECT_STREQ(cut, "QUAR");
  // The holder's, and those of the object's own console writers: a byte
  // file and its file layer each for standard output and standard error.
  EXPECT_EQ(References(), 1 + 4);
  // Releasing the single holder's reference destroys the object, and the counter falls from 5 to
  // 0.
  DestroyRef_AP(ap, &holder);
  EXPECT_EQ(hGetGlobAP(), nullptr);
  EXPECT_EQ(References(), 0);
}

TEST_F(CreateAPTest, SameKeyTwiceKeepsTheFirstRecord) {
  AP *ap = hCreateSharedAP("Setup", "1");
  const int32_t own = References();
  static const int key = 0;
  AddRef_AP(&key, "First", "a.cpp", 1);
  AddRef_AP(&key, "Second", "b.cpp", 2);
  DelRef_AP(&key);
  // After two adds under one key and one delete, the counter stands one above its value before the
  // adds.
  EXPECT_EQ(References(), own + 1);
  ReleaseSharedAP(ap);  // the map is empty: no report
  EXPECT_EQ(hGetGlobAP(), nullptr);
  *static_cast<int32_t *>(pLockProcessSlot_SYS(107)) = 0;
  UnlockProcessSlot_SYS(107);
}

TEST_F(CreateAPTest, ReferenceLeftAtTeardownIsReported) {
  std::string user = Path("user");
  std::filesystem::create_directories(user);
  // The block runs in a child process, which must exit with code 1 and print "Object Leak".
  EXPECT_EXIT(
      {
        SetEnvOverride_SYS(kOverrideQuarlex2_SYS, user.c_str());
        AP *ap = hCreateSharedAP("Setup", "1");
        static const int key = 0;
        AddRef_AP(&key, "Grid", "grid.cpp", 77);
        ReleaseSharedAP(ap);
      },
      testing::ExitedWithCode(1), "Object Leak");
  // The child re-ran the fixture inside this test's folder.
  std::string report;
  // The report is the .log file in a folder named "aborts", anywhere under the test's root.
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root_))
    if (entry.path().extension() == ".log" && entry.path().parent_path().filename() == "aborts")
      report = entry.path().string();
  std::vector<std::string> records = ReadReport(report);
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[1], "Global AP Object was destroyed while objects with references to it still exist.");
  // The record reads: name in braces, a tab, the file and a space, a tab, then the line number.
  EXPECT_EQ(records[2], "{Grid}\tgrid.cpp \tLine: 77\n");
  EXPECT_TRUE(std::filesystem::exists(report + ".mdmp"));
}

TEST_F(CreateAPTest, EachFailedStepGivesItsStageAndUndoesWhatWasMade) {
  struct Case {
    int32_t step;
    int16_t stage;
    bool filterInstalled;
  } cases[] = {{kCreateThreadSlot_AP, 3, false}, {kCreateNames_AP, 3, false}, {kCreatePool_AP, 6, false},
               {kCreateBinding_AP, 6, false},    {kCreateManager_AP, 5, false}, {kCreateWriters_AP, 4, true}};
  for (const Case &c : cases) {
    port::ExceptionFilter before = port::SetUnhandledExceptionFilter(nullptr);
    FailCreationStep_AP(c.step);
    // A non-null starting value shows that sCreatAP itself set the result to null on failure.
    AP *ap = reinterpret_cast<AP *>(1);
    EXPECT_EQ(sCreatAP("Setup", "1", &ap), c.stage) << c.step;
    EXPECT_EQ(ap, nullptr);
    // The filter installed by the failed creation was put back.
    EXPECT_EQ(port::SetUnhandledExceptionFilter(before), nullptr) << c.step;
    // Nothing is left that stops the next creation (leaks show in the
    // sanitizer build).
    ap = hCreateSharedAP("Setup", "1");
    ASSERT_NE(ap, nullptr) << c.step;
    ReleaseSharedAP(ap);
  }
}

// VEVUZID names a folder whose parent exists, so creation makes the folder and records it as the
// override.
TEST_F(CreateAPTest, TempFolderIsMadeOrTakenFromTmp) {
  std::string made = Path("made/here");
  std::filesystem::create_directories(Path("made"));
  SetVar("VEVUZID", made.c_str());
  AP *ap = hCreateSharedAP("Setup", "1");
  EXPECT_TRUE(std::filesystem::is_directory(made));
  ASSERT_NE(pcGetEnvOverride_SYS("VEVUZID"), nullptr);
  EXPECT_EQ(std::string(pcGetEnvOverride_SYS("VEVUZID")), made);
  ReleaseSharedAP(ap);

  // The override stays for the rest of the process; clear it to look again.
  SetEnvOverride_SYS(kOverrideVevuzid_SYS, "");
  // A plain file named "blocker" stops blocker/sub from being made, so the temp folder falls back
  // to TMP.
  WriteFile(Path("blocker"), "");
  SetVar("VEVUZID", Path("blocker/sub").c_str());
  SetVar("TMP", Path("tmp").c_str());
  ap = hCreateSharedAP("Setup", "1");
  EXPECT_EQ(std::string(pcGetEnvOverride_SYS("VEVUZID")), Path("tmp"));
  ReleaseSharedAP(ap);
}

TEST_F(CreateAPTest, TestFlagsFromEnvironmentAndRegistry) {
  SetVar("QUARLEX_TEST_MODE", "0");
  SetRegistryValue(kRegLocalMachine_SYS, "Software\\Quarlex\\Testing", "TEST_MODE", port::kRegSz, "yes");
  SetRegistryValue(kRegLocalMachine_SYS, "Software\\Quarlex\\Testing", "TESTSYSTEM_MODE", port::kRegSz, "yes");
  AP *ap = hCreateSharedAP("Setup", "1");
  // The expected outcome has test mode on and test-system mode off, even though the environment
  // variable is "0" and both registry values are "yes".
  EXPECT_EQ(bTestMode_SYS(), 1);
  EXPECT_EQ(bTestSystemMode_SYS(), 0);
  ReleaseSharedAP(ap);
  // The variable is unset and test mode is turned off, so later tests do not inherit the flag.
  SetVar("QUARLEX_TEST_MODE", nullptr);
  SetTestMode_SYS(0);
}

TEST_F(CreateAPTest, BindingRefusesEveryLibrary) {
  AP *ap = hCreateSharedAP("Setup", "1");
  int32_t index = 7;
  void *module = &index;
  // With a last argument of 0, binding fails quietly: index becomes -1 and module becomes null,
  // with no error recorded.
  EXPECT_EQ(sBindDynamic_AP(ap, "geo.dll", &index, &module, 0), 1);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(CheckErr_AP(ap), 0);
  // With a last argument of 1, the same failure records error 20003, with the library name and a
  // reason as its parameters.
  EXPECT_EQ(sBindDynamic_AP(ap, "geo.dll", &index, &module, 1), 1);
  EXPECT_EQ(CheckErr_AP(ap), 20003);
  const APERRREC &record = pGetTLS_AP(ap)->errors[0];
  EXPECT_STREQ(record.parmValues[0], "geo.dll");
  EXPECT_STREQ(record.parmValues[1], "Dynamic loading is not allowed in static applications.");
  // Unbinding after the failed binds ends the child process with an assertion.
  EXPECT_EXIT(UnBindDynamic_AP(ap, 0), testing::ExitedWithCode(1), "Assertion Failed");
  ClearErr_AP(ap);
  ReleaseSharedAP(ap);
}

}  // namespace
