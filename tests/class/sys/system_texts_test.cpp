/*
 * Compares the user name and error texts from the sys layer with what the running system gives,
 * using small Python scripts as the oracle, and checks how error texts are cut to a buffer and how
 * sSafeRead_SYS reads one 32-bit word from any address. Python returns the lines a script printed;
 * a script reads its inputs from the file named by its first argument.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "isolated_fixture.h"
#include "sys/sys.h"

namespace {

using SystemTextsTest = IsolatedTest;

TEST_F(SystemTextsTest, UserNameAsTheUserDatabaseGivesIt) {
  // The display name, else the computer's name, "\" and the login name.
  std::vector<std::string> oracle =
      Python("import os, pwd, socket, sys\n"
             "entry = pwd.getpwuid(os.getuid())\n"
             "display = entry.pw_gecos.split(',')[0]\n"
             "print(display if display else socket.gethostname() + '\\\\' + entry.pw_name)\n",
             {});
  // The oracle must print exactly one line for the comparison to mean anything.
  ASSERT_EQ(oracle.size(), 1u);
  // The wide name is converted with sFromWide_GS to compare with Python's text.
  EXPECT_EQ(sFromWide_GS(GetUserName_SYS()), oracle[0]);
}

TEST_F(SystemTextsTest, UserNameInTestSystemMode) {
  // Test-system mode replaces the real name with a fixed one.
  SetTestSystemMode_SYS(1);
  EXPECT_TRUE(GetUserName_SYS() == u"TestingSystem\\Tester");
}

TEST_F(SystemTextsTest, ErrorTextsAreTheSystemsOwn) {
  const std::vector<int32_t> codes = {1, 2, 5, 13, 17, 28};
  std::vector<std::string> inputs;
  for (int32_t code : codes) inputs.push_back(std::to_string(code));
  std::vector<std::string> oracle = Python(
      "import os, sys\n"
      "for line in open(sys.argv[1]).read().split()[:]:\n"
      "    print(os.strerror(int(line)))\n",
      inputs);
  ASSERT_EQ(oracle.size(), codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    // Starts as "x", so a call that writes nothing fails the comparison.
    char text[256] = "x";
    GetErrorText_SYS(text, sizeof text, codes[i]);
    EXPECT_EQ(std::string(text), oracle[i]) << codes[i];
  }
  // Checks the oracle itself, so a broken Python setup cannot make both sides agree on a wrong
  // text.
  EXPECT_EQ(oracle[1], "No such file or directory");
}

TEST_F(SystemTextsTest, ErrorTextEdges) {
  struct Case {
    int32_t code;
    int32_t size;
    std::string want;
  } cases[] = {
      {2, 3, "No"},            // cut at size - 1 bytes
      {2, 1, ""},
      {999999, 64, "Unknown"},  // the system has no text
      {-5, 64, "Unknown"},
      {999999, 4, "Unk"},
  };
  for (const Case &c : cases) {
    // One byte more than the size, filled with 0xee, so a write past size shows in the last byte.
    std::vector<char> text(c.size + 1, '\xee');
    // size counts the terminator: code 2 in 3 bytes gives "No", and in 1 byte only the terminator.
    GetErrorText_SYS(text.data(), c.size, c.code);
    EXPECT_EQ(std::string(text.data()), c.want) << c.code << " in " << c.size;
    EXPECT_EQ(text[c.size], '\xee');
  }
  // A null buffer is a fatal assertion.
  EXPECT_EXIT(GetErrorText_SYS(nullptr, 8, 2), testing::ExitedWithCode(1), "Assertion Failed");
}

TEST_F(SystemTextsTest, LastErrorText) {
  char text[256];
  // The text comes from errno, so it is set just before each call.
  errno = ENOENT;
  GetLastErrorText_SYS(text, sizeof text);
  EXPECT_STREQ(text, "No such file or directory");
  errno = EACCES;
  GetLastErrorText_SYS(text, sizeof text);
  EXPECT_STREQ(text, "Permission denied");
}

TEST_F(SystemTextsTest, SafeReadOfOneWord) {
  const int32_t words[2] = {0x12345678, -2};
  const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const void *address;
    int16_t status;
    int32_t value;
  } cases[] = {
      {&words[0], 0, 0x12345678},
      {&words[1], 0, -2},
      {bytes + 1, 0, 0x05040302},  // unaligned
      {nullptr, 1, 0},
      {reinterpret_cast<const void *>(uintptr_t{0x10}), 1, 0},
      {reinterpret_cast<const void *>(uintptr_t{0xffff800000001000}), 1, 0},  // kernel space
  };
  // bytes + 1 reads 2, 3, 4, 5 as 0x05040302, low byte first; null and 0x10 fail with status 1.
  for (const Case &c : cases) {
    int32_t out = 77;
    EXPECT_EQ(sSafeRead_SYS(c.address, &out), c.status) << c.address;
    EXPECT_EQ(out, c.status == 0 ? c.value : 77) << c.address;  // untouched on failure
  }
}

}  // namespace
