/*
 * Tests how error records on the per-thread stack become message texts. Each number is looked up
 * as a "#number" key in message files, where the application's own file wins over the built-in
 * one, and %1, %2 and so on are filled in from the record's parameters. Texts come back one at a
 * time from sGetErrString_AP, which consumes records, or by index from sGetErrorMessage_AP, which
 * does not; they can also be written to a writer or reported as a whole stack. The fixture points
 * the install variable at a fresh folder and creates a shared object that TearDown clears and
 * releases. The last test checks the platform's message file against every literal number passed
 * to a register call in the sources.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ap/ap.h"
#include "ap/ap_gerfiles.h"
#include "isolated_fixture.h"
#include "ra/ra.h"
#include "wa/wa.h"

namespace {

// Second line of every "unable to locate" text, both in returned texts and in what goes to
// standard error.
const char kMissingFiles[] = "Please make sure the appropriate GER files are present.";

class MessagesTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    // The message folder is created before the variable points at inst, so it exists when the
    // object is created.
    std::filesystem::create_directories(Path("inst/ger"));
    SetVar("QUARLEX", Path("inst").c_str());
    ap_ = hCreateSharedAP("Message Test", "2.5 (beta)");
    ASSERT_NE(ap_, nullptr);
  }
  void TearDown() override {
    SetLegacyTestMode_SYS(0);
    // Legacy mode and leftover records are cleared before release, so nothing carries over to the
    // next test.
    ClearErr_AP(ap_);
    ReleaseSharedAP(ap_);
    IsolatedTest::TearDown();
  }

  // The application's own message file, in the message-file folder.
  void WriteOwnFile(const std::string &text) { WriteFile(Path("inst/ger/message test.ger"), text); }

  // Registers a user error with the given file index, where -1 names no file, and stores the
  // values as %1, %2, ... in the order given.
  void Push(int16_t number, std::initializer_list<const char *> values, int16_t fileIndex = -1) {
    RegistUserErr_AP(ap_, number, fileIndex, "sFailing");
    int i = 1;
    for (const char *value : values) SetParmS_AP(ap_, (std::string("%") += std::to_string(i++)).c_str(), value);
  }

  // One answer of sGetErrString_AP: status, function, number, text and warning flag.
  struct Result {
    int16_t status;
    std::string function;
    int16_t number;
    std::string text;
    uint8_t warning;
  };
  // Buffers start with non-empty filler, number -1 and warning 9, so a test sees what the call
  // writes even on an empty stack, which gives status 1 and empty text; the text is kept up to its
  // first NUL.
  Result Take(int32_t textSize = 4096) {
    char function[64] = "x";
    std::string text(static_cast<size_t>(textSize), 'x');
    int16_t number = -1;
    uint8_t warning = 9;
    Result r;
    r.status = sGetErrString_AP(ap_, function, sizeof function, &number, text.data(), textSize, &warning);
    r.function = function;
    r.number = number;
    r.text = text.c_str();
    r.warning = warning;
    return r;
  }

  // The message lines of a key as the text reader of GetErrAP hands them
  // out, each without its "!", or "(none)" when no file holds the key.
  std::string ReaderText(const char *key) {
    // File index -1 searches the files in their usual order, and a null level pointer asks for no
    // level.
    RA *reader = GetErrAP(ap_, key, -1, nullptr);
    if (!reader) return "(none)";
    std::string text;
    char line[512];
    while (sGets_RA(reader, line, sizeof line) == 0 && line[0] == '!') text += line + 1;
    Destr_RA(reader);
    return text;
  }

  // What a writer on a file of the test's folder received.
  template <typename F>
  std::string Written(F write) {
    std::string path = Path("written.txt");
    // Destroying the writer before reading the file makes its contents complete on disk.
    WA *writer = hCreat_WA(ap_, path.c_str(), 0, 0);
    EXPECT_NE(writer, nullptr);
    write(writer);
    Destr_WA(writer);
    return ReadFile(path);
  }
  // What the standard-error writer received while f ran.
  template <typename F>
  std::string OnStandardError(F f) {
    // The standard-error writer is swapped for the file writer only while f runs and is restored
    // before Written destroys the file writer.
    WA *saved = ap_->stderrWriter;
    std::string text = Written([&](WA *writer) {
      ap_->stderrWriter = writer;
      f();
      ap_->stderrWriter = saved;
    });
    return text;
  }

  AP *ap_ = nullptr;
};

// For 31999 this gives "Unable to locate error message 31999." and a newline, then kMissingFiles.
std::string Missing(int number) {
  return "Unable to locate error message " + std::to_string(number) + ".\n" + kMissingFiles;
}

TEST_F(MessagesTest, RecordWithThreeParameters) {
  RegistErr_AP(ap_, 20033, "sAddHandle_AP");
  SetParmS_AP(ap_, "%1", "Grid7");
  SetParmS_AP(ap_, "%2", "GRD");
  SetParmL_AP(ap_, "%3", 256);
  Push(20051, {"8", "4"});
  // The oldest record, 20033, is taken first with its three values; 20051 stays on top, and a
  // third take finds the stack empty.
  Result r = Take();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.text, " Unable to register application handle Grid7 of class GRD. There is a limit of 256 handles.");
  EXPECT_EQ(r.function, "sAddHandle_AP");
  EXPECT_EQ(r.number, 20033);
  EXPECT_EQ(r.warning, 0);
  EXPECT_EQ(sNumErrors_AP(ap_), 1);
  EXPECT_EQ(CheckTopErr_AP(ap_), 20051);
  EXPECT_EQ(Take().text, " Request for 8 bytes failed, the maximum block size is 4.");
  Result empty = Take();
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.text, "");
}

TEST_F(MessagesTest, MessagesOfTheRegisteringModules) {
  int32_t index = 0;
  void *module = nullptr;
  // A module that cannot be bound registers 20003, whose text starts with the module name; the
  // loader's reason is not in the text.
  sBindDynamic_AP(ap_, "grids.dll", &index, &module, 1);
  Result r = Take();
  EXPECT_EQ(r.number, 20003);
  EXPECT_EQ(r.text.rfind(" The \"grids.dll\" dynamic object could not be loaded. ", 0), 0u) << r.text;
  EXPECT_EQ(r.text.find("static applications"), std::string::npos);  // the reason is not part of the text

  // Every number registered today has an entry: none of them gives the
  // "Unable to locate" text.
  for (int16_t number : {20048, 20051, 20080, 20106, 20107, 20602, 21934}) {
    // Each number is given three values, more than some messages use.
    Push(number, {"a", "b", "c"});
    Result m = Take();
    EXPECT_EQ(m.status, 0) << number;
    EXPECT_EQ(m.text.find("Unable to locate"), std::string::npos) << number << m.text;
    EXPECT_EQ(m.text[0], ' ') << number;
  }
}

TEST_F(MessagesTest, NumberWithoutEntry) {
  Push(31999, {"x"});
  Result r = Take();
  EXPECT_EQ(r.status, 0);
  // A number with no entry still gives status 0, with the locate text, and its record is consumed.
  EXPECT_EQ(r.text, Missing(31999));
  EXPECT_EQ(r.number, 31999);
  EXPECT_EQ(r.warning, 0);
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
}

TEST_F(MessagesTest, LevelsHideMinorMessages) {
  // 14003 is a minor message (level 10); the setting is unset, so the
  // largest level shown is 0.
  Push(14003, {"a.xml", "1", "2", "odd"});
  Push(20080, {"-1"});
  Push(20051, {"8", "4"});
  Result r = Take();
  // The minor record is consumed unseen and the next, 20080, is returned, while 20051 stays.
  EXPECT_EQ(r.number, 20080);
  EXPECT_EQ(r.text, " Invalid memory allocation request for -1 bytes.");
  EXPECT_EQ(sNumErrors_AP(ap_), 1);
  EXPECT_EQ(CheckTopErr_AP(ap_), 20051);
  ClearErr_AP(ap_);

  // Only minor records left: all consumed, no text.
  Push(14003, {"a.xml", "1", "2", "odd"});
  Push(14003, {"b.xml", "1", "2", "odd"});
  Result none = Take();
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.text, "");
  EXPECT_EQ(sNumErrors_AP(ap_), 0);

  // "DRAVIK.ERROR_LEVEL" raises the largest level shown.
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.ERROR_LEVEL", "10"), 0);
  Push(14003, {"a.xml", "1", "2", "odd"});
  EXPECT_EQ(Take().number, 14003);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.ERROR_LEVEL", "9"), 0);
  Push(14003, {"a.xml", "1", "2", "odd"});
  EXPECT_EQ(Take().status, 1);

  // Legacy test mode shows the minor message although the limit is still 9.
  SetLegacyTestMode_SYS(1);
  Push(14003, {"a.xml", "1", "2", "odd"});
  EXPECT_EQ(Take().text, " Warning parsing XML file \"a.xml\" at line 1, column 2: odd");
}

TEST_F(MessagesTest, LevelsOfKeyLines) {
  // Level rules as tested: a number right after ":", a tab or a space counts; "=3", ": 5" and
  // words give 0, as does no number, and spaces before the key are allowed.
  WriteOwnFile(
      "#30001:10\n! a\n"
      "#30002\t7\n! b\n"
      "#30003 -1\n! c\n"
      "#30004    Class GI\n! d\n"
      "#30005\n! e\n"
      "#30006=3\n! f\n"
      "#30007: 5\n! g\n"
      "  #30008:-1\n! h\n");
  std::map<std::string, int16_t> expected = {{"#30001", 10}, {"#30002", 7}, {"#30003", -1}, {"#30004", 0},
                                             {"#30005", 0},  {"#30006", 0}, {"#30007", 0},  {"#30008", -1}};
  for (const auto &[key, level] : expected) {
    int16_t found = 99;
    RA *reader = GetErrAP(ap_, key.c_str(), -1, &found);
    ASSERT_NE(reader, nullptr) << key;
    EXPECT_EQ(found, level) << key;
    char line[16];
    EXPECT_EQ(sGets_RA(reader, line, sizeof line), 0);
    EXPECT_EQ(line[0], '!');
    Destr_RA(reader);
  }
  int16_t level = 99;
  EXPECT_EQ(GetErrAP(ap_, "#31999", -1, &level), nullptr);
  // A key with no entry gives null and leaves the level untouched.
  EXPECT_EQ(level, 99);
}

TEST_F(MessagesTest, WarningsAndOwnFile) {
  // "#30500:-1" marks a warning through its negative level; the "!" lines of an entry are joined
  // as they stand, an empty "!" adds nothing, and a line without "!" ends the entry.
  WriteOwnFile(
      "// our own messages\n"
      "#30500:-1\n"
      "! Careful: %1.\n"
      "\n"
      "#20033\n"
      "! Own text for %1.\n"
      "!\n"
      "! Second line.\n"
      "not a message line\n"
      "! not part of it\n"
      "#30600\n! first\n#30600\n! second\n");
  Push(30500, {"x"});
  Result w = Take();
  EXPECT_EQ(w.text, " Careful: x.");
  EXPECT_EQ(w.warning, 1);
  // The application's own file wins over the built-in one.
  Push(20033, {"Grid7", "GRD", "256"});
  Result own = Take();
  EXPECT_EQ(own.text, " Own text for Grid7. Second line.");
  EXPECT_EQ(own.warning, 0);
  // A number present twice: the first entry counts.
  Push(30600, {});
  EXPECT_EQ(Take().text, " first");
}

// Message files are indexed once; an edited file is read again, also when
// its size stays the same.
TEST_F(MessagesTest, AnEditedMessageFileIsReadAgain) {
  const std::string path = Path("inst/ger/message test.ger");
  WriteOwnFile("#30700\n! abc\n");
  EXPECT_EQ(ReaderText("#30700"), " abc");
  Push(30700, {});
  EXPECT_EQ(Take().text, " abc");
  WriteOwnFile("#30700\n! longer text\n#30701\n! more\n");
  EXPECT_EQ(ReaderText("#30700"), " longer text");
  Push(30700, {});
  EXPECT_EQ(Take().text, " longer text");
  Push(30701, {});
  EXPECT_EQ(Take().text, " more");
  WriteOwnFile("#30700\n! xyz text\n#30701\n! more\n");
  // The write time is moved 10 seconds later, so the change shows in the time as well as in the
  // content.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(10));
  EXPECT_EQ(ReaderText("#30700"), " xyz text");
  Push(30700, {});
  EXPECT_EQ(Take().text, " xyz text");
  // A reader handed out before the file changed reads on in what it found.
  RA *before = GetErrAP(ap_, "#30701", -1, nullptr);
  ASSERT_NE(before, nullptr);
  WriteOwnFile("#30701\n! changed\n");
  EXPECT_EQ(ReaderText("#30701"), " changed");
  // After the last rewrite the file no longer holds 30700.
  EXPECT_EQ(ReaderText("#30700"), "(none)");
  char line[64];
  // The early reader still gives its next line, "! more", with its "!" kept.
  EXPECT_EQ(sGets_RA(before, line, sizeof line), 0);
  EXPECT_STREQ(line, "! more");
  Destr_RA(before);
}

// A file rewritten with the same size and write time in whole seconds, or
// replaced by another file that has both, is read again.
TEST_F(MessagesTest, AReplacedMessageFileIsReadAgain) {
  const std::string path = Path("inst/ger/message test.ger");
  WriteOwnFile("#30700\n! abc\n");
  Push(30700, {});
  EXPECT_EQ(Take().text, " abc");
  const auto written = std::filesystem::last_write_time(path);

  // Same size, a write time a millisecond later.
  WriteOwnFile("#30700\n! def\n");
  // "def" has the size of "abc", and the write time moves by only one millisecond.
  std::filesystem::last_write_time(path, written + std::chrono::milliseconds(1));
  Push(30700, {});
  EXPECT_EQ(Take().text, " def");

  // Another file of the same size and write time moved over it.
  const std::string other = Path("inst/ger/other.tmp");
  WriteFile(other, "#30700\n! ghi\n");
  std::filesystem::last_write_time(other, written + std::chrono::milliseconds(1));
  // A different file of equal size and time, moved over the old one, must still be read again.
  std::filesystem::rename(other, path);
  EXPECT_EQ(ReaderText("#30700"), " ghi");
  Push(30700, {});
  EXPECT_EQ(Take().text, " ghi");
}

// The lines of an entry as the message functions read them, and as the
// reader of GetErrAP hands them out, are the lines that a text reader
// opened on the file hands out after a key search, for every buffer size,
// in files kept in memory and in files too large for that.
TEST_F(MessagesTest, EntryLinesAreTheReadersLines) {
  // A message line of 9001 bytes, longer than any buffer tried, and a file padded with over 300
  // KiB of empty lines.
  const std::string longLine = "!" + std::string(9000, 'L');
  const std::string large = "#30900\n! large\n" + std::string(300 * 1024, '\n') + "#30901\n! end\n";
  struct Case {
    const char *name;
    std::string text;
  } cases[] = {
      {"plain", "// c\n#30900\n! one\n! two\n\n#30901:-2\n! three\n"},
      {"line ends", "#30900\r\n! a\r\r\n! b\r! c\n\r\n#30901\r! d"},
      {"ANSI bytes", "#30900\n! caf\xE9 \x80\xFF\n#30901\n!\xE4\n"},
      {"UTF-8 signature", "\xEF\xBB\xBF#30900\n! caf\xC3\xA9\n#30901\n! x\n"},
      {"Ctrl-Z ends the text", "#30900\n! a\n#30901\n! b\x1A\n! hidden\n"},
      {"long lines", "#30900\n" + longLine + "\n" + longLine + "\xE9\n#30901\n!" + std::string(60, 'k') + "\n"},
      {"long key line", "#30900 " + std::string(80, 'p') + "\n! a\n#30901\n! b\n"},
      {"large file", large},
  };
  // For every file, key and buffer size, three readers go line by line: a fresh reader after
  // sSrch_RA, the MessageLines_AP entry and the GetErrAP reader; they must agree on status and
  // text up to the first non-zero status.
  for (const Case &c : cases) {
    WriteOwnFile(c.text);
    for (const char *key : {"#30900", "#30901"}) {
      for (int32_t size : {1, 2, 16, 512, 8192, 10000}) {
        int16_t readerLevel = 99, entryLevel = 98;
        RA *reader = GetErrAP(ap_, key, -1, &readerLevel);
        MessageLines_AP entry;
        const bool found = entry.Find(ap_, key, -1, &entryLevel);
        ASSERT_NE(reader, nullptr) << c.name << " " << key;
        ASSERT_TRUE(found) << c.name << " " << key;
        EXPECT_EQ(entryLevel, readerLevel) << c.name << " " << key;
        // The key search reads its lines into 50 bytes.
        RA *searched = hCreat_RA(ap_, Path("inst/ger/message test.ger").c_str());
        ASSERT_NE(searched, nullptr);
        char keyLine[50];
        ASSERT_EQ(sSrch_RA(searched, 1, key, keyLine, sizeof keyLine), 0) << c.name << " " << key;
        // After the key, both readers must stand at the same line number.
        EXPECT_EQ(Lnget_RA(reader), Lnget_RA(searched)) << c.name << " " << key;
        std::string expected(static_cast<size_t>(size), 'x'), got(static_cast<size_t>(size), 'y'),
            handed(static_cast<size_t>(size), 'z');
        for (int line = 0;; ++line) {
          const int16_t want = sGets_RA(searched, expected.data(), size);
          const int16_t have = entry.Next(got.data(), size);
          const int16_t gave = sGets_RA(reader, handed.data(), size);
          ASSERT_EQ(have, want) << c.name << " " << key << " size " << size << " line " << line;
          ASSERT_EQ(gave, want) << c.name << " " << key << " size " << size << " line " << line;
          ASSERT_STREQ(got.c_str(), expected.c_str()) << c.name << " " << key << " size " << size << " line " << line;
          ASSERT_STREQ(handed.c_str(), expected.c_str()) << c.name << " " << key << " size " << size << " line " << line;
          if (want != 0) break;
        }
        Destr_RA(searched);
        Destr_RA(reader);
      }
    }
  }
}

TEST_F(MessagesTest, DotsAtTheEnd) {
  struct Case {
    const char *value;
    const char *text;
  } cases[] = {
      {"the disk is full.", " Saving failed because the disk is full."},
      {"etc..", " Saving failed because etc..."},
      {"plain", " Saving failed because plain."},
  };
  for (const Case &c : cases) {
    Push(10000, {"Saving", c.value});
    EXPECT_EQ(Take().text, c.text) << c.value;
  }
  WriteOwnFile("#30700\n!..\n#30701\n!a\n");
  Push(30700, {});
  EXPECT_EQ(Take().text, "..");  // two characters only: kept
}

TEST_F(MessagesTest, LongValuesAndSmallBuffers) {
  // The 600-byte value is cut to one message line of 511 bytes, so 510 are left once the "!" goes.
  Push(20033, {std::string(600, 'v').c_str(), "GRD", "256"});
  Result r = Take();
  EXPECT_EQ(r.text.size(), 510u);  // one line of 511 bytes, without its "!"
  EXPECT_EQ(r.text.rfind(" Unable to register application handle vvv", 0), 0u);

  Push(20033, {"Grid7", "GRD", "256"});
  // A 10-byte buffer keeps 9 characters and the terminator.
  Result cut = Take(10);
  EXPECT_EQ(cut.text, " Unable t");

  // The function name is cut to its buffer.
  RegistErr_AP(ap_, 20080, "AVeryLongFunctionNameThatGoesOnAndOnBeyondSixtyFourBytesOfTheBuffer");
  EXPECT_EQ(Take().function, std::string("AVeryLongFunctionNameThatGoesOnAndOnBeyondSixtyFourBytesOfTheBuffer").substr(0, 63));
}

TEST_F(MessagesTest, FileIndexes) {
  WriteFile(Path("inst/ger/extra.ger"), "#20033\n! From file three: %1.\n");
  WriteFile(Path("four.ger"), "#20033\n! From file four.\n");
  // File slot 3 names "Extra", looked up as extra.ger in the message folder; slot 4 names
  // four.ger, written in the test folder.
  std::strcpy(ap_->messageFiles[3], "Extra");  // lower-cased, "ger" added
  std::strcpy(ap_->messageFiles[4], "four.ger");
  struct Case {
    int16_t index;
    int16_t number;
    std::string text;
  } cases[] = {
      {3, 20033, " From file three: G."},
      {4, 20033, " From file four."},
      {-1, 20033, " Unable to register application handle G of class C. There is a limit of 7 handles."},
      {9, 20033, " Unable to register application handle G of class C. There is a limit of 7 handles."},
      {3, 20080, " Invalid memory allocation request for G bytes."},  // not in the file: the others follow
      {0, 31999, Missing(31999)},
  };
  for (const Case &c : cases) {
    Push(c.number, {"G", "C", "7"}, c.index);
    EXPECT_EQ(Take().text, c.text) << c.index;
  }
  // File indexes 10 and -2 lie outside the allowed range and end the process.
  EXPECT_EXIT(GetErrAP(ap_, "#20033", 10, nullptr), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GetErrAP(ap_, "#20033", -2, nullptr), testing::ExitedWithCode(1), "");
}

TEST_F(MessagesTest, UnreadableFileEndsTheLookupAndItsErrorsAreDropped) {
  // A file in UTF-16 is refused by the text reader: the lookup stops there,
  // although the built-in file holds the number, and the reader's own
  // error record does not stay.
  WriteOwnFile(std::string("\xFF\xFE#\0" "2\0", 6));
  Push(20080, {"5"});
  Push(20051, {"8", "4"});
  Result r = Take();
  // The refused file ends the lookup, so 20080 gets the locate text although the built-in file
  // holds it.
  EXPECT_EQ(r.text, Missing(20080));
  // 20080 was consumed and 20051 stays, with no record of the refusal.
  EXPECT_EQ(sNumErrors_AP(ap_), 1);
  EXPECT_EQ(CheckErr_AP(ap_), 20051);
  // GetErrAP answers null and leaves the reader's refusal, naming the file.
  ClearErr_AP(ap_);
  // Asked directly, the lookup leaves the reader's refusal, 20107, whose two values are the file
  // path and its encoding name.
  EXPECT_EQ(GetErrAP(ap_, "#20080", -1, nullptr), nullptr);
  ASSERT_EQ(CheckErr_AP(ap_), 20107);
  const APERRREC &refusal = pGetTLS_AP(ap_)->errors[sNumErrors_AP(ap_) - 1];
  ASSERT_EQ(refusal.parmCount, 2);
  EXPECT_TRUE(std::string(refusal.parmValues[0]).ends_with("message test.ger")) << refusal.parmValues[0];
  EXPECT_STREQ(refusal.parmValues[1], "UTF-16LE");
}

TEST_F(MessagesTest, MessageByIndex) {
  Push(20080, {"-3"});
  Push(20106, {"5", "a.txt", "4"});
  char text[256] = "x";
  // Indexes count from 0 at the oldest record, so 1 is 20106; the stack is only read.
  std::string err = OnStandardError([&] { EXPECT_EQ(sGetErrorMessage_AP(ap_, 1, text, sizeof text), 0); });
  EXPECT_STREQ(text, " Cannot read line 5 from file: a.txt File has only 4 lines.");
  EXPECT_EQ(err, "");
  EXPECT_EQ(sNumErrors_AP(ap_), 2);  // nothing consumed

  // Index 3 with two records gives status 1 and empty text, and the reason goes to standard error.
  err = OnStandardError([&] { EXPECT_EQ(sGetErrorMessage_AP(ap_, 3, text, sizeof text), 1); });
  EXPECT_STREQ(text, "");
  EXPECT_EQ(err, "\r\nIndex of requested error message 3 exceeds number of registered errors.\r\n");

  Push(31999, {});
  // Index 2 is now 31999, which has no entry, so the locate text goes to standard error instead of
  // the buffer.
  err = OnStandardError([&] { EXPECT_EQ(sGetErrorMessage_AP(ap_, 2, text, sizeof text), 1); });
  EXPECT_STREQ(text, "");
  EXPECT_EQ(err, std::string("\r\nUnable to locate requested error message #31999.\r\n") + kMissingFiles + "\r\n");

  // No level filter.
  Push(14003, {"a.xml", "1", "2", "odd"});
  // Index 3 is the minor 14003 and is shown, cut to 19 characters by the 20-byte buffer.
  sGetErrorMessage_AP(ap_, 3, text, 20);
  EXPECT_STREQ(text, " Warning parsing XM");
  EXPECT_EQ(sNumErrors_AP(ap_), 4);
}

TEST_F(MessagesTest, MessageOnAWriter) {
  Push(20106, {"5", "a.txt", "4"});
  std::string ruler(79, '*');
  // Each message line goes on its own output line between two rulers of 79 '*'; a ruler character
  // of 0 writes no rulers.
  std::string text = Written([&](WA *w) { EXPECT_EQ(MessageWA_AP(ap_, w, 0, 20106, -1, '*'), 0); });
  EXPECT_EQ(text, ruler + "\r\n Cannot read line 5 from file:\r\n a.txt\r\n File has only 4 lines.\r\n" + ruler + "\r\n");
  text = Written([&](WA *w) { EXPECT_EQ(MessageWA_AP(ap_, w, 0, 31999, -1, 0), 1); });
  EXPECT_EQ(text, std::string("\r\nUnable to locate error message 31999.\r\n") + kMissingFiles + "\r\n");
  // Writing a message consumes no record.
  EXPECT_EQ(sNumErrors_AP(ap_), 1);
}

TEST_F(MessagesTest, StackReport) {
  // An empty stack writes nothing.
  EXPECT_EQ(Written([&](WA *w) { EXPECT_EQ(ShowErrWAEx_AP(ap_, w, 1), 0); }), "");
  Push(20080, {"-3"});
  RegistErr_AP(ap_, 31999, "sOuter");
  const std::string equals(79, '='), dashes(79, '-');
  // Records are listed newest first under dashes, followed by a closing line of equals; the header
  // shows the version only when the flag is 1.
  const std::string records = dashes + "\r\nsOuter [31999]\r\n\r\nUnable to locate error message 31999.\r\n" +
                              kMissingFiles + "\r\n" + dashes +
                              "\r\nsFailing [20080]\r\n Invalid memory allocation request for -3 bytes.\r\n" +
                              equals + "\r\n";
  EXPECT_EQ(Written([&](WA *w) { ShowErrWAEx_AP(ap_, w, 1); }),
            "\r\n" + equals + "\r\nError in: Message Test 2.5 (beta)\r\n" + records);
  EXPECT_EQ(Written([&](WA *w) { ShowErrWAEx_AP(ap_, w, 0); }),
            "\r\n" + equals + "\r\nError in: Message Test \r\n" + records);
  EXPECT_EQ(sNumErrors_AP(ap_), 2);

  // ShowErr_AP writes the same report to standard error and then empties the stack.
  std::string err = OnStandardError([&] { EXPECT_EQ(ShowErr_AP(ap_), 0); });
  EXPECT_EQ(err, "\r\n" + equals + "\r\nError in: Message Test 2.5 (beta)\r\n" + records);
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
}

TEST_F(MessagesTest, ThreadsLookUpAtTheSameTime) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    // Four threads each push and take 50 records at the same time; each must get back its own
    // values in the text.
    threads.emplace_back([&, t] {
      StartThreadTLS_SYS();
      for (int i = 0; i < 50; ++i) {
        std::string name = "T";
        name += std::to_string(t);
        name += "-";
        name += std::to_string(i);
        Push(20033, {name.c_str(), "GRD", "256"});
        Result r = Take();
        if (r.text != " Unable to register application handle " + name + " of class GRD. There is a limit of 256 handles.")
          ++wrong;
      }
      // A host's thread detach ends the thread's platform records.
      sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(MessagesTest, BrokenPreconditionsAreFatal) {
  char function[8], text[8];
  EXPECT_EXIT(sGetErrString_AP(ap_, nullptr, 8, nullptr, text, 8, nullptr), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sGetErrString_AP(ap_, function, 8, nullptr, text, 0, nullptr), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sGetErrorMessage_AP(ap_, -1, text, 8), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GetErrAP(ap_, nullptr, -1, nullptr), testing::ExitedWithCode(1), "");
  // Taking a message with no standard-error writer set ends the process.
  EXPECT_EXIT(
      {
        ap_->stderrWriter = nullptr;
        sGetErrString_AP(ap_, function, 8, nullptr, text, 8, nullptr);
      },
      testing::ExitedWithCode(1), "");
}

// The platform's message file: plain ASCII, entries in ascending order,
// each with its message, and an entry for every number the code registers.
TEST(MessageFile, CoversEveryRegisteredNumber) {
  // The repository root lies two folders above the fixture folder.
  const std::filesystem::path root = std::filesystem::path(ZOV_FIXTURE_DIR) / ".." / "..";
  std::ifstream in(root / "data" / "quarlex.ger", std::ios::binary);
  ASSERT_TRUE(in);
  std::stringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  // Every byte must be ASCII and none may be Ctrl-Z, which ends the text for the reader.
  for (unsigned char c : text) EXPECT_TRUE(c < 0x80 && c != 0x1A) << int(c);

  std::set<int> numbers;
  std::istringstream lines(text);
  int previous = 0;
  // afterKey means a key line still waiting for its message; inMessage means inside the "!" lines
  // of an entry.
  bool afterKey = false, inMessage = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("#", 0) == 0) {
      EXPECT_FALSE(afterKey) << "entry without message before " << line;
      // stoi reads only the leading digits, so a level after ":" is ignored; numbers must strictly
      // increase.
      int number = std::stoi(line.substr(1));
      EXPECT_GT(number, previous) << line;
      previous = number;
      numbers.insert(number);
      afterKey = true, inMessage = false;
    } else if (line.rfind("!", 0) == 0) {
      EXPECT_TRUE(afterKey || inMessage) << "message line outside an entry: " << line;
      afterKey = false, inMessage = true;
    } else {
      EXPECT_FALSE(afterKey) << "key line without message before " << line;
      inMessage = false;
    }
  }
  EXPECT_FALSE(afterKey);

  // Captures a literal number given as the second argument of RegistErr_AP or RegistUserErr_AP;
  // calls that pass a constant or an expression do not match.
  const std::regex call(R"(Regist(?:User)?Err_AP\s*\([^,]+,\s*(\d+)\s*,)");
  for (const char *folder : {"src", "setup"}) {
    // A folder that does not exist is skipped.
    if (!std::filesystem::exists(root / folder)) continue;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      if (entry.path().extension() != ".cpp") continue;
      std::ifstream source(entry.path());
      std::stringstream code;
      code << source.rdbuf();
      const std::string s = code.str();
      for (std::sregex_iterator m(s.begin(), s.end(), call), end; m != end; ++m)
        EXPECT_TRUE(numbers.count(std::stoi((*m)[1]))) << (*m)[1] << " registered in " << entry.path();
    }
  }
}

}  // namespace
