#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "isolated_fixture.h"
#include "port/port_fileops.h"
#include "port_testing.h"
#include "wa/wa.h"

namespace {

class TextWriterTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    ap_ = hCreateSharedAP("Writer Test", "1");
    ASSERT_NE(ap_, nullptr);
  }
  void TearDown() override {
    ClearErr_AP(ap_);
    ReleaseSharedAP(ap_);
    IsolatedTest::TearDown();
  }

  // What a new file holds after the puts.
  template <typename F>
  std::string Written(int16_t encoding, F puts, int16_t mode = 0) {
    std::string path = Path("out.txt");
    WA *writer = hCreat_WA(ap_, path.c_str(), mode, encoding);
    EXPECT_NE(writer, nullptr);
    if (!writer) return "";
    puts(writer);
    Destr_WA(writer);
    return ReadFile(path);
  }

  static std::string Hex(const std::string &bytes) {
    std::string hex;
    for (unsigned char c : bytes) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", c);
      hex += two;
    }
    return hex;
  }

  AP *ap_ = nullptr;
};

// A stream whose write function collects what reaches it.
struct Sink {
  std::string bytes;
  static int16_t Write(void *user, int32_t count, const void *buffer) {
    auto *sink = static_cast<Sink *>(user);
    sink->bytes.append(static_cast<const char *>(buffer), static_cast<size_t>(count));
    return 0;
  }
};

// Every encoding of a text that is longer than the buffer and has
// characters of two, three and four bytes across the block boundaries,
// against Python's codecs.
TEST_F(TextWriterTest, EncodingsAgreeWithPython) {
  std::string text;
  const char *pieces[] = {"caf\xC3\xA9 ", "\xE2\x82\xAC", "x", "\xF0\x9F\x98\x80", "\xC5\x93", "ab"};
  for (int i = 0; text.size() < 13000; ++i) text += pieces[i % 6];
  WriteFile(Path("text.utf8"), text);
  auto python = Python(
      "import sys\n"
      "t = open(sys.argv[1].replace('oracle.in', 'text.utf8'), 'rb').read().decode('utf-8')\n"
      "t = t + '\\r\\n'\n"
      "print(t.encode('cp1252', errors='replace').hex())\n"
      "print(t.encode('utf-8').hex())\n"
      "print(('\\ufeff' + t).encode('utf-8').hex())\n"
      "print(t.encode('utf-8').hex())\n"
      "print(t.encode('utf-16-le').hex())\n",
      {"x"});
  ASSERT_EQ(python.size(), 5u);
  for (int16_t encoding = 0; encoding <= 4; ++encoding) {
    // Puts of odd sizes, so that characters straddle every kind of boundary.
    std::string got = Written(encoding, [&](WA *writer) {
      for (size_t at = 0; at < text.size(); at += 777) {
        std::string piece = text.substr(at, 777);
        ASSERT_EQ(Putb_WA(writer, piece.data(), static_cast<int32_t>(piece.size())), 0);
      }
      ASSERT_EQ(Putlf_WA(writer), 0);
    });
    EXPECT_EQ(Hex(got), python[static_cast<size_t>(encoding)]) << "encoding " << encoding;
  }
}

TEST_F(TextWriterTest, SmallTexts) {
  struct Case {
    int16_t encoding;
    std::string text;
    std::string bytes;
  } cases[] = {
      {2, "", "\xEF\xBB\xBF"},
      {0, "\xC3\xA9", "\xE9"},
      {4, "\xC3\xA9", std::string("\xE9\x00", 2)},
      {1, "a<b&c", "a<b&c"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Written(c.encoding, [&](WA *writer) { Puts_WA(writer, c.text.c_str()); }), c.bytes) << c.encoding;
  }
  EXPECT_EQ(Written(1, [](WA *writer) { Putslf_WA(writer, ""); }), "\r\n");
  EXPECT_EQ(Written(1, [](WA *writer) { Putlfs_WA(writer, "x"); }), "\r\nx");
  std::string large(40000, 'q');
  EXPECT_EQ(Written(1, [&](WA *writer) { Puts_WA(writer, large.c_str()); }), large);
}

TEST_F(TextWriterTest, XmlEscapes) {
  std::string got = Written(1, [](WA *writer) {
    PutXMLSafeString_WA(writer, "a<b&c>\"d'e\r\n\xC3\xA9");
    PutXMLSafeString_WA(writer, "");
    PutXMLSafeString_WA(writer, "&&");
  });
  EXPECT_EQ(got, "a&lt;b&amp;c&gt;&quot;d&apos;e\r\n\xC3\xA9&amp;&amp;");
}

// Appending follows the file's own signature for encodings 0 and 2.
TEST_F(TextWriterTest, AppendFollowsTheSignature) {
  struct Case {
    std::string existing;
    int16_t encoding;
    std::string appended;  // what follows the existing bytes
  } cases[] = {
      {"plain text\r\n", 2, "\xE9"},                   // no signature: ANSI
      {"\xEF\xBB\xBF" "abc\r\n", 0, "\xC3\xA9"},       // UTF-8: unchanged, no second signature
      {"", 2, "\xEF\xBB\xBF\xC3\xA9"},                 // too short to tell: as asked
      {"abcd", 2, "\xEF\xBB\xBF\xC3\xA9"},
      {"plain text\r\n", 1, "\xC3\xA9"},               // other encodings are not checked
  };
  for (const Case &c : cases) {
    WriteFile(Path("out.txt"), c.existing);
    std::string got = Written(c.encoding, [](WA *writer) { Puts_WA(writer, "\xC3\xA9"); }, 1);
    EXPECT_EQ(got, c.existing + c.appended) << Hex(c.existing) << " encoding " << c.encoding;
    EXPECT_EQ(sNumErrors_AP(ap_), 0);
  }
  // A new file is simply written.
  std::remove(Path("out.txt").c_str());
  EXPECT_EQ(Written(2, [](WA *writer) { Puts_WA(writer, "x"); }, 1), "\xEF\xBB\xBFx");

  const std::string utf16("\xFF\xFE" "a\0b\0", 6);
  WriteFile(Path("out.txt"), utf16);
  EXPECT_EQ(hCreat_WA(ap_, Path("out.txt").c_str(), 1, 0), nullptr);
  ASSERT_EQ(sNumErrors_AP(ap_), 1);
  EXPECT_EQ(CheckErr_AP(ap_), 20107);
  EXPECT_STREQ(pGetTLS_AP(ap_)->errors[0].parmValues[0], Path("out.txt").c_str());
  EXPECT_STREQ(pGetTLS_AP(ap_)->errors[0].parmValues[1], "UTF-16LE");
  EXPECT_EQ(ReadFile(Path("out.txt")), utf16);
}

// Text reaches the byte file a full buffer at a time; a failed block stays
// in the buffer and goes out with the next put.
TEST_F(TextWriterTest, BlocksAndFailures) {
  Sink sink;
  IBF *file = IBF::ipCreateStream(1, &sink, nullptr, Sink::Write, nullptr, nullptr);
  ASSERT_NE(file, nullptr);
  WA *writer = hCreatBF_WA(ap_, file, 1);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(file->iGetLock(), 1);
  EXPECT_EXIT(hCreatBF_WA(ap_, file, 1), testing::ExitedWithCode(1), "");
  std::string block(4095, 'a');
  ASSERT_EQ(Putb_WA(writer, block.data(), 4095), 0);
  EXPECT_EQ(sink.bytes.size(), 0u);
  ASSERT_EQ(Puts_WA(writer, "b"), 0);
  EXPECT_EQ(sink.bytes.size(), 4096u);
  ASSERT_EQ(Puts_WA(writer, "c"), 0);
  EXPECT_EQ(sink.bytes.size(), 4096u);
  // The rest goes out; a stream has nothing to commit and says so.
  EXPECT_EQ(sFlush_WA(writer), 1);
  ClearErr_AP(ap_);
  EXPECT_TRUE(sink.bytes == block + "bc");

  Destr_WA(writer);
  EXPECT_EQ(file->iGetLock(), 0);
  file->Destroy();
  EXPECT_TRUE(sink.bytes == block + "bc");
}

TEST_F(TextWriterTest, FailedBlockIsWrittenWithTheNextPut) {
  std::string path = Path("out.txt");
  WA *writer = hCreat_WA(ap_, path.c_str(), 0, 1);
  ASSERT_NE(writer, nullptr);
  std::string block(4096, 'a');
  {
    port::FileFaultInjector faults;
    faults.Arm(port::FileFaultInjector::Fault::Error, 1, port::FileOp::Write, false, ENOSPC, 1);
    EXPECT_EQ(Putb_WA(writer, block.data(), 4096), 1);
  }
  EXPECT_GT(sNumErrors_AP(ap_), 0);
  ClearErr_AP(ap_);
  EXPECT_EQ(ReadFile(path).size(), 0u);
  EXPECT_EQ(Puts_WA(writer, "e"), 0);
  EXPECT_EQ(ReadFile(path).size(), 4096u);
  Destr_WA(writer);
  EXPECT_TRUE(ReadFile(path) == block + "e");
}

TEST_F(TextWriterTest, BrokenPreconditionsAreFatal) {
  EXPECT_EXIT(hCreat_WA(ap_, Path("x").c_str(), 2, 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(hCreat_WA(ap_, nullptr, 0, 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(Puts_WA(nullptr, "x"), testing::ExitedWithCode(1), "");
}

}  // namespace
