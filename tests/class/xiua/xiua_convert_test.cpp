// UTF-8, UTF-16 and UTF-32 conversions of the exported helpers: truncation,
// terminators, statuses and surrogates.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform_fixture.h"
#include "xiua/xiua.h"

namespace {

using XiuaConvertTest = PlatformTest;

// Fill byte for every destination in these tests; a position that still holds it after a call was
// never written by the conversion.
constexpr char kSentinel = '\x5A';

// Reads the status that the last conversion left behind, through the pointer xiua_CurrentStatus
// returns; each check therefore comes right after the call it belongs to, before any other
// conversion replaces it.
int32_t Status() { return *xiua_CurrentStatus(); }

// Turns bytes into upper-case hex pairs separated by blanks, so that a failed EXPECT_EQ shows
// readable bytes: "\xC3\xA9" becomes "C3 A9", and an empty input gives an empty string.
std::string Hex(const std::string &bytes) {
  static const char *digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// ---------------------------------------------------------------- UTF-16 to UTF-8
struct ToUtf8Case {
  const char *name;
  std::u16string source;  // the terminator is added behind it
  // Source units to convert, or -1 to read up to the terminator; in "pair split by the length" a
  // count of 1 takes only the high surrogate, which is then converted alone as a lone surrogate.
  int32_t length;
  // Destination size in bytes; when it is zero or negative, the loop passes a null destination, so
  // the call must fail without touching memory.
  int32_t size;
  // Expected return value: the bytes written, without the terminator; in this table every
  // kTooSmall_XIUA case returns 0 even when bytes were already written, as in "two ascii into 2".
  int32_t result;
  int32_t status;
  std::string written;  // bytes that must stand at the start of the destination
  bool terminated;      // a zero byte follows them
};

TEST_F(XiuaConvertTest, Utf16ToUtf8Table) {
  const std::vector<ToUtf8Case> cases = {
      {"two ascii into 3", u"ab", -1, 3, 2, kOk_XIUA, "ab", true},
      {"two ascii into 2: full before the terminator", u"ab", -1, 2, 0, kTooSmall_XIUA, "ab", false},
      {"two ascii counted into 2: no room for terminator", u"ab", 2, 2, 2, kNoTerminator_XIUA, "ab", false},
      {"e-acute into 1", u"\u00e9", -1, 1, 0, kTooSmall_XIUA, "", false},
      {"e-acute into 3", u"\u00e9", -1, 3, 2, kOk_XIUA, "\xC3\xA9", true},
      {"e-acute counted into 2", u"\u00e9", 1, 2, 2, kNoTerminator_XIUA, "\xC3\xA9", false},
      {"character cut: nothing of it written", u"a\u20ac", -1, 3, 0, kTooSmall_XIUA, "a", false},
      {"one-two-three byte limits", u"\u007f\u0080\u07ff\u0800\uffff", -1, 16, 11, kOk_XIUA,
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", true},
      {"surrogate pair", u"\U0001F600", -1, 5, 4, kOk_XIUA, "\xF0\x9F\x98\x80", true},
      {"surrogate pair exactly", u"\U0001F600", 2, 4, 4, kNoTerminator_XIUA, "\xF0\x9F\x98\x80", false},
      {"surrogate pair too big", u"\U0001F600", -1, 3, 0, kTooSmall_XIUA, "", false},
      {"last character U+10FFFF", u"\U0010FFFF", -1, 5, 4, kOk_XIUA, "\xF4\x8F\xBF\xBF", true},
      {"lone high surrogate", std::u16string{0xD800, u'a'}, -1, 8, 4, kOk_XIUA, "\xED\xA0\x80" "a", true},
      {"lone low surrogate", std::u16string{0xDC00}, -1, 8, 3, kOk_XIUA, "\xED\xB0\x80", true},
      {"pair split by the length", std::u16string{0xD83D, 0xDE00}, 1, 8, 3, kOk_XIUA, "\xED\xA0\xBD", true},
      {"zero inside a counted source", std::u16string{u'a', 0, u'b'}, 3, 8, 3, kOk_XIUA,
       std::string("a\0b", 3), true},
      {"empty into 1", u"", -1, 1, 0, kOk_XIUA, "", true},
      {"empty into 0", u"", -1, 0, 0, kTooSmall_XIUA, "", false},
      {"negative size", u"a", -1, -5, 0, kTooSmall_XIUA, "", false},
  };
  for (const ToUtf8Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string source = c.source;
    // 32 bytes is more than any size in the table, whose largest is 16, so a write past the given
    // size lands on sentinel bytes inside the string rather than outside it.
    std::string out(32, kSentinel);
    // c_str supplies the terminator that a length of -1 reads up to; rows with a length stop
    // earlier, which is how a zero inside the source gets converted.
    int32_t r = xiua_UTF16toUTF8(c.size > 0 ? out.data() : nullptr, c.size, source.c_str(), c.length);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(Status(), c.status);
    // Only the first written.size() bytes are compared; bytes after them are checked separately
    // below, by the terminator or by the sentinel loop.
    EXPECT_EQ(Hex(out.substr(0, c.written.size())), Hex(c.written));
    size_t after = c.written.size();
    if (c.terminated) {
      // The terminator must follow the written bytes directly; for a row such as "two ascii into
      // 3" this is out[2].
      EXPECT_EQ(out[after], 0);
    } else if (c.size > 0) {
      // Nothing is written at or past the size.
      for (size_t i = static_cast<size_t>(c.size); i < out.size(); ++i) ASSERT_EQ(out[i], kSentinel) << i;
    }
  }
}

// Unlike the UTF-16 form in the table above, this form returns the bytes it actually wrote even
// when it stops with kTooSmall_XIUA.
TEST_F(XiuaConvertTest, Utf32ToUtf8CountsWhatWasWrittenEvenWhenCut) {
  std::u32string source = U"a\u00e9\U0001F600";
  char out[16];
  // 'a' takes 1 byte, e-acute 2 bytes and U+1F600 4 bytes, giving 7 bytes plus a terminator in 16.
  EXPECT_EQ(xiua_UTF32toUTF8(out, sizeof out, source.c_str(), -1), 7);
  EXPECT_EQ(Status(), kOk_XIUA);
  EXPECT_EQ(Hex(std::string(out)), Hex("a\xC3\xA9\xF0\x9F\x98\x80"));

  // With 4 bytes, 'a' and e-acute fill 3 of them; the 4-byte character does not fit in the 1 byte
  // left, so nothing of it is written and the return is 3.
  EXPECT_EQ(xiua_UTF32toUTF8(out, 4, source.c_str(), -1), 3);
  EXPECT_EQ(Status(), kTooSmall_XIUA);
  EXPECT_EQ(Hex(std::string(out, 3)), Hex("a\xC3\xA9"));

  // Three counted bytes fill a destination of 3 exactly, so the whole text converts but no
  // terminator fits.
  EXPECT_EQ(xiua_UTF32toUTF8(out, 3, U"abc", 3), 3);
  EXPECT_EQ(Status(), kNoTerminator_XIUA);

  // UTF-32 values are written as they are, surrogates and values beyond
  // U+10FFFF included.
  const char32_t odd[] = {0xD800, 0x110000, 0};
  // 0xD800 takes 3 bytes and 0x110000 takes 4 bytes (F4 90 80 80), 7 in all.
  EXPECT_EQ(xiua_UTF32toUTF8(out, sizeof out, odd, -1), 7);
  EXPECT_EQ(Status(), kOk_XIUA);
  EXPECT_EQ(Hex(std::string(out)), Hex("\xED\xA0\x80\xF4\x90\x80\x80"));
}

// ---------------------------------------------------------------- UTF-8 to UTF-16
struct ToUtf16Case {
  const char *name;
  std::string source;  // the terminator is added behind it
  // A value of -1 or 0 means no limit, as the rows "character limit 0 is no limit" and the default
  // -1 show; a positive value stops after that many characters.
  int32_t limit;       // character limit of the Ex form
  // Source bytes to read, or -1 to read up to the terminator; a count that ends inside a character
  // gives kTooSmall_XIUA and not kIllegalSequence_XIUA.
  int32_t length;
  // Destination size in UTF-16 units, so a character above U+FFFF needs 2 of them.
  int32_t size;
  // Counts characters, not units: "four-byte character is one character" returns 1 while writing
  // two units. Every failing row returns 0, even when a prefix was written.
  int32_t result;  // characters
  int32_t status;
  std::u16string written;
  bool terminated;
};

// Each row makes one call of xiua_UTF8toUTF16Ex. For example, in "sequence cut by the length" a
// count of 2 ends after the lead byte C3, so "a" is written and the call gives kTooSmall_XIUA; the
// same byte cut by the terminator instead gives kIllegalSequence_XIUA.
TEST_F(XiuaConvertTest, Utf8ToUtf16Table) {
  const std::vector<ToUtf16Case> cases = {
      {"three ascii into 4", "abc", -1, -1, 4, 3, kOk_XIUA, u"abc", true},
      {"three ascii into 3: full before the terminator", "abc", -1, -1, 3, 0, kTooSmall_XIUA, u"abc", false},
      {"three ascii counted into 3", "abc", -1, 3, 3, 3, kNoTerminator_XIUA, u"abc", false},
      {"four-byte character is one character", "\xF0\x9F\x98\x80", -1, -1, 3, 1, kOk_XIUA, u"\U0001F600",
       true},
      {"pair exactly", "\xF0\x9F\x98\x80", -1, 4, 2, 1, kNoTerminator_XIUA, u"\U0001F600", false},
      {"pair does not fit", "\xF0\x9F\x98\x80", -1, -1, 1, 0, kTooSmall_XIUA, u"", false},
      {"boundaries", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", -1, -1, 16, 6, kOk_XIUA,
       u"\u007f\u0080\u07ff\u0800\uffff\U0010FFFF", true},
      {"noncharacter converts", "\xEF\xBF\xBE", -1, -1, 4, 1, kOk_XIUA, u"\ufffe", true},
      {"sequence cut by the terminator", "a\xC3", -1, -1, 8, 0, kIllegalSequence_XIUA, u"a", false},
      {"sequence cut by the length", "a\xC3\xA9", -1, 2, 8, 0, kTooSmall_XIUA, u"a", false},
      {"continuation byte as lead", "a\x80", -1, -1, 8, 0, kIllegalSequence_XIUA, u"a", false},
      {"byte F5", "\xF5\x80\x80\x80", -1, -1, 8, 0, kIllegalSequence_XIUA, u"", false},
      {"byte FF", "\xFF", -1, -1, 8, 0, kIllegalSequence_XIUA, u"", false},
      {"missing continuation", "\xC3\x41", -1, -1, 8, 0, kIllegalSequence_XIUA, u"", false},
      {"overlong two bytes", "\xC0\xAF", -1, -1, 8, 0, kIllegalSequence_XIUA, u"", false},
      {"overlong C1", "\xC1\xBF", -1, -1, 8, 0, kIllegalSequence_XIUA, u"", false},
      {"overlong three bytes", "\xE0\x80\xAF", -1, -1, 8, 0, kIllegalSequence_XIUA, u"", false},
      {"overlong four bytes", "\xF0\x80\x80\xAF", -1, -1, 8, 0, kIllegalSequence_XIUA, u"", false},
      {"encoded surrogate", "\xED\xA0\x80", -1, -1, 8, 0, kIllegalSequence_XIUA, u"", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", -1, -1, 8, 0, kIllegalSequence_XIUA, u"", false},
      {"zero inside a counted source", std::string("a\0b", 3), -1, 3, 8, 3, kOk_XIUA,
       std::u16string{u'a', 0, u'b'}, true},
      {"character limit", "abcd", 2, -1, 8, 2, kOk_XIUA, u"ab", true},
      {"character limit 0 is no limit", "abcd", 0, -1, 8, 4, kOk_XIUA, u"abcd", true},
      {"limit with a counted source", "a\xF0\x9F\x98\x80z", 2, 6, 8, 2, kOk_XIUA, u"a\U0001F600", true},
      {"empty", "", -1, -1, 1, 0, kOk_XIUA, u"", true},
      {"empty into 0", "", -1, -1, 0, 0, kTooSmall_XIUA, u"", false},
  };
  for (const ToUtf16Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Filled with the same sentinel value in every unit; 32 units is more than any size in the
    // table.
    std::u16string out(32, u'\x5A5A');
    int32_t r = xiua_UTF8toUTF16Ex(c.size > 0 ? out.data() : nullptr, c.size, c.source.c_str(), c.limit,
                                   c.length);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(Status(), c.status);
    // In the failing rows, written holds the units converted before the fault, so the check also
    // shows that the prefix stays in the destination.
    EXPECT_EQ(out.substr(0, c.written.size()), c.written);
    if (c.terminated) {
      EXPECT_EQ(out[c.written.size()], 0);
    }
    // Unlike the UTF-8 table, this check also runs for terminated rows, so a write past the size
    // is caught in every row with a positive size.
    if (c.size > 0) {
      for (size_t i = static_cast<size_t>(c.size); i < out.size(); ++i) ASSERT_EQ(out[i], u'\x5A5A') << i;
    }
  }
}

// Counted texts of every length up to a few wide blocks, at every offset
// from a cache line, all ASCII or with one two-byte character somewhere,
// into exact, roomy and short destinations, with and without a character
// limit.  The conversion must stop where the room, the limit or the
// character stops it, and write nothing beyond the size it was given.
TEST_F(XiuaConvertTest, CountedAsciiRunsAtEveryLengthAndOffset) {
  // Aligning to 64 bytes makes offset the distance of the text from the start of a cache line; the
  // extra 64 bytes leave room for the largest offset plus 200 bytes and the 'X' behind them.
  alignas(64) char source[256 + 64];
  // The 8 extra units let the destination start up to 3 units in and still have room for the
  // largest size, characters + 40.
  alignas(64) char16_t out[256 + 64 + 8];
  const int32_t kNone = -1;
  for (int32_t length = 0; length <= 200; ++length) {
    for (int32_t offset : {0, 1, 7, 15, 31, 33, 63}) {
      // Where the two-byte e-acute starts: nowhere, at the start, in the middle, or ending on the
      // last byte.
      for (int32_t other : {kNone, 0, length / 2, length - 2}) {
        // Skips the positions where the two bytes would not both fit; for length 1 and other 0, 0
        // + 2 > 1, so the case is skipped, and for length below 2, length - 2 is negative.
        if (other != kNone && (other < 0 || other + 2 > length)) continue;
        char *text = source + offset;
        // Printable ASCII from '!' up to 89 above it, shifted by the offset, so that each offset
        // gives different bytes.
        for (int32_t i = 0; i < length; ++i) text[i] = static_cast<char>('!' + (i * 7 + offset) % 90);
        if (other != kNone) {
          text[other] = '\xC3';
          text[other + 1] = '\xA9';
        }
        // The byte after the counted text is neither a terminator nor part of the text, so a
        // conversion that read past the length would add a character and fail the comparison.
        text[length] = 'X';  // never read
        // What every unit converts to, and the characters in the text.
        std::u16string expected;
        // Builds the expected units: e-acute gives one unit for its two bytes, so i skips the
        // second byte, and every other byte gives a unit of the same value.
        for (int32_t i = 0; i < length; ++i) {
          if (i == other) {
            expected += u'\u00e9';
            ++i;
          } else {
            expected += static_cast<char16_t>(text[i]);
          }
        }
        const auto characters = static_cast<int32_t>(expected.size());
        // Room for the terminator, exactly the characters, too few, and far more than needed; for
        // an empty text all four sizes are 0 or 40.
        for (int32_t size : {characters + 1, characters, characters / 2, characters + 40}) {
          // characters / 3 is 0 when there are fewer than 3 characters, which the table shows
          // means no limit, just like -1.
          for (int32_t limit : {-1, characters / 3}) {
            SCOPED_TRACE(testing::Message() << "length " << length << " offset " << offset << " other " << other
                                            << " size " << size << " limit " << limit);
            // The destination starts 0 to 3 units in, so its alignment varies with the offset; the
            // units before it are checked below to stay untouched.
            char16_t *to = out + (offset & 3);
            std::fill(std::begin(out), std::end(out), u'\x5A5A');
            const int32_t r = xiua_UTF8toUTF16Ex(to, size, text, limit, length);
            // The expected outcome: a positive limit caps the characters, and the size then
            // decides. For example, with 10 characters, a limit of 3 and a size of 5, taken is 3
            // and the call ends with kOk_XIUA and a terminator at to[3]; with no limit and a size
            // of 5, taken becomes 5 and the status is kTooSmall_XIUA. A size that equals a limited
            // count also gives kNoTerminator_XIUA.
            int32_t taken = characters, status = kOk_XIUA;
            if (limit > 0 && limit < taken) taken = limit;
            if (size < taken) {
              taken = size;
              status = kTooSmall_XIUA;
            } else if (size == taken) {
              status = kNoTerminator_XIUA;
            }
            ASSERT_EQ(Status(), status);
            // Every character here is one unit, so taken is also the number of units written. On
            // kTooSmall_XIUA the call returns 0, while on kNoTerminator_XIUA it still returns the
            // count, as the table rows show.
            ASSERT_EQ(r, status > 0 ? 0 : taken);
            // Even on kTooSmall_XIUA, the first taken units must already be in place.
            ASSERT_EQ(std::u16string(to, static_cast<size_t>(taken)), expected.substr(0, static_cast<size_t>(taken)));
            if (status == kOk_XIUA) {
              ASSERT_EQ(to[taken], 0);
            }
            // Nothing may be written at to + size or beyond it, up to the end of the buffer.
            for (char16_t *c = to + size; c < std::end(out); ++c) ASSERT_EQ(*c, u'\x5A5A') << c - to;
            // The units before the shifted start must not be written either.
            for (char16_t *c = out; c < to; ++c) ASSERT_EQ(*c, u'\x5A5A');
          }
        }
      }
    }
  }
}

TEST_F(XiuaConvertTest, TerminatedSourceIsNeverReadPastItsTerminator) {
  // A character limit with a terminated source still stops at the zero byte:
  // the bytes behind it are not part of the text.
  const char text[] = "ab\0cd";
  char16_t out[8];
  // The limit of 5 would allow all five bytes, but a length of -1 makes the zero byte the end, so
  // the call returns 2.
  EXPECT_EQ(xiua_UTF8toUTF16Ex(out, 8, text, 5, -1), 2);
  EXPECT_EQ(std::u16string(out), u"ab");
  char32_t out32[8];
  EXPECT_EQ(xiua_UTF8toUTF32Ex(out32, 8, text, 5, -1), 2);
  EXPECT_EQ(std::u32string(out32), U"ab");
}

// The forms without Ex take no limit and convert the whole text; the return counts characters, so
// e-acute counts as 1 and U+1F600 as 1 in UTF-32.
TEST_F(XiuaConvertTest, PlainFormsHaveNoCharacterLimit) {
  char16_t out[8];
  EXPECT_EQ(xiua_UTF8toUTF16(out, 8, "a\xC3\xA9", -1), 2);
  EXPECT_EQ(std::u16string(out), u"a\u00e9");
  char32_t out32[8];
  EXPECT_EQ(xiua_UTF8toUTF32(out32, 8, "a\xC3\xA9\xF0\x9F\x98\x80", -1), 3);
  EXPECT_EQ(std::u32string(out32), U"a\u00e9\U0001F600");
}

// Unlike the UTF-8 to UTF-16 form, this one returns the characters converted before a failure
// instead of 0.
TEST_F(XiuaConvertTest, Utf8ToUtf32CountsWhatWasConvertedEvenOnFailure) {
  char32_t out[8];
  // Two characters fill the 2 slots, and 'c' has no room, so the call gives kTooSmall_XIUA with 2
  // converted.
  EXPECT_EQ(xiua_UTF8toUTF32(out, 2, "abc", -1), 2);
  EXPECT_EQ(Status(), kTooSmall_XIUA);
  // 'a' and 'b' convert, then the continuation byte 80 cannot start a character.
  EXPECT_EQ(xiua_UTF8toUTF32(out, 8, "ab\x80", -1), 2);
  EXPECT_EQ(Status(), kIllegalSequence_XIUA);
  // A limit reached before the end of the text is not a failure: the call gives kOk_XIUA and
  // writes a terminator, so the result compares as a terminated string.
  EXPECT_EQ(xiua_UTF8toUTF32Ex(out, 8, "abcdef", 3, -1), 3);
  EXPECT_EQ(Status(), kOk_XIUA);
  EXPECT_EQ(std::u32string(out), U"abc");
  // Two counted characters fill both slots, so everything converts but no terminator fits.
  EXPECT_EQ(xiua_UTF8toUTF32(out, 2, "ab", 2), 2);
  EXPECT_EQ(Status(), kNoTerminator_XIUA);
  // F4 90 would encode a value above U+10FFFF, so nothing converts.
  EXPECT_EQ(xiua_UTF8toUTF32(out, 8, "\xF4\x90\x80\x80", -1), 0);
  EXPECT_EQ(Status(), kIllegalSequence_XIUA);
}

// The internal form returns characters and reports UTF-16 units through its last argument: 'a' and
// U+1F600 are 2 characters but 3 units.
TEST_F(XiuaConvertTest, UnitsOfTheInternalFormCountSurrogatePairsTwice) {
  char16_t out[8];
  int32_t units = -1;
  EXPECT_EQ(lUTF8toUTF16UnitsXIUA(out, 8, "a\xF0\x9F\x98\x80", -1, &units), 2);
  EXPECT_EQ(units, 3);
  // A lone lead byte at the terminator is illegal and gives 0.
  EXPECT_EQ(lUTF8toUTF16UnitsXIUA(out, 8, "\xC3", -1, &units), 0);
  EXPECT_EQ(Status(), kIllegalSequence_XIUA);
}

// ---------------------------------------------------------------- lead bytes
TEST(XiuaLeadTable, GivesTheSequenceLengthOfEveryByte) {
  struct Range {
    int first, last, length;
  };
  // The length each byte announces as a lead: 0 for continuation bytes and -1 for bytes that never
  // start a sequence. C0 and C1 still map to 2; their overlong forms are rejected by the
  // conversion itself, as the UTF-16 table shows.
  const Range ranges[] = {{0x00, 0x7F, 1}, {0x80, 0xBF, 0}, {0xC0, 0xDF, 2},
                          {0xE0, 0xEF, 3}, {0xF0, 0xF4, 4}, {0xF5, 0xFF, -1}};
  for (const Range &r : ranges) {
    for (int b = r.first; b <= r.last; ++b) EXPECT_EQ(kUTF8Lead_XIUA[b], r.length) << std::hex << b;
  }
}

// ---------------------------------------------------------------- ASCII only
TEST(XiuaAscii, BytesAboveAsciiBecomeBlanks) {
  char16_t wide[16];
  // Each byte above ASCII becomes one blank, so the two bytes of e-acute give two blanks, and the
  // return counts the 4 units written.
  EXPECT_EQ(xiux_strToUChars(wide, "a\xC3\xA9z"), 4);
  EXPECT_EQ(std::u16string(wide), u"a  z");
  EXPECT_EQ(xiux_strToUChars(wide, ""), 0);
  EXPECT_EQ(wide[0], 0);

  char narrow[16];
  // Each unit above ASCII becomes one blank, so the surrogate pair of U+1F600 gives two: 'a', 1, 2
  // and 'b' make 5.
  EXPECT_EQ(xiux_UCharsToNstr(narrow, u"a\u00e9\U0001F600b", 16), 5);
  EXPECT_EQ(std::string(narrow), "a   b");
}

TEST(XiuaAscii, BoundedFormsCutAtNMinusOneAndSayWhenTheyCut) {
  struct Case {
    const char *source;
    int32_t n;
    int32_t result;
    const char *copied;
  };
  // When the source fits, the result is its length; when it is cut, the result is n, and n - 1
  // characters are copied: "abcdef" with n 4 copies "abc" and returns 4, and "a" with n 1 copies
  // nothing and returns 1. A null copied marks n 0.
  const Case cases[] = {
      {"abcdef", 4, 4, "abc"}, {"abc", 4, 3, "abc"}, {"ab", 4, 2, "ab"},
      {"a", 1, 1, ""},         {"", 1, 0, ""},       {"abc", 0, 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.source) + " n=" + std::to_string(c.n));
    // Filled with '#' and left without a terminator, so the checks below see whether the call
    // wrote one.
    char16_t wide[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
    EXPECT_EQ(xiux_strToNUChars(wide, c.source, c.n), c.result);
    // The same ASCII text widened byte by byte, for the opposite direction with the same n and the
    // same expected result.
    std::u16string source16(c.source, c.source + std::char_traits<char>::length(c.source));
    char narrow[8] = "#######";
    // The narrow destination holds seven '#' and a terminator, enough for the largest copy of
    // three characters.
    EXPECT_EQ(xiux_UCharsToNstr(narrow, source16.c_str(), c.n), c.result);
    if (c.copied) {
      std::string copied = c.copied;
      EXPECT_EQ(std::string(narrow), copied);
      EXPECT_EQ(std::u16string(wide), std::u16string(copied.begin(), copied.end()));
    } else {
      EXPECT_EQ(wide[0], u'#');  // n below 1 writes nothing
      EXPECT_EQ(narrow[0], '#');
    }
  }
}

}  // namespace
