/*
 * Checks byte encoders against fixed references. Base32 text is checked against the RFC 4648 test
 * vectors without padding. Hex must use upper-case digits and fatally refuses a buffer with no
 * room for the terminator. The CRC routine is checked against zlib's crc32 over random data from a
 * fixed seed.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "platform_fixture.h"

namespace {

using EncodeTest = PlatformTest;

TEST_F(EncodeTest, Base32FollowsTheRfcAlphabetAndLengthRule) {
  struct Case {
    const char *bytes;
    const char *text;
  } cases[] = {{"", ""},           {"f", "MY"},           {"fo", "MZXQ"},         {"foo", "MZXW6"},
               {"foob", "MZXW6YQ"}, {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI"}};
  for (const Case &c : cases) {
    char text[32];
    BytetoBase32_GS(reinterpret_cast<const unsigned char *>(c.bytes),
                    static_cast<int32_t>(std::strlen(c.bytes)), text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.bytes;
  }
}

TEST_F(EncodeTest, HexIsUpperCaseHighNibbleFirst) {
  const unsigned char bytes[] = {0x0A, 0xFF};
  char text[5];
  BytetoHex_GS(bytes, 2, text, sizeof text);
  EXPECT_STREQ(text, "0AFF");
  EXPECT_EXIT(BytetoHex_GS(bytes, 2, text, 4), testing::ExitedWithCode(1), "Assertion Failed");
}

TEST_F(EncodeTest, CrcMatchesZlibWithoutItsInversions) {
  std::mt19937 random(7);
  for (int n : {0, 1, 3, 64, 1000}) {
    std::vector<unsigned char> data(static_cast<size_t>(n));
    for (auto &b : data) b = static_cast<unsigned char>(random());
    // zlib's crc32 starts from all ones and inverts its result. ulCRCBuff_GS does neither, so the
    // test seeds it with 0xFFFFFFFF and inverts the return.
    uint32_t ours = ~ulCRCBuff_GS(0xFFFFFFFFu, data.data(), n);
    uint32_t zlibs = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(n)));
    EXPECT_EQ(ours, zlibs) << n;
  }
}

}  // namespace
