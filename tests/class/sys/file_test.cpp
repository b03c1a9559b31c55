/*
 * Exercises the sys file helpers against real files made by the test, covering existence checks,
 * removal of a file with its companions, one-level folder creation and removal, renaming, copying,
 * sizes, local file times, access probes, attributes, pattern deletes, the work folder and
 * locating moved files. Most s-prefixed calls return 0 on success and 1 on failure, while
 * sFileExist_SYS and sDirExist_SYS return 1 for yes. Names may carry a trailing parenthesised
 * qualifier that the helpers drop. Several checks hold a second handle through port::OpenShared to
 * show how its sharing mode blocks a call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "isolated_fixture.h"
#include "port/port_file.h"
#include "sys/sys.h"

namespace {

namespace fs = std::filesystem;

class FileTest : public IsolatedTest {
protected:
  // Creates any missing parent folders first, so nested names such as "d/x.tmp/c.tmp" can be made
  // in one call; the default content "x" keeps each file non-empty.
  void Touch(const std::string &relative, const std::string &content = "x") {
    fs::create_directories(fs::path(Path(relative)).parent_path());
    WriteFile(Path(relative), content);
  }
};

TEST_F(FileTest, ExistenceOfFilesAndFolders) {
  Touch("a.grd");
  fs::create_directories(Path("Data"));
  // file and dir are the expected results of sFileExist_SYS and sDirExist_SYS; no case expects 1
  // for both, so a folder never counts as a file and a file never counts as a folder.
  struct Case {
    std::string name;
    int16_t file, dir;
  } cases[] = {
      {Path("a.grd"), 1, 0},
      {Path("a.grd(NODUMMY)"), 1, 0},  // qualifiers are not part of the file name
      {Path("Data"), 0, 1},
      {Path("Data/"), 0, 1},
      {root_ + "\\Data\\", 0, 1},
      {Path("none"), 0, 0},
      {"", 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(sFileExist_SYS(c.name.c_str()), c.file) << c.name;
    EXPECT_EQ(sDirExist_SYS(c.name.c_str()), c.dir) << c.name;
  }
  // The file-system root counts as an existing folder.
  EXPECT_EQ(sDirExist_SYS("/"), 1);
  EXPECT_EQ(sFileExist_SYS(std::string(1040, 'a').c_str()), 0);  // too long: never cut to another name
}

TEST_F(FileTest, RemoveFileTakesItsCompanions) {
  // b.grd and a.grd.bak look like companions of a.grd but must survive; only a.grd.gi, a.grd.xml
  // and a.gr~ go with it.
  for (const char *name : {"a.grd", "a.grd.gi", "a.grd.xml", "a.gr~", "b.grd", "a.grd.bak"}) Touch(name);
  EXPECT_EQ(RemoveFile_SYS(Path("a.grd(NODUMMY)").c_str()), 0);
  for (const char *name : {"a.grd", "a.grd.gi", "a.grd.xml", "a.gr~"}) EXPECT_FALSE(Exists(Path(name))) << name;
  EXPECT_TRUE(Exists(Path("b.grd")));
  EXPECT_TRUE(Exists(Path("a.grd.bak")));
  // Once everything is gone, removing the same name again reports 1.
  EXPECT_EQ(RemoveFile_SYS(Path("a.grd").c_str()), 1);

  Touch("r(1)");  // a name that really ends in parentheses
  // The whole name r(1) exists, so it is removed as written rather than being cut at the
  // parenthesis.
  EXPECT_EQ(RemoveFile_SYS(Path("r(1)").c_str()), 0);
  EXPECT_FALSE(Exists(Path("r(1)")));
  fs::create_directories(Path("dir"));
  // RemoveFile_SYS refuses a folder: it returns 1 and leaves the folder in place.
  EXPECT_EQ(RemoveFile_SYS(Path("dir").c_str()), 1);
  EXPECT_TRUE(Exists(Path("dir")));
}

TEST_F(FileTest, FoldersAreMadeAndRemovedOneLevel) {
  EXPECT_EQ(MakeDir_SYS(Path("new").c_str()), 0);
  // Making a folder that already exists reports 1, and a missing parent is not made along the way.
  EXPECT_EQ(MakeDir_SYS(Path("new").c_str()), 1);
  EXPECT_EQ(MakeDir_SYS(Path("no/parent").c_str()), 1);
  Touch("new/f");
  // A folder that still holds a file is not removed.
  EXPECT_EQ(RemoveDir_SYS(Path("new").c_str()), 1);
  fs::remove(Path("new/f"));
  // Once the folder is empty, the backslash-separated form of the same path removes it; a second
  // removal then finds nothing and returns 1.
  EXPECT_EQ(RemoveDir_SYS((root_ + "\\new").c_str()), 0);
  EXPECT_EQ(RemoveDir_SYS(Path("new").c_str()), 1);
}

TEST_F(FileTest, RenameNeverReplaces) {
  Touch("a", "first");
  Touch("b", "second");
  // The target already exists, so the call returns 1 and both files keep their contents.
  EXPECT_EQ(sRenameFile_SYS(Path("a").c_str(), Path("b").c_str()), 1);
  EXPECT_EQ(ReadFile(Path("b")), "second");
  EXPECT_EQ(sRenameFile_SYS(Path("a").c_str(), Path("c").c_str()), 0);
  EXPECT_EQ(ReadFile(Path("c")), "first");
  EXPECT_FALSE(Exists(Path("a")));
}

TEST_F(FileTest, CopyReplacesAndClearsReadOnly) {
  Touch("src", "payload");
  // The old target content is longer than the source, so reading back exactly "payload" proves the
  // old tail was cut off.
  Touch("dst", "old and longer");
  // The source loses its write bits here; the check that follows shows this read-only state is not
  // carried over to the copy.
  fs::permissions(Path("src"), fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(sCopyFile_SYS(Path("src").c_str(), Path("dst").c_str()), 0);
  EXPECT_EQ(ReadFile(Path("dst")), "payload");
  EXPECT_TRUE((fs::status(Path("dst")).permissions() & fs::perms::owner_write) != fs::perms::none);
  EXPECT_EQ(sCopyFile_SYS(Path("src").c_str(), Path("src").c_str()), 1);  // never truncates itself
  EXPECT_EQ(ReadFile(Path("src")), "payload");
  // A missing source gives 1.
  EXPECT_EQ(sCopyFile_SYS(Path("none").c_str(), Path("x").c_str()), 1);
  EXPECT_EQ(sMakeFileReadonly_SYS(Path("dst").c_str()), 0);
  EXPECT_EQ(sCopyFile_SYS(Path("src").c_str(), Path("dst").c_str()), 1);  // a read-only target stays
}

TEST_F(FileTest, SizeNeedsTheFileUnshared) {
  Touch("f", std::string(12345, 'z'));
  // The "(Q)" qualifier is dropped before the size is read.
  EXPECT_EQ(xFileSize_SYS(Path("f(Q)").c_str()), 12345);
  // A missing file and a folder both read as 0 rather than as an error code.
  EXPECT_EQ(xFileSize_SYS(Path("none").c_str()), 0);
  fs::create_directories(Path("d"));
  EXPECT_EQ(xFileSize_SYS(Path("d").c_str()), 0);
  // Even a holder that shares both reading and writing makes the size read 0 until it closes.
  int holder = port::OpenShared(Path("f"), false, port::kShareRead | port::kShareWrite,
                                port::Disposition::OpenExisting);
  ASSERT_GE(holder, 0);
  EXPECT_EQ(xFileSize_SYS(Path("f").c_str()), 0);  // another open file keeps it
  port::Close(holder);
  EXPECT_EQ(xFileSize_SYS(Path("f").c_str()), 12345);
}

TEST_F(FileTest, LastWriteTimeAndDateInLocalTime) {
  // UTC0 makes local time equal to the times given to touch below.
  SetVar("TZ", "UTC0");
  Touch("f");
  ASSERT_EQ(std::system(("touch -d '2021-03-04 05:06:07' '" + Path("f") + "'").c_str()), 0);
  // The time is hours as a fraction of a day's clock: 05:06:07 gives 5 + 6/60 + 7/3600, about
  // 5.10194.
  EXPECT_DOUBLE_EQ(GetFileTime_SYS(Path("f").c_str()), 5 + 6 / 60.0 + 7 / 3600.0);
  // The date is the year plus the zero-based day of the year over the days in that year: March 4
  // follows 31 + 28 days, plus 3, giving 62/365.
  EXPECT_DOUBLE_EQ(GetFileDate_SYS(Path("f").c_str()), 2021 + 62 / 365.0);
  SetVar("TZ", "EST5");
  // The same instant read under EST5, five hours behind UTC, is 00:06:07 local time, so the new TZ
  // takes effect without any restart call.
  EXPECT_DOUBLE_EQ(GetFileTime_SYS(Path("f").c_str()), 0 + 6 / 60.0 + 7 / 3600.0);
  ASSERT_EQ(std::system(("touch -d '2024-03-01 00:00:00' '" + Path("f") + "'").c_str()), 0);
  // 2024 is a leap year, so March 1 follows 31 + 29 = 60 days, over 366.
  EXPECT_DOUBLE_EQ(GetFileDate_SYS(Path("f").c_str()), 2024 + 60 / 366.0);
  // -1.0e32 marks failure for both time and date.
  EXPECT_EQ(GetFileTime_SYS(Path("none").c_str()), -1.0e32);
  EXPECT_EQ(GetFileDate_SYS(Path("none").c_str()), -1.0e32);
  int reader = port::OpenShared(Path("f"), false, port::kShareRead, port::Disposition::OpenExisting);
  EXPECT_NE(GetFileDate_SYS(Path("f").c_str()), -1.0e32);  // shared reading is allowed
  port::Close(reader);
  int holder = port::OpenShared(Path("f"), false, port::kShareNone, port::Disposition::OpenExisting);
  // A holder that shares nothing makes the date unreadable.
  EXPECT_EQ(GetFileDate_SYS(Path("f").c_str()), -1.0e32);
  port::Close(holder);
}

TEST_F(FileTest, AccessProbes) {
  Touch("f");
  Touch("ro");
  sMakeFileReadonly_SYS(Path("ro").c_str());
  // The second argument selects the probe: 0 for reading, 1 for writing.
  EXPECT_EQ(sFileAccess_SYS(Path("f").c_str(), 0), 1);
  EXPECT_EQ(sFileAccess_SYS(Path("f").c_str(), 1), 1);
  EXPECT_EQ(sFileAccess_SYS(Path("ro").c_str(), 0), 1);
  EXPECT_EQ(sFileAccess_SYS(Path("ro").c_str(), 1), 0);  // the read-only attribute holds for everyone
  EXPECT_EQ(sFileAccess_SYS(Path("none").c_str(), 0), 0);
  int holder = port::OpenShared(Path("f"), false, port::kShareRead, port::Disposition::OpenExisting);
  // While another handle shares only reading, even the read probe reports 0.
  EXPECT_EQ(sFileAccess_SYS(Path("f").c_str(), 0), 0);
  port::Close(holder);

  // Writing a new data file: the probe makes and removes only its own file.
  Touch("a.gr~", "backup");
  Touch("a.grd.xml", "sidecar");
  // a.grd does not exist, so the write probe creates it and then deletes only that file; unlike
  // RemoveFile_SYS, it leaves a.gr~ and a.grd.xml alone.
  EXPECT_EQ(sFileAccess_SYS(Path("a.grd").c_str(), 1), 1);
  EXPECT_FALSE(Exists(Path("a.grd")));
  EXPECT_EQ(ReadFile(Path("a.gr~")), "backup");
  EXPECT_EQ(ReadFile(Path("a.grd.xml")), "sidecar");

  // In a folder that does not exist: the folder is made and removed.
  EXPECT_EQ(sFileAccess_SYS(Path("newdir/a.grd").c_str(), 1), 1);
  EXPECT_FALSE(Exists(Path("newdir")));
  // Two missing folder levels make the probe fail, since only one level is made for it.
  EXPECT_EQ(sFileAccess_SYS(Path("no/such/a.grd").c_str(), 1), 0);
}

TEST_F(FileTest, Attributes) {
  Touch("f");
  EXPECT_EQ(sMakeFileReadonly_SYS(Path("f").c_str()), 0);
  // All three write bits are cleared, not just the owner's.
  EXPECT_EQ(fs::status(Path("f")).permissions() &
                (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
            fs::perms::none);
  EXPECT_EQ(sMakeFileHidden_SYS(Path("f").c_str()), 0);  // no hidden attribute: nothing changes
  EXPECT_EQ(sFileAccess_SYS(Path("f").c_str(), 1), 0);
  EXPECT_EQ(sMakeFileWritable_SYS(Path("f").c_str()), 0);
  // Making the file writable restores what the write probe needs.
  EXPECT_EQ(sFileAccess_SYS(Path("f").c_str(), 1), 1);
  // Each attribute call returns 1 for a missing file.
  for (auto *operation : {sMakeFileReadonly_SYS, sMakeFileWritable_SYS, sMakeFileHidden_SYS})
    EXPECT_EQ(operation(Path("none").c_str()), 1);
}

TEST_F(FileTest, DeleteFilesByPattern) {
  for (const char *name : {"d/a.tmp", "d/b.txt", "d/x.tmp/c.tmp", "d/x.tmp/k.txt", "d/y/e.tmp", "out/f.tmp",
                           "d/g.grd", "d/g.grd.xml", "d/r(1)", "d/r"})
    Touch(name);
  // out lies outside d and is reachable from d only through the link z.tmp, whose name matches the
  // pattern.
  fs::create_directory_symlink(Path("out"), Path("d/z.tmp"));
  // The third argument 1 recurses, but only into folders whose names match the pattern; inside
  // those folders the pattern is still applied to the files.
  EXPECT_EQ(sDeleteFiles_SYS(Path("d").c_str(), "*.tmp", 1), 0);
  EXPECT_FALSE(Exists(Path("d/a.tmp")));
  EXPECT_TRUE(Exists(Path("d/b.txt")));
  EXPECT_FALSE(Exists(Path("d/x.tmp/c.tmp")));  // a matching folder is entered
  EXPECT_TRUE(Exists(Path("d/x.tmp/k.txt")));
  EXPECT_TRUE(Exists(Path("d/x.tmp")));         // folders stay
  EXPECT_TRUE(Exists(Path("d/y/e.tmp")));       // a folder that does not match is not
  EXPECT_FALSE(Exists(Path("d/z.tmp")));        // a linked folder is removed as a link
  EXPECT_TRUE(Exists(Path("out/f.tmp")));       // and never followed

  // With 0 there is no recursion, and the pattern "*(1)" is matched against the listed names as
  // written.
  EXPECT_EQ(sDeleteFiles_SYS(Path("d").c_str(), "*(1)", 0), 0);
  EXPECT_FALSE(Exists(Path("d/r(1)")));
  EXPECT_TRUE(Exists(Path("d/r")));  // listed names are not cut at "("
  // "*" deletes g.grd, which takes g.grd.xml with it, so the listing later meets a name that is
  // already gone.
  EXPECT_EQ(sDeleteFiles_SYS(Path("d").c_str(), "*", 0), 0);  // companions gone first are no failure
  EXPECT_FALSE(Exists(Path("d/g.grd.xml")));
  // A missing folder is reported as success, not failure.
  EXPECT_EQ(sDeleteFiles_SYS(Path("none").c_str(), "*", 1), 0);
}

TEST_F(FileTest, WorkFolder) {
  char out[1040];
  EXPECT_EQ(sGetWorkDir_SYS(out, sizeof out), 0);
  // The work folder comes back with a trailing "/".
  EXPECT_EQ(std::string(out), root_ + "/");
  EXPECT_EQ(sGetWorkDir_SYS(out, static_cast<int32_t>(root_.size() + 1)), 1);  // no room for the separator
  // On failure the output is left as an empty string.
  EXPECT_STREQ(out, "");
  fs::create_directories(Path("sub"));
  // A backslash-separated path is accepted, and the folder is reported back with forward slashes.
  EXPECT_EQ(sSetWorkDir_SYS((root_ + "\\sub").c_str()), 0);
  EXPECT_EQ(sGetWorkDir_SYS(out, sizeof out), 0);
  EXPECT_EQ(std::string(out), root_ + "/sub/");
  // A missing folder cannot become the work folder.
  EXPECT_EQ(sSetWorkDir_SYS(Path("none").c_str()), 1);
}

// Records the arguments that HostLocate received, so the test can check which context went where.
struct LocateCall {
  std::string name;
  void *context1 = nullptr, *context2 = nullptr;
};
LocateCall g_call;
// Takes context2 before context1 and writes "host:" plus the name into output, bounded by size
// through snprintf.
void HostLocate(void *context2, void *context1, const char *name, char *output, int32_t size) {
  g_call = {name, context1, context2};
  std::snprintf(output, static_cast<size_t>(size), "host:%s", name);
}

TEST_F(FileTest, LocateAMovedFile) {
  Touch("a.grd");
  char out[1040];
  // A path that exists is returned unchanged.
  LocateFile_SYS(Path("a.grd").c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), Path("a.grd"));
  LocateFile_SYS("/moved/away/a.grd", out, sizeof out);
  EXPECT_STREQ(out, "a.grd");  // found in the work folder
  // A Windows-style path is split at its last backslash, and the bare name found in the work
  // folder is returned.
  LocateFile_SYS("C:\\old\\a.grd", out, sizeof out);
  EXPECT_STREQ(out, "a.grd");
  // b.grd is found neither at its path nor in the work folder, so the input comes back as it was.
  LocateFile_SYS("/moved/b.grd", out, sizeof out);
  EXPECT_STREQ(out, "/moved/b.grd");

  int first = 1, second = 2;
  // Slot 200 holds a LOCATEHOOK_SYS; it is filled between lock and unlock like every other slot
  // access.
  auto *hook = static_cast<LOCATEHOOK_SYS *>(pLockProcessSlot_SYS(200));
  *hook = {HostLocate, &first, &second};
  UnlockProcessSlot_SYS(200);
  LocateFile_SYS("/moved/b.grd", out, sizeof out);
  // For a file that is not found, the hook's output is what LocateFile_SYS returns.
  EXPECT_STREQ(out, "host:/moved/b.grd");
  // The hook received the pointer from the second initializer as its second argument and the one
  // from the third initializer as its first, matching HostLocate's (context2, context1) order.
  EXPECT_EQ(g_call.context1, &first);
  EXPECT_EQ(g_call.context2, &second);
}

}  // namespace
