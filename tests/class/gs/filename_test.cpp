/*
 * Checks the file-name helpers, which split a name into drive, folder, name, extension and
 * trailing qualifiers in parentheses. The same helpers rebuild names, move files into another
 * folder, and set or test extensions. Names mix backslash and slash separators. pcQualifiers_GS
 * cuts the qualifiers by writing into the name, and FileParts_GS is likewise given a writable
 * copy. python3's ntpath module serves as an oracle for plain Windows names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gs/gs.h"
#include "isolated_fixture.h"

namespace {

using FileNameTest = IsolatedTest;

struct Parts {
  std::string drive, folder, name, extension, qualifiers;
  bool operator==(const Parts &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Parts &p) {
  return out << "{" << p.drive << "|" << p.folder << "|" << p.name << "|" << p.extension << "|" << p.qualifiers << "}";
}

Parts Split(const std::string &name) {
  std::string copy = name;
  FILEPARTS_GS p;
  FileParts_GS(copy.data(), &p);
  return {p.drive, p.folder, p.name, p.extension, p.qualifiers};
}

std::string Combine(const std::string &name) {
  std::string copy = name;
  FILEPARTS_GS p;
  FileParts_GS(copy.data(), &p);
  char out[1040];
  FileCombineParts_GS(&p, out, sizeof out);
  return out;
}

// Qualifiers are the text after the last "(", and the name is cut before that "(". A "(" closed
// before a later "." or separator, as in file(1).txt or dir (x), stays part of the name.
TEST_F(FileNameTest, QualifiersAreCutInPlace) {
  struct Case {
    const char *name, *rest, *qualifiers;
  } cases[] = {
      {"D:\\data\\grid.grd(NODUMMY)", "D:\\data\\grid.grd", "NODUMMY"},
      {"grid.grd(a;b", "grid.grd", "a;b"},             // no ")" and no "." or separator after "("
      {"file(1).txt", "file(1).txt", ""},              // "." after the "(": a file name
      {"D:\\dir (x)\\file.txt", "D:\\dir (x)\\file.txt", ""},
      {"/data/dir (x)/file.txt", "/data/dir (x)/file.txt", ""},
      {"C:\\a (b)\\c(d)", "C:\\a (b)\\c", "d"},        // the last "(" counts
      {"plain.grd", "plain.grd", ""},
      {"odd)", "odd)", ""},                            // ")" without "("
      {"", "", ""},
  };
  for (const Case &c : cases) {
    std::string name = c.name;
    char *q = pcQualifiers_GS(name.data());
    EXPECT_STREQ(name.c_str(), c.rest) << c.name;
    EXPECT_STREQ(q, c.qualifiers) << c.name;
  }
}

// The drive is the text before a ":" that precedes every separator, so "zov_K" counts while "a:b"
// after a slash does not. The folder keeps its leading separator but loses the trailing one.
TEST_F(FileNameTest, FilePartsSplitsBothSeparatorForms) {
  struct Case {
    const char *name;
    Parts want;
  } cases[] = {
      {"D:\\data\\grid.grd(NODUMMY)", {"D", "\\data", "grid", "grd", "NODUMMY"}},
      {"D:/data/grid.grd", {"D", "/data", "grid", "grd", ""}},
      {"/tmp/x/a.b.grd", {"", "/tmp/x", "a.b", "grd", ""}},
      {"/tmp/a:b/c.grd", {"", "/tmp/a:b", "c", "grd", ""}},  // a ":" after a separator is no drive
      {"zov_K:\\s\\t.grd", {"zov_K", "\\s", "t", "grd", ""}},
      {"C:file", {"C", "", "file", "", ""}},
      {"\\file", {"", "", "file", "", ""}},  // the only separator first: empty folder
      {"dir\\.hidden", {"", "dir", "", "hidden", ""}},
      {"a.grd|layer1", {"", "", "a", "grd|layer1", ""}},
      {"", {"", "", "", "", ""}},
  };
  for (const Case &c : cases) EXPECT_EQ(Split(c.name), c.want) << c.name;
}

// The oracle strips the ":" from ntpath's drive and the "." from its extension. The fifth field
// compares pcFileName_GS with ntpath.basename.
TEST_F(FileNameTest, FilePartsAgreesWithNtpath) {
  std::vector<std::string> names = {"D:\\data\\grid.grd", "C:\\a\\b\\c.tar.gz", "d:/x/y/z.txt", "rel\\dir\\n.ext",
                                    "mixed/dir\\f.m", "C:\\noext\\file", "C:\\dir.d\\file", "x.y"};
  std::vector<std::string> oracle = Python(
      "import sys, ntpath\n"
      "for line in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
      "    d, rest = ntpath.splitdrive(line)\n"
      "    head, tail = ntpath.split(rest)\n"
      "    base, ext = ntpath.splitext(tail)\n"
      "    print('|'.join([d.rstrip(':'), head, base, ext[1:], ntpath.basename(line)]))\n",
      names);
  ASSERT_EQ(oracle.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    Parts p = Split(names[i]);
    EXPECT_EQ(p.drive + "|" + p.folder + "|" + p.name + "|" + p.extension + "|" + pcFileName_GS(names[i].c_str()),
              oracle[i])
        << names[i];
  }
}

// Rebuilding keeps the name's own separator, adds a root after a drive with no folder, and
// restores the qualifiers.
TEST_F(FileNameTest, CombineRebuildsTheName) {
  struct Case {
    const char *name, *want;
  } cases[] = {
      {"D:\\data\\grid.grd(NODUMMY)", "D:\\data\\grid.grd(NODUMMY)"},
      {"D:grid.grd", "D:\\grid.grd"},  // a drive with an empty folder gets its root
      {"/tmp/x/a.grd", "/tmp/x/a.grd"},
      {"D:/data/grid.grd", "D:/data/grid.grd"},  // the name's own separator
      {"rel\\a", "rel\\a"},
      {"a.grd(x.y)", "a.grd(x.y)"},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(Combine(c.name), c.want) << c.name;

  // An 8-byte output holds seven characters and the terminator.
  std::string copy = "D:\\data\\grid.grd";
  FILEPARTS_GS p;
  FileParts_GS(copy.data(), &p);
  char small[8];
  FileCombineParts_GS(&p, small, sizeof small);
  EXPECT_STREQ(small, "D:\\data");  // cut like a bounded copy
}

// The file name follows the last separator of either kind or a leading drive's ":", so a trailing
// separator gives an empty name.
TEST_F(FileNameTest, FileNamePart) {
  struct Case {
    const char *path, *want;
  } cases[] = {{"D:\\data\\grid.grd(Q)", "grid.grd(Q)"}, {"D:grid.grd", "grid.grd"}, {"/tmp/x/a.grd", "a.grd"},
               {"a/b\\c", "c"}, {"name", "name"}, {"dir\\", ""}, {"/tmp/a:b/c", "c"}};
  for (const Case &c : cases) EXPECT_STREQ(pcFileName_GS(c.path), c.want) << c.path;
}

// PathFile_GS rewrites the file in place as the reference's drive and folder plus the file's name,
// with blanks trimmed from both. A reference without a folder leaves just the name, and a size of
// 5 keeps four characters.
TEST_F(FileNameTest, PathFilePutsTheFileIntoTheReferenceFolder) {
  struct Case {
    const char *reference, *file;
    int32_t size;
    const char *want;
  } cases[] = {
      {"D:\\maps\\proj.map", "C:\\x\\  a.grd", 1040, "D:\\maps\\a.grd"},
      {" D:\\m\\p.map", "a.grd ", 1040, "D:\\m\\a.grd"},
      {"proj.map", "C:\\x\\a.grd", 1040, "a.grd"},
      {"/home/p/proj.map", "/data/a.grd", 1040, "/home/p/a.grd"},
      {"D:\\maps\\proj.map", "a.grd", 5, "D:\\m"},
  };
  for (const Case &c : cases) {
    char file[1040];
    std::snprintf(file, sizeof file, "%s", c.file);
    PathFile_GS(c.reference, file, c.size);
    EXPECT_STREQ(file, c.want) << c.reference << " + " << c.file;
  }
}

// Mode 0 adds the extension only when the name has none, and mode 1 replaces it. Qualifiers stay
// after the new extension. fCheckExt_GS ignores case and qualifiers, wants the extension without
// its ".", and matches an empty extension only to a name with none.
TEST_F(FileNameTest, ExtensionsAreAddedReplacedAndChecked) {
  struct Case {
    const char *name, *extension;
    int16_t mode;
    const char *want;
  } cases[] = {
      {"report.txt", ".csv", 0, "report.txt"}, {"report.txt", ".csv", 1, "report.csv"},
      {"report.txt", "", 1, "report.txt"},     {"report", "csv", 0, "report.csv"},
      {"D:\\d\\a.grd(Q)", "csv", 1, "D:\\d\\a.csv(Q)"}, {"/tmp/r.txt", "csv", 1, "/tmp/r.csv"},
  };
  for (const Case &c : cases) {
    char out[1040];
    EXPECT_EQ(sFileExt_GS(c.name, c.extension, out, sizeof out, c.mode), 0);
    EXPECT_STREQ(out, c.want) << c.name << " " << c.extension << " " << c.mode;
  }
  struct Check {
    const char *name, *extension;
    int16_t want;
  } checks[] = {{"MAP.GRD", "grd", 1}, {"map.grd", ".grd", 0}, {"map", "", 1},
                {"map.grd", "", 0},    {"a.grd(x.y)", "grd", 1}, {"a.grd", "gr", 0}};
  for (const Check &c : checks) EXPECT_EQ(fCheckExt_GS(c.name, c.extension), c.want) << c.name << " " << c.extension;
}

// A drive prefix or a leading slash makes a name absolute, but "\file" alone does not count as
// absolute.
TEST_F(FileNameTest, AbsoluteNames) {
  struct Case {
    const char *name;
    int16_t want;
  } cases[] = {{"C:file", 1}, {"\\dir\\file", 1}, {"\\file", 0}, {"dir\\file", 0}, {"/tmp/x", 1}, {"x", 0}};
  for (const Case &c : cases) EXPECT_EQ(bIsFileAbsolute_GS(c.name), c.want) << c.name;
}

// A null name or a zero output size ends the process with exit code 1.
TEST_F(FileNameTest, NullNamesAreFatal) {
  EXPECT_EXIT(FileParts_GS(nullptr, nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  char out[4];
  EXPECT_EXIT(sFileExt_GS("a", "b", out, 0, 1), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
