#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "isolated_fixture.h"
#include "ra/ra.h"

namespace {

class TextReaderTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    ap_ = hCreateSharedAP("Reader Test", "1");
    ASSERT_NE(ap_, nullptr);
  }
  void TearDown() override {
    ClearErr_AP(ap_);
    ReleaseSharedAP(ap_);
    IsolatedTest::TearDown();
  }

  // A reader on a file holding bytes.
  RA *Open(const std::string &bytes, const std::string &name = "text.txt") {
    WriteFile(Path(name), bytes);
    return hCreat_RA(ap_, Path(name).c_str());
  }

  // Every line of bytes, read through a buffer of size bytes.
  std::vector<std::string> ReadAll(const std::string &bytes, int32_t size = 256) {
    std::vector<std::string> lines;
    RA *reader = Open(bytes);
    EXPECT_NE(reader, nullptr);
    if (!reader) return lines;
    std::vector<char> buffer(static_cast<size_t>(size));
    int16_t status;
    while ((status = sGets_RA(reader, buffer.data(), size)) == 0) lines.emplace_back(buffer.data());
    EXPECT_EQ(status, 1);
    EXPECT_STREQ(buffer.data(), "");
    EXPECT_EQ(sGets_RA(reader, buffer.data(), size), 1);  // the end stays the end
    Destr_RA(reader);
    return lines;
  }

  const APERRREC &Record(int i) { return pGetTLS_AP(ap_)->errors[i]; }
  std::string Parm(int i, int p) { return Record(i).parmValues[p]; }

  AP *ap_ = nullptr;
};

using Texts = std::vector<std::string>;

TEST_F(TextReaderTest, LineEndsAndCtrlZ) {
  struct Case {
    std::string bytes;
    Texts lines;
  } cases[] = {
      {"", {}},
      {"abc\r\ndef", {"abc", "def"}},
      {"abc\n", {"abc"}},
      {"abc\n\n", {"abc", ""}},
      {"\n", {""}},
      {"a\r\rb", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\r\r\n\nb", {"a", "", "b"}},
      {"ab\x1A" "cd", {"ab"}},
      {"ab\n\x1A" "cd\n", {"ab"}},
      {"a\r\x1A" "b", {"a"}},
      {"\x1A", {}},
      // A line ended by CRs alone at the end of the text is still a line.
      {"abc\n\r", {"abc", ""}},
  };
  for (const Case &c : cases) EXPECT_EQ(ReadAll(c.bytes), c.lines) << testing::PrintToString(c.bytes);
}

TEST_F(TextReaderTest, OverLongLinesAreCutAndTheirRestSkipped) {
  EXPECT_EQ(ReadAll("abcdef\nxy", 4), (Texts{"abc", "xy"}));
  EXPECT_EQ(ReadAll("abcdef\r\nxy\r\n", 3), (Texts{"ab", "xy"}));
  // A buffer of one byte holds no text, but each line is still a line.
  EXPECT_EQ(ReadAll("abc\ndef", 1), (Texts{"", ""}));
  // An ANSI character is cut like any other text.
  EXPECT_EQ(ReadAll("a\xE9", 3), (Texts{"a\xC3"}));
}

TEST_F(TextReaderTest, LinesAcrossBlocks) {
  // Lines of growing length, ends of all three kinds, a CR LF split between
  // two blocks and a line longer than a block.
  std::string bytes;
  Texts expected;
  const char *ends[] = {"\n", "\r\n", "\r"};
  for (int i = 0; bytes.size() < 30000; ++i) {
    std::string line(static_cast<size_t>(i * 37 % 500), static_cast<char>('a' + i % 26));
    if (i == 40) line.assign(9000, 'z');
    bytes += line;
    expected.push_back(line);
    bytes += ends[i % 3];
  }
  size_t split = 8191;
  while (bytes[split] == '\n' || bytes[split] == '\r') ++split;
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(split), '\r');
  ASSERT_EQ(bytes[8191], '\r');
  expected.clear();
  // The reference split: LF, or a run of CRs with one optional LF.
  std::string line;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\n') {
      expected.push_back(line), line.clear();
    } else if (c == '\r') {
      while (i + 1 < bytes.size() && bytes[i + 1] == '\r') ++i;
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      expected.push_back(line), line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) expected.push_back(line);
  EXPECT_EQ(ReadAll(bytes, 10000), expected);
}

// A reader put back where another stood reads on from the same line, across
// blocks and after every kind of line end.
TEST_F(TextReaderTest, SeekReturnsToWhereTellStood) {
  std::string bytes;
  const char *ends[] = {"\n", "\r\n", "\r", "\r\r\n"};
  for (int i = 0; bytes.size() < 20000; ++i) {
    bytes += std::string(static_cast<size_t>(i * 53 % 700), static_cast<char>('a' + i % 26));
    bytes += ends[i % 4];
  }
  RA *first = Open(bytes);
  ASSERT_NE(first, nullptr);
  std::vector<std::pair<int64_t, int32_t>> places;
  Texts lines;
  char buffer[1024];
  for (;;) {
    int64_t position = 0;
    int32_t line = 0;
    Tell_RA(first, &position, &line);
    if (sGets_RA(first, buffer, sizeof buffer) != 0) break;
    places.emplace_back(position, line);
    lines.emplace_back(buffer);
  }
  Destr_RA(first);
  ASSERT_GT(lines.size(), 40u);
  RA *second = hCreat_RA(ap_, Path("text.txt").c_str());
  ASSERT_NE(second, nullptr);
  for (size_t k = lines.size(); k-- > 0;) {
    ASSERT_EQ(sSeek_RA(second, places[k].first, places[k].second), 0);
    ASSERT_EQ(sGets_RA(second, buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer, lines[k]) << "line " << k;
    int64_t position = 0;
    int32_t line = 0;
    Tell_RA(second, &position, &line);
    EXPECT_EQ(line, places[k].second + 1);
  }
  Destr_RA(second);
}

TEST_F(TextReaderTest, FileShorterThanWhenOpened) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += std::string(99, static_cast<char>('a' + i % 26)) + "\n";
  RA *reader = Open(bytes);
  ASSERT_NE(reader, nullptr);
  std::filesystem::resize_file(Path("text.txt"), 50);
  char line[128];
  int lines = 0;
  int16_t status;
  while ((status = sGets_RA(reader, line, sizeof line)) == 0) ++lines;
  EXPECT_EQ(status, 2);
  EXPECT_EQ(lines, 8192 / 100);  // the lines of the block read when the reader was made
  EXPECT_EQ(sGets_RA(reader, line, sizeof line), 2);
  Destr_RA(reader);
}

TEST_F(TextReaderTest, SignatureNames) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char *name;
    int32_t length;
  } cases[] = {
      {{0xFE, 0xFF, 0x00, 0x41}, "UTF-16BE", 2},
      {{0xFF, 0xFE, 0x00, 0x00}, "UTF-32LE", 4},
      {{0xFF, 0xFE, 0x41, 0x00}, "UTF-16LE", 2},
      {{0xFF, 0xFE, 0x00}, "UTF-16LE", 2},
      {{0xFF, 0xFE}, "UTF-16LE", 2},
      {{0xEF, 0xBB, 0xBF}, "UTF-8", 3},
      {{0x00, 0x00, 0xFE, 0xFF}, "UTF-32BE", 4},
      {{0x0E, 0xFE, 0xFF}, "SCSU", 3},
      {{0xFB, 0xEE, 0x28}, "BOCU-1", 3},
      {{0x2B, 0x2F, 0x76, 0x38, 0x2D}, "UTF-7", 5},
      {{0x2B, 0x2F, 0x76, 0x38, 0x41}, "UTF-7", 4},
      {{0x2B, 0x2F, 0x76, 0x38}, "UTF-7", 4},
      {{0x2B, 0x2F, 0x76, 0x39}, "UTF-7", 4},
      {{0x2B, 0x2F, 0x76, 0x2B}, "UTF-7", 4},
      {{0x2B, 0x2F, 0x76, 0x2F}, "UTF-7", 4},
      {{0x2B, 0x2F, 0x76, 0x41}, nullptr, 0},
      {{0xDD, 0x73, 0x66, 0x73}, "UTF-EBCDIC", 4},
      {{0xEF, 0xBB}, nullptr, 0},
      {{0x41, 0x42}, nullptr, 0},
      {{}, nullptr, 0},
  };
  for (const Case &c : cases) {
    int32_t length = -1;
    const uint8_t none = 0;
    const char *name = pcGetUnicodeSignature(c.bytes.empty() ? &none : c.bytes.data(),
                                             static_cast<int32_t>(c.bytes.size()), &length);
    EXPECT_STREQ(name, c.name) << testing::PrintToString(c.bytes);
    EXPECT_EQ(length, c.length) << testing::PrintToString(c.bytes);
  }
}

TEST_F(TextReaderTest, OtherSignaturesAreRefused) {
  EXPECT_EQ(Open("\xFF\xFE"), nullptr);
  ASSERT_EQ(sNumErrors_AP(ap_), 1);
  EXPECT_EQ(CheckErr_AP(ap_), 20107);
  EXPECT_EQ(Parm(0, 0), Path("text.txt"));
  EXPECT_EQ(Parm(0, 1), "UTF-16LE");
  ClearErr_AP(ap_);
  EXPECT_EQ(Open(std::string("\x00\x00\xFE\xFF", 4) + "abc"), nullptr);
  EXPECT_EQ(Parm(0, 1), "UTF-32BE");
}

TEST_F(TextReaderTest, EncodingByteForByte) {
  // The UTF-8 signature is skipped and the text passes unchanged.
  EXPECT_EQ(ReadAll("\xEF\xBB\xBF" "caf\xC3\xA9\n"), (Texts{"caf\xC3\xA9"}));
  EXPECT_EQ(ReadAll("\xEF\xBB\xBF"), (Texts{}));
  // Without a signature every byte of 0x80 and above is one ANSI character.
  EXPECT_EQ(ReadAll("caf\xE9"), (Texts{"caf\xC3\xA9"}));
  EXPECT_EQ(ReadAll("caf\xC3\xA9"), (Texts{"caf\xC3\x83\xC2\xA9"}));
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
}

TEST_F(TextReaderTest, AnsiBytesAgreeWithPython) {
  std::string bytes;
  for (int b = 0x80; b <= 0xFF; ++b) bytes += static_cast<char>(b);
  Texts lines = ReadAll(bytes, 1024);
  ASSERT_EQ(lines.size(), 1u);
  std::string hex;
  for (unsigned char c : lines[0]) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  // Windows-1252 leaves five bytes undefined; they stand for the control
  // characters of the same value.
  auto python = Python(
      "import sys\n"
      "for line in open(sys.argv[1]):\n"
      "    out = ''.join(bytes([b]).decode('cp1252') if b not in (0x81, 0x8d, 0x8f, 0x90, 0x9d) else chr(b)\n"
      "                  for b in range(0x80, 0x100))\n"
      "    print(out.encode('utf-8').hex())\n",
      {"x"});
  ASSERT_EQ(python.size(), 1u);
  EXPECT_EQ(hex, python[0]);
}

TEST_F(TextReaderTest, KeySearch) {
  const std::string text =
      "// #20106 in a comment\n"
      "#201060\n"
      "  #20106 spaces\n"
      "\t#20106:10\n"
      "#20106=x\n"
      "#20106\n"
      "#20106a\n"
      "#ABC\n";
  RA *reader = Open(text);
  ASSERT_NE(reader, nullptr);
  char line[64];
  const char *found[] = {"  #20106 spaces", "\t#20106:10", "#20106=x", "#20106"};
  for (const char *expected : found) {
    ASSERT_EQ(sSrch_RA(reader, 1, "#20106", line, sizeof line), 0);
    EXPECT_STREQ(line, expected);
  }
  EXPECT_EQ(sSrch_RA(reader, 1, "#20106", line, sizeof line), 1);
  Destr_RA(reader);

  // The search starts at the current line; case is ignored with flag 0.
  reader = Open(text);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(sSrch_RA(reader, 1, "#abc", line, sizeof line), 1);
  Destr_RA(reader);
  reader = Open(text);
  ASSERT_EQ(sGets_RA(reader, line, sizeof line), 0);
  ASSERT_EQ(sGets_RA(reader, line, sizeof line), 0);
  ASSERT_EQ(sGets_RA(reader, line, sizeof line), 0);
  ASSERT_EQ(sSrch_RA(reader, 0, "#20106", line, sizeof line), 0);
  EXPECT_STREQ(line, "\t#20106:10");
  ASSERT_EQ(sSrch_RA(reader, 0, "#abc", line, sizeof line), 0);
  EXPECT_STREQ(line, "#ABC");
  Destr_RA(reader);
}

TEST_F(TextReaderTest, MissingFileIsAnErrorRecord) {
  EXPECT_EQ(hCreat_RA(ap_, Path("none.txt").c_str()), nullptr);
  ASSERT_EQ(sNumErrors_AP(ap_), 1);
  EXPECT_EQ(CheckErr_AP(ap_), 21934);
  EXPECT_EQ(Parm(0, 0), Path("none.txt"));
  EXPECT_EQ(Parm(0, 1), "ReadOnly");
  EXPECT_EQ(Parm(0, 2), "No such file or directory");
  ClearErr_AP(ap_);
  // A folder is no text file.
  EXPECT_EQ(hCreat_RA(ap_, root_.c_str()), nullptr);
  EXPECT_EQ(CheckErr_AP(ap_), 21934);
}

TEST_F(TextReaderTest, BrokenPreconditionsAreFatal) {
  RA *reader = Open("abc\n");
  ASSERT_NE(reader, nullptr);
  char line[8];
  EXPECT_EXIT(sGets_RA(reader, line, 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sSrch_RA(reader, 1, nullptr, line, sizeof line), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(hCreat_RA(ap_, nullptr), testing::ExitedWithCode(1), "");
  Destr_RA(reader);
}

}  // namespace
