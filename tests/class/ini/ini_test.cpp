/*
 * Tests the INI container of sections, keys and numbered elements. Each test gets a fresh INI on
 * the base fixture's ap_. The helpers move text through files: Written stores sections with a WA
 * writer and returns the file text, and Read hands text to the RA reader. The tests cover
 * case-free names, element and list syntax, error codes, the reading grammar, section lists,
 * append and copy, the 32767-record limit, 32-bit line counts, record order, and fatal
 * preconditions.
 */
#include "ini/ini.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hash/container_fixture.h"
#include "dict/dict.h"
#include "ra/ra.h"
#include "wa/wa.h"

namespace {

class IniTest : public ContainerTest {
protected:
  // The base SetUp runs first because it provides the ap_ the INI is created on.
  void SetUp() override {
    ContainerTest::SetUp();
    ini_ = hCreat_INI(ap_);
    ASSERT_NE(ini_, nullptr);
  }
  // Tests provoke errors on purpose, so the error state is cleared before the base fixture tears
  // down.
  void TearDown() override {
    if (ini_) Destr_INI(ini_);
    ClearErr_AP(ap_);
    ContainerTest::TearDown();
  }
  // The text form of the listed sections, and the writer's result.
  std::string Written(INI *ini, const char *sections, int32_t *result = nullptr) {
    std::string path = Path("out.ini");
    WA *writer = hCreat_WA(ap_, path.c_str(), 0, 0);
    EXPECT_NE(writer, nullptr);
    // The writer's return value is the number of lines written, and the file is read back only
    // after the writer is destroyed.
    int32_t n = sWriteWA_INI(ini, writer, sections);
    if (result) *result = n;
    Destr_WA(writer);
    return ReadFile(path);
  }
  int32_t Read(INI *ini, const std::string &text, const char *sections) {
    std::string path = Path("in.ini");
    WriteFile(path, text);
    RA *reader = hCreat_RA(ap_, path.c_str());
    EXPECT_NE(reader, nullptr);
    int32_t n = sReadRA_INI(ini, reader, sections);
    Destr_RA(reader);
    return n;
  }
  std::string Get(const char *section, const char *key, int32_t element = 0) {
    const char *v = szGetString_INI(ini_, section, key, element);
    return v ? v : "<none>";
  }
  INI *ini_ = nullptr;
};

TEST_F(IniTest, NamesMatchWithoutCaseAndElementsWriteTheirNumbers) {
  ASSERT_EQ(sSetString_INI(ini_, "Grid", "Name", "x"), 0);
  ASSERT_EQ(sSetString_INI(ini_, "GRID", "NAME", "y"), 0);
  // "GRID"/"NAME" names the same value as "Grid"/"Name", so the second set replaces it instead of
  // adding a record.
  EXPECT_EQ(lRecords_INI(ini_), 1);
  ASSERT_EQ(sSetString_INI(ini_, "grid", "Name[2]", "two"), 0);
  ASSERT_EQ(sSetString_INI(ini_, "grid", "Name[0]", "zero"), 0);
  // With "[*]" the text is split at commas, spaces around each piece are trimmed, and a quoted
  // piece keeps its comma: a, b, c, "d, e" become elements 0 to 3.
  ASSERT_EQ(sSetString_INI(ini_, "grid", "List[*]", "a, b ,c,\"d, e\""), 0);
  int32_t n = 0;
  EXPECT_EQ(Written(ini_, "", &n),
            "GRID.NAME=\"zero\"\r\nGRID.NAME[2]=\"two\"\r\nGRID.LIST=\"a\"\r\nGRID.LIST[1]=\"b\"\r\n"
            "GRID.LIST[2]=\"c\"\r\nGRID.LIST[3]=\"d, e\"\r\n");
  // The six lines are NAME and NAME[2], plus four LIST lines; element 0 is written without
  // brackets.
  EXPECT_EQ(n, 6);
  // A shorter list leaves the later elements alone; at most 32 pieces.
  ASSERT_EQ(sSetString_INI(ini_, "grid", "List[*]", "p"), 0);
  EXPECT_EQ(Get("GRID", "LIST", 0), "p");
  EXPECT_EQ(Get("GRID", "LIST", 1), "b");
  // This builds "0,1,...,39", forty pieces, so only elements 0 to 31 are stored.
  std::string forty;
  for (int i = 0; i < 40; ++i) {
    if (i) forty += ",";
    forty += std::to_string(i);
  }
  ASSERT_EQ(sSetString_INI(ini_, "big", "v[*]", forty.c_str()), 0);
  EXPECT_EQ(Get("BIG", "V", 31), "31");
  EXPECT_EQ(Get("BIG", "V", 32), "<none>");
}

TEST_F(IniTest, BadElementPartsGiveTheirErrors) {
  struct Case {
    const char *key;
    int16_t error;
  };
  // A bracket left open gives 26600; an index that is not a plain non-negative number (x, -1,
  // empty, 1x) gives 26601.
  for (const Case &c : std::vector<Case>{{"Name[", 26600}, {"Name[2", 26600}, {"Name[x]", 26601},
                                         {"Name[-1]", 26601}, {"Name[]", 26601}, {"Name[1x]", 26601}}) {
    ClearErr_AP(ap_);
    EXPECT_EQ(sSetString_INI(ini_, "s", c.key, "v"), 1) << c.key;
    EXPECT_EQ(LastError(), c.error) << c.key;
    EXPECT_EQ(LastFunction(), "sSetString_INI");
    // The error's %1 parameter is the key exactly as passed, bracket part included.
    EXPECT_EQ(LastParm("%1"), c.key);
    EXPECT_NE(LastMessage().find(std::string("Syntax for parameter \"") + c.key + "\" is incorrect."), std::string::npos)
        << LastMessage();
    EXPECT_NE(LastMessage().find(c.error == 26600 ? "bracket ']' is missing" : "valid positive number"), std::string::npos);
  }
  // No failed key took a record.
  EXPECT_EQ(lRecords_INI(ini_), 0);
}

TEST_F(IniTest, ReadingTakesSectionsCommentsAndQuotes) {
  const std::string text =
      "[grid]\n"
      "name = \"a b\"\r\n"
      "size=10 // the size\n"
      "no equals sign\n"
      "other.key=1\n"
      "path=\"c:/x/y\"\r\n"
      "cut=c:/x/y\n"
      "quote=\"say \\\"hi\\\"\"\r\n"
      "[]\n"
      "array[3]=three\n";
  // The six values are name, size, other.key, path, cut and quote; the line without '=' is
  // skipped, and array[3] falls under the empty section set by "[]".
  EXPECT_EQ(Read(ini_, text, ""), 6);
  EXPECT_EQ(Get("GRID", "NAME"), "a b");
  // The "//" comment and the spaces before it are dropped.
  EXPECT_EQ(Get("GRID", "SIZE"), "10");
  // A dotted key names its own section, whatever section header came before.
  EXPECT_EQ(Get("OTHER", "KEY"), "1");
  EXPECT_EQ(Get("GRID", "PATH"), "c:/x/y");
  // An unquoted value ends at its first '/', so "c:/x/y" gives "c:", while the quoted path keeps
  // its slashes.
  EXPECT_EQ(Get("GRID", "CUT"), "c:");
  // Backslash-escaped quotes are stored as written, backslashes included.
  EXPECT_EQ(Get("GRID", "QUOTE"), "say \\\"hi\\\"");
  // A line "[]" empties the current section, so a name without one is
  // ignored.
  EXPECT_EQ(Get("GRID", "ARRAY", 3), "<none>");

  // A value with an inner quote and one with a slash survive a round trip.
  INI *copy = hCreat_INI(ap_);
  ASSERT_EQ(sSetString_INI(ini_, "rt", "inner", "a\"b"), 0);
  ASSERT_EQ(sSetString_INI(ini_, "rt", "slash", "x/y"), 0);
  // Only section RT is written, and reading that text gives both values back unchanged.
  EXPECT_EQ(Read(copy, Written(ini_, "RT"), ""), 2);
  EXPECT_EQ(std::string(szGetString_INI(copy, "RT", "INNER", 0)), "a\"b");
  EXPECT_EQ(std::string(szGetString_INI(copy, "RT", "SLASH", 0)), "x/y");
  Destr_INI(copy);
}

TEST_F(IniTest, SectionListsSelectWhatIsReadWrittenAndAppended) {
  const std::string text = "grid.a=1\nother.b=2\nGrid.c=3\n";
  // The section list matches without case, so grid.a and Grid.c are read and other.b is skipped.
  EXPECT_EQ(Read(ini_, text, "grid"), 2);
  EXPECT_EQ(Get("OTHER", "B"), "<none>");
  // A list may be separated by ';' and spaces; "nothing" matches no line, so only other.b is read.
  EXPECT_EQ(Read(ini_, text, "nothing; other"), 1);
  int32_t n = 0;
  // Sections come out in the order the list names them, not in the order they were stored.
  EXPECT_EQ(Written(ini_, "other grid", &n), "OTHER.B=\"2\"\r\nGRID.A=\"1\"\r\nGRID.C=\"3\"\r\n");
  EXPECT_EQ(n, 3);
  EXPECT_EQ(Written(ini_, "missing", &n), "");
  EXPECT_EQ(n, 0);

  INI *dest = hCreat_INI(ap_);
  // Append compares the list against stored names, which are upper case, so "grid" copies nothing
  // while "GRID" copies both values.
  EXPECT_EQ(sAppend_INI(dest, ini_, "grid"), 0);
  EXPECT_EQ(lRecords_INI(dest), 0);
  EXPECT_EQ(sAppend_INI(dest, ini_, "GRID"), 0);
  EXPECT_EQ(Written(dest, ""), "GRID.A=\"1\"\r\nGRID.C=\"3\"\r\n");
  EXPECT_EQ(sCopy_INI(dest, ini_), 0);
  EXPECT_EQ(Written(dest, ""), Written(ini_, ""));
  // Copying an INI onto itself succeeds.
  EXPECT_EQ(sCopy_INI(dest, dest), 0);
  Clear_INI(dest);
  EXPECT_EQ(lRecords_INI(dest), 0);
  EXPECT_EQ(Written(dest, ""), "");
  Destr_INI(dest);
}

TEST_F(IniTest, ReplacedValuesSurviveTheDictionaryCompacting) {
  // Enough released text that the dictionary renumbers its words.
  std::string big(1000, 'x');
  for (int i = 0; i < 40; ++i) {
    // i % 3 cycles through k0, k1 and k2, and each value is 1000 x's followed by i, so each round
    // releases a large old value.
    ASSERT_EQ(sSetString_INI(ini_, "s", (std::string("k") += std::to_string(i % 3)).c_str(), (big + std::to_string(i)).c_str()), 0);
    ASSERT_EQ(sSetString_INI(ini_, "t", "fixed", "same"), 0);
  }
  // The last i below 40 is 39 for i % 3 == 0, 37 for 1 and 38 for 2.
  EXPECT_EQ(Get("S", "K0"), big + "39");
  EXPECT_EQ(Get("S", "K1"), big + "37");
  EXPECT_EQ(Get("S", "K2"), big + "38");
  EXPECT_EQ(Get("T", "FIXED"), "same");
  // Three S keys plus T.FIXED make four records, however often they were replaced.
  EXPECT_EQ(lRecords_INI(ini_), 4);
  EXPECT_EQ(Written(ini_, "T"), "T.FIXED=\"same\"\r\n");
}

// An INI holds at most 32767 records, the count its writer reports in 16
// bits: a new value beyond them is refused with error 26602 and the INI
// keeps every value it had; replacing a stored value still works.
TEST_F(IniTest, ValuesBeyondTheRecordLimitAreRefusedAndNothingIsLost) {
  // This fills exactly the limit, with alternating sections and one element-0 value per key.
  constexpr int32_t kLimit = 32767;
  for (int32_t i = 0; i < kLimit; ++i)
    ASSERT_EQ(sSetStringNum_INI(ini_, i % 2 ? "odd" : "even", ("k" + std::to_string(i)).c_str(), 0,
                                std::to_string(i).c_str()),
              0)
        << i;
  EXPECT_EQ(lRecords_INI(ini_), kLimit);
  struct Case {
    const char *what;
    const char *key;  // for sSetString_INI
  } refused[] = {{"a new key", "fresh"}, {"a new element of a stored key", "k7[3]"}, {"a list", "list[*]"}};
  for (const Case &c : refused) {
    SCOPED_TRACE(c.what);
    ClearErr_AP(ap_);
    // k7 went to "odd" (7 is odd), so "k7[3]" is a new element of a stored key and not a new key.
    EXPECT_EQ(sSetString_INI(ini_, "odd", c.key, "a, b"), 1);
    EXPECT_EQ(LastError(), 26602);
    // The error names sSetStringNum_INI even when the call came through sSetString_INI, with the
    // section upper-cased as %1 and the limit as %3.
    EXPECT_EQ(LastFunction(), "sSetStringNum_INI");
    EXPECT_EQ(LastParm("%1"), "ODD");
    EXPECT_EQ(LastParm("%3"), std::to_string(kLimit));
    EXPECT_NE(LastMessage().find("holds at most 32767 values"), std::string::npos) << LastMessage();
    EXPECT_EQ(lRecords_INI(ini_), kLimit);
  }
  ClearErr_AP(ap_);
  EXPECT_EQ(Get("ODD", "FRESH"), "<none>");
  EXPECT_EQ(Get("ODD", "K7", 3), "<none>");
  // This spot-checks the first, middle and last values, choosing the section by the same parity
  // used when filling.
  for (int32_t i : {0, 1, 7, 16384, kLimit - 1}) EXPECT_EQ(Get(i % 2 ? "odd" : "even", ("k" + std::to_string(i)).c_str()), std::to_string(i));
  // A stored value takes no new record.
  EXPECT_EQ(sSetString_INI(ini_, "odd", "k7", "seven"), 0);
  EXPECT_EQ(Get("ODD", "K7"), "seven");
  int32_t n = 0;
  Written(ini_, "", &n);
  // Each record is one element-0 line, so the line count equals the record count.
  EXPECT_EQ(n, kLimit);
  // Emptied, it takes values again from its first record.
  Clear_INI(ini_);
  EXPECT_EQ(sSetString_INI(ini_, "s", "k", "v"), 0);
  EXPECT_EQ(lRecords_INI(ini_), 1);
  EXPECT_EQ(Written(ini_, ""), "S.K=\"v\"\r\n");
  // The error was cleared before these calls, so this shows none of them raised a new one.
  EXPECT_EQ(LastError(), 0);
}

// Counts of lines read and written are 32-bit: 100,000 lines that replace
// one value, and lines beyond the records an INI holds (refused with 26602,
// still counted as handed on), and a section list naming a full section
// twice.
TEST_F(IniTest, LineCountsPassSixteenBits) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "s.k=" + std::to_string(i) + "\n";
  // All 100000 lines set s.k, so the count passes 16 bits while only one record exists.
  EXPECT_EQ(Read(ini_, text, ""), 100000);
  EXPECT_EQ(lRecords_INI(ini_), 1);
  EXPECT_EQ(Get("S", "K"), "99999");

  Clear_INI(ini_);
  text.clear();
  for (int i = 0; i < 40000; ++i) text += "s.k" + std::to_string(i) + "=v\n";
  ClearErr_AP(ap_);
  // Keys K0 to K32766 are stored; the remaining 7233 lines are refused with 26602 but still
  // counted.
  EXPECT_EQ(Read(ini_, text, ""), 40000);
  EXPECT_EQ(lRecords_INI(ini_), 32767);
  EXPECT_EQ(LastError(), 26602);
  EXPECT_EQ(Get("S", "K32766"), "v");
  EXPECT_EQ(Get("S", "K32767"), "<none>");
  int32_t n = 0;
  Written(ini_, "s S", &n);
  // Both "s" and "S" match section S, so it is written twice: 2 × 32767 lines.
  EXPECT_EQ(n, 2 * 32767);
}

// Records are taken in order of first setting, whatever replaced, refused
// or cleared values came between: each step's text form and record count.
TEST_F(IniTest, RecordsAreTakenInOrderOfFirstSetting) {
  struct Step {
    // Where written is null, the step skips the text comparison.
    const char *section, *key, *value;  // a null section clears the INI
    int32_t records;
    const char *written;
  };
  struct Case {
    const char *what;
    std::vector<Step> steps;
  } cases[] = {
      {"appends",
       {{"a", "x", "1", 1, "A.X=\"1\"\r\n"}, {"b", "y", "2", 2, "A.X=\"1\"\r\nB.Y=\"2\"\r\n"}}},
      {"a replaced value keeps its record",
       {{"a", "x", "1", 1, nullptr},
        {"b", "y", "2", 2, nullptr},
        {"a", "x", "3", 2, "A.X=\"3\"\r\nB.Y=\"2\"\r\n"},
        {"c", "z", "4", 3, "A.X=\"3\"\r\nB.Y=\"2\"\r\nC.Z=\"4\"\r\n"}}},
      {"a refused key takes no record",
       {{"a", "x", "1", 1, nullptr}, {"a", "bad[", "2", 1, nullptr}, {"a", "y", "3", 2, "A.X=\"1\"\r\nA.Y=\"3\"\r\n"}}},
      {"cleared, then appended from the start",
       {{"a", "x", "1", 1, nullptr},
        {"b", "y", "2", 2, nullptr},
        {nullptr, nullptr, nullptr, 0, ""},
        {"c", "z", "3", 1, "C.Z=\"3\"\r\n"},
        {"a", "x", "4", 2, "C.Z=\"3\"\r\nA.X=\"4\"\r\n"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Clear_INI(ini_);
    for (const Step &s : c.steps) {
      if (!s.section) {
        Clear_INI(ini_);
      } else {
        // The return value is ignored; the refused "bad[" step is checked only through the record
        // count and the text.
        sSetString_INI(ini_, s.section, s.key, s.value);
      }
      EXPECT_EQ(lRecords_INI(ini_), s.records);
      if (s.written) { EXPECT_EQ(Written(ini_, ""), s.written); }
    }
    // This clears the error a refused step leaves before the next case.
    ClearErr_AP(ap_);
  }
}

using IniDeathTest = IniTest;

// A negative element, a null key or a null INI ends the process with exit code 1 instead of
// returning an error.
TEST_F(IniDeathTest, BrokenPreconditionsAreFatal) {
  EXPECT_EXIT(sSetStringNum_INI(ini_, "s", "k", -1, "v"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sSetString_INI(ini_, "s", nullptr, "v"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sSetString_INI(nullptr, "s", "k", "v"), testing::ExitedWithCode(1), "");
}

}  // namespace
