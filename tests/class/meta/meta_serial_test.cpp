#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../hash/container_fixture.h"
#include "bf/bf.h"
#include "meta/meta.h"
#include "meta_readback.h"
#include "meta_stream_reader.h"
#include "sys/sys.h"

namespace {

constexpr size_t kFrame = 64;  // stream header and block header

class MetaSerialTest : public ContainerTest {
protected:
  void SetUp() override {
    ContainerTest::SetUp();
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
    // Byte files work on the shared application object; the stores read
    // through them live in its pool, so the test holds it for its length.
    shared_ = hCreatRef_AP(this, "MetaSerialTest", __FILE__, __LINE__);
    ASSERT_NE(shared_, nullptr);
  }
  void TearDown() override {
    ClearErr_AP(shared_);
    DestroyRef_AP(shared_, this);
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, "");
    ContainerTest::TearDown();
  }
  int16_t SharedError() {
    APTLS *block = pGetTLS_AP(shared_);
    return block && block->errorCount ? block->errors[block->errorCount - 1].number : 0;
  }
  std::string SharedParm(const std::string &name) {
    APTLS *block = pGetTLS_AP(shared_);
    if (!block || block->errorCount == 0) return {};
    const APERRREC &record = block->errors[block->errorCount - 1];
    for (int i = 0; i < record.parmCount; ++i)
      if (name == record.parmNames[i]) return record.parmValues[i];
    return {};
  }
  AP *shared_ = nullptr;
  // The store's serial stream as bytes.
  std::string Save(META *meta) {
    IBF *file = IBF::ipCreateMP(nullptr, 1);
    EXPECT_NE(file, nullptr);
    file->SetCloseMode(1);
    EXPECT_EQ(sSerial_META(meta, file), 0);
    EXPECT_EQ(file->sFlush(), 0);
    std::string out(static_cast<const char *>(file->pGetMPBlock()), static_cast<size_t>(file->xTell()));
    file->Destroy();
    return out;
  }
  // A store read from bytes that lie after a prefix of the given size in
  // the byte file; *where receives the position after the read.
  META *Load(const std::string &bytes, int64_t *where = nullptr, size_t prefix = 0) {
    std::string all = std::string(prefix, '\x5A') + bytes;
    MP *pool = hGethMP_AP(shared_);
    void *block = IAlloc_MP(pool, static_cast<int32_t>(all.size()) + 1, "Load", __FILE__, __LINE__, 0);
    std::memcpy(block, all.data(), all.size());
    IBF *file = IBF::ipCreateMP(block, 0);
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(file->xSeek(static_cast<int64_t>(prefix), 0), static_cast<int64_t>(prefix));
    META *meta = hCreatS_META(file);
    if (where) *where = file->xTell();
    file->Destroy();
    Free_MP(pool, block);
    return meta;
  }
  static void PutInt(std::string &bytes, size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
  }
};

// A store with user classes, text, number and long values, a free node
// inside the table and free nodes at its end.
struct Sample {
  int32_t cls, name, width, count, big, blob, nameData, widthData, countData, blobData, inner;
};

Sample Fill(META *meta) {
  Sample s{};
  int32_t *T = meta->tokens;
  s.cls = hCreateClass_META(meta, "Roads", T[kPdBase]);
  int32_t gone = hCreateItem_META(meta, "gone", s.cls);
  s.name = hCreateAttribute_META(meta, "Name", s.cls, T[kPdString]);
  s.width = hCreateAttribute_META(meta, "Width", s.cls, T[kPdR8]);
  s.count = hCreateAttribute_META(meta, "Count", s.cls, T[kPdI4]);
  s.big = hCreateAttribute_META(meta, "Big", s.cls, T[kPdI8]);
  s.blob = hCreateAttribute_META(meta, "Blob", s.cls, T[kPdBytes]);
  const char *text = "Hauptstra\xc3\x9f" "e nach S\xc3\xbc" "den, eine lange Beschreibung";
  s.nameData = hCreateData_META(meta, s.cls, s.name, text, static_cast<int32_t>(std::strlen(text) + 1));
  double w = 7.25;
  s.widthData = hCreateData_META(meta, s.cls, s.width, &w, 8);
  int32_t c = -12345;
  s.countData = hCreateData_META(meta, s.cls, s.count, &c, 4);
  int64_t b = -0x123456789ALL;
  hCreateData_META(meta, s.cls, s.big, &b, 8);
  std::vector<uint8_t> bytes(3000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 % 251);
  s.blobData = hCreateData_META(meta, s.cls, s.blob, bytes.data(), static_cast<int32_t>(bytes.size()));
  // Unlink the item (the oldest child, last in the list) and free it: a
  // free node inside the table.
  int32_t before = meta->nodes[s.cls].child;
  while (meta->nodes[before].next != gone) before = meta->nodes[before].next;
  meta->nodes[before].next = meta->nodes[gone].next;
  --meta->counts[kMetaItem - kMetaClass];
  DelNodeMETA(meta, gone);
  s.inner = gone;
  return s;
}

bool IsBucket(uint8_t flag) { return flag == kMetaBucket || flag == kMetaBucketUtf8; }

// b was read from a's stream; with flags, version 2 kept every value flag.
void ExpectSameStore(META *a, META *b, bool flags = false) {
  ASSERT_EQ(std::memcmp(a->tokens, b->tokens, sizeof a->tokens), 0);
  ASSERT_EQ(std::memcmp(a->counts, b->counts, sizeof a->counts), 0);
  // Inline flags come back whole; a bucket value stays a bucket value (its
  // text mark is written as 0xFF and set again when the text is read).
  for (int32_t t = 0; flags && t < b->nodeCount; ++t)
    if (b->nodes[t].kind >= kMetaClass) {
      uint8_t x = a->nodes[t].flag, y = b->nodes[t].flag;
      EXPECT_EQ(IsBucket(y) ? kMetaBucket : y, IsBucket(x) ? kMetaBucket : x) << t;
    }
  for (int32_t t = 0; t < b->nodeCount; ++t) {
    const METANODE &x = a->nodes[t], &y = b->nodes[t];
    ASSERT_EQ(x.kind, y.kind) << t;
    if (y.kind < kMetaClass) continue;
    EXPECT_EQ(x.parent, y.parent) << t;
    EXPECT_EQ(x.next, y.next) << t;
    EXPECT_EQ(x.child, y.child) << t;
    EXPECT_EQ(x.ref, y.ref) << t;
    EXPECT_EQ(x.nextRef, y.nextRef) << t;
    EXPECT_EQ(x.data, y.data) << t;
    if (y.kind <= kMetaItem) {
      EXPECT_STREQ(pGetNodeStringMETA(a, t), pGetNodeStringMETA(b, t)) << t;
    } else if (y.flag != 0) {
      int32_t size = lQueryDataSize_META(a, t);
      ASSERT_EQ(size, lQueryDataSize_META(b, t)) << t;
      EXPECT_EQ(std::memcmp(pGetData_META(a, t), pGetData_META(b, t), static_cast<size_t>(size)), 0) << t;
    }
  }
}

TEST_F(MetaSerialTest, StoresRoundTripInBothVersions) {
  struct Case {
    const char *name;
    bool user;
    bool old;
  } cases[] = {{"predefined", false, false}, {"user values", true, false}, {"user values v1", true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    META *source = hCreat_META(ap_);
    ASSERT_NE(source, nullptr);
    Sample s{};
    if (c.user) s = Fill(source);
    // The flag rules are exercised: inline UTF-8 texts and marked bucket texts.
    int inlineUtf8 = 0, bucketUtf8 = 0;
    for (int32_t t = 0; t < source->nodeCount; ++t) {
      uint8_t f = source->nodes[t].flag;
      if (source->nodes[t].kind < kMetaClass) continue;
      inlineUtf8 += f != kMetaBucketUtf8 && f != kMetaBucket && (f & kMetaUtf8Bit);
      bucketUtf8 += f == kMetaBucketUtf8;
    }
    EXPECT_GT(inlineUtf8, 0);
    if (c.user) {
      EXPECT_GT(bucketUtf8, 0);
    }
    source->oldFormat = c.old ? 1 : 0;
    std::string bytes = Save(source);
    int64_t where = 0;
    META *copy = Load(bytes, &where);
    ASSERT_NE(copy, nullptr) << SharedError() << " " << SharedParm("%1");
    EXPECT_EQ(where, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(copy->oldFormat, c.old ? 1 : 0);
    EXPECT_EQ(copy->ansiText, 0);
    ExpectSameStore(source, copy, !c.old);
    // Trailing free nodes are not written; the inner one is the free list.
    int32_t trailing = 0;
    for (int32_t t = source->nodeCount - 1; t >= 0 && source->nodes[t].kind == kMetaFree; --t) ++trailing;
    EXPECT_EQ(copy->nodeCount, source->nodeCount - trailing);
    if (c.user) {
      EXPECT_EQ(copy->freeCount, 1);
      EXPECT_EQ(copy->freeHead, s.inner);
      EXPECT_STREQ(static_cast<const char *>(pGetData_META(copy, s.nameData)),
                   "Hauptstra\xc3\x9f" "e nach S\xc3\xbc" "den, eine lange Beschreibung");
      EXPECT_EQ(*static_cast<double *>(pGetData_META(copy, s.widthData)), 7.25);
      EXPECT_EQ(*static_cast<int32_t *>(pGetData_META(copy, s.countData)), -12345);
      EXPECT_EQ(lQueryDataSize_META(copy, s.blobData), 3000);
      if (!c.old) {
        // The inline number keeps its number bit.
        EXPECT_EQ(copy->nodes[s.countData].flag, source->nodes[s.countData].flag);
        EXPECT_NE(copy->nodes[s.countData].flag & kMetaNumberBit, 0);
      }
    } else {
      EXPECT_EQ(copy->freeCount, 0);
    }
    // A loaded store writes what it was loaded from once its free list
    // is in the reader's order (the frame's time stamp differs).
    std::string again = Save(copy);
    META *third = Load(again);
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(Save(third).substr(kFrame) == again.substr(kFrame));
    Destr_META(third);
    // The stream without its frame reads too.
    META *bare = Load(bytes.substr(kFrame), nullptr, 5);
    ASSERT_NE(bare, nullptr);
    ExpectSameStore(source, bare);
    Destr_META(bare);
    Destr_META(copy);
    Destr_META(source);
  }
}

TEST_F(MetaSerialTest, OldFormatLeavesOutDataWithoutValue) {
  META *source = hCreat_META(ap_);
  ASSERT_NE(source, nullptr);
  Sample s = Fill(source);
  int32_t extra = hCreateAttribute_META(source, "Extra", s.cls, source->tokens[kPdI4]);
  int32_t other = hCreateClass_META(source, "Rivers", source->tokens[kPdBase]);
  int32_t empty1 = hCreateEmptyData_META(source, s.cls, extra);
  int32_t seven = 7;
  int32_t kept = hCreateData_META(source, other, extra, &seven, 4);
  int32_t empty2 = hCreateEmptyData_META(source, other, s.name);  // last in its lists
  ASSERT_TRUE(empty1 != -1 && kept != -1 && empty2 != -1);
  ASSERT_EQ(source->nodes[empty1].flag, 0);
  source->oldFormat = 1;
  std::string bytes = Save(source);
  META *copy = Load(bytes);
  ASSERT_NE(copy, nullptr) << SharedError() << " " << SharedParm("%1");
  EXPECT_EQ(copy->oldFormat, 1);
  EXPECT_EQ(copy->counts[kMetaData - kMetaClass], source->counts[kMetaData - kMetaClass] - 2);
  for (int32_t gone : {empty1, empty2})
    if (gone < copy->nodeCount) {
      EXPECT_EQ(copy->nodes[gone].kind, kMetaFree);
    }
  // The data lists hold the valued nodes in their order.
  for (int32_t owner : {s.cls, other}) {
    std::vector<int32_t> want, got;
    for (int32_t d = hIterateData_META(source, -1, owner); d != -1; d = hIterateData_META(source, d, owner))
      if (source->nodes[d].flag != 0) want.push_back(d);
    for (int32_t d = hIterateData_META(copy, -1, owner); d != -1; d = hIterateData_META(copy, d, owner))
      got.push_back(d);
    EXPECT_EQ(got, want) << owner;
  }
  EXPECT_EQ(*static_cast<int32_t *>(pGetData_META(copy, kept)), 7);
  EXPECT_EQ(hFindRawData_META(copy, s.cls, extra), -1);
  // Written again it stays in version 1.
  std::string again = Save(copy);
  EXPECT_EQ(again.substr(kFrame + 8, 4), std::string("\x01\0\0\0", 4));
  Destr_META(copy);
  Destr_META(source);
}

TEST_F(MetaSerialTest, StreamLayoutMatchesAnIndependentReader) {
  META *source = hCreat_META(ap_);
  ASSERT_NE(source, nullptr);
  Fill(source);
  std::string bytes = Save(source);
  EXPECT_EQ(RunStreamReaderMETA(Path(""), bytes), ExpectedStreamReadingMETA(source));
  Destr_META(source);
}

TEST_F(MetaSerialTest, DamagedStreamsAreRefusedAndTheFileStaysPut) {
  META *source = hCreat_META(ap_);
  ASSERT_NE(source, nullptr);
  Fill(source);
  std::string good = Save(source);
  source->oldFormat = 1;
  std::string old = Save(source);
  Destr_META(source);
  const size_t h = kFrame;  // the payload header
  struct Case {
    const char *name;
    std::string bytes;
    int16_t error;  // 0: any refusal
    const char *parm;
  };
  auto patched = [&](const std::string &base, size_t at, int32_t value) {
    std::string b = base;
    PutInt(b, at, value);
    return b;
  };
  std::string kind7 = old;
  kind7[h + 44] = 7;  // the first version 1 record's kind
  auto word = [](const std::string &b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
    return static_cast<int32_t>(v);
  };
  // The second record follows the first one's value ("Base").
  std::string repeated = old;
  const size_t second = h + 44 + 33 + static_cast<size_t>(word(old, h + 44 + 1 + 7 * 4));
  PutInt(repeated, second + 1, 0);  // it claims token 0 again
  // The first record's token and length (after its kind and seven words).
  const std::string outside = patched(old, h + 44 + 1, 1 << 20);
  const std::string negative = patched(old, h + 44 + 1, -2);
  const std::string huge = patched(old, h + 44 + 1 + 7 * 4, 0x7FFFFFF0);
  const std::string below = patched(old, h + 44 + 1 + 7 * 4, -1);
  // A header that adds up but claims more nodes than a store may have.
  int32_t most = (1 << 24) + 1;
  int32_t others = word(good, h + 20) + word(good, h + 24) + word(good, h + 28) + word(good, h + 32);
  std::string tooMany = patched(patched(patched(patched(good, h + 12, most), h + 16, most), h + 40, 0), h + 36,
                                most - others);
  std::vector<Case> cases = {
      {"more nodes than a store may have", tooMany, 25301, "META"},
      {"bad magic", patched(good, h, 0x12345678), 25301, "META"},
      {"bad tag", patched(good, h + 4, 0x4154454D), 25301, "META"},
      {"version 3", patched(good, h + 8, 3), 25301, "META"},
      {"counters do not add up", patched(good, h + 20, 1000), 25301, "META"},
      {"huge node table", patched(patched(good, h + 12, 0x7FFFFFF0), h + 16, 0x7FFFFFF0), 25301, "META"},
      {"compressed size 0", patched(good, h + 44, 0), 25301, "META"},
      {"compressed size beyond the data", patched(good, h + 44, 0x7FFFFFFF), 25301, "META"},
      {"node bytes beyond what expands", patched(good, h + 48, 0x7FFFFFFF), 25301, "META"},
      {"v1 kind 7", kind7, 29918, "OldNodeType"},
      {"v1 repeated token", repeated, 29918, "OldNodeToken"},
      {"v1 token outside the table", outside, 29918, "OldNodeToken"},
      {"v1 negative token", negative, 29918, "OldNodeToken"},
      {"v1 length near 2^31", huge, 29918, "OldNodeLength"},
      {"v1 negative length", below, 29918, "OldNodeLength"},
      {"v1 live count beyond the data", patched(patched(old, h + 12, 1000000), h + 36, 1000000 - 1), 25301, "META"},
  };
  for (size_t cut : {size_t{0}, size_t{3}, h, h + 30, h + 50, good.size() / 2, good.size() - 1})
    cases.push_back({"truncated", good.substr(0, cut), 0, nullptr});
  for (size_t cut : {h + 50, old.size() - 1}) cases.push_back({"truncated v1", old.substr(0, cut), 0, nullptr});
  // Every bit of the node block's first bytes flipped, one at a time.
  for (size_t at = h + 52; at < h + 60; ++at) {
    std::string b = good;
    b[at] = static_cast<char>(b[at] ^ 0x55);
    cases.push_back({"node block damaged", b, 0, nullptr});
  }
  // A programming-error report goes to the standard error stream.
  testing::internal::CaptureStderr();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ClearErr_AP(shared_);
    int64_t where = -1;
    META *meta = Load(c.bytes, &where, 7);
    if (meta) {
      // Damage that still reads must give a sound store.
      EXPECT_EQ(c.error, 0);
      EXPECT_EQ(sCheckNodesMETA(meta), 0);
      Destr_META(meta);
      continue;
    }
    EXPECT_EQ(where, 7);
    // Every refusal leaves its record.
    EXPECT_NE(SharedError(), 0);
    if (c.error) {
      EXPECT_EQ(SharedError(), c.error);
      EXPECT_EQ(SharedParm("%1"), c.parm);
    }
  }
  // Damaged input is no programming error: nothing was reported as one.
  const std::string reported = testing::internal::GetCapturedStderr();
  EXPECT_EQ(reported.find("Programming Error"), std::string::npos) << reported;
}

// One bit flipped at every byte of a stream in turn (a different bit at
// each byte): the store is refused with a record and the file stays where
// it was, or it reads back exactly as the undamaged one does.  Either way
// no later read meets damage: the reader checked every bucket whole.
TEST_F(MetaSerialTest, AFlippedBitAnywhereIsRefusedOrChangesNothingThatReadsBack) {
  META *source = hCreat_META(ap_);
  ASSERT_NE(source, nullptr);
  Fill(source);
  const std::string good = Save(source);
  Destr_META(source);
  META *undamaged = Load(good);
  ASSERT_NE(undamaged, nullptr);
  const std::string expected = ReadBackMETA(undamaged);
  Destr_META(undamaged);
  int refused = 0, read = 0;
  for (size_t at = 0; at < good.size(); ++at) {
    std::string bytes = good;
    bytes[at] = static_cast<char>(bytes[at] ^ (1 << (at % 8)));
    ClearErr_AP(shared_);
    int64_t where = -1;
    META *meta = Load(bytes, &where, 7);
    if (!meta) {
      ++refused;
      EXPECT_EQ(where, 7) << "byte " << at;
      EXPECT_NE(SharedError(), 0) << "byte " << at;
      continue;
    }
    ++read;
    EXPECT_TRUE(ReadBackMETA(meta) == expected) << "byte " << at;
    EXPECT_EQ(meta->damaged, 0) << "byte " << at;
    EXPECT_EQ(SharedError(), 0) << "byte " << at;
    Destr_META(meta);
  }
  // The frame's time stamp, for one, changes nothing; nearly all else is
  // refused.
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, static_cast<int>(good.size()) * 3 / 4);
}

TEST_F(MetaSerialTest, FailedWriteLeavesTheFileWhereItStarted) {
  META *meta = hCreat_META(ap_);
  ASSERT_NE(meta, nullptr);
  // A byte file opened for reading takes no bytes.
  WriteFile(Path("store.meta"), "");
  IBF *file = IBF::ipCreate(Path("store.meta").c_str(), 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(sSerial_META(meta, file), 1);
  EXPECT_EQ(file->xTell(), 0);
  file->Destroy();
  ClearErr_AP(shared_);
  // The store still writes afterwards.
  META *copy = Load(Save(meta));
  EXPECT_NE(copy, nullptr);
  if (copy) Destr_META(copy);
  Destr_META(meta);
}

}  // namespace
