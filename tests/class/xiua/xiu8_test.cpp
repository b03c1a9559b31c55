// UTF-8 character operations: stepping, counting, validating, repairing,
// searching and tokenizing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform_fixture.h"
#include "xiua/xiua.h"

namespace {

using Xiu8Test = PlatformTest;

// Reads the status word behind xiua_CurrentStatus, which the xiu8 calls below set.
int32_t Status() { return *xiua_CurrentStatus(); }

// step is how far xiu8_CharNext moves: a lead byte's full length, one byte with the illegal status
// for a byte that starts no character, only up to the terminator for a cut character, and one past
// the terminator of an empty text.
TEST_F(Xiu8Test, CharNextStepsOverWholeCharacters) {
  struct Case {
    const char *name;
    std::string text;
    ptrdiff_t step;
    int32_t status;
  };
  const std::vector<Case> cases = {
      {"ascii", "ab", 1, kOk_XIUA},
      {"two bytes", "\xC3\xA9x", 2, kOk_XIUA},
      {"three bytes", "\xE2\x82\xACx", 3, kOk_XIUA},
      {"four bytes", "\xF0\x9F\x98\x80x", 4, kOk_XIUA},
      {"continuation byte", "\xA9x", 1, kIllegalSequence_XIUA},
      {"byte F8", "\xF8x", 1, kIllegalSequence_XIUA},
      {"cut by the terminator", "\xE2\x82", 2, kOk_XIUA},
      {"terminator", "", 1, kOk_XIUA},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xiu8_CharNext(c.text.c_str()) - c.text.c_str(), c.step);
    EXPECT_EQ(Status(), c.status);
  }
  EXPECT_EQ(xiu8_CharNext(nullptr), nullptr);
}

// maximum is a byte limit, -1 meaning up to the terminator: maximum 2 on abc + é counts a and b,
// and a stray 0x80 stops the count at 2 with the illegal status.
TEST_F(Xiu8Test, CharCntCountsCharactersWithinTheMaximum) {
  struct Case {
    std::string text;
    int32_t maximum;
    int32_t count;
    int32_t status;
  };
  const std::vector<Case> cases = {
      {"abc\xC3\xA9", -1, 4, kOk_XIUA},
      {"abc\xC3\xA9", 2, 2, kOk_XIUA},
      {"abc\xC3\xA9", 4, 4, kOk_XIUA},  // the character started within the maximum counts
      {"abc\xC3\xA9", 0, 0, kOk_XIUA},
      {"\xF0\x9F\x98\x80\xE2\x82\xAC", -1, 2, kOk_XIUA},
      {"ab\xC3", -1, 3, kOk_XIUA},  // cut short by the terminator: counts
      {"ab\x80z", -1, 2, kIllegalSequence_XIUA},
      {"", -1, 0, kOk_XIUA},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.maximum));
    EXPECT_EQ(xiu8_CharCnt(c.text.c_str(), c.maximum), c.count);
    EXPECT_EQ(Status(), c.status);
  }
}

TEST_F(Xiu8Test, CharCntNeverReadsPastTheMaximum) {
  // The last character claims three bytes but the field ends after one; the
  // byte behind the field is not a terminator and must not be looked at.
  std::vector<char> field = {'a', '\xE2'};
  // The vector has no terminator, so reading a third byte would run past its end.
  EXPECT_EQ(xiu8_CharCnt(field.data(), 2), 2);
}

// The result is -1 for valid text, otherwise the byte offset where the first bad character starts:
// ab followed by an overlong E0 80 80 gives 2.
TEST_F(Xiu8Test, ValidateStrAcceptsOnlyWellFormedAssignableText) {
  struct Case {
    const char *name;
    std::string text;
    int32_t offset;
  };
  const std::vector<Case> cases = {
      {"ascii", "plain", -1},
      {"U+0800", "\xE0\xA0\x80", -1},
      {"U+10FFFD", "\xF4\x8F\xBF\xBD", -1},
      {"mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", -1},
      {"empty", "", -1},
      {"overlong three bytes", "ab\xE0\x80\x80", 2},
      {"overlong two bytes", "\xC1\xBF", 0},
      {"surrogate", "x\xED\xA0\x80", 1},
      {"noncharacter U+FFFE", "xy\xEF\xBF\xBE", 2},
      {"noncharacter U+FFFF", "\xEF\xBF\xBF", 0},
      {"noncharacter U+FDD0", "\xEF\xB7\x90", 0},
      {"noncharacter U+FDEF", "\xEF\xB7\xAF", 0},
      {"U+FDF0 is fine", "\xEF\xB7\xB0", -1},
      {"noncharacter U+1FFFE", "\xF0\x9F\xBF\xBE", 0},
      {"noncharacter U+10FFFF", "\xF4\x8F\xBF\xBF", 0},
      {"above U+10FFFF", "a\xF4\x90\x80\x80", 1},
      {"stray continuation", "abc\x80", 3},
      {"cut short", "abc\xE2\x82", 3},
      {"byte F5", "\xF5\x80\x80\x80", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xiu8_ValidateStr(c.text.c_str()), c.offset);
    // The status is set exactly when an offset is returned.
    EXPECT_EQ(Status(), c.offset < 0 ? kOk_XIUA : kIllegalSequence_XIUA);
  }
}

// Returns the new length and ends the text before a trailing incomplete character; a stray
// continuation byte mid-text stays, and byte F5 keeps the text whole, returns 2 and sets the
// illegal status.
TEST_F(Xiu8Test, FixStrRemovesACharacterCutShortAtTheEnd) {
  struct Case {
    const char *name;
    std::string text;
    int32_t length;
    std::string fixed;
    int32_t status;
  };
  const std::vector<Case> cases = {
      {"lone lead byte at the end", "abc\xC3", 3, "abc", kOk_XIUA},
      {"three-byte character cut", "a\xE2\x82", 1, "a", kOk_XIUA},
      {"whole text", "a\xC3\xA9", 3, "a\xC3\xA9", kOk_XIUA},
      {"stray continuation stays", "a\x80z", 3, "a\x80z", kOk_XIUA},
      {"byte F5", "ab\xF5z", 2, "ab\xF5z", kIllegalSequence_XIUA},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    EXPECT_EQ(xiu8_FixStr(text.data()), c.length);
    EXPECT_EQ(std::string(text.c_str()), c.fixed);
    EXPECT_EQ(Status(), c.status);
  }
}

// The sought character is a UTF-8 string: é is found at 1 and € at 3, while a continuation or lone
// lead byte never matches, and a text byte that starts no character ends the search with
// kNotACharacter_XIUA.
TEST_F(Xiu8Test, StrchrExFindsWholeCharacters) {
  const char *text = "a\xC3\xA9\xE2\x82\xAC\xC3\xA9";
  EXPECT_EQ(xiu8_strchrEx(text, "\xC3\xA9"), text + 1);
  EXPECT_EQ(xiu8_strchrEx(text, "\xE2\x82\xAC"), text + 3);
  EXPECT_EQ(xiu8_strchrEx(text, "\xC3\xA8"), nullptr);
  // The continuation byte A9 is not a character of the text.
  EXPECT_EQ(xiu8_strchrEx(text, "\xA9"), nullptr);
  EXPECT_EQ(xiu8_strchrEx(text, "\xC3"), nullptr);  // cut short
  EXPECT_EQ(Status(), kOk_XIUA);
  EXPECT_EQ(xiu8_strchrEx("a\x80\xC3\xA9", "\xC3\xA9"), nullptr);
  EXPECT_EQ(Status(), kNotACharacter_XIUA);
}

TEST_F(Xiu8Test, StrpbrkAndStrspnCompareWholeCharacters) {
  const char *text = "\xC3\xA9\xC3\xA9x\xC3\xA8";
  *xiua_CurrentStatus() = 99;
  EXPECT_EQ(xiu8_strpbrk(text, "x\xC3\xA8"), text + 4);
  EXPECT_EQ(Status(), 99);  // a search that succeeds leaves the status word alone
  EXPECT_EQ(xiu8_strpbrk(text, "\xC3"), nullptr);  // a lone lead byte is not é
  EXPECT_EQ(xiu8_strpbrk(text, "y"), nullptr);

  // The counts are in bytes: two é make 4, and the whole text makes 7.
  EXPECT_EQ(xiu8_strspn(text, "\xC3\xA9"), 4);
  EXPECT_EQ(xiu8_strspn(text, "\xC3\xA9x\xC3\xA8"), 7);  // all of it
  EXPECT_EQ(xiu8_strspn(text, "x"), 0);
  EXPECT_EQ(Status(), kOk_XIUA);
}

TEST_F(Xiu8Test, BytesThatStartNoCharacterStopTheSearches) {
  const char text[] = "ab\x80" "c";
  EXPECT_EQ(xiu8_strpbrk(text, "c"), text + 2);
  EXPECT_EQ(Status(), kNotACharacter_XIUA);
  *xiua_CurrentStatus() = kOk_XIUA;
  EXPECT_EQ(xiu8_strpbrk(text, "\xBF"), text);  // the set holds a continuation byte
  EXPECT_EQ(Status(), kNotACharacter_XIUA);
  // The result is 0, not the 2 matching bytes before 0x80, and the status is set again.
  EXPECT_EQ(xiu8_strspn(text, "ab"), 0);
  EXPECT_EQ(Status(), kNotACharacter_XIUA);
}

// Collects the tokens of a copy of text: the text goes only to the first call, later calls pass
// null, and save carries the position between them.
std::vector<std::string> Tokens(std::string text, const char *delimiters) {
  std::vector<std::string> out;
  char *save = nullptr;
  for (char *t = xiu8_strtok_r(text.data(), delimiters, &save); t;
       t = xiu8_strtok_r(nullptr, delimiters, &save))
    out.emplace_back(t);
  return out;
}

// Runs of delimiters count as one, and leading or trailing delimiters yield no empty token.
TEST_F(Xiu8Test, StrtokRSplitsAtMultiByteDelimiters) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Tokens("a,,b", ","), (V{"a", "b"}));
  EXPECT_EQ(Tokens(",,,", ","), V{});
  EXPECT_EQ(Tokens("", ","), V{});
  EXPECT_EQ(Tokens("one\xE2\x80\xA2two\xE2\x80\xA2\xE2\x80\xA2three", "\xE2\x80\xA2"),
            (V{"one", "two", "three"}));
  // A delimiter is a whole character: é splits, its lead byte alone does not.
  EXPECT_EQ(Tokens("x\xC3\xA9y\xC3\xA8z", "\xC3\xA9"), (V{"x", "y\xC3\xA8z"}));
  EXPECT_EQ(Tokens("  lead and trail  ", " "), (V{"lead", "and", "trail"}));
}

// A null save pointer, or a null text with save still null, gives null; a byte that starts no
// character gives null with kNotACharacter_XIUA and leaves save null, though a token ab comes
// before it.
TEST_F(Xiu8Test, StrtokRErrorsAndNullSavePointer) {
  char text[] = "a,b";
  EXPECT_EQ(xiu8_strtok_r(text, ",", nullptr), nullptr);
  char *save = nullptr;
  EXPECT_EQ(xiu8_strtok_r(nullptr, ",", &save), nullptr);

  char bad[] = "ab\x80" "c,d";
  EXPECT_EQ(xiu8_strtok_r(bad, ",", &save), nullptr);
  EXPECT_EQ(Status(), kNotACharacter_XIUA);
  EXPECT_EQ(save, nullptr);
}

// Like strtok_r, but the position is kept between calls with no save argument, and ;; yields no
// empty token.
TEST_F(Xiu8Test, StrtokKeepsItsPositionInTheThreadBlock) {
  char text[] = "x;y;;z";
  EXPECT_STREQ(xiu8_strtok(text, ";"), "x");
  EXPECT_STREQ(xiu8_strtok(nullptr, ";"), "y");
  EXPECT_STREQ(xiu8_strtok(nullptr, ";"), "z");
  EXPECT_EQ(xiu8_strtok(nullptr, ";"), nullptr);
  char only[] = ";;;";
  EXPECT_EQ(xiu8_strtok(only, ";"), nullptr);
  // A text made only of delimiters yields no token and keeps all 3 bytes.
  EXPECT_EQ(xiu8_strspn(only, ";"), 3);
}

}  // namespace
