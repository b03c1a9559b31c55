// Trimming, clearing buffer tails, counting characters and justification.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "gs/gs.h"
#include "platform_fixture.h"

namespace {

using TrimTest = PlatformTest;

// Bit 1 of the mode trims the end and bit 2 the start; higher bits are ignored. Only ASCII white
// space counts, so bytes from 0x80 up stay.
TEST_F(TrimTest, TrimRemovesWhiteSpaceAtTheChosenEnds) {
  struct Case {
    const char *text;
    int32_t mode;
    const char *expected;
  };
  const Case cases[] = {
      {"  ab  ", 1, "  ab"},
      {"  ab  ", 2, "ab  "},
      {"  ab  ", 3, "ab"},
      {"  ab  ", 0, "  ab  "},
      {"  ab  ", 4, "  ab  "},  // bits above the two are ignored
      {"  ab  ", 7, "ab"},
      {"\t\r\n\v\fab \t", 3, "ab"},
      {"\xA0" "ab\xA0", 3, "\xA0" "ab\xA0"},  // 160 is not white space
      {" \xC3\xA9 ", 3, "\xC3\xA9"},
      {"   ", 1, ""},
      {"   ", 2, ""},
      {"   ", 3, ""},
      {"", 3, ""},
      {"a b", 3, "a b"},
      {"\x85x", 2, "\x85x"},  // no byte of 0x80 and above is white space
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("[") + c.text + "] mode " + std::to_string(c.mode));
    char buffer[32];
    // The buffer is filled with '#' first, so the string has to end at the terminator that strcpy
    // wrote.
    std::memset(buffer, '#', sizeof buffer);
    std::strcpy(buffer, c.text);
    TrimSpaceEx_GS(buffer, c.mode);
    EXPECT_STREQ(buffer, c.expected);
  }
}

TEST_F(TrimTest, TrailingWhiteSpaceIsOverwrittenWithZeros) {
  // Trailing blanks become zeros up to the old terminator; the bytes after it stay '#'.
  char buffer[8] = {'a', 'b', ' ', '\t', ' ', 0, '#', '#'};
  TrimSpaceEx_GS(buffer, 1);
  EXPECT_EQ(std::string(buffer, 8), std::string("ab\0\0\0\0##", 8));
}

TEST_F(TrimTest, LeadingTrimMovesTheTerminatorToo) {
  // The text and its terminator move to the front. Old bytes past the new terminator stay, so
  // "ab\0b\0" remains.
  char buffer[8] = {' ', ' ', 'a', 'b', 0, '#', '#', '#'};
  TrimSpaceEx_GS(buffer, 2);
  EXPECT_EQ(std::string(buffer, 8), std::string("ab\0b\0###", 8));
}

TEST_F(TrimTest, ZeroStringBuffClearsTheTail) {
  // Every byte after the first terminator, up to the given size, is set to zero.
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  std::memcpy(buffer, "abc", 4);
  ZeroStringBuff_GS(buffer, 16);
  EXPECT_EQ(std::string(buffer, 16), std::string("abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));

  char full[16];
  std::memcpy(full, "abcdefghijklmno", 16);  // text fills all but the terminator
  ZeroStringBuff_GS(full, 16);
  EXPECT_EQ(std::string(full, 16), std::string("abcdefghijklmno\0", 16));

  // With size 4 only the first four bytes are touched; the rest keep their 'x'.
  char partial[8] = {'a', 0, 'x', 'x', 'x', 'x', 'x', 'x'};
  ZeroStringBuff_GS(partial, 4);  // only within the given size
  EXPECT_EQ(std::string(partial, 8), std::string("a\0\0\0xxxx", 8));

  char empty[1] = {0};
  ZeroStringBuff_GS(empty, 1);
  EXPECT_EQ(empty[0], 0);
}

TEST_F(TrimTest, ZeroStringBuffLeavesAnUnterminatedBufferAlone) {
  // Without a terminator inside the size, no byte changes.
  char buffer[4] = {'a', 'b', 'c', 'd'};
  ZeroStringBuff_GS(buffer, 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST_F(TrimTest, CharacterCount) {
  // lCharlen_GS counts UTF-8 characters. A byte that cannot start a character stops the count, and
  // a last character cut short by the terminator still counts.
  struct Case {
    const char *text;
    int32_t expected;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9\xC3\xA8\xC3\xAA", 3},  // three two-byte characters
      {"abc\xC3\xA9", 4},
      {"\xE2\x82\xAC", 1},
      {"\xF0\x9F\x98\x80x", 2},
      {"\x80" "ab", 0},  // a byte that starts no character ends the count
      {"a\x80" "b", 1},
      {"a\xF5" "b", 1},
      {"a\xE2\x82", 2},  // a last character cut short by the terminator counts
  };
  for (const Case &c : cases) EXPECT_EQ(lCharlen_GS(c.text), c.expected) << c.text;
}

// The input text, the field width, the justification, the buffer size, the expected buffer and the
// expected result.
struct JustifyCase {
  const char *text;
  int32_t width;
  int16_t justification;
  int32_t size;
  const char *expected;
  int16_t result;
};

TEST_F(TrimTest, JustifyIntoAField) {
  // Justification 0 is left, 1 centred and 2 right; -1 only copies. Centred text starts at (width
  // - length) / 2: 3 characters in width 4 give 0, and 2 in width 5 give 1. Text that is too long
  // becomes stars placed like the text, with result 1, but a width of 1 or no justification gives
  // result 0.
  const JustifyCase cases[] = {
      {"abc", 6, 0, 16, "abc   ", 0},
      {"abc", 6, 1, 16, " abc  ", 0},
      {"abc", 6, 2, 16, "   abc", 0},
      {"abc", 6, -1, 16, "abc", 0},
      {"abc", 5, -1, 16, "abc", 0},  // no blanks without justification
      {"abc", 3, 0, 16, "abc", 0},
      {"abc", 3, 2, 16, "abc", 0},
      {"abc", 4, 1, 16, "abc ", 0},  // the offset truncates
      {"ab", 5, 1, 16, " ab  ", 0},
      {"", 3, 0, 16, "   ", 0},
      {"", 4, 1, 16, "    ", 0},
      // Too long: the mark.
      {"abc", 2, 0, 16, "**", 1},
      {"abc", 2, 1, 16, "**", 1},
      {"abc", 2, 2, 16, "**", 1},
      {"abc", 2, -1, 16, "**", 0},
      {"abc", 1, 0, 16, "*", 0},
      {"abc", 1, 2, 16, "*", 0},
      {"abc", 1, -1, 16, "*", 0},
      {"abcdef", 4, 2, 16, "  **", 1},
      {"abcdef", 5, 1, 16, " **  ", 1},
      {"abcdef", 4, -1, 16, "**", 0},
      // Characters place the text, bytes fill after it.
      {"\xC3\xA9", 3, 0, 16, "\xC3\xA9 ", 0},
      {"\xC3\xA9", 3, 2, 16, "  \xC3\xA9", 0},
      {"\xC3\xA9\xC3\xA9", 4, 1, 16, " \xC3\xA9\xC3\xA9", 0},
      {"\xC3\xA9\xC3\xA9", 2, -1, 16, "\xC3\xA9", 0},  // no justification cuts at w bytes
  };
  for (const JustifyCase &c : cases) {
    SCOPED_TRACE(std::string("[") + c.text + "] w " + std::to_string(c.width) + " j " +
                 std::to_string(c.justification));
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    // Blanks are counted in characters but the fill after the text in bytes. A two-byte character
    // in width 3 gets two blanks before it on the right, and one byte of fill on the left.
    EXPECT_EQ(sJustify_GS(c.text, buffer, c.size, c.width, c.justification), c.result);
    EXPECT_STREQ(buffer, c.expected);
  }
}

TEST_F(TrimTest, JustifiedFieldEndsWithATerminatorAtTheWidth) {
  // The terminator lands exactly at the width and the next byte is untouched, for every
  // justification.
  for (int16_t j = 0; j <= 2; ++j) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    sJustify_GS("abc", buffer, 16, 6, j);
    EXPECT_EQ(buffer[6], 0);
    EXPECT_EQ(buffer[7], '#');
  }
}

TEST_F(TrimTest, JustifyNeverWritesBeyondTheSize) {
  // The size bounds every write. When the field does not fit, only what fits is written plus a
  // terminator, and a two-byte character may be cut after its first byte.
  const JustifyCase cases[] = {
      {"abc", 6, 2, 4, "   ", 0},    // the field does not fit: blanks and a terminator
      {"abc", 6, 0, 4, "abc", 0},
      {"abc", 6, 1, 5, " abc", 0},
      {"abcdef", 4, 0, 3, "**", 1},
      {"abc", 5, -1, 3, "ab", 0},
      {"abc", 1, 0, 1, "", 0},
      {"\xC3\xA9", 3, 2, 4, "  \xC3", 0},  // the copy is cut at a byte
  };
  for (const JustifyCase &c : cases) {
    SCOPED_TRACE(std::string("[") + c.text + "] size " + std::to_string(c.size));
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(sJustify_GS(c.text, buffer, c.size, c.width, c.justification), c.result);
    EXPECT_STREQ(buffer, c.expected);
    // Bytes at and after the size must keep their '#'.
    for (size_t k = static_cast<size_t>(c.size); k < sizeof buffer; ++k) ASSERT_EQ(buffer[k], '#');
  }
  char untouched[4] = {'#', '#', '#', '#'};
  // With size 0 nothing is written, though the result still reports text that is too long.
  EXPECT_EQ(sJustify_GS("abc", untouched, 0, 2, 0), 1);
  EXPECT_EQ(sJustify_GS("abc", untouched, 0, 5, -1), 0);
  EXPECT_EQ(std::string(untouched, 4), "####");
  char wide[8];
  // With no justification the width is never used for padding, so INT32_MAX only copies the text.
  EXPECT_EQ(sJustify_GS("abc", wide, 8, INT32_MAX, -1), 0);
  EXPECT_STREQ(wide, "abc");
}

// Each null pointer, zero width or justification outside -1 to 2 ends the process with code 1.
TEST_F(TrimTest, BrokenArgumentsAreFatal) {
  char buffer[8] = "";
  EXPECT_EXIT(TrimSpaceEx_GS(nullptr, 3), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(ZeroStringBuff_GS(nullptr, 8), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(ZeroStringBuff_GS(buffer, 0), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(lCharlen_GS(nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sJustify_GS(nullptr, buffer, 8, 3, 0), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sJustify_GS("a", nullptr, 8, 3, 0), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sJustify_GS("a", buffer, 8, 0, 0), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sJustify_GS("a", buffer, 8, 3, 3), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sJustify_GS("a", buffer, 8, 3, -2), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
