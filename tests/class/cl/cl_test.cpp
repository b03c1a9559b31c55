/*
 * Tests of the command-line processor: hCreat_CL makes one with a text capacity and a token limit,
 * sString_CL splits a text at runs of separator characters, sGetToken_CL reads tokens by index,
 * and GetCmd_CL rebuilds a line from them. Errors are checked through the fixture's last-error
 * readers and cleared with ClearErr_AP between cases, so each check sees only its own call.
 */
#include "cl/cl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hash/container_fixture.h"

namespace {

class CommandLineTest : public ContainerTest {
protected:
  // Asks for indexes 0, 1, 2 and so on until sGetToken_CL returns nonzero, so the list ends at the
  // first index the processor refuses; each token passes through a 64-byte buffer.
  std::vector<std::string> Tokens(CL *cl) {
    std::vector<std::string> out;
    char token[64];
    for (int16_t i = 0; sGetToken_CL(cl, i, token, sizeof token) == 0; ++i) out.push_back(token);
    return out;
  }
};

// One split: limit is the token limit given to hCreat_CL, status and error the expected return and
// error number, and parameter the expected "%1", checked only when error is nonzero.
struct SplitCase {
  const char *text;
  const char *separators;
  int16_t limit;
  int16_t status;
  int16_t error;
  std::vector<std::string> tokens;
  const char *parameter;
};

TEST_F(CommandLineTest, SplitsAtRunsOfSeparatorsAndReportsTooManyTokens) {
  const std::vector<SplitCase> cases = {
      {"a, b,,c  d", ", ", 3, 1, 21301, {"a", "b", "c"}, " a b c"},
      {"  a b  ", " ", 4, 0, 0, {"a", "b"}, ""},
      {" ,, ", ", ", 2, 0, 0, {}, ""},
      {"x\xc3\xa9y\xc3\xa9z", "\xc3\xa9", 3, 0, 0, {"x", "y", "z"}, ""},
      {"one two", " ", 2, 0, 0, {"one", "two"}, ""},
      {"a b c", " ", 1, 1, 21301, {"a"}, " a"},
  };
  // In the first case, "a, b,,c  d" with limit 3 keeps a, b and c, returns 1 with error 21301, and
  // "%1" is " a b c", the kept tokens each after a blank.
  for (const SplitCase &c : cases) {
    ClearErr_AP(ap_);
    CL *cl = hCreat_CL(ap_, 64, c.limit);
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(sString_CL(cl, c.text, c.separators), c.status) << c.text;
    EXPECT_EQ(LastError(), c.error) << c.text;
    if (c.error) {
      EXPECT_EQ(LastFunction(), "sString_CL");
      EXPECT_EQ(LastParm("%1"), c.parameter) << c.text;
      EXPECT_NE(LastMessage().find(std::string(">>") + c.parameter), std::string::npos) << LastMessage();
    }
    EXPECT_EQ(Tokens(cl), c.tokens) << c.text;
    Destr_CL(cl);
  }
  ClearErr_AP(ap_);
}

// With capacity 8, seven characters fit but eight give error 21300 and leave the buffer and the
// count of the earlier split.
TEST_F(CommandLineTest, TextsUpToTheCapacityFitAndLongerOnesAreCut) {
  CL *cl = hCreat_CL(ap_, 8, 4);
  ASSERT_EQ(sString_CL(cl, "ab cd", " "), 0);
  EXPECT_EQ(sString_CL(cl, "1234567", " "), 0);
  EXPECT_EQ(Tokens(cl), std::vector<std::string>{"1234567"});
  EXPECT_EQ(sString_CL(cl, "12345678", " "), 1);
  EXPECT_EQ(LastError(), 21300);
  EXPECT_EQ(LastParm("%1"), "12345678");
  EXPECT_NE(LastMessage().find("\"12345678\""), std::string::npos) << LastMessage();
  EXPECT_NE(LastMessage().find("String too long to fit in command line processor."), std::string::npos);
  EXPECT_STREQ(cl->buffer, "1234567");
  EXPECT_EQ(cl->count, 1);  // the count of the last split stays
  ClearErr_AP(ap_);
  Destr_CL(cl);

  // A negative capacity falls back to 255.
  CL *defaulted = hCreat_CL(ap_, -5, 2);
  EXPECT_EQ(defaulted->capacity, 255);
  Destr_CL(defaulted);
}

TEST_F(CommandLineTest, TokensAndRebuiltLinesStayInsideTheirOutputs) {
  CL *cl = hCreat_CL(ap_, 64, 4);
  ASSERT_EQ(sString_CL(cl, "x y", " "), 0);
  char line[16];
  GetCmd_CL(cl, "|", line, sizeof line);
  EXPECT_STREQ(line, "|x|y");
  // A size of 3 leaves room for two characters and the terminator, so "|x|y" is cut to "|x".
  GetCmd_CL(cl, "|", line, 3);
  EXPECT_STREQ(line, "|x");

  ASSERT_EQ(sString_CL(cl, "abcdefgh", " "), 0);
  char small[4] = {'?', '?', '?', '?'};
  EXPECT_EQ(sGetToken_CL(cl, 0, small, 3), 0);
  EXPECT_STREQ(small, "ab");
  // Only size bytes are written, so the byte past them keeps its '?'.
  EXPECT_EQ(small[3], '?');
  char out[8] = "old";
  // An index at or past the count returns 1 and empties out; a negative index is refused too.
  EXPECT_EQ(sGetToken_CL(cl, 1, out, sizeof out), 1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(sGetToken_CL(cl, -1, out, sizeof out), 1);
  Destr_CL(cl);
}

using CommandLineDeathTest = CommandLineTest;

// Each broken precondition (no AP, a token limit of 0, no text, a wrong tag) ends the process with
// code 1.
TEST_F(CommandLineDeathTest, BrokenPreconditionsAreFatal) {
  EXPECT_EXIT(hCreat_CL(nullptr, 8, 1), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sString_CL(hCreat_CL(ap_, 8, 0), "a", " "), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sTokenizeCL(nullptr, " "), testing::ExitedWithCode(1), "");
  CL *cl = hCreat_CL(ap_, 8, 1);
  cl->tag = 0;
  EXPECT_EXIT(sGetToken_CL(cl, 0, nullptr, 0), testing::ExitedWithCode(1), "");
  // The tag is put back so Destr_CL gets the processor as hCreat_CL made it.
  cl->tag = kTag_CL;
  Destr_CL(cl);
}

}  // namespace
