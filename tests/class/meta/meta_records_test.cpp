#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../hash/container_fixture.h"
#include "bf/bf.h"
#include "meta/meta.h"
#include "sys/sys.h"

namespace {

class MetaRecordsTest : public ContainerTest {
protected:
  void SetUp() override {
    ContainerTest::SetUp();
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
  }
  void TearDown() override {
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, "");
    ContainerTest::TearDown();
  }
  // The node records of a store as bytes.
  std::string Records(META *meta) {
    IBF *file = IBF::ipCreateMP(nullptr, 1);
    EXPECT_NE(file, nullptr);
    file->SetCloseMode(1);
    int32_t bytes = 0;
    EXPECT_EQ(sWriteNodesMETA(meta, file, meta->nodeCount, &bytes), 0);
    EXPECT_EQ(file->sFlush(), 0);
    EXPECT_EQ(file->xTell(), bytes);
    std::string out(static_cast<const char *>(file->pGetMPBlock()), bytes);
    file->Destroy();
    return out;
  }
  // A store read back from records, with the source's first bucket.
  META *Read(const std::string &records, int32_t count, const METABUCKET *bucket) {
    META *meta = hCreatEmptyMETA(ap_, count);
    EXPECT_NE(meta, nullptr);
    void *block = IAlloc_MP(hGethMP_AP(ap_), static_cast<int32_t>(records.size()) + 1, "Read", __FILE__, __LINE__, 0);
    std::memcpy(block, records.data(), records.size());
    IBF *file = IBF::ipCreateMP(block, 0);
    status_ = sReadNodesMETA(meta, file, count, 0);
    file->Destroy();
    Free_MP(hGethMP_AP(ap_), block);
    if (bucket) {
      uint8_t *data = meta->buckets[0].block;
      std::memcpy(data, bucket->block, bucket->end);
      meta->buckets[0] = *bucket;
      meta->buckets[0].block = data;
    }
    if (status_ == 0) {
      RebuildFreeListMETA(meta);
      status_ = sCheckNodesMETA(meta);
    }
    return meta;
  }
  int16_t status_ = 0;
};

TEST_F(MetaRecordsTest, RecordsReadBackIntoTheSameStoreAndRebind) {
  META *source = hCreat_META(ap_);
  ASSERT_NE(source, nullptr);
  int32_t cls = hCreateClass_META(source, "Roads", source->tokens[kPdBase]);
  int32_t width = hCreateAttribute_META(source, "Width", cls, source->tokens[kPdR8]);
  double w = 7.5;
  ASSERT_NE(hCreateData_META(source, cls, width, &w, 8), -1);
  int32_t gone = hCreateItem_META(source, "gone", cls);  // becomes a free node inside
  source->nodes[cls].child = source->nodes[gone].next;
  --source->counts[3];
  DelNodeMETA(source, gone);
  std::string records = Records(source);
  META *copy = Read(records, source->nodeCount, &source->buckets[0]);
  ASSERT_EQ(status_, 0) << LastParm("%1") << " " << LastParm("%2") << " " << LastParm("%3");
  source->tokens[0] = 0;
  copy->tokens[0] = 0;
  ASSERT_EQ(sLoadPredefined_META(copy), 0);
  EXPECT_EQ(std::memcmp(copy->tokens, source->tokens, sizeof copy->tokens), 0);
  EXPECT_EQ(copy->freeCount, source->freeCount);
  for (int32_t t = 0; t < source->nodeCount; ++t) {
    if (source->nodes[t].kind >= kMetaClass && source->nodes[t].kind <= kMetaItem) {
      ASSERT_STREQ(pGetNodeStringMETA(copy, t), pGetNodeStringMETA(source, t)) << t;
    }
  }
  int32_t data = hFindData_META(copy, cls, width);
  ASSERT_NE(data, -1);
  EXPECT_EQ(*static_cast<double *>(pGetData_META(copy, data)), 7.5);
  Destr_META(copy);
  Destr_META(source);
}

TEST_F(MetaRecordsTest, DamagedRecordsGiveCorruptionErrors) {
  META *source = hCreat_META(ap_);
  ASSERT_NE(source, nullptr);
  std::string good = Records(source);
  // Offsets inside the record of token 3 (a class): kind, flag, links.
  size_t at = 0;
  for (int32_t t = 0; t < 3; ++t) {
    uint8_t flag = static_cast<uint8_t>(good[at + 1]);
    at += 26 + (flag == 0xFF ? 10 : (flag & 15));
  }
  auto put32 = [](std::string &s, size_t where, int32_t v) { std::memcpy(&s[where], &v, 4); };
  struct Case {
    const char *what;
    size_t offset;
    int32_t value;
    bool byte;
  } cases[] = {
      {"NodeType", at, 9, true},           // unknown kind
      {"NodeType", at + 1, 13, true},      // inline size beyond 12
      {"Link", at + 2, 99999, false},      // parent beyond the table
      {"Placement", at + 2, 11, false},    // a class under a type
      {"List", at + 6, 3, false},          // next link to itself
      {"Cycle", at + 2, 3, false},         // its own parent
  };
  for (const Case &c : cases) {
    std::string bad = good;
    if (c.byte) bad[c.offset] = static_cast<char>(c.value);
    else put32(bad, c.offset, c.value);
    META *copy = Read(bad, source->nodeCount, &source->buckets[0]);
    EXPECT_EQ(status_, 1) << c.what;
    EXPECT_EQ(LastError(), 29918) << c.what;
    ClearErr_AP(ap_);
    Destr_META(copy);
  }
  // A bucket reference past the bucket's end.
  int32_t item = hCreateItem_META(source, nullptr, source->tokens[kPdBase]);
  std::string long_value(30, 'v');
  ASSERT_EQ(sSetNodeDataMETA(source, item, long_value.data(), 30, 0, 0), 0);
  source->nodes[item].value.ref.offset = 16380;
  META *copy = Read(Records(source), source->nodeCount, &source->buckets[0]);
  EXPECT_EQ(status_, 1);
  EXPECT_EQ(LastParm("%1"), "ValueReference");
  Destr_META(copy);
  source->nodes[item].value.ref.offset = 0;
  Destr_META(source);
}

// The values of a bucket must lie side by side without overlapping and add
// up to its live bytes, and a name held in a bucket must end in its
// terminator: each damage is one fault, and the table is whole again once
// it is undone.
TEST_F(MetaRecordsTest, BucketValuesMustTileTheirBucketAndNamesEndInTheirTerminator) {
  META *meta = hCreat_META(ap_);
  ASSERT_NE(meta, nullptr);
  int32_t cls = hCreateClass_META(meta, "A class with a name longer than twelve", meta->tokens[kPdBase]);
  int32_t note = hCreateAttribute_META(meta, "Note", cls, meta->tokens[kPdString]);
  const std::string first(40, 'a'), second(50, 'b');
  int32_t one = hCreateData_META(meta, cls, note, first.c_str(), static_cast<int32_t>(first.size()) + 1);
  int32_t two = hCreateData_META(meta, hCreateItem_META(meta, nullptr, cls), note, second.c_str(),
                                 static_cast<int32_t>(second.size()) + 1);
  ASSERT_TRUE(one != -1 && two != -1);
  ASSERT_EQ(sCheckNodesMETA(meta), 0);
  METABUCKETREF &a = meta->nodes[one].value.ref, &b = meta->nodes[two].value.ref;
  ASSERT_EQ(a.bucket, b.bucket);
  METABUCKETREF &name = meta->nodes[cls].value.ref;
  uint8_t &terminator = meta->buckets[name.bucket].block[name.offset + name.length - 1];
  struct Case {
    const char *what;
    std::function<void()> damage, undo;
  } cases[] = {
      {"ValueOverlap", [&] { b.offset = a.offset + 10; }, [&, keep = b.offset] { b.offset = keep; }},
      {"BucketSize", [&] { --b.length; }, [&] { ++b.length; }},
      {"Text", [&] { terminator = 'x'; }, [&] { terminator = 0; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ClearErr_AP(ap_);
    c.damage();
    EXPECT_EQ(sCheckNodesMETA(meta), 1);
    EXPECT_EQ(LastError(), 29918);
    EXPECT_EQ(LastParm("%1"), c.what);
    c.undo();
    EXPECT_EQ(sCheckNodesMETA(meta), 0);
  }
  ClearErr_AP(ap_);
  Destr_META(meta);
}

// Lists are checked several at a time, yet the fault reported is that of
// the first damaged list in table order, not the one found first.
TEST_F(MetaRecordsTest, TheFirstDamagedListInTableOrderIsReported) {
  META *meta = hCreat_META(ap_);
  ASSERT_NE(meta, nullptr);
  int32_t first = hCreateClass_META(meta, "First", meta->tokens[kPdBase]);
  int32_t second = hCreateClass_META(meta, "Second", meta->tokens[kPdBase]);
  std::vector<int32_t> mine, theirs;
  for (int i = 0; i < 50; ++i) mine.push_back(hCreateItem_META(meta, nullptr, first));
  for (int i = 0; i < 2; ++i) theirs.push_back(hCreateItem_META(meta, nullptr, second));
  ASSERT_EQ(sCheckNodesMETA(meta), 0);
  // The far end of the long list leads into the other class's items; the
  // short list begins with an item that is not its own.
  meta->nodes[mine.front()].next = theirs.back();
  int32_t head = meta->nodes[second].child;
  meta->nodes[second].child = mine.back();
  ClearErr_AP(ap_);
  EXPECT_EQ(sCheckNodesMETA(meta), 1);
  EXPECT_EQ(LastError(), 29918);
  EXPECT_EQ(LastParm("%1"), "List");
  EXPECT_EQ(LastParm("%2"), std::to_string(first));
  EXPECT_EQ(LastParm("%3"), std::to_string(theirs.back()));
  ClearErr_AP(ap_);
  meta->nodes[mine.front()].next = -1;
  meta->nodes[second].child = head;
  EXPECT_EQ(sCheckNodesMETA(meta), 0);
  Destr_META(meta);
}

}  // namespace

namespace {

// Records are read a chunk at a time, yet the file is left right after the
// last record: what follows them (here a trailer) is still there to read.
TEST_F(MetaRecordsTest, ReadingStopsAtTheLastRecordWhateverFollows) {
  META *source = hCreat_META(ap_);
  ASSERT_NE(source, nullptr);
  int32_t cls = hCreateClass_META(source, "Parcels", source->tokens[kPdBase]);
  int32_t note = hCreateAttribute_META(source, "Note", cls, source->tokens[kPdString]);
  for (int i = 0; i < 6000; ++i) {
    int32_t item = hCreateItem_META(source, nullptr, cls);
    std::string text = "n" + std::to_string(i);
    ASSERT_NE(hCreateData_META(source, item, note, text.c_str(), static_cast<int32_t>(text.size()) + 1), -1);
  }
  // A free node at the end: the smallest record comes last.
  DelNodeMETA(source, hAddNodeMETA(source));
  const std::string trailer = "TRAILER";
  std::string all = Records(source) + trailer;
  for (int32_t count : {source->nodeCount, source->nodeCount / 2, 1}) {
    SCOPED_TRACE(count);
    // The byte count of the first count records.
    IBF *sizer = IBF::ipCreateMP(nullptr, 1);
    ASSERT_NE(sizer, nullptr);
    sizer->SetCloseMode(1);
    int32_t bytes = 0;
    ASSERT_EQ(sWriteNodesMETA(source, sizer, count, &bytes), 0);
    sizer->Destroy();
    std::string input = all.substr(0, static_cast<size_t>(bytes)) + trailer;
    META *meta = hCreatEmptyMETA(ap_, count);
    ASSERT_NE(meta, nullptr);
    MP *pool = hGethMP_AP(ap_);
    void *block = IAlloc_MP(pool, static_cast<int32_t>(input.size()) + 1, "Read", __FILE__, __LINE__, 0);
    std::memcpy(block, input.data(), input.size());
    IBF *file = IBF::ipCreateMP(block, 0);
    ASSERT_EQ(sReadNodesMETA(meta, file, count, 0), 0);
    EXPECT_EQ(file->xTell(), bytes);
    char rest[8] = {};
    EXPECT_EQ(file->sRead(rest, static_cast<int32_t>(trailer.size())), 0);
    EXPECT_EQ(std::string(rest), trailer);
    EXPECT_EQ(std::memcmp(&meta->nodes[count - 1].parent, &source->nodes[count - 1].parent, 6 * sizeof(int32_t)), 0);
    file->Destroy();
    Free_MP(pool, block);
    Destr_META(meta);
  }
  Destr_META(source);
}

}  // namespace
