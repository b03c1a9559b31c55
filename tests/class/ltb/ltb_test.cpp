/*
 * Tests the table reader. sSplitLine_LTB splits one line into fields in one of three modes.
 * hCreatFromFile_LTB reads a file into records whose first field is the key, skipping blank lines
 * and lines that start with '/' before the header. Tables give cells by record and field, find
 * records by key, search a field from a given record, and make views of all records or of one
 * keyed record with hCreatVirtual_LTB. hCreatShared_LTB keeps read tables in the application
 * object and hands out views of them, and failures leave numbered errors in the application
 * object's error list.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ap/ap.h"
#include "gs/gs.h"
#include "isolated_fixture.h"
#include "ltb/ltb.h"
#include "sys/sys.h"

namespace {

// The split gets a writable copy with a terminator. The char pointers it fills are turned into
// strings while that copy still lives, and only the first n of them are used.
std::vector<std::string> Split(const std::string &line, int16_t mode, int16_t capacity = kMaxFields_LTB) {
  std::vector<char> text(line.begin(), line.end());
  text.push_back(0);
  std::vector<char *> fields(static_cast<size_t>(capacity));
  int16_t n = sSplitLine_LTB(text.data(), fields.data(), capacity, mode);
  return std::vector<std::string>(fields.begin(), fields.begin() + n);
}

using Fields = std::vector<std::string>;

TEST(LtbSplit, ModesByTable) {
  // Per these cases, mode 1 splits on commas only, keeps blanks and undoes doubled quotes. Mode 2
  // also splits on blanks, trims fields and lets a backslash outside quotes escape the next
  // character. Mode 0 splits on runs of blanks and tabs only. A line that is empty, or blank in
  // modes 0 and 2, still gives one empty field.
  struct Case {
    int16_t mode;
    const char *line;
    Fields expected;
  } cases[] = {
      {1, "a,,b,", {"a", "", "b", ""}},
      {1, "x,\"\",y", {"x", "\"", "y"}},
      {1, " \"q,r\"", {" q,r"}},
      {1, "\"d\"\"e\"", {"d\"e"}},
      {1, " a b ", {" a b "}},
      {1, "", {""}},
      {1, "a\\,b", {"a\\", "b"}},
      {2, "New York,3", {"New", "York", "3"}},
      {2, "a\\,b", {"a,b"}},
      {2, "\"a\\\"b\"", {"a\\\"b"}},
      {2, "  a , b  ,", {"a", "b", ""}},
      {2, " \t ", {""}},
      {0, "a  \t b", {"a", "b"}},
      {0, "   ", {""}},
      {0, "\"a b\" c", {"a b", "c"}},
      {0, "a,b", {"a,b"}},
  };
  for (const Case &c : cases) EXPECT_EQ(Split(c.line, c.mode), c.expected) << c.mode << " [" << c.line << "]";
}

TEST(LtbSplit, CapKeepsFirstFields) {
  std::string line;
  // The line has 600 fields, but with the default capacity only the first 512 are returned.
  for (int i = 0; i < 600; ++i) line += std::to_string(i) + ",";
  Fields f = Split(line, 1);
  ASSERT_EQ(f.size(), 512u);
  EXPECT_EQ(f.front(), "0");
  EXPECT_EQ(f.back(), "511");
}

class LtbTest : public IsolatedTest {
protected:
  // Each test gets its own shared application object.
  void SetUp() override {
    IsolatedTest::SetUp();
    ap_ = hCreateSharedAP("Table Test", "1");
    ASSERT_NE(ap_, nullptr);
  }
  void TearDown() override {
    // Errors a test leaves on purpose are cleared before the object is released, so none carry
    // into the next test.
    ClearErr_AP(ap_);
    ReleaseSharedAP(ap_);
    IsolatedTest::TearDown();
  }
  // Per the tests below, header 1 reads without a header line and keyCase 1 makes key matches
  // exact. A nonempty key keeps only the record with that key, and the read gives null when no
  // record has it.
  LTB *Read(const std::string &content, int16_t header = 0, int16_t sep = 1, int16_t keyCase = 0,
            const char *key = "", const std::string &name = "t.csv") {
    WriteFile(Path(name), content);
    return hCreatFromFile_LTB(ap_, Path(name).c_str(), header, sep, keyCase, key, nullptr);
  }
  std::string Cell(LTB *t, int32_t r, int32_t f) {
    // The buffer starts as "unchanged" so a test can tell when sGetString_LTB left it untouched
    // for a cell that does not exist.
    char out[256] = "unchanged";
    sGetString_LTB(t, r, f, out, sizeof out);
    return out;
  }
  AP *ap_ = nullptr;
};

// Comma mode agrees with python's csv module on the usual quoted subset.
TEST_F(LtbTest, CommaModeMatchesPythonCsv) {
  const std::vector<std::string> lines = {
      "a,b,c", "\"x,y\",z", "\"say \"\"hi\"\"\",2", ",,", "one", "\"a\"\"\",\"b\"",
      "1.5,-2", "p q,\"r, s\",t",
  };
  const std::string in = Path("csv_in.txt");
  const std::string out = Path("csv_out.txt");
  {
    FILE *f = std::fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (const auto &l : lines) std::fprintf(f, "%s\n", l.c_str());
    std::fclose(f);
  }
  // Python writes each field length-prefixed so any byte survives.
  std::string cmd = "/usr/bin/python3 -c \"import csv,sys\n"
                    "o=open(sys.argv[2],'w')\n"
                    "for r in csv.reader(open(sys.argv[1],newline='')):\n"
                    "  o.write(str(len(r))+'\\n')\n"
                    "  [o.write(str(len(x))+':'+x+'\\n') for x in r]\n\" " +
                    in + " " + out;
  // The script needs python3 at that exact path, and the test fails if it cannot run.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  FILE *f = std::fopen(out.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Each input line yields a field count line, then for each field its length, a colon, the raw
  // bytes and a newline, which fgetc skips.
  for (const auto &l : lines) {
    int count = 0;
    ASSERT_EQ(std::fscanf(f, "%d\n", &count), 1);
    Fields expected;
    for (int i = 0; i < count; ++i) {
      int len = 0;
      ASSERT_EQ(std::fscanf(f, "%d:", &len), 1);
      std::string s(static_cast<size_t>(len), 0);
      // An empty field has no bytes to read, so fread is skipped.
      if (len) {
        ASSERT_EQ(std::fread(s.data(), 1, s.size(), f), s.size());
      }
      std::fgetc(f);
      expected.push_back(s);
    }
    EXPECT_EQ(Split(l, 1), expected) << l;
  }
  std::fclose(f);
}

TEST_F(LtbTest, ReadsHeaderKeysAndCells) {
  // The comment and blank lines before the header are skipped. lRecLine_LTB gives the zero-based
  // file line of a record, here 3 for record 0.
  LTB *t = Read("// comment\n\nCode, Name ,Value\nwgs84,World,1\n/x,Slash,2\nwgs84,Dup,3\nshort\n,nokey,5\n");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(lFields_LTB(t), 3);
  EXPECT_EQ(lRecords_LTB(t), 5);
  EXPECT_EQ(lRecLine_LTB(t, 0), 3);
  // The header cell " Name " matches after trimming and in any case, but a query keeps its own
  // blank and misses.
  for (const char *n : {"name", "NAME", "Name"}) EXPECT_EQ(lFindField_LTB(t, n), 1) << n;
  EXPECT_EQ(lFindField_LTB(t, " Name"), -1);
  // With keyCase 0 keys match in any case, and of the two wgs84 records the first, record 0, is
  // found.
  EXPECT_EQ(lFindKey_LTB(t, "WGS84"), 0);
  EXPECT_EQ(lFindKey_LTB(t, "Wgs84"), 0);
  EXPECT_EQ(lFindKey_LTB(t, "/x"), 1);
  EXPECT_EQ(lFindKey_LTB(t, "none"), -1);
  EXPECT_EQ(Cell(t, 0, 0), "wgs84");
  // Record 3, "short", has a single cell, so field 1 reads as empty. Record 9 does not exist and
  // leaves the buffer untouched.
  EXPECT_EQ(Cell(t, 3, 1), "");
  EXPECT_EQ(Cell(t, 9, 1), "unchanged");
  double v = 7;
  // For the missing cell the call returns 0 and leaves v at 7. An unreadable number, in
  // NumbersFromCells, returns 1 instead.
  EXPECT_EQ(sGetDouble_LTB(t, 3, 2, &v), 0);
  EXPECT_EQ(v, 7);
  // lSearch_LTB scans the given field from the given record on and matches in any case. Starting
  // at record 3 therefore misses "World" in record 0.
  EXPECT_EQ(lSearch_LTB(t, 0, 1, "dup"), 2);
  EXPECT_EQ(lSearch_LTB(t, 3, 1, "world"), -1);
  EXPECT_EQ(lSearch_LTB(t, 0, 1, "nokey"), -1);  // empty key cell is never returned
  EXPECT_EQ(lSearch_LTB(t, 0, 7, "x"), -1);
  EXPECT_EQ(sVerifyField_LTB(t, "value"), 0);
  EXPECT_EQ(sVerifyField_LTB(t, "missing"), 1);
  Destr_LTB(t);
}

TEST_F(LtbTest, ExactKeysAndOneKeyRead) {
  // With keyCase 1 only the exact spelling of the key is found.
  LTB *t = Read("K,V\nwgs84,a\nwgs84,b\n", 0, 1, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(lFindKey_LTB(t, "wgs84"), 0);
  EXPECT_EQ(lFindKey_LTB(t, "WGS84"), -1);
  Destr_LTB(t);
  t = Read("K,V\nother,x\nWGS84,a\nwgs84,b\n", 0, 1, 0, "wgs84");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(lRecords_LTB(t), 1);
  EXPECT_EQ(Cell(t, 0, 1), "a");
  EXPECT_EQ(lRecLine_LTB(t, 0), 3);
  Destr_LTB(t);
  // A read by a key that no record has gives null.
  EXPECT_EQ(Read("K,V\nother,x\n", 0, 1, 0, "absent"), nullptr);
}

// A file that holds its header and no record: read whole it is an empty
// table, read by a key it has no record with that key (21743).
TEST_F(LtbTest, HeaderOnlyFilesHaveNoRecordForAKey) {
  const char *files[] = {"K,V\n", "K,V", "// note\n\nK,V\n", "K,V\n\n\n", "/a\n/b\nK,V\n"};
  for (const char *content : files) {
    SCOPED_TRACE(content);
    LTB *t = Read(content);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(lRecords_LTB(t), 0);
    EXPECT_EQ(lFields_LTB(t), 2);
    Destr_LTB(t);
    // Reading such a file whole records no error.
    EXPECT_EQ(sNumErrors_AP(ap_), 0);
    for (int16_t keyCase : {0, 1}) {
      // For either key case, the keyed read fails with one error whose two parameters are the key
      // and the file's path.
      EXPECT_EQ(Read(content, 0, 1, keyCase, "K"), nullptr);
      ASSERT_EQ(sNumErrors_AP(ap_), 1);
      const APERRREC &record = pGetTLS_AP(ap_)->errors[0];
      EXPECT_EQ(record.number, 21743);
      ASSERT_EQ(record.parmCount, 2);
      EXPECT_STREQ(record.parmValues[0], "K");
      EXPECT_NE(std::string(record.parmValues[1]).find("t.csv"), std::string::npos) << record.parmValues[1];
      // Clearing after each read keeps the next failure at errors[0] with a count of one.
      ClearErr_AP(ap_);
    }
  }
}

TEST_F(LtbTest, NumbersFromCells) {
  // Blanks around "12.5" are accepted. The cell "abc" makes the call return 1 and set v to
  // GS_R8DM.
  LTB *t = Read("K,V\na,  12.5 \nb,abc\n");
  ASSERT_NE(t, nullptr);
  double v = 0;
  EXPECT_EQ(sGetDouble_LTB(t, 0, 1, &v), 0);
  EXPECT_EQ(v, 12.5);
  EXPECT_EQ(sGetDouble_LTB(t, 1, 1, &v), 1);
  EXPECT_EQ(v, GS_R8DM);
  Destr_LTB(t);
}

TEST_F(LtbTest, HeaderEdges) {
  // Comment and blank lines alone leave no header line, so the read fails.
  EXPECT_EQ(Read("// only\n\n/x\n"), nullptr);  // no header: failure
  // A blank first line is skipped before the header.
  LTB *t = Read("\nA,B\n");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(lFields_LTB(t), 2);
  EXPECT_EQ(lRecords_LTB(t), 0);
  Destr_LTB(t);
  // Without a header every line is a record, comments above the first included.
  t = Read("/c\nx y,1\n", 1, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(lRecords_LTB(t), 2);
  // The key cell "/c" is found as "/C" because keyCase 0 ignores case.
  EXPECT_EQ(lFindKey_LTB(t, "/C"), 0);
  char name[8];
  sGetField_LTB(t, 1, name, sizeof name);
  EXPECT_STREQ(name, "1");
  Destr_LTB(t);
}

TEST_F(LtbTest, LongLinesAreCut) {
  // The 5000-byte line is cut to kLineSize_LTB bytes. Its cell keeps kLineSize_LTB - 3 of them,
  // with "k," taking 2 and the terminator 1, and reading goes on with the next line.
  LTB *t = Read("K,V\nk," + std::string(5000, 'x') + "\nnext,1\n");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(lRecords_LTB(t), 2);
  std::vector<char> cell(6000);
  sGetString_LTB(t, 0, 1, cell.data(), static_cast<int32_t>(cell.size()));
  EXPECT_EQ(std::strlen(cell.data()), static_cast<size_t>(kLineSize_LTB - 1 - 2));
  EXPECT_EQ(lFindKey_LTB(t, "next"), 1);
  Destr_LTB(t);
}

TEST_F(LtbTest, NameResolutionAddsCsv) {
  // A name without an extension is read as name.csv, and szFileName_LTB gives the name it resolved
  // to.
  WriteFile(Path("units.csv"), "U,F\nm,1\n");
  LTB *t = hCreatFromFile_LTB(ap_, Path("units").c_str(), 0, 1, 0, "", nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(std::string(szFileName_LTB(t)).find("units.csv"), std::string::npos);
  Destr_LTB(t);
  // units.txt does not exist, and the read fails even though units.csv does.
  EXPECT_EQ(hCreatFromFile_LTB(ap_, Path("units.txt").c_str(), 0, 1, 0, "", nullptr), nullptr);
}

TEST_F(LtbTest, Views) {
  LTB *t = Read("K,V\na,1\nb,2\n");
  ASSERT_NE(t, nullptr);
  // An empty key views every record. A key views the one record with it, here matched in any case.
  // A key no record has gives null.
  LTB *all = hCreatVirtual_LTB(t, "");
  LTB *one = hCreatVirtual_LTB(t, "B");
  ASSERT_NE(all, nullptr);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(hCreatVirtual_LTB(t, "zz"), nullptr);
  EXPECT_EQ(lRecords_LTB(all), 2);
  EXPECT_EQ(lRecords_LTB(one), 1);
  EXPECT_EQ(Cell(one, 0, 1), "2");
  EXPECT_EQ(lFindKey_LTB(one, "b"), 0);
  // The keyed view holds its one record only, for every lookup.
  EXPECT_EQ(lFindKey_LTB(one, "a"), -1);
  EXPECT_EQ(lSearch_LTB(one, 0, 1, "2"), 0);
  EXPECT_EQ(lSearch_LTB(one, 0, 1, "1"), -1);
  EXPECT_EQ(Cell(one, 1, 0), "unchanged");
  // A view can be made from a keyed view only for that view's own record.
  LTB *nested = hCreatVirtual_LTB(one, "b");
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(hCreatVirtual_LTB(one, "a"), nullptr);
  EXPECT_EQ(Cell(nested, 0, 1), "2");
  Destr_LTB(nested);
  Destr_LTB(all);
  // Destroying the other views leaves this one usable. All views here go before the table they
  // show.
  EXPECT_EQ(Cell(one, 0, 0), "b");
  Destr_LTB(one);
  Destr_LTB(t);
}

TEST_F(LtbTest, SharedCacheReadsOnce) {
  WriteFile(Path("datum.csv"), "Datum,Ellipsoid\nWGS84,wgs84\nNAD27,clarke\n");
  // The first call reads datum.csv and caches the table. Each call returns a view of that cached
  // table.
  LTB *first = hCreatShared_LTB(ap_, Path("datum").c_str(), 0, 1, 0, "");
  ASSERT_NE(first, nullptr);
  // A changed file is not read again: the second view shows the cached copy.
  WriteFile(Path("datum.csv"), "Other\nx\n");
  // The spelling with ".csv" reaches the same cached copy, so the rewritten file is never read.
  LTB *second = hCreatShared_LTB(ap_, Path("datum.csv").c_str(), 0, 1, 0, "");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(lRecords_LTB(second), 2);
  // A key gives a view of its one record from the cache, matched in any case here.
  LTB *record = hCreatShared_LTB(ap_, Path("datum").c_str(), 0, 1, 0, "nad27");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(Cell(record, 0, 1), "clarke");
  EXPECT_EQ(hCreatShared_LTB(ap_, Path("datum").c_str(), 0, 1, 0, "absent"), nullptr);
  Destr_LTB(first);
  EXPECT_EQ(Cell(second, 1, 0), "NAD27");
  // The cached table is an application object handle found by the resolved file name and the type
  // name "CSV Shared Table".
  LTB *cached = static_cast<LTB *>(hFindHandle_AP(ap_, szFileName_LTB(second), "CSV Shared Table"));
  EXPECT_NE(cached, nullptr);  // stays cached while views live
  Destr_LTB(second);
  Destr_LTB(record);
  // A name whose file does not exist gives null.
  EXPECT_EQ(hCreatShared_LTB(ap_, Path("missing").c_str(), 0, 1, 0, ""), nullptr);
}

// A name that was read once is found again in memory: the file is not
// looked for again, so a table whose file has gone since still serves the
// same name.  Another spelling of it is looked for anew.
TEST_F(LtbTest, SharedNamesAreLookedUpOnce) {
  WriteFile(Path("units.csv"), "Unit,Factor\nm,1\nft,0.3048\n");
  LTB *first = hCreatShared_LTB(ap_, Path("units").c_str(), 0, 1, 0, "ft");
  ASSERT_NE(first, nullptr);
  Destr_LTB(first);
  ASSERT_EQ(std::remove(Path("units.csv").c_str()), 0);
  // The same spelling is served from memory with no error, although its file is gone.
  LTB *again = hCreatShared_LTB(ap_, Path("units").c_str(), 0, 1, 0, "m");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Cell(again, 0, 1), "1");
  Destr_LTB(again);
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
  // The other spelling is looked for on disk, fails and records error 21730.
  EXPECT_EQ(hCreatShared_LTB(ap_, Path("units.csv").c_str(), 0, 1, 0, ""), nullptr);
  ASSERT_EQ(sNumErrors_AP(ap_), 1);
  EXPECT_EQ(pGetTLS_AP(ap_)->errors[0].number, 21730);
}

// A relative name is remembered per work folder: after the platform changes
// the folder (on any thread) the name leads to the new folder's table, and
// back in the first folder to the table read there, which stays cached.
TEST_F(LtbTest, SharedNamesFollowTheWorkFolder) {
  std::filesystem::create_directories(Path("a"));
  std::filesystem::create_directories(Path("b"));
  WriteFile(Path("a/units.csv"), "Unit,Factor\nm,1\n");
  WriteFile(Path("b/units.csv"), "Unit,Factor\nm,2\n");
  // The folder is changed on a platform thread of its own, joined before
  // the lookup.
  auto moveTo = [&](const std::string &folder) {
    // path is captured by reference, which holds because the thread is joined before moveTo
    // returns.
    std::string path = Path(folder);
    std::thread mover([&] {
      // The thread attaches to the platform before changing the work folder and detaches before it
      // ends.
      AttachPlatformThread();
      EXPECT_EQ(sSetWorkDir_SYS(path.c_str()), 0);
      DetachPlatformThread();
    });
    mover.join();
  };
  auto factorIn = [&](const std::string &folder) {
    moveTo(folder);
    // "units" is relative, so which table it reaches depends on the work folder current at the
    // call.
    LTB *t = hCreatShared_LTB(ap_, "units", 0, 1, 0, "m");
    EXPECT_NE(t, nullptr) << folder;
    std::string factor = t ? Cell(t, 0, 1) : "";
    Destr_LTB(t);
    return factor;
  };
  EXPECT_EQ(factorIn("a"), "1");
  EXPECT_EQ(factorIn("b"), "2");
  // Within one folder the name is not looked for again.
  ASSERT_EQ(std::remove(Path("b/units.csv").c_str()), 0);
  LTB *kept = hCreatShared_LTB(ap_, "units", 0, 1, 0, "m");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(Cell(kept, 0, 1), "2");
  Destr_LTB(kept);
  // Back in a, the table cached there answers, with no error recorded.
  EXPECT_EQ(factorIn("a"), "1");
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
  // The file of b went: back there the name is looked for and not found.
  moveTo("b");
  EXPECT_EQ(hCreatShared_LTB(ap_, "units", 0, 1, 0, "m"), nullptr);
  ASSERT_EQ(sNumErrors_AP(ap_), 1);
  EXPECT_EQ(pGetTLS_AP(ap_)->errors[0].number, 21730);
}

// Key lookups and value searches of generated tables (duplicate keys and
// values, empty cells and keys, mixed case, cells longer than a search
// compares) against a plain scan of the cells, on tables, whole views and
// record views, for both key cases.
TEST_F(LtbTest, LookupsMatchAScanOfTheCells) {
  // A fixed seed makes every run generate the same tables.
  std::mt19937 random(20261214);
  // The 254-letter word and the longer words that share its first 254 bytes test searches that
  // compare at most 254 bytes. The case variants test both key cases.
  const std::vector<std::string> words = {"", "a", "A", "b", "wgs84", "WGS84", "Wgs84", "nad27", "x y",
                                          std::string(254, 'q'), std::string(254, 'q') + "r",
                                          std::string(254, 'Q') + "s", std::string(300, 'q')};
  auto word = [&] { return words[random() % words.size()]; };
  auto upper = [](std::string text) {
    for (char &c : text)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
  };
  for (int16_t keyCase : {0, 1}) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE("key case " + std::to_string(keyCase) + ", round " + std::to_string(round));
      const int records = 1 + static_cast<int>(random() % 40);
      std::string text = "Key,One,Two\n";
      for (int r = 0; r < records; ++r) text += word() + "," + word() + "," + word() + "\n";
      LTB *t = Read(text, 0, 1, keyCase);
      ASSERT_NE(t, nullptr);
      // What a scan finds, from the cells as the table gives them.
      auto cell = [](LTB *table, int32_t r, int32_t f) {
        char out[1024] = "";
        sGetString_LTB(table, r, f, out, sizeof out);
        return std::string(out);
      };
      auto equal = [&](std::string text, std::string value) {
        // Only the cell is cut to 254 bytes, not the searched value, so a 300-letter value never
        // matches. Key lookups in scanKey compare whole keys.
        if (text.size() > 254) text.resize(254);
        return keyCase ? text == value : upper(text) == upper(value);
      };
      auto scanKey = [&](LTB *table, const std::string &key) {
        for (int32_t r = 0; r < lRecords_LTB(table); ++r) {
          std::string text = cell(table, r, 0);
          // A record whose key cell is empty is never found by key.
          if (!text.empty() && (keyCase ? text == key : upper(text) == upper(key))) return r;
        }
        return -1;
      };
      auto scanValue = [&](LTB *table, int32_t first, int32_t field, const std::string &value) {
        for (int32_t r = first; r < lRecords_LTB(table); ++r)
          if (!cell(table, r, 0).empty() && equal(cell(table, r, field), value)) return r;
        return -1;
      };
      LTB *all = hCreatVirtual_LTB(t, "");
      ASSERT_NE(all, nullptr);
      std::vector<LTB *> tables = {t, all};
      std::vector<LTB *> views;
      for (const std::string &w : words) {
        // Record views are made only for keys that exist and fit 254 bytes, since an empty key
        // would give the whole view instead.
        if (w.empty() || w.size() > 254 || scanKey(t, w) < 0) continue;
        LTB *one = hCreatVirtual_LTB(t, w.c_str());
        ASSERT_NE(one, nullptr) << w;
        tables.push_back(one);
        views.push_back(one);
      }
      // Every table and view is checked for every word, every field and start records up to the
      // last record and one past it.
      for (LTB *table : tables) {
        for (const std::string &w : words) {
          EXPECT_EQ(lFindKey_LTB(table, w.c_str()), scanKey(table, w)) << "[" << w << "]";
          for (int32_t field : {0, 1, 2})
            for (int32_t first : {0, 1, records / 2, records - 1, records})
              EXPECT_EQ(lSearch_LTB(table, first, field, w.c_str()), scanValue(table, first, field, w))
                  << "[" << w << "] field " << field << " from " << first;
        }
      }
      // Views are destroyed before their table.
      for (LTB *one : views) Destr_LTB(one);
      Destr_LTB(all);
      Destr_LTB(t);
    }
  }
}

}  // namespace

// An encrypted table: an encrypted object record (sealed by the openssl
// command line) read through the envelope reader.
#include "class/crypt/crypt_fixture.h"
#include "xdr/xdr.h"

namespace {

class LtbCryptTest : public CryptTest {};

TEST_F(LtbCryptTest, EncryptedTableReads) {
  const std::string data = "Code,Name\nwgs84,World\nnad27,Clarke\n";
  // The table text is written through the compressing calls, from sStartWriteComp to sEndComp, and
  // read back whole as packed.
  IBF *file = Memory("");
  ASSERT_EQ(file->sInheritComp(), 0);
  ASSERT_EQ(file->sStartWriteComp(), 0);
  ASSERT_EQ(file->sWrite(data.data(), static_cast<int32_t>(data.size())), 0);
  ASSERT_EQ(file->sEndComp(), 0);
  const std::string packed = ReadAll(file);
  file->Destroy();
  // The fixture's sealtext command gets the key text and the packed bytes in hex. Its first output
  // line, unhexed, is the cipher text.
  const std::string cipher = Unhex(Oracle({"sealtext " + Hex(kKeyText) + " " + Hex(packed)})[0]);
  // The record is six 32-bit values from Le32, then the cipher bytes. The values are the object
  // marker, the type code, a zero, the plain size, the packed size and the cipher size.
  const std::string record = Le32(static_cast<int32_t>(kObjectMarker_XDR)) + Le32(kTypeCode_CRYPT) + Le32(0) +
                             Le32(static_cast<int32_t>(data.size())) + Le32(static_cast<int32_t>(packed.size())) +
                             Le32(static_cast<int32_t>(cipher.size())) + cipher;
  WriteFile(Path("secret.csv"), record);
  // The key name lets the reader open the record. "NAD27" keeps one record, matched in any case.
  LTB *t = hCreatFromFile_LTB(ap_, Path("secret").c_str(), 0, 1, 0, "NAD27", kKeyName);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(lRecords_LTB(t), 1);
  char cell[32] = {};
  sGetString_LTB(t, 0, 1, cell, sizeof cell);
  EXPECT_STREQ(cell, "Clarke");
  Destr_LTB(t);
  // With a key name the reader does not know, the read fails.
  EXPECT_EQ(hCreatFromFile_LTB(ap_, Path("secret").c_str(), 0, 1, 0, "", "unknown key"), nullptr);
}

}  // namespace
