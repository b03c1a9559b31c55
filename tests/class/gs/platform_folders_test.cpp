/*
 * Checks three path services against environment variables that the isolated fixture sets: folder
 * lookup by kind with sGetPath_GS, expansion of a leading angle-bracket tag with
 * sResolvePathTag_GS, and the file search sFindG_GS. Each call reports 0 for success and 1 for a
 * refused request. On refusal the output is an empty string, or the input left unchanged. FindTest
 * builds an installation tree under QUARLEX and a user tree under QUARLEX2 inside the test folder,
 * so each search case can name the exact file it must reach. A result that does not fit its buffer
 * is refused rather than cut.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "isolated_fixture.h"

namespace {

namespace fs = std::filesystem;

class PlatformFoldersTest : public IsolatedTest {
protected:
  // Prefilling with 'x' leaves no zero byte, so an expected empty string proves that the call
  // itself wrote the terminator, on failure too.
  static std::string Folder(int16_t kind, int16_t *status, int32_t size = 1040) {
    std::vector<char> out(size, 'x');
    *status = sGetPath_GS(kind, out.data(), size);
    return out.data();
  }
  static std::string Resolve(const std::string &path, int16_t *status, int32_t size = 1040) {
    // The buffer holds the whole input and its terminator even when size is smaller, as in the
    // size-9 cases, because a refused call must leave the input readable. The vector's zeros
    // supply the terminator that copy does not write.
    std::vector<char> buffer(std::max<size_t>(path.size() + 1, static_cast<size_t>(size)));
    path.copy(buffer.data(), path.size());
    *status = sResolvePathTag_GS(buffer.data(), size);
    return buffer.data();
  }
};

// Kinds 1 to 3 read QUARLEX, QUARLEX2 and VEVUZID, and a separator is appended unless the value
// ends in one. With size 8, "abcdef" needs 6 + 1 + 1 = 8 bytes and fits, while "abcdefg" needs 9.
TEST_F(PlatformFoldersTest, FoldersByKind) {
  struct Case {
    int16_t kind;
    const char *variable;  // set to value first (null: unset)
    const char *value;
    int32_t size;
    int16_t status;
    std::string want;
  } cases[] = {
      {1, "QUARLEX", "C:\\Apps", 1040, 0, "C:\\Apps\\"},
      {1, "QUARLEX", "C:\\Apps/", 1040, 0, "C:\\Apps/"},  // ends in a separator already
      {1, "QUARLEX", "/opt/quarlex", 1040, 0, "/opt/quarlex/"},  // the folder's own separator
      {1, "QUARLEX", nullptr, 1040, 1, ""},
      {1, "QUARLEX", "", 1040, 1, ""},
      {1, "QUARLEX", "abcdef", 8, 0, "abcdef\\"},  // room for the separator
      {1, "QUARLEX", "abcdefg", 8, 1, ""},        // size - 1 bytes: no room
      {1, "QUARLEX", "abcdefgh", 8, 1, ""},       // cut to fit: refused
      {2, "QUARLEX2", "D:\\User", 1040, 0, "D:\\User\\"},
      {3, "VEVUZID", "/t/", 1040, 0, "/t/"},
      {4, nullptr, nullptr, 1040, 1, ""},  // no Windows folder here
      {5, nullptr, nullptr, 1040, 1, ""},  // nor a system folder
  };
  for (const Case &c : cases) {
    if (c.variable) SetVar(c.variable, c.value);
    // -1 is neither result, so a call that never writes the status fails the check.
    int16_t status = -1;
    EXPECT_EQ(Folder(c.kind, &status, c.size), c.want) << c.kind << " " << (c.value ? c.value : "(unset)");
    EXPECT_EQ(status, c.status) << c.kind << " " << (c.value ? c.value : "(unset)");
  }
  int16_t status = -1;
  // Kind 0 needs no variable: it yields the fixture's root_ followed by a slash.
  EXPECT_EQ(Folder(0, &status), root_ + "/");
  EXPECT_EQ(status, 0);
  // The override takes precedence over the QUARLEX value last set by the table.
  SetEnvOverride_SYS(kOverrideQuarlex_SYS, "E:\\Override");
  EXPECT_EQ(Folder(1, &status), "E:\\Override\\");
  // The override is emptied at the end so that it does not carry past this test.
  SetEnvOverride_SYS(kOverrideQuarlex_SYS, "");
}

// Kinds 6 and -1 lie outside the table of 0 to 5, and a null output buffer is refused the same
// way. Each ends the process with exit code 1 and an assertion message instead of returning a
// status.
TEST_F(PlatformFoldersTest, KindsOutsideTheTableAreFatal) {
  char out[64];
  EXPECT_EXIT(sGetPath_GS(6, out, 64), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sGetPath_GS(-1, out, 64), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sGetPath_GS(1, nullptr, 64), testing::ExitedWithCode(1), "Assertion Failed");
}

// A tag counts only at the very start of the path and is matched without regard to case. It names
// a folder kind such as Local, or any environment variable. After a folder, exactly one separator
// of the rest is dropped, while a plain variable is joined as it is. Size 9 holds "C:\\Q\\abc",
// eight characters and a terminator.
TEST_F(PlatformFoldersTest, PathTags) {
  SetVar("QUARLEX", "C:\\Q");
  SetVar("QUARLEX2", "C:\\U");
  SetVar("ZOVTEST_TAG", "/v");
  SetVar("ZOVTEST_SLASHED", "/w/");
  struct Case {
    std::string path;
    int32_t size;
    int16_t status;
    std::string want;
  } cases[] = {
      {"<QUARLEX2>\\csv\\a.csv", 1040, 0, "C:\\U\\csv\\a.csv"},  // case-blind, one separator dropped
      {"<quarlex>/etc/b", 1040, 0, "C:\\Q\\etc/b"},
      {"<quarlex>\\\\c", 1040, 0, "C:\\Q\\\\c"},  // only one
      {"<Local>a.txt", 1040, 0, root_ + "/a.txt"},
      {"<vevuzid>t", 1040, 0, root_ + "/t"},
      {"<zovtest_tag>x.grd", 1040, 0, "/vx.grd"},  // a variable is used as it is
      {"<ZOVTEST_SLASHED>x.grd", 1040, 0, "/w/x.grd"},
      {"<zovtest_tag>", 1040, 0, "/v"},
      {"<QUARLEX", 1040, 0, "<QUARLEX"},  // no ">": unchanged
      {"plain\\<quarlex>", 1040, 0, "plain\\<quarlex>"},
      {"", 1040, 0, ""},
      {"<zovtest_none>x", 1040, 1, "<zovtest_none>x"},
      {"<windows>x", 1040, 1, "<windows>x"},
      {"<>x", 1040, 1, "<>x"},
      {"<quarlex>abc", 9, 0, "C:\\Q\\abc"},
      {"<quarlex>abcd", 9, 1, "<quarlex>abcd"},  // the result does not fit
  };
  for (const Case &c : cases) {
    int16_t status = -1;
    EXPECT_EQ(Resolve(c.path, &status, c.size), c.want) << c.path;
    EXPECT_EQ(status, c.status) << c.path;
  }
  // Passing null unsets the test-only variables so that they do not reach other tests.
  SetVar("ZOVTEST_TAG", nullptr);
  SetVar("ZOVTEST_SLASHED", nullptr);
}

// The search: an installation and a user folder in the test's folder.
class FindTest : public IsolatedTest {
protected:
  // Both search roots lie inside the test's folder, so only the files a test puts there can be
  // found.
  void SetUp() override {
    IsolatedTest::SetUp();
    SetVar("QUARLEX", Path("inst").c_str());
    SetVar("QUARLEX2", Path("user").c_str());
  }
  // Parent folders are created first, and each file holds its own relative path as content.
  void Put(const std::string &relative) {
    fs::create_directories(fs::path(Path(relative)).parent_path());
    WriteFile(Path(relative), relative);
  }
  static std::string Find(const std::string &name, int16_t kind, int16_t mode = 1, const std::string &folder = "",
                          int32_t size = 1040) {
    std::vector<char> out(size, 'x');
    if (sFindG_GS(name.c_str(), folder.c_str(), mode, kind, 0, out.data(), size) != 0) return "<none>";
    return out.data();
  }
};

// Each kind maps to a subfolder: 3 to ger, 18 to etc (user tree, then installation tree), 4 to
// tdn, 54 to gx.net, 50 to Components/Scripts and 5 to tbl. Kind 2 does not look in ger, so
// quarlex.ger is not found through it.
TEST_F(FindTest, KindsAndTheirFolders) {
  Put("inst/ger/quarlex.ger");
  Put("inst/etc/only-inst.dtm");
  Put("inst/etc/both.dtm");
  Put("user/etc/both.dtm");
  Put("user/tdn/t.tdn");
  Put("inst/gx.net/bridge.dll");
  Put("inst/Components/Scripts/s.js");
  Put("user/plain.txt");
  Put("inst/tbl/grid.grd");
  struct Case {
    std::string name;
    int16_t kind;
    std::string want;
  } cases[] = {
      {"quarlex.ger", 3, Path("inst/ger/quarlex.ger")},
      {"only-inst.dtm", 18, Path("inst/etc/only-inst.dtm")},  // the second folder
      {"both.dtm", 18, Path("user/etc/both.dtm")},            // the user's copy wins
      {"t.tdn", 4, Path("user/tdn/t.tdn")},
      {"bridge.dll", 54, Path("inst/gx.net/bridge.dll")},
      {"s.js", 50, Path("inst/Components/Scripts/s.js")},
      {"plain.txt", 0, Path("user/plain.txt")},  // kinds outside the table: the user folder
      {"plain.txt", 25, Path("user/plain.txt")},
      {"plain.txt", -3, Path("user/plain.txt")},
      {"grid.grd(NODUMMY)", 5, Path("inst/tbl/grid.grd") + "(NODUMMY)"},  // found plain, qualifiers kept
      {"C:grid.grd", 5, Path("inst/tbl/grid.grd")},  // a drive without a root: by file name
      {"missing.ger", 3, "<none>"},
      {"quarlex.ger", 2, "<none>"},
  };
  for (const Case &c : cases) EXPECT_EQ(Find(c.name, c.kind), c.want) << c.name << " kind " << c.kind;
}

// A name that begins with the kind's subfolder still resolves when only the single folder holds
// the file. Once the doubled path exists it is tried first, and it is returned with the name's
// backslash as given.
TEST_F(FindTest, ANameThatStartsWithTheSubfolder) {
  Put("inst/etc/units.csv");
  EXPECT_EQ(Find("etc\\units.csv", 10), Path("inst/etc/units.csv"));
  Put("inst/etc/etc/units.csv");
  EXPECT_EQ(Find("etc\\units.csv", 10), Path("inst/etc/etc\\units.csv"));  // tried first
}

// When only a differently cased folder and file exist, the result carries the spelling found on
// disk. Once the exact spelling exists it wins, and an upper-case query then returns that same
// file.
TEST_F(FindTest, DataFolderNamesAreFoundWithoutRegardToCase) {
  Put("inst/GER/Quarlex.GER");
  Put("inst/ger2/a.ger");
  EXPECT_EQ(Find("quarlex.ger", 3), Path("inst/GER/Quarlex.GER"));  // as spelled on disk
  Put("inst/ger/quarlex.ger");
  EXPECT_EQ(Find("quarlex.ger", 3), Path("inst/ger/quarlex.ger"));  // the exact name first
  EXPECT_EQ(Find("QUARLEX.GER", 3), Path("inst/ger/quarlex.ger"));  // one spelling, always the same
}

TEST_F(FindTest, SearchModesAndTheCallersFolder) {
  Put("inst/tbl/t.csv");
  Put("t.csv");  // in the work folder
  Put("own/t.csv");
  Put("local.csv");
  struct Case {
    std::string name, folder;
    int16_t mode;
    std::string want;
  } cases[] = {
      {"t.csv", "", 1, Path("inst/tbl/t.csv")},  // search only
      {"t.csv", "", 0, "t.csv"},                 // as given first
      {"t.csv(Q)", "", 0, "t.csv(Q)"},           // as given, qualifiers not added twice
      {"t.csv", "", 2, "t.csv"},
      {"only-inst.csv", "", 2, "<none>"},
      {"t.csv", Path("own"), 1, Path("own/t.csv")},  // the caller's folder first
      {"t.csv", Path("own/"), 0, Path("own/t.csv")},
      {"t.csv", Path("empty"), 1, Path("inst/tbl/t.csv")},
      {"local.csv", "", 1, "<none>"},
      {"local.csv", "", 0, "local.csv"},
  };
  // Written after the table but before the loop, so the file exists when the mode-2 case runs.
  Put("inst/tbl/only-inst.csv");
  for (const Case &c : cases) EXPECT_EQ(Find(c.name, 5, c.mode, c.folder), c.want) << c.name << " " << c.mode;
}

// An absolute name that exists comes back as given, qualifiers included, whatever the kind. An
// absolute name that does not exist fails without a search. A tag is expanded before the search,
// and an unknown tag fails.
TEST_F(FindTest, AbsoluteNamesTagsAndLimits) {
  Put("inst/tbl/a.csv");
  EXPECT_EQ(Find(Path("inst/tbl/a.csv"), 2), Path("inst/tbl/a.csv"));
  EXPECT_EQ(Find(Path("inst/tbl/a.csv") + "(Q)", 2), Path("inst/tbl/a.csv") + "(Q)");
  EXPECT_EQ(Find(Path("elsewhere/a.csv"), 5), "<none>");  // absolute: never searched
  EXPECT_EQ(Find("<quarlex>tbl/a.csv", 2), Path("inst/tbl/a.csv"));
  EXPECT_EQ(Find("<zovtest_none>a.csv", 5), "<none>");
  std::string found = Path("inst/tbl/a.csv");
  // The output must hold the path and its terminator, so found.size() bytes are one short and the
  // call fails.
  EXPECT_EQ(Find("a.csv", 5, 1, "", static_cast<int32_t>(found.size() + 1)), found);
  EXPECT_EQ(Find("a.csv", 5, 1, "", static_cast<int32_t>(found.size())), "<none>");  // never cut
  // With QUARLEX unset, searches in the installation tree fail, while kind 18 still reaches the
  // user copy.
  SetVar("QUARLEX", nullptr);
  EXPECT_EQ(Find("a.csv", 5), "<none>");
  Put("user/etc/x.dtm");
  EXPECT_EQ(Find("x.dtm", 18), Path("user/etc/x.dtm"));
  EXPECT_EQ(Find("y.dtm", 18), "<none>");  // the second folder's variable is missing
}

}  // namespace
