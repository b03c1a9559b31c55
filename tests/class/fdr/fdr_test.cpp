// Records described by field tables, through a stream-buffer object and
// element by element through byte files; the big-endian form is checked
// against python3's struct module.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>

#include "bfb/bfb.h"
#include "class/bf/bf_fixture.h"
#include "fdr/fdr.h"
#include "iob/iobfdr.h"

namespace {

// Each byte becomes two lowercase digits, high nibble first, so 0xA5 gives "a5"; this matches the
// output of python's bytes.hex(), which lets whole lines be compared as strings.
std::string Hex(const std::string &bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Fields of mixed widths leave padding between them, which the test zeroes before any comparison
// with memcmp.
struct Rec {
  char name[4];
  int8_t small;
  uint8_t ubyte;
  int16_t s[2];
  uint16_t us;
  int32_t l;
  uint32_t u;
  float f;
  double d[2];
  char skipped[5];
};

// Listed out of memory order, with a filler and a kind that moves nothing.
const FDR kRecTable[] = {
    {0, offsetof(Rec, name), 4}, {9, offsetof(Rec, d), 2},  {2, offsetof(Rec, small), 1},
    {10, 0, 3},                  {3, offsetof(Rec, ubyte), 1}, {4, offsetof(Rec, s), 2},
    {5, offsetof(Rec, us), 1},   {6, offsetof(Rec, l), 1},  {7, offsetof(Rec, u), 1},
    {8, offsetof(Rec, f), 1},    {11, offsetof(Rec, skipped), 5}, {0, 0, 0}};
// Table order gives 4 name + 16 d + 1 small + 3 filler + 1 ubyte + 4 s + 2 us + 4 l + 4 u + 4 f =
// 43; the kind-11 entry adds nothing.
constexpr int32_t kRecBytes = 43;
// The struct codes follow the table order, not the memory order. With a '>' or '<' prefix python
// packs standard sizes without alignment, so it also gives 43 bytes, and "3x" stands for the
// filler's three zero bytes.
constexpr const char *kRecFormat = "4s2db3xB2hHiIf";

class FdrTest : public ByteFileTest {
protected:
// Writes through a BFB over a new file and returns the file's bytes.
  template <typename Body>
  std::string WriteThrough(const std::string &path, Body body) {
  IBF *file = IBF::ipCreate(path.c_str(), kWriteNew_BF);
  BFB *bfb = hCreat_BFB(file);
  body(&bfb->iob);
  // The BFB is torn down before the file it wraps, and the file is closed before ReadFile looks at
  // the bytes.
  Destr_BFB(bfb);
  file->Destroy();
  return ReadFile(path);
}

// Reads through a BFB over a file holding the bytes.
  template <typename Body>
  void ReadThrough(const std::string &path, const std::string &bytes, Body body) {
  WriteFile(path, bytes);
  IBF *file = IBF::ipCreate(path.c_str(), kReadOnly_BF);
  BFB *bfb = hCreat_BFB(file);
  body(&bfb->iob);
  Destr_BFB(bfb);
  file->Destroy();
}
};

TEST_F(FdrTest, RecordsAgreeWithPythonStruct) {
  // A fixed seed makes the records the same on every run, so an index printed on failure always
  // names the same record.
  std::mt19937 random(4162);
  // 400 records give 17200 bytes in each byte order.
  std::vector<Rec> records(400);  // elements straddle the 8192-byte buffer
  std::vector<std::string> inputs;
  for (Rec &r : records) {
    // Zeroing the padding here, and in the read-back record, lets a whole-struct memcmp compare
    // only field values.
    std::memset(&r, 0, sizeof r);
    for (char &c : r.name) c = static_cast<char>(random());
    r.small = static_cast<int8_t>(random());
    r.ubyte = static_cast<uint8_t>(random());
    r.s[0] = static_cast<int16_t>(random());
    r.s[1] = static_cast<int16_t>(random());
    r.us = static_cast<uint16_t>(random());
    r.l = static_cast<int32_t>(random());
    r.u = static_cast<uint32_t>(random());
    // An integer in [-1000000, 999999] scaled by 2^-k, with k from 0 to 29, needs fewer than 24
    // significant bits, so it is exact in float and survives printing with %.17g and python's
    // float().
    r.f = std::ldexp(static_cast<float>(static_cast<int32_t>(random() % 2000000) - 1000000), -static_cast<int>(random() % 30));
    // A 32-bit integer times 2^e, with e from -100 to 99, fits the 53-bit mantissa, so the value
    // is exact.
    r.d[0] = std::ldexp(static_cast<double>(random()), static_cast<int>(random() % 200) - 100) * (random() % 2 ? 1 : -1);
    r.d[1] = 1.0 / (1.0 + random() % 1000);
    std::memcpy(r.skipped, "xxxxx", 5);
    char line[512];
    // The fields are printed in the order of the format string: name as hex, then both doubles,
    // then the seven integers that python takes from v[3:10], then f.
    std::snprintf(line, sizeof line, "%s %.17g %.17g %d %u %d %d %u %d %u %.17g", Hex(std::string(r.name, 4)).c_str(),
                  r.d[0], r.d[1], r.small, r.ubyte, r.s[0], r.s[1], r.us, r.l, r.u, static_cast<double>(r.f));
    inputs.push_back(line);
  }
  std::vector<std::string> expected = Python(std::string(R"(
import struct, sys
fmt = ')") + kRecFormat + R"('
for line in open(sys.argv[1]):
    v = line.split()
    values = [bytes.fromhex(v[0]), float(v[1]), float(v[2])] + [int(x) for x in v[3:10]] + [float(v[10])]
    print(struct.pack('>' + fmt, *values).hex(), struct.pack('<' + fmt, *values).hex())
)",
                                             inputs);
  ASSERT_EQ(expected.size(), records.size());

  // The reversed writer is checked against '>' and the plain one against '<', so the test assumes
  // a little-endian host.
  std::string big = WriteThrough(Path("big.dat"), [&](IOB *iob) {
    for (const Rec &r : records) ASSERT_EQ(lWriteFieldsRevIOB(iob, &r, kRecTable, 0), kRecBytes);
  });
  std::string little = WriteThrough(Path("little.dat"), [&](IOB *iob) {
    for (const Rec &r : records) ASSERT_EQ(lWriteFieldsIOB(iob, &r, kRecTable, 0), kRecBytes);
  });
  ASSERT_EQ(big.size(), records.size() * kRecBytes);
  ASSERT_EQ(little.size(), records.size() * kRecBytes);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(Hex(big.substr(i * kRecBytes, kRecBytes)) + " " + Hex(little.substr(i * kRecBytes, kRecBytes)),
              expected[i])
        << i;
  }

  // Coded in memory: the bytes of the stream in both orders; a block too
  // small stops before the first field it
  // cannot hold (u ends at byte 39, f would need 43).
  for (size_t i = 0; i < records.size(); ++i) {
    for (int16_t reversed : {1, 0}) {
      char block[kRecBytes];
      ASSERT_EQ(lPackFieldsIOB(block, kRecBytes, &records[i], kRecTable, reversed), kRecBytes);
      EXPECT_EQ(Hex(std::string(block, kRecBytes)), Hex((reversed ? big : little).substr(i * kRecBytes, kRecBytes))) << i;
      // Filling with 0x55 makes any byte the packer did not write easy to spot.
      std::memset(block, 0x55, sizeof block);
      ASSERT_EQ(lPackFieldsIOB(block, 42, &records[i], kRecTable, reversed), 39);
      // Byte 42 lies beyond the 42-byte limit and bytes 39 to 41 lie inside it, yet all four stay
      // unwritten because f is skipped as a whole.
      EXPECT_EQ(std::string(block + 39, 4), std::string(4, '\x55'));
    }
  }

  // Both forms read back into the same records; bytes outside the fields
  // are left alone.
  for (bool reversed : {true, false}) {
    ReadThrough(Path("back.dat"), reversed ? big : little, [&](IOB *iob) {
      for (const Rec &r : records) {
        Rec back;
        // The zeroed padding matches that of r; "yyyyy" shows that the kind-11 entry leaves its
        // bytes alone.
        std::memset(&back, 0, sizeof back);
        std::memcpy(back.skipped, "yyyyy", 5);
        ASSERT_EQ(reversed ? lReadFieldsRevIOB(iob, &back, kRecTable, 0) : lReadFieldsIOB(iob, &back, kRecTable, 0),
                  kRecBytes);
        EXPECT_EQ(std::string(back.skipped, 5), "yyyyy");
        // Copying r's filler bytes in makes the memcmp depend only on the fields that were read.
        std::memcpy(back.skipped, r.skipped, 5);
        EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
      }
      Rec extra;
      // After 400 records the file is exhausted, so one more read returns 0 bytes.
      EXPECT_EQ(lReadFieldsIOB(iob, &extra, kRecTable, 0), 0);
    });
  }
  EXPECT_EQ(Errors(), 0);
}

TEST_F(FdrTest, FieldEdges) {
  struct Case {
    const char *what;
    std::string stream;
    std::vector<FDR> table;
    bool reversed;
    int32_t result;
    std::string memory;  // the first bytes of the record afterwards
  };
  const std::string untouched(12, '\x55');
  // A table ends at its first entry with a count of 0, whatever the kind. A read that runs short
  // returns only the bytes of the fields completed before it, yet the partial bytes still land in
  // memory. In the cut reversed case, 0A0B0C0D fills offsets 1 to 4 reversed, and the lone 0E
  // lands at offset 8, the top byte of the second element.
  const Case reads[] = {
      {"empty table", "\x12\x34", {{5, 0, 0}}, true, 0, untouched},
      {"reversed 16-bit", "\x12\x34", {{5, 0, 1}, {0, 0, 0}}, true, 2, std::string("\x34\x12") + untouched.substr(2)},
      {"native 16-bit", "\x12\x34", {{5, 0, 1}, {0, 0, 0}}, false, 2, std::string("\x12\x34") + untouched.substr(2)},
      {"filler skips", "abcd", {{10, 0, 3}, {0, 1, 1}, {0, 0, 0}}, false, 4, "\x55" "d" + untouched.substr(2)},
      {"unknown kinds move nothing", "ab", {{11, 0, 4}, {-1, 0, 4}, {0, 3, 1}, {0, 0, 0}}, true, 1,
       untouched.substr(0, 3) + "a" + untouched.substr(4)},
      {"cut inside a reversed element", std::string("\x01\x0A\x0B\x0C\x0D\x0E", 6), {{2, 0, 1}, {6, 1, 2}, {0, 0, 0}},
       true, 1, std::string("\x01\x0D\x0C\x0B\x0A\x55\x55\x55\x0E\x55\x55\x55", 12)},
      {"cut native field", "abc", {{0, 0, 2}, {0, 2, 4}, {0, 0, 0}}, false, 2, "abc" + untouched.substr(3)},
      {"filler cut", "ab", {{10, 0, 3}, {0, 0, 0}}, false, 0, untouched},
  };
  for (const Case &c : reads) {
    std::string memory = untouched;
    ReadThrough(Path("edge.dat"), c.stream, [&](IOB *iob) {
      FDR *table = const_cast<FDR *>(c.table.data());
      EXPECT_EQ(c.reversed ? lReadFieldsRevIOB(iob, memory.data(), table, 0)
                           : lReadFieldsIOB(iob, memory.data(), table, 0),
                c.result)
          << c.what;
    });
    EXPECT_EQ(Hex(memory), Hex(c.memory)) << c.what;
  }

  double values[2] = {1.0, 2.0};
  const FDR doubles[] = {{9, 0, 2}, {0, 0, 0}};
  // When reversed, 1.0 and 2.0 come out as big-endian IEEE doubles, 3ff0... and 4000..., 16 bytes
  // in all.
  EXPECT_EQ(Hex(WriteThrough(Path("d.dat"), [&](IOB *iob) { EXPECT_EQ(lWriteFieldsRevIOB(iob, values, doubles, 0), 16); })),
            "3ff00000000000004000000000000000");
  const FDR filler[] = {{10, 0, 3}, {0, 0, 0}};
  std::string record = "abc";
  // A filler writes three zero bytes and never reads the record, which is why record stays "abc".
  EXPECT_EQ(Hex(WriteThrough(Path("f.dat"), [&](IOB *iob) { EXPECT_EQ(lWriteFieldsIOB(iob, record.data(), filler, 0), 3); })),
            "000000");
  EXPECT_EQ(record, "abc");
}

TEST_F(FdrTest, ElementFunctions) {
  const uint8_t element[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int32_t kind = 0; kind <= 9; ++kind) {
    // The element width for each kind decides how many bytes are written and compared; for
    // one-byte kinds the reversed form equals the native one.
    int32_t size = lKindSize_FDR(kind);
    std::string native(reinterpret_cast<const char *>(element), static_cast<size_t>(size));
    std::string reversed(native.rbegin(), native.rend());
    for (bool rev : {false, true}) {
      std::string path = Path("e.dat");
      IBF *out = IBF::ipCreate(path.c_str(), kWriteNew_BF);
      // The function tables are indexed by kind and return 0 on success.
      EXPECT_EQ((rev ? WriteRevFuncs_FDR : WriteFuncs_FDR)[kind](out, element), 0) << kind;
      out->Destroy();
      EXPECT_EQ(ReadFile(path), rev ? reversed : native) << kind << rev;
      IBF *in = IBF::ipCreate(path.c_str(), kReadOnly_BF);
      uint8_t back[8] = {};
      EXPECT_EQ((rev ? ReadRevFuncs_FDR : ReadFuncs_FDR)[kind](in, back), 0) << kind;
      EXPECT_EQ(std::memcmp(back, element, static_cast<size_t>(size)), 0) << kind << rev;
      in->Destroy();
    }
  }
  // A reversed read short of bytes fails and leaves the element alone.
  WriteFile(Path("three.dat"), "abcdef");
  IBF *in = IBF::ipCreate(Path("three.dat").c_str(), kReadOnly_BF);
  ASSERT_EQ(in->xSeek(static_cast<int64_t>(3), 0), 3);
  int32_t value = 0x11223344;
  EXPECT_EQ(ReadInt32Reverse_FDR(in, &value), 1);
  EXPECT_EQ(value, 0x11223344);
  in->Destroy();
  // The error left by the failed read is cleared so the next check starts clean.
  ClearErr_AP(ap_);
  // A write that cannot go out is reported.
  IBF *readOnly = IBF::ipCreate(Path("three.dat").c_str(), kReadOnly_BF);
  // Writing through a file opened read-only returns 1.
  EXPECT_EQ(WriteInt16Reverse_FDR(readOnly, element), 1);
  readOnly->Destroy();
  // A null file makes the read end the process with code 1, which EXPECT_EXIT observes in a child
  // process.
  EXPECT_EXIT(ReadInt8_FDR(nullptr, &value), testing::ExitedWithCode(1), "");
}

}  // namespace
