/*
 * Checks the temporary file names from sMakeTempNameDir_SYS and sMakeTempName_SYS, which folder
 * they go to, and the clean-up and leftover checks. InjectIds installs a hook that fixes the
 * random part and two further values, and SetTempNameCounter_SYS fixes the counter, so names can
 * be predicted: random hex, underscore, counter hex, a dot, the hook's two values and _zovtmp,
 * then the extension. Each name is a file made on the spot, never reused, so tests clean up or
 * check that nothing is left. The last tests use test-system mode, where each name keeps a stack
 * file and leftovers end the process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation_testing.h"
#include "isolated_fixture.h"
#include "report_reader.h"
#include "sys/sys.h"

namespace {

namespace fs = std::filesystem;

// The fixed random part, 3f2 in every injected name.
uint32_t Fixed() { return 0x3f2; }

class TempFileTest : public IsolatedTest {
protected:
  void InjectIds(uint32_t (*random)() = Fixed) {
    // The hook's two values appear as 1a4 and 2c in the names.
    TEMPNAMETEST_SYS hook = {0x1a4, 0x2c, random};
    SetTempNameTestHook_SYS(&hook);
  }
  std::string MakeIn(const std::string &folder, const char *extension, int16_t *status = nullptr) {
    char buffer[1040];
    std::snprintf(buffer, sizeof buffer, "%s", folder.c_str());
    // buffer holds the folder on the way in and the full name on the way out, so its size bounds
    // both.
    int16_t s = sMakeTempNameDir_SYS(buffer, sizeof buffer, extension);
    if (status) *status = s;
    // Empty on failure, so tests that need the reason ask for status.
    return s == 0 ? std::string(buffer) : std::string();
  }
};

TEST_F(TempFileTest, NamesCarryRandomCounterProcessAndThread) {
  InjectIds();
  // The counter is raised before use: from 6 the names get 7, 8, 9, then a, in hex.
  SetTempNameCounter_SYS(6);
  // A Windows-form folder that cannot hold files here: the text form alone.
  EXPECT_EQ(MakeIn("C:\\T\\", "tmp"), "C:\\T\\3f2_7.1a4_2c_zovtmp.tmp");
  // A missing trailing separator is added.
  EXPECT_EQ(MakeIn("C:\\T", ""), "C:\\T\\3f2_8.1a4_2c_zovtmp");
  // A real folder: the file is made, empty and private.
  std::string name = MakeIn(root_, "");
  EXPECT_EQ(name, Path("3f2_9.1a4_2c_zovtmp"));
  ASSERT_TRUE(fs::is_regular_file(name));
  EXPECT_EQ(fs::file_size(name), 0u);
  EXPECT_EQ(fs::status(name).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // With no folder the name has no folder part.
  EXPECT_EQ(MakeIn("", "x"), "3f2_a.1a4_2c_zovtmp.x");  // an empty folder is the work folder
}

TEST_F(TempFileTest, ExistingNamesAreSkippedNeverTruncated) {
  InjectIds();
  SetTempNameCounter_SYS(0);
  WriteFile(Path("3f2_1.1a4_2c_zovtmp.tmp"), "someone's data");
  // A link to a missing target takes up its name too.
  fs::create_symlink(Path("target"), Path("3f2_2.1a4_2c_zovtmp.tmp"));
  // Counter 0 gives candidates 1 and 2, both taken, so the name gets 3, and neither taken name is
  // opened.
  EXPECT_EQ(MakeIn(root_ + "/", "tmp"), Path("3f2_3.1a4_2c_zovtmp.tmp"));
  EXPECT_EQ(ReadFile(Path("3f2_1.1a4_2c_zovtmp.tmp")), "someone's data");
  EXPECT_FALSE(Exists(Path("target")));  // never created through the link
}

TEST_F(TempFileTest, RunningOutOfNames) {
  InjectIds();
  SetTempNameCounter_SYS(0);
  fs::create_directories(Path("full"));
  // Names for counters 1 to 1001, in hex, are all taken in the full folder.
  for (int n = 1; n <= 1001; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "full/3f2_%x.1a4_2c_zovtmp", n);
    WriteFile(Path(name), "");
  }
  int16_t status = 0;
  MakeIn(Path("full"), "", &status);
  // Status 1 instead of a name once those are used up.
  EXPECT_EQ(status, 1);
  SetVar("VEVUZID", Path("full").c_str());
  SetTempNameCounter_SYS(0);
  char out[1040];
  // Through VEVUZID, sMakeTempName_SYS meets the same full folder and treats the failure as fatal.
  EXPECT_EXIT(sMakeTempName_SYS(out, sizeof out, ""), testing::ExitedWithCode(1), "Assertion Failed");
}

TEST_F(TempFileTest, NamesThatDoNotFitAreRefused) {
  InjectIds();
  char small[20] = "";
  // The shortest name possible here, 3f2_, a counter digit, .1a4_2c_zovtmp and .tmp, is 23
  // characters, more than the 19 the buffer leaves beside its terminator.
  EXPECT_EQ(sMakeTempNameDir_SYS(small, sizeof small, "tmp"), 1);
  EXPECT_TRUE(fs::is_empty(root_));  // the file taken for the name is given back
}

TEST_F(TempFileTest, TemporaryFolderChain) {
  char out[1040];
  auto folderOf = [&](const char *extension) {
    EXPECT_EQ(sMakeTempName_SYS(out, sizeof out, extension), 0);
    return fs::path(out).parent_path().string();
  };
  fs::create_directories(Path("tmp"));
  fs::create_directories(Path("temp"));
  // VEVUZID points at root_ here, so names go there.
  EXPECT_EQ(folderOf("a"), root_);
  SetVar("TMP", Path("tmp").c_str());
  SetVar("TEMP", Path("temp").c_str());
  EXPECT_EQ(folderOf(""), root_);  // VEVUZID first
  SetVar("VEVUZID", nullptr);
  EXPECT_EQ(folderOf(""), Path("tmp"));
  SetVar("TMP", nullptr);
  EXPECT_EQ(folderOf(""), Path("temp"));
  SetVar("TEMP", nullptr);
  std::string own = folderOf("");  // TMPDIR (the test folder): a private folder inside
  EXPECT_EQ(fs::path(own).parent_path().string(), root_);
  EXPECT_EQ(fs::path(own).filename().string().rfind("zov-", 0), 0u);
  // The private folder is owner-only.
  EXPECT_EQ(fs::status(own).permissions(), fs::perms::owner_all);
  // An override set with SetEnvOverride_SYS is used although VEVUZID is unset; it is set back to
  // empty afterwards.
  SetEnvOverride_SYS(kOverrideVevuzid_SYS, Path("temp").c_str());
  EXPECT_EQ(folderOf(""), Path("temp"));  // the process override
  SetEnvOverride_SYS(kOverrideVevuzid_SYS, "");
}

TEST_F(TempFileTest, CleanUpTakesOnlyThisProcessFiles) {
  InjectIds();
  fs::create_directories(Path("work"));
  SetVar("VEVUZID", Path("temp").c_str());
  fs::create_directories(Path("temp"));
  // The work folder becomes the current folder, which CleanTempFiles_SYS also sweeps.
  std::filesystem::current_path(Path("work"));
  // Own names carry the hook's values and _zovtmp in either case, with or without an extension.
  const char *own[] = {"3f2_1.1a4_2c_zovtmp", "3f2_2.1a4_2c_zovtmp.tmp", "3F2_3.1A4_2C_ZOVTMP.X"};
  // Each differs in the process value, its length, the suffix or the whole form.
  const char *foreign[] = {"3f2_1.1a5_2c_zovtmp", "3f2_1.11a4_2c_zovtmp", "3f2_1.1a4_2c_other", "a.1a4_b"};
  for (const char *folder : {"temp/", "work/"}) {
    for (const char *name : own) WriteFile(Path(std::string(folder) + name), "");
    for (const char *name : foreign) WriteFile(Path(std::string(folder) + name), "");
  }
  CleanTempFiles_SYS(1);  // the temporary folder is skipped
  for (const char *name : own) {
    EXPECT_TRUE(Exists(Path(std::string("temp/") + name))) << name;
    EXPECT_FALSE(Exists(Path(std::string("work/") + name))) << name;
  }
  // 0 takes the temporary folder as well.
  CleanTempFiles_SYS(0);
  for (const char *name : own) EXPECT_FALSE(Exists(Path(std::string("temp/") + name))) << name;
  for (const char *folder : {"temp/", "work/"})
    for (const char *name : foreign) EXPECT_TRUE(Exists(Path(std::string(folder) + name))) << folder << name;
}

TEST_F(TempFileTest, TestSystemModeKeepsStackFiles) {
  SetTestSystemMode_SYS(1);
  char name[1040];
  // Made in root_, the VEVUZID folder, with a stack file under TempFileStacks named after it.
  sMakeTempName_SYS(name, sizeof name, "tmp");
  std::string stack = Path("TempFileStacks/") + fs::path(name).filename().string() + ".stack";
  ASSERT_TRUE(Exists(stack));
  EXPECT_NE(ReadFile(stack).find("sMakeTempNameDir_SYS"), std::string::npos);
  // RemoveFile_SYS also removes the stack file.
  EXPECT_EQ(RemoveFile_SYS(name), 0);
  EXPECT_FALSE(Exists(stack));  // goes with its temporary file
  CleanTempFiles_SYS(0);          // nothing left: no report
  SUCCEED();
}

TEST_F(TempFileTest, LeftoverTemporaryFilesAreFatalInTestSystemMode) {
  InjectIds();
  // 1a5 differs from the hook's 1a4.
  WriteFile(Path("3f2_1.1a5_2c_zovtmp"), "");  // another process's file does not count
  CheckTempFilesLeft_SYS(0);
  WriteFile(Path("3f2_1.1a4_2c_zovtmp"), "");
  CheckTempFilesLeft_SYS(0);  // outside test-system mode nothing is checked
  SetTestSystemMode_SYS(1);
  // The child sets the user folder override, so its report goes to user/aborts inside its own
  // folder.
  EXPECT_EXIT(
      {
        fs::create_directories(Path("user"));
        SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
        CleanTempFiles_SYS(0);
      },
      testing::ExitedWithCode(1),
      "Temp Files\n\nTemporary Files have been left\\. Inspect the stack files in "
      "%VEVUZID%\\\\TempFileStacks to see where they originated from\\.\n\nABNORMAL PROGRAM EXIT!");
  // The fatal report lies below the user folder of the death test's child,
  // which nests its folder inside this one; it has no crash dump.
  std::vector<std::string> reports;
  // Searched from root_, since the child's folder lies inside it.
  for (const auto &entry : fs::recursive_directory_iterator(root_))
    if (entry.path().extension() == ".log") reports.push_back(entry.path().string());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("/user/aborts/"), std::string::npos) << reports[0];
  EXPECT_FALSE(Exists(reports[0] + ".mdmp"));
  std::vector<std::string> records = ReadReport(reports[0]);
  // Seven records: the title, the message, one naming CleanTempFiles_SYS, and TERMINATE last.
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[0], "Temp Files");
  EXPECT_EQ(records[1],
            "Temporary Files have been left. Inspect the stack files in %VEVUZID%\\TempFileStacks to see where "
            "they originated from.");
  EXPECT_NE(records[2].find("CleanTempFiles_SYS"), std::string::npos) << records[2];
  EXPECT_EQ(records[6], "TERMINATE");
}

TEST_F(TempFileTest, ThreadsNeverShareAName) {
  std::vector<std::vector<std::string>> names(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Each thread attaches to the sys layer before making names and detaches after.
      sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
      for (int i = 0; i < 50; ++i) {
        char out[1040];
        sMakeTempName_SYS(out, sizeof out, "");
        names[t].push_back(out);
      }
      sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
    });
  for (std::thread &thread : threads) thread.join();
  std::set<std::string> distinct;
  for (const auto &list : names) distinct.insert(list.begin(), list.end());
  // 8 threads times 50 names, all distinct.
  EXPECT_EQ(distinct.size(), 400u);
  CleanTempFiles_SYS(0);
  // Every made name belongs to this process, so one clean-up empties root_.
  EXPECT_TRUE(fs::is_empty(root_));
}

}  // namespace
