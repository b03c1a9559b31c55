/*
 * Tests the key/value block REG: lookup of text, integer and double values in any letter case,
 * copying, clearing and iteration. It also checks that reading a block from a byte stream yields
 * either a block or null with exactly one error record and the stream position restored. Finally
 * it checks preconditions whose breach ends the process. The streams are built by hand from
 * little-endian words.
 */
#include "reg/reg.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../hash/container_fixture.h"
#include "../xdr/memory_bf.h"

namespace {

using ParameterBlockTest = ContainerTest;

TEST_F(ParameterBlockTest, FaceGivesPlainTextsWithoutCase) {
  REG *reg = hCreat_REG(ap_);
  ASSERT_NE(reg, nullptr);
  // The stored value keeps its quotes here; reading it back through sGet_REG or szGetValue_REG
  // gives the text without them.
  ASSERT_EQ(sSet_REG(reg, "Title", "\"Quoted title\""), 0);
  ASSERT_EQ(sSetlong_REG(reg, "COUNT", 7), 0);
  ASSERT_EQ(sSetdouble_REG(reg, "scale", 0.25), 0);
  char buffer[64];
  EXPECT_EQ(sGet_REG(reg, "title", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "Quoted title");
  EXPECT_STREQ(szGetValue_REG(hFind_REG(reg, "TITLE")), "Quoted title");
  // Lookup ignores case, but the key comes back spelt as it was first set.
  EXPECT_STREQ(szGetKey_REG(hFind_REG(reg, "TITLE")), "Title");
  // A size of 1 leaves room only for the terminator, so the value is cut to an empty string and
  // the call still returns 0.
  EXPECT_EQ(sGet_REG(reg, "title", buffer, 1), 0);
  EXPECT_STREQ(buffer, "");
  int32_t count = 0;
  double scale = 0;
  EXPECT_EQ(sGetlong_REG(reg, "count", &count), 0);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(sGetdouble_REG(reg, "Scale", &scale), 0);
  EXPECT_EQ(scale, 0.25);

  REG *copy = hCreat_REG(ap_);
  ASSERT_EQ(sCopy_REG(copy, reg), 0);
  std::set<std::string> keys;
  SREG *it = hCreat_SREG(copy);
  ASSERT_NE(it, nullptr);
  while (HASHENTRY *e = hNext_SREG(it)) keys.insert(szGetKey_REG(e));
  // An exhausted iterator keeps returning null.
  EXPECT_EQ(hNext_SREG(it), nullptr);
  Destr_SREG(it);
  EXPECT_EQ(keys, (std::set<std::string>{"Title", "COUNT", "scale"}));
  ASSERT_EQ(sClear_REG(copy), 0);
  it = hCreat_SREG(copy);
  EXPECT_EQ(hNext_SREG(it), nullptr);
  EXPECT_EQ(hNext_SREG(it), nullptr);
  Destr_SREG(it);
  Destr_REG(copy);
  Destr_REG(reg);
}

// Two's-complement bytes, lowest first: 0x01020304 gives 04 03 02 01, and -256 gives 00 FF FF FF.
std::string Le32(int32_t value) {
  std::string out(4, 0);
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
  return out;
}

// The registry's header (marker, "REG ", version, 1) and the records' (marker,
// "VV  ", 0, -256, count).
std::string RegHeader(int32_t version, int32_t marker = -3401216) {
  return Le32(marker) + Le32(541541714) + Le32(version) + Le32(1);
}
const std::string kNoRecords = Le32(-3401216) + Le32(538990166) + Le32(0) + Le32(-256) + Le32(0);

// A stream that cannot be read gives null and one error record: the
// reader's own where it gives one (a short read, a header it recognises as
// wrong), else 28400 naming where the stream began; the file is put back
// there.
TEST_F(ParameterBlockTest, StreamsThatCannotBeReadLeaveOneRecord) {
  struct Case {
    const char *name;
    std::string stream;
    int16_t number;
  } cases[] = {
      {"empty", "", 20654},
      {"five bytes", std::string("\x00\x1a\xcc\xff\x52", 5), 28400},
      {"five bytes of text", "abcde", 28400},
      {"header cut", RegHeader(10).substr(0, 15), 28400},
      {"entries without their end", RegHeader(10) + Le32(2) + std::string("a\0", 2), 28400},
      {"no maker flag", RegHeader(2) + kNoRecords, 28400},
      {"bad marker", RegHeader(2, 1), 23412},
  };
  // Starting two bytes in makes the failure report offset 2 rather than 0. It also checks that the
  // reader restores the position it found, not the start of the file.
  const std::string prefix = "xy";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = prefix + c.stream;
    IBF *file = MemoryBF(ap_, &bytes);
    ASSERT_EQ(file->xSeek(static_cast<int64_t>(prefix.size()), 0), static_cast<int64_t>(prefix.size()));
    EXPECT_EQ(hCreatS_REG(file), nullptr);
    EXPECT_EQ(file->xTell(), static_cast<int64_t>(prefix.size()));
    // Exactly one record, whether the reader itself or the fallback in hCreatS_REG made it.
    EXPECT_EQ(sNumErrors_AP(ap_), 1);
    EXPECT_EQ(LastError(), c.number);
    if (c.number == 28400) {
      EXPECT_EQ(LastFunction(), "hCreatS_REG");
      EXPECT_EQ(LastParm("%2"), "2");
      EXPECT_EQ(LastParm("%3"), "REG");
      EXPECT_NE(LastMessage().find("is corrupted at 2. Attempt to read the REG object failed."), std::string::npos)
          << LastMessage();
    }
    ClearErr_AP(ap_);
    file->Destroy();
  }
  // What reads adds no record.
  std::string good = RegHeader(2) + kNoRecords + Le32(0);
  IBF *file = MemoryBF(ap_, &good);
  REG *reg = hCreatS_REG(file);
  EXPECT_NE(reg, nullptr);
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
  if (reg) Destr_REG(reg);
  file->Destroy();
}

using ParameterBlockDeathTest = ParameterBlockTest;

TEST_F(ParameterBlockDeathTest, BrokenPreconditionsAreFatal) {
  struct Case {
    const char *name;
    void (*action)(AP *);
  } cases[] = {
      {"size 0",
       [](AP *ap) {
         char b[2];
         sGet_REG(hCreat_REG(ap), "k", b, 0);
       }},
      {"negative size",
       [](AP *ap) {
         char b[2];
         sGet_REG(hCreat_REG(ap), "k", b, -5);
       }},
      {"destroyed while an iterator is open",
       [](AP *ap) {
         REG *reg = hCreat_REG(ap);
         hCreat_SREG(reg);
         Destr_REG(reg);
       }},
      {"iterator of no block", [](AP *) { hCreat_SREG(nullptr); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each action runs in a child process that must exit with code 1, so the blocks and iterators
    // it leaves behind never reach the parent's AP.
    EXPECT_EXIT(c.action(ap_), testing::ExitedWithCode(1), "");
  }
}

}  // namespace
