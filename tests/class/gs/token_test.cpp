// Tokenizers, comma splitters, CSV lines and stripping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gs/gs.h"
#include "platform_fixture.h"

namespace {

using TokenTest = PlatformTest;
using TokenDeathTest = PlatformTest;

// Tokens of a text as strings; null entries as "<null>".
std::vector<std::string> Strings(char **tokens, int n) {
  // Turns the first n tokens into strings, writing null slots as "<null>" so the CommaString_GS
  // results can be compared.
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(tokens[i] ? tokens[i] : "<null>");
  return out;
}
using V = std::vector<std::string>;

TEST_F(TokenTest, Tokenize) {
  // Each case gives the text, the number of token slots and the expected tokens. Spaces and tabs
  // trim and split tokens, commas split and may leave empty tokens, quoted parts drop their
  // quotes, and a doubled quote inside quotes becomes one quote. Backslashes stay in the token,
  // and the capacity cuts the token count.
  const struct {
    std::string text;
    int16_t capacity;
    V tokens;
  } cases[] = {
      {"a , b", 8, {"a", "b"}},
      {"a,,b", 8, {"a", "", "b"}},
      {"a b", 8, {"a", "b"}},
      {"a,", 8, {"a", ""}},
      {"a  ", 8, {"a"}},
      {"", 8, {""}},
      {",a", 8, {"", "a"}},
      {"\"x,y\"", 8, {"x,y"}},
      {"\"say \"\"hi\"\"\"", 8, {"say \"hi\""}},
      {"\"\"", 8, {"\""}},
      {"a\\,b", 8, {"a\\,b"}},
      {"a \"b c\" d", 8, {"a", "b c", "d"}},
      {"'q, r'", 8, {"q, r"}},
      {"\"a\\\"b\"", 8, {"a\\\"b"}},
      {"a,b,c", 2, {"a", "b"}},
      {"a,b,c", 1, {"a"}},
      // Ordinary runs moved down behind dropped quotes.
      {"x\"y z\"tail more", 8, {"xy ztail", "more"}},
      {"'a'bcdef,'g'hij", 8, {"abcdef", "ghij"}},
      {"\"q\"\\,rest", 8, {"q\\,rest"}},
  };
  for (const auto &c : cases) {
    // sTokenize_GS writes terminators into the text and points tokens into it, so each case needs
    // its own copy.
    std::string text = c.text;
    char *tokens[8];
    int16_t n = sTokenize_GS(text.data(), tokens, c.capacity, " \t", ",", "\\", "\"\"'");
    EXPECT_EQ(Strings(tokens, n), c.tokens) << c.text;
  }
  std::string text = "a b";
  char *tokens[2];
  // With no separators, escapes or quotes, white space alone still splits "a b" into two tokens.
  EXPECT_EQ(sTokenize_GS(text.data(), tokens, 2, " ", nullptr, nullptr, nullptr), 2);
}

TEST_F(TokenTest, OldTokenizer) {
  char *tokens[4];
  std::string text = "2003 / 01 / 01";
  // Any character of the set separates, and runs of separators count once, so "2003 / 01 / 01"
  // gives three tokens.
  EXPECT_EQ(Strings(tokens, StrToken_GS_OBSOLETE(text.data(), "/ ", tokens, 4)),
            (V{"2003", "01", "01"}));
  text = "a\xC2\xA7" "b\xC2\xA7\xC2\xA7" "c";  // a multi-byte separator
  EXPECT_EQ(Strings(tokens, StrToken_GS_OBSOLETE(text.data(), "\xC2\xA7", tokens, 4)),
            (V{"a", "b", "c"}));
  text = "1:2:3:4:5:6";
  // The slot count cuts the result to the first two fields.
  EXPECT_EQ(Strings(tokens, StrToken_GS_OBSOLETE(text.data(), ":", tokens, 2)), (V{"1", "2"}));
}

TEST_F(TokenTest, CommaFields) {
  char *fields[5];
  std::string text = "a,\"b,c\",d";
  // A comma inside quotes stays in the field, and the quotes around the field are removed.
  EXPECT_EQ(Strings(fields, sCommaTok2_GS(text.data(), fields, 5)), (V{"a", "b,c", "d"}));
  text = "a,\"b,c\",d";
  EXPECT_EQ(Strings(fields, sCommaTok2_GS(text.data(), fields, 2)), (V{"a", "b,c"}));
  text = "x\"y\"z,\",";
  // Quotes inside a field stay, and "\"," becomes one field.
  EXPECT_EQ(Strings(fields, sCommaTok2_GS(text.data(), fields, 5)), (V{"x\"y\"z", "\","}));
  text = "\",a";  // an odd quote keeps the rest quoted
  EXPECT_EQ(Strings(fields, sCommaTok2_GS(text.data(), fields, 5)), (V{"\",a"}));
  text = "\",\"";
  EXPECT_EQ(Strings(fields, sCommaTok2_GS(text.data(), fields, 5)), (V{","}));

  text = "a, ,\"\",d";
  CommaString_GS(text.data(), fields, 5);
  // CommaString_GS fills every slot: blank fields and slots past the end become null, while a
  // quoted empty field is "".
  EXPECT_EQ(Strings(fields, 5), (V{"a", "<null>", "", "d", "<null>"}));
  text = " \"x, y\" ,\t\" \"\" \",,e,f";
  CommaString_GS(text.data(), fields, 4);
  // White space outside quotes is trimmed; the quoted field keeps its spaces and its doubled quote
  // becomes one.
  EXPECT_EQ(Strings(fields, 4), (V{"x, y", "  ", "<null>", "e"}));
}

TEST_F(TokenTest, CsvLines) {
  char line[32] = "";
  // Each call appends a field and a comma. A field that holds quotes is quoted, with its quotes
  // doubled.
  AddStrCSV_GS(line, "x", sizeof line);
  AddStrCSV_GS(line, "y \"z\"", sizeof line);
  DropTrailingComma_GS(line);
  EXPECT_STREQ(line, "x,\"y \"\"z\"\"\"");
  // A second call changes nothing, because the line no longer ends in a comma.
  DropTrailingComma_GS(line);
  EXPECT_STREQ(line, "x,\"y \"\"z\"\"\"");
  char small[8] = "";
  AddStrCSV_GS(small, "abc,def", sizeof small);
  // The result is cut to fit 8 bytes: an opening quote and six characters.
  EXPECT_STREQ(small, "\"abc,de");
  std::string quotes(1000, '"');
  char big[2200] = "";
  AddStrCSV_GS(big, quotes.c_str(), sizeof big);
  // 1000 quotes produce 1022 quote characters inside the field, 1025 bytes in all, though the
  // buffer could hold more.
  EXPECT_EQ(std::string(big), "\"" + std::string(1022, '"') + "\",");
}

TEST_F(TokenTest, Stripping) {
  std::string text = "\"a,b\",c";
  // Ends the text at the first delimiter outside quotes and returns the rest after it.
  EXPECT_STREQ(pcStripString_GS(text.data(), ','), "c");
  EXPECT_STREQ(text.c_str(), "\"a,b\"");
  text = "\"a\\\",b\",c;d";
  EXPECT_STREQ(pcStripString_GS(text.data(), ','), "c;d");
  text = "no delimiter";
  char *rest = pcStripString_GS(text.data(), ',');
  // Without a delimiter the returned pointer is the terminator of the text.
  EXPECT_EQ(rest, text.data() + text.size());
  // Quotes left open, backslashes outside quotes and at the end, and
  // delimiters that are a quote, a backslash or the terminator.
  const struct {
    const char *text;
    char delimiter;
    const char *kept, *rest;
  } strips[] = {{"a\\\"b,c", ',', "a\\\"b,c", ""}, {"\"x\\", ',', "\"x\\", ""},
                {"\"a\"b,c", ',', "\"a\"b", "c"},    {"a\\b\\c", '\\', "a", "b\\c"},
                {"a\"b\"c", '"', "a\"b\"c", ""},      {"a,b", '\0', "a,b", ""},
                {"\"a\\\\\",b", ',', "\"a\\\\\"", "b"}};
  // Each case checks both the returned rest and the part left in the line.
  for (const auto &c : strips) {
    SCOPED_TRACE(c.text);
    std::string line = c.text;
    EXPECT_STREQ(pcStripString_GS(line.data(), c.delimiter), c.rest);
    EXPECT_STREQ(line.c_str(), c.kept);
  }

  const struct {
    const char *text, *spaceless;
  } spaces[] = {{"a b\"c d\"", "abc d"}, {"a\tb\nc\rd", "abc\rd"}, {"x\\\"y z", "x\"yz"},
                {"end\\", "end\\"}};
  // RemoveSpace_GS drops spaces, tabs and newlines outside quotes and removes quotes. A
  // backslashed quote becomes a plain quote, while carriage returns and a trailing backslash stay.
  for (const auto &c : spaces) {
    text = c.text;
    RemoveSpace_GS(text.data());
    EXPECT_STREQ(text.c_str(), c.spaceless) << c.text;
  }
  text = "a-b \"c-d\\\"-e\" f-g\xC3\xA9";
  // Listed bytes are removed outside quotes only, and the two-byte sequence stays even though its
  // first byte is listed.
  RemoveChars_GS(text.data(), "- \xC3");
  EXPECT_STREQ(text.c_str(), "ab\"c-d\\\"-e\"fg\xC3\xA9");
  text = "a-b.c\xC3\xA9 9";
  // Punctuation and spaces become underscores; letters, digits and the two-byte sequence stay.
  MakeStringAlpha_GS(text.data());
  EXPECT_STREQ(text.c_str(), "a_b_c\xC3\xA9_9");
}

TEST_F(TokenDeathTest, BrokenPreconditions) {
  // Each null pointer or zero count ends the process with code 1 and the assertion message.
  char text[] = "a";
  char *fields[2];
  EXPECT_EXIT(sCommaTok2_GS(text, fields, 0), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(CommaString_GS(nullptr, fields, 2), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(StrToken_GS_OBSOLETE(text, nullptr, fields, 2), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EXIT(RemoveChars_GS(text, nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(pcStripString_GS(nullptr, ','), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
