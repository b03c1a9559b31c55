/*
 * Checks gs path-name forms against Python's ntpath and against fixed expectations.
 * GetAbsoluteName_GS resolves names against the work folder, and GetRelPathNameWide_GS makes a
 * name relative to a base folder. Related calls resolve names next to a reference file, relative
 * to an installation subfolder named by an environment variable, and in '|'-separated parameter
 * lists. The IsolatedTest fixture supplies root_, Path, Python and SetVar. Python gets one input
 * per line in a file named by argv[1] and returns its printed lines in the same order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "isolated_fixture.h"

namespace {

class PathFormTest : public IsolatedTest {
protected:
  // The 1040-byte buffer is the output size every case here uses.
  static std::string Absolute(const std::string &name) {
    char out[1040];
    GetAbsoluteName_GS(name.c_str(), out, sizeof out);
    return out;
  }
  static std::string Relative(const std::string &name, const std::string &base, int16_t option) {
    char out[1040];
    GetRelPathNameWide_GS(name.c_str(), base.c_str(), out, sizeof out, option);
    return out;
  }
};

// ntpath.normpath drops "." parts, resolves "..", joins doubled separators, turns '/' into '\' and
// ignores ".." at a drive root ("C:\..\a" gives "C:\a"). Absolute must give the same results.
TEST_F(PathFormTest, WindowsNamesAreNormalisedAsNtpathDoes) {
  std::vector<std::string> names = {"C:\\a\\.\\b\\..\\c.grd", "C:\\..\\a", "C:\\x\\\\y.grd", "D:/m/./n/../o.grd",
                                    "c:\\A\\B\\..\\..\\..\\z"};
  std::vector<std::string> oracle =
      Python("import sys, ntpath\n"
             "for line in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
             "    print(ntpath.normpath(line))\n",
             names);
  ASSERT_EQ(oracle.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(Absolute(names[i]), oracle[i]) << names[i];
}

TEST_F(PathFormTest, AbsoluteNamesAgainstTheWorkFolder) {
  // The parent folder is taken from root_ so the expected result of "../up.grd" holds wherever the
  // test folder lies.
  std::string parent = std::filesystem::path(root_).parent_path().string();
  struct Case {
    std::string name, want;
  } cases[] = {
      {"a.grd|layer1", root_ + "/a.grd|layer1"},  // the sub-item is set aside and put back
      {"sub\\x.grd", root_ + "/sub/x.grd"},
      {"../up.grd", parent + "/up.grd"},
      {"/tmp/./q/../r.grd", "/tmp/r.grd"},
      {"C:\\work\\", "C:\\work\\"},  // a trailing separator stays
      {"C:file", "C:file"},          // no full form: unchanged
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(Absolute(c.name), c.want) << c.name;
}

// Option 1 puts ".\" in front of names below the base. A base without a trailing separator names a
// file, so its folder becomes the base. Folder names match without regard to case but keep the
// name's case. "work" does not match "workshop", another drive stays absolute and a "(Q)"
// qualifier is kept.
TEST_F(PathFormTest, RelativeToABaseFolder) {
  struct Case {
    const char *name, *base;
    int16_t option;
    const char *want;
  } cases[] = {
      {"C:\\work\\maps\\a.map", "C:\\work\\", 0, "maps\\a.map"},
      {"C:\\work\\maps\\a.map", "C:\\work\\", 1, ".\\maps\\a.map"},
      {"C:\\work\\a.map", "C:\\work\\", 1, ".\\a.map"},
      {"C:\\work\\a.map", "C:\\work\\", 0, "a.map"},
      {"C:\\other\\a.map", "C:\\work\\", 1, "..\\other\\a.map"},
      {"D:\\x.map", "C:\\work\\", 1, "D:\\x.map"},
      {"C:\\work\\a.map", "C:\\work", 0, "work\\a.map"},  // a base without separator names a file
      {"c:\\WORK\\Maps\\a.map", "C:\\work\\", 0, "Maps\\a.map"},
      {"C:\\workshop\\a.map", "C:\\work\\", 0, "..\\workshop\\a.map"},
      {"C:\\work\\maps\\a.grd(Q)", "C:\\work\\", 0, "maps\\a.grd(Q)"},
      {"C:\\a\\b\\c\\f.x", "C:\\a\\d\\e\\", 0, "..\\..\\b\\c\\f.x"},
  };
  for (const Case &c : cases) EXPECT_EQ(Relative(c.name, c.base, c.option), c.want) << c.name << " | " << c.base;
}

TEST_F(PathFormTest, RelativeNamesAgreeWithNtpath) {
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"C:\\work\\maps\\a.map", "C:\\work"}, {"C:\\x\\y\\z.m", "C:\\x\\q\\r"}, {"C:\\a.m", "C:\\b\\c"},
      {"C:\\b\\c\\d\\e.m", "C:\\b"},         {"C:\\Same\\f.m", "C:\\same"}};
  std::vector<std::string> inputs;
  // '*' joins each pair into one line because it cannot occur in these names.
  for (const auto &[name, base] : pairs) inputs.push_back(name + "*" + base);
  std::vector<std::string> oracle =
      Python("import sys, ntpath\n"
             "for line in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
             "    name, base = line.split('*')\n"
             "    print(ntpath.relpath(name, base))\n",
             inputs);
  ASSERT_EQ(oracle.size(), pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i)
    EXPECT_EQ(Relative(pairs[i].first, pairs[i].second + "\\", 0), oracle[i]) << inputs[i];
}

TEST_F(PathFormTest, LinuxNamesRelativeToTheWorkFolder) {
  std::string folder = root_ + "/";
  EXPECT_EQ(Relative(Path("maps/a.map"), folder, 0), "maps/a.map");
  EXPECT_EQ(Relative(Path("maps/a.map"), folder, 1), "./maps/a.map");
  EXPECT_EQ(Relative(Path("a.map"), folder, 1), "./a.map");
  EXPECT_EQ(Relative(Path("a.map"), Path("sub/"), 0), "../a.map");
  // An empty base stands for the work folder, as does ".".
  EXPECT_EQ(Relative(Path("maps/a.map"), "", 0), "maps/a.map");  // empty base: the work folder
  EXPECT_EQ(Relative(Path("maps/a.map"), ".", 1), "./maps/a.map");

  char out[1040];
  GetLocalName_GS(Path("maps/a.map").c_str(), out, sizeof out);
  EXPECT_STREQ(out, "maps/a.map");
  // GetRelLocalName_GS adds "./" where GetLocalName_GS does not; the UTF-16 overload does the same
  // with non-ASCII names.
  GetRelLocalName_GS(Path("maps/a.map").c_str(), out, sizeof out);
  EXPECT_STREQ(out, "./maps/a.map");
  EXPECT_EQ(GetRelLocalName_GS(u"maps/\u00e4.map"), u"./maps/\u00e4.map");
}

// Only names starting with ".\", "./" or "..\" are joined to the reference file's folder, and ".."
// is kept rather than resolved. A bare name stays as it is, and a reference without a folder just
// drops the ".\".
TEST_F(PathFormTest, NamesRelativeToAFile) {
  struct Case {
    const char *name, *reference, *want;
  } cases[] = {
      {".\\data\\a.grd", "D:\\p\\f.map", "D:\\p\\data\\a.grd"},
      {"..\\a.grd", "D:\\p\\f.map", "D:\\p\\..\\a.grd"},
      {".\\a.grd(Q)", "D:\\p\\f.map", "D:\\p\\a.grd(Q)"},
      {"a.grd", "D:\\p\\f.map", "a.grd"},
      {".\\data\\a.grd", "f.map", "data\\a.grd"},
      {"./data/a.grd", "/home/p/f.map", "/home/p/data/a.grd"},
  };
  for (const Case &c : cases) {
    char out[1040];
    GetFullPathNameToFile_GS(c.name, c.reference, out, sizeof out);
    EXPECT_STREQ(out, c.want) << c.name << " next to " << c.reference;
  }
  // The buffer starts as "x" so the next check shows that an empty name writes an empty result.
  char out[1040] = "x";
  GetRelPathNameToFile_GS("", "D:\\p\\f.map", out, sizeof out);
  EXPECT_STREQ(out, "");
  GetRelPathNameToFile_GS("C:\\work\\maps\\a.map", "C:\\work\\p.prj", out, sizeof out);
  EXPECT_STREQ(out, ".\\maps\\a.map");
  GetRelPathNameToFile_GS(Path("maps/a.map").c_str(), Path("p.prj").c_str(), out, sizeof out);
  EXPECT_STREQ(out, "./maps/a.map");
}

TEST_F(PathFormTest, NamesRelativeToAnInstallationSubfolder) {
  // QUARLEX names the installation folder, and GetZovName_GS makes a name relative to its
  // subfolder "tbl".
  SetVar("QUARLEX", Path("inst").c_str());
  char out[1040];
  GetZovName_GS(Path("inst/tbl/x.csv").c_str(), "tbl", out, sizeof out);
  EXPECT_STREQ(out, "x.csv");
  GetZovName_GS(Path("inst/etc/y.csv").c_str(), "tbl", out, sizeof out);
  EXPECT_STREQ(out, "../etc/y.csv");
}

// Each '|'-separated part under root_ becomes a "./" name. Parts on another drive, plain words, a
// non-ASCII drive letter and empty parts stay as they are.
TEST_F(PathFormTest, ParameterNamesBecomeLocal) {
  std::u16string root(root_.begin(), root_.end());
  struct Case {
    std::u16string parameter, want;
  } cases[] = {
      {root + u"/a.grd|B:\\x\\b.grd|plain", u"./a.grd|B:\\x\\b.grd|plain"},  // another drive stays absolute
      {root + u"/a.grd|" + root + u"/x/b.grd", u"./a.grd|./x/b.grd"},
      {root + u"/m/a.grd", u"./m/a.grd"},
      {u"plain", u"plain"},
      {u"\u00c4:\\x\\y", u"\u00c4:\\x\\y"},
      {u"a||b", u"a||b"},
  };
  for (const Case &c : cases) {
    std::u16string out;
    GetLocalParameterName_GS(c.parameter, out);
    // The u16 text is narrowed code unit by code unit only for the failure message.
    EXPECT_TRUE(out == c.want) << std::string(out.begin(), out.end());
  }
}

}  // namespace
