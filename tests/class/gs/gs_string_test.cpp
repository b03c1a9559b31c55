// Bounded copies, appends and code-page conversion of texts in fixed buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "xiua/xiua.h"
#include "platform_fixture.h"

namespace {

using GsStringTest = PlatformTest;
using GsStringDeathTest = PlatformTest;

// Marker written into the unused bytes; any other byte there shows a write.
constexpr char kFill = '#';

// A buffer of the given size inside a larger one filled with a marker, so
// that a write past the size shows.
struct Guarded {
  // Only the given bytes are copied, with no terminator; callers wanting a terminated text append
  // '\0' themselves.
  explicit Guarded(std::string initial = "") : bytes(64, kFill) {
    std::memcpy(bytes.data(), initial.data(), initial.size());
  }
  char *data() { return bytes.data(); }
  // Reads to the first zero byte; with none among the 64, the string's own terminator ends the
  // read.
  std::string Text() const { return std::string(bytes.c_str()); }
  // True when every byte from index from onward still holds the marker.
  bool UntouchedFrom(size_t from) const {
    for (size_t i = from; i < bytes.size(); ++i)
      if (bytes[i] != kFill) return false;
    return true;
  }
  std::string bytes;
};

// Size S keeps at most S - 1 bytes and a terminator: "abcdef" at size 4 keeps "abc".
TEST_F(GsStringTest, StrcpyCutsAtTheByteAndTerminates) {
  struct Case {
    const char *name;
    std::string source;
    int32_t size;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"fits", "abcdef", 7, "abcdef"},
      {"cut", "abcdef", 4, "abc"},
      {"size 1", "abcdef", 1, ""},
      // The byte at S - 2 = 2 is the lead byte of é: the cut keeps it alone.
      {"cut inside a character", "ab\xC3\xA9z", 4, "ab\xC3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Guarded out;
    strcpy_GS(out.data(), c.source.c_str(), c.size);
    EXPECT_EQ(out.Text(), c.result);
    EXPECT_TRUE(out.UntouchedFrom(static_cast<size_t>(c.size)));
  }
}

TEST_F(GsStringTest, StrcpyOfSizeZeroTouchesNothing) {
  Guarded out;
  strcpy_GS(out.data(), "abc", 0);
  EXPECT_TRUE(out.UntouchedFrom(0));
  // A size of 0 is accepted even with a null destination, and nothing happens.
  strcpy_GS(nullptr, "abc", 0);
}

TEST_F(GsStringTest, StrcpyMayOverlap) {
  char text[16] = "0123456789";
  // Copying from a later source: "0123456789" from index 3 becomes "3456789".
  strcpy_GS(text, text + 3, 16);
  EXPECT_STREQ(text, "3456789");
  char back[16] = "abcdef";
  // Copying into a later destination: size 6 keeps five bytes, "abcde", at back + 2, giving
  // "ababcde", so source bytes are read before they are overwritten.
  strcpy_GS(back + 2, back, 6);
  EXPECT_STREQ(back, "ababcde");
}

TEST_F(GsStringTest, StrcatAppendsWhatFits) {
  struct Case {
    std::string destination;
    std::string source;
    int32_t size;
    std::string result;
  };
  // Size counts the destination's existing bytes: "abc" + "de" at size 5 has room for "d" alone,
  // and "abcd" is already full.
  const std::vector<Case> cases = {
      {"abc", "de", 5, "abcd"}, {"abcd", "de", 5, "abcd"}, {"abc", "de", 8, "abcde"},
      {"", "xyz", 3, "xy"},     {"abc", "", 8, "abc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.destination + "+" + c.source);
    // The '\0' makes the destination a terminated text for the append.
    Guarded out(c.destination + '\0');
    strcat_GS(out.data(), c.source.c_str(), c.size);
    EXPECT_EQ(out.Text(), c.result);
    EXPECT_TRUE(out.UntouchedFrom(static_cast<size_t>(c.size)));
  }
}

TEST_F(GsStringTest, WideStrcatAppendsWhatFits) {
  char16_t text[8] = u"ab";
  text[7] = u'#';
  // "ab" + "cdefgh" at six units keeps five, "abcde", and the unit at index 7 stays untouched.
  wstrcat_GS(text, u"cdefgh", 6);
  EXPECT_EQ(std::u16string(text), u"abcde");
  EXPECT_EQ(text[7], u'#');
}

TEST_F(GsStringTest, W2strcpyCopiesWholeTextsOrNothing) {
  // a, é, b, c: five bytes of UTF-8.
  const char16_t *text = u"a\u00e9bc";
  struct Case {
    int32_t size;
    std::string result;
  };
  // "aébc" is five UTF-8 bytes: size 6 holds all of it, size 5 is exactly five bytes and loses
  // only the last, sizes 4 and 1 are too short and give an empty text.
  const Case cases[] = {{6, "a\xC3\xA9" "bc"}, {5, "a\xC3\xA9" "b"}, {4, ""}, {1, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    Guarded out;
    w2strcpy_GS(out.data(), text, c.size);
    EXPECT_EQ(out.Text(), c.result);
    EXPECT_TRUE(out.UntouchedFrom(static_cast<size_t>(c.size)));
  }
  // A text of exactly S bytes that ends in a multi-byte character loses only
  // its last byte.
  Guarded cut;
  w2strcpy_GS(cut.data(), u"ab\u00e9", 4);
  // "abé" is four bytes, so at size 4 it loses the last byte of é.
  EXPECT_EQ(cut.Text(), "ab\xC3");
}

TEST_F(GsStringTest, Str2wcpyCopiesWholeTextsOrNothing) {
  struct Case {
    const char *name;
    const char *source;
    int32_t size;
    std::u16string result;
  };
  // The same rule in 16-bit units: "aébc" is four units, so size 5 fits it, size 4 loses "c" and
  // size 3 yields nothing.
  const Case cases[] = {
      {"fits", "a\xC3\xA9" "bc", 5, u"a\u00e9bc"},
      {"exactly S units: loses the last", "a\xC3\xA9" "bc", 4, u"a\u00e9b"},
      {"longer: empty", "a\xC3\xA9" "bc", 3, u""},
      // The pair is two units: with size 2 it is cut in two.
      {"surrogate pair cut in two", "\xF0\x9F\x98\x80", 2, std::u16string(1, char16_t(0xD83D))},
      {"invalid UTF-8: empty", "ab\xFF", 8, u""},
      {"empty", "", 8, u""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string out(16, u'#');
    str2wcpy_GS(out.data(), c.source, c.size);
    EXPECT_EQ(std::u16string(out.c_str()), c.result);
    // Units from size onward keep '#', so nothing was written past the size.
    for (size_t i = static_cast<size_t>(c.size); i < out.size(); ++i) ASSERT_EQ(out[i], u'#');
  }
}

TEST_F(GsStringTest, ConvertingCopiesWithSizeZeroOrBelowDoNothing) {
  for (int32_t size : {0, -1, -100}) {
    Guarded out;
    w2strcpy_GS(out.data(), u"abc", size);
    ACP2strcpy_GS(out.data(), "abc", size);
    EXPECT_TRUE(out.UntouchedFrom(0));
    char16_t wide[4] = {u'#', u'#', u'#', u'#'};
    str2wcpy_GS(wide, "abc", size);
    EXPECT_EQ(wide[0], u'#');
  }
}

TEST_F(GsStringTest, Acp2strcpyConvertsWindows1252) {
  Guarded out;
  // Bytes above 0x7F become two- or three-byte UTF-8 sequences, so the output outgrows the input.
  ACP2strcpy_GS(out.data(), "Z\xFCrich \x80 \x9F", 32);
  EXPECT_EQ(out.Text(), "Z\xC3\xBCrich \xE2\x82\xAC \xC5\xB8");
  Guarded cut;
  // Unlike the wide copy, a longer text is cut at the byte: "Z" and the first byte of 0xFC's
  // two-byte sequence fill size 3.
  ACP2strcpy_GS(cut.data(), "Z\xFCrich", 3);
  EXPECT_EQ(cut.Text(), "Z\xC3");
  EXPECT_TRUE(cut.UntouchedFrom(3));
}

TEST_F(GsStringTest, ConvertingAppends) {
  Guarded out(std::string("ab") + '\0');
  // "é€" is five UTF-8 bytes, so "ab" plus it takes 7 of the 8.
  w2strcat_GS(out.data(), u"\u00e9\u20ac", 8);
  EXPECT_EQ(out.Text(), "ab\xC3\xA9\xE2\x82\xAC");
  Guarded cut(std::string("ab") + '\0');
  // At size 5 é fits but € would need three more bytes, so it is left out whole, not cut.
  w2strcat_GS(cut.data(), u"\u00e9\u20ac", 5);
  EXPECT_EQ(cut.Text(), "ab\xC3\xA9");
  EXPECT_TRUE(cut.UntouchedFrom(5));

  char16_t wide[8] = u"ab";
  // é is one unit and the emoji two, so "ab" grows to five units within eight.
  str2wcat_GS(wide, "\xC3\xA9\xF0\x9F\x98\x80", 8);
  EXPECT_EQ(std::u16string(wide), u"ab\u00e9\U0001F600");
}

TEST_F(GsStringTest, FilecatJoinsWithTheNamesOwnSeparator) {
  struct Case {
    std::string path;
    std::string name;
    int32_t size;
    std::string result;
  };
  // '\' is the separator unless path and name use only '/'; none is added after an empty path,
  // "C:", or a path already ending in one. Near the limit a path of length S - 2 gets only the
  // separator, and one of S - 1 nothing.
  const std::vector<Case> cases = {
      {"C:", "x", 16, "C:x"},
      {"dir", "x", 16, "dir\\x"},
      {"dir\\", "x", 16, "dir\\x"},
      {"", "x", 16, "x"},
      {"abcd", "x", 6, "abcd\\"},  // length S - 2: the separator only
      {"abcde", "x", 6, "abcde"},   // length S - 1: nothing
      // Written with '/' only: '/' stays '/'.
      {"dir/", "x", 16, "dir/x"},
      {"/home/p", "x", 16, "/home/p/x"},
      {"dir", "a/b", 16, "dir/a/b"},
      {"/abc", "x", 6, "/abc/"},
      // Both separators: '\' as ever.
      {"a\\b/", "x", 16, "a\\b\\x"},
      {"/home/p", "a\\b", 16, "/home/p\\a\\b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path + " + " + c.name + " size " + std::to_string(c.size));
    Guarded out(c.path + '\0');
    filecat_GS(out.data(), c.name.c_str(), c.size);
    EXPECT_EQ(out.Text(), c.result);
    EXPECT_TRUE(out.UntouchedFrom(static_cast<size_t>(c.size)));
  }
  Guarded longer(std::string("dir") + '\0');
  // After "dir\" three bytes are left before the terminator at size 8, so the name is cut to
  // "nam".
  filecat_GS(longer.data(), "name.txt", 8);
  EXPECT_EQ(longer.Text(), "dir\\nam");
}

TEST_F(GsStringTest, FilecatLeavesAPathNotTerminatedWithinItsSize) {
  Guarded out("abcdef");
  // A path with no terminator within size 4 is left as it is; only its six bytes are checked,
  // since the fill follows them.
  filecat_GS(out.data(), "x", 4);
  EXPECT_EQ(out.bytes.substr(0, 6), "abcdef");
}

TEST_F(GsStringTest, StandardStringConversions) {
  // Invalid UTF-8 and a null pointer both give an empty text.
  EXPECT_EQ(wsFromUTF8_GS("a\xC3\xA9\xF0\x9F\x98\x80"), u"a\u00e9\U0001F600");
  EXPECT_EQ(wsFromUTF8_GS(""), u"");
  EXPECT_EQ(wsFromUTF8_GS(nullptr), u"");
  EXPECT_EQ(wsFromUTF8_GS("bad\xC0\xAF"), u"");

  EXPECT_EQ(sFromWide_GS(u"a\u00e9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
  // The wide text is converted only up to its first zero unit.
  EXPECT_EQ(sFromWide_GS(std::u16string(u"ab\0cd", 5)), "ab");
  EXPECT_EQ(sFromWide_GS(u""), "");
  EXPECT_EQ(sFromWide_GS(std::u16string(u"\u00e9\0x", 3)), "\xC3\xA9");
  // Plain ASCII leaves the converter's status as a converted text does.
  wsFromUTF8_GS("bad\xC0\xAF");
  ASSERT_NE(*xiua_CurrentStatus(), kOk_XIUA);
  EXPECT_EQ(wsFromUTF8_GS("plain"), u"plain");
  EXPECT_EQ(*xiua_CurrentStatus(), kOk_XIUA);
  wsFromUTF8_GS("bad\xC0\xAF");
  EXPECT_EQ(sFromWide_GS(u"plain"), "plain");
  EXPECT_EQ(*xiua_CurrentStatus(), kOk_XIUA);

  EXPECT_EQ(wsFromLong_GS(0), u"0");
  // The true minimums print as digits, while -2147483647 and -32767 print as "*".
  EXPECT_EQ(wsFromLong_GS(-2147483647 - 1), u"-2147483648");
  EXPECT_EQ(wsFromLong_GS(2147483647), u"2147483647");
  EXPECT_EQ(wsFromLong_GS(-2147483647), u"*");
  EXPECT_EQ(wsFromShort_GS(-32768), u"-32768");
  EXPECT_EQ(wsFromShort_GS(123), u"123");
  EXPECT_EQ(wsFromShort_GS(-32767), u"*");

  EXPECT_EQ(wsFromDouble_GS(2.5), u"2.5");
  EXPECT_EQ(wsFromDouble_GS(-1.0e32), u"*");
  EXPECT_EQ(dWideToDouble_GS(u"12.25"), 12.25);
  EXPECT_EQ(dWideToDouble_GS(u"-3e2"), -300.0);
  // A text that is no number gives -1.0e32, the value that wsFromDouble_GS prints as "*".
  EXPECT_EQ(dWideToDouble_GS(u"twelve"), -1.0e32);
}

// ---------------------------------------------------------------- broken preconditions
TEST_F(GsStringDeathTest, BrokenPreconditionsAreFatal) {
  char buffer[8] = "abc";
  // full and wide hold no terminator within their four elements.
  char full[4] = {'a', 'b', 'c', 'd'};
  char16_t wide[4] = {u'a', u'b', u'c', u'd'};
  EXPECT_EXIT(strcpy_GS(buffer, "x", -1), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(strcpy_GS(buffer, nullptr, 8), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(strcpy_GS(nullptr, "x", 8), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(w2strcpy_GS(nullptr, u"x", 8), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(str2wcpy_GS(wide, nullptr, 4), testing::ExitedWithCode(1), "Assertion Failed");
  // A size of 0 is fatal for the append, unlike for the copy.
  EXPECT_EXIT(strcat_GS(buffer, "x", 0), testing::ExitedWithCode(1), "Assertion Failed");
  // An append to a buffer already full without a terminator asserts; the expected message also
  // names the string source file.
  EXPECT_EXIT(strcat_GS(full, "x", 4), testing::ExitedWithCode(1), "Assertion Failed\n\nsrc/class/gs/gs_string.cpp");
  EXPECT_EXIT(wstrcat_GS(wide, u"x", 4), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(w2strcat_GS(full, u"x", 4), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(str2wcat_GS(wide, "x", -2), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(filecat_GS(buffer, nullptr, 8), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(filecat_GS(buffer, "x", 0), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
