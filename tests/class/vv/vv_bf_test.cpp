// Vectors on byte files and the vector stream, against a python writer of
// streams (reg/reg_stream.py) and numpy's byte swaps and conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../xdr/memory_bf.h"
#include "ap/ap.h"
#include "gs/gs.h"
#include "vv/vv.h"
#include "vv/vv_bf.h"
#include "vv/vv_local.h"
#include "vv_fixture.h"
#include "xdr/xdr.h"

namespace {

// Helpers around in-memory byte files: a range is written to a fresh string, reference streams are
// built by a python script, a vector is serialized, and a stream is read back from behind a
// three-byte prefix.
class VectorFileTest : public VectorOpsTest {
protected:
  // The bytes of a range written to a fresh file.
  std::string Written(VV *vv, GS_TYPE fileType, int32_t n, int32_t start, int16_t swap) {
    std::string bytes;
    // MemoryBF makes file writes land in the string, and the file is destroyed before the string
    // is returned.
    IBF *file = MemoryBF(ap_, &bytes);
    EXPECT_EQ(sWtBFEx_VV(vv, file, fileType, n, start, swap), 0);
    file->Destroy();
    return bytes;
  }
  static std::string Hex(const std::string &bytes) { return numpy_oracle::Hex(bytes); }
  static std::string Unhex(const std::string &hex) {
    std::string out;
    // Each pair of hex digits becomes one byte. An odd trailing digit is ignored, because the loop
    // needs i + 1 inside the string.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
  }
  // Streams built by the python writer from its item lists.
  std::vector<std::string> Build(const std::vector<std::string> &lists) {
    std::vector<std::string> requests;
    for (const std::string &list : lists) requests.push_back("build 0 " + list);
    // Each list is sent as "build 0 <list>", and one hex answer comes back per request. The resize
    // keeps the Unhex loop and the callers' indexing in range if python answers too few.
    std::vector<std::string> answers = Python(TestFile("reg/reg_stream.py"), requests);
    EXPECT_EQ(answers.size(), lists.size());
    answers.resize(lists.size());
    for (std::string &a : answers) a = Unhex(a);
    return answers;
  }
  // Stream and block stamps are random; the writer's are 0x00100001.
  static std::string SameStamps(std::string bytes) {
    // Only input of at least 64 bytes that starts with the 4-byte marker is touched. Its 4 bytes
    // at offsets 8 and 40 are replaced with the writer's stamp, so that two streams differ only
    // where their content differs.
    static const std::string stamp("\x01\x00\x10\x00", 4);
    if (bytes.size() >= 64 && bytes.compare(0, 4, "\xFF\x00\xF0\x0F", 4) == 0) {
      bytes.replace(8, 4, stamp);
      bytes.replace(40, 4, stamp);
    }
    return bytes;
  }
  std::string Serial(VV *vv) {
    std::string bytes;
    IBF *file = MemoryBF(ap_, &bytes);
    EXPECT_EQ(sSerial_VV(vv, file), 0);
    // After serializing, the write position must equal the number of bytes written, so nothing is
    // left pending.
    EXPECT_EQ(file->xTell(), static_cast<int64_t>(bytes.size()));
    file->Destroy();
    return bytes;
  }
  // Reads a stream after a prefix; on failure the file must be back at the
  // stream's start.
  VV *Read(const std::string &stream, int16_t ansi = 0, int64_t *after = nullptr) {
    // "pre" and "post" check that reading starts exactly at offset 3 and stops before the suffix.
    // When *after is given it receives the number of bytes consumed.
    std::string bytes = "pre" + stream + "post";
    IBF *file = MemoryBF(ap_, &bytes);
    file->xSeek(static_cast<int64_t>(3), 0);
    VV *vv = hCreatSEx_VV(ap_, file, ansi);
    if (!vv) {
      EXPECT_EQ(file->xTell(), 3);
    }
    if (after) *after = file->xTell() - 3;
    file->Destroy();
    return vv;
  }
};

// A Double 1.0 written as Float gives 3F 80 00 00 when swapped and the reverse when not. The dummy
// written as Short is 0x8001 = -32767, the Short dummy. Swapping has no effect on one-byte chars
// or on text, and text of width 4 is padded with zero bytes.
TEST_F(VectorFileTest, WritingConvertsAndSwaps) {
  VV *one = From<double>(kDouble_GS, {1.0});
  VV *dummy = From<double>(kDouble_GS, {GS_R8DM});
  std::vector<int8_t> chars(200);
  for (int i = 0; i < 200; ++i) chars[i] = static_cast<int8_t>(i - 100);
  VV *c = From<int8_t>(kChar_GS, chars);
  VV *t = Texts(4, {"ab", "cdef"});
  struct Case {
    const char *name;
    VV *vv;
    GS_TYPE fileType;
    int16_t swap;
    std::string bytes;
  } cases[] = {
      {"float swapped", one, kFloat_GS, 1, std::string("\x3F\x80\x00\x00", 4)},
      {"float as stored", one, kFloat_GS, 0, std::string("\x00\x00\x80\x3F", 4)},
      {"dummy as a Short", dummy, kShort_GS, 0, std::string("\x01\x80", 2)},
      {"dummy as a swapped Short", dummy, kShort_GS, 1, std::string("\x80\x01", 2)},
      {"chars unswapped", c, kChar_GS, 1, std::string(reinterpret_cast<const char *>(chars.data()), 200)},
      {"strings unswapped", t, -4, 1, std::string("ab\0\0cdef", 8)},
      {"double swapped", one, kDouble_GS, 1, std::string("\x3F\xF0\0\0\0\0\0\0", 8)},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Hex(Written(k.vv, k.fileType, Len_VV(k.vv), 0, k.swap)), Hex(k.bytes));
  }
  // n = 0 writes nothing; WtBF_VV writes the whole vector.
  EXPECT_EQ(Written(c, kChar_GS, 0, 5, 0), "");
  std::string bytes;
  IBF *file = MemoryBF(ap_, &bytes);
  ASSERT_EQ(WtBF_VV(one, file, kLong_GS), 0);
  ASSERT_EQ(WtBF2_VV(c, file, kChar_GS, 2, 100), 0);
  file->Destroy();
  // WtBF_VV writes 1.0 as the Long 01 00 00 00. WtBF2_VV then writes the 2 chars starting at index
  // 100, which are chars[100] = 0 and chars[101] = 1.
  EXPECT_EQ(Hex(bytes), "0100000000" "01");
  for (VV *v : {one, dummy, c, t}) Destr_VV(v);
}

// Bytes 01 02 read swapped give 0x0102 = 258, and read as stored give 0x0201 = 513. A read
// starting at element 3 grows the empty Long vector to 4 with zeros before it, and a count of 0
// still grows it to the start.
TEST_F(VectorFileTest, ReadingConvertsSwapsAndGrows) {
  struct Case {
    const char *name;
    std::string file;
    GS_TYPE fileType;
    int32_t n, start;
    int16_t swap;
    std::vector<int32_t> expected;  // the Long vector after the read
  } cases[] = {
      {"short swapped", std::string("\x01\x02", 2), kShort_GS, 1, 0, 1, {258}},
      {"short as stored", std::string("\x01\x02", 2), kShort_GS, 1, 0, 0, {513}},
      {"short dummy becomes the Long dummy", std::string("\x01\x80", 2), kShort_GS, 1, 0, 0, {GS_S4DM}},
      {"grows past the end, gap zero", std::string("\x05\x00\x00\x00", 4), kLong_GS, 1, 3, 0, {0, 0, 0, 5}},
      {"n = 0 still grows", "", kLong_GS, 0, 2, 0, {0, 0}},
      {"floats swapped", std::string("\x3F\x80\x00\x00\x40\x00\x00\x00", 8), kFloat_GS, 2, 0, 1, {1, 2}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    VV *vv = Make(kLong_GS, 0);
    std::string bytes = k.file;
    IBF *file = MemoryBF(ap_, &bytes);
    ASSERT_EQ(sRdBFEx_VV(vv, file, k.fileType, k.n, k.start, k.swap), 0);
    // In every case the read consumes the whole file and no more.
    EXPECT_EQ(file->xTell(), static_cast<int64_t>(k.file.size()));
    EXPECT_EQ(Values<int32_t>(vv, kLong_GS), k.expected);
    file->Destroy();
    Destr_VV(vv);
  }
}

// Two prefix bytes and six Longs make a 26-byte file. Asking for 10 elements from position 2 needs
// 40 bytes but finds 24, and those numbers appear as %2 to %5 with the file name as %1.
TEST_F(VectorFileTest, ShortFilesFailWithTheCounts) {
  std::vector<int32_t> six = {1, 2, 3, 4, 5, 6};
  std::string bytes = "xy" + numpy_oracle::Pack(six);
  IBF *file = MemoryBF(ap_, &bytes);
  file->xSeek(static_cast<int64_t>(2), 0);
  VV *vv = From<int32_t>(kLong_GS, {7, 7});
  ClearErr_AP(ap_);
  EXPECT_EQ(sRdBFEx_VV(vv, file, kLong_GS, 10, 0, 0), 1);
  EXPECT_EQ(LastError(), 20532);
  EXPECT_EQ(LastFunction(), "sRdBFExVV");
  EXPECT_EQ(LastParm("%1"), "memory");
  EXPECT_EQ(LastParm("%2"), "26");
  EXPECT_EQ(LastParm("%3"), "2");
  EXPECT_EQ(LastParm("%4"), "40");
  EXPECT_EQ(LastParm("%5"), "24");
  EXPECT_NE(LastMessage().find("Started reading at 2 for 40 bytes but found only 24 bytes."), std::string::npos);
  // The short chunk was not stored; the raised length reads as zeros.
  EXPECT_EQ(Values<int32_t>(vv, kLong_GS), (std::vector<int32_t>{7, 7, 0, 0, 0, 0, 0, 0, 0, 0}));
  ClearErr_AP(ap_);
  // A length past 32 bits fails before anything is allocated.
  EXPECT_EQ(sRdBFEx_VV(vv, file, kLong_GS, 0x7FFFFFFF, 5, 0), 1);
  EXPECT_EQ(LastError(), 20311);
  EXPECT_EQ(LastParm("%1"), "2147483652");
  EXPECT_EQ(Len_VV(vv), 10);
  ClearErr_AP(ap_);
  file->Destroy();
  Destr_VV(vv);
}

// A vector of many buffers is read in large reads yet stored as buffer by
// buffer reading stores it: on a file cut anywhere, the buffers read whole
// hold their values, the rest stays zero, and the error gives the position
// and the count found; swapped or not.
TEST_F(VectorFileTest, LargeReadsStoreAsBufferByBuffer) {
  constexpr int32_t kCount = 100000;  // 400,000 bytes: two large reads
  constexpr int64_t kBuffer = kBlockBytes_VV;
  std::vector<int32_t> values(kCount);
  uint32_t state = 86;
  // A linear congruential step fills the values. swap chooses whether each value's bytes go out
  // high byte first or low byte first.
  for (int32_t &v : values) v = static_cast<int32_t>(state = state * 1664525u + 1013904223u);
  for (int16_t swap : {0, 1}) {
    std::string whole;
    for (int32_t v : values)
      for (int b = 0; b < 4; ++b) whole += static_cast<char>(static_cast<uint32_t>(v) >> (swap ? 24 - 8 * b : 8 * b));
    for (int64_t cut : {int64_t{0}, int64_t{3}, kBuffer - 1, kBuffer, kBuffer + 5, int64_t{262144}, int64_t{262149},
                        int64_t{399999}, int64_t{400000}}) {
      SCOPED_TRACE(testing::Message() << "swap " << swap << " cut " << cut);
      std::string bytes = whole.substr(0, static_cast<size_t>(cut));
      IBF *file = MemoryBF(ap_, &bytes);
      VV *vv = Make(kLong_GS, 0);
      ClearErr_AP(ap_);
      const bool complete = cut == static_cast<int64_t>(whole.size());
      EXPECT_EQ(sRdBFEx_VV(vv, file, kLong_GS, kCount, 0, swap), complete ? 0 : 1);
      std::vector<int32_t> expected(kCount, 0);
      // Only whole buffers are kept: a cut at kBuffer + 5 stores kBuffer / 4 Longs, and a cut
      // below kBuffer stores none. Since the file starts at 0 and holds exactly the cut bytes, the
      // size (%2) and the bytes found (%5) both equal the cut.
      const int64_t stored = complete ? kCount : cut / kBuffer * kBuffer / 4;
      std::copy(values.begin(), values.begin() + stored, expected.begin());
      EXPECT_EQ(Values<int32_t>(vv, kLong_GS), expected);
      if (!complete) {
        EXPECT_EQ(LastError(), 20532);
        EXPECT_EQ(LastParm("%2"), std::to_string(cut));
        EXPECT_EQ(LastParm("%4"), "400000");
        EXPECT_EQ(LastParm("%5"), std::to_string(cut));
      }
      EXPECT_EQ(file->xTell(), cut);
      file->Destroy();
      Destr_VV(vv);
    }
  }
}

// Records move through their filter; a record vector reads back whole.
TEST_F(VectorFileTest, RecordVectorsUseTheirFilter) {
  // Three records of type 1004, each 16 bytes, receive the six doubles as three pairs.
  VV *points = hCreatEx2_VV(ap_, 1004, -16, 1, 3);
  ASSERT_NE(points, nullptr);
  std::vector<double> xy = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(Setr_VV(points, 0, 3, xy.data(), -16), 0);
  std::string bytes = Written(points, -16, 3, 0, 0);
  // Written through the record filter, the three records equal the six doubles packed in a row,
  // and reading them into a fresh record vector gives the same bytes back.
  EXPECT_EQ(bytes, numpy_oracle::Pack(xy));
  VV *back = hCreatEx2_VV(ap_, 1004, -16, 1, 0);
  IBF *file = MemoryBF(ap_, &bytes);
  ASSERT_EQ(sRdBFEx_VV(back, file, -16, 3, 0, 0), 0);
  EXPECT_EQ(Bytes(back), bytes);
  file->Destroy();
  Destr_VV(points);
  Destr_VV(back);
}

// Every numeric type written as every other, swapped and not, against
// numpy's astype and byteswap.
TEST_F(VectorFileTest, ConversionsAndSwapsAgreeWithNumpy) {
  // The list is indexed by the type codes 0 to 9 in the same order as the python loop. Each write
  // is therefore compared with the next slice of numpy's output: unswapped first, then swapped.
  const char *dtypes[] = {"i1", "u2", "i2", "i4", "f4", "f8", "u1", "u4", "i8", "u8"};
  // Values every type holds exactly, away from the dummies.
  std::vector<double> values;
  // (i * 37) % 120 stays in 0..119, which every listed type holds exactly, the one-byte signed
  // type included.
  for (int i = 0; i < 3000; ++i) values.push_back((i * 37) % 120 + (i % 3) * 0.0);
  VV *source = From<double>(kDouble_GS, values);
  std::string expected = numpy_oracle::Run(R"(
a = np.frombuffer(data, dtype='<f8')
for t in ['i1', 'u2', 'i2', 'i4', 'f4', 'f8', 'u1', 'u4', 'i8', 'u8']:
    b = a.astype('<' + t)
    out.write(b.tobytes())
    out.write(b.byteswap().tobytes())
)",
                                           numpy_oracle::Pack(values));
  size_t at = 0;
  for (GS_TYPE to = 0; to <= 9; ++to) {
    SCOPED_TRACE(dtypes[to]);
    for (int16_t swap : {0, 1}) {
      std::string got = Written(source, to, Len_VV(source), 0, swap);
      ASSERT_EQ(Hex(got), Hex(expected.substr(at, got.size()))) << swap;
      at += got.size();
      // And back: reading with the same swap restores the values.
      VV *back = Make(kDouble_GS, 0);
      IBF *file = MemoryBF(ap_, &got);
      ASSERT_EQ(sRdBFEx_VV(back, file, to, Len_VV(source), 0, swap), 0);
      // Reading with the same swap and type must give back the original doubles. The conversion is
      // then checked both ways, not only against numpy.
      EXPECT_EQ(Values<double>(back, kDouble_GS), values);
      file->Destroy();
      Destr_VV(back);
    }
  }
  EXPECT_EQ(at, expected.size());
  Destr_VV(source);
}

// ---------------------------------------------------------------- streams

// Records with 16-bit fields are shorter in the stream than their record
// size: a stream of them reads back whole.
TEST_F(VectorFileTest, ShortStreamRecordsReadBack) {
  const struct {
    int32_t type;
    int16_t size;
    int32_t streamSize;
  } cases[] = {{1007, 148, kDiskSize1007_XDR}, {1008, 344, kDiskSize1008_XDR}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    // Record vectors 1007 and 1008 have record sizes 148 and 344. Their stream sizes come from
    // kDiskSize1007_XDR and kDiskSize1008_XDR.
    VV *records = hCreatEx2_VV(ap_, c.type, static_cast<int16_t>(-c.size), 1, 3);
    ASSERT_NE(records, nullptr);
    std::vector<char> element(static_cast<size_t>(c.size), 0);
    for (int32_t i = 0; i < 3; ++i) {
      // Only the first byte differs, 'a', 'b' or 'c', so a swapped or repeated record would show
      // in the comparison.
      element[0] = static_cast<char>('a' + i);
      ASSERT_EQ(SetE_VV(records, i, element.data()), 0);
    }
    const std::string bytes = Serial(records);
    // Stream and block headers, the vector header with its record type,
    // and the records.
    EXPECT_EQ(bytes.size(), static_cast<size_t>(64 + 24 + 3 * c.streamSize));
    int64_t after = 0;
    VV *back = Read(bytes, 0, &after);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Len_VV(back), 3);
    EXPECT_EQ(Bytes(back), Bytes(records));
    Destr_VV(back);
    Destr_VV(records);
  }
}

// A vector of group records (1008) read from a file, whole or cut at any
// byte, legacy texts or not, gives what decoding each record field by field
// from the same bytes gives: the records of every chunk that decodes whole,
// zeros after, the same result and the file where the decoding stopped.
TEST_F(VectorFileTest, GroupRecordsReadAsDecodedFieldByField) {
  // kChunk is the number of whole records in one block buffer. The reference decodes chunk by
  // chunk and copies a chunk into expected only when each of its records decodes, stopping at the
  // first failure.
  constexpr int32_t kSize = sizeof(GS_TYPE1008), kChunk = kBlockBytes_VV / kSize;
  std::mt19937 random(1008);
  for (int round = 0; round < 60; ++round) {
    const int32_t count = 1 + static_cast<int32_t>(random() % 30);
    const int16_t ansi = static_cast<int16_t>(round % 2);
    std::string bytes(static_cast<size_t>(count) * kDiskSize1008_XDR, '\0');
    // About one byte in four is the fixed value 0xE9 and the rest are random. In every third round
    // the data is then cut at a random length, so decoding can fail inside a record.
    for (char &c : bytes) c = static_cast<char>(random() % 4 == 0 ? 0xE9 : random());
    if (round % 3 == 0) bytes.resize(random() % bytes.size());
    SCOPED_TRACE(testing::Message() << "round " << round << " count " << count << " bytes " << bytes.size());

    // The reference: each record through its coder on a plain decoder.
    std::string plainBytes = bytes;
    IBF *plainFile = MemoryBF(ap_, &plainBytes);
    XDR plain;
    xdrBF_create(&plain, plainFile, XDR_DECODE_GS, ansi ? XDR_LEGACY_STRINGS_GS : 0);
    std::string expected(static_cast<size_t>(count) * kSize, '\0');
    int16_t expectedStatus = 0;
    for (int32_t first = 0; first < count && expectedStatus == 0; first += kChunk) {
      std::string chunk(static_cast<size_t>(std::min(kChunk, count - first)) * kSize, '\0');
      for (size_t at = 0; at < chunk.size() && expectedStatus == 0; at += kSize)
        if (!xdr_GS_TYPE1008(&plain, chunk.data() + at)) expectedStatus = 1;
      if (expectedStatus == 0) expected.replace(static_cast<size_t>(first) * kSize, chunk.size(), chunk);
    }
    const int64_t expectedAt = plainFile->xTell();
    plainFile->Destroy();

    VV *records = hCreatEx2_VV(ap_, 1008, -kSize, 0, 0);
    ASSERT_NE(records, nullptr);
    std::string readBytes = bytes;
    IBF *file = MemoryBF(ap_, &readBytes);
    // The last argument passes the legacy-text flag. The status must match the reference's, and
    // the file must stop where the plain decoder stopped.
    EXPECT_EQ(sRdBFExVV(records, file, static_cast<GS_TYPE>(-kSize), count, 0, 0, ansi), expectedStatus);
    EXPECT_EQ(file->xTell(), expectedAt);
    // The length is count even when the read fails, and the chunks that were not stored stay zero.
    EXPECT_EQ(Len_VV(records), count);
    EXPECT_TRUE(Bytes(records) == expected);
    file->Destroy();
    Destr_VV(records);
    ClearErr_AP(ap_);
  }
}

// Four vectors are checked: doubles with a dummy, 8-wide texts, a 1004 record vector, and an empty
// Long vector. After the stamps are made equal, each stream must match the python writer, read
// back whole with the same type, record type and bytes, and serialize the same way a second time.
TEST_F(VectorFileTest, StreamsMatchThePythonWriter) {
  VV *doubles = From<double>(kDouble_GS, {1.5, -2, GS_R8DM});
  VV *texts = Texts(8, {"alpha", "", "12345678"});
  VV *records = hCreatEx2_VV(ap_, 1004, -16, 1, 2);
  std::vector<double> xy = {1, 2, 3, 4};
  ASSERT_EQ(Setr_VV(records, 0, 2, xy.data(), -16), 0);
  VV *empty = Make(kLong_GS, 0);
  // Each text field is 8 bytes. "alpha" gets three zero bytes, the empty string is eight zeros,
  // and "12345678" fills the field with no terminator.
  std::string textFields = std::string("alpha\0\0\0", 8) + std::string(8, '\0') + "12345678";
  std::vector<std::string> expected = Build({
      R"([["stream", "VV", 1, [["vv", 0, 5, 3, null], ["pack", "ddd", [1.5, -2, -1e32]]], ""]])",
      R"([["stream", "VV", 1, [["vv", 0, -8, 3, null], ["x", ")" + Hex(textFields) + R"("]], ""]])",
      R"([["stream", "VV", 1, [["vv", 1, -16, 2, 1004], ["pack", "dddd", [1, 2, 3, 4]]], ""]])",
      R"([["stream", "VV", 1, [["vv", 0, 3, 0, null]], ""]])",
  });
  VV *vectors[] = {doubles, texts, records, empty};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    std::string bytes = Serial(vectors[k]);
    EXPECT_EQ(Hex(SameStamps(bytes)), Hex(expected[k]));
    int64_t after = 0;
    VV *back = Read(bytes, 0, &after);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(after, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(sEType_VV(back), sEType_VV(vectors[k]));
    EXPECT_EQ(lRecordType_VV(back), lRecordType_VV(vectors[k]));
    EXPECT_EQ(Bytes(back), Bytes(vectors[k]));
    // Written twice, the second stream is the first.
    EXPECT_EQ(Hex(SameStamps(Serial(vectors[k]))), Hex(SameStamps(bytes)));
    Destr_VV(back);
  }
  for (VV *v : vectors) Destr_VV(v);
}

TEST_F(VectorFileTest, BareAndLegacyForms) {
  std::string field = std::string("caf\xE9", 4) + std::string(2, '\0');
  std::vector<std::string> streams = Build({
      R"([["vv", 0, 5, 2, null], ["pack", "dd", [3, 4]]])",
      R"([["vv", 0, -6, 1, null], ["x", ")" + Hex(field) + R"("]])",
      R"([["stream", "VV", 0, [["vv", 0, -6, 1, null], ["x", ")" + Hex(field) + R"("]], ""]])",
  });
  // A vector header with no stream wrapper around it still reads.
  VV *bare = Read(streams[0]);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(Values<double>(bare, kDouble_GS), (std::vector<double>{3, 4}));
  Destr_VV(bare);
  struct Case {
    int index;
    int16_t ansi;
    std::string text;
  } cases[] = {{1, 1, "caf\xC3\xA9"}, {1, 0, "caf\xE9"}, {2, 1, "caf\xC3\xA9"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " " << c.ansi);
    VV *vv = Read(streams[c.index], c.ansi);
    ASSERT_NE(vv, nullptr);
    EXPECT_EQ(TextsOf(vv), std::vector<std::string>{c.text});
    Destr_VV(vv);
  }
}

// The first stream carries five extra bytes after its two elements. After a third element is set,
// serializing must give the python stream with three elements and the same five bytes, so the
// unread tail is kept and written back.
TEST_F(VectorFileTest, UnreadTailIsWrittenBack) {
  std::vector<std::string> streams = Build({
      R"([["stream", "VV", 1, [["vv", 0, 3, 2, null], ["pack", "ii", [10, 20]]], "0102030405"]])",
      R"([["stream", "VV", 1, [["vv", 0, 3, 3, null], ["pack", "iii", [10, 20, 30]]], "0102030405"]])",
  });
  VV *vv = Read(streams[0]);
  ASSERT_NE(vv, nullptr);
  int32_t thirty = 30;
  ASSERT_EQ(SetE_VV(vv, 2, &thirty), 0);
  EXPECT_EQ(Hex(SameStamps(Serial(vv))), Hex(streams[1]));
  Destr_VV(vv);
}

TEST_F(VectorFileTest, DamagedHeadersFailWithThePositionKept) {
  struct Case {
    const char *name;
    std::string items;
    int16_t error;
  } cases[] = {
      {"marker", R"([["stream", "VV", 1, [["pack", "IIiii", [4291566081, 538990166, 0, 5, 0]]], ""]])", 25301},
      {"tag", R"([["stream", "VV", 1, [["pack", "IIiii", [4291566080, 538990167, 0, 5, 0]]], ""]])", 25301},
      {"version", R"([["stream", "VV", 1, [["vv", 2, 5, 0, null]], ""]])", 25301},
      {"negative length", R"([["stream", "VV", 1, [["vv", 0, 5, -8, null]], ""]])", 25301},
      {"more elements than bytes", R"([["stream", "VV", 1, [["vv", 0, 5, 1000000000, null]], ""]])", 25301},
      {"bare, more elements than bytes", R"([["vv", 0, 3, 2147483647, null]])", 25301},
      {"record type not a size", R"([["stream", "VV", 1, [["vv", 1, 16, 0, 1004]], ""]])", 25301},
      {"record size wrong", R"([["stream", "VV", 1, [["vv", 1, -12, 0, 1004]], ""]])", 27002},
      {"unknown record type", R"([["stream", "VV", 1, [["vv", 1, -16, 0, 999]], ""]])", 27001},
      {"element type", R"([["stream", "VV", 1, [["vv", 0, 12, 0, null]], ""]])", 25301},
      {"truncated header", R"([["pack", "II", [4291566080, 538990166]]])", 25301},
  };
  // Each damaged header makes Read return null, and Read itself checks that the position is back
  // at 3. Most faults give 25301 with "VV" as %1, while a wrong record size and an unknown record
  // type have their own codes.
  std::vector<std::string> lists;
  for (const Case &c : cases) lists.push_back(c.items);
  std::vector<std::string> streams = Build(lists);
  for (size_t k = 0; k < lists.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    ClearErr_AP(ap_);
    EXPECT_EQ(Read(streams[k]), nullptr);
    EXPECT_EQ(LastError(), cases[k].error);
    if (cases[k].error == 25301) {
      EXPECT_EQ(LastParm("%1"), "VV");
      EXPECT_NE(LastMessage().find("Invalid VV Object header."), std::string::npos);
    }
  }
  // A stream and block that claim more than the file holds bound nothing:
  // the elements must fit in the bytes that exist.
  std::string cut = Build({R"([["stream", "VV", 1, [["vv", 0, 5, 1000, null]], ""]])"})[0];
  const uint32_t body = 0x7FFFFF00, block = 0x7FFF0000;
  // The 4 bytes at offsets 4 and 36 are overwritten with large sizes. The declared lengths would
  // then allow the 1000 elements, yet the file holds none of their bytes and the read must still
  // fail.
  std::memcpy(cut.data() + 4, &body, 4);
  std::memcpy(cut.data() + 36, &block, 4);
  ClearErr_AP(ap_);
  EXPECT_EQ(Read(cut), nullptr);
  EXPECT_EQ(LastError(), 25301);
  ClearErr_AP(ap_);
}

// A failed write leaves the file where it was and the vector usable.
TEST_F(VectorFileTest, FailedWritesSeekBack) {
  VV *vv = From<double>(kDouble_GS, std::vector<double>(1000, 2.5));
  std::string bytes = "prefix";
  MemoryLeafTest *leaf = nullptr;
  IBF *file = MemoryBF(ap_, &bytes, &leaf);
  file->xSeek(static_cast<int64_t>(6), 0);
  // The 1000 doubles need 8000 bytes, more than the 3000-byte write limit. The first serial must
  // fail and return the position to 6, and the second, without the limit, writes a stream that
  // reads back from 6.
  leaf->writeLimit = 3000;
  ClearErr_AP(ap_);
  EXPECT_EQ(sSerial_VV(vv, file), 1);
  EXPECT_EQ(file->xTell(), 6);
  leaf->writeLimit = INT64_MAX;
  ClearErr_AP(ap_);
  EXPECT_EQ(sSerial_VV(vv, file), 0);
  file->xSeek(static_cast<int64_t>(6), 0);
  VV *back = hCreatS_VV(ap_, file);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Bytes(back), Bytes(vv));
  file->Destroy();
  Destr_VV(vv);
  Destr_VV(back);
}

}  // namespace

namespace {

using VectorFileDeathTest = VectorFileTest;

// Each action runs in a child process and must exit with code 1: an element size of 5000 bytes, a
// record vector read as Double, a negative write count, and a null file.
TEST_F(VectorFileDeathTest, BrokenPreconditionsAreFatal) {
  struct Case {
    const char *name;
    void (*action)(AP *);
  } cases[] = {
      {"file element above a block",
       [](AP *ap) {
         std::string bytes(10000, 'x');
         sRdBFEx_VV(hCreat_VV(ap, kDouble_GS, 0), MemoryBF(ap, &bytes), -5000, 1, 0, 0);
       }},
      {"record vector read as another type",
       [](AP *ap) {
         std::string bytes(64, '\0');
         sRdBFEx_VV(hCreatEx2_VV(ap, 1004, -16, 1, 0), MemoryBF(ap, &bytes), kDouble_GS, 1, 0, 0);
       }},
      {"negative count",
       [](AP *ap) {
         std::string bytes;
         sWtBFEx_VV(hCreat_VV(ap, kDouble_GS, 3), MemoryBF(ap, &bytes), kDouble_GS, -1, 0, 0);
       }},
      {"null byte file", [](AP *ap) { sSerial_VV(hCreat_VV(ap, kDouble_GS, 3), nullptr); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.action(ap_), testing::ExitedWithCode(1), "");
  }
}

}  // namespace
