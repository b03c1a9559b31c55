// Serial block streams: header layouts against python's struct, the stamp
// rule, ordinals over 300 blocks, the kept tail written back byte for byte,
// handle copies, and damaged streams that must fail cleanly.
#include <gtest/gtest.h>

#include <cstring>

#include "class/xdr/xdr_fixture.h"
#include "sr/sr.h"

namespace {

using SrTest = SerialTest;

// Writes blocks whose bodies hold bodyWords int32 values each (value
// block * 1000 + word) through the handle, appending to the byte file.
int16_t WriteStream(SR *handle, IBF *file, int blocks, int bodyWords = 2) {
  // The stream header is written first; each block then follows with its own header and a body
  // written through an XDR stream on the same byte file, and sEndWrite_SR closes the stream. Any
  // nonzero status returns 1 at once, which leaves the handle open for the caller to clean.
  if (sStartWrite_SR(handle, file)) return 1;
  for (int b = 0; b < blocks; ++b) {
    if (sStartWriteBlock_SR(handle)) return 1;
    XDR xdrs;
    xdrBF_create(&xdrs, file, XDR_ENCODE_GS, 0);
    for (int32_t w = 0; w < bodyWords; ++w) {
      int32_t value = b * 1000 + w;
      if (!xdr_GS_INT32(&xdrs, &value)) return 1;
    }
    if (sEndWriteBlock_SR(handle)) return 1;
  }
  return sEndWrite_SR(handle);
}

// A reader that knows the first `known` blocks and reads `words` values of
// each; the status of the first step that fails, else 0.
struct ReadResult {
  int16_t status;
  std::vector<int32_t> values;
};
ReadResult ReadStream(SR *handle, IBF *file, int known, int words = 2) {
  ReadResult result{0, {}};
  // Returns status 1 along with the values read before the failing step, so callers can see how
  // far the read got.
  auto fail = [&] {
    result.status = 1;
    return result;
  };
  if (sStartRead_SR(handle, file)) return fail();
  // The loop stops at `known` blocks or when the handle reports no more blocks, whichever comes
  // first. sEndRead_SR must then deal with any blocks left unread.
  for (int b = 0; b < known && bQueryMoreBlocks_SR(handle); ++b) {
    if (sStartReadBlock_SR(handle)) return fail();
    XDR xdrs;
    // A flags word of 1 decodes with no extra flags. Any other value switches the XDR stream to
    // legacy strings.
    xdrBF_create(&xdrs, file, XDR_DECODE_GS, lGetFlags_SR(handle) == 1 ? 0 : XDR_LEGACY_STRINGS_GS);
    for (int w = 0; w < words; ++w) {
      int32_t value;
      if (!xdr_GS_INT32(&xdrs, &value)) return fail();
      result.values.push_back(value);
    }
    if (sEndReadBlock_SR(handle)) return fail();
  }
  if (sEndRead_SR(handle)) return fail();
  return result;
}

// Builds the argument list for a `4siIi16s` pack: the magic and the 16-byte name as hex, then the
// length, stamp and flags word. This is also the form the oracle returns from an unpack.
std::string HeaderJson(const char *magicHex, int32_t length, uint32_t stamp, int32_t word, const std::string &name16) {
  return std::string("[\"x:") + magicHex + "\", " + std::to_string(length) + ", " + std::to_string(stamp) + ", " +
         std::to_string(word) + ", \"x:" + SerialTest::Hex(name16) + "\"]";
}

uint32_t StampAt(const std::string &bytes, size_t offset) {
  uint32_t stamp;
  // The stamp is the third field of a 32-byte header, after the 4-byte magic and the 4-byte
  // length.
  std::memcpy(&stamp, bytes.data() + offset + 8, 4);
  return stamp;
}

TEST_F(SrTest, HeadersMatchStructLayouts) {
  std::string bytes = "lead";  // a stream may start anywhere
  IBF *file = MemoryBF(ap_, &bytes);
  // Starting at offset 4 shows that every offset in the header is taken from where the stream
  // begins.
  ASSERT_EQ(file->xSeek(static_cast<int64_t>(4), 0), 4);
  SR *handle = hCreat_SR(ap_, "WARP");
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(WriteStream(handle, file, 2, 3), 0);
  EXPECT_EQ(file->xTell(), static_cast<int64_t>(bytes.size()));
  uint32_t stamp = StampAt(bytes, 4);
  std::string name("WARP\0\0\0\0\0\0\0\0\0\0\0\0", 16);
  // Each block header carries its ordinal in the name field, repeated as 16 identical bytes.
  std::string ordinal1(16, '\1'), ordinal0(16, '\0');
  std::vector<std::string> golden =
      Oracle({"pack 4siIi16s " + HeaderJson("ff00f00f", 2 * (32 + 12), stamp, 1, name),
              "pack 4siIi16s " + HeaderJson("ff00e11e", 12, stamp, 1, ordinal0),
              "pack iii [0, 1, 2]",
              "pack 4siIi16s " + HeaderJson("ff00e11e", 12, stamp, 1, ordinal1),
              "pack iii [1000, 1001, 1002]",
              "unpack 4siIi16s " + Hex(bytes.substr(4, 32))});
  // Two blocks of three int32 values each: the stream length is 2 * (32 + 12) = 88, the block
  // headers say 12, and the bodies follow each block header directly.
  EXPECT_EQ(Hex(bytes), Hex("lead") + golden[0] + golden[1] + golden[2] + golden[3] + golden[4]);
  EXPECT_EQ(golden[5], "[\"x:ff00f00f\", 88, " + std::to_string(stamp) + ", 1, \"x:" + Hex(name) + "\"]");

  // The stamp's low 20 bits count the writes; its top 12 bits stay below
  // 4095.
  for (int i = 0; i < 50; ++i) {
    uint32_t before = handle->stamp;
    ASSERT_EQ(file->xSeek(static_cast<int64_t>(4), 0), 4);
    // Rewriting an empty stream over the same spot increments the stamp once per write.
    ASSERT_EQ(WriteStream(handle, file, 0), 0);
    EXPECT_EQ(handle->stamp & 0xFFFFF, (before & 0xFFFFF) + 1);
    EXPECT_LT(handle->stamp >> 20, 4095u);
    EXPECT_EQ(StampAt(bytes, 4), handle->stamp);
  }
  // With no block the body length is 0.
  int32_t length;
  // The length field sits 4 bytes after the stream's start at offset 4.
  std::memcpy(&length, bytes.data() + 8, 4);
  EXPECT_EQ(length, 0);
  Destr_SR(handle);
  file->Destroy();
}

TEST_F(SrTest, ThreeHundredBlocksAndTheKeptTail) {
  std::string bytes;
  IBF *file = MemoryBF(ap_, &bytes);
  SR *writer = hCreat_SR(ap_, "COMPFILE");
  ASSERT_EQ(WriteStream(writer, file, 300), 0);
  Destr_SR(writer);
  // A 32-byte stream header, then 300 blocks, each made of a 32-byte header and 8 bytes of body.
  ASSERT_EQ(bytes.size(), 32u + 300u * 40u);
  // Ordinals 0..255, then 0..43 again.
  for (int b : {0, 1, 255, 256, 299}) {
    // The ordinal of block b sits at 32 + b * 40 + 16. Its byte value is b % 256, so block 256
    // carries 0 and block 299 carries 43.
    std::string ordinal = bytes.substr(32 + static_cast<size_t>(b) * 40 + 16, 16);
    EXPECT_EQ(ordinal, std::string(16, static_cast<char>(b % 256))) << b;
  }
  uint32_t oldStamp = StampAt(bytes, 0);

  // Every block reads back.
  file->xSeek(static_cast<int64_t>(0), 0);
  SR *reader = hCreat_SR(ap_, "compfile");  // the name is matched without regard to case
  ReadResult all = ReadStream(reader, file, 1000);
  ASSERT_EQ(all.status, 0);
  ASSERT_EQ(all.values.size(), 600u);
  // The last value is word 1 of block 299: 299 * 1000 + 1.
  EXPECT_EQ(all.values[599], 299001);
  EXPECT_EQ(reader->tailLength, 0);
  Destr_SR(reader);

  // A reader that knows block 0 only keeps the other 299 as the tail ...
  file->xSeek(static_cast<int64_t>(0), 0);
  reader = hCreatBF_SR(file, "COMPFILE");
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(ReadStream(reader, file, 1).status, 0);
  // The 299 unread blocks of 40 bytes each are kept: 11960 bytes. The file is still left
  // positioned at the stream's end.
  EXPECT_EQ(reader->tailLength, 299 * 40);
  EXPECT_EQ(file->xTell(), static_cast<int64_t>(bytes.size()));

  // ... and writes them back, byte for byte, after its own block.
  std::string again;
  IBF *copy = MemoryBF(ap_, &again);
  ASSERT_EQ(WriteStream(reader, copy, 1), 0);
  copy->Destroy();
  ASSERT_EQ(again.size(), bytes.size());
  // Offset 72 is past the 32-byte stream header and the writer's single 40-byte block. From there
  // on, the kept tail must match the source exactly.
  EXPECT_TRUE(SameBytes(again.substr(72), bytes.substr(72)));
  EXPECT_EQ(StampAt(again, 32), reader->stamp);        // the writer's block carries the new stamp
  EXPECT_EQ(StampAt(again, 72), oldStamp);             // the kept blocks the old one
  EXPECT_EQ(reader->stamp & 0xFFFFF, (oldStamp & 0xFFFFF) + 1);
  int32_t length;
  std::memcpy(&length, again.data() + 4, 4);
  // The stream length counts the writer's own block plus the kept tail: 40 + 299 * 40.
  EXPECT_EQ(length, 300 * 40);

  // The copy reads back whole.
  IBF *check = MemoryBF(ap_, &again);
  SR *second = hCreat_SR(ap_, "COMPFILE");
  ReadResult back = ReadStream(second, check, 1000);
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(back.values, all.values);
  Destr_SR(second);
  check->Destroy();
  Destr_SR(reader);
  file->Destroy();
}

// Through files on disk with their buffering layer: the patched headers
// reach the file.
TEST_F(SrTest, StreamsInFilesOnDisk) {
  // Both buffered file modes must carry the header lengths patched in after the bodies through to
  // the file on disk.
  for (int32_t mode : {kWriteNew_BF, kFull_BF}) {
    SCOPED_TRACE(mode);
    std::string path = Path("stream.dat");
    WriteFile(path, "");
    IBF *file = IBF::ipCreate(path.c_str(), mode);
    ASSERT_NE(file, nullptr);
    SR *handle = hCreat_SR(ap_, "IPJ");
    ASSERT_EQ(WriteStream(handle, file, 3, 1500), 0);
    ASSERT_EQ(WriteStream(handle, file, 2, 10), 0);  // a second stream after the first
    file->Destroy();
    Destr_SR(handle);

    file = IBF::ipCreate(path.c_str(), kReadOnly_BF);
    ASSERT_NE(file, nullptr);
    handle = hCreat_SR(ap_, "IPJ");
    ReadResult first = ReadStream(handle, file, 3, 1500);
    ASSERT_EQ(first.status, 0);
    // The last value of the first stream is block 2, word 1499.
    EXPECT_EQ(first.values.back(), 2000 + 1499);
    ReadResult second = ReadStream(handle, file, 2, 10);
    ASSERT_EQ(second.status, 0);
    EXPECT_EQ(second.values.back(), 1009);
    // After both streams the reader stands exactly at the end of the file.
    EXPECT_EQ(file->xTell(), static_cast<int64_t>(ReadFile(path).size()));
    Destr_SR(handle);
    file->Destroy();
  }
}

TEST_F(SrTest, ReadersThatReadTooLittleOrTooMuch) {
  std::string bytes;
  IBF *file = MemoryBF(ap_, &bytes);
  SR *handle = hCreat_SR(ap_, "PPLY");
  ASSERT_EQ(WriteStream(handle, file, 3, 4), 0);
  // The trailing bytes give an over-reading last block data to consume without hitting the file's
  // end.
  bytes += std::string(16, 'x');  // whatever follows the stream
  for (int words : {1, 6}) {
    SCOPED_TRACE(words);
    file->xSeek(static_cast<int64_t>(0), 0);
    ReadResult r = ReadStream(handle, file, 3, words);
    ASSERT_EQ(r.status, 0);
    // Each block starts where its header says, whatever the last read did.
    EXPECT_EQ(r.values[static_cast<size_t>(words)], 1000);
    EXPECT_EQ(r.values[static_cast<size_t>(2 * words)], 2000);
  }
  EXPECT_EQ(Errors(), 0);
  Destr_SR(handle);
  file->Destroy();
}

TEST_F(SrTest, DataWithoutAStream) {
  std::string bytes = "\xFF\x00\xF0\x0E-legacy";
  bytes[1] = 0;
  IBF *file = MemoryBF(ap_, &bytes);
  file->xSeek(static_cast<int64_t>(2), 0);
  // Data with no stream at the position makes hCreatBF_SR return null and restore the file
  // position.
  EXPECT_EQ(hCreatBF_SR(file, "META"), nullptr);
  EXPECT_EQ(file->xTell(), 2);
  file->xSeek(static_cast<int64_t>(0), 0);
  EXPECT_EQ(hCreatBF_SR(file, "META"), nullptr);
  EXPECT_EQ(file->xTell(), 0);
  EXPECT_EQ(lGetFlags_SR(nullptr), 0);
  file->Destroy();

  // A stream whose flags word is not 1 is reported as such.
  std::string stream;
  file = MemoryBF(ap_, &stream);
  SR *handle = hCreat_SR(ap_, "META");
  ASSERT_EQ(WriteStream(handle, file, 1), 0);
  EXPECT_EQ(lGetFlags_SR(handle), 1);
  // The flags word at offset 12 held 1. Clearing this byte makes the next read report 0.
  stream[12] = 0;
  file->xSeek(static_cast<int64_t>(0), 0);
  ASSERT_EQ(ReadStream(handle, file, 1).status, 0);
  EXPECT_EQ(lGetFlags_SR(handle), 0);
  Destr_SR(handle);
  file->Destroy();
}

TEST_F(SrTest, HandleCopies) {
  std::string bytes;
  IBF *file = MemoryBF(ap_, &bytes);
  SR *writer = hCreat_SR(ap_, "LAY");
  ASSERT_EQ(WriteStream(writer, file, 3), 0);
  file->xSeek(static_cast<int64_t>(0), 0);
  SR *read = hCreat_SR(ap_, "LAY");
  ASSERT_EQ(ReadStream(read, file, 1).status, 0);
  // Reading one of three blocks keeps the other two as the tail: 2 * 40 bytes.
  ASSERT_EQ(read->tailLength, 80);

  SR *empty = nullptr;
  SR *slot = nullptr;
  // From an object with a handle to one without: a new handle with the
  // tail and the stamp.
  ASSERT_EQ(sExtCopy_SR(&slot, &read), 0);
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ(slot->name, "LAY");
  EXPECT_EQ(slot->stamp, read->stamp);
  ASSERT_EQ(slot->tailLength, 80);
  EXPECT_EQ(std::memcmp(slot->tail, read->tail, 80), 0);
  EXPECT_NE(slot->tail, read->tail);
  // Into an existing handle: its old tail is replaced.
  ASSERT_EQ(sCopy_SR(writer, slot), 0);
  EXPECT_EQ(writer->tailLength, 80);
  // Copying a handle onto itself returns 0.
  EXPECT_EQ(sCopy_SR(writer, writer), 0);
  // From an object without a handle: the destination's handle goes.
  ASSERT_EQ(sExtCopy_SR(&slot, &empty), 0);
  EXPECT_EQ(slot, nullptr);
  // Copying an absent handle into an already absent slot is a no-op that returns 0.
  EXPECT_EQ(sExtCopy_SR(&slot, &empty), 0);
  // Forgetting open streams keeps tail and stamp.
  ASSERT_EQ(sStartWrite_SR(writer, file), 0);
  uint32_t stamp = writer->stamp;
  // Clean_SR drops the open write state but keeps the stamp and tail, so a later write can still
  // append the kept blocks.
  Clean_SR(writer);
  EXPECT_EQ(writer->writing, 0);
  EXPECT_EQ(writer->stamp, stamp);
  EXPECT_EQ(writer->tailLength, 80);
  Destr_SR(read);
  Destr_SR(writer);
  file->Destroy();
}

// A three-block stream, damaged; the reader knows `known` blocks.
TEST_F(SrTest, DamagedStreamsFailCleanly) {
  std::string good;
  {
    IBF *file = MemoryBF(ap_, &good);
    SR *handle = hCreat_SR(ap_, "XML");
    ASSERT_EQ(WriteStream(handle, file, 3), 0);
    Destr_SR(handle);
    file->Destroy();
  }
  // Takes the string by value, so each case patches its own copy of the good stream.
  auto put32 = [](std::string s, size_t at, uint32_t v) {
    std::memcpy(s.data() + at, &v, 4);
    return s;
  };
  // Offsets used by the cases: 0 is the stream magic, 4 the stream length, 16 the stream name, 36
  // block 0's length, 72 block 1's header (32 + 40), and 88 block 1's ordinal. Cutting at 68 falls
  // inside block 0's body, so the XDR decode fails with no stream error. Codes 28403 come from
  // sEndRead_SR, which meets a tail the stream length says exists but the file cannot supply in
  // full.
  struct Case {
    const char *name;
    std::string bytes;
    int known;
    std::vector<int> errors;
  } cases[] = {
      {"empty", "", 3, {28400}},
      {"cut in the stream header", good.substr(0, 20), 3, {28400}},
      {"cut in a block header", good.substr(0, 80), 3, {28400}},
      {"cut in a block body", good.substr(0, 68), 3, {}},  // the object's reader fails
      {"wrong stream magic", put32(good, 0, 0x0FF000FE), 3, {28400}},
      {"other object", put32(good, 16, 0x5041454D), 3, {28400}},
      {"negative body length", put32(good, 4, 0x80000000), 3, {28400}},
      {"wrong block magic", put32(good, 72, 0x1EE100FE), 3, {28400}},
      {"wrong ordinal", put32(good, 72 + 16, 0x07070707), 3, {28402}},
      {"negative block length", put32(good, 36, 0xFFFFFFF0), 3, {28400}},
      {"block beyond the stream", put32(good, 36, 0x7FFFFFFF), 3, {28400}},
      {"huge body, reader stops early", put32(good, 4, 0x7FFFFFF0), 1, {28403}},
      {"tail cut short", good.substr(0, good.size() - 5), 1, {28403}},
      {"body shorter than its blocks", put32(good, 4, 60), 3, {28400}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.bytes;
    IBF *file = MemoryBF(ap_, &bytes);
    SR *handle = hCreat_SR(ap_, "XML");
    ReadResult r = ReadStream(handle, file, c.known);
    EXPECT_EQ(r.status, 1);
    std::vector<int> numbers = Numbers();
    EXPECT_EQ(numbers, c.errors);
    if (!c.errors.empty() && c.errors[0] == 28402) {
      EXPECT_EQ(Parm(0, 3), "1");
      EXPECT_EQ(Parm(0, 4), "7");
      // The 0x07070707 patch makes block 1's ordinal read as 7. The error points at 104, the end
      // of block 1's 32-byte header at 72.
      EXPECT_NE(Message(0).find("corrupted at 104. Attempt to read the XML object block 1 but found the block 7"),
                std::string::npos);
    }
    ClearErr_AP(ap_);
    Destr_SR(handle);
    file->Destroy();
  }
}

TEST_F(SrTest, ReadingPastTheStreamEnd) {
  std::string bytes;
  IBF *file = MemoryBF(ap_, &bytes);
  SR *handle = hCreat_SR(ap_, "TIN");
  ASSERT_EQ(WriteStream(handle, file, 1), 0);
  bytes += "more";
  file->xSeek(static_cast<int64_t>(0), 0);
  ASSERT_EQ(sStartRead_SR(handle, file), 0);
  char buffer[44];
  // The stream ends at 72 (a 32-byte header plus one 40-byte block). Reading 44 bytes after the
  // stream header leaves the position at 76, 4 bytes into the trailing data.
  ASSERT_EQ(file->sRead(buffer, 44), 0);
  EXPECT_EQ(sEndRead_SR(handle), 1);
  ASSERT_EQ(Numbers(), std::vector<int>{28403});
  EXPECT_NE(Message(0).find("The memory file is corrupted at 76. Invalid block data found."), std::string::npos);
  Clean_SR(handle);
  Destr_SR(handle);
  file->Destroy();
}

TEST_F(SrTest, FailedWritesLeaveTheStreamOpen) {
  // The limits fail the write inside the stream header (below 32), inside the block header (32 to
  // 64) and inside the body (64 to 72).
  for (int64_t limit : {10, 40, 70}) {
    SCOPED_TRACE(limit);
    std::string bytes;
    MemoryLeafTest *leaf;
    IBF *file = MemoryBF(ap_, &bytes, &leaf);
    leaf->writeLimit = limit;
    SR *handle = hCreat_SR(ap_, "DSEL");
    EXPECT_EQ(WriteStream(handle, file, 1), 1);
    Clean_SR(handle);
    // After Clean_SR, both the stream and block write flags are clear, whichever step failed.
    EXPECT_EQ(handle->writing + handle->writingBlock, 0);
    Destr_SR(handle);
    ClearErr_AP(ap_);
    file->Destroy();
  }
}

// A leaf that keeps no bytes, only its position, so that a body can reach
// 2 GB without memory.
class SparseLeaf : public MemoryLeafTest {
public:
  SparseLeaf() : MemoryLeafTest(nullptr) {}
  // Writing only advances the position, so a seek can stand in for a body of any size.
  int32_t lWrite(const void *, int32_t count) override {
    position_ += count;
    return count;
  }
  // Origin 1 moves relative to the current position; any other origin sets the position
  // absolutely.
  int64_t xSeek(int64_t offset, int32_t origin) override { return position_ = origin == 1 ? position_ + offset : offset; }
  int64_t xTell() override { return position_; }

private:
  int64_t position_ = 0;
};

TEST_F(SrTest, LengthsStayBelowTwoGigabytes) {
  // The stream length counts the block header, its body and what follows: "block just below" gives
  // 32 + INT32_MAX, which is too long for the stream. "stream just below" gives 32 + 100 +
  // INT32_MAX - 232 = INT32_MAX - 100.
  struct {
    const char *name;
    int64_t skipInBlock, skipAfterBlock;
    int16_t blockStatus, streamStatus;
  } cases[] = {
      {"block just below", INT32_MAX, 0, 0, 1},
      {"block reaching 2 GB", int64_t{1} << 31, 0, 1, 1},
      {"stream reaching 2 GB", 100, (int64_t{1} << 31) - 100, 0, 1},
      {"stream just below", 100, INT32_MAX - 132 - 100, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    IBF *file = new BF(ap_, IBFInterface::ipWrap(new SparseLeaf));
    SR *handle = hCreat_SR(ap_, "BIG");
    ASSERT_EQ(sStartWrite_SR(handle, file), 0);
    ASSERT_EQ(sStartWriteBlock_SR(handle), 0);
    // Seeking forward inside the block counts as body bytes for sEndWriteBlock_SR's length.
    file->xSeek(c.skipInBlock, 1);
    EXPECT_EQ(sEndWriteBlock_SR(handle), c.blockStatus);
    if (c.blockStatus == 0) {
      file->xSeek(c.skipAfterBlock, 1);
      EXPECT_EQ(sEndWrite_SR(handle), c.streamStatus);
    }
    // A length that reaches 2^31 in either the block or the stream logs error 10000 exactly once.
    // Otherwise no error is logged.
    EXPECT_EQ(Numbers(), (c.blockStatus || c.streamStatus) ? std::vector<int>{10000} : std::vector<int>{});
    ClearErr_AP(ap_);
    Clean_SR(handle);
    Destr_SR(handle);
    file->Destroy();
  }
}

TEST_F(SrTest, BrokenPreconditionsAreFatal) {
  std::string bytes;
  IBF *file = MemoryBF(ap_, &bytes);
  // A 16-character name exits, while 15 characters are accepted.
  EXPECT_EXIT(hCreat_SR(ap_, "0123456789ABCDEF"), testing::ExitedWithCode(1), "");
  SR *handle = hCreat_SR(ap_, "0123456789ABCDE");
  ASSERT_NE(handle, nullptr);
  SR *other = hCreat_SR(ap_, "OTHER");
  // Starting a block before starting a stream exits.
  EXPECT_EXIT(sStartWriteBlock_SR(handle), testing::ExitedWithCode(1), "");
  // Copying between handles with differing names exits.
  EXPECT_EXIT(sCopy_SR(handle, other), testing::ExitedWithCode(1), "");
  ASSERT_EQ(sStartWrite_SR(handle, file), 0);
  // Starting a read while a write is open exits.
  EXPECT_EXIT(sStartRead_SR(handle, file), testing::ExitedWithCode(1), "");
  Clean_SR(handle);
  Destr_SR(other);
  Destr_SR(handle);
  file->Destroy();
}

}  // namespace
