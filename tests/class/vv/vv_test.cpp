/*
 * Tests the block-based vector VV and its cursor VVV through the ContainerTest fixture, which
 * provides the allocation context ap_ and readers for the last error's code, parameters, function
 * and message. Vectors are created with a plain element type, or with an XDR record type that has
 * separate memory and disk sizes. Elements are stored in fixed-size blocks, and these tests check
 * the size of those blocks, growth, range limits and type conversion. They also cover locking
 * single blocks, cursor iteration, per-block walkers, copies, element ordering and CRCs. Broken
 * preconditions end the process with exit code 1. Every failing call is followed by ClearErr_AP so
 * the next case starts with no error.
 */
#include "vv/vv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../hash/container_fixture.h"
#include "vv/vvv.h"
#include "xdr/xdr.h"

namespace {

class VectorTest : public ContainerTest {
protected:
  // Creates a vector of the given length. It flags a null result as a test failure and prints the
  // type, but still returns the pointer, so callers that dereference it should ASSERT on it first.
  VV *Make(GS_TYPE type, int32_t length) {
    VV *vv = hCreat_VV(ap_, type, length);
    EXPECT_NE(vv, nullptr) << type;
    return vv;
  }
  // Builds a vector whose length is values.size() and writes the values in with one range write,
  // converting from type. For an empty input it skips the write, so the vector is left at length
  // zero.
  template <typename T>
  VV *From(GS_TYPE type, const std::vector<T> &values) {
    VV *vv = Make(type, static_cast<int32_t>(values.size()));
    if (!values.empty()) {
      EXPECT_EQ(Setr_VV(vv, 0, static_cast<int32_t>(values.size()), values.data(), type), 0);
    }
    return vv;
  }
  // Reads every element back, converted to type, into a vector of T sized by Len_VV. T must match
  // the size that type converts to, because Getr_VV writes Len_VV elements into out.
  template <typename T>
  static std::vector<T> Values(VV *vv, GS_TYPE type) {
    std::vector<T> out(Len_VV(vv));
    if (!out.empty()) {
      EXPECT_EQ(Getr_VV(vv, 0, Len_VV(vv), out.data(), type), 0);
    }
    return out;
  }
};

TEST_F(VectorTest, BlockRuleFixesElementsPerBlock) {
  // Each case gives the expected number of elements per block, which is 4096 divided by the
  // element size, rounded down. For example, a 12-byte string (type -12) gets 4096 / 12 = 341. Any
  // string of 2049 bytes or more gets exactly one element per block.
  struct Case {
    GS_TYPE type;
    int32_t perBlock;
  } cases[] = {{kDouble_GS, 512}, {kChar_GS, 4096}, {kUShort_GS, 2048}, {-1, 4096},
               {-3, 1365},        {-12, 341},      {-4095, 1},         {-4096, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    // A vector of length zero still holds one block, so its capacity equals elements per block.
    VV *vv = Make(c.type, 0);
    ASSERT_NE(vv, nullptr);
    EXPECT_EQ(lElementsPerBlock_VV(vv), c.perBlock);
    EXPECT_EQ(lBlocks_VV(vv), 1);
    EXPECT_EQ(lCapacity_VV(vv), c.perBlock);
    EXPECT_EQ(Len_VV(vv), 0);
    // The first element of block 1 lies at the start of that block.
    std::string text(lElementSize_GS(c.type), 'x');
    // Writing at index perBlock, one past the capacity, adds exactly one block. GetB_VV then
    // exposes that block for comparison, so FreeLock_VV must release it before the vector is
    // destroyed.
    ASSERT_EQ(SetE_VV(vv, c.perBlock, text.data()), 0);
    EXPECT_EQ(lBlocks_VV(vv), 2);
    EXPECT_EQ(std::memcmp(GetB_VV(vv, 1), text.data(), text.size()), 0);
    FreeLock_VV(vv);
    Destr_VV(vv);
  }
}

// Type 10 and type -4097 are both refused. For the negative type, the first message parameter
// carries its magnitude, 4097.
TEST_F(VectorTest, CreationRefusesBadTypes) {
  struct Case {
    GS_TYPE type;
    int16_t error;
    const char *parm1;
  } cases[] = {{10, 20313, "10"}, {-4097, 20349, "4097"}};
  for (const Case &c : cases) {
    ClearErr_AP(ap_);
    EXPECT_EQ(hCreat_VV(ap_, c.type, 0), nullptr);
    EXPECT_EQ(LastError(), c.error);
    EXPECT_EQ(LastParm("%1"), c.parm1);
    EXPECT_EQ(LastFunction(), "hCreat_VV");
  }
  ClearErr_AP(ap_);
}

// These vectors take a negative size. Kind 1 means the size is the memory size and kind 0 means it
// is the disk size. Either way, both sizes come out the same, and the element type is the negated
// memory size.
TEST_F(VectorTest, RecordVectorsTakeEitherSizeKind) {
  // Records 1011 keep 12 bytes in memory and carry 24 as their disk size;
  // 1007 carries its memory size (148) for both.
  struct Case {
    int32_t record;
    int16_t size, kind;
    int16_t memory, disk, perBlock;
    XDRPROC_GS filter;
  } cases[] = {
      {1011, -12, 1, 12, 24, 341, xdr_GS_HEADER3}, {1011, -24, 0, 12, 24, 341, xdr_GS_HEADER3},
      {1007, -148, 1, 148, 148, 27, xdr_GS_TYPE1007}, {1007, -148, 0, 148, 148, 27, xdr_GS_TYPE1007},
      {1000, -4, 0, 4, 4, 1024, xdr_GS_TYPE1000},    {1017, -8, 1, 8, 8, 512, xdr_GS_INT64},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.record) + " " + std::to_string(c.size) + " " + std::to_string(c.kind));
    VV *vv = hCreatEx2_VV(ap_, c.record, c.size, c.kind, 30);
    ASSERT_NE(vv, nullptr);
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(sEType_VV(vv), -c.memory);
    EXPECT_EQ(sESize_VV(vv), c.memory);
    EXPECT_EQ(sDiskSize_VV(vv), c.disk);
    EXPECT_EQ(sDiskType_VV(vv), -c.disk);
    EXPECT_EQ(lRecordType_VV(vv), c.record);
    EXPECT_EQ(pRecordFilter_VV(vv), c.filter);
    EXPECT_EQ(lElementsPerBlock_VV(vv), c.perBlock);
    EXPECT_EQ(Len_VV(vv), 30);
    // The initial length of 30 is rounded up to whole blocks. For example, record 1007 at 27 per
    // block needs (30 + 26) / 27 = 2 blocks.
    EXPECT_EQ(lBlocks_VV(vv), (30 + c.perBlock - 1) / c.perBlock);
    Destr_VV(vv);
  }
  // Plain vectors carry no record type.
  VV *plain = Make(-12, 1);
  // These are the expected values for a vector made from a plain type rather than a record type.
  EXPECT_EQ(lRecordType_VV(plain), -1);
  EXPECT_EQ(pRecordFilter_VV(plain), nullptr);
  EXPECT_EQ(sDiskType_VV(plain), 999);
  Destr_VV(plain);
}

// Each case passes a size that suits the other kind. This is refused with 27000 (when the memory
// size is given) or 27002 (when the disk size is given). Record numbers with no XDR type are
// refused by pGetXDRType_XDR, and only the record number is reported for them.
TEST_F(VectorTest, RecordVectorsRefuseWrongSizesAndTypes) {
  struct Case {
    int32_t record;
    int16_t size, kind;
    int16_t error;
    const char *function;
    const char *given, *correct;
    const char *line2;
  } cases[] = {
      {1011, -24, 1, 27000, "hCreatEx2_VV", "24", "12", "The XDR type \"1011\" size (24 bytes) is incorrect."},
      {1011, -12, 0, 27002, "hCreatEx2_VV", "12", "24", "The XDR type \"1011\" disk size (12 bytes) is incorrect."},
      // The 144 bytes record 1007 takes in a stream are not its disk size.
      {1007, -144, 0, 27002, "hCreatEx2_VV", "144", "148",
       "The XDR type \"1007\" disk size (144 bytes) is incorrect."},
      {1007, -144, 1, 27000, "hCreatEx2_VV", "144", "148", "The XDR type \"1007\" size (144 bytes) is incorrect."},
      {999, -4, 1, 27001, "pGetXDRType_XDR", nullptr, nullptr, nullptr},
      {1018, -8, 0, 27001, "pGetXDRType_XDR", nullptr, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.record) + " " + std::to_string(c.size) + " " + std::to_string(c.kind));
    ClearErr_AP(ap_);
    EXPECT_EQ(hCreatEx2_VV(ap_, c.record, c.size, c.kind, 5), nullptr);
    EXPECT_EQ(LastError(), c.error);
    EXPECT_EQ(LastFunction(), c.function);
    EXPECT_EQ(LastParm("%1"), std::to_string(c.record));
    // Cases with no second line carry no size parameters, so the checks stop at the record number.
    if (!c.line2) continue;
    EXPECT_EQ(LastParm("%2"), c.given);
    EXPECT_EQ(LastParm("%3"), c.correct);
    std::string message = LastMessage();
    // The message must contain the generic opening, the line naming the wrong size, and the line
    // naming the correct size, each as a substring.
    for (std::string line : {std::string("Data request failed."), std::string(c.line2),
                             "The correct size is " + std::string(c.correct) + " bytes."})
      EXPECT_NE(message.find(line), std::string::npos) << line << "\n" << message;
  }
  ClearErr_AP(ap_);
}

TEST_F(VectorTest, RecordElementsReadBackWhole) {
  // A record vector of length zero, given its disk size of 148 bytes.
  VV *vv = hCreatEx2_VV(ap_, 1007, -148, 0, 0);
  ASSERT_NE(vv, nullptr);
  // Indices on both sides of the first block edge (27 records a block) and
  // one that makes the vector grow.
  const int32_t indices[] = {0, 26, 27, 60};
  std::vector<GS_TYPE1007> records(std::size(indices));
  for (size_t i = 0; i < records.size(); ++i) {
    GS_TYPE1007 &r = records[i];
    // Zeroing the whole record first means its padding bytes are known, so the memcmp comparisons
    // below are sound.
    std::memset(&r, 0, sizeof r);
    r.colour1.b[0] = static_cast<uint8_t>(i + 1);
    r.d1 = 1.5 * static_cast<double>(i);
    r.i2 = indices[i];
    std::snprintf(r.text2, sizeof r.text2, "record %d", indices[i]);
    r.s1 = static_cast<int16_t>(-indices[i]);
    r.s2 = 0x7FFF;
    // Writing at index 60 extends the length to 61, which needs (61 + 26) / 27 = 3 blocks.
    ASSERT_EQ(SetE_VV(vv, indices[i], &r), 0);
  }
  EXPECT_EQ(Len_VV(vv), 61);
  EXPECT_EQ(lBlocks_VV(vv), 3);
  for (size_t i = 0; i < records.size(); ++i) {
    GS_TYPE1007 back;
    ASSERT_EQ(GetE_VV(vv, indices[i], &back), 0);
    EXPECT_EQ(std::memcmp(&back, &records[i], sizeof back), 0) << indices[i];
  }
  // A range read in the vector's own type copies whole records.
  GS_TYPE1007 pair[2];
  // Elements 26 and 27 lie in different blocks, and a single range read still returns both.
  ASSERT_EQ(Getr_VV(vv, 26, 2, pair, sEType_VV(vv)), 0);
  EXPECT_EQ(std::memcmp(&pair[0], &records[1], sizeof pair[0]), 0);
  EXPECT_EQ(std::memcmp(&pair[1], &records[2], sizeof pair[1]), 0);
  Destr_VV(vv);
}

TEST_F(VectorTest, GrowthIsToTheBlocksTheLengthNeeds) {
  VV *vv = Make(kDouble_GS, 0);
  struct Step {
    int32_t length, blocks, capacity;
  } steps[] = {{512, 1, 512}, {513, 2, 1024}, {10, 2, 1024}, {1024, 2, 1024}, {1025, 3, 1536}};
  for (const Step &s : steps) {
    ASSERT_EQ(SetLn_VV(vv, s.length), 0);
    EXPECT_EQ(Len_VV(vv), s.length);
    EXPECT_EQ(lBlocks_VV(vv), s.blocks) << s.length;
    EXPECT_EQ(lCapacity_VV(vv), s.capacity) << s.length;
  }
  // Beyond what a signed 32-bit block count can hold.
  EXPECT_EQ(SetLn_VV(vv, 0x7FFFFFFF), 1);
  EXPECT_EQ(LastError(), 20309);
  EXPECT_EQ(lBlocks_VV(vv), 3);
  EXPECT_EQ(Len_VV(vv), 1025);
  ClearErr_AP(ap_);
  Destr_VV(vv);
}

TEST_F(VectorTest, SingleElements) {
  VV *vv = Make(kDouble_GS, 0);
  double value = 2.5;
  // After SetE_VV, the length becomes the index plus one. Index 5000 needs ceil(5001 / 512) = 10
  // blocks.
  ASSERT_EQ(SetE_VV(vv, 512, &value), 0);  // index = capacity: one block more
  EXPECT_EQ(lBlocks_VV(vv), 2);
  EXPECT_EQ(Len_VV(vv), 513);
  ASSERT_EQ(SetE_VV(vv, 5000, &value), 0);
  EXPECT_EQ(lBlocks_VV(vv), 10);
  EXPECT_EQ(Len_VV(vv), 5001);
  double out = 0;
  ASSERT_EQ(GetE_VV(vv, 5000, &out), 0);
  EXPECT_EQ(out, 2.5);
  struct Bad {
    int32_t index;
    bool set;
  } bad[] = {{5001, false}, {-1, false}, {-1, true}};
  for (const Bad &b : bad) {
    ClearErr_AP(ap_);
    EXPECT_EQ(b.set ? SetE_VV(vv, b.index, &value) : GetE_VV(vv, b.index, &out), 1);
    EXPECT_EQ(LastError(), 20315);
    EXPECT_EQ(LastParm("%1"), std::to_string(b.index));
    EXPECT_EQ(LastParm("%2"), "5001");
  }
  ClearErr_AP(ap_);
  Destr_VV(vv);
}

TEST_F(VectorTest, RangesConvertAndStayInsideTheirLimits) {
  // When converted to 32-bit integers, 1.5 rounds to 2. The double dummy becomes the long dummy,
  // and 1e12, which is out of the range of a 32-bit integer, also becomes that dummy.
  VV *vv = From<double>(kDouble_GS, {1.5, GS_R8DM, -3.0, 1e12});
  std::vector<int32_t> longs = Values<int32_t>(vv, kLong_GS);
  EXPECT_EQ(longs, (std::vector<int32_t>{2, GS_S4DM, -3, GS_S4DM}));
  int32_t buffer[5] = {7, 7, 7, 7, 7};
  EXPECT_EQ(Getr_VV(vv, 1, 3, buffer, kLong_GS), 0);  // start + count = length
  EXPECT_EQ(Getr_VV(vv, 2, 0, buffer, kLong_GS), 0);
  buffer[0] = 9;
  // Start 1 with count 4 goes past the length of 4. The call fails before anything is written,
  // which is why buffer[0] keeps its 9.
  EXPECT_EQ(Getr_VV(vv, 1, 4, buffer, kLong_GS), 1);
  EXPECT_EQ(LastError(), 20306);
  EXPECT_EQ(LastParm("%1") + LastParm("%2") + LastParm("%3") + LastParm("%4"), "1434");
  EXPECT_EQ(buffer[0], 9);
  ClearErr_AP(ap_);
  // Writes raise the length up to the capacity, never beyond it.
  std::vector<double> many(600, 4.0);
  // The vector still has one block of 512 elements, so writing elements 0 to 512 exceeds the
  // capacity. The write is refused as a whole, and the length stays at 4.
  EXPECT_EQ(Setr_VV(vv, 0, 513, many.data(), kDouble_GS), 1);
  EXPECT_EQ(LastError(), 20312);
  EXPECT_EQ(LastParm("%1"), "513");
  EXPECT_EQ(LastParm("%2"), "512");
  EXPECT_EQ(Len_VV(vv), 4);
  ClearErr_AP(ap_);
  // Elements 500 to 511 fit inside the capacity, so the length is raised to 512.
  EXPECT_EQ(Setr_VV(vv, 500, 12, many.data(), kDouble_GS), 0);
  EXPECT_EQ(Len_VV(vv), 512);
  // Strings convert both ways, across a block boundary.
  ASSERT_EQ(SetLn_VV(vv, 1200), 0);
  std::vector<char> texts(1200 * 8, 0);
  for (int i = 0; i < 1200; ++i) std::snprintf(&texts[i * 8], 8, "%d", i);
  // Each text occupies 8 bytes and is converted by the write from type -8 into doubles. The loop
  // that fills texts bounds each snprintf at 8 bytes, so every number ends in a terminator inside
  // its own slot.
  ASSERT_EQ(Setr_VV(vv, 0, 1200, texts.data(), -8), 0);
  std::vector<int32_t> back = Values<int32_t>(vv, kLong_GS);
  for (int i = 0; i < 1200; ++i) ASSERT_EQ(back[i], i);
  Destr_VV(vv);
}

TEST_F(VectorTest, AnsiTextsBecomeUtf8OnlyWhenAsked) {
  // The two 8-byte elements are laid out back to back in ansi and out. The second element starts
  // at offset 8.
  VV *vv = Make(-8, 2);
  const char ansi[16] = "caf\xE9\0\0\0\0cr\xE8me";
  // With a final flag of 1, the texts are converted to UTF-8 before they are stored. Each
  // converted text still fits in 8 bytes with its terminator.
  ASSERT_EQ(SetrVV(vv, 0, 2, ansi, -8, 1), 0);
  char out[16] = {};
  ASSERT_EQ(Getr_VV(vv, 0, 2, out, -8), 0);
  EXPECT_STREQ(out, "caf\xC3\xA9");
  EXPECT_STREQ(out + 8, "cr\xC3\xA8me");
  ASSERT_EQ(SetrVV(vv, 0, 1, ansi, -8, 0), 0);  // bytes as they are
  ASSERT_EQ(GetE_VV(vv, 0, out), 0);
  EXPECT_STREQ(out, "caf\xE9");
  Destr_VV(vv);
}

TEST_F(VectorTest, BlockAccessKeepsOneBlock) {
  // With 1024 longs per block, a length of 3000 gives blocks 0, 1 and 2.
  VV *vv = Make(kLong_GS, 3000);
  auto *block = static_cast<int32_t *>(GetB_VV(vv, 2));
  ASSERT_NE(block, nullptr);
  block[5] = 77;
  // Block index 3 equals the block count and is refused. The earlier lock on block 2 is not
  // disturbed by the failed call.
  EXPECT_EQ(GetB_VV(vv, 3), nullptr);  // block count
  EXPECT_EQ(LastError(), 20315);
  EXPECT_EQ(LastParm("%1"), "3");
  ClearErr_AP(ap_);
  EXPECT_EQ(block[5], 77);  // still locked
  FreeLock_VV(vv);
  int32_t out = 0;
  // Element 5 of block 2 has the absolute index 2 × 1024 + 5 = 2053.
  ASSERT_EQ(GetE_VV(vv, 2 * 1024 + 5, &out), 0);
  EXPECT_EQ(out, 77);
  Destr_VV(vv);
}

TEST_F(VectorTest, MemoryBasedFormWaitsForCursorsAndKeepsElements) {
  VV *vv = Make(-3, 3000);  // 1365 elements per block of 4095 bytes
  for (int32_t i = 0; i < 3000; ++i) {
    // The first byte encodes the index modulo 26 and the third byte encodes the index divided by
    // 251. Together they make each element checkable after the move into one memory area.
    char e[3] = {static_cast<char>('a' + i % 26), static_cast<char>(i % 251), static_cast<char>(i / 251)};
    ASSERT_EQ(SetE_VV(vv, i, e), 0);
  }
  EXPECT_EQ(pGetMemory_VV(vv), nullptr);
  VVV *cursor = hCreat_VVV(vv, 0);
  // The conversion is refused while any cursor exists on the vector.
  EXPECT_EQ(sMakeMemBased_VV(vv), 1);
  EXPECT_EQ(LastError(), 20370);
  ClearErr_AP(ap_);
  Destr_VVV(cursor);
  ASSERT_EQ(sMakeMemBased_VV(vv), 0);
  // Calling it a second time, once the vector is already memory based, also succeeds.
  ASSERT_EQ(sMakeMemBased_VV(vv), 0);
  auto *area = static_cast<char *>(pGetMemory_VV(vv));
  ASSERT_NE(area, nullptr);
  // In the memory-based form, the elements are contiguous, so element i starts at byte i × 3 of
  // the area.
  for (int32_t i = 0; i < 3000; ++i) {
    ASSERT_EQ(area[i * 3], 'a' + i % 26) << i;
    ASSERT_EQ(area[i * 3 + 2], static_cast<char>(i / 251)) << i;
  }
  // A cursor made now follows the area when the vector grows.
  cursor = hCreat_VVV(vv, 1);
  ASSERT_EQ(SetLn_VV(vv, 100000), 0);
  auto *last = static_cast<char *>(pPtr_VVV(cursor, 99999));
  // The write through the cursor lands in the area the vector reports, which shows that the cursor
  // follows the area after the vector has grown.
  last[0] = 'z';
  EXPECT_EQ(static_cast<char *>(pGetMemory_VV(vv))[99999 * 3], 'z');
  EXPECT_EQ(static_cast<char *>(pPtr_VVV(cursor, 2999))[0], 'a' + 2999 % 26);
  // A final argument of 1 walks backward from the start index, so pNext_VVV returns elements 2999
  // down to 0.
  ASSERT_EQ(sStartNext_VVV(cursor, 2999, 1), 0);
  for (int32_t i = 2999; i >= 0; --i) ASSERT_EQ(static_cast<char *>(pNext_VVV(cursor))[0], 'a' + i % 26) << i;
  EndNext_VVV(cursor);
  Destr_VVV(cursor);
  Destr_VV(vv);
}

TEST_F(VectorTest, CursorIterationCrossesBlocksBothWays) {
  VV *vv = Make(kDouble_GS, 1000);
  // Mode 1 is used for the writing cursor and mode 0 for the reading one. The death test shows
  // that mode 2 is fatal.
  VVV *writer = hCreat_VVV(vv, 1);
  ASSERT_EQ(sStartNext_VVV(writer, 0, 0), 0);
  for (int i = 0; i < 1000; ++i) *static_cast<double *>(pNext_VVV(writer)) = i;
  EndNext_VVV(writer);
  VVV *reader = hCreat_VVV(vv, 0);
  ASSERT_EQ(sStartNext_VVV(reader, 999, 1), 0);
  // Walking backward from 999 crosses the block edge at 512 in the opposite direction to the
  // writer.
  for (int i = 999; i >= 0; --i) ASSERT_EQ(*static_cast<double *>(pNext_VVV(reader)), i);
  EndNext_VVV(reader);
  // Random access and two cursors holding different blocks at once.
  EXPECT_EQ(*static_cast<double *>(pPtr_VVV(reader, 999)), 999);
  EXPECT_EQ(*static_cast<double *>(pPtr_VVV(writer, 3)), 3);
  EXPECT_EQ(*static_cast<double *>(pPtr_VVV(reader, 0)), 0);
  double out = -1;
  EXPECT_EQ(pGetE_VVV(reader, 600, &out), 0);
  EXPECT_EQ(out, 600);
  EXPECT_EQ(hGetVV_VVV(reader), vv);
  Destr_VVV(reader);
  Destr_VVV(writer);
  // Converting to the memory-based form succeeds here only because both cursors were destroyed
  // first.
  EXPECT_EQ(sMakeMemBased_VV(vv), 0);
  Destr_VV(vv);
}

// One callback run is recorded in field order first, n, type. The callbacks pass these values as
// n, first, type.
struct WalkRun {
  int32_t first, n, type;
  bool operator==(const WalkRun &o) const { return first == o.first && n == o.n && type == o.type; }
};
struct Recorder {
  std::vector<WalkRun> runs;
  size_t stopAt = 0;
  // Records a run and asks the walk to stop, by returning 1, when the run count reaches stopAt.
  // With stopAt at 0 the count is at least 1 after push_back, so the walk is never stopped.
  int16_t Note(int32_t n, int32_t first, int32_t type) {
    runs.push_back({first, n, type});
    return runs.size() == stopAt ? 1 : 0;
  }
};

TEST_F(VectorTest, WalkersCallOncePerRunOfABlock) {
  VV *doubles = Make(kDouble_GS, 5000);
  VV *other = Make(kDouble_GS, 5000);
  VV *bytes = Make(kUChar_GS, 5000);
  auto one = [](void *user, void *, int32_t n, int32_t first, int32_t type) {
    return static_cast<Recorder *>(user)->Note(n, first, type);
  };
  auto two = [](void *user, void *, void *, int32_t n, int32_t first, int32_t type) {
    return static_cast<Recorder *>(user)->Note(n, first, type);
  };
  // The runs expected for a walk of 5000 doubles: nine full blocks of 512, then 5000 − 4608 = 392.
  std::vector<WalkRun> tenRuns5, tenRuns0;
  for (int i = 0; i < 9; ++i) {
    tenRuns5.push_back({i * 512, 512, 5});
    tenRuns0.push_back({i * 512, 512, 0});
  }
  tenRuns5.push_back({4608, 392, 5});
  tenRuns0.push_back({4608, 392, 0});
  // A run never crosses a block edge of any vector in the walk. For example, starting at 500 with
  // count 30 gives runs of 12 and 18. With bytes (4096 per block) and doubles walked together, the
  // runs follow the 512-element blocks of the doubles.
  struct Case {
    const char *name;
    std::function<int16_t(Recorder &)> walk;
    std::vector<WalkRun> runs;
    int16_t status;
  } cases[] = {
      {"inside and across a block", [&](Recorder &r) { return sFastProcess_VV(doubles, &r, one, 500, 30, 0); },
       {{500, 12, 5}, {512, 18, 5}}, 0},
      {"count 0", [&](Recorder &r) { return sFastProcess_VV(doubles, &r, one, 7, 0, 0); }, {}, 0},
      {"to the end", [&](Recorder &r) { return sFastProcess_VV(doubles, &r, one, 4600, -1, 1); },
       {{4600, 8, 5}, {4608, 392, 5}}, 0},
      {"two of one type", [&](Recorder &r) { return sFastProcessEx2_VV(doubles, other, &r, two, 0, 5000, 0, 1); },
       tenRuns5, 0},
      {"two types", [&](Recorder &r) { return sFastProcessEx2_VV(bytes, doubles, &r, two, 0, 5000, 1, 0); },
       tenRuns0, 0},
      {"three vectors",
       [&](Recorder &r) {
         return sFastProcessEx3_VV(doubles, other, doubles, &r,
                                   [](void *user, void *, void *, void *, int32_t n, int32_t first, int32_t type) {
                                     return static_cast<Recorder *>(user)->Note(n, first, type);
                                   },
                                   4000, 1000, 0, 0, 0);
       },
       {{4000, 96, 5}, {4096, 512, 5}, {4608, 392, 5}}, 0},
      {"four vectors of two types",
       [&](Recorder &r) {
         return sFastProcessEx4_VV(
             doubles, bytes, other, bytes, &r,
             [](void *user, void *, void *, void *, void *, int32_t n, int32_t first, int32_t type) {
               return static_cast<Recorder *>(user)->Note(n, first, type);
             },
             4090, 20, 0, 1, 0, 1);
       },
       {{4090, 6, 0}, {4096, 14, 0}}, 0},
      {"stopped on the second call",
       [&](Recorder &r) {
         // The second call returns 1. The walk stops right there, and the walker passes that
         // status back.
         r.stopAt = 2;
         return sFastProcessEx2_VV(bytes, doubles, &r, two, 0, 5000, 1, 1);
       },
       {{0, 512, 0}, {512, 512, 0}}, 1},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    EXPECT_EQ(c.walk(recorder), c.status);
    EXPECT_EQ(recorder.runs, c.runs);
  }
  // An empty vector: no call, whatever start and count say.
  VV *empty = Make(kDouble_GS, 0);
  Recorder none;
  // An empty vector makes no call, even though start 99 and count 5 would otherwise be out of
  // range.
  EXPECT_EQ(sFastProcess_VV(empty, &none, one, 99, 5, 0), 0);
  EXPECT_TRUE(none.runs.empty());
  // Runs see the elements in place, with absolute indices.
  auto fill = [](void *, void *run, int32_t n, int32_t first, int32_t) -> int16_t {
    for (int32_t i = 0; i < n; ++i) static_cast<double *>(run)[i] = first + i;
    return 0;
  };
  // A count of -1 means the walk runs from start to the end of the vector.
  ASSERT_EQ(sFastProcess_VV(doubles, nullptr, fill, 0, -1, 1), 0);
  std::vector<double> seen = Values<double>(doubles, kDouble_GS);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(seen[i], i);
  // Every block went back: a memory-based copy can be made.
  for (VV *vv : {doubles, other, bytes, empty}) {
    EXPECT_EQ(sMakeMemBased_VV(vv), 0);
    Destr_VV(vv);
  }
}

TEST_F(VectorTest, CopiesConvertMoveAndAppend) {
  // The copy into shorts converts both the long dummy and 70000, which is outside the range of a
  // 16-bit integer, into the short dummy.
  VV *longs = From<int32_t>(kLong_GS, {1, GS_S4DM, 70000});
  VV *shorts = Make(kShort_GS, 0);
  ASSERT_EQ(Copy_VV(shorts, longs), 0);
  EXPECT_EQ(Values<int16_t>(shorts, kShort_GS), (std::vector<int16_t>{1, GS_S2DM, GS_S2DM}));

  VV *five = From<int32_t>(kLong_GS, {1, 2, 3, 4, 5});
  // This asks for 4 elements from a source that holds only 3, and the copy fails.
  EXPECT_EQ(Copy2_VV(five, 3, longs, 0, 4), 1);
  EXPECT_EQ(LastError(), 20342);
  ClearErr_AP(ap_);
  VV *source = From<int32_t>(kLong_GS, {9, 9, 9, 9});
  // A source of 4 elements placed at index 3 would end at 7, past five's length of 5. The
  // parameters report count 4, start 3 and length 5.
  EXPECT_EQ(Copy2_VV(five, 3, source, 0, 4), 1);
  EXPECT_EQ(LastError(), 20343);
  EXPECT_EQ(LastParm("%1") + "," + LastParm("%2") + "," + LastParm("%3"), "4,3,5");
  ClearErr_AP(ap_);
  // Neither failed copy changed the target.
  EXPECT_EQ(Values<int32_t>(five, kLong_GS), (std::vector<int32_t>{1, 2, 3, 4, 5}));

  struct Move {
    int32_t di, si;
    std::vector<int32_t> result;
  } moves[] = {{1, 0, {1, 1, 2, 3, 4}}, {0, 1, {2, 3, 4, 5, 5}}};
  for (const Move &m : moves) {
    VV *v = From<int32_t>(kLong_GS, {1, 2, 3, 4, 5});
    ASSERT_EQ(sCopySame_VV(v, m.di, m.si, 4), 0);
    EXPECT_EQ(Values<int32_t>(v, kLong_GS), m.result);
    Destr_VV(v);
  }
  // Overlapping moves across blocks, as a memory move does them.
  VV *big = Make(kLong_GS, 5000);
  std::vector<int32_t> expected(5000);
  for (int i = 0; i < 5000; ++i) expected[i] = i;
  ASSERT_EQ(Setr_VV(big, 0, 5000, expected.data(), kLong_GS), 0);
  // The source range 10 to 4009 and the target range 700 to 4699 overlap and span several
  // 1024-element blocks. The reference result is made with memmove on the same values.
  ASSERT_EQ(sCopySame_VV(big, 700, 10, 4000), 0);
  std::memmove(&expected[700], &expected[10], 4000 * sizeof(int32_t));
  EXPECT_EQ(Values<int32_t>(big, kLong_GS), expected);

  VV *pair = From<int32_t>(kLong_GS, {1, 2});
  // Appending a vector to itself copies its original two elements once, giving a length of 4.
  ASSERT_EQ(sAppend_VV(pair, pair), 0);
  EXPECT_EQ(Values<int32_t>(pair, kLong_GS), (std::vector<int32_t>{1, 2, 1, 2}));
  for (VV *v : {longs, shorts, five, source, big, pair}) Destr_VV(v);
}

TEST_F(VectorTest, DefaultOrderOfElements) {
  auto cmp = [](auto a, auto b, GS_TYPE type, const VV_COMPARE_OPTIONS *o = nullptr) {
    return iCompare_VV(&a, &b, type, o);
  };
  // The first field flips the order, and the second field turns off the tolerant comparison.
  VV_COMPARE_OPTIONS descending{1, 0}, exact{0, 1};
  // Doubles that differ by 1e-15 compare as equal. Floats that differ by 1e-6 do not.
  EXPECT_EQ(cmp(1.0, 1.0 + 1e-15, kDouble_GS), 0);
  EXPECT_EQ(cmp(1.0f, 1.000001f, kFloat_GS), -1);
  EXPECT_EQ(cmp(1.0f, 1.000001f, kFloat_GS, &descending), 1);
  // A NaN (of either sign) is ordered as its type's dummy, before every
  // value above the dummy and equal to the dummy and to other NaNs.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct NaNCase {
    double a, b;
    int16_t order;
  } nans[] = {{nan, 1.0, -1}, {1.0, nan, 1},        {nan, nan, 0},   {-nan, nan, 0},
              {nan, GS_R8DM, 0}, {GS_R8DM, -nan, 0}, {nan, -1e33, 1}, {-1e33, nan, -1},
              {nan, -INFINITY, 1}, {INFINITY, nan, 1}};
  for (const NaNCase &c : nans) {
    SCOPED_TRACE(testing::Message() << c.a << " against " << c.b);
    EXPECT_EQ(cmp(c.a, c.b, kDouble_GS), c.order);
    EXPECT_EQ(cmp(c.a, c.b, kDouble_GS, &descending), -c.order);
    // The same in single precision, with its own dummy.
    const float fa = c.a == GS_R8DM ? GS_R4DM : static_cast<float>(c.a);
    const float fb = c.b == GS_R8DM ? GS_R4DM : static_cast<float>(c.b);
    EXPECT_EQ(cmp(fa, fb, kFloat_GS), c.order);
  }
  EXPECT_EQ(cmp(GS_U4DM, 5u, kULong_GS), 1);
  EXPECT_EQ(cmp(GS_S4DM, 5, kLong_GS), -1);
  EXPECT_EQ(cmp(int64_t{-1}, int64_t{1}, kXLong_GS), -1);
  EXPECT_EQ(cmp(uint64_t{0x100000000}, uint64_t{0xFFFFFFFF}, kUXLong_GS), 1);
  // By default, leading and trailing blanks and letter case are ignored, so "  abc " equals "ABC".
  // The exact option makes them differ.
  char a[8] = "  abc ", b[8] = "ABC";
  EXPECT_EQ(iCompare_VV(a, b, -8, nullptr), 0);
  EXPECT_NE(iCompare_VV(a, b, -8, &exact), 0);
  char c[4] = {'a', 'b', 'c', 'd'};  // no terminator within the element
  char d[8] = "abcd";
  // Only the 4 bytes of each element are compared, so an element with no terminator still equals
  // "abcd".
  EXPECT_EQ(iCompare_VV(c, d, -4, nullptr), 0);
}

// The CRC of a vector's stored bytes, with the low mantissa bits and the
// bytes after each string's end cleared as asked, against python3's zlib
// (whose CRC inverts before and after: raw = ~crc32(bytes, ~start)).
TEST_F(VectorTest, CRCMatchesZlib) {
  // Reads one line per case: the kind, the bits to clear, the clean flag, the element size, the
  // start value and the data in hex. It prints the reference CRC for each line, clearing the low
  // bits of every 32-bit or 64-bit word and, for cleaned strings, zero-filling each element after
  // its first NUL.
  const char *script = R"(
import sys, zlib, struct
for line in open(sys.argv[1]):
    kind, bits, clean, size, start, data = line.split()
    data = bytes.fromhex(data)
    bits, size, start = int(bits), int(size), int(start)
    if kind == 'f' and bits:
        data = b''.join(struct.pack('<I', w & ~((1 << bits) - 1)) for (w,) in struct.iter_unpack('<I', data))
    if kind == 'd' and bits:
        data = b''.join(struct.pack('<Q', w & ~((1 << bits) - 1)) for (w,) in struct.iter_unpack('<Q', data))
    if kind == 's' and clean == '1':
        parts = [data[i:i + size] for i in range(0, len(data), size)]
        data = b''.join(p.split(b'\0')[0].ljust(size, b'\0') if b'\0' in p else p for p in parts)
    print(zlib.crc32(data, start ^ 0xFFFFFFFF) ^ 0xFFFFFFFF)
)";
  auto hex = [](const void *data, size_t n) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(two, sizeof two, "%02x", static_cast<const unsigned char *>(data)[i]);
      out += two;
    }
    return out;
  };
  std::vector<double> doubles(1300);
  std::vector<float> floats(2500);
  for (size_t i = 0; i < doubles.size(); ++i) doubles[i] = std::sin(i * 0.7) * 1e5;
  for (size_t i = 0; i < floats.size(); ++i) floats[i] = static_cast<float>(std::cos(i * 0.3));
  std::vector<char> strings(1500 * 5);
  // Every fifth byte at offset 2 is a NUL, so each 5-byte text ends early and leaves two trailing
  // bytes for cleaning to clear.
  for (size_t i = 0; i < strings.size(); ++i) strings[i] = static_cast<char>(i % 5 == 2 ? 0 : 'a' + i % 23);
  VV *vd = From<double>(kDouble_GS, doubles);
  VV *vf = From<float>(kFloat_GS, floats);
  VV *vs = Make(-5, 1500);
  ASSERT_EQ(Setr_VV(vs, 0, 1500, strings.data(), -5), 0);
  // fbits applies only to float vectors and dbits only to double vectors. The input line passes
  // the one that matches the kind, so the other is ignored.
  struct Case {
    VV *vv;
    std::string kind;
    int16_t clean;
    int32_t fbits, dbits;
    uint32_t start;
    std::string data;
    int32_t size;
  } cases[] = {
      {vd, "d", 0, 0, 0, 0, hex(doubles.data(), doubles.size() * 8), 8},
      {vd, "d", 0, 5, 10, 0x12345678, hex(doubles.data(), doubles.size() * 8), 8},
      {vd, "d", 0, 0, 51, 0xFFFFFFFF, hex(doubles.data(), doubles.size() * 8), 8},
      {vf, "f", 0, 22, 0, 7, hex(floats.data(), floats.size() * 4), 4},
      {vf, "f", 0, 0, 0, 7, hex(floats.data(), floats.size() * 4), 4},
      {vs, "s", 1, 0, 0, 0, hex(strings.data(), strings.size()), 5},
      {vs, "s", 0, 0, 0, 0, hex(strings.data(), strings.size()), 5},
  };
  std::vector<std::string> inputs;
  for (const Case &c : cases)
    inputs.push_back(c.kind + " " + std::to_string(c.kind == "f" ? c.fbits : c.dbits) + " " + std::to_string(c.clean) +
                     " " + std::to_string(c.size) + " " + std::to_string(c.start) + " " + c.data);
  std::vector<std::string> expected = Python(script, inputs);
  // The script must print exactly one line per case, or the cases and the results would be
  // misaligned.
  ASSERT_EQ(expected.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    EXPECT_EQ(std::to_string(ulCRC_VV(c.vv, c.start, c.clean, c.fbits, c.dbits)), expected[i]) << i;
  }
  // Cleaning makes the bytes after the end of each text irrelevant.
  EXPECT_NE(ulCRC_VV(vs, 0, 1, 0, 0), ulCRC_VV(vs, 0, 0, 0, 0));
  VV *empty = Make(kDouble_GS, 0);
  // An empty vector returns the start value unchanged.
  EXPECT_EQ(ulCRC_VV(empty, 0xDEADBEEF, 0, 0, 0), 0xDEADBEEFu);
  for (VV *v : {vd, vf, vs, empty}) Destr_VV(v);
}

using VectorDeathTest = VectorTest;

// Each action breaks a rule and must end the process with exit code 1. The rules are: a negative
// length, a cursor pointer at the length, cursor mode 2, destroying a vector while a cursor
// exists, a walk past the end or over vectors of unequal length, 52 cleared double bits (51 is
// accepted), asking a string vector for its disk size, and a non-negative or negative-length
// record creation.
TEST_F(VectorDeathTest, BrokenPreconditionsAreFatal) {
  struct Case {
    const char *name;
    std::function<void(AP *)> action;
  } cases[] = {
      {"negative length", [](AP *ap) { hCreat_VV(ap, kDouble_GS, -1); }},
      {"cursor at the length",
       [](AP *ap) {
         VV *vv = hCreat_VV(ap, kDouble_GS, 10);
         pPtr_VVV(hCreat_VVV(vv, 0), 10);
       }},
      {"cursor mode 2", [](AP *ap) { hCreat_VVV(hCreat_VV(ap, kDouble_GS, 10), 2); }},
      {"vector destroyed before its cursor",
       [](AP *ap) {
         VV *vv = hCreat_VV(ap, kDouble_GS, 10);
         hCreat_VVV(vv, 0);
         Destr_VV(vv);
       }},
      {"walk past the end",
       [](AP *ap) {
         sFastProcess_VV(hCreat_VV(ap, kDouble_GS, 10), nullptr,
                         [](void *, void *, int32_t, int32_t, int32_t) -> int16_t { return 0; }, 5, 6, 0);
       }},
      {"walk of unequal lengths",
       [](AP *ap) {
         sFastProcessEx2_VV(hCreat_VV(ap, kDouble_GS, 10), hCreat_VV(ap, kDouble_GS, 11), nullptr,
                            [](void *, void *, void *, int32_t, int32_t, int32_t) -> int16_t { return 0; }, 0, -1, 0,
                            0);
       }},
      {"CRC bits", [](AP *ap) { ulCRC_VV(hCreat_VV(ap, kDouble_GS, 10), 0, 0, 0, 52); }},
      {"disk size of a string vector", [](AP *ap) { sDiskSize_VV(hCreat_VV(ap, -4, 1)); }},
      {"record size not negative", [](AP *ap) { hCreatEx2_VV(ap, 1011, 12, 1, 1); }},
      {"record vector of negative length", [](AP *ap) { hCreatEx2_VV(ap, 1011, -12, 1, -1); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.action(ap_), testing::ExitedWithCode(1), "");
  }
}

}  // namespace
