// The conversions against an outside oracle: python3's codecs.  A corpus of
// valid and malformed UTF-8, UTF-16 and Windows-1252 texts (random with a
// fixed seed, and hand-picked) goes to a small python script in a temporary
// folder; every valid input must convert as python converts it, and every
// malformed one must give the status of its first fault.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "platform_fixture.h"
#include "port/port_codepage.h"
#include "port/port_thread.h"
#include "xiua/xiua.h"

namespace {

namespace fs = std::filesystem;

// The test asserts that this interpreter exists before it builds the corpus.
const char *kPython = "/usr/bin/python3";

// Reads "kind:hex" lines and writes one answer line for each.
const char *kOracleScript = R"PY(
import codecs, sys

def noncharacter(c):
    return 0xFDD0 <= c <= 0xFDEF or (c & 0xFFFE) == 0xFFFE

def units(text):
    b = text.encode('utf-16-le', 'surrogatepass')
    return ''.join('%04X' % int.from_bytes(b[i:i + 2], 'little') for i in range(0, len(b), 2)) or '-'

def hexof(b):
    return b.hex().upper() or '-'

def first_noncharacter(text):
    offset = 0
    for ch in text:
        if noncharacter(ord(ch)):
            return offset
        offset += len(ch.encode('utf-8', 'surrogatepass'))
    return -1

codecs.register_error('c1', lambda e: (e.object[e.start:e.end].decode('latin-1'), e.end))

with open(sys.argv[1]) as corpus, open(sys.argv[2], 'w') as out:
    for line in corpus:
        kind, _, h = line.strip().partition(':')
        data = bytes.fromhex(h)
        if kind == 'u8':
            try:
                text = data.decode('utf-8')
                points = ''.join('%06X' % ord(c) for c in text) or '-'
                out.write('OK %s %s %d %d\n' % (units(text), points, len(text), first_noncharacter(text)))
            except UnicodeDecodeError as e:
                prefix = data[:e.start].decode('utf-8')
                kind = 'end' if e.reason == 'unexpected end of data' else 'bad'
                bad = first_noncharacter(prefix)
                out.write('ERR %s %d %s %d\n' % (kind, e.start, units(prefix), e.start if bad < 0 else bad))
        elif kind == 'u16':
            text = data.decode('utf-16-le', 'surrogatepass')
            try:
                data.decode('utf-16-le')
                strict = 'OK'
            except UnicodeDecodeError:
                strict = 'LONE'
            out.write('%s %s\n' % (strict, hexof(text.encode('utf-8', 'surrogatepass'))))
        else:
            text = data.decode('cp1252', 'c1')
            out.write('%s %s\n' % (units(text), hexof(text.encode('utf-8'))))
)PY";

// Hex pairs with no separator, in the same form as Python's hex().upper(); an empty input gives
// "", and the script accepts that as an empty text.
std::string Hex(const std::string &bytes) {
  static const char *digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Four hex digits per unit, or "-" for an empty text, in the same form as units() in the script.
std::string HexUnits(const std::u16string &text) {
  std::string out;
  char unit[8];
  for (char16_t u : text) {
    std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(u));
    out += unit;
  }
  return out.empty() ? "-" : out;
}

// Six hex digits per code point, or "-" when empty, in the same form as the points field of the
// script.
std::string HexPoints(const std::u32string &text) {
  std::string out;
  char point[12];
  for (char32_t c : text) {
    std::snprintf(point, sizeof point, "%06X", static_cast<unsigned>(c));
    out += point;
  }
  return out.empty() ? "-" : out;
}

// The reverse of Hex, taking "-" as an empty text; a trailing odd digit is ignored.
std::string Bytes(const std::string &hex) {
  std::string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Encodes one value with no checks; the corpus only passes nonzero values up to U+10FFFF that are
// not surrogates. For example, 0x20AC gives E2 82 AC.
std::string EncodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

struct Corpus {
  // No zero bytes or units, because each text is also passed with a length of -1 through c_str,
  // where a zero would end it early.
  std::vector<std::string> utf8;       // no zero bytes
  std::vector<std::u16string> utf16;   // no zero units
  std::vector<std::string> ansi;       // no zero bytes
};

Corpus MakeCorpus() {
  Corpus corpus;
  // A fixed seed makes the corpus the same on every run, so a failure can be reproduced.
  std::mt19937 random(20240517u);
  // Draws a value from low to high, both included.
  auto pick = [&](uint32_t low, uint32_t high) {
    return std::uniform_int_distribution<uint32_t>(low, high)(random);
  };
  // Each UTF-8 length, from one to four bytes, is equally likely. The three-byte range is 0x800
  // shorter, and values from D800 up are moved past the surrogates: 0xD800 becomes 0xE000.
  auto randomPoint = [&]() -> char32_t {
    switch (pick(0, 3)) {
      case 0: return pick(1, 0x7F);
      case 1: return pick(0x80, 0x7FF);
      case 2: {
        uint32_t c = pick(0x800, 0xFFFF - 0x800);
        return c >= 0xD800 ? c + 0x800 : c;  // skip the surrogates
      }
      default: return pick(0x10000, 0x10FFFF);
    }
  };
  // Valid UTF-8, and the same texts spoilt in one place.
  for (int i = 0; i < 400; ++i) {
    std::string text;
    for (uint32_t n = pick(0, 24); n > 0; --n) text += EncodeUtf8(randomPoint());
    corpus.utf8.push_back(text);
    std::string spoilt = text;
    // Where the fault goes; an empty text takes it at 0.
    size_t at = text.empty() ? 0 : pick(0, static_cast<uint32_t>(text.size() - 1));
    // The last three faults at indices 11 to 13 are characters cut short, which case 1 appends at
    // the end; the last one, C3 41, is a lead byte with no continuation.
    static const char *const kFaults[] = {"\x80", "\xC0\xAF", "\xC1\x81", "\xE0\x80\xAF", "\xED\xA0\x80",
                                          "\xED\xBF\xBF", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80",
                                          "\xFE", "\xFF", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC3\x41"};
    switch (pick(0, 2)) {
      case 0: spoilt.insert(at, kFaults[pick(0, 14)]); break;
      case 1: spoilt += kFaults[pick(11, 13)]; break;  // cut short at the end
      default:
        // A random high byte may, by chance, leave the text valid, for example when it replaces
        // one continuation byte with another; the oracle's verdict, not this step, decides which
        // check a text gets.
        if (!spoilt.empty()) spoilt[at] = static_cast<char>(pick(0x80, 0xFF));
        break;
    }
    corpus.utf8.push_back(spoilt);
  }
  // Longer texts made of runs of one kind of character (ASCII, two, three
  // or four bytes), so that runs start and end anywhere within the blocks
  // that are read and written at a time; each also spoilt in one place.
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (uint32_t runs = pick(1, 8); runs > 0; --runs) {
      const uint32_t kind = pick(0, 3);
      for (uint32_t n = pick(0, 70); n > 0; --n) {
        char32_t c;
        do c = randomPoint();
        while ((c < 0x80 ? 0u : c < 0x800 ? 1u : c < 0x10000 ? 2u : 3u) != kind);
        text += EncodeUtf8(c);
      }
    }
    corpus.utf8.push_back(text);
    if (!text.empty()) {
      std::string spoilt = text;
      spoilt[pick(0, static_cast<uint32_t>(text.size() - 1))] = static_cast<char>(pick(0x80, 0xFF));
      corpus.utf8.push_back(spoilt);
    }
  }
  // Random bytes: mostly malformed.
  for (int i = 0; i < 300; ++i) {
    std::string bytes;
    // Bytes start at 1, so no zero ends the text early.
    for (uint32_t n = pick(1, 16); n > 0; --n) bytes += static_cast<char>(pick(1, 0xFF));
    corpus.utf8.push_back(bytes);
  }
  // Hand-picked limits, noncharacters and faults.
  for (const char *text :
       {"", "\x7F", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xEF\xBF\xBD", "\xEF\xBF\xBE", "\xEF\xBF\xBF",
        "\xEF\xB7\x90", "\xEF\xB7\xAF", "\xEF\xB7\xB0", "\xED\x9F\xBF", "\xEE\x80\x80", "\xF0\x90\x80\x80",
        "\xF0\x9F\xBF\xBE", "\xF4\x8F\xBF\xBD", "\xF4\x8F\xBF\xBF", "a\xEF\xBF\xBEz\x80", "\xC2", "\xE0\xA0",
        "\xE0\x9F\x80", "\xF0\x90\x80", "\xF0\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xC0\x80", "\xBF"})
    corpus.utf8.emplace_back(text);

  // UTF-16 with pairs, lone surrogates and everything in between.
  for (int i = 0; i < 300; ++i) {
    std::u16string text;
    for (uint32_t n = pick(0, 20); n > 0; --n) {
      uint32_t kind = pick(0, 5);
      if (kind == 0) {
        // A random surrogate may pair with a neighbour by chance, which is why the strict verdict
        // comes from the oracle.
        text += static_cast<char16_t>(pick(0xD800, 0xDFFF));  // maybe lone
      } else if (kind == 1) {
        // Splits value - 0x10000 into a high and a low surrogate: for U+1F600, 0xF600 >> 10 is
        // 0x3D, giving D83D, and 0xF600 & 0x3FF is 0x200, giving DE00.
        char32_t c = pick(0x10000, 0x10FFFF) - 0x10000;
        text += static_cast<char16_t>(0xD800 + (c >> 10));
        text += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
      } else {
        // Any nonzero unit, surrogates included.
        text += static_cast<char16_t>(pick(1, 0xFFFF));
      }
    }
    corpus.utf16.push_back(text);
  }
  // Longer texts of runs of one kind (ASCII, below U+0800, three bytes,
  // pairs, lone surrogates), ending anywhere within eight units.
  for (int i = 0; i < 200; ++i) {
    std::u16string text;
    for (uint32_t runs = pick(1, 8); runs > 0; --runs) {
      const uint32_t kind = pick(0, 4);
      for (uint32_t n = pick(0, 40); n > 0; --n) {
        if (kind == 0) text += static_cast<char16_t>(pick(1, 0x7F));
        else if (kind == 1) text += static_cast<char16_t>(pick(0x80, 0x7FF));
        else if (kind == 2) {
          const uint32_t c = pick(0x800, 0xFFFF - 0x800);
          text += static_cast<char16_t>(c >= 0xD800 ? c + 0x800 : c);
        }
        else if (kind == 3) {
          text += static_cast<char16_t>(pick(0xD800, 0xDBFF));
          text += static_cast<char16_t>(pick(0xDC00, 0xDFFF));
        }
        else text += static_cast<char16_t>(pick(0xD800, 0xDFFF));
      }
    }
    corpus.utf16.push_back(text);
  }
  // Latin-like texts: ASCII and units below U+0800 mixed at random, so that
  // groups of eight units take every mix of one- and two-byte forms; from a
  // generator of their own, so that the texts above and below stay as they
  // were.
  std::mt19937 latin(20261214u);
  for (int i = 0; i < 200; ++i) {
    std::u16string text;
    // The share of the units, counted in eighths from 0 to 8, that take two bytes.
    const uint32_t share = latin() % 9;  // eighths of the units that take two bytes
    for (uint32_t n = latin() % 90 + 1; n > 0; --n) {
      // 0x80 + (value % 0x780) gives a unit from 0x80 to 0x7FF, which is always two bytes in
      // UTF-8.
      if (latin() % 8 < share) text += static_cast<char16_t>(0x80 + latin() % 0x780);
      else text += static_cast<char16_t>(1 + latin() % 0x7F);
    }
    corpus.utf16.push_back(text);
  }
  // The highest pair, a pair in the wrong order, a high surrogate followed by a pair, and a text
  // that ends in a high surrogate.
  corpus.utf16.push_back(std::u16string{0xDBFF, 0xDFFF});
  corpus.utf16.push_back(std::u16string{0xDC00, 0xD800});
  corpus.utf16.push_back(std::u16string{0xD800, 0xD800, 0xDC00});
  corpus.utf16.push_back(std::u16string{u'a', 0xDBFF});

  for (int i = 0; i < 200; ++i) {
    std::string bytes;
    for (uint32_t n = pick(1, 24); n > 0; --n) bytes += static_cast<char>(pick(1, 0xFF));
    corpus.ansi.push_back(bytes);
  }
  // Every byte except zero, so every value of the code page goes through the round trip once.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  corpus.ansi.push_back(all);
  return corpus;
}

class XiuaOracleTest : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // The process id in the folder name keeps test processes that run at the same time out of each
    // other's files; any leftover folder from an earlier run is removed first.
    folder_ = fs::path(testing::TempDir()) / ("xiua_oracle_" + std::to_string(port::ProcessId()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload does not throw, so a failed cleanup cannot turn into a test failure
    // during TearDown.
    fs::remove_all(folder_, ignored);
    PlatformTest::TearDown();
  }

  // One answer line of the oracle for each corpus line.
  std::vector<std::string> Ask(const std::vector<std::string> &lines) {
    fs::path script = folder_ / "oracle.py";
    fs::path input = folder_ / "corpus.txt";
    fs::path output = folder_ / "answers.txt";
    std::ofstream(script) << kOracleScript;
    {
      std::ofstream corpus(input);
      for (const std::string &line : lines) corpus << line << '\n';
    }
    std::string command = std::string(kPython) + " '" + script.string() + "' '" + input.string() + "' '" +
                          output.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::string> answers;
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);) answers.push_back(line);
    return answers;
  }

  fs::path folder_;
};

int32_t Status() { return *xiua_CurrentStatus(); }

TEST_F(XiuaOracleTest, ConversionsAgreeWithPythonCodecs) {
  ASSERT_TRUE(fs::exists(kPython)) << "the oracle needs " << kPython;
  Corpus corpus = MakeCorpus();
  std::vector<std::string> lines;
  for (const std::string &t : corpus.utf8) lines.push_back("u8:" + Hex(t));
  for (const std::u16string &t : corpus.utf16) {
    std::string bytes;
    // Each unit as two little-endian bytes, matching the utf-16-le codec of the script.
    for (char16_t u : t) {
      bytes += static_cast<char>(u & 0xFF);
      bytes += static_cast<char>(u >> 8);
    }
    lines.push_back("u16:" + Hex(bytes));
  }
  for (const std::string &t : corpus.ansi) lines.push_back("cp:" + Hex(t));
  std::vector<std::string> answers = Ask(lines);
  // The answers come in corpus order, UTF-8 first, then UTF-16, then code page, and next walks
  // through them in that order.
  ASSERT_EQ(answers.size(), lines.size());

  size_t next = 0;
  int valid = 0, malformed = 0;
  for (const std::string &text : corpus.utf8) {
    std::istringstream answer(answers[next++]);
    SCOPED_TRACE("UTF-8 " + Hex(text) + " -> " + answer.str());
    std::string verdict;
    answer >> verdict;
    const int32_t length = static_cast<int32_t>(text.size());
    // No text needs more units or code points than it has bytes, since a four-byte character
    // becomes two units; the 2 extra leave room for the terminator.
    std::u16string wide(text.size() + 2, u'\0');
    std::u32string points(text.size() + 2, U'\0');
    const int32_t wideSize = static_cast<int32_t>(wide.size());
    const int32_t pointsSize = static_cast<int32_t>(points.size());
    if (verdict == "OK") {
      ++valid;
      std::string units, codePoints;
      int32_t characters = 0, offset = 0;
      answer >> units >> codePoints >> characters >> offset;
      // Once with a length of -1 and once counted, and both must agree with the oracle.
      for (int32_t given : {-1, length}) {
        EXPECT_EQ(xiua_UTF8toUTF16(wide.data(), wideSize, text.c_str(), given), characters);
        EXPECT_EQ(Status(), kOk_XIUA);
        EXPECT_EQ(HexUnits(wide.c_str()), units);
        EXPECT_EQ(xiua_UTF8toUTF32(points.data(), pointsSize, text.c_str(), given), characters);
        EXPECT_EQ(Status(), kOk_XIUA);
        EXPECT_EQ(HexPoints(points.c_str()), codePoints);
      }
      EXPECT_EQ(xiu8_CharCnt(text.c_str(), -1), characters);
      // For a valid text, xiu8_ValidateStr gives the byte offset of the first noncharacter, or -1,
      // as the oracle's last field does.
      EXPECT_EQ(xiu8_ValidateStr(text.c_str()), offset);
      // Back to UTF-8 from both forms.
      std::string back(3 * text.size() + 1, '\0');
      std::u16string u16(wide.c_str());
      for (int32_t given : {-1, static_cast<int32_t>(u16.size())}) {
        EXPECT_EQ(xiua_UTF16toUTF8(back.data(), static_cast<int32_t>(back.size()), u16.c_str(), given), length);
        EXPECT_EQ(std::string(back.c_str()), text);
      }
      EXPECT_EQ(xiua_UTF32toUTF8(back.data(), static_cast<int32_t>(back.size()), points.c_str(), -1), length);
      EXPECT_EQ(std::string(back.c_str()), text);
      // The platform's other routes give the same text.
      EXPECT_EQ(HexUnits(wsFromUTF8_GS(text.c_str())), units);
      EXPECT_EQ(sFromWide_GS(u16), text);
      // The port route is checked only for texts that are not empty.
      if (length > 0) {
        std::u16string viaIconv(wide.size(), u'\0');
        int32_t n = port::MultiByteToWide(port::kCodePageUtf8, text.data(), length, viaIconv.data(), wideSize);
        EXPECT_EQ(HexUnits(viaIconv.substr(0, static_cast<size_t>(n))), units);
      }
    } else {
      ++malformed;
      std::string kind, prefix;
      int32_t start = 0, offset = 0;
      answer >> kind >> start >> prefix >> offset;
      // A terminated source always ends in an illegal sequence; a counted one
      // that stops inside a character runs out of bytes.
      const int32_t counted = kind == "end" ? kTooSmall_XIUA : kIllegalSequence_XIUA;
      for (int32_t given : {-1, length}) {
        // With a length of -1, a text that ends inside a character reaches its terminator, which
        // is an illegal byte there.
        const int32_t expected = given < 0 ? kIllegalSequence_XIUA : counted;
        // Cleared before each call, so c_str sees only what the failing call wrote.
        std::fill(wide.begin(), wide.end(), u'\0');
        // A failing call returns 0 but leaves the units before the fault in place, and they must
        // match the oracle's prefix.
        EXPECT_EQ(xiua_UTF8toUTF16(wide.data(), wideSize, text.c_str(), given), 0);
        EXPECT_EQ(Status(), expected);
        EXPECT_EQ(HexUnits(wide.c_str()), prefix);  // what came before the fault
        xiua_UTF8toUTF32(points.data(), pointsSize, text.c_str(), given);
        EXPECT_EQ(Status(), expected);
      }
      // The result is the first noncharacter before the fault, or the offset of the fault itself,
      // and a malformed text always sets kIllegalSequence_XIUA.
      EXPECT_EQ(xiu8_ValidateStr(text.c_str()), offset);
      EXPECT_EQ(Status(), kIllegalSequence_XIUA);
      // Through the bounded copy an illegal text becomes the empty string.
      str2wcpy_GS(wide.data(), text.c_str(), wideSize);
      EXPECT_EQ(wide[0], 0);
    }
  }
  // Lower bounds so that a corpus generator that stopped making one kind of text would fail here
  // instead of passing with fewer checks.
  EXPECT_GT(valid, 400);
  EXPECT_GT(malformed, 600);

  int lone = 0;
  for (const std::u16string &text : corpus.utf16) {
    std::istringstream answer(answers[next++]);
    SCOPED_TRACE("UTF-16 " + HexUnits(text) + " -> " + answer.str());
    std::string strict, utf8Hex;
    answer >> strict >> utf8Hex;
    std::string expected = Bytes(utf8Hex);
    // A unit gives at most 3 bytes, and a pair gives 4 for its 2 units, so 3 per unit plus a
    // terminator is enough; the sentinel fill shows where writing stopped.
    std::string out(3 * text.size() + 1, '\x5A');
    // Lone surrogates are still written, each as three bytes as with Python's surrogatepass, so
    // the status is kOk_XIUA for every text.
    int32_t n = xiua_UTF16toUTF8(out.data(), static_cast<int32_t>(out.size()), text.c_str(), -1);
    EXPECT_EQ(Status(), kOk_XIUA);
    EXPECT_EQ(Hex(out.substr(0, static_cast<size_t>(n))), Hex(expected));
    EXPECT_EQ(out[static_cast<size_t>(n)], 0);
    // The same with the length given.
    std::string counted(3 * text.size() + 1, '\x5A');
    EXPECT_EQ(xiua_UTF16toUTF8(counted.data(), static_cast<int32_t>(counted.size()), text.c_str(),
                               static_cast<int32_t>(text.size())),
              n);
    // The counted call had room to spare and also wrote a terminator, which c_str relies on to
    // stop.
    EXPECT_EQ(counted.c_str(), out.substr(0, static_cast<size_t>(n)));
    std::u16string back(text.size() + 1, u'\0');
    // No text needs more units than it had to begin with, plus one for the terminator.
    xiua_UTF8toUTF16(back.data(), static_cast<int32_t>(back.size()), out.c_str(), -1);
    if (strict == "OK") {
      EXPECT_EQ(Status(), kOk_XIUA);
      EXPECT_EQ(std::u16string(back.c_str()), text);
      // sFromWide_GS is compared only for strict texts.
      EXPECT_EQ(sFromWide_GS(text), expected);
    } else {
      // The three-byte form of a lone surrogate is not well-formed UTF-8.
      ++lone;
      EXPECT_EQ(Status(), kIllegalSequence_XIUA);
    }
  }
  // Makes sure that enough texts with lone surrogates reach the failing branch.
  EXPECT_GT(lone, 20);

  for (const std::string &text : corpus.ansi) {
    std::istringstream answer(answers[next++]);
    SCOPED_TRACE("1252 " + Hex(text) + " -> " + answer.str());
    std::string units, utf8Hex;
    answer >> units >> utf8Hex;
    int32_t length = 0;
    // The expected values come from cp1252, where undefined bytes become the unit of the same
    // value, so this test expects the ANSI code page to behave the same way; the length comes back
    // through the last argument.
    char16_t *wide = xiua_ACPtoUTF16Thread(text.c_str(), -1, &length);
    EXPECT_EQ(HexUnits(std::u16string(wide, static_cast<size_t>(length))), units);
    std::string bytes(text.size() + 1, '\0');
    // Back to the code page must give exactly the original number of bytes.
    EXPECT_EQ(port::WideToMultiByte(port::kCodePageAnsi, wide, length, bytes.data(),
                                    static_cast<int32_t>(bytes.size())),
              static_cast<int32_t>(text.size()));
    EXPECT_EQ(Hex(bytes.c_str()), Hex(text));  // the round trip
    // Each code page byte becomes at most 3 UTF-8 bytes, so 4 per byte plus a terminator is
    // enough.
    std::string utf8(4 * text.size() + 1, '\0');
    // Converts straight from the code page to UTF-8, which must give the same bytes as the
    // oracle's UTF-8.
    ACP2strcpy_GS(utf8.data(), text.c_str(), static_cast<int32_t>(utf8.size()));
    EXPECT_EQ(Hex(utf8.c_str()), Hex(Bytes(utf8Hex)));
  }
}

}  // namespace
