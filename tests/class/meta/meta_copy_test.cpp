// Copies between metadata stores (translation table, whole-store copy,
// copies across and merge) and deletes of schema objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../hash/container_fixture.h"
#include "bf/bf.h"
#include "meta/meta.h"
#include "meta/meta_local.h"
#include "meta/meta_seam.h"
#include "port/port_gmem.h"
#include "port_testing.h"
#include "sys/sys.h"

namespace {

constexpr size_t kFrame = 64;  // stream header and block header

class MetaCopyTest : public ContainerTest {
protected:
  void SetUp() override {
    ContainerTest::SetUp();
    // Reports of the programming errors some cases provoke stay in the
    // test's own folder.
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
    a_ = hCreat_META(ap_);
    b_ = hCreat_META(ap_);
    ASSERT_NE(a_, nullptr);
    ASSERT_NE(b_, nullptr);
  }
  void TearDown() override {
    if (a_) Destr_META(a_);
    if (b_) Destr_META(b_);
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, "");
    ContainerTest::TearDown();
  }
  // The store's serial payload as bytes, without the stream's frame (which
  // carries a time stamp).
  std::string Save(META *meta) {
    IBF *file = IBF::ipCreateMP(nullptr, 1);
    EXPECT_NE(file, nullptr);
    file->SetCloseMode(1);
    EXPECT_EQ(sSerial_META(meta, file), 0);
    EXPECT_EQ(file->sFlush(), 0);
    std::string out(static_cast<const char *>(file->pGetMPBlock()), static_cast<size_t>(file->xTell()));
    file->Destroy();
    return out.size() > kFrame ? out.substr(kFrame) : std::string();
  }
  META *a_ = nullptr;
  META *b_ = nullptr;
};

// Every link of every live node leads to a live node, and the store's own
// check of lists, counters and the free list passes.
void ExpectWhole(META *meta) {
  for (int32_t t = 0; t < meta->nodeCount; ++t) {
    const METANODE &n = meta->nodes[t];
    if (n.kind <= kMetaFree) continue;
    for (int32_t link : {n.parent, n.next, n.child, n.ref, n.nextRef, n.data}) {
      if (link == -1) continue;
      ASSERT_TRUE(link >= 0 && link < meta->nodeCount) << "node " << t << " links to " << link;
      EXPECT_GT(meta->nodes[link].kind, kMetaFree) << "node " << t << " links to freed node " << link;
    }
  }
  EXPECT_EQ(sCheckNodesMETA(meta), 0);
}

std::string NameOf_(META *meta, int32_t token) {
  const char *name = pGetNodeStringMETA(meta, token);
  return name ? name : "";
}

std::string Text(META *meta, int32_t object, int32_t attribute) {
  int32_t data = hFindData_META(meta, object, attribute);
  if (data == -1) return "<none>";
  const char *p = static_cast<const char *>(pGetData_META(meta, data));
  return p ? p : "<null>";
}

// A road network schema: a class with a text and a number attribute, an
// enumeration type with two values, and items carrying values.
struct Roads {
  int32_t cls, name, width, surface, surfaceAttr, item1, item2;
};

Roads MakeRoads(META *m, const char *first, double width) {
  Roads r{};
  int32_t *T = m->tokens;
  r.cls = hCreateClass_META(m, "Roads", T[kPdBase]);
  r.name = hCreateAttribute_META(m, "Name", r.cls, T[kPdString]);
  r.width = hCreateAttribute_META(m, "Width", r.cls, T[kPdR8]);
  r.surface = hCreateEnum_META(m, "Surface", r.cls, T[kPdEnum]);
  sAddEnumValue_META(m, r.surface, "Gravel", 1);
  sAddEnumValue_META(m, r.surface, "Asphalt", 2);
  r.surfaceAttr = hCreateAttribute_META(m, "Surface", r.cls, r.surface);
  r.item1 = hCreateItem_META(m, "A1", r.cls);
  r.item2 = hCreateItem_META(m, nullptr, r.cls);
  hCreateData_META(m, r.item1, r.name, first, static_cast<int32_t>(std::strlen(first)) + 1);
  hCreateData_META(m, r.item1, r.width, &width, 8);
  uint32_t two = 2;
  hCreateData_META(m, r.item1, r.surfaceAttr, &two, 4);
  const char *other = "a second road with a name long enough for a bucket";
  hCreateData_META(m, r.item2, r.name, other, static_cast<int32_t>(std::strlen(other)) + 1);
  return r;
}

TEST_F(MetaCopyTest, TranslationTableMapsPredefinedTokensGrowsAndKeepsFirstPairs) {
  hCreateClass_META(b_, "Shifted", b_->tokens[kPdBase]);  // the stores' tokens differ from here on
  hCreateClass_META(a_, "Other", a_->tokens[kPdBase]);
  META_TRAN *t = hCreat_META_TRAN(b_, a_);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->capacity, 256);
  for (int32_t i : {0, static_cast<int32_t>(kPdClassType), kPdCount - 1})
    EXPECT_EQ(hTranslate_META_TRAN(t, a_->tokens[i]), b_->tokens[i]);
  EXPECT_EQ(hTranslate_META_TRAN(t, 100000), -1);
  EXPECT_EQ(bNoOverwrite_META_TRAN(t), 0);
  SetNoOverwrite_META_TRAN(t);
  EXPECT_EQ(bNoOverwrite_META_TRAN(t), 1);
  // Pairs 48 to 256 fill the first array; the 257th grows it by 256.
  for (int32_t i = 0; i < 209; ++i) ASSERT_EQ(sAdd_META_TRAN(t, 5000 + i, 9000 + i), 0);
  EXPECT_EQ(t->capacity, 256);
  ASSERT_EQ(sAdd_META_TRAN(t, 7777, 9000), 0);  // the 257th, a token already recorded
  EXPECT_EQ(t->count, 257);
  EXPECT_EQ(t->capacity, 512);
  EXPECT_EQ(hTranslate_META_TRAN(t, 9000), 5000);
  EXPECT_EQ(hTranslate_META_TRAN(t, 9208), 5208);
  Destr_META_TRAN(t);
}

TEST_F(MetaCopyTest, WholeCopyIsAnIndependentDuplicateWithTheSameStream) {
  MakeRoads(a_, "Ringstrasse", 12.5);
  MakeRoads(b_, "to be replaced", 1.0);
  hCreateClass_META(b_, "Gone", b_->tokens[kPdBase]);
  EXPECT_EQ(sCopy_META(a_, a_), 0);
  // Compressed buckets are taken as they are.
  ASSERT_EQ(sCompress_META(a_), 0);
  ASSERT_EQ(sCopy_META(b_, a_), 0);
  ASSERT_EQ(b_->bucketCount, a_->bucketCount);
  for (int32_t i = 0; i < a_->bucketCount; ++i) {
    ASSERT_EQ(b_->buckets[i].compressed, 1);
    ASSERT_EQ(b_->buckets[i].compressedSize, a_->buckets[i].compressedSize);
    EXPECT_EQ(std::memcmp(b_->buckets[i].block, a_->buckets[i].block, a_->buckets[i].compressedSize), 0);
    EXPECT_NE(b_->buckets[i].block, a_->buckets[i].block);
  }
  EXPECT_EQ(hFindClass_META(b_, "Gone", b_->tokens[kPdBase]), -1);
  EXPECT_TRUE(Save(b_) == Save(a_));
  ExpectWhole(b_);
  // Changing one leaves the other as it was.
  int32_t cls = hFindClass_META(a_, "Roads", a_->tokens[kPdBase]);
  int32_t item = hFindItem_META(a_, "A1", cls);
  int32_t name = hFindAttribute_META(a_, "Name", cls);
  const char *renamed = "Opernring";
  ASSERT_NE(hCreateData_META(a_, item, name, renamed, 10), -1);
  EXPECT_EQ(Text(b_, item, name), "Ringstrasse");
  EXPECT_EQ(Text(a_, item, name), "Opernring");
}

TEST_F(MetaCopyTest, WholeCopyThatCannotGetItsBlocksLeavesTheDestinationAsItWas) {
  MakeRoads(a_, "Ringstrasse", 12.5);
  MakeRoads(b_, "kept", 3.0);
  const std::string before = Save(b_);
  METABUCKET &last = a_->buckets[a_->bucketCount - 1];
  if (last.compressed) {
    ASSERT_EQ(sDecompressBucketMETA(a_, a_->bucketCount - 1), 0);
  }
  const int32_t kept = last.allocated;
  struct Case {
    const char *what;
    void (*arm)(META *source);
    int16_t error;
  } cases[] = {
      // A source bucket whose block no pool would give.
      {"bucket", [](META *source) { source->buckets[source->bucketCount - 1].allocated = 0x7FFFFFF0; }, 20051},
      // No memory for the new node table.
      {"node table", [](META *) { port::MemFailAllocForTest(1); }, 20048},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const size_t live = port::MemLiveCount();
    c.arm(a_);
    EXPECT_EQ(sCopy_META(b_, a_), 1);
    last.allocated = kept;
    EXPECT_EQ(LastError(), c.error);
    ClearErr_AP(ap_);
    EXPECT_EQ(port::MemLiveCount(), live);
    EXPECT_TRUE(Save(b_) == before);
    ExpectWhole(b_);
  }
  ASSERT_EQ(sCopy_META(b_, a_), 0);
  EXPECT_TRUE(Save(b_) == Save(a_));
}

TEST_F(MetaCopyTest, ClassCopyBringsSubclassesItemsValuesAndEnumerationValuesOnce) {
  Roads r = MakeRoads(a_, "Ringstrasse", 12.5);
  META_TRAN *t = hCreat_META_TRAN(b_, a_);
  ASSERT_NE(t, nullptr);
  int32_t cls = hCopyClassAcross_META(b_, a_, r.cls, t);
  ASSERT_NE(cls, -1);
  int32_t count = b_->nodeCount - b_->freeCount;
  EXPECT_EQ(hCopyClassAcross_META(b_, a_, r.cls, t), cls);
  EXPECT_EQ(b_->nodeCount - b_->freeCount, count);
  Destr_META_TRAN(t);
  // The enumeration came with its values.
  int32_t surface = hFindType_META(b_, "Surface", hFindClass_META(b_, "Enum_Surface", cls));
  ASSERT_NE(surface, -1);
  EXPECT_EQ(ulEnumValue_META(b_, surface, "Asphalt"), 2u);
  EXPECT_EQ(ulEnumValue_META(b_, surface, "Gravel"), 1u);
  // Items with their values in the source's order; the unnamed item too.
  int32_t item = hFindItem_META(b_, "A1", cls);
  int32_t name = hFindAttribute_META(b_, "Name", cls);
  EXPECT_EQ(Text(b_, item, name), "Ringstrasse");
  std::vector<std::string> order[2];
  for (int s = 0; s < 2; ++s) {
    META *m = s ? b_ : a_;
    int32_t at = s ? item : r.item1;
    for (int32_t d = hIterateData_META(m, -1, at); d != -1; d = hIterateData_META(m, d, at))
      order[s].push_back(NameOf_(m, hQueryDataAttribute_META(m, d)));
  }
  EXPECT_EQ(order[1], order[0]);
  int32_t items = 0;
  for (int32_t at = hIterateItem_META(b_, -1, cls); at != -1; at = hIterateItem_META(b_, at, cls)) ++items;
  EXPECT_EQ(items, 2);
  ExpectWhole(b_);
}

TEST_F(MetaCopyTest, MergeKeepsOrReplacesValuesAndBringsClassesOnlyReferencedFirst) {
  Roads r = MakeRoads(a_, "from the source", 12.5);
  // A newer class whose items use a type of the older class "Roads": its
  // copy creates "Roads" across before the merge reaches "Roads" itself.
  int32_t bridges = hCreateClass_META(a_, "Bridges", a_->tokens[kPdBase]);
  int32_t deck = hCreateAttribute_META(a_, "Deck", bridges, r.surface);
  int32_t bridge = hCreateItem_META(a_, "B1", bridges);
  uint32_t one = 1;
  ASSERT_NE(hCreateData_META(a_, bridge, deck, &one, 4), -1);

  struct Case {
    int16_t overwrite;
    const char *expected;
  } cases[] = {{0, "kept in the destination"}, {1, "from the source"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.overwrite);
    META *d = hCreat_META(ap_);
    ASSERT_NE(d, nullptr);
    Roads mine = MakeRoads(d, "kept in the destination", 3.0);
    EXPECT_EQ(sMergeEx_META(d, d, c.overwrite), 0);
    ASSERT_EQ(sMergeEx_META(d, a_, c.overwrite), 0);
    EXPECT_EQ(Text(d, mine.item1, mine.name), c.expected);
    int32_t item = hFindItem_META(d, "B1", hFindClass_META(d, "Bridges", d->tokens[kPdBase]));
    ASSERT_NE(item, -1);
    EXPECT_EQ(d->counts[kMetaClass - kMetaClass], a_->counts[0]);
    // The unnamed item of the source arrives beside the destination's own.
    int32_t items = 0;
    for (int32_t at = hIterateItem_META(d, -1, mine.cls); at != -1; at = hIterateItem_META(d, at, mine.cls)) ++items;
    EXPECT_EQ(items, 3);
    ExpectWhole(d);
    Destr_META(d);
  }
}

// The attribute names of an object's values in iteration order.
std::vector<std::string> ValueOrder(META *meta, int32_t object) {
  std::vector<std::string> names;
  for (int32_t d = hIterateData_META(meta, -1, object); d != -1; d = hIterateData_META(meta, d, object))
    names.push_back(NameOf_(meta, hQueryDataAttribute_META(meta, d)));
  return names;
}

// Named items merged through the merge's own name index end exactly as a
// class copy through a table of the caller's, which finds them by walking
// their owner's list: names met again in any letter case, items under
// items, and a destination that holds some of the names already.  Names
// are stored in every way a name can be (short ones in the node, long ones
// in a data bucket, texts beyond ASCII, and a source that keeps its texts
// in the ANSI form), which the merge also reads ahead of each item.
TEST_F(MetaCopyTest, MergedNamedItemsMatchTheirOwnersListWalk) {
  std::mt19937 random(20261213);
  const char *const names[] = {"Alpha", "ALPHA", "alpha", "Beta", "beta", "Gamma", "", "Delta",
                               "A name long enough for a bucket", "a NAME long enough for a BUCKET",
                               "Caf\xC3\xA9", "Stra\xC3\x9F\x65 beyond the node's own bytes"};
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    META *source = hCreatEx_META(ap_, round % 2);
    META *merged = hCreat_META(ap_);
    META *walked = hCreat_META(ap_);
    ASSERT_TRUE(source && merged && walked);
    const int32_t cls = hCreateClass_META(source, "Places", source->tokens[kPdBase]);
    const int32_t rank = hCreateAttribute_META(source, "Rank", cls, source->tokens[kPdI4]);
    std::vector<int32_t> owners = {cls};
    for (int32_t i = 0; i < 300; ++i) {
      const int32_t owner = owners[pick(owners.size())];
      const bool named = pick(5) != 0;
      const int32_t item = hCreateItem_META(source, named ? names[pick(std::size(names))] : nullptr, owner);
      ASSERT_NE(item, -1);
      ASSERT_NE(hCreateData_META(source, item, rank, &i, 4), -1);
      if (owner == cls && pick(4) == 0) owners.push_back(item);
    }
    // Both destinations hold the class with a few of the names already.
    for (META *d : {merged, walked}) {
      const int32_t dCls = hCreateClass_META(d, "places", d->tokens[kPdBase]);
      for (const char *name : {"beta", "Gamma", "BETA"}) ASSERT_NE(hCreateItem_META(d, name, dCls), -1);
    }
    ASSERT_EQ(sMergeEx_META(merged, source, 1), 0);
    META_TRAN *t = hCreat_META_TRAN(walked, source);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(sCopyClassesAcross_META(walked, source, source->tokens[kPdBase], t), 0);
    Destr_META_TRAN(t);
    EXPECT_EQ(merged->nodeCount - merged->freeCount, walked->nodeCount - walked->freeCount);
    EXPECT_TRUE(Save(merged) == Save(walked));
    ExpectWhole(merged);
    for (META *m : {source, merged, walked}) Destr_META(m);
  }
}

// A text read ahead (as a merge does for the next item's name) is the text
// pGetNodeStringMETA hands out, or nothing, and reading it changes nothing
// and records no error: names in the node and in a bucket, beyond ASCII,
// in a store that keeps UTF-8 and in one that keeps the ANSI form, before
// and after they are handed out; a freed node, tokens outside the table
// and a bucket reference past the bucket's end give nothing.
TEST_F(MetaCopyTest, TextsReadAheadAreTheTextsHandedOutAndChangeNothing) {
  const char *const names[] = {"p1", "Caf\xC3\xA9", "A name long enough for a bucket",
                               "Stra\xC3\x9F\x65 beyond the node's own bytes"};
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    META *meta = hCreatEx_META(ap_, mode);
    ASSERT_NE(meta, nullptr);
    const int32_t cls = hCreateClass_META(meta, "Places", meta->tokens[kPdBase]);
    const int16_t errors = sNumErrors_AP(ap_);
    int32_t inBucket = -1;
    for (const char *name : names) {
      SCOPED_TRACE(name);
      const int32_t item = hCreateItem_META(meta, name, cls);
      ASSERT_NE(item, -1);
      const METANODE &n = meta->nodes[item];
      const uint8_t flag = n.flag;
      const METAVALUE value = n.value;
      const char *peeked = pPeekNodeStringMETA(meta, item);
      EXPECT_EQ(n.flag, flag);
      EXPECT_EQ(n.converted, nullptr);
      EXPECT_EQ(std::memcmp(&n.value, &value, sizeof value), 0);
      // A store that keeps UTF-8 hands its texts out as they stand.
      if (mode == 0) {
        EXPECT_NE(peeked, nullptr);
      }
      const char *got = pGetNodeStringMETA(meta, item);
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, name);
      if (peeked) {
        EXPECT_EQ(peeked, got);
      }
      // Once handed out (marked as UTF-8 or converted) it is read ahead too.
      EXPECT_EQ(pPeekNodeStringMETA(meta, item), got);
      if (n.flag == kMetaBucketUtf8) inBucket = item;
    }
    const int32_t freed = hCreateItem_META(meta, "Gone", cls);
    ASSERT_NE(freed, -1);
    ASSERT_EQ(sDeleteItem_META(meta, freed), 0);
    for (int32_t token : {-1, meta->nodeCount, freed}) EXPECT_EQ(pPeekNodeStringMETA(meta, token), nullptr) << token;
    ASSERT_NE(inBucket, -1);
    METABUCKETREF &ref = meta->nodes[inBucket].value.ref;
    const uint32_t offset = ref.offset;
    ref.offset = static_cast<uint32_t>(meta->buckets[ref.bucket].end);
    EXPECT_EQ(pPeekNodeStringMETA(meta, inBucket), nullptr);
    ref.offset = offset;
    EXPECT_EQ(sNumErrors_AP(ap_), errors);
    Destr_META(meta);
  }
}

// A merge makes room in the destination's node table for the source's
// nodes at once, and the table takes no node past that room (a node made
// free there would have its page touched for nothing); when that memory
// cannot be had the table grows step by step as it would have, the merge
// ends the same and leaves no error.  Nodes made after the merge grow
// either table on, and both are written alike.
TEST_F(MetaCopyTest, AMergeWhoseRoomCannotBeHadEndsTheSameWithoutAnError) {
  META *source = hCreat_META(ap_);
  ASSERT_NE(source, nullptr);
  const int32_t cls = hCreateClass_META(source, "Places", source->tokens[kPdBase]);
  const int32_t rank = hCreateAttribute_META(source, "Rank", cls, source->tokens[kPdI4]);
  // Enough nodes that the room ends well inside a step of the table's
  // growth, as most rooms do.
  for (int32_t i = 0; i < 4600; ++i) {
    const int32_t item = hCreateItem_META(source, nullptr, cls);
    ASSERT_NE(item, -1);
    ASSERT_NE(hCreateData_META(source, item, rank, &i, 4), -1);
  }
  META *roomy = hCreat_META(ap_);
  META *stepped = hCreat_META(ap_);
  ASSERT_TRUE(roomy && stepped);
  const int32_t room = roomy->nodeCount - roomy->freeCount + source->nodeCount - source->freeCount;
  ASSERT_EQ(sMergeEx_META(roomy, source, 1), 0);
  EXPECT_GE(roomy->nodeCapacity, roomy->nodeCount);
  EXPECT_LE(roomy->nodeCount, room);
  const int16_t errors = sNumErrors_AP(ap_);
  port::MemFailReAllocForTest(1);
  ASSERT_EQ(sMergeEx_META(stepped, source, 1), 0);
  EXPECT_EQ(sNumErrors_AP(ap_), errors);
  EXPECT_TRUE(Save(roomy) == Save(stepped));
  ExpectWhole(stepped);
  for (META *m : {roomy, stepped}) {
    const int32_t places = hFindClass_META(m, "Places", m->tokens[kPdBase]);
    for (int32_t i = 0; i < 2000; ++i) ASSERT_NE(hCreateItem_META(m, "more", places), -1);
  }
  EXPECT_GT(roomy->nodeCount, room);
  EXPECT_TRUE(Save(roomy) == Save(stepped));
  ExpectWhole(roomy);
  for (META *m : {source, roomy, stepped}) Destr_META(m);
}

// The merge's name index is sized for the items the source brings; a
// destination that holds many more named items under the same owner makes
// it grow while the merge runs, and the merge still ends as the walk does.
TEST_F(MetaCopyTest, MergedNamedItemsMatchTheWalkWhenTheDestinationHoldsManyMore) {
  META *source = hCreat_META(ap_);
  META *merged = hCreat_META(ap_);
  META *walked = hCreat_META(ap_);
  ASSERT_TRUE(source && merged && walked);
  const int32_t cls = hCreateClass_META(source, "Places", source->tokens[kPdBase]);
  const int32_t rank = hCreateAttribute_META(source, "Rank", cls, source->tokens[kPdI4]);
  for (int32_t i = 0; i < 12; ++i) {
    const std::string name = (i % 2 ? "N" : "n") + std::to_string(i * 250);
    const int32_t item = hCreateItem_META(source, name.c_str(), cls);
    ASSERT_NE(item, -1);
    ASSERT_NE(hCreateData_META(source, item, rank, &i, 4), -1);
  }
  for (META *d : {merged, walked}) {
    const int32_t dCls = hCreateClass_META(d, "places", d->tokens[kPdBase]);
    for (int32_t i = 0; i < 3000; ++i) ASSERT_NE(hCreateItem_META(d, ("n" + std::to_string(i)).c_str(), dCls), -1);
  }
  ASSERT_EQ(sMergeEx_META(merged, source, 1), 0);
  META_TRAN *t = hCreat_META_TRAN(walked, source);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(sCopyClassesAcross_META(walked, source, source->tokens[kPdBase], t), 0);
  Destr_META_TRAN(t);
  EXPECT_EQ(merged->nodeCount - merged->freeCount, walked->nodeCount - walked->freeCount);
  EXPECT_TRUE(Save(merged) == Save(walked));
  ExpectWhole(merged);
  for (META *m : {source, merged, walked}) Destr_META(m);
}

TEST_F(MetaCopyTest, ValuesOfOneObjectArriveInTheSourcesOrder) {
  // An older store keeps its texts in the ANSI form: they arrive as the
  // UTF-8 they are handed out as, whole.
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    META *src = hCreatEx_META(ap_, mode);
    META *dst = hCreat_META(ap_);
    ASSERT_NE(src, nullptr);
    ASSERT_NE(dst, nullptr);
    int32_t *T = src->tokens;
    int32_t cls = hCreateClass_META(src, "Roads", T[kPdBase]);
    int32_t name = hCreateAttribute_META(src, "Name", cls, T[kPdString]);
    int32_t width = hCreateAttribute_META(src, "Width", cls, T[kPdR8]);
    int32_t lanes = hCreateAttribute_META(src, "Lanes", cls, T[kPdI4]);
    int32_t item = hCreateItem_META(src, "A1", cls);
    int32_t four = 4;
    double wide = 12.5;
    const char *text = "Caf\xC3\xA9stra\xC3\x9F" "e";
    ASSERT_NE(hCreateData_META(src, item, lanes, &four, 4), -1);
    ASSERT_NE(hCreateData_META(src, item, width, &wide, 8), -1);
    ASSERT_NE(hCreateData_META(src, item, name, text, static_cast<int32_t>(std::strlen(text)) + 1), -1);

    META_TRAN *t = hCreat_META_TRAN(dst, src);
    ASSERT_NE(t, nullptr);
    int32_t there = hCreateClassAcross_META(dst, src, cls, t);
    ASSERT_NE(there, -1);
    int32_t copy = hCreateItem_META(dst, "A1", there);
    ASSERT_EQ(sAdd_META_TRAN(t, copy, item), 0);
    EXPECT_EQ(sCopyDatasAcross_META(dst, src, item, t), 0);
    Destr_META_TRAN(t);

    EXPECT_EQ(ValueOrder(dst, copy), (std::vector<std::string>{"Name", "Width", "Lanes"}));
    EXPECT_EQ(ValueOrder(dst, copy), ValueOrder(src, item));
    int32_t dName = hFindAttribute_META(dst, "Name", there);
    EXPECT_EQ(Text(dst, copy, dName), text);
    double got = 0;
    int32_t dWidth = hFindData_META(dst, copy, hFindAttribute_META(dst, "Width", there));
    ASSERT_NE(dWidth, -1);
    EXPECT_EQ(sGetData_META(dst, dWidth, &got, 8), 0);
    EXPECT_EQ(got, 12.5);
    ExpectWhole(dst);
    Destr_META(dst);
    Destr_META(src);
  }
}

TEST_F(MetaCopyTest, AFailedValueEndsTheObjectCopyAndKeepsTheValuesBefore) {
  int32_t *A = a_->tokens, *B = b_->tokens;
  int32_t cls = hCreateClass_META(a_, "Roads", A[kPdBase]);
  int32_t width = hCreateAttribute_META(a_, "Width", cls, A[kPdR8]);
  int32_t name = hCreateAttribute_META(a_, "Name", cls, A[kPdString]);
  int32_t lanes = hCreateAttribute_META(a_, "Lanes", cls, A[kPdI4]);
  int32_t item = hCreateItem_META(a_, "A1", cls);
  double wide = 12.5;
  int32_t four = 4;
  const char *longName = "far longer than eight";
  // Copied from the oldest value: Width, then Name (too long), then Lanes.
  ASSERT_NE(hCreateData_META(a_, item, width, &wide, 8), -1);
  ASSERT_NE(hCreateData_META(a_, item, name, longName, static_cast<int32_t>(std::strlen(longName)) + 1), -1);
  ASSERT_NE(hCreateData_META(a_, item, lanes, &four, 4), -1);

  // The destination's "Name" is a text of at most 8 bytes.
  int32_t there = hCreateClass_META(b_, "Roads", B[kPdBase]);
  int32_t code = hCreateType_META(b_, "Code", there, B[kPdString]);
  int32_t eight = 8;
  ASSERT_NE(hCreateData_META(b_, code, B[kPdMaxSize], &eight, 4), -1);
  ASSERT_NE(hCreateAttribute_META(b_, "Name", there, code), -1);

  META_TRAN *t = hCreat_META_TRAN(b_, a_);
  ASSERT_NE(t, nullptr);
  ClearErr_AP(ap_);
  EXPECT_EQ(hCopyItemAcross_META(b_, a_, item, t), -1);
  EXPECT_EQ(LastError(), 29910);
  ClearErr_AP(ap_);
  int32_t copy = hTranslate_META_TRAN(t, item);
  ASSERT_NE(copy, -1);
  Destr_META_TRAN(t);
  EXPECT_EQ(ValueOrder(b_, copy), std::vector<std::string>{"Width"});
  // Every attribute was made before the first value was copied.
  EXPECT_NE(hFindAttribute_META(b_, "Lanes", there), -1);
  ExpectWhole(b_);
}

TEST_F(MetaCopyTest, ValueCopyWithoutTheValueOnlyMakesItsAttributeAndObject) {
  int32_t cls = hCreateClass_META(a_, "Roads", a_->tokens[kPdBase]);
  int32_t code = hCreateType_META(a_, "Code", cls, a_->tokens[kPdString]);
  int32_t name = hCreateAttribute_META(a_, "Name", cls, code);
  int32_t data = hCreateData_META(a_, cls, name, "source", 7);
  ASSERT_NE(data, -1);
  META_TRAN *t = hCreat_META_TRAN(b_, a_);
  ASSERT_NE(t, nullptr);
  ClearErr_AP(ap_);
  EXPECT_EQ(hCopyDataAcross_META(b_, a_, data, t, 0), -1);
  EXPECT_EQ(LastError(), 0);
  int32_t there = hFindClass_META(b_, "Roads", b_->tokens[kPdBase]);
  ASSERT_NE(there, -1);
  EXPECT_NE(hFindType_META(b_, "Code", there), -1);
  int32_t dName = hFindAttribute_META(b_, "Name", there);
  ASSERT_NE(dName, -1);
  EXPECT_EQ(hFindData_META(b_, there, dName), -1);
  int32_t made = hCopyDataAcross_META(b_, a_, data, t, 1);
  ASSERT_NE(made, -1);
  EXPECT_EQ(Text(b_, there, dName), "source");
  Destr_META_TRAN(t);

  // With the no-overwrite flag a non-empty destination value stays and is
  // the result.
  ASSERT_NE(hCreateData_META(b_, there, dName, "mine", 5), -1);
  t = hCreat_META_TRAN(b_, a_);
  ASSERT_NE(t, nullptr);
  SetNoOverwrite_META_TRAN(t);
  EXPECT_EQ(hCopyDataAcross_META(b_, a_, data, t, 1), hFindData_META(b_, there, dName));
  EXPECT_EQ(Text(b_, there, dName), "mine");
  Destr_META_TRAN(t);
  ExpectWhole(b_);
}

TEST_F(MetaCopyTest, WrongKindsAreRefusedWithoutAnErrorRecord) {
  Roads r = MakeRoads(a_, "x", 1.0);
  META_TRAN *t = hCreat_META_TRAN(b_, a_);
  ASSERT_NE(t, nullptr);
  ClearErr_AP(ap_);
  EXPECT_EQ(hCopyClassAcross_META(b_, a_, r.name, t), -1);
  EXPECT_EQ(hCopyTypeAcross_META(b_, a_, r.cls, t), -1);
  EXPECT_EQ(hCopyItemAcross_META(b_, a_, r.surface, t), -1);
  EXPECT_EQ(sCopyItemsAcross_META(b_, a_, r.item1, t), 1);
  EXPECT_EQ(sDeleteClass_META(a_, r.item1), 1);
  EXPECT_EQ(hCopyDataAcross_META(b_, a_, r.item1, t, 1), -1);
  EXPECT_EQ(sCopyDatasAcross_META(b_, a_, hFindData_META(a_, r.item1, r.name), t), 1);
  EXPECT_EQ(LastError(), 0);
  Destr_META_TRAN(t);
}

TEST_F(MetaCopyTest, DeletesRemoveEverythingThatHangsOnANodeAndNothingDangles) {
  Roads r = MakeRoads(a_, "Ringstrasse", 12.5);
  int32_t *T = a_->tokens;
  // Values of one attribute on three items.
  int32_t items[3];
  for (int i = 0; i < 3; ++i) {
    items[i] = hCreateItem_META(a_, nullptr, r.cls);
    double w = i;
    ASSERT_NE(hCreateData_META(a_, items[i], r.width, &w, 8), -1);
  }
  ASSERT_EQ(sDeleteAttribute_META(a_, r.width), 0);
  for (int32_t item : items) EXPECT_EQ(hIterateData_META(a_, -1, item), -1);
  ExpectWhole(a_);

  // A type defined in one class, used by an attribute of another class and
  // by a derived type: deleting the owning class takes them all.
  int32_t other = hCreateClass_META(a_, "Bridges", T[kPdBase]);
  int32_t deck = hCreateAttribute_META(a_, "Deck", other, r.surface);
  int32_t finer = hCreateType_META(a_, "FineSurface", other, r.surface);
  int32_t bridge = hCreateItem_META(a_, "B1", other);
  uint32_t one = 1;
  ASSERT_NE(hCreateData_META(a_, bridge, deck, &one, 4), -1);
  int32_t sub = hCreateClass_META(a_, "Lanes", r.cls);
  hCreateItem_META(a_, "L1", hCreateItem_META(a_, "nested", sub));
  int32_t counts[5];
  std::memcpy(counts, a_->counts, sizeof counts);
  ASSERT_EQ(sDeleteClass_META(a_, r.cls), 0);
  EXPECT_EQ(hFindClass_META(a_, "Roads", T[kPdBase]), -1);
  EXPECT_EQ(hFindAttribute_META(a_, "Deck", other), -1);
  EXPECT_EQ(hFindType_META(a_, "FineSurface", other), -1);
  EXPECT_FALSE(bIsTypeMETA(a_, finer));
  EXPECT_EQ(hIterateData_META(a_, -1, bridge), -1);
  EXPECT_NE(hFindItem_META(a_, "B1", other), -1);
  EXPECT_LT(a_->counts[0], counts[0]);
  ExpectWhole(a_);

  // Items and all items of a class.
  int32_t keep = hCreateType_META(a_, "Kept", other, T[kPdI4]);
  ASSERT_EQ(sDeleteAllItems_META(a_, other), 0);
  EXPECT_EQ(hIterateItem_META(a_, -1, other), -1);
  EXPECT_TRUE(bIsTypeMETA(a_, keep));
  ASSERT_EQ(sDeleteAllClassObjs_META(a_, other), 0);
  EXPECT_EQ(a_->nodes[other].child, -1);
  EXPECT_TRUE(bIsClassMETA(a_, other));
  ExpectWhole(a_);

  // What a store reloads after the deletes is what it held.  Byte files
  // work on the shared application object, whose pool holds the store read.
  AP *shared = hCreatRef_AP(this, "MetaCopyTest", __FILE__, __LINE__);
  ASSERT_NE(shared, nullptr);
  IBF *file = IBF::ipCreateMP(nullptr, 1);
  ASSERT_NE(file, nullptr);
  file->SetCloseMode(1);
  ASSERT_EQ(sSerial_META(a_, file), 0);
  file->xSeek(static_cast<int64_t>(0), 0);
  META *back = hCreatS_META(file);
  file->Destroy();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::memcmp(back->counts, a_->counts, sizeof counts), 0);
  Destr_META(back);
  DestroyRef_AP(shared, this);
}

TEST_F(MetaCopyTest, PredefinedNodesAreNotDeleted) {
  int32_t *T = a_->tokens;
  std::string before = Save(a_);
  struct Case {
    int16_t (*remove)(META *, int32_t);
    int32_t token;
    const char *kind, *name;
  } cases[] = {
      {sDeleteAttribute_META, T[kPdClassDescription], "attribute", "Description"},
      {sDeleteType_META, T[kPdI4], "type", "I4"},
      {sDeleteClass_META, T[kPdBase], "class", "Base"},
      {sDeleteAllClassObjs_META, T[kPdTypes], "class", "Types"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ClearErr_AP(ap_);
    EXPECT_EQ(c.remove(a_, c.token), 1);
    EXPECT_EQ(LastError(), 29920);
    EXPECT_EQ(LastParm("%1"), c.kind);
    EXPECT_EQ(LastParm("%2"), c.name);
  }
  EXPECT_NE(LastMessage().find("Unable to delete predefined \"class\" \"Types\"."), std::string::npos);
  EXPECT_TRUE(Save(a_) == before);
  // Items carry no such check: a value of a predefined enumeration goes.
  int32_t enumClass = a_->nodes[T[kPdBool]].parent;
  int32_t item = hIterateItem_META(a_, -1, enumClass);
  ASSERT_NE(item, -1);
  EXPECT_EQ(sDeleteItem_META(a_, item), 0);
  ExpectWhole(a_);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- one-pass item copies

// A store of two classes (one under the other) with attributes of every
// kind of value, filled from seed: unnamed and named items, texts that fit
// in a node and texts and byte strings that need a bucket, empty values,
// values in random order.  With prefill, the store is a merge target that
// already holds some of the classes, attributes (one with another type and
// one with bounds), items, and a free list left by deleted items.
struct RandomStore {
  std::vector<int32_t> classes, attributes;
};

RandomStore FillRandom(META *m, uint32_t seed, bool prefill) {
  std::mt19937 random(seed);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  int32_t *T = m->tokens;
  RandomStore s;
  s.classes.push_back(hCreateClass_META(m, "Parcels", T[kPdBase]));
  s.classes.push_back(hCreateClass_META(m, "Plots", s.classes[0]));
  struct Column {
    const char *name;
    int32_t type;
  };
  const int32_t surface = hCreateEnum_META(m, "Surface", s.classes[0], T[kPdEnum]);
  sAddEnumValue_META(m, surface, "Gravel", 1);
  sAddEnumValue_META(m, surface, "Asphalt", 2);
  const Column columns[] = {{"Whole", T[kPdI4]},   {"Real", T[kPdR8]},     {"Name", T[kPdString]}, {"Count", T[kPdU4]},
                        {"Note", T[kPdString]}, {"Blob", T[kPdBytes]},  {"Small", T[kPdI2]},    {"Big", T[kPdI8]},
                        {"Surface", surface},    {"Flag", T[kPdBool]}};
  for (int32_t cls : s.classes)
    for (const Column &column : columns) {
      // The target's "Name" holds numbers: texts meet a type that is not text.
      int32_t type = prefill && std::strcmp(column.name, "Name") == 0 ? T[kPdI4] : column.type;
      if (prefill && pick(3) == 0) continue;
      s.attributes.push_back(hCreateAttribute_META(m, column.name, cls, type));
    }
  if (prefill) {
    // Bounds and a size limit that some of the source's values break.
    int32_t whole = hFindAttribute_META(m, "Whole", s.classes[0]);
    if (whole != -1) {
      int32_t low = -1000000;
      EXPECT_EQ(sSetMinValidation_META(m, whole, &low, 4), 0);
    }
    int32_t note = hFindAttribute_META(m, "Note", s.classes[1]);
    if (note != -1) {
      int32_t most = 30;
      EXPECT_EQ(sSetAttribValue_META(m, note, T[kPdMaxSize], T[kPdI4], &most), 0);
    }
  }
  const int items = prefill ? 40 : 300;
  for (int i = 0; i < items; ++i) {
    int32_t cls = s.classes[static_cast<size_t>(pick(2))];
    std::string name = "item" + std::to_string(pick(60));
    int32_t item = hCreateItem_META(m, pick(4) == 0 ? name.c_str() : nullptr, cls);
    EXPECT_NE(item, -1);
    std::vector<int32_t> attrs;
    for (int32_t at = hIterateNodeMETA(m, -1, cls, kMetaAttrib); at != -1;
         at = hIterateNodeMETA(m, at, cls, kMetaAttrib))
      attrs.push_back(at);
    std::shuffle(attrs.begin(), attrs.end(), random);
    attrs.resize(static_cast<size_t>(pick(static_cast<int>(attrs.size()) + 1)));
    for (int32_t at : attrs) {
      if (pick(8) == 0) {
        EXPECT_EQ(sSetEmptyAttrib_META(m, item, at), 0);
        continue;
      }
      int32_t core = hQueryCoreType_META(m, hQueryAttributeType_META(m, at));
      uint8_t bytes[64];
      for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
      int32_t size = 0;
      if (core == T[kPdString]) {
        // ASCII and two-byte UTF-8 letters, from empty to bucket length.
        std::string text;
        for (int k = pick(40); k > 0; --k)
          text += pick(5) == 0 ? "\xC3\xA4" : std::string(1, static_cast<char>('a' + pick(26)));
        std::memcpy(bytes, text.c_str(), text.size() + 1);
        size = static_cast<int32_t>(text.size()) + 1;
      } else if (core == T[kPdBytes]) {
        size = 1 + pick(40);
      } else if (core == T[kPdEnum]) {
        uint32_t value = 1 + static_cast<uint32_t>(pick(2));
        std::memcpy(bytes, &value, 4);
        size = 4;
      } else if (core == T[kPdR8] || core == T[kPdI8]) {
        size = 8;
      } else if (core == T[kPdI2]) {
        size = 2;
      } else if (core == T[kPdBool]) {
        bytes[0] = static_cast<uint8_t>(pick(2));
        size = 1;
      } else {
        size = 4;
      }
      EXPECT_NE(hCreateData_META(m, item, at, bytes, size), -1);
    }
  }
  if (prefill) {
    // Holes in the free list, in a scattered order.
    for (int32_t cls : s.classes) {
      int n = 0;
      for (int32_t at = hIterateItem_META(m, -1, cls); at != -1;) {
        int32_t next = hIterateItem_META(m, at, cls);
        if (n++ % 3 == 1) {
          EXPECT_EQ(sDeleteItem_META(m, at), 0);
        }
        at = next;
      }
    }
  }
  return s;
}

// Two stores hold the same nodes, free list, counters, values and buckets.
void ExpectSameStore(META *x, META *y) {
  ASSERT_EQ(x->nodeCount, y->nodeCount);
  EXPECT_EQ(x->freeHead, y->freeHead);
  EXPECT_EQ(x->freeCount, y->freeCount);
  EXPECT_EQ(std::memcmp(x->counts, y->counts, sizeof x->counts), 0);
  EXPECT_EQ(x->growBy, y->growBy);
  EXPECT_EQ(x->cacheCount, y->cacheCount);
  ASSERT_EQ(x->bucketCount, y->bucketCount);
  EXPECT_EQ(x->currentBucket, y->currentBucket);
  for (int32_t t = 0; t < x->nodeCount; ++t) {
    const METANODE &a = x->nodes[t], &b = y->nodes[t];
    ASSERT_TRUE(a.kind == b.kind && a.flag == b.flag && a.cache == b.cache && a.parent == b.parent &&
                a.next == b.next && a.child == b.child && a.ref == b.ref && a.nextRef == b.nextRef &&
                a.data == b.data && std::memcmp(&a.value, &b.value, sizeof a.value) == 0)
        << "node " << t;
  }
  for (int32_t i = 0; i < x->bucketCount; ++i) {
    const METABUCKET &a = x->buckets[i], &b = y->buckets[i];
    ASSERT_TRUE(a.end == b.end && a.room == b.room && a.live == b.live && a.dead == b.dead && a.tail == b.tail)
        << "bucket " << i;
    EXPECT_EQ(std::memcmp(a.block, b.block, static_cast<size_t>(a.end)), 0) << "bucket " << i;
  }
}

TEST_F(MetaCopyTest, OnePassItemCopyMakesWhatTheGeneralCopyMakes) {
  struct Case {
    const char *what;
    bool prefill;
    int16_t overwrite;
    int32_t mode;  // the target's text mode
  };
  const Case cases[] = {
      {"into a new store", false, 1, 0},
      {"into a new store, keeping values", false, 0, 0},
      {"into a filled store, replacing values", true, 1, 0},
      {"into a filled store, keeping values", true, 0, 0},
      {"into a new ANSI store", false, 1, 1},
  };
  for (const Case &c : cases)
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
      META *source = hCreat_META(ap_);
      ASSERT_NE(source, nullptr);
      FillRandom(source, seed, false);
      META *made[2] = {};
      int16_t status[2] = {};
      for (int general = 0; general < 2; ++general) {
        made[general] = hCreatEx_META(ap_, c.mode);
        ASSERT_NE(made[general], nullptr);
        if (c.prefill) FillRandom(made[general], seed + 100, true);
        SetBulkItemCopyMETA(general == 0);
        status[general] = sMergeEx_META(made[general], source, c.overwrite);
        SetBulkItemCopyMETA(true);
      }
      EXPECT_EQ(status[0], status[1]);
      // Every new store merges whole; a filled one may refuse a value that
      // breaks its rules, and then both copies end at the same value.
      if (!c.prefill) {
        EXPECT_EQ(status[0], 0);
      }
      ExpectSameStore(made[0], made[1]);
      EXPECT_TRUE(Save(made[0]) == Save(made[1])) << "the serial bytes differ";
      ExpectWhole(made[0]);
      for (META *m : made) Destr_META(m);
      Destr_META(source);
    }
}

// Items whose values come in different attribute orders, and two source
// attributes that the caller mapped onto one destination attribute: the
// one-pass copy makes what the general copy makes, and no destination item
// ever holds two values of one attribute.
TEST_F(MetaCopyTest, OnePassItemCopyOfSharedCounterpartsAndMixedOrders) {
  int32_t *T = a_->tokens;
  const int32_t cls = hCreateClass_META(a_, "Roads", T[kPdBase]);
  const int32_t width = hCreateAttribute_META(a_, "Width", cls, T[kPdI4]);
  const int32_t lanes = hCreateAttribute_META(a_, "Lanes", cls, T[kPdI4]);
  const int32_t speed = hCreateAttribute_META(a_, "Speed", cls, T[kPdI4]);
  // Each item's attributes in the order its values are set (the list runs
  // newest first).
  const std::vector<std::vector<int32_t>> items = {
      {width, speed}, {speed, width}, {lanes, speed}, {width, lanes, speed}, {speed, lanes}, {speed}, {width, speed},
  };
  int32_t value = 1;
  for (const auto &attributes : items) {
    const int32_t item = hCreateItem_META(a_, nullptr, cls);
    ASSERT_NE(item, -1);
    for (int32_t attribute : attributes) {
      ++value;
      ASSERT_NE(hCreateData_META(a_, item, attribute, &value, 4), -1);
    }
  }
  const struct {
    const char *what;
    bool shared;  // "Lanes" mapped onto the counterpart of "Width"
  } cases[] = {{"each attribute its own counterpart", false}, {"two attributes onto one counterpart", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    META *made[2] = {};
    for (int general = 0; general < 2; ++general) {
      META *b = made[general] = hCreat_META(ap_);
      ASSERT_NE(b, nullptr);
      const int32_t bCls = hCreateClass_META(b, "Roads", b->tokens[kPdBase]);
      const int32_t bWidth = hCreateAttribute_META(b, "Width", bCls, b->tokens[kPdI4]);
      const int32_t bLanes = hCreateAttribute_META(b, "Lanes", bCls, b->tokens[kPdI4]);
      const int32_t bSpeed = hCreateAttribute_META(b, "Speed", bCls, b->tokens[kPdI4]);
      META_TRAN *t = hCreat_META_TRAN(b, a_);
      ASSERT_NE(t, nullptr);
      ASSERT_EQ(sAdd_META_TRAN(t, bCls, cls), 0);
      ASSERT_EQ(sAdd_META_TRAN(t, bWidth, width), 0);
      ASSERT_EQ(sAdd_META_TRAN(t, c.shared ? bWidth : bLanes, lanes), 0);
      ASSERT_EQ(sAdd_META_TRAN(t, bSpeed, speed), 0);
      SetBulkItemCopyMETA(general == 0);
      EXPECT_EQ(sCopyItemsAcross_META(b, a_, cls, t), 0);
      SetBulkItemCopyMETA(true);
      Destr_META_TRAN(t);
      // One value at most per attribute of every item.
      for (int32_t item = hIterateNodeMETA(b, -1, bCls, kMetaItem); item != -1;
           item = hIterateNodeMETA(b, item, bCls, kMetaItem)) {
        std::vector<int32_t> seen;
        for (int32_t d = b->nodes[item].data; d != -1; d = b->nodes[d].next) {
          EXPECT_EQ(std::count(seen.begin(), seen.end(), b->nodes[d].ref), 0) << "item " << item;
          seen.push_back(b->nodes[d].ref);
        }
      }
      ExpectWhole(b);
    }
    ExpectSameStore(made[0], made[1]);
    EXPECT_TRUE(Save(made[0]) == Save(made[1])) << "the serial bytes differ";
    for (META *m : made) Destr_META(m);
  }
}

}  // namespace
