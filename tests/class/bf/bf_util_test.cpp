// Byte-file utilities: chunked copies, comparisons, the CRC against
// python's zlib, table records, segmented records and counted strings.
#include <gtest/gtest.h>

#include <random>

#include "bf_fixture.h"
#include "class/xdr/memory_bf.h"
#include "mp/mp.h"

namespace {

using UtilTest = ByteFileTest;

// The 10000-byte copy reaches the destination as two full 4096-byte chunks and a 1808-byte rest,
// since 10000 - 2 * 4096 = 1808.
TEST_F(UtilTest, CopiesMoveChunksOf4096) {
  std::string from = Bytes(10000, 'a'), to;
  MemoryLeafTest *leaf;
  IBF *source = MemoryBF(ap_, &from), *destination = MemoryBF(ap_, &to, &leaf);
  ASSERT_EQ(source->sCopy(destination, 10000), 0);
  EXPECT_EQ(leaf->writeSizes, (std::vector<int32_t>{4096, 4096, 1808}));
  // The destination is enlarged once, by the whole count, before any chunk is written.
  EXPECT_EQ(leaf->enlargements, std::vector<int64_t>{10000});
  EXPECT_TRUE(SameBytes(to, from));
  // A copy of a file onto itself and a zero-byte copy both return 0.
  EXPECT_EQ(source->sCopy(source, 5), 0);
  EXPECT_EQ(source->sCopy(destination, 0), 0);

  // More than the data left: the short chunk ends the copy.
  struct {
    // The third argument to sCopyEx. With 1 the short read records error 20658 carrying "2000" and
    // "10000"; with 0 the copy still returns 1 but leaves no record.
    int16_t reportRead;
    std::vector<int> errors;
  } cases[] = {{1, {20658}}, {0, {}}};
  for (const auto &c : cases) {
    // From offset 9000 only 1000 of the 2000 asked bytes remain, so both cases end short.
    source->xSeek(static_cast<int64_t>(9000), 0);
    EXPECT_EQ(source->sCopyEx(destination, 2000, c.reportRead, 1), 1);
    EXPECT_EQ(Numbers(), c.errors);
    if (!c.errors.empty()) {
      EXPECT_EQ(Parm(0, 0), "2000");
      EXPECT_EQ(Parm(0, 1), "10000");
    }
    ClearErr_AP(ap_);
  }
  // A destination that takes too little is reported as a write failure.
  std::string small;
  MemoryLeafTest *limited;
  IBF *full = MemoryBF(ap_, &small, &limited);
  // The destination accepts too little, so sCopyProg returns 1 and records 20659 instead of
  // reporting a short read.
  limited->writeLimit = 100;
  source->xSeek(static_cast<int64_t>(0), 0);
  EXPECT_EQ(source->sCopyProg(full, 500), 1);
  EXPECT_EQ(Numbers(), std::vector<int>{20659});
  ClearErr_AP(ap_);

  // Copying everything that is left; nothing from the end.
  source->xSeek(static_cast<int64_t>(5000), 0);
  // The string and the position are both reset, so the copy lands at the start of an empty
  // destination.
  to.clear();
  destination->xSeek(static_cast<int64_t>(0), 0);
  // From offset 5000, sCopyAll copies exactly the remaining 5000 bytes.
  ASSERT_EQ(source->sCopyAll(destination), 0);
  EXPECT_TRUE(SameBytes(to, from.substr(5000)));
  // At the end of the source a second sCopyAll must make no write at all, so the leaf's write
  // count stays the same.
  int writes = leaf->writes;
  EXPECT_EQ(source->sCopyAll(destination), 0);
  EXPECT_EQ(leaf->writes, writes);
  source->xSeek(static_cast<int64_t>(0), 0);
  to.clear();
  destination->xSeek(static_cast<int64_t>(0), 0);
  // sCopyProg copies the same bytes as the plain copy.
  ASSERT_EQ(source->sCopyProg(destination, 10000), 0);
  EXPECT_TRUE(SameBytes(to, from));
  full->Destroy();
  source->Destroy();
  destination->Destroy();
}

TEST_F(UtilTest, Comparisons) {
  std::string a = "abcdef", b = "abXdef";
  IBF *fa = MemoryBF(ap_, &a), *fb = MemoryBF(ap_, &b);
  // The files first differ at index 2, and the 20655 record holds "2" in both parameters 2 and 3.
  EXPECT_EQ(fa->sCompare(fb, 6), 1);
  ASSERT_EQ(Numbers(), std::vector<int>{20655});
  EXPECT_EQ(Parm(0, 2), "2");
  EXPECT_EQ(Parm(0, 3), "2");
  ClearErr_AP(ap_);
  fa->xSeek(static_cast<int64_t>(0), 0);
  fb->xSeek(static_cast<int64_t>(0), 0);
  // sDirectCompare also returns 1 for the same two files.
  EXPECT_EQ(fa->sDirectCompare(fb, 6), 1);
  fa->xSeek(static_cast<int64_t>(3), 0);
  fb->xSeek(static_cast<int64_t>(3), 0);
  // From offset 3 both files hold "def", so three bytes compare equal and the result is 0.
  EXPECT_EQ(fa->sCompare(fb, 3), 0);
  fa->xSeek(static_cast<int64_t>(3), 0);
  fb->xSeek(static_cast<int64_t>(3), 0);
  EXPECT_EQ(fa->sCompare(fb, 4), 1);  // too short: unequal without a record
  // Neither sDirectCompare, nor the equal compare, nor the short compare left an error record.
  EXPECT_EQ(Errors(), 0);
  fa->Destroy();
  fb->Destroy();
}

TEST_F(UtilTest, CrcMatchesZlib) {
  // A fixed seed gives the same buffers on every run.
  std::mt19937 random(12);
  std::vector<std::string> buffers, inputs;
  // The sizes cover empty input, a single byte and a partial word, then each side of the 4096-byte
  // chunk edge and a buffer of several chunks.
  for (size_t size : {0, 1, 3, 4095, 4096, 4097, 10000}) {
    std::string bytes(size, 0);
    for (char &c : bytes) c = static_cast<char>(random());
    buffers.push_back(bytes);
    std::string hex;
    for (unsigned char c : bytes) {
      char two[3];
      snprintf(two, sizeof two, "%02x", c);
      hex += two;
    }
    // An empty buffer is written as "-" so that its line is not blank. The script strips the dash
    // before bytes.fromhex, which turns it back into no bytes.
    inputs.push_back(hex.empty() ? "-" : hex);
  }
  // The script reads one hex line per buffer from the file named by its first argument and prints
  // zlib.crc32 of each line in order.
  std::vector<std::string> expected = Python(
      "import sys, zlib\n"
      "for line in open(sys.argv[1]):\n"
      "    data = bytes.fromhex(line.strip().strip('-'))\n"
      "    print(zlib.crc32(data))\n",
      inputs);
  ASSERT_EQ(expected.size(), buffers.size());
  for (size_t i = 0; i < buffers.size(); ++i) {
    IBF *file = MemoryBF(ap_, &buffers[i]);
    // ulCRC is started with all ones and returns the register without a final inversion. Inverting
    // the result here gives the value zlib.crc32 prints.
    EXPECT_EQ(~file->ulCRC(static_cast<int64_t>(buffers[i].size()), 0xFFFFFFFFu), std::stoul(expected[i])) << i;
    file->Destroy();
  }
  // A count beyond the data: only whole chunks count, here none.
  std::string digits = "123";
  IBF *file = MemoryBF(ap_, &digits);
  EXPECT_EQ(~file->ulCRC(3, 0xFFFFFFFFu), 0x884863D2u);
  file->xSeek(static_cast<int64_t>(0), 0);
  // No bytes are taken into the register, so it comes back equal to the initial value.
  EXPECT_EQ(file->ulCRC(5, 0xFFFFFFFFu), 0xFFFFFFFFu);
  file->Destroy();
}

TEST_F(UtilTest, TableRecords) {
  std::string a = "xyz", b = Bytes(2000, 'k'), c = "!";
  // The writer stops at the zero-length entry; the three fields go out in table order as 3, 2000
  // and 1 bytes.
  TableField_BF table[] = {{3, a.data()}, {2000, b.data()}, {1, c.data()}, {0, nullptr}};
  std::string bytes;
  MemoryLeafTest *leaf;
  IBF *file = MemoryBF(ap_, &bytes, &leaf);
  ASSERT_EQ(file->sWriteTable(table), 0);
  EXPECT_EQ(bytes, a + b + c);
  // The 2004 bytes (3 + 2000 + 1) reach the leaf as two writes, 1024 and 980.
  EXPECT_EQ(leaf->writeSizes, (std::vector<int32_t>{1024, 980}));

  std::string ra(3, 0), rb(2000, 0), rc(1, 0);
  // This table ends at a negative length rather than at 0; reading stops there.
  TableField_BF into[] = {{3, ra.data()}, {2000, rb.data()}, {1, rc.data()}, {-1, nullptr}};
  file->xSeek(static_cast<int64_t>(0), 0);
  ASSERT_EQ(file->sReadTable(into), 0);
  EXPECT_EQ(ra + rb + rc, bytes);
  file->xSeek(static_cast<int64_t>(10), 0);
  // From offset 10 only 1994 bytes remain, fewer than the 2004 the table asks for, so the read
  // returns 1.
  EXPECT_EQ(file->sReadTable(into), 1);
  leaf->writeLimit = 1500;
  file->xSeek(static_cast<int64_t>(0), 0);
  // With writeLimit set to 1500 the 2004-byte table write returns 1.
  EXPECT_EQ(file->sWriteTable(table), 1);
  file->Destroy();
}

TEST_F(UtilTest, FortranRecords) {
  std::string record = Bytes(300, 'f'), bytes;
  IBF *file = MemoryBF(ap_, &bytes);
  // The 300 bytes are split into segments of 128, 128 and 44 bytes. Each segment has one byte
  // before it and one after it, which gives 130 + 130 + 46 stored bytes.
  ASSERT_EQ(file->lWriteFortran(record.data(), 300, 384, 1), 300);
  ASSERT_EQ(bytes.size(), 130u + 130u + 46u);
  // These are the framing bytes at each segment edge: offset 0, offsets 129 and 130, offsets 259
  // and 260, and the last byte at 305.
  EXPECT_EQ(bytes.substr(0, 1) + bytes.substr(129, 2) + bytes.substr(259, 2) + bytes.substr(305, 1),
            "\x81\x81\x81\x81\x2c\x2c");
  std::string back(384, 0);
  // end starts at 7 so the test can see lReadFortran overwrite it.
  int16_t end = 7;
  file->xSeek(static_cast<int64_t>(0), 0);
  ASSERT_EQ(file->lReadFortran(back.data(), 300, 384, &end), 300);
  EXPECT_EQ(end, 1);
  EXPECT_EQ(back.substr(0, 300), record);
  // Stopping inside a segment drops its rest; later segments stay unread.
  file->xSeek(static_cast<int64_t>(0), 0);
  ASSERT_EQ(file->lReadFortran(back.data(), 100, 128, &end), 100);
  EXPECT_EQ(end, 0);
  // 130 is the end of the first framed segment, 1 + 128 + 1.
  EXPECT_EQ(file->xTell(), 130);

  // 128 bytes make one last segment with head 0x80; a record written in
  // two calls reads as one.
  bytes.clear();
  file->xSeek(static_cast<int64_t>(0), 0);
  ASSERT_EQ(file->lWriteFortran(record.data(), 128, 128, 1), 128);
  EXPECT_EQ(bytes[0], '\x80');
  bytes.clear();
  file->xSeek(static_cast<int64_t>(0), 0);
  // The first part is written with last argument 0 and the 44-byte rest with 1. Reading then
  // returns one 300-byte record.
  ASSERT_EQ(file->lWriteFortran(record.data(), 256, 256, 0), 256);
  ASSERT_EQ(file->lWriteFortran(record.data() + 256, 44, 128, 1), 44);
  file->xSeek(static_cast<int64_t>(0), 0);
  ASSERT_EQ(file->lReadFortran(back.data(), 300, 384, &end), 300);
  EXPECT_EQ(back.substr(0, 300), record);
  // A continued record must end on a whole segment.
  EXPECT_EQ(file->lWriteFortran(record.data(), 50, 128, 0), -1);
  EXPECT_EQ(Numbers(), std::vector<int>{10000});
  ClearErr_AP(ap_);
  file->Destroy();

  // In the cases below, "record too short" holds a 5-byte segment where 10 bytes are asked. "bad
  // head" is reported at offset 130, just past the first full segment. "bad trail" names the trail
  // byte 6. "cut" and "empty" fail without any record.
  struct Case {
    const char *name;
    std::string stored;
    int32_t count;
    std::vector<int> errors;
    std::vector<std::string> parms;
  } cases[] = {
      {"record too short", "\x05" "abcde" "\x05", 10, {20608}, {"5", "10"}},
      {"bad head", "\x81" + std::string(128, 'h') + "\x81\x90", 200, {20607}, {"130"}},
      {"bad trail", "\x05" "abcde" "\x06", 5, {20607}, {"6"}},
      {"cut", "\x81" "abc", 5, {}, {}},
      {"empty", "", 5, {}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string stored = c.stored;
    IBF *in = MemoryBF(ap_, &stored);
    // Each damaged input makes lReadFortran return -1.
    EXPECT_EQ(in->lReadFortran(back.data(), c.count, 384, &end), -1);
    EXPECT_EQ(Numbers(), c.errors);
    for (size_t p = 0; p < c.parms.size(); ++p) EXPECT_EQ(Parm(0, static_cast<int>(p)), c.parms[p]);
    ClearErr_AP(ap_);
    in->Destroy();
  }
}

TEST_F(UtilTest, CountedStrings) {
  std::string bytes;
  IBF *file = MemoryBF(ap_, &bytes);
  ASSERT_EQ(file->sWriteGString("ab"), 0);
  // A four-byte count of 3, low byte first, covers "ab" and its zero terminator.
  EXPECT_EQ(bytes, std::string("\x03\0\0\0ab\0", 7));
  MP *pool = hGethMP_AP(ap_);
  char *text = nullptr;
  file->xSeek(static_cast<int64_t>(0), 0);
  ASSERT_EQ(file->sReadGString(pool, &text), 0);
  EXPECT_STREQ(text, "ab");
  // The string is allocated from the pool, so it goes back through Free_MP.
  Free_MP(pool, text);

  // A zero or negative count and a missing terminator fail without a record. A count longer than
  // the file and a count cut short both record 20654.
  struct Case {
    const char *name;
    std::string stored;
    std::vector<int> errors;
  } cases[] = {
      {"length 0", std::string("\0\0\0\0", 4), {}},
      {"negative", std::string("\xFF\xFF\xFF\xFF", 4), {}},
      {"no terminator", std::string("\x02\0\0\0ab", 6), {}},
      {"longer than the file", std::string("\xFF\xFF\xFF\x7F" "abc", 7), {20654}},
      {"cut length", std::string("\x02\0", 2), {20654}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string stored = c.stored;
    IBF *in = MemoryBF(ap_, &stored);
    // A non-null start value lets the test see sReadGString set the pointer to null on failure.
    text = reinterpret_cast<char *>(1);
    EXPECT_EQ(in->sReadGString(pool, &text), 1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(Numbers(), c.errors);
    ClearErr_AP(ap_);
    in->Destroy();
  }

  bytes.clear();
  file->xSeek(static_cast<int64_t>(0), 0);
  // lWriteZ returns the byte count and sWriteZ returns a status. Neither writes a terminator, so
  // the bytes are "abcde".
  EXPECT_EQ(file->lWriteZ("abc"), 3);
  EXPECT_EQ(file->sWriteZ("de"), 0);
  EXPECT_EQ(bytes, "abcde");
  file->Destroy();
  MemoryLeafTest *leaf;
  file = MemoryBF(ap_, &bytes, &leaf);
  // With writeLimit 1, writing "xyz" returns 1 and records 20652.
  leaf->writeLimit = 1;
  EXPECT_EQ(file->sWriteZ("xyz"), 1);
  EXPECT_EQ(Numbers(), std::vector<int>{20652});
  leaf->writeLimit = 0;
  // With writeLimit 0, sWriteGString returns -1.
  EXPECT_EQ(file->sWriteGString("q"), -1);
  ClearErr_AP(ap_);
  file->Destroy();
}

}  // namespace

namespace {

// Each call here breaks a precondition and must end the process with exit code 1. The calls are a
// third argument of 100, a last argument of 2, a read count of 200 against 128, and sCopyAll of a
// file onto itself.
TEST_F(UtilTest, BrokenPreconditionsAreFatal) {
  std::string bytes(10, 'z');
  IBF *file = MemoryBF(ap_, &bytes);
  char buffer[256];
  int16_t end;
  EXPECT_EXIT(file->lWriteFortran(buffer, 100, 100, 1), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(file->lWriteFortran(buffer, 10, 128, 2), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(file->lReadFortran(buffer, 200, 128, &end), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(file->sCopyAll(file), testing::ExitedWithCode(1), "");
  file->Destroy();
}

}  // namespace

namespace {

// A progress host that records what it is told and reports a cancel from
// a given number of checks on.
struct Recorder {
  // Names collects what OnName receives; updates collects the count and total pairs from
  // OnUpdateL.
  std::vector<std::string> names;
  std::vector<std::pair<int32_t, int32_t>> updates;
  // checks counts the calls to OnCheckStop. stopAt is the call number that reports a cancel, and
  // -1 never matches.
  int checks = 0, stopAt = -1;
};
// The callbacks reach the recorder through this pointer. SetUp sets it and TearDown clears it.
Recorder *g_recorder = nullptr;

int16_t OnProgress(void *, int16_t) { return 0; }
void OnName(void *, int32_t, const char *name, int16_t) { g_recorder->names.push_back(name); }
void OnUpdate(void *, int32_t, int16_t) {}
void OnUpdateL(void *, int32_t, int32_t count, int32_t total) { g_recorder->updates.emplace_back(count, total); }
// Returns 1 only on the stopAt-th call; later calls go on counting.
int16_t OnCheckStop(void *, int32_t) { return ++g_recorder->checks == g_recorder->stopAt ? 1 : 0; }

class ProgressTest : public UtilTest {
protected:
  void SetUp() override {
    UtilTest::SetUp();
    g_recorder = &recorder_;
    // Installs the handlers on ap_; TearDown installs nulls again so that later tests run without
    // them.
    SetProg_AP(ap_, nullptr, OnProgress, OnName, OnUpdate, OnUpdateL, OnCheckStop, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    SetProg_AP(ap_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_recorder = nullptr;
    UtilTest::TearDown();
  }
  Recorder recorder_;
};

TEST_F(ProgressTest, CopiesAndCrcsReportProgressAndStop) {
  std::string from = Bytes(10000, 'p'), to;
  IBF *source = MemoryBF(ap_, &from), *destination = MemoryBF(ap_, &to);
  ASSERT_EQ(source->sCopyProg(destination, 10000), 0);
  EXPECT_EQ(recorder_.names, std::vector<std::string>{"Copying File"});
  // Updates start at 0 and follow each 4096-byte chunk up to 10000.
  EXPECT_EQ(recorder_.updates,
            (std::vector<std::pair<int32_t, int32_t>>{{0, 10000}, {4096, 10000}, {8192, 10000}, {10000, 10000}}));

  // A cancel after the first chunk ends the copy without an error record.
  recorder_ = Recorder();
  // The first check cancels the copy. One 4096-byte chunk has already been written, sCopyProg
  // returns 1, and no error is recorded.
  recorder_.stopAt = 1;
  source->xSeek(static_cast<int64_t>(0), 0);
  to.clear();
  destination->xSeek(static_cast<int64_t>(0), 0);
  EXPECT_EQ(source->sCopyProg(destination, 10000), 1);
  EXPECT_EQ(to.size(), 4096u);
  EXPECT_EQ(Errors(), 0);

  // The CRC stops before the chunk whose check reports the cancel.
  recorder_ = Recorder();
  // The second check cancels, so only the first 4096-byte chunk enters the CRC. The result must
  // equal a full CRC of 4096 bytes.
  recorder_.stopAt = 2;
  source->xSeek(static_cast<int64_t>(0), 0);
  uint32_t partial = source->ulCRC(10000, 0xFFFFFFFFu);
  EXPECT_EQ(recorder_.names, std::vector<std::string>{"Computing File CRC"});
  EXPECT_EQ(source->xTell(), 4096);
  source->xSeek(static_cast<int64_t>(0), 0);
  recorder_.stopAt = -1;
  EXPECT_EQ(source->ulCRC(4096, 0xFFFFFFFFu), partial);
  source->Destroy();
  destination->Destroy();
}

}  // namespace
