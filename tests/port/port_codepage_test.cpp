// Code-page conversion of the portability layer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "port/port_codepage.h"

namespace {

std::u16string ToWide(uint32_t codePage, const std::string &bytes) {
  int32_t n = port::MultiByteToWide(codePage, bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  if (n > 0) {
    EXPECT_EQ(port::MultiByteToWide(codePage, bytes.data(), static_cast<int32_t>(bytes.size()), out.data(), n),
              n);
  }
  return out;
}

std::string ToBytes(uint32_t codePage, const std::u16string &text) {
  int32_t n = port::WideToMultiByte(codePage, text.data(), static_cast<int32_t>(text.size()), nullptr, 0);
  std::string out(static_cast<size_t>(n), '\0');
  if (n > 0) {
    EXPECT_EQ(port::WideToMultiByte(codePage, text.data(), static_cast<int32_t>(text.size()), out.data(), n), n);
  }
  return out;
}

TEST(PortCodePage, AnsiCodePageIsWindows1252) {
  EXPECT_EQ(port::AnsiCodePage(), 1252u);
  EXPECT_EQ(ToWide(port::kCodePageAnsi, "\x80\xE9"), u"\u20ac\u00e9");
}

TEST(PortCodePage, EveryWindows1252ByteMakesTheRoundTrip) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::u16string wide = ToWide(1252, all);
  ASSERT_EQ(wide.size(), 255u);
  // The five bytes that the code page leaves undefined stand for the C1
  // control of the same value.
  for (unsigned char b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(wide[b - 1], char16_t(b));
  EXPECT_EQ(wide[0x80 - 1], u'\u20ac');
  EXPECT_EQ(wide[0x9F - 1], u'\u0178');
  EXPECT_EQ(ToBytes(1252, wide), all);
}

TEST(PortCodePage, MinusOneConvertsAndCountsTheTerminator) {
  char16_t out[8];
  EXPECT_EQ(port::MultiByteToWide(1252, "ab", -1, nullptr, 0), 3);
  EXPECT_EQ(port::MultiByteToWide(1252, "ab", -1, out, 8), 3);
  EXPECT_EQ(std::u16string(out, 3), std::u16string(u"ab\0", 3));
  char bytes[8];
  EXPECT_EQ(port::WideToMultiByte(65001, u"\u00e9", -1, bytes, 8), 3);
  EXPECT_EQ(std::string(bytes, 3), std::string("\xC3\xA9\0", 3));
}

TEST(PortCodePage, RefusedCalls) {
  char16_t out[8];
  char bytes[8];
  EXPECT_EQ(port::MultiByteToWide(1252, "abc", 0, out, 8), 0);
  EXPECT_EQ(port::MultiByteToWide(1252, "abc", -2, out, 8), 0);
  EXPECT_EQ(port::MultiByteToWide(1252, nullptr, -1, out, 8), 0);
  EXPECT_EQ(port::MultiByteToWide(1252, "abc", 3, out, 2), 0);  // does not fit
  EXPECT_EQ(port::MultiByteToWide(1252, "abc", 3, nullptr, 8), 0);
  EXPECT_EQ(port::MultiByteToWide(4242, "abc", 3, out, 8), 0);  // no such code page
  EXPECT_EQ(port::WideToMultiByte(65001, u"\u20ac", 1, bytes, 2), 0);
  EXPECT_EQ(port::WideToMultiByte(1252, u"abc", 0, bytes, 8), 0);
}

TEST(PortCodePage, ReplacementsAndNoBestFit) {
  // Invalid UTF-8 becomes U+FFFD, one for each byte that cannot be read.
  EXPECT_EQ(ToWide(65001, "a\xFF" "b\xC0\xAF"), u"a\ufffd" "b\ufffd\ufffd");
  EXPECT_EQ(ToWide(65001, "a\xE2\x82"), u"a\ufffd\ufffd");
  // Characters outside the code page become '?', never a look-alike.
  EXPECT_EQ(ToBytes(1252, u"A\u0100\U0001F600z"), "A??z");
  // An unpaired surrogate becomes U+FFFD in UTF-8.
  EXPECT_EQ(ToBytes(65001, std::u16string{u'a', 0xD800, u'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(ToBytes(1252, std::u16string{u'a', 0xDC00}), "a?");
}

TEST(PortCodePage, MultiByteCodePages) {
  EXPECT_EQ(ToWide(932, "\x93\xfa\x96\x7b"), u"\u65e5\u672c");
  EXPECT_EQ(ToBytes(932, u"\u65e5\u672c"), "\x93\xfa\x96\x7b");
  EXPECT_EQ(ToWide(65001, "\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(ToWide(28605, "\xA4"), u"\u20ac");  // ISO-8859-15
}

TEST(PortCodePage, LongTextsAreMeasuredAndConvertedWhole) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "\xE9t\xE9 ";
  std::u16string wide = ToWide(1252, text);
  EXPECT_EQ(wide.size(), text.size());
  EXPECT_EQ(ToBytes(1252, wide), text);
  std::string utf8 = ToBytes(65001, wide);
  EXPECT_EQ(utf8.size(), text.size() + 10000);
  EXPECT_EQ(ToWide(65001, utf8), wide);
}

}  // namespace

// The composing code pages (1255, 1258) against python3's codecs: every byte
// followed by every byte the code page leaves undefined, then a plain letter.
// The character before the undefined byte must survive.  No mark follows
// the first byte, so the converter's composing plays no part and python3
// (which never composes) is the oracle.
TEST(PortCodePage, ComposingCodePagesKeepTheCharacterBeforeAnUndefinedByte) {
  std::string folder = testing::TempDir() + "zovcp-XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string script = folder + "/oracle.py";
  {
    std::ofstream out(script);
    out << "import sys\n"
           "for cp in (1255, 1258):\n"
           "    undefined = [b for b in range(256) if bytes([b]).decode('cp%d' % cp, 'replace') == '\\ufffd']\n"
           "    for u in undefined:\n"
           "        for b in range(0x20, 256):\n"
           "            text = bytes([b, u, 0x7a]).decode('cp%d' % cp, 'replace')\n"
           "            units = text.encode('utf-16-le')\n"
           "            print(cp, b, u, units.hex())\n";
  }
  const std::string command = "/usr/bin/python3 '" + script + "'";
  FILE *pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string lines;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) lines.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0);
  std::filesystem::remove_all(folder);

  std::istringstream in(lines);
  size_t compared = 0;
  for (uint32_t cp, b, u; in >> cp >> b >> u;) {
    std::string hex;
    in >> hex;
    std::u16string expected;
    for (size_t i = 0; i + 3 < hex.size(); i += 4)
      expected.push_back(static_cast<char16_t>(std::stoul(hex.substr(i + 2, 2) + hex.substr(i, 2), nullptr, 16)));
    // Both sides must agree that the byte is undefined.
    const std::string bytes{static_cast<char>(b), static_cast<char>(u), 'z'};
    ASSERT_EQ(expected.size(), 3u) << cp << " " << b << " " << u;
    EXPECT_EQ(ToWide(cp, bytes), expected) << "code page " << cp << ", bytes " << b << " " << u;
    ++compared;
  }
  EXPECT_GT(compared, 0u);
}
