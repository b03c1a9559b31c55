// Byte and ASCII case-insensitive comparison, the untraced bounded copy,
// printing to standard output, search and replace in place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "platform_fixture.h"

namespace {

using CompareTest = PlatformTest;

// Collapses a result to -1, 0 or 1, because the comparisons return the difference of the stopping
// bytes rather than a plain sign, as the test below shows.
int Sign(int v) { return (v > 0) - (v < 0); }

// ---------------------------------------------------------------- comparison

TEST_F(CompareTest, ByteAndCaseInsensitiveOrders) {
  struct Case {
    const char *a, *b;
    int bytewise;  // sign of strcmp_SYS
    int folded;    // sign of stricmp_SYS
  };
  // Folding goes towards lower case. "Zeta" against "alpha" is -1 byte-wise since 'Z' is 90 and
  // 'a' is 97, but +1 folded since 'z' is 122. Likewise "[" (91) sorts above "A" (65) byte-wise
  // but below it folded, since 'A' becomes 'a' (97).
  const Case cases[] = {
      {"", "", 0, 0},
      {"abc", "abc", 0, 0},
      {"ABC", "abc", -1, 0},
      {"abc", "abd", -1, -1},
      {"abc", "ab", 1, 1},
      {"ab", "abc", -1, -1},
      {"", "a", -1, -1},
      {"Zeta", "alpha", -1, 1},
      {"[", "a", -1, -1},   // '[' lies between the cases: folding moves 'A'..'Z' past it
      {"[", "A", 1, -1},
      // Bytes of 0x80 and above order before ASCII byte-wise, after it folded.
      {"\xC3\xA9", "a", -1, 1},
      {"a\xC3", "ab", -1, 1},
      {"\xC3\x89", "\xC3\xA9", -1, -1},  // non-ASCII letters do not fold
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(Sign(strcmp_SYS(c.a, c.b)), c.bytewise);
    EXPECT_EQ(Sign(stricmp_SYS(c.a, c.b)), c.folded);
    // A count of 100 is longer than every text here, so the bounded forms must agree with the
    // unbounded ones.
    EXPECT_EQ(Sign(strncmp_SYS(c.a, c.b, 100)), c.bytewise);
    EXPECT_EQ(Sign(strnicmp_SYS(c.a, c.b, 100)), c.folded);
  }
}

TEST_F(CompareTest, ResultIsTheDifferenceOfTheStoppingBytes) {
  // 0xC3 read as a signed char is -61, so the byte-wise result is -61 - 97 = -158. The folded form
  // reads it as 195 and gives 195 - 97 = 98.
  EXPECT_EQ(strcmp_SYS("\xC3", "a"), -61 - 97);  // read as signed chars
  EXPECT_EQ(stricmp_SYS("\xC3", "a"), 0xC3 - 'a');  // read as unsigned bytes
  EXPECT_EQ(strcmp_SYS("b", "a"), 1);
  EXPECT_EQ(stricmp_SYS("B", "a"), 1);
  // The terminator counts as the byte 0, so a longer text gives its next byte, here 97.
  EXPECT_EQ(strcmp_SYS("a", ""), 'a');
}

TEST_F(CompareTest, BoundedComparisonsStopAfterCountBytes) {
  struct Case {
    const char *a, *b;
    int32_t n;
    int bytewise, folded;
  };
  // With "ABcd" against "abCE" over 3 bytes, 'A' (65) is below 'a' (97) byte-wise, but folded both
  // prefixes are "abc", so the result is 0.
  const Case cases[] = {
      {"abcd", "abce", 3, 0, 0},
      {"abcd", "abce", 4, -1, -1},
      {"abcd", "xyz", 0, 0, 0},  // over 0 bytes everything is equal
      {"", "x", 0, 0, 0},
      {"ABcd", "abCE", 3, -1, 0},
      {"ab", "ab", 10, 0, 0},  // the terminator ends the walk before the count
      {"ab", "abc", 3, -1, -1},
      {"a", "b", 1, -1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b + " n " + std::to_string(c.n));
    EXPECT_EQ(Sign(strncmp_SYS(c.a, c.b, c.n)), c.bytewise);
    EXPECT_EQ(Sign(strnicmp_SYS(c.a, c.b, c.n)), c.folded);
  }
}

TEST_F(CompareTest, BoundedComparisonsReadNoFurtherThanTheCount) {
  // Neither array has a terminator, so the count of 3 is the only thing that keeps the walk inside
  // them.
  const char a[3] = {'a', 'b', 'c'};  // not terminated
  const char b[3] = {'a', 'B', 'c'};
  EXPECT_EQ(strncmp_SYS(a, a, 3), 0);
  EXPECT_EQ(strnicmp_SYS(a, b, 3), 0);
}

// A null text or a negative count ends the process with exit code 1 and writes "Assertion Failed"
// to standard error, where the death test matches it.
TEST_F(CompareTest, BrokenArgumentsAreFatal) {
  EXPECT_EXIT(strcmp_SYS(nullptr, "a"), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(stricmp_SYS("a", nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(strncmp_SYS("a", "b", -1), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(strnicmp_SYS(nullptr, "b", 1), testing::ExitedWithCode(1), "Assertion Failed");
}

TEST_F(CompareTest, NonAsciiTest) {
  struct Case {
    const char *text;
    int16_t expected;
  };
  // The result is 1 once any byte of 0x80 or above comes before the terminator. 0x7F still counts
  // as ASCII, and a null text gives 0.
  const Case cases[] = {
      {"", 0}, {"plain ASCII ~\x7F", 0}, {"caf\xC3\xA9", 1}, {"\x80", 1}, {"\xFF", 1}, {nullptr, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(bNonASCII_SYS(c.text), c.expected) << (c.text ? c.text : "null");
  // The 0xC3 sits after the terminator and must not be looked at.
  const char afterTerminator[] = {'a', 0, '\xC3', 0};
  EXPECT_EQ(bNonASCII_SYS(afterTerminator), 0);
}

// ---------------------------------------------------------------- untraced copy

TEST_F(CompareTest, UntracedCopyCutsAtTheSize) {
  struct Case {
    const char *source;
    int32_t size;
    const char *expected;  // null: the destination is untouched
  };
  // A size of n keeps at most n - 1 bytes plus the terminator, so size 4 gives "abc". A size of
  // zero or less writes nothing. The cut ignores multibyte sequences, so it can split "\xC3\xA9"
  // and keep only its first byte.
  const Case cases[] = {
      {"abcdef", 4, "abc"},   {"abcdef", 7, "abcdef"}, {"abcdef", 100, "abcdef"},
      {"abcdef", 1, ""},      {"abcdef", 0, nullptr},  {"abcdef", -5, nullptr},
      {"", 4, ""},            {"a\xC3\xA9", 3, "a\xC3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.source) + " size " + std::to_string(c.size));
    // The '#' fill and the final terminator let the check below tell which bytes the copy wrote,
    // while keeping every read bounded.
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    buffer[sizeof buffer - 1] = 0;
    strcpyNoTrace_SYS(buffer, c.source, c.size);
    if (c.expected) {
      EXPECT_STREQ(buffer, c.expected);
      size_t written = std::strlen(c.expected) + 1;
      // Bytes after the copied terminator must still be '#', so the copy writes no padding.
      for (size_t k = written; k < sizeof buffer - 1; ++k) ASSERT_EQ(buffer[k], '#');
    } else {
      EXPECT_EQ(buffer[0], '#');
    }
  }
}

TEST_F(CompareTest, UntracedCopyToleratesNullsAndOverlap) {
  // A null destination is ignored for any size. A null source writes an empty text.
  strcpyNoTrace_SYS(nullptr, "abc", 8);  // nothing happens
  strcpyNoTrace_SYS(nullptr, "abc", 0);
  char buffer[8] = "xyz";
  strcpyNoTrace_SYS(buffer, nullptr, 8);
  EXPECT_STREQ(buffer, "");
  std::strcpy(buffer, "abcdef");
  // The source starts inside the destination, and the copy must still give "cdef".
  strcpyNoTrace_SYS(buffer, buffer + 2, 8);
  EXPECT_STREQ(buffer, "cdef");
  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  strcpyNoTrace_SYS(buffer, unterminated, 5);  // reads at most size - 1 bytes
  EXPECT_STREQ(buffer, "abcd");
}

// ---------------------------------------------------------------- standard output

TEST_F(CompareTest, PrintWritesTheFormattedBytesToStandardOutput) {
  testing::internal::CaptureStdout();
  // The return value is the number of bytes written, compared against the captured output below.
  int32_t n = printf_GS("%s=%ld %I64d caf\xC3\xA9\n", "x", int32_t{-5}, int64_t{1} << 40);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "x=-5 1099511627776 caf\xC3\xA9\n");
  EXPECT_EQ(n, static_cast<int32_t>(out.size()));
}

TEST_F(CompareTest, PrintCutsAtFourThousandNinetyFiveBytes) {
  std::string exact(4096, 'y');
  std::string longer(5000, 'z');
  testing::internal::CaptureStdout();
  // A formatted text of 4096 bytes prints only 4095 bytes yet returns 4096. A 5000-byte text
  // prints 4095 bytes and returns -1.
  int32_t nExact = printf_GS("%s", exact.c_str());
  int32_t nLonger = printf_GS("%s", longer.c_str());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(nExact, 4096);
  EXPECT_EQ(nLonger, -1);
  EXPECT_EQ(out, std::string(4095, 'y') + std::string(4095, 'z'));
}

TEST_F(CompareTest, PrintOfNullFormatIsFatal) {
  EXPECT_EXIT(printf_GS(nullptr), testing::ExitedWithCode(1), "Assertion Failed");
}

// ---------------------------------------------------------------- search and replace

struct ReplaceCase {
  const char *text;
  int32_t size;
  const char *search;
  const char *replacement;
  const char *expected;
};

// Takes the replace routine as a pointer so that the exact and folded forms share the same buffer
// checks.
void RunReplace(const ReplaceCase &c, void (*replace)(char *, int32_t, const char *, const char *)) {
  SCOPED_TRACE(std::string(c.text) + " [" + c.search + "->" + c.replacement + "] size " +
               std::to_string(c.size));
  // The buffer is '#' outside the copied text, and a snapshot is taken before the call, so the
  // loop below can spot any write at or past the size.
  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  std::strcpy(buffer, c.text);
  std::vector<char> before(buffer, buffer + sizeof buffer);
  replace(buffer, c.size, c.search, c.replacement);
  EXPECT_STREQ(buffer, c.expected);
  // Nothing at or beyond the size is written.
  for (size_t k = static_cast<size_t>(c.size); k < sizeof buffer; ++k) ASSERT_EQ(buffer[k], before[k]);
}

TEST_F(CompareTest, ReplaceInPlace) {
  // A replacement has to fit with its terminator below the size. "ab" with "a" -> "cc" gives
  // "ccb", which needs 4 bytes, so a size of 3 leaves the text as it was. Occurrences are found
  // left to right without overlap, so "aaaa" with "aa" -> "a" gives "aa".
  const ReplaceCase cases[] = {
      {"aaa", 10, "a", "xy", "xyxyxy"},
      {"aaa", 6, "a", "xy", "xyxya"},  // the third would need 6 bytes and the terminator
      {"aaa", 7, "a", "xy", "xyxyxy"},
      {"aaaa", 10, "aa", "a", "aa"},   // non-overlapping occurrences
      {"aaa", 10, "aa", "b", "ba"},
      {"abc", 10, "", "x", "abc"},     // empty search text
      {"abcabc", 10, "b", "", "acac"},
      {"abab", 10, "ab", "abab", "abababab"},  // a replacement is never searched again
      {"a.b.c", 10, ".", "..", "a..b..c"},
      {"xyz", 10, "q", "r", "xyz"},
      {"aXa", 10, "x", "y", "aXa"},  // case matters
      {"ab", 3, "a", "c", "cb"},     // same length always fits
      {"ab", 3, "a", "cc", "ab"},    // would reach the size
      {"ab", 4, "a", "cc", "ccb"},
      {"abcd", 10, "abcd", "", ""},
      {"", 10, "a", "b", ""},
      {"caf\xC3\xA9", 10, "\xC3\xA9", "e", "cafe"},
  };
  for (const ReplaceCase &c : cases) RunReplace(c, strrpl_GS);
}

TEST_F(CompareTest, ReplaceIgnoringCase) {
  // '[' is 0x5B and '{' is 0x7B, the same 0x20 apart as the cases of a letter, yet only 'A'..'Z'
  // fold, so they do not match.
  const ReplaceCase cases[] = {
      {"abcabc", 10, "ABC", "x", "xx"},
      {"aBcAbC", 10, "abc", "Q", "QQ"},
      {"abc", 10, "", "x", "abc"},
      {"aXa", 10, "x", "yy", "ayya"},
      {"aaa", 6, "A", "xy", "xyxya"},
      {"\xC3\xA9t\xC3\xA9", 10, "\xC3\x89", "E", "\xC3\xA9t\xC3\xA9"},  // no folding beyond ASCII
      {"[x[", 10, "{", "-", "[x["},
  };
  for (const ReplaceCase &c : cases) RunReplace(c, strirpl_GS);
}

TEST_F(CompareTest, ReplaceLeavesBrokenCallsAlone) {
  char buffer[8] = "abc";
  // A null text, search or replacement, or a size of zero or less, leaves the buffer unchanged.
  strrpl_GS(buffer, 8, nullptr, "x");
  strrpl_GS(buffer, 8, "a", nullptr);
  strrpl_GS(nullptr, 8, "a", "b");
  strirpl_GS(buffer, 0, "a", "b");
  strirpl_GS(buffer, -1, "a", "b");
  EXPECT_STREQ(buffer, "abc");
  // No terminator within the size: the buffer is not a text and stays as it is.
  char unterminated[4] = {'a', 'a', 'a', 'a'};
  strrpl_GS(unterminated, 4, "a", "b");
  strirpl_GS(unterminated, 4, "A", "b");
  EXPECT_EQ(std::string(unterminated, 4), "aaaa");
}

TEST_F(CompareTest, ReplaceHandlesTextsBeyondSixteenBitLengths) {
  // 40000 'a' become 80000 'b' plus a terminator, which is 80001 bytes. That is past the 65535 a
  // 16-bit length can hold, and the last of the 80002 bytes must stay '#'.
  std::vector<char> buffer(80002, '#');
  std::memset(buffer.data(), 'a', 40000);
  buffer[40000] = 0;
  strrpl_GS(buffer.data(), static_cast<int32_t>(buffer.size()), "a", "bb");
  EXPECT_EQ(std::strlen(buffer.data()), 80000u);
  EXPECT_EQ(std::string(buffer.data()), std::string(80000, 'b'));
  EXPECT_EQ(buffer[80001], '#');
}

TEST_F(CompareTest, CaseInsensitiveSearch) {
  struct Case {
    const char *text, *search;
    int offset;  // -1: no match
  };
  // The offset is where the returned pointer lands in the text. An empty search matches at offset
  // 0, even in an empty text. A search longer than the text never matches.
  const Case cases[] = {
      {"aBc", "bC", 1},       {"abc", "abcd", -1},     {"abc", "", 0},
      {"", "", 0},            {"", "a", -1},           {"xxABCxx", "abc", 2},
      {"aaab", "AAB", 1},     {"abc", "ABC", 0},       {"abcab", "B", 1},
      {"ab\xC3\xA9", "\xC3\x89", -1}, {"ab\xC3\xA9", "B\xC3\xA9", 1}, {"[", "{", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.search);
    const char *found = stristr_GS(c.text, c.search);
    if (c.offset < 0)
      EXPECT_EQ(found, nullptr);
    else
      EXPECT_EQ(found, c.text + c.offset);
  }
  // The cast gives the null text a definite const type, so the const form of the search is the one
  // called.
  EXPECT_EQ(stristr_GS(static_cast<const char *>(nullptr), "a"), nullptr);
  EXPECT_EQ(stristr_GS("a", nullptr), nullptr);
  // A writable text gives back a writable pointer, so the match can be changed in place through
  // it.
  char editable[] = "xyZ";
  char *at = stristr_GS(editable, "z");
  ASSERT_NE(at, nullptr);
  *at = 'w';
  EXPECT_STREQ(editable, "xyw");
}

}  // namespace
