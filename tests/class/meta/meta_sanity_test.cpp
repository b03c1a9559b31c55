// The structural check of a store's node table: each kind of damage is made
// by hand in a sound store and counted as the walks meet it.
#include <gtest/gtest.h>

#include <functional>

#include "meta/meta.h"
#include "ap/ap.h"
#include "meta_fixture.h"
#include "meta_memory_stream.h"

namespace {

class MetaSanityTest : public MetaStoreTest {
protected:
  void SetUp() override {
    MetaStoreTest::SetUp();
    Build();
  }
  // A class with an attribute and an item, and values on both.
  void Build() {
    cls_ = hCreateClass_META(meta_, "Roads", T(kPdBase));
    attribute_ = hCreateAttribute_META(meta_, "Name", cls_, T(kPdString));
    item_ = hCreateItem_META(meta_, "A1", cls_);
    ASSERT_EQ(sSetString_META(meta_, item_, attribute_, "Autobahn"), 0);
    ASSERT_EQ(sSetString_META(meta_, cls_, attribute_, "roads"), 0);
  }
  METANODE &N(int32_t token) { return meta_->nodes[token]; }
  int32_t cls_ = -1, attribute_ = -1, item_ = -1;
};

TEST_F(MetaSanityTest, SoundStoresHaveNoFault) {
  META *fresh = hCreat_META(ap_);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(lCheckSanity_META(fresh), 0);
  Destr_META(fresh);
  EXPECT_EQ(lCheckSanity_META(meta_), 0);
  // Schemas, enumerations, deletions and freed nodes on the free list.
  QUARLEX_SCHEMA core;
  DATA_SCHEMA data;
  ASSERT_EQ(sQuarlex_SCHEMA(meta_, &core), 0);
  ASSERT_EQ(sData_SCHEMA(meta_, &data), 0);
  int32_t colour = hCreateEnum_META(meta_, "Colour", cls_, T(kPdU4));
  ASSERT_EQ(sAddEnumValue_META(meta_, colour, "Red", 1), 0);
  ASSERT_EQ(sDeleteItem_META(meta_, item_), 0);
  ASSERT_EQ(sDeleteClass_META(meta_, data.tokens[1]), 0);
  EXPECT_EQ(lCheckSanity_META(meta_), 0);
  EXPECT_EQ(meta_->sanityFaults, 0);
}

// Stores read back from both stream versions are as sound as those written.
TEST_F(MetaSanityTest, StoresReadFromTheirStreamsHaveNoFault) {
  for (int32_t mode : {0, 2}) {
    SCOPED_TRACE(mode);
    AP *shared = hCreatRef_AP(this, "MetaSanityTest", __FILE__, __LINE__);
    META *store = hCreatEx_META(shared, mode);
    ASSERT_NE(store, nullptr);
    int32_t cls = hCreateClass_META(store, "Roads", store->tokens[kPdBase]);
    int32_t name = hCreateAttribute_META(store, "Name", cls, store->tokens[kPdString]);
    int32_t width = hCreateAttribute_META(store, "Width", cls, store->tokens[kPdR8]);
    int32_t item = hCreateItem_META(store, "A1", cls);
    ASSERT_EQ(sSetString_META(store, item, name, "Ring"), 0);
    ASSERT_EQ(sSetString_META(store, item, width, "12.5"), 0);
    ASSERT_EQ(sSetString_META(store, cls, name, "roads"), 0);
    EXPECT_EQ(lCheckSanity_META(store), 0);
    META *back = LoadFromBytesMETA(shared, SaveToBytesMETA(store));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(lCheckSanity_META(back), 0);
    // Items under items: one fault for the sanity check, none for the
    // reader's check, which walks them; such a store reads.
    int32_t inner = hCreateItem_META(store, "lane", item);
    ASSERT_EQ(sSetString_META(store, inner, name, "left"), 0);
    EXPECT_EQ(lCheckSanity_META(store), 1);
    EXPECT_EQ(lCheckStructureMETA(store, 1), 0);
    META *nested = LoadFromBytesMETA(shared, SaveToBytesMETA(store));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(lCheckStructureMETA(nested, 1), 0);
    Destr_META(nested);
    // A table whose class list no longer reaches its attributes is refused.
    store->nodes[cls].child = -1;
    ClearErr_AP(shared);
    EXPECT_EQ(LoadFromBytesMETA(shared, SaveToBytesMETA(store)), nullptr);
    APTLS *errors = pGetTLS_AP(shared);
    ASSERT_TRUE(errors && errors->errorCount > 0);
    EXPECT_EQ(errors->errors[errors->errorCount - 1].number, 29918);
    Destr_META(back);
    Destr_META(store);
    ClearErr_AP(shared);
    DestroyRef_AP(shared, this);
  }
}

TEST_F(MetaSanityTest, EachDamageCountsAsTheWalksMeetIt) {
  struct Case {
    const char *name;
    std::function<void()> damage;
    int32_t faults;
  } cases[] = {
      // The class's value list also reaches the item's value: the walk of
      // the class's list stops there, the node being someone else's.
      {"value in two lists",
       [&] {
         int32_t value = hFindData_META(meta_, item_, attribute_);
         int32_t other = hCreateItem_META(meta_, "A2", cls_);
         N(other).data = value;
       },
       1},
      {"nodes reached by no list",
       [&] {
         for (int i = 0; i < 3; ++i) {
           int32_t t = hAddNodeMETA(meta_);
           N(t).kind = kMetaClass;
           N(t).parent = cls_;
         }
       },
       1},
      {"item under an item",
       [&] {
         int32_t inner = hCreateItem_META(meta_, "inner", item_);
         ASSERT_EQ(sSetString_META(meta_, inner, attribute_, "x"), 0);
       },
       1},
      // The free-list walk ends at the dirty node, so the free nodes after it
      // stay unmarked and the final scan finds them.
      {"free node with a leftover link",
       [&] {
         int32_t a = hAddNodeMETA(meta_), b = hAddNodeMETA(meta_);
         DelNodeMETA(meta_, a);
         DelNodeMETA(meta_, b);
         N(b).parent = cls_;
       },
       2},
      {"free node with a cache slot", [&] { N(meta_->freeHead).cache = 3; }, 2},
      // The value's walk stops at it and it stays unmarked: the final scan
      // counts it as well.
      {"value of a freed attribute",
       [&] {
         int32_t gone = hCreateAttribute_META(meta_, "Gone", cls_, T(kPdString));
         ASSERT_EQ(sSetString_META(meta_, item_, gone, "lost"), 0);
         // Out of the class's and the type's lists, then freed.
         int32_t value = hFindData_META(meta_, item_, gone);
         ASSERT_EQ(N(cls_).child, gone);
         N(cls_).child = N(gone).next;
         ASSERT_EQ(N(T(kPdString)).child, gone);
         N(T(kPdString)).child = N(gone).nextRef;
         --meta_->counts[kMetaAttrib - kMetaClass];
         N(gone).child = -1;
         DelNodeMETA(meta_, gone);
         ASSERT_EQ(N(value).ref, gone);
       },
       2},
      // A class's list that breaks is met by the marking and the value pass;
      // what hangs below it stays unmarked, and its attribute is met again
      // unmarked by the type walk.
      {"child whose parent link is another class",
       [&] {
         int32_t other = hCreateClass_META(meta_, "Rivers", T(kPdBase));
         N(attribute_).parent = other;
       },
       4},
      {"list leaving the table", [&] { N(item_).next = meta_->nodeCount + 5; }, 4},
      {"list running in a circle", [&] { N(N(cls_).child).next = N(cls_).child; }, 4},
      {"attribute whose type link is damaged", [&] { N(T(kPdString)).child = item_; }, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Destr_META(meta_);
    meta_ = hCreat_META(ap_);
    ASSERT_NE(meta_, nullptr);
    Build();
    ASSERT_EQ(lCheckSanity_META(meta_), 0);
    c.damage();
    EXPECT_EQ(lCheckSanity_META(meta_), c.faults);
    EXPECT_EQ(meta_->sanityFaults, c.faults);
  }
}

}  // namespace
