#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "isolated_fixture.h"
#include "bf/bf.h"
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

// The line index: counts, moves by number, and the rules of the line ends.
TEST_F(TextReaderTest, LineIndex) {
  struct Case {
    std::string bytes;
    int32_t count;
  } cases[] = {
      {"", 0},
      {"abc\r\ndef", 2},
      {"abc\n", 1},
      {"abc\n\n", 2},
      {"a\r\rb", 2},
      {"a\rb", 2},
      {std::string("ab\x1A" "c\nd", 6), 1},
      {"\xEF\xBB\xBF" "x\ny\n", 2},
  };
  for (const Case &c : cases) {
    RA *reader = Open(c.bytes);
    ASSERT_NE(reader, nullptr) << c.bytes;
    EXPECT_EQ(Len_RA(reader), c.count) << c.bytes;
    Texts lines;
    char line[64];
    while (sGets_RA(reader, line, sizeof line) == 0) lines.emplace_back(line);
    // Every line is reached by its number, the last one first.
    for (int32_t n = c.count; n-- > 0;) {
      ASSERT_EQ(Lnset_RA(reader, n), 0) << c.bytes << " line " << n;
      EXPECT_EQ(Lnget_RA(reader), n);
      ASSERT_EQ(sGets_RA(reader, line, sizeof line), 0);
      EXPECT_EQ(line, lines[static_cast<size_t>(n)]) << c.bytes << " line " << n;
    }
    Destr_RA(reader);
  }
}

TEST_F(TextReaderTest, LineIndexAcrossBlocksAndItsErrors) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += "line " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
  RA *reader = Open(bytes);
  ASSERT_NE(reader, nullptr);
  char line[64];
  // Building the index moves the reader back to line 0; a second call does not.
  ASSERT_EQ(sGets_RA(reader, line, sizeof line), 0);
  ASSERT_EQ(sGets_RA(reader, line, sizeof line), 0);
  EXPECT_EQ(Len_RA(reader), 3000);
  ASSERT_EQ(sGets_RA(reader, line, sizeof line), 0);
  EXPECT_STREQ(line, "line 0");
  EXPECT_EQ(Len_RA(reader), 3000);
  ASSERT_EQ(sGets_RA(reader, line, sizeof line), 0);
  EXPECT_STREQ(line, "line 1");
  // Every line by its number, the last first: the index holds each start,
  // on both sides of every batch the scan stores.
  for (int32_t n = 2999; n >= 0; --n) {
    ASSERT_EQ(Lnset_RA(reader, n), 0);
    ASSERT_EQ(sGets_RA(reader, line, sizeof line), 0);
    ASSERT_EQ(line, "line " + std::to_string(n));
  }
  for (int32_t n : {2999, 1, 1234, 0, 2000}) {
    ASSERT_EQ(Lnset_RA(reader, n), 0);
    ASSERT_EQ(sGets_RA(reader, line, sizeof line), 0);
    EXPECT_EQ(line, "line " + std::to_string(n));
  }
  // A line past the end: error 20106, the reader stays where it stood.
  EXPECT_EQ(Lnset_RA(reader, 3000), 1);
  EXPECT_EQ(CheckErr_AP(ap_), 20106);
  EXPECT_EQ(Parm(0, 0), "3001");
  EXPECT_EQ(Parm(0, 1), Path("text.txt"));
  EXPECT_EQ(Parm(0, 2), "3000");
  ClearErr_AP(ap_);
  ASSERT_EQ(sGets_RA(reader, line, sizeof line), 0);
  EXPECT_STREQ(line, "line 2001");
  Destr_RA(reader);

  // A rewind builds no index.
  reader = Open("a\nb\n");
  ASSERT_EQ(sGets_RA(reader, line, sizeof line), 0);
  ASSERT_EQ(Lnset_RA(reader, 0), 0);
  ASSERT_EQ(sGets_RA(reader, line, sizeof line), 0);
  EXPECT_STREQ(line, "a");
  EXPECT_EQ(Lnget_RA(reader), 1);
  Destr_RA(reader);
  EXPECT_EXIT(Lnset_RA(Open("a\n"), -1), testing::ExitedWithCode(1), "");
}

TEST_F(TextReaderTest, PercentAndNames) {
  RA *reader = Open("");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(sPercent_RA(reader), 100);  // an empty text is read through
  EXPECT_EQ(szFile_RA(reader), Path("text.txt"));
  EXPECT_EQ(hGethAP_RA(reader), ap_);
  Destr_RA(reader);
  reader = Open("abc\ndefghi\n");
  char line[16];
  ASSERT_EQ(sGets_RA(reader, line, sizeof line), 0);
  EXPECT_EQ(sPercent_RA(reader), 4 * 100 / 11);
  Destr_RA(reader);
}

// A reader on a byte file of the caller's reads from where the file stood,
// holds the file's lock while it lives and leaves the file open.
TEST_F(TextReaderTest, ReaderOnAByteFile) {
  WriteFile(Path("text.txt"), "head\nbody 1\r\nbody 2\n");
  IBF *file = IBF::ipCreate(Path("text.txt").c_str(), kReadOnly_BF);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->xSeek(static_cast<int64_t>(5), 0), 5);
  RA *reader = hCreatBF_RA(ap_, file);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(file->iGetLock(), 1);
  EXPECT_EXIT(hCreatBF_RA(ap_, file), testing::ExitedWithCode(1), "");
  EXPECT_EQ(Len_RA(reader), 2);
  char line[16];
  ASSERT_EQ(Lnset_RA(reader, 1), 0);
  ASSERT_EQ(sGets_RA(reader, line, sizeof line), 0);
  EXPECT_STREQ(line, "body 2");
  ASSERT_EQ(Lnset_RA(reader, 0), 0);
  ASSERT_EQ(sGets_RA(reader, line, sizeof line), 0);
  EXPECT_STREQ(line, "body 1");
  Destr_RA(reader);
  EXPECT_EQ(file->iGetLock(), 0);
  ASSERT_EQ(file->xSeek(static_cast<int64_t>(0), 0), 0);
  char head[4];
  EXPECT_EQ(file->sRead(head, 4), 0);
  file->Destroy();
}

// Texts above 512 KiB report their index build; a stop fails it.
TEST_F(TextReaderTest, IndexProgressAndStop) {
  struct Seen {
    std::vector<std::string> names;
    std::vector<int16_t> percents;
    bool stop = false;
  };
  static Seen seen;
  auto onName = [](void *, int32_t, const char *name, int16_t) { seen.names.emplace_back(name); };
  auto onUpdate = [](void *, int32_t, int16_t percent) { seen.percents.push_back(percent); };
  auto onStop = [](void *, int32_t) -> int16_t { return seen.stop ? 1 : 0; };
  auto onProgress = [](void *, int16_t) -> int16_t { return 0; };
  SetProg_AP(ap_, nullptr, onProgress, onName, onUpdate, nullptr, onStop, nullptr, nullptr, nullptr);
  for (size_t size : {size_t{524288}, size_t{524289}}) {
    seen = Seen{};
    std::string bytes(size, 'x');
    for (size_t i = 99; i < size; i += 100) bytes[i] = '\n';
    RA *reader = Open(bytes, "big file.txt");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(Len_RA(reader), static_cast<int32_t>((size + 99) / 100));
    if (size == 524288) {
      EXPECT_TRUE(seen.names.empty());
    } else {
      EXPECT_EQ(seen.names, (std::vector<std::string>{"Reading big file.txt"}));
      ASSERT_FALSE(seen.percents.empty());
      EXPECT_EQ(seen.percents.front(), 0);
      EXPECT_EQ(seen.percents.back(), 100);
    }
    Destr_RA(reader);
  }
  seen = Seen{};
  seen.stop = true;
  RA *reader = Open(std::string(600000, '\n'));
  EXPECT_EQ(Len_RA(reader), -1);
  EXPECT_EQ(Lnset_RA(reader, 5), 1);
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
  Destr_RA(reader);
  // As the application object was made.
  SetProg_AP(ap_, ap_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Random texts of plain, control, high and line-end bytes at every
// alignment, read as ANSI and as UTF-8, against Python's reading of the
// same rules (line ends LF, CR runs with one optional LF, Ctrl-Z the end).
TEST_F(TextReaderTest, RandomTextsAgreeWithPython) {
  const char alphabet[] = "abcdefgh\t\x01\x1f\x7f\xe9\xc3\xa9\r\n";
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int round = 0; round < 6; ++round) {
    std::string bytes = round % 2 ? "\xEF\xBB\xBF" : "";
    size_t size = 20000 + next() % 5000;
    while (bytes.size() < size) bytes += alphabet[next() % (sizeof alphabet - 1)];
    if (round == 4) bytes[15000] = '\x1A';
    WriteFile(Path("text.txt"), bytes);
    auto python = Python(
        "import sys, re\n"
        "b = open(sys.argv[1].replace('oracle.in', 'text.txt'), 'rb').read()\n"
        "utf8 = b.startswith(b'\\xef\\xbb\\xbf')\n"
        "if utf8: b = b[3:]\n"
        "b = b.split(b'\\x1a')[0]\n"
        "lines = re.split(rb'\\r+\\n?|\\n', b)\n"
        "if lines and lines[-1] == b'': lines.pop()\n"
        "for l in lines:\n"
        "    if not utf8:\n"
        "        l = ''.join(bytes([c]).decode('cp1252') if c not in (0x81, 0x8d, 0x8f, 0x90, 0x9d) else chr(c)\n"
        "                    for c in l).encode('utf-8')\n"
        "    print(l.hex())\n",
        {"x"});
    Texts lines = ReadAll(bytes, 100000);
    ASSERT_EQ(lines.size(), python.size()) << "round " << round;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string hex;
      for (unsigned char c : lines[i]) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
      }
      ASSERT_EQ(hex, python[i]) << "round " << round << " line " << i;
    }
  }
}

}  // namespace
