// The typed filters and fixed arrays: byte layouts checked against python's
// struct, block and element-wise transfers, the free operation, and the
// legacy conversion of character fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "xdr_fixture.h"

namespace {

using XdrTest = SerialTest;

// One typed filter with its python struct format, the value as JSON for the oracle, the same value
// as raw bits, and the width in bytes that the decode check masks to.
struct PrimitiveCase {
  const char *name;
  XDRPROC_GS filter;
  const char *format;
  const char *json;
  uint64_t bits;  // the value's bytes, little-endian
  int size;
};

// Each value lives in a 64-bit word and the filter moves only its first size bytes, so the test
// relies on those being the word's low-order bytes as bits lists them.
TEST_F(XdrTest, PrimitivesMatchStructLayouts) {
  const PrimitiveCase cases[] = {
      {"int8", xdr_GS_INT8, "b", "[-5]", 0xFB, 1},
      {"uint8", xdr_GS_UINT8, "B", "[200]", 200, 1},
      {"int16", xdr_GS_INT16, "h", "[4660]", 0x1234, 2},
      {"uint16", xdr_GS_UINT16, "H", "[65534]", 0xFFFE, 2},
      {"int32 1", xdr_GS_INT32, "i", "[1]", 1, 4},
      {"int32 -2", xdr_GS_INT32, "i", "[-2]", 0xFFFFFFFE, 4},
      {"uint32", xdr_GS_UINT32, "I", "[4291566080]", 0xFFCC1A00, 4},
      {"int64", xdr_GS_INT64, "q", "[-3]", 0xFFFFFFFFFFFFFFFD, 8},
      {"uint64", xdr_GS_UINT64, "Q", "[1311768467463790320]", 0x123456789ABCDEF0, 8},
      {"double 1", xdr_GS_FLOAT64, "d", "[1.0]", 0x3FF0000000000000, 8},
      {"double -0.1", xdr_GS_FLOAT64, "d", "[-0.1]", 0xBFB999999999999A, 8},
      {"handle", xdr_GS_OPAQUEHANDLE, "i", "[7]", 7, 4},
  };
  // All requests go to the oracle in one call; golden[i] is the packed hex for cases[i], in the
  // same order.
  std::vector<std::string> requests;
  for (const auto &c : cases) requests.push_back(std::string("pack ") + c.format + " " + c.json);
  std::vector<std::string> golden = Oracle(requests);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto &c = cases[i];
    SCOPED_TRACE(c.name);
    uint64_t value = c.bits;
    std::string bytes = Encode(c.filter, &value);
    EXPECT_EQ(Hex(bytes), golden[i]);
    // Decoding the oracle's bytes gives the value back and touches nothing
    // beyond its width.
    uint64_t back = 0xAAAAAAAAAAAAAAAA;
    ASSERT_EQ(Decode(c.filter, &back, Unhex(golden[i])), 1);
    // Keeps the low size bytes, so size 2 gives 0xFFFF; size 8 takes the full mask directly
    // because shifting 1 by 64 is undefined.
    uint64_t mask = c.size == 8 ? ~0ull : (1ull << (8 * c.size)) - 1;
    EXPECT_EQ(back & mask, c.bits);
    // The bytes above the width must keep the 0xAA fill, which shows the filter wrote no more than
    // size bytes.
    EXPECT_EQ(back & ~mask, 0xAAAAAAAAAAAAAAAAull & ~mask);
    // One byte short fails.
    EXPECT_EQ(Decode(c.filter, &back, Unhex(golden[i]).substr(1)), 0);
  }
}

// 1 + 4 + 8 + 2 gives 15 bytes: each filter writes just its width, with nothing between fields,
// and the oracle's packing of Bidh must give the same bytes.
TEST_F(XdrTest, ValuesLieBackToBackWithoutPadding) {
  std::string bytes;
  IBF *file = MemoryBF(ap_, &bytes);
  XDR xdrs;
  xdrBF_create(&xdrs, file, XDR_ENCODE_GS, 0);
  uint8_t small = 9;
  int32_t word = -70000;
  double d = 2.5;
  int16_t half = -2;
  // The filters are chained with &&, so the first one that fails stops the rest and fails the
  // assertion.
  ASSERT_TRUE(xdr_GS_UINT8(&xdrs, &small) && xdr_GS_INT32(&xdrs, &word) && xdr_GS_FLOAT64(&xdrs, &d) &&
              xdr_GS_INT16(&xdrs, &half));
  file->Destroy();
  EXPECT_EQ(bytes.size(), 15u);
  EXPECT_EQ(Hex(bytes), Hex(Pack("Bidh", "[9, -70000, 2.5, -2]")));
}

// xdr_vector over int32 or double elements must reach the leaf as a single write when encoding and
// a single read when decoding, and the stream must hold the array's memory bytes unchanged.
TEST_F(XdrTest, ArraysMoveAsOneRequest) {
  int32_t ints[10];
  double doubles[10];
  for (int i = 0; i < 10; ++i) {
    ints[i] = i * 1000 - 3;
    doubles[i] = i / 3.0;
  }
  struct Case {
    const char *name;
    void *base;
    uint32_t size;
    XDRPROC_GS filter;
    int requests;
  } cases[] = {{"int32", ints, 4, xdr_GS_INT32, 1}, {"double", doubles, 8, xdr_GS_FLOAT64, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    MemoryLeafTest *leaf;
    IBF *file = MemoryBF(ap_, &bytes, &leaf);
    XDR xdrs;
    xdrBF_create(&xdrs, file, XDR_ENCODE_GS, 0);
    ASSERT_EQ(xdr_vector(&xdrs, c.base, 10, c.size, c.filter), 1);
    EXPECT_EQ(leaf->writes, c.requests);
    EXPECT_EQ(bytes, std::string(static_cast<char *>(c.base), 10 * c.size));
    file->Destroy();

    std::vector<char> back(10 * c.size);
    // A fresh file over the encoded bytes starts at position zero, and leaf now points at this
    // file's counters.
    file = MemoryBF(ap_, &bytes, &leaf);
    xdrBF_create(&xdrs, file, XDR_DECODE_GS, 0);
    ASSERT_EQ(xdr_vector(&xdrs, back.data(), 10, c.size, c.filter), 1);
    EXPECT_EQ(leaf->reads, c.requests);
    EXPECT_EQ(std::memcmp(back.data(), c.base, back.size()), 0);
    file->Destroy();

    // A file that ends early fails the array.
    std::string cut = bytes.substr(0, bytes.size() - 3);
    // Dropping 3 bytes leaves the last element partial for both widths (37 of 40 bytes, 77 of 80).
    file = MemoryBF(ap_, &cut);
    xdrBF_create(&xdrs, file, XDR_DECODE_GS, 0);
    EXPECT_EQ(xdr_vector(&xdrs, back.data(), 10, c.size, c.filter), 0);
    file->Destroy();
  }
}

// One file serves every operation below, so the zero total at the end covers all the calls,
// including the empty-array encodes and decodes.
TEST_F(XdrTest, EmptyArraysAndFreeTouchNothing) {
  std::string bytes = "abcdefgh";
  MemoryLeafTest *leaf;
  IBF *file = MemoryBF(ap_, &bytes, &leaf);
  XDR xdrs;
  int32_t value = 5;
  char field[8];
  // Zero-element arrays succeed in both directions, with the legacy flag set as well.
  for (int32_t op : {XDR_ENCODE_GS, XDR_DECODE_GS}) {
    xdrBF_create(&xdrs, file, op, XDR_LEGACY_STRINGS_GS);
    EXPECT_EQ(xdr_vector(&xdrs, &value, 0, 4, xdr_GS_INT32), 1);
    EXPECT_EQ(xdr_vector(&xdrs, &value, 0, 8, xdr_GS_FLOAT64), 1);
  }
  // In free mode each filter accepts a null value, and an array of 4 doubles at null also
  // succeeds.
  xdrBF_create(&xdrs, file, XDR_FREE_GS, 0);
  for (XDRPROC_GS filter : {xdr_GS_INT8, xdr_GS_INT16, xdr_GS_INT32, xdr_GS_UINT32, xdr_GS_INT64, xdr_GS_FLOAT64,
                            xdr_GS_OPAQUEHANDLE})
    EXPECT_EQ(filter(&xdrs, nullptr), 1);
  EXPECT_EQ(xdr_vector(&xdrs, nullptr, 4, 8, xdr_GS_FLOAT64), 1);
  EXPECT_EQ(xdr_vector(&xdrs, field, 8, 1, xdr_VOL_STR_PRE_6_2), 1);
  // An unknown operation moves nothing and fails.
  xdrBF_create(&xdrs, file, 7, 0);
  // Operation 7 is none of encode, decode or free: the filter returns 0 and value keeps its 5.
  EXPECT_EQ(xdr_GS_INT32(&xdrs, &value), 0);
  EXPECT_EQ(xdr_vector(&xdrs, field, 8, 1, xdr_VOL_STR_PRE_6_2), 0);
  EXPECT_EQ(leaf->reads + leaf->writes + leaf->seeks, 0);
  EXPECT_EQ(value, 5);
  file->Destroy();
}

// Moves to 6, reads the '6' and stands at 7; asking for 4 bytes in place at 7, one more than the 3
// left, gets null from both the op and pInline_XDR, and the position stays at 7.
TEST_F(XdrTest, PositionOperations) {
  std::string bytes = "0123456789";
  IBF *file = MemoryBF(ap_, &bytes);
  XDR xdrs;
  xdrBF_create(&xdrs, file, XDR_DECODE_GS, 0);
  EXPECT_EQ(xdrs.x_ops->x_setpostn(&xdrs, 6), 1);
  EXPECT_EQ(xdrs.x_ops->x_getpostn(&xdrs), 6u);
  char c;
  EXPECT_EQ(xdrs.x_ops->x_getbytes(&xdrs, &c, 1), 1);
  EXPECT_EQ(c, '6');
  EXPECT_EQ(xdrs.x_ops->x_inline(&xdrs, 4), nullptr);
  EXPECT_EQ(pInline_XDR(&xdrs, 4), nullptr);
  EXPECT_EQ(xdrs.x_ops->x_getpostn(&xdrs), 7u);
  xdrs.x_ops->x_destroy(&xdrs);
  file->Destroy();
}

// A decoder reading ahead decodes what the plain decoder decodes from the
// same bytes: the same values and results, and the same file position once
// synced, whether its reads stay inside the copy, cross the copy's end or
// meet the end of the file, and when the caller moves the file between
// reads.  Its bytes in place are given exactly when the copy holds them
// and are the file's bytes.
TEST_F(XdrTest, ReadAheadDecodesAsTheFile) {
  // A fixed seed makes all 400 rounds repeatable; the trace below names the round and step of a
  // failure.
  std::mt19937 random(86);
  for (int round = 0; round < 400; ++round) {
    // Files of 0 to 159 random bytes, each decoder with its own copy so their files move
    // independently.
    std::string bytes(random() % 160, '\0');
    for (char &c : bytes) c = static_cast<char>(random());
    std::string plainBytes = bytes, aheadBytes = bytes;
    IBF *plainFile = MemoryBF(ap_, &plainBytes), *aheadFile = MemoryBF(ap_, &aheadBytes);
    const auto start = static_cast<int64_t>(random() % (bytes.size() + 1));
    plainFile->xSeek(start, 0);
    aheadFile->xSeek(start, 0);
    XDR plain, ahead;
    xdrBF_create(&plain, plainFile, XDR_DECODE_GS, 0);
    xdrBF_create(&ahead, aheadFile, XDR_DECODE_GS, 0);
    // reach may run up to 23 bytes past the file; read-ahead is expected to return 0 only when
    // there is something to copy, so start 10 on a 10-byte file returns 1.
    const auto reach = static_cast<int64_t>(random() % (bytes.size() + 24));
    EXPECT_EQ(sReadAhead_XDR(&ahead, reach), reach > 0 && start < static_cast<int64_t>(bytes.size()) ? 0 : 1);
    for (int step = 0; step < 40; ++step) {
      SCOPED_TRACE(testing::Message() << "round " << round << " step " << step);
      // Up to 23 elements; 23 doubles fill 184 bytes, within the 192-byte buffers.
      const uint32_t n = random() % 24;
      // Both buffers start zeroed, so the memcmp after each step also catches bytes that one side
      // wrote and the other did not.
      unsigned char a[192] = {}, b[192] = {};
      switch (random() % 6) {
        case 0:
          ASSERT_EQ(xdr_GS_INT32(&ahead, b), xdr_GS_INT32(&plain, a));
          break;
        case 5: {  // bytes in place, or else through the filters as the file gives them
          // held must say in advance whether the in-place request will succeed.
          const bool held = bHeldAhead_XDR(&ahead, n);
          const int64_t at = plain.x_ops->x_getpostn(&plain);
          const uint8_t *in = pInline_XDR(&ahead, n);
          ASSERT_EQ(in != nullptr, held);
          const int32_t read = xdr_vector(&plain, a, n, 1, xdr_GS_UINT8);
          if (in) {
            ASSERT_EQ(read, 1);
            // The bytes in place are copied out, so the memcmp below checks them against what the
            // plain decoder read from the file.
            std::memcpy(b, in, n);
          } else {
            ASSERT_EQ(ahead.x_ops->x_getpostn(&ahead), static_cast<uint32_t>(at)) << "a refused request moves nothing";
            ASSERT_EQ(xdr_vector(&ahead, b, n, 1, xdr_GS_UINT8), read);
          }
          break;
        }
        case 1:
          ASSERT_EQ(xdr_vector(&ahead, b, n, 8, xdr_GS_FLOAT64), xdr_vector(&plain, a, n, 8, xdr_GS_FLOAT64));
          break;
        case 2:
          ASSERT_EQ(xdr_vector(&ahead, b, n, 1, xdr_GS_UINT8), xdr_vector(&plain, a, n, 1, xdr_GS_UINT8));
          break;
        case 3: {  // the caller uses the file itself, then moves it
          // After syncing, the ahead file stands where its decoder stood, matching the plain file,
          // before both are moved to the same random place.
          SyncAhead_XDR(&ahead);
          ASSERT_EQ(aheadFile->xTell(), plainFile->xTell());
          const auto to = static_cast<int64_t>(random() % (bytes.size() + 1));
          plainFile->xSeek(to, 0);
          aheadFile->xSeek(to, 0);
          break;
        }
        default: {
          // Positions agree, and held is true exactly when a copy exists and the next n bytes end
          // inside it: start 5, reach 30 on 20 bytes gives copyEnd 20, so at 18 two bytes are held
          // and three are not.
          const int64_t at = plain.x_ops->x_getpostn(&plain);
          ASSERT_EQ(ahead.x_ops->x_getpostn(&ahead), static_cast<uint32_t>(at));
          const bool held = bHeldAhead_XDR(&ahead, n);
          const int64_t copyEnd = std::min<int64_t>(start + reach, static_cast<int64_t>(bytes.size()));
          ASSERT_EQ(held, ahead.ahead != nullptr && at + n <= copyEnd);
          if (ahead.ahead) {
            // While the copy exists, the decoder's position never leaves it.
            ASSERT_TRUE(at >= start && at <= copyEnd);
          }
          break;
        }
      }
      ASSERT_EQ(std::memcmp(a, b, sizeof a), 0);
    }
    // After the last step the synced files must agree, and EndCoder_XDR must drop the copy.
    SyncAhead_XDR(&ahead);
    EXPECT_EQ(aheadFile->xTell(), plainFile->xTell());
    EndCoder_XDR(&ahead);
    EXPECT_EQ(ahead.ahead, nullptr);
    EndCoder_XDR(&plain);
    plainFile->Destroy();
    aheadFile->Destroy();
  }
}

// A character field decoded from the stream, with or without the legacy
// flag.
TEST_F(XdrTest, LegacyCharacterFields) {
  struct Case {
    const char *name;
    std::string stored;
    int32_t flags;
    std::string expected;
  } cases[] = {
      {"cp1252 converted", std::string("Z\xFCrich", 6) + std::string(26, 0), XDR_LEGACY_STRINGS_GS,
       std::string("Z\xC3\xBCrich", 7) + std::string(25, 0)},
      {"no flag: unchanged", std::string("Z\xFCrich", 6) + std::string(26, 0), 0,
       std::string("Z\xFCrich", 6) + std::string(26, 0)},
      {"utf-8 kept", std::string("Z\xC3\xBCrich", 7) + std::string(25, 0), XDR_LEGACY_STRINGS_GS,
       std::string("Z\xC3\xBCrich", 7) + std::string(25, 0)},
      {"bytes after the zero do not count", std::string("ab\0\xFC", 4) + std::string(28, 0), XDR_LEGACY_STRINGS_GS,
       std::string("ab\0\xFC", 4) + std::string(28, 0)},
      // A text that outgrows its field is cut at a character boundary and
      // stays terminated.
      {"full field cut", std::string(32, '\xE9'), XDR_LEGACY_STRINGS_GS,
       [] {
         // Fifteen two-byte é fill 30 bytes; a sixteenth would take the last two bytes and leave
         // no room for the terminator, so two zeros close the field.
         std::string s;
         for (int i = 0; i < 15; ++i) s += "\xC3\xA9";
         return s + std::string(2, 0);
       }()},
      {"ascii then cut", std::string(31, 'a') + "\xFC", XDR_LEGACY_STRINGS_GS, std::string(31, 'a') + '\0'},
  };
  // In ascii then cut, the 31 letters leave one byte, too little for ü's two UTF-8 bytes, so that
  // byte becomes the terminator.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Left uninitialised: all 32 bytes are compared, so the decoder has to write every one.
    char field[32];
    IBF *file = nullptr;
    std::string bytes = c.stored;
    file = MemoryBF(ap_, &bytes);
    XDR xdrs;
    xdrBF_create(&xdrs, file, XDR_DECODE_GS, c.flags);
    ASSERT_EQ(xdr_vector(&xdrs, field, 32, 1, xdr_VOL_STR_PRE_6_2), 1);
    EXPECT_EQ(Hex(std::string(field, 32)), Hex(c.expected));
    file->Destroy();
  }
  // Encoding never converts.
  char field[8] = {'Z', '\xFC', 0, 0, 0, 0, 0, 0};
  // The lambda turns xdr_vector over an 8-byte field into the one-call filter that Encode takes;
  // the stream must keep ü as the single byte 0xFC.
  EXPECT_EQ(Encode([](XDR *x, void *v) { return xdr_vector(x, v, 8, 1, xdr_VOL_STR_PRE_6_2); }, field),
            std::string(field, 8));
}

// Python's cp1252 codec writes the legacy fields and reads what we make of
// them.
TEST_F(XdrTest, LegacyFieldsAgainstPythonCodecs) {
  // Words are given as ASCII escapes so they reach the scripts' input files as plain ASCII; python
  // turns them back into text.
  std::vector<std::string> words = {"Z\\u00fcrich", "\\u20acuro", "\\u0152uvre\\u2013na\\u00efve",
                                    "\\u00c6r\\u00f8sk\\u00f8bing"};
  // Each word is encoded in cp1252, padded with zeros to 24 bytes and printed as hex.
  std::vector<std::string> stored = Python(
      "import sys\n"
      "for line in open(sys.argv[1]):\n"
      "    word = line.strip().encode('ascii').decode('unicode_escape')\n"
      "    print(word.encode('cp1252').ljust(24, b'\\0').hex())\n",
      words);
  ASSERT_EQ(stored.size(), words.size());
  std::vector<std::string> decoded;
  for (size_t i = 0; i < stored.size(); ++i) {
    char field[24];
    ASSERT_EQ(Decode([](XDR *x, void *v) { return xdr_vector(x, v, 24, 1, xdr_VOL_STR_PRE_6_2); }, field,
                     Unhex(stored[i]), XDR_LEGACY_STRINGS_GS),
              1);
    // Each line gives the escaped word and the hex of its decoded field for the second script.
    decoded.push_back(words[i] + " " + Hex(std::string(field, 24)));
  }
  // The field holds the word in UTF-8, then zeros to its end.
  std::vector<std::string> check = Python(
      "import sys\n"
      "for line in open(sys.argv[1]):\n"
      "    word, hex = line.split()\n"
      "    word = word.encode('ascii').decode('unicode_escape')\n"
      "    print(bytes.fromhex(hex) == word.encode('utf-8').ljust(24, b'\\0'))\n",
      decoded);
  EXPECT_EQ(check, std::vector<std::string>(words.size(), "True"));
}

// Each broken precondition must end the process with exit code 1, which EXPECT_EXIT checks in a
// child process.
TEST_F(XdrTest, BrokenPreconditionsAreFatal) {
  std::string bytes;
  IBF *file = MemoryBF(ap_, &bytes);
  XDR xdrs;
  xdrBF_create(&xdrs, file, XDR_ENCODE_GS, 0);
  int32_t value = 0;
  EXPECT_EXIT(xdrBF_create(nullptr, file, 0, 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(xdrBF_create(&xdrs, nullptr, 0, 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(xdr_GS_INT32(&xdrs, nullptr), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(xdr_VOL_STR_PRE_6_2(&xdrs, &value), testing::ExitedWithCode(1), "");
  // An element size of zero is fatal.
  EXPECT_EXIT(xdr_vector(&xdrs, &value, 1, 0, xdr_GS_INT32), testing::ExitedWithCode(1), "");
  // A null base with one element is fatal when encoding, though free mode accepts a null base.
  EXPECT_EXIT(xdr_vector(&xdrs, nullptr, 1, 4, xdr_GS_INT32), testing::ExitedWithCode(1), "");
  file->Destroy();
}

}  // namespace
