#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "platform_fixture.h"

namespace {

std::string AbortCode(const std::string &names) {
  // The register is the CRC-32 before its final inversion.
  uint32_t reg = ~static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef *>(names.data()), static_cast<uInt>(names.size())));
  unsigned char bytes[4] = {static_cast<unsigned char>(reg), static_cast<unsigned char>(reg >> 8),
                            static_cast<unsigned char>(reg >> 16), static_cast<unsigned char>(reg >> 24)};
  char code[16];
  BytetoBase32_GS(bytes, 4, code, sizeof code);
  return code;
}

using SnapshotTest = PlatformTest;

TEST_F(SnapshotTest, RowsArePaddedToTheLongestNameAndEndWithTheAbortCode) {
  char text[1024] = "";
  {
    TraceFrame a("sCreatAP", "$Id: src/ap/ap.cpp 17 $", 120, nullptr);
    TraceFrame b("hCreat_MP", "src/mp/mp.cpp", 33, nullptr);
    SnapshotCurrentStack_SYS();
  }
  FormatSnapshot_SYS(text, sizeof text);
  std::string expected = std::string("sCreatAP \t src/ap/ap.cpp 17 \t{120}\n") +
                         "hCreat_MP\tsrc/mp/mp.cpp\t{33}\n" + "\nAbortCode=" +
                         AbortCode("sCreatAPhCreat_MP") + "\n";
  EXPECT_EQ(text, expected);
}

// The snapshot holds its names and paths in a text area of 15,999
// characters, each with its terminator: a text that no longer fits becomes
// empty, while a shorter one after it may still go in.  The abort code
// covers the names as kept.  Formatting again gives the same text, and the
// next snapshot starts with the whole area.
TEST_F(SnapshotTest, TextsPastTheAreaBecomeEmpty) {
  // Constant texts, as the program's own names are.
  static const std::string kLongName(10000, 'a');
  static const std::string kNextName(6000, 'b');
  static const std::string kLongPath(6000, 'c');
  {
    TraceFrame a(kLongName.c_str(), "one.cpp", 1, nullptr);   // 10,001 + 8 used
    TraceFrame b(kNextName.c_str(), "two.cpp", 2, nullptr);   // the name would reach 16,010: empty
    TraceFrame c("Third", kLongPath.c_str(), 3, nullptr);     // the path would reach 16,024: empty
    TraceFrame d("Last", "four.cpp", 4, nullptr);             // 10,037 in all
    SnapshotCurrentStack_SYS();
  }
  const auto padded = [](const std::string &name) { return name + std::string(10000 - name.size(), ' '); };
  const std::string expected = kLongName + "\tone.cpp\t{1}\n" + padded("") + "\ttwo.cpp\t{2}\n" + padded("Third") +
                               "\t\t{3}\n" + padded("Last") + "\tfour.cpp\t{4}\n" + "\nAbortCode=" +
                               AbortCode(kLongName + "ThirdLast") + "\n";
  std::vector<char> text(50000, 0);
  for (int pass = 0; pass < 2; ++pass) {
    std::fill(text.begin(), text.end(), 0);
    FormatSnapshot_SYS(text.data(), static_cast<int32_t>(text.size()));
    EXPECT_EQ(std::string(text.data()), expected) << pass;
  }
  {
    TraceFrame e(kNextName.c_str(), "five.cpp", 5, nullptr);
    SnapshotCurrentStack_SYS();
  }
  std::fill(text.begin(), text.end(), 0);
  FormatSnapshot_SYS(text.data(), static_cast<int32_t>(text.size()));
  EXPECT_EQ(std::string(text.data()), kNextName + "\tfive.cpp\t{5}\n\nAbortCode=" + AbortCode(kNextName) + "\n");
}

TEST_F(SnapshotTest, EmptySnapshotGivesNoText) {
  SnapshotCurrentStack_SYS();
  char text[64] = "keep";
  FormatSnapshot_SYS(text, sizeof text);
  EXPECT_STREQ(text, "keep");
}

TEST_F(SnapshotTest, RowsThatDoNotFitAreLeftOut) {
  TraceFrame a("First", "f.cpp", 1, nullptr);
  TraceFrame b("Second", "a-much-longer-source-path.cpp", 2, nullptr);
  SnapshotCurrentStack_SYS();
  char text[32] = "";
  FormatSnapshot_SYS(text, sizeof text);
  EXPECT_STREQ(text, "First \tf.cpp\t{1}\n");
}

TEST_F(SnapshotTest, ARowGoesInWheneverItIsShorterThanTheRoomLeft) {
  // One row: "Name", tab, the path, tab, "{line}", newline.
  struct Case {
    size_t pathLength;
    int32_t line;
    int32_t size;
    bool appended;
  } cases[] = {
      {3000, 9, 16000, true},     // longer than any fixed row buffer
      {12000, 9, 16000, true},
      {20, -7, 64, true},         // a negative line keeps its sign
      {10, 2147483647, 30, true},  // 4+1+10+1+12+1 = 29 bytes, one below the size
      {11, 2147483647, 30, false}, // 30 bytes: no room for the terminator
  };
  for (const Case &c : cases) {
    std::string path(c.pathLength, 'p');
    TraceFrame frame("Name", path.c_str(), c.line, nullptr);
    std::vector<char> text(static_cast<size_t>(c.size), 0);
    FormatCurrentStack_SYS(text.data(), c.size);
    std::string expected = c.appended ? "Name\t" + path + "\t{" + std::to_string(c.line) + "}\n" : "";
    EXPECT_EQ(std::string(text.data()), expected) << c.pathLength << " in " << c.size;
  }
}

TEST_F(SnapshotTest, CurrentStackHasNoAbortCode) {
  TraceFrame a("Only", "o.cpp", 5, nullptr);
  char text[128] = "";
  FormatCurrentStack_SYS(text, sizeof text);
  EXPECT_STREQ(text, "Only\to.cpp\t{5}\n");
}

TEST_F(SnapshotTest, FatalErrorTextCarriesTheCodeInHex) {
  EXPECT_EXIT(FatalError_SYS(0x1f, "Broken."), testing::ExitedWithCode(1), "\\[1f\\] : Broken\\.");
  EXPECT_EXIT(FatalError_SYS(0, "Plain."), testing::ExitedWithCode(1), "Fatal Error\n\nPlain\\.");
  EXPECT_EXIT(AssertFailed_SYS("$Id: x.cpp 1 $", 7), testing::ExitedWithCode(1),
              "Assertion Failed\n\n x\\.cpp 1 \\$ \\{7\\}");
}

}  // namespace
