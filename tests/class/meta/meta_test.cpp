/*
 * Tests of the metadata store's node table, value storage, schema lookups, type caches and
 * validation, each run on the store the MetaStoreTest fixture gives in meta_. Tests create
 * classes, attributes, items and data through the store's functions, then check node fields,
 * bucket counters and the error the store records, read back through LastError, LastFunction and
 * LastParm. Allocation failures are forced through the port's memory hooks so that growth and
 * creation can be shown to leave the store and the live block count unchanged. RandomEdits applies
 * random value edits alongside a std::map model and compares every surviving value at the end; a
 * short and an opt-in long test run it.
 */
#include "meta/meta.h"
#include "sys/sys.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "meta_fixture.h"
#include "enum/enum.h"
#include "port/port_gmem.h"
#include "port_testing.h"

namespace {

// Adds to the fixture the random-edit driver shared by the two random tests and a helper making an
// attribute of a given type.
class MetaTest : public MetaStoreTest {
protected:
  void RandomEdits(int steps);
  // A user class with an attribute of the given type.
  int32_t Attribute(const char *name, int32_t type) {
    // A second call with the same name returns the existing User class, as FindAndWalkChildren
    // shows for hCreateClass_META, so repeated calls share one class.
    int32_t cls = hCreateClass_META(meta_, "User", T(kPdBase));
    return hCreateAttribute_META(meta_, name, cls, type);
  }
};

TEST_F(MetaTest, NewStoreHoldsThePredefinedSchemaInCreationOrder) {
  // Predefined tokens follow creation order, not index order: index 3 is token 5 and index 9 is
  // token 3.
  const int32_t expected[kPdCount] = {0,  1,  2,  5,  6,  7,  8,  9,  10, 3,  4,  25, 27, 29, 30, 31,
                                      32, 11, 26, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                      28, 33, 34, 35, 37, 38, 39, 36, 40, 41, 42, 43, 44, 45, 46};
  for (int i = 0; i < kPdCount; ++i) EXPECT_EQ(T(i), expected[i]) << i;
  EXPECT_STREQ(pGetNodeStringMETA(meta_, 0), "Base");
  // Bytes has no parent type (-1), Enum derives from U4, and Bool's core type is Enum;
  // bIsPredefinedType_META answers 0 for Bool but 1 for R8.
  EXPECT_EQ(hQueryParentType_META(meta_, T(kPdBytes)), -1);
  EXPECT_EQ(hQueryParentType_META(meta_, T(kPdEnum)), T(kPdU4));
  EXPECT_EQ(hQueryCoreType_META(meta_, T(kPdBool)), T(kPdEnum));
  EXPECT_EQ(bIsPredefinedType_META(meta_, T(kPdBool)), 0);
  EXPECT_EQ(bIsPredefinedType_META(meta_, T(kPdR8)), 1);
  // Binding again finds everything: no node, same tokens, values kept.
  int32_t before[kPdCount];
  // Snapshot of the tokens and free count, so the second load can be shown to take no node and
  // change no token.
  std::memcpy(before, meta_->tokens, sizeof before);
  int32_t freeBefore = meta_->freeCount;
  ASSERT_EQ(sLoadPredefined_META(meta_), 0);
  EXPECT_EQ(meta_->freeCount, freeBefore);
  EXPECT_EQ(std::memcmp(before, meta_->tokens, sizeof before), 0);
  // Lookups both ways: an unknown value gives nullptr and an unknown name gives 0xFFFFFFFF.
  EXPECT_EQ(ulEnumValue_META(meta_, T(kPdClassTypeType), "table"), 2u);
  EXPECT_STREQ(pcEnumName_META(meta_, T(kPdBool), 1), "True");
  EXPECT_EQ(pcEnumName_META(meta_, T(kPdBool), 9), nullptr);
  EXPECT_EQ(ulEnumValue_META(meta_, T(kPdBool), "Maybe"), 0xFFFFFFFFu);
}

TEST_F(MetaTest, NodeTableGrowsAndReusesFreedNodesLastInFirstOut) {
  // Draining the free list: the last token handed out is 1023, so the fresh table holds 1024
  // nodes.
  int32_t last = -1;
  while (meta_->freeCount > 0) last = hAddNodeMETA(meta_);
  EXPECT_EQ(last, 1023);
  // The next take grows the table by 1024 to 2048 nodes and returns the first new token.
  EXPECT_EQ(hAddNodeMETA(meta_), 1024);
  EXPECT_EQ(meta_->nodeCount, 2048);
  // Freed nodes come back last in, first out: 700, freed last, is handed out before 600.
  DelNodeMETA(meta_, 600);
  DelNodeMETA(meta_, 700);
  EXPECT_EQ(hAddNodeMETA(meta_), 700);
  EXPECT_EQ(hAddNodeMETA(meta_), 600);
  int32_t tokens[3] = {5, 5, 5};
  // Called with 10, only the first two of the three slots become -1; the third keeps 5.
  InitTokens_META(tokens, 10);
  EXPECT_EQ(tokens[0], -1);
  EXPECT_EQ(tokens[1], -1);
  EXPECT_EQ(tokens[2], 5);
}

// The table's memory cannot be had: a growth leaves every node, the free
// list and the growth rule as they were, with the memory record, and the
// next take grows the table; a new store is not made and leaves no block.
TEST_F(MetaTest, NodeTableMemoryThatCannotBeHadChangesNothing) {
  while (meta_->freeCount > 0) ASSERT_NE(hAddNodeMETA(meta_), -1);
  // Free and retake one node so the free list ends empty (freeHead -1) after having been used, the
  // state checked after the refused growth.
  DelNodeMETA(meta_, 900);
  ASSERT_EQ(hAddNodeMETA(meta_), 900);
  // Sizes and a copy of every node, compared byte for byte once the growth has failed.
  const int32_t count = meta_->nodeCount, growBy = meta_->growBy, capacity = meta_->nodeCapacity;
  const std::vector<METANODE> nodes(meta_->nodes, meta_->nodes + count);
  // Makes the next reallocation fail; the take needs a growth, so it returns -1 and records error
  // 20048 against hAddNodeMETA.
  port::MemFailReAllocForTest(1);
  EXPECT_EQ(hAddNodeMETA(meta_), -1);
  EXPECT_EQ(LastError(), 20048);
  EXPECT_EQ(LastFunction(), "hAddNodeMETA");
  // Clears the recorded error so later checks see only new ones.
  ClearErr_AP(ap_);
  EXPECT_EQ(meta_->nodeCount, count);
  EXPECT_EQ(meta_->growBy, growBy);
  EXPECT_EQ(meta_->nodeCapacity, capacity);
  EXPECT_EQ(meta_->freeCount, 0);
  EXPECT_EQ(meta_->freeHead, -1);
  EXPECT_EQ(std::memcmp(nodes.data(), meta_->nodes, nodes.size() * sizeof(METANODE)), 0);
  EXPECT_STREQ(pGetNodeStringMETA(meta_, 0), "Base");
  // With memory available again the take grows by the unchanged growBy and hands out the first new
  // token, count.
  EXPECT_EQ(hAddNodeMETA(meta_), count);
  EXPECT_EQ(meta_->nodeCount, count + growBy);

  // The live block count before the failed creation; equal afterwards means the half-made store
  // kept no block.
  const size_t live = port::MemLiveCount();
  port::MemFailAllocForTest(1);
  // The recorded function is hCreatEx_META although hCreat_META was called.
  EXPECT_EQ(hCreat_META(ap_), nullptr);
  EXPECT_EQ(LastError(), 20048);
  EXPECT_EQ(LastFunction(), "hCreatEx_META");
  ClearErr_AP(ap_);
  EXPECT_EQ(port::MemLiveCount(), live);
}

// Growth keeps the node-count rule (1024 at a time up to 8192 nodes, then
// an eighth of the table) whatever room the block underneath has, and
// every new node is free, chained in token order.
TEST_F(MetaTest, NodeTableGrowsByTheNodeCountRule) {
  // Node count after each growth, collected until the table passes 20000 nodes.
  std::vector<int32_t> counts;
  // last holds the count before the current growth, which is the first token the growth must hand
  // out.
  for (int32_t last = meta_->nodeCount; meta_->nodeCount < 20000;) {
    while (meta_->freeCount > 0) ASSERT_NE(hAddNodeMETA(meta_), -1);
    ASSERT_EQ(hAddNodeMETA(meta_), last);
    // Every other new node must be free, chained to the next token with the last one ending at -1,
    // and carry no converted text.
    for (int32_t t = last + 1; t < meta_->nodeCount; ++t) {
      ASSERT_EQ(meta_->nodes[t].kind, kMetaFree) << t;
      ASSERT_EQ(meta_->nodes[t].next, t + 1 < meta_->nodeCount ? t + 1 : -1) << t;
      ASSERT_EQ(meta_->nodes[t].converted, nullptr) << t;
    }
    // Capacity may exceed the count; only the count must follow the rule.
    EXPECT_GE(meta_->nodeCapacity, meta_->nodeCount);
    last = meta_->nodeCount;
    counts.push_back(last);
  }
  // Steps of 1024 up to 8192, then an eighth rounded down: 8192 + 1024 = 9216, 9216 + 1152 =
  // 10368, 13122 + 1640 = 14762, ending at 21017, the first count past 20000.
  const std::vector<int32_t> expected = {2048, 3072, 4096, 5120, 6144, 7168, 8192, 9216, 10368, 11664, 13122, 14762,
                                         16607, 18682, 21017};
  EXPECT_EQ(counts, expected);
}

TEST_F(MetaTest, FindAndWalkChildren) {
  int32_t types = T(kPdPredefined);
  // Lookup matches the kind too: the same name asked as a type under the same parent gives -1.
  EXPECT_EQ(hFindNodeMETA(meta_, "types", types, kMetaClass), T(kPdTypes));
  EXPECT_EQ(hFindNodeMETA(meta_, "TYPES", types, kMetaType), -1);
  int32_t cls = hCreateClass_META(meta_, "Data", T(kPdBase));
  // A class name differing only in case returns the existing class, while two items named x are
  // two nodes.
  EXPECT_EQ(hCreateClass_META(meta_, "DATA", T(kPdBase)), cls);
  int32_t a = hCreateItem_META(meta_, "x", cls), b = hCreateItem_META(meta_, "x", cls);
  int32_t sub = hCreateClass_META(meta_, "Sub", cls);
  EXPECT_NE(a, b);
  // Finding X returns b, the later x, as children are listed newest first.
  EXPECT_EQ(hFindItem_META(meta_, "X", cls), b);
  // Iteration from -1 starts at the newest child, sub, then b; filtering on kMetaItem skips sub.
  EXPECT_EQ(hIterateNodeMETA(meta_, -1, cls, kMetaAnyKind), sub);
  EXPECT_EQ(hIterateNodeMETA(meta_, sub, cls, kMetaAnyKind), b);
  EXPECT_EQ(hIterateNodeMETA(meta_, -1, cls, kMetaItem), b);
  // Ordinals count in that same newest-first order: sub is 0, a, the oldest of three, is 2.
  EXPECT_EQ(lMetaOrdinal_META(meta_, sub), 0);
  EXPECT_EQ(lMetaOrdinal_META(meta_, a), 2);
  // A previous node that is not a child of the parent ends the walk with -1.
  EXPECT_EQ(hIterateNodeMETA(meta_, T(kPdTypes), cls, kMetaAnyKind), -1);  // previous of another parent
  EXPECT_EQ(hFindRootClass_META(meta_, sub, cls), cls);
  EXPECT_EQ(hFindRootClass_META(meta_, cls, T(kPdTypes)), T(kPdBase));
  EXPECT_EQ(eMetaObjectType_META(meta_, a), META_ITEM);
  EXPECT_EQ(bPredefined_META(meta_, hFindItem_META(meta_, "True", T(kPdEnumBool))), 1);
  EXPECT_EQ(bIsPredefinedObject_META(meta_, 0), 1);
  EXPECT_EQ(fTestHandle_META(meta_), 1);
  // A zeroed block and an unreadable address are both rejected without a crash.
  int32_t notMeta[64] = {};
  EXPECT_EQ(fTestHandle_META(notMeta), 0);
  EXPECT_EQ(fTestHandle_META(reinterpret_cast<void *>(16)), 0);  // unreadable
  // The store's rows name its six object functions, in slot order, as the
  // functions of the slots.
  const char *const names[] = {"@hCreatS_META@4", "@sSerial_META@8", "@Destr_META@4",
                               "@sCopy_META@8",   "@hCreat_META@4",  "@fTestHandle_META@4"};
  // The link table's first six rows pair these decorated names with the functions of slots 0 to 5;
  // a null name ends it.
  const StaticLinkEntry *table = pLinkTable_META();
  for (int32_t slot = 0; slot < 6; ++slot) {
    EXPECT_STREQ(table[slot].name, names[slot]);
    EXPECT_EQ(table[slot].function, pObjectFunction_META(slot)) << slot;
    EXPECT_NE(table[slot].function, nullptr) << slot;
  }
  EXPECT_EQ(table[6].name, nullptr);
  // Image, text and activate slots have no function.
  for (int32_t slot : {kObjImage, kObjText, kObjActivate}) EXPECT_EQ(pObjectFunction_META(slot), nullptr) << slot;
  // Makes a store through the create slot and checks it through the test slot before destroying
  // it.
  auto create = reinterpret_cast<MetaCreateFn>(pObjectFunction_META(kObjCreate));
  auto test = reinterpret_cast<MetaTestFn>(pObjectFunction_META(kObjTest));
  auto made = static_cast<META *>(create(ap_));
  EXPECT_EQ(test(made), 1);
  Destr_META(made);
}

TEST_F(MetaTest, ValuesSitInlineUpToTwelveBytesAndInBucketsBeyond) {
  int32_t item = hCreateItem_META(meta_, "abc", T(kPdBase));
  // The flag of the three-letter name is checked first; for set values it then holds the inline
  // length (12, 1) or 0xFF once 13 bytes must go to a bucket.
  EXPECT_EQ(meta_->nodes[item].flag, 0x45);
  EXPECT_STREQ(pGetNodeStringMETA(meta_, item), "abc");
  std::vector<uint8_t> bytes(20000);
  // Patterned bytes, so a value read from a wrong offset does not compare equal.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  struct Case {
    int32_t size;
    uint8_t flag;
  } cases[] = {{12, 12}, {13, 0xFF}, {1, 1}};
  for (const Case &c : cases) {
    ASSERT_EQ(sSetNodeDataMETA(meta_, item, bytes.data(), c.size, 0, 0), 0);
    EXPECT_EQ(meta_->nodes[item].flag, c.flag) << c.size;
    EXPECT_EQ(std::memcmp(pGetNodeDataMETA(meta_, item), bytes.data(), c.size), 0);
  }
  // 100 bytes then 60: the shorter value keeps the same offset and the 40 freed bytes count as
  // dead in its bucket.
  ASSERT_EQ(sSetNodeDataMETA(meta_, item, bytes.data(), 100, 0, 0), 0);
  METABUCKETREF ref = meta_->nodes[item].value.ref;
  int32_t dead = meta_->buckets[ref.bucket].dead;
  ASSERT_EQ(sSetNodeDataMETA(meta_, item, bytes.data() + 1, 60, 0, 0), 0);
  EXPECT_EQ(meta_->nodes[item].value.ref.offset, ref.offset);
  EXPECT_EQ(meta_->buckets[ref.bucket].dead, dead + 40);
  int32_t end = meta_->buckets[ref.bucket].end;
  // 200 bytes no longer fit the old place and are appended at the bucket's end.
  ASSERT_EQ(sSetNodeDataMETA(meta_, item, bytes.data() + 2, 200, 0, 0), 0);
  EXPECT_EQ(meta_->nodes[item].value.ref.offset, static_cast<uint32_t>(end));
  EXPECT_EQ(std::memcmp(pGetNodeDataMETA(meta_, item), bytes.data() + 2, 200), 0);
  int32_t buckets = meta_->bucketCount;
  // 20000 bytes go to a new bucket of exactly that size, which becomes the current bucket.
  ASSERT_EQ(sSetNodeDataMETA(meta_, item, bytes.data(), 20000, 0, 0), 0);
  EXPECT_EQ(meta_->bucketCount, buckets + 1);
  EXPECT_EQ(meta_->currentBucket, buckets);
  EXPECT_EQ(meta_->buckets[buckets].allocated, 20000);
  EXPECT_EQ(std::memcmp(pGetNodeDataMETA(meta_, item), bytes.data(), 20000), 0);
}

TEST_F(MetaTest, AFailedReplacementKeepsTheOldValueAndItsNode) {
  int32_t cls = hCreateClass_META(meta_, "User", T(kPdBase));
  int32_t blob = hCreateAttribute_META(meta_, "Blob", cls, T(kPdBytes));
  std::string old(100, 'o');
  int32_t data = hCreateData_META(meta_, cls, blob, old.data(), 100);
  ASSERT_NE(data, -1);
  // counts[4] is compared before and after, to show the failed creation left no extra node counted
  // there.
  int32_t dataNodes = meta_->counts[4];
  // More than the pool gives in one block: the reservation fails.
  constexpr int32_t kHuge = 170000000;
  std::unique_ptr<uint8_t[]> huge(new uint8_t[kHuge]);
  // Both the replacement and a new creation fail; the old 100-byte value must still be found under
  // the same node.
  EXPECT_EQ(sSetNodeDataMETA(meta_, data, huge.get(), kHuge, 0, 0), 1);
  EXPECT_EQ(hCreateData_META(meta_, cls, blob, huge.get(), kHuge), -1);
  ClearErr_AP(ap_);
  ASSERT_EQ(hFindData_META(meta_, cls, blob), data);
  EXPECT_EQ(meta_->counts[4], dataNodes);
  ASSERT_EQ(lQueryDataSize_META(meta_, data), 100);
  EXPECT_EQ(std::string(static_cast<char *>(pGetData_META(meta_, data)), 100), old);
}

TEST_F(MetaTest, PackCompressAndDecompressKeepEveryValue) {
  std::vector<int32_t> items;
  // Fixed seed; lengths run from 13 to 312 bytes, all beyond the 12 kept inline, so every value
  // lands in a bucket.
  std::mt19937 random(7);
  for (int i = 0; i < 400; ++i) {
    int32_t item = hCreateItem_META(meta_, nullptr, T(kPdBase));
    std::string value(13 + random() % 300, static_cast<char>('a' + i % 26));
    ASSERT_EQ(sSetNodeDataMETA(meta_, item, value.data(), static_cast<int32_t>(value.size()), 0, 0), 0);
    items.push_back(item);
  }
  for (size_t i = 0; i < items.size(); i += 3) {  // holes
    // Every third value shrinks to 20 bytes, leaving dead space in the buckets.
    std::string value(20, 'z');
    ASSERT_EQ(sSetNodeDataMETA(meta_, items[i], value.data(), 20, 0, 0), 0);
  }
  // Expected bytes are read after the shrinking, so they hold the current values.
  std::vector<std::string> expected;
  for (int32_t item : items) {
    const METABUCKETREF &r = meta_->nodes[item].value.ref;
    expected.emplace_back(static_cast<char *>(pGetNodeDataMETA(meta_, item)), r.length);
  }
  // After compression every bucket is marked compressed and every value reads back the same
  // through its possibly moved reference.
  ASSERT_EQ(sCompress_META(meta_), 0);
  for (int32_t i = 0; i < meta_->bucketCount; ++i) EXPECT_EQ(meta_->buckets[i].compressed, 1);
  for (size_t i = 0; i < items.size(); ++i) {
    const METABUCKETREF &r = meta_->nodes[items[i]].value.ref;
    ASSERT_EQ(std::string(static_cast<char *>(pGetNodeDataMETA(meta_, items[i])), r.length), expected[i]);
  }
  // A packed bucket takes no new value: the next goes elsewhere.
  uint16_t bucket = 0;
  // The first item's bucket now has room 0, so a 50-byte reservation must report another bucket.
  int32_t first = meta_->nodes[items[0]].value.ref.bucket;
  EXPECT_EQ(meta_->buckets[first].room, 0);
  ASSERT_NE(hAddDataMETA(meta_, &bucket, 50), -1);
  EXPECT_NE(bucket, first);
}

TEST_F(MetaTest, AnsiStoreKeepsOneTerminatorAndHandsOutUtf8) {
  // A store made with 1 keeps the name as four single bytes plus one terminator (flag 5), ending
  // in 0xE9, yet hands out the UTF-8 text through a converted copy on the node.
  META *ansi = hCreatEx_META(ap_, 1);
  ASSERT_NE(ansi, nullptr);
  int32_t item = hCreateItem_META(ansi, "caf\xC3\xA9", ansi->tokens[kPdBase]);
  EXPECT_EQ(ansi->nodes[item].flag, 5);
  EXPECT_EQ(static_cast<uint8_t>(ansi->nodes[item].value.bytes[3]), 0xE9);
  EXPECT_STREQ(pGetNodeStringMETA(ansi, item), "caf\xC3\xA9");
  EXPECT_NE(ansi->nodes[item].converted, nullptr);
  Destr_META(ansi);
}

TEST_F(MetaTest, ValidationAgainstBoundsAndMaximumSize) {
  int32_t cls = hCreateClass_META(meta_, "User", T(kPdBase));
  int32_t u4 = hCreateAttribute_META(meta_, "Count", cls, T(kPdU4));
  uint32_t ten = 10, top = 4294967295u, nine = 9;
  // Minimum 10 on a U4: 0xFFFFFFFF and 10 pass, 9 fails with 29909 whose parameters name the
  // Minimum bound and its value.
  ASSERT_EQ(sSetMinValidation_META(meta_, u4, &ten, 4), 0);
  EXPECT_EQ(bValidData_META(meta_, u4, &top, 4, 1), 1);
  EXPECT_EQ(bValidData_META(meta_, u4, &ten, 4, 1), 1);
  EXPECT_EQ(bValidData_META(meta_, u4, &nine, 4, 1), 0);
  EXPECT_EQ(LastError(), 29909);
  EXPECT_EQ(LastParm("%4"), "Minimum");
  EXPECT_EQ(LastParm("%5"), "10");
  int32_t i4 = hCreateAttribute_META(meta_, "Level", cls, T(kPdI4));
  // With a minimum of 0 the long dummy fails an I4 check even with reporting off.
  int32_t zero = 0, dummy = kMetaLongDummy;
  ASSERT_EQ(sSetMinValidation_META(meta_, i4, &zero, 4), 0);
  EXPECT_EQ(bValidData_META(meta_, i4, &dummy, 4, 0), 0);
  // A bound whose size is not the type's fixed size is refused.
  EXPECT_EQ(sSetMinValidation_META(meta_, i4, &zero, 2), 1);  // not the fixed size
  int32_t text = hCreateAttribute_META(meta_, "Code", cls, T(kPdString));
  int32_t eight = 8;
  // MaxSize 8 stored on the String type itself; dropping the cached rules of the type and the
  // attribute makes the next check read it.
  ASSERT_EQ(hCreateData_META(meta_, T(kPdString), T(kPdMaxSize), &eight, 4) != -1, true);
  DropObjectCacheMETA(meta_, T(kPdString));
  DropObjectCacheMETA(meta_, text);
  // The size counts the terminator: 8 bytes pass, 9 fail with 29910 naming 9 and 8.
  EXPECT_EQ(bValidData_META(meta_, text, "1234567", 8, 1), 1);
  EXPECT_EQ(bValidData_META(meta_, text, "12345678", 9, 1), 0);
  EXPECT_EQ(LastError(), 29910);
  EXPECT_EQ(LastParm("%3"), "9");
  EXPECT_EQ(LastParm("%4"), "8");
}

TEST_F(MetaTest, AttributeValuesConvertCheckEnumerationsAndDropCaches) {
  int32_t cls = hCreateClass_META(meta_, "User", T(kPdBase));
  int32_t flag = hCreateAttribute_META(meta_, "On", cls, T(kPdBool));
  uint32_t seven = 7, one = 1;
  // Bool takes only its enumeration values: 7 is refused with 29904, 1 is stored.
  EXPECT_EQ(sSetAttribValue_META(meta_, cls, flag, T(kPdBool), &seven), 1);
  EXPECT_EQ(LastError(), 29904);
  EXPECT_EQ(sSetAttribValue_META(meta_, cls, flag, T(kPdBool), &one), 0);
  int32_t i4 = hCreateAttribute_META(meta_, "Whole", cls, T(kPdI4));
  double d = 41.6, huge = 1e300;
  // R8 into I4 converts toward zero (41.6 gives 41) and saturates at 2147483647 for 1e300.
  ASSERT_EQ(sSetAttribValue_META(meta_, cls, i4, T(kPdR8), &d), 0);
  int32_t got = 0;
  ASSERT_EQ(sGetValueCacheMETA(meta_, cls, i4, &got, 4), 0);
  EXPECT_EQ(got, 41);  // toward zero
  ASSERT_EQ(sSetAttribValue_META(meta_, cls, i4, T(kPdR8), &huge), 0);
  ASSERT_EQ(sGetValueCacheMETA(meta_, cls, i4, &got, 4), 0);
  EXPECT_EQ(got, 2147483647);  // saturated
  int32_t real = hCreateAttribute_META(meta_, "Real", cls, T(kPdR8));
  uint64_t big = 5;
  // U8 into R8 is refused with 29901, the parameters naming source and target types.
  EXPECT_EQ(sSetAttribValue_META(meta_, cls, real, T(kPdU8), &big), 1);
  EXPECT_EQ(LastError(), 29901);
  EXPECT_EQ(LastParm("%1"), "U8");
  EXPECT_EQ(LastParm("%3"), "R8");
  // Asking for another size than stored is refused, not over-read.
  double wide = 0;
  EXPECT_EQ(sGetValueCacheMETA(meta_, cls, i4, &wide, 8), 1);
  EXPECT_EQ(LastError(), 29919);
  // The enumeration type, never its class.
  int32_t colour = hCreateEnum_META(meta_, "Colour", cls, T(kPdEnum));
  ASSERT_TRUE(bIsTypeMETA(meta_, colour));
  EXPECT_EQ(hCreateEnum_META(meta_, "Colour", cls, T(kPdEnum)), colour);
  // Red 3 then red 4 both succeed; looking up RED gives 3.
  ASSERT_EQ(sAddEnumValue_META(meta_, colour, "Red", 3), 0);
  ASSERT_EQ(sAddEnumValue_META(meta_, colour, "red", 4), 0);
  EXPECT_EQ(ulEnumValue_META(meta_, colour, "RED"), 3u);
  // Cache: Bool's enumeration, visibility, a dropped and rebuilt size.
  METACACHE *b = pGetTypeCacheMETA(meta_, T(kPdBool));
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(pcName_ENUM(b->enumeration, 0), "False");
  EXPECT_EQ(bVisibleAttribute_META(meta_, i4), 1);
  uint32_t no = 0;
  // Setting Visible to 0 on the attribute changes bVisibleAttribute_META's answer at once.
  ASSERT_EQ(sSetAttribValue_META(meta_, i4, T(kPdVisible), T(kPdBool), &no), 0);
  EXPECT_EQ(bVisibleAttribute_META(meta_, i4), 0);
  // Angle derives from R8, so its fixed size starts at 8; the FixedSize set to 4 is seen by the
  // next cache lookup.
  int32_t angle = hCreateType_META(meta_, "Angle", cls, T(kPdR8));
  EXPECT_EQ(pGetTypeCacheMETA(meta_, angle)->fixedSize, 8);
  int32_t four = 4;
  ASSERT_EQ(sSetAttribValue_META(meta_, angle, T(kPdFixedSize), T(kPdI4), &four), 0);
  EXPECT_EQ(pGetTypeCacheMETA(meta_, angle)->fixedSize, 4);
  METACACHE *bytes = pGetTypeCacheMETA(meta_, T(kPdBytes));
  // Bytes has no fixed size, shown as kMetaLongDummy.
  EXPECT_EQ(bytes->fixedSize, kMetaLongDummy);
  EXPECT_EQ(bytes->visible, 1);
  char text[16];
  uint32_t none = 0xFFFFFFFFu;
  // The U4 dummy 0xFFFFFFFF is produced as *; Bytes has no text form and fails.
  ASSERT_EQ(sProduceMetaStringMETA(meta_, T(kPdU4), &none, text, sizeof text), 0);
  EXPECT_STREQ(text, "*");
  EXPECT_EQ(sProduceMetaStringMETA(meta_, T(kPdBytes), &none, text, sizeof text), 1);
}

TEST_F(MetaTest, TypeRulesAreInheritedAndOverridden) {
  int32_t cls = hCreateClass_META(meta_, "User", T(kPdBase));
  int32_t level = hCreateType_META(meta_, "Level", cls, T(kPdI4));
  int32_t deep = hCreateType_META(meta_, "Deep", cls, level);
  int32_t three = 3;
  int16_t two = 2;
  // A 2-byte MinValue on a 4-byte type is stored but not taken as a bound: minSet stays 0.
  ASSERT_NE(hCreateData_META(meta_, level, T(kPdMinValue), &two, 2), -1);  // wrong size: ignored
  METACACHE *e = pGetTypeCacheMETA(meta_, level);
  EXPECT_EQ(e->fixedSize, 4);
  EXPECT_EQ(e->minSet, 0);
  EXPECT_EQ(e->coreType, T(kPdI4));
  // The proper setter records the minimum on Level; Deep, built afterwards, inherits minSet and
  // the core type I4.
  ASSERT_EQ(sSetMinValidation_META(meta_, level, &three, 4), 0);
  e = pGetTypeCacheMETA(meta_, deep);  // built from the parent's fresh entry
  EXPECT_EQ(e->minSet, 1);
  EXPECT_EQ(e->byteOrder, 1);
  EXPECT_EQ(hQueryCoreType_META(meta_, deep), T(kPdI4));
  int32_t attribute = hCreateAttribute_META(meta_, "Depth", cls, deep);
  int32_t low = 2;
  // Valid creation applies the inherited minimum 3: 2 is refused with 29909, 3 is stored.
  EXPECT_EQ(hCreateValidData_META(meta_, cls, attribute, &low, 4), -1);
  EXPECT_EQ(LastError(), 29909);
  ASSERT_NE(hCreateValidData_META(meta_, cls, attribute, &three, 4), -1);
  int32_t data = hFindData_META(meta_, cls, attribute);
  // Four inline bytes marked with the number bit.
  EXPECT_EQ(meta_->nodes[data].flag, 4 | kMetaNumberBit);
  // An empty value keeps its node; reading it is refused.
  EXPECT_EQ(hCreateEmptyData_META(meta_, cls, attribute), data);
  // hFindData_META skips the empty value, while hFindRawData_META still finds its node, of size 0.
  EXPECT_EQ(hFindData_META(meta_, cls, attribute), -1);
  EXPECT_EQ(hFindRawData_META(meta_, cls, attribute), data);
  EXPECT_EQ(lQueryDataSize_META(meta_, data), 0);
}

TEST_F(MetaTest, DroppedCacheEntriesAreReusedSoTheIndexNeverRunsOut) {
  int32_t cls = hCreateClass_META(meta_, "User", T(kPdBase));
  int32_t type = hCreateType_META(meta_, "Angle", cls, T(kPdR8));
  // 70000 rounds of building and dropping one type's entry; reuse of dropped entries keeps
  // cacheCount below 100.
  for (int i = 0; i < 70000; ++i) {
    ASSERT_NE(pGetTypeCacheMETA(meta_, type), nullptr) << i;
    DropObjectCacheMETA(meta_, type);
  }
  EXPECT_LT(meta_->cacheCount, 100);
}

TEST_F(MetaTest, DamagedBucketReferenceGivesAnErrorNotACrash) {
  int32_t item = hCreateItem_META(meta_, nullptr, T(kPdBase));
  std::string value(40, 'q');
  ASSERT_EQ(sSetNodeDataMETA(meta_, item, value.data(), 40, 0, 0), 0);
  struct Case {
    int32_t length;
    uint32_t offset;
    uint16_t bucket;
  } cases[] = {{40, 0xFFFFFF00u, 0}, {1 << 30, 0, 0}, {40, 0, 999}, {0, 0, 0}};
  for (const Case &c : cases) {
    meta_->nodes[item].value.ref = {c.length, c.offset, c.bucket};
    EXPECT_EQ(pGetNodeDataMETA(meta_, item), nullptr);
    EXPECT_EQ(LastError(), 29918);
    ClearErr_AP(ap_);
  }
}

void MetaTest::RandomEdits(int steps) {
  int32_t cls = hCreateClass_META(meta_, "User", T(kPdBase));
  // Two text attributes and one raw bytes attribute; index 1 is the bytes one.
  int32_t attrs[3] = {hCreateAttribute_META(meta_, "A", cls, T(kPdString)),
                      hCreateAttribute_META(meta_, "B", cls, T(kPdBytes)),
                      hCreateAttribute_META(meta_, "C", cls, T(kPdString))};
  std::vector<int32_t> objects;
  // Fifty items o0 to o49 of the class hold the values.
  for (int i = 0; i < 50; ++i) objects.push_back(hCreateItem_META(meta_, (std::string("o") + std::to_string(i)).c_str(), cls));
  // Maps (object, attribute) to the value that must be found; an absent key must find nothing.
  std::map<std::pair<int32_t, int32_t>, std::string> model;
  std::mt19937 random(29);
  for (int step = 0; step < steps; ++step) {
    int32_t object = objects[random() % objects.size()];
    int a = static_cast<int>(random() % 3);
    auto key = std::make_pair(object, attrs[a]);
    // op 0 to 5 sets, 6 and 7 delete, 8 empties, 9 compresses one time in ten.
    int op = static_cast<int>(random() % 10);
    if (op < 6) {
      // One value in three may reach 2999 bytes, the rest stay under 20, so short and long values
      // both occur.
      size_t n = random() % 3 == 0 ? random() % 3000 : random() % 20;
      std::string v(n, 'x');
      for (char &ch : v) ch = static_cast<char>('a' + random() % 26);
      if (a == 1) v.push_back('\x01');  // raw bytes, never empty
      // Texts are stored with their terminator (size + 1), bytes without.
      ASSERT_NE(hCreateData_META(meta_, object, attrs[a], v.c_str(), static_cast<int32_t>(v.size()) + (a == 1 ? 0 : 1)), -1);
      model[key] = v;
    } else if (op < 8) {
      int32_t data = hFindRawData_META(meta_, object, attrs[a]);
      if (data != -1) sDeleteData_META(meta_, data);
      model.erase(key);
    } else if (op == 8) {
      // Emptying keeps the node, but hFindData_META no longer finds a value, so the model drops
      // the key.
      ASSERT_NE(hCreateEmptyData_META(meta_, object, attrs[a]), -1);
      model.erase(key);
    } else if (random() % 10 == 0) {
      ASSERT_EQ(sCompress_META(meta_), 0);
    }
  }
  // A pair must have a value exactly when the model holds it; bytes are compared with their stored
  // size, texts as C strings.
  for (int32_t object : objects)
    for (int a = 0; a < 3; ++a) {
      int32_t data = hFindData_META(meta_, object, attrs[a]);
      auto it = model.find({object, attrs[a]});
      ASSERT_EQ(data != -1, it != model.end());
      if (data == -1) continue;
      if (a == 1) {
        std::string got(static_cast<char *>(pGetData_META(meta_, data)), lQueryDataSize_META(meta_, data));
        EXPECT_EQ(got, it->second);
      } else {
        EXPECT_STREQ(static_cast<char *>(pGetData_META(meta_, data)), it->second.c_str());
      }
    }
}

// Random edits of values, compared with a map model: a fixed seed and a
// bounded number of steps, so that the run ends within seconds under the
// sanitizers; ZOV_LONG_TESTS=1 also runs a four times longer one.
TEST_F(MetaTest, RandomEditsMatchAMapModel) { RandomEdits(1500); }

TEST_F(MetaTest, RandomEditsMatchAMapModelLong) {
  // Runs only when ZOV_LONG_TESTS is exactly 1; otherwise the test is skipped with the reason.
  const char *wanted = std::getenv("ZOV_LONG_TESTS");
  if (!wanted || std::string(wanted) != "1") GTEST_SKIP() << "set ZOV_LONG_TESTS=1 for the long run";
  RandomEdits(6000);
}

}  // namespace
