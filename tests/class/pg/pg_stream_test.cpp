// The pager stream reader against streams written by an independent python3
// writer (struct and zlib, compressed blocks in the compression layer's
// form): wrapped and bare, plain and compressed, block counts, quad order,
// every element type, and every damage it must refuse with the byte file
// back where it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bf/bf.h"
#include "pg_fixture.h"
#include "sr/sr.h"

namespace {

constexpr char kPrefix[] = "PREFIX!";  // 7 bytes before every stream
constexpr char kSuffix[] = "AFTER";    // and 5 after it

// Byte files and their compression layer work on the shared application
// object, so the stream tests take it as theirs.
class PagerStreamTest : public PagerTest {
protected:
  void SetUp() override {
    PagerTest::SetUp();
    bare_ = ap_;
    bareHost_ = host_;
    ap_ = hCreateSharedAP("Pager Stream Test", "1");
    ASSERT_NE(ap_, nullptr);
    host_ = pGetTLS_AP(ap_)->host;
    folder_ = Path("streams");
    Python(ReadFile(std::string(ZOV_FIXTURE_DIR) + "/../class/pg/pg_stream_writer.py"), "'" + folder_ + "'");
  }
  void TearDown() override {
    pGetTLS_AP(ap_)->host = host_;
    ClearErr_AP(ap_);
    ReleaseSharedAP(ap_);
    ap_ = bare_;
    host_ = bareHost_;
    PagerTest::TearDown();
  }
  std::string Stream(const std::string &name) { return ReadFile(folder_ + "/" + name + ".bin"); }

  // Reads the case from a file in which it stands between kPrefix and
  // kSuffix; the file's position afterwards in *position.
  PG *Read(const std::string &name, int64_t *position) {
    std::string file = Path(name + ".pg");
    WriteFile(file, std::string(kPrefix) + Stream(name) + kSuffix);
    IBF *bf = IBF::ipCreate(file.c_str(), kReadOnly_BF);
    EXPECT_NE(bf, nullptr);
    if (!bf) return nullptr;
    bf->xSeek(static_cast<int64_t>(7), 0);
    PG *pager = hCreatS_PG(bf);
    *position = bf->xTell();
    bf->Destroy();
    return pager;
  }
  // The grid's rows as the pager gives them, against the writer's source.
  void ExpectRows(PG *pager, const std::string &name) {
    std::string want = ReadFile(folder_ + "/" + name + ".rows");
    VV *row = Vector(pager->elementType, 0);
    std::string got;
    for (int32_t y = 0; y < pager->rows; ++y) {
      ASSERT_EQ(ReadY_PG(pager, y, 0, 0, row), 0);
      got += Bytes(row);
    }
    Destr_VV(row);
    EXPECT_TRUE(got == want) << name << ": rows differ from the source";
  }
  std::string folder_;
  AP *bare_ = nullptr;
  APPROGHOST bareHost_{};
};

struct Good {
  const char *name;
  GS_TYPE type;
  int32_t rows, columns;
  int16_t wrapped;
  int32_t tail;  // bytes of newer writers kept
};

TEST_F(PagerStreamTest, StreamsAreRead) {
  const Good cases[] = {
      {"bare_plain", kUChar_GS, 100, 100, 0, 0},        {"bare_compressed", kUChar_GS, 100, 100, 0, 0},
      {"bare_mixed", kUChar_GS, 100, 100, 0, 0},        {"wrapped_plain", kUChar_GS, 100, 100, 1, 0},
      {"wrapped_compressed", kUChar_GS, 100, 100, 1, 0}, {"wrapped_with_tail", kUChar_GS, 100, 100, 1, 5},
      {"uchar_n4", kUChar_GS, 100, 100, 0, 0},          {"uchar_n8", kUChar_GS, 100, 100, 0, 0},
      {"float_quads", kFloat_GS, 50, 200, 0, 0},
  };
  for (const Good &c : cases) {
    SCOPED_TRACE(c.name);
    int64_t position = -1;
    ClearErr_AP(ap_);
    PG *pager = Read(c.name, &position);
    ASSERT_NE(pager, nullptr);
    EXPECT_EQ(sNumErrors_AP(ap_), 0);
    EXPECT_EQ(position, 7 + static_cast<int64_t>(Stream(c.name).size()));
    EXPECT_EQ(sEType_PG(pager), c.type);
    EXPECT_EQ(lNrows_PG(pager), c.rows);
    EXPECT_EQ(lNcols_PG(pager), c.columns);
    EXPECT_EQ(pager->inMemory, 0);
    EXPECT_EQ(pager->keptStream != nullptr, c.wrapped != 0);
    if (pager->keptStream) {
      EXPECT_EQ(pager->keptStream->tailLength, c.tail);
    }
    ExpectRows(pager, c.name);
    Destr_PG(pager);
  }
}

TEST_F(PagerStreamTest, PlainAndCompressedRecordsGiveTheSameBlocks) {
  int64_t position = 0;
  PG *plain = Read("bare_plain", &position);
  PG *compressed = Read("bare_compressed", &position);
  PG *mixed = Read("bare_mixed", &position);
  ASSERT_TRUE(plain && compressed && mixed);
  // The four records fill blocks (0,0), (1,0), (0,1), (1,1): linear blocks
  // 0, 1, 4 and 5 of the 4 x 4 blob.
  for (uint64_t n : {0, 1, 4, 5}) {
    std::string a(static_cast<const char *>(LockBlockPG(plain, n, 0)), kBlockBytes_PG);
    EXPECT_EQ(std::memcmp(a.data(), LockBlockPG(compressed, n, 0), kBlockBytes_PG), 0) << n;
    EXPECT_EQ(std::memcmp(a.data(), LockBlockPG(mixed, n, 0), kBlockBytes_PG), 0) << n;
  }
  for (PG *p : {plain, compressed, mixed}) Destr_PG(p);
}

TEST_F(PagerStreamTest, EveryElementTypeIsRead) {
  for (int32_t code = 0; code <= 9; ++code) {
    std::string name = "type" + std::to_string(code);
    SCOPED_TRACE(name);
    int64_t position = 0;
    PG *pager = Read(name, &position);
    ASSERT_NE(pager, nullptr);
    EXPECT_EQ(sEType_PG(pager), code);
    ExpectRows(pager, name);
    Destr_PG(pager);
  }
}

struct Bad {
  const char *name;
  int16_t error;  // 25301 with "PG", or 0 for the records of a lower layer
};

TEST_F(PagerStreamTest, DamagedStreamsAreRefusedWhereTheyStand) {
  const Bad cases[] = {
      {"uchar_n3", 25301},       {"uchar_n9", 25301},       {"uchar_n17", 25301},
      {"quads_beyond_the_pager", 25301},
      {"version2", 25301},       {"other_tag", 25301},      {"other_marker", 25301},
      {"plain_length", 25301},   {"type_10", 25301},        {"string_257", 25301},
      {"no_columns", 25301},     {"negative_rows", 25301},  {"huge_grid", 25301},
      {"more_records_than_bytes", 25301},                   {"truncated", 25301},
      {"record_past_end", 25301}, {"negative_length", 25301}, {"decodes_long", 25301},
      {"wrapper_cut", 25301},    {"decodes_short", 25301},  {"damaged_zlib", 25301},
      {"bad_signature", 25301},  {"other_name", 0},
  };
  for (const Bad &c : cases) {
    SCOPED_TRACE(c.name);
    ClearErr_AP(ap_);
    int64_t position = -1;
    EXPECT_EQ(Read(c.name, &position), nullptr);
    EXPECT_EQ(position, 7);
    if (c.error) {
      EXPECT_EQ(LastError(), c.error);
      EXPECT_EQ(LastFunction(), "hCreatS_PG");
      EXPECT_EQ(LastParm("%1"), "PG");
      EXPECT_NE(LastMessage().find("Invalid PG Object header."), std::string::npos);
    }
  }
  ClearErr_AP(ap_);
}

TEST_F(PagerStreamTest, AStopEndsTheReadWithoutARecord) {
  for (int32_t checks : {0, 1, 5, 20}) {
    // Creation checks once per blob and the reader once per record.
    StopAfter(checks);
    ClearErr_AP(ap_);
    int64_t position = -1;
    EXPECT_EQ(Read("wrapped_compressed", &position), nullptr);
    EXPECT_EQ(position, 7);
    EXPECT_EQ(sNumErrors_AP(ap_), 0);
  }
  NoStop();
}

TEST_F(PagerStreamTest, AFileWithoutALayerAnsweringCompressionKeepsItsLayers) {
  std::string file = Path("plain.pg");
  WriteFile(file, Stream("bare_compressed") + Stream("wrapped_plain"));
  IBF *bf = IBF::ipCreate(file.c_str(), kReadOnly_BF);
  ASSERT_NE(bf, nullptr);
  IBFInterfacePtr top = bf->ipGetInterface();
  PG *first = hCreatS_PG(bf);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(bf->ipGetInterface(), top);
  // The next stream follows at once.
  PG *second = hCreatS_PG(bf);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(bf->xTell(), static_cast<int64_t>(Stream("bare_compressed").size() + Stream("wrapped_plain").size()));
  // A layer pushed by the caller stays.
  bf->xSeek(static_cast<int64_t>(0), 0);
  ASSERT_EQ(bf->sInheritComp(), 0);
  IBFInterfacePtr comp = bf->ipGetInterface();
  PG *third = hCreatS_PG(bf);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(bf->ipGetInterface(), comp);
  bf->Destroy();
  for (PG *p : {first, second, third}) Destr_PG(p);
}

}  // namespace
