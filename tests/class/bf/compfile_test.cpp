// The compressed-file container: round trips at every level, the layout
// against a container python3 makes with struct and zlib, and damaged
// containers that must give errors only.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "bf_fixture.h"

namespace {

// Pack compresses through sCompressFileDirect between two memory files, and Unpack reverses it
// with sUnCompressFileDirect. Word reads the 4-byte fields the tests check.
class CompFileTest : public ByteFileTest {
protected:
  static std::string Text(size_t n) {
    std::string s;
    // Multiplying by 7919 modulo 10007 spreads the numbers so the lines are not all alike.
    for (size_t i = 0; s.size() < n; ++i) s += "message " + std::to_string(i * 7919 % 10007) + " of the container\r\n";
    s.resize(n);
    return s;
  }
  static std::string Noise(size_t n) {
    std::mt19937 random(11);
    std::string s(n, 0);
    for (char &c : s) c = static_cast<char>(random());
    return s;
  }
  // Reads four bytes in host order; the checks below assume these match the container's byte
  // order.
  static int32_t Word(const std::string &bytes, size_t at) {
    int32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
  }

  // Packs data at the level into a memory block; the container's bytes.
  std::string Pack(const std::string &data, int32_t level) {
    // Both ends are memory files that close mode 1 frees on Destroy.
    IBF *source = IBF::ipCreateMP(nullptr, kFull_BF);
    IBF *output = IBF::ipCreateMP(nullptr, kFull_BF);
    EXPECT_TRUE(source && output);
    if (!source || !output) return "";
    // Empty data skips the write, so the source is compressed with nothing in it.
    if (!data.empty()) { EXPECT_EQ(source->sWrite(data.data(), static_cast<int32_t>(data.size())), 0); }
    EXPECT_EQ(source->sCompressFileDirect(output, level), 0);
    std::string out = ReadAll(output);
    source->SetCloseMode(1);
    output->SetCloseMode(1);
    source->Destroy();
    output->Destroy();
    return out;
  }

  // Unpacks container bytes; the status, the bytes written in out.
  int16_t Unpack(const std::string &container, std::string *out) {
    // The input is rewound after the write so decompression reads from the container's first byte.
    IBF *input = IBF::ipCreateMP(nullptr, kFull_BF);
    IBF *output = IBF::ipCreateMP(nullptr, kFull_BF);
    EXPECT_TRUE(input && output);
    if (!input || !output) return -1;
    if (!container.empty()) { EXPECT_EQ(input->sWrite(container.data(), static_cast<int32_t>(container.size())), 0); }
    EXPECT_EQ(input->xSeek(static_cast<int64_t>(0), 0), 0);
    // The output is read back even when the status is a failure.
    int16_t status = input->sUnCompressFileDirect(output);
    *out = ReadAll(output);
    input->SetCloseMode(1);
    output->SetCloseMode(1);
    input->Destroy();
    output->Destroy();
    return status;
  }
};

TEST_F(CompFileTest, RoundTripsAtEveryLevel) {
  // The cases cover empty data, single bytes, sizes next to multiples of 16368, and a 1 MiB text.
  struct Case {
    std::string data;
    int32_t level;
  } cases[] = {
      {"", 3},                      {"x", 0},           {"x", 1},
      {Text(5000), 2},              {Noise(3000), 4},   {Text(16368 * 3 + 5), 1},
      {Noise(16368 * 2 + 1), 1},    {Text(300000), 0},  {Text(1 << 20), 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.data.size() << " bytes at level " << c.level);
    std::string container = Pack(c.data, c.level);
    // Every container has 80 header bytes ahead of the stream. The word at 72 is the stream's
    // length and the word at 76 is the data's length.
    ASSERT_GE(container.size(), 80u);
    EXPECT_EQ(Word(container, 72), static_cast<int32_t>(container.size() - 80));
    EXPECT_EQ(Word(container, 76), static_cast<int32_t>(c.data.size()));
    // At level 0 the stream is the data plus 16 bytes.
    if (c.level == 0) { EXPECT_EQ(container.size() - 80, c.data.size() + 16); }
    std::string back;
    EXPECT_EQ(Unpack(container, &back), 0);
    EXPECT_TRUE(SameBytes(back, c.data));
    EXPECT_EQ(Errors(), 0);
  }
}

TEST_F(CompFileTest, TheMessageFileSizedTextHasTheContainerLayout) {
  // Compares the fixed header bytes at offsets 0, 16, 32, 64, 76 and 80, then the length word at
  // 72, then the round trip.
  std::string text = Text(193593);
  std::string container = Pack(text, 3);
  const unsigned char head[] = {0xFF, 0x00, 0xF0, 0x0F, 48, 0, 0, 0};
  EXPECT_EQ(container.compare(0, 8, reinterpret_cast<const char *>(head), 8), 0);
  EXPECT_EQ(container.compare(16, 16, std::string("COMPFILE\0\0\0\0\0\0\0\0", 16)), 0);
  const unsigned char block[] = {0xFF, 0x00, 0xE1, 0x1E, 16, 0, 0, 0};
  EXPECT_EQ(container.compare(32, 8, reinterpret_cast<const char *>(block), 8), 0);
  const unsigned char words[] = {0x00, 0x1A, 0xCC, 0xFF, 0x55, 0x13, 0xAC, 0xEB};
  EXPECT_EQ(container.compare(64, 8, reinterpret_cast<const char *>(words), 8), 0);
  const unsigned char length[] = {0x39, 0xF4, 0x02, 0x00};
  EXPECT_EQ(container.compare(76, 4, reinterpret_cast<const char *>(length), 4), 0);
  const unsigned char stream[] = {0x0F, 0x0E, 0xFF, 0xFE, 0x12, 0x34, 0x56, 0x78, 2, 0, 0, 0, 5, 0, 0, 0};
  EXPECT_EQ(container.compare(80, 16, reinterpret_cast<const char *>(stream), 16), 0);
  EXPECT_EQ(Word(container, 72), static_cast<int32_t>(container.size() - 80));
  std::string back;
  EXPECT_EQ(Unpack(container, &back), 0);
  EXPECT_TRUE(SameBytes(back, text));
}

// python3 builds the container from the layout alone: struct for the
// headers, zlib for the body.
TEST_F(CompFileTest, AContainerMadeByPythonIsRead) {
  // The script writes python.2 with a zlib body at level 5 and python.0 with the raw data, laid
  // out the same way.
  std::string text = Text(70001);
  WriteFile(Path("plain.txt"), text);
  std::vector<std::string> out = Python(R"(
import struct, sys, zlib
src = open(sys.argv[1]).read().splitlines()
data = open(src[0], 'rb').read()
for level, method, body in ((5, 2, zlib.compress(data, 5)), (0, 0, data)):
    stream = struct.pack('<8sii', bytes.fromhex('0f0efffe12345678'), method, level) + body
    head = struct.pack('<4si I i 16s', bytes.fromhex('ff00f00f'), 48, 7, 1, b'COMPFILE')
    block = struct.pack('<4si I i 16s', bytes.fromhex('ff00e11e'), 16, 7, 1, bytes(16))
    words = struct.pack('<IIii', 0xFFCC1A00, 0xEBAC1355, len(stream), len(data))
    open(src[1] + str(method), 'wb').write(head + block + words + stream)
print('ok')
)",
                                        {Path("plain.txt"), Path("python.")});
  ASSERT_EQ(out, std::vector<std::string>{"ok"});
  for (const char *name : {"python.2", "python.0"}) {
    SCOPED_TRACE(name);
    std::string back;
    EXPECT_EQ(Unpack(ReadFile(Path(name)), &back), 0);
    EXPECT_TRUE(SameBytes(back, text));
    EXPECT_EQ(Errors(), 0);
  }
}

TEST_F(CompFileTest, DamagedContainersGiveErrorsOnly) {
  std::string text = Text(40000);
  const std::string good = Pack(text, 3);
  // Returns a copy of the good container with the 4-byte word at offset at replaced by value.
  auto withWord = [&](size_t at, int32_t value) {
    std::string s = good;
    std::memcpy(s.data() + at, &value, 4);
    return s;
  };
  // When first is 0, only the failure and at least one record are required, not a particular
  // number.
  struct Case {
    const char *what;
    std::string container;
    int first;  // the first error's number
  } cases[] = {
      {"empty", "", 28400},
      {"cut in the stream header", good.substr(0, 20), 28400},
      {"cut in the object header", good.substr(0, 70), 0},
      {"other name", [&] { std::string s = good; s[16] = 'X'; return s; }(), 28400},
      {"block magic", [&] { std::string s = good; s[34] = 0; return s; }(), 28400},
      {"block ordinal", [&] { std::string s = good; s[50] = 1; return s; }(), 28402},
      {"stream body past the end", withWord(4, INT32_MAX), 0},
      {"word 0", withWord(64, 0x12345678), 25301},
      {"word 1", withWord(68, 0), 25301},
      {"Z below 16", withWord(72, 15), 25301},
      {"Z negative", withWord(72, -1), 25301},
      {"Z past the end", withWord(72, static_cast<int32_t>(good.size() - 79)), 25301},
      {"U negative", withWord(76, -5), 25301},
      {"U beyond any body", withWord(76, INT32_MAX), 25301},
      {"U larger than the data", withWord(76, 40001), 0},
      {"Z short of the stream", withWord(72, 100), 0},
      {"body cut", good.substr(0, good.size() - 10), 25301},
      {"body damaged", [&] { std::string s = good; for (size_t i = 100; i < 140; ++i) s[i] = 'Q'; return s; }(), 0},
      {"signature damaged", [&] { std::string s = good; s[81] = 0; return s; }(), 0},
  };
  // Every damaged container must make Unpack return 1 with at least one record. Any 25301 record
  // must also carry the fixed function, parameter and message.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string back;
    EXPECT_EQ(Unpack(c.container, &back), 1);
    ASSERT_GE(Errors(), 1);
    if (c.first != 0) { EXPECT_EQ(Number(0), c.first); }
    if (Number(0) == 25301) {
      EXPECT_EQ(Function(0), "BF::sUnCompressFileDirect");
      EXPECT_EQ(Parm(0, 0), "Compressed File");
      EXPECT_EQ(Message(0), " Invalid Compressed File Object header.");
    }
    ClearErr_AP(ap_);
  }
  // The stored name is reported with a stream of another kind.
  std::string other = good;
  // Only the 8-byte name at offset 16 is changed; the record reports it as parameter 3.
  std::memcpy(other.data() + 16, "OTHERKND", 8);
  std::string back;
  EXPECT_EQ(Unpack(other, &back), 1);
  ASSERT_GE(Errors(), 1);
  EXPECT_EQ(Number(0), 28400);
  EXPECT_EQ(Parm(0, 3), "OTHERKND");
}

// Levels -1, 5 and 9 each make compression return 1 with error 10000, and nothing is written to
// the output.
TEST_F(CompFileTest, LevelsOutsideZeroToFourAreRefused) {
  for (int32_t level : {-1, 5, 9}) {
    SCOPED_TRACE(level);
    IBF *source = IBF::ipCreateMP(nullptr, kFull_BF);
    IBF *output = IBF::ipCreateMP(nullptr, kFull_BF);
    ASSERT_TRUE(source && output);
    ASSERT_EQ(source->sWrite("abc", 3), 0);
    EXPECT_EQ(source->sCompressFileDirect(output, level), 1);
    ASSERT_EQ(Errors(), 1);
    EXPECT_EQ(Number(0), 10000);
    EXPECT_EQ(output->xSeek(static_cast<int64_t>(0), 2), 0);
    ClearErr_AP(ap_);
    source->SetCloseMode(1);
    output->SetCloseMode(1);
    source->Destroy();
    output->Destroy();
  }
}

}  // namespace
