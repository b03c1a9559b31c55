// Stores kept as object values of other stores (object class "META"), bound
// through the program's own object-type rows only: the GUI helper library's
// table, which the program registers at process attach.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "../hash/container_fixture.h"
#include "ap/ap.h"
#include "bf/bf.h"
#include "id/id.h"
#include "meta/meta.h"
#include "meta_memory_stream.h"
#include "meta_stream_reader.h"
#include "sys/sys.h"
#include "zovutil.h"

namespace {

class MetaObjectValueTest : public ContainerTest {
protected:
  void SetUp() override {
    ContainerTest::SetUp();
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
    // Byte files, and the stores read through them, work on the shared
    // application object; the outer stores use it too, so that every record
    // lands on one error stack.
    shared_ = hCreatRef_AP(this, "MetaObjectValueTest", __FILE__, __LINE__);
    ASSERT_NE(shared_, nullptr);
    ASSERT_EQ(sRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI()), 0);
  }
  void TearDown() override {
    UnRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI());
    ClearErr_AP(shared_);
    DestroyRef_AP(shared_, this);
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, "");
    ContainerTest::TearDown();
  }

  // A store with the class "Survey", an object type of the class given and
  // the attribute "Inner" of that type.
  struct Outer {
    META *meta;
    int32_t cls, type, attribute;
  };
  Outer MakeOuter(const char *objectClass = "META") {
    Outer o{hCreat_META(shared_), -1, -1, -1};
    EXPECT_NE(o.meta, nullptr);
    if (!o.meta) return o;
    o.cls = hCreateClass_META(o.meta, "Survey", o.meta->tokens[kPdBase]);
    o.type = hCreateType_META(o.meta, "Store", o.cls, o.meta->tokens[kPdObject]);
    EXPECT_EQ(sSetDataTextMETA(o.meta, o.type, o.meta->tokens[kPdObjectClass], objectClass), 0);
    o.attribute = hCreateAttribute_META(o.meta, "Inner", o.cls, o.type);
    EXPECT_NE(o.attribute, -1);
    return o;
  }
  // A store with the class "Roads" whose attribute "Name" holds the text on
  // the class itself.
  META *MakeInner(const char *name) {
    META *meta = hCreat_META(shared_);
    EXPECT_NE(meta, nullptr);
    int32_t roads = hCreateClass_META(meta, "Roads", meta->tokens[kPdBase]);
    int32_t attribute = hCreateAttribute_META(meta, "Name", roads, meta->tokens[kPdString]);
    EXPECT_EQ(sSetString_META(meta, roads, attribute, name), 0);
    return meta;
  }
  // The "Name" of a store made by MakeInner, "" when it has none.
  static std::string NameIn(META *meta) {
    if (!meta || fTestHandle_META(meta) != 1) return "<no store>";
    int32_t roads = hFindClass_META(meta, "Roads", meta->tokens[kPdBase]);
    int32_t attribute = roads == -1 ? -1 : hFindAttribute_META(meta, "Name", roads);
    int32_t data = attribute == -1 ? -1 : hFindData_META(meta, roads, attribute);
    const void *text = data == -1 ? nullptr : pGetData_META(meta, data);
    return text ? static_cast<const char *>(text) : "";
  }
  // The values of the table held as live objects, counted by a walk.
  static int32_t LiveNodes(const META *meta) {
    int32_t live = 0;
    for (int32_t t = 0; t < meta->nodeCount; ++t)
      if (meta->nodes[t].kind == kMetaData && meta->nodes[t].flag == kMetaLiveObject) ++live;
    return live;
  }
  static std::string NameAt(META *meta, int32_t owner, int32_t attribute) {
    return NameIn(static_cast<META *>(hAccessObject_META(meta, owner, attribute)));
  }
  std::string Save(META *meta) { return SaveToBytesMETA(meta); }
  META *Load(const std::string &bytes) { return LoadFromBytesMETA(shared_, bytes); }
  // The stored bytes of a value, "" when it is not in stored form.
  static std::string StoredBytes(META *meta, int32_t data) {
    const uint8_t flag = meta->nodes[data].flag;
    if (flag != kMetaBucket && flag != kMetaBucketUtf8) return {};
    return std::string(static_cast<const char *>(pGetData_META(meta, data)),
                       static_cast<size_t>(lQueryDataSize_META(meta, data)));
  }
  int16_t TopError() {
    APTLS *block = pGetTLS_AP(shared_);
    return block && block->errorCount ? block->errors[block->errorCount - 1].number : 0;
  }

  AP *shared_ = nullptr;
};

TEST_F(MetaObjectValueTest, TheProgramsRowsBindTheSixRequiredFunctionsOfAStore) {
  int32_t rows = 0;
  for (const StaticLinkEntry *r = pObjectTypeTable_GUI(); r->name; ++r) ++rows;
  EXPECT_EQ(rows, 26);  // the store's six, the identity's seven, a selection's six and a document's seven
  for (const char *objectClass : {"META", "meta"}) {
    Outer o = MakeOuter(objectClass);
    ASSERT_NE(o.meta, nullptr);
    METACACHE *entry = pGetLoadedTypeCacheMETA(o.meta, o.attribute);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->usable) << objectClass;
    for (int32_t slot = 0; slot < kObjSlotCount; ++slot)
      EXPECT_EQ(reinterpret_cast<void (*)()>(entry->functions[slot]), pObjectFunction_META(slot))
          << objectClass << " slot " << slot;
    Destr_META(o.meta);
  }
}

// The whole life of a nested store: set, made live, edited, saved with its
// outer store (which an independent reader reads, as it does the nested
// store's own bytes), read back, copied, merged and read out again.
TEST_F(MetaObjectValueTest, ANestedStoreLivesIsEditedSavedReadBackCopiedAndMerged) {
  Outer o = MakeOuter();
  ASSERT_NE(o.meta, nullptr);
  META *inner = MakeInner("A1");
  ASSERT_EQ(sSetObject_META(o.meta, o.cls, o.attribute, inner), 0);
  Destr_META(inner);  // the outer store holds its own copy
  int32_t data = hFindData_META(o.meta, o.cls, o.attribute);
  ASSERT_NE(data, -1);
  EXPECT_EQ(o.meta->nodes[data].flag, kMetaBucket);

  auto *live = static_cast<META *>(hAccessObject_META(o.meta, o.cls, o.attribute));
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(NameIn(live), "A1");
  EXPECT_EQ(hAccessObject_META(o.meta, o.cls, o.attribute), live);  // built once
  int32_t roads = hFindClass_META(live, "Roads", live->tokens[kPdBase]);
  ASSERT_EQ(sSetString_META(live, roads, hFindAttribute_META(live, "Name", roads), "A1 bypass"), 0);

  std::string saved = Save(o.meta);
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(RunStreamReaderMETA(Path(""), saved), ExpectedStreamReadingMETA(o.meta));
  EXPECT_EQ(o.meta->nodes[data].flag, kMetaBucket);  // the save wrote the live store back

  META *back = Load(saved);
  ASSERT_NE(back, nullptr);
  int32_t survey = hFindClass_META(back, "Survey", back->tokens[kPdBase]);
  int32_t innerAttribute = hFindAttribute_META(back, "Inner", survey);
  int32_t backData = hFindData_META(back, survey, innerAttribute);
  ASSERT_NE(backData, -1);
  // The value's bytes are a store stream of their own.
  std::string nested = StoredBytes(back, backData);
  ASSERT_FALSE(nested.empty());
  META *alone = Load(nested);
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(RunStreamReaderMETA(Path(""), nested), ExpectedStreamReadingMETA(alone));
  EXPECT_EQ(NameIn(alone), "A1 bypass");
  Destr_META(alone);
  EXPECT_EQ(NameAt(back, survey, innerAttribute), "A1 bypass");

  META *copy = hCreat_META(shared_);
  ASSERT_EQ(sCopy_META(copy, back), 0);
  auto *copied = static_cast<META *>(hAccessObject_META(copy, survey, innerAttribute));
  EXPECT_EQ(NameIn(copied), "A1 bypass");
  EXPECT_NE(copied, hAccessObject_META(back, survey, innerAttribute));

  META *merged = hCreat_META(shared_);
  ASSERT_EQ(sMergeEx_META(merged, back, 1), 0);
  int32_t mergedSurvey = hFindClass_META(merged, "Survey", merged->tokens[kPdBase]);
  ASSERT_NE(mergedSurvey, -1);
  EXPECT_EQ(NameAt(merged, mergedSurvey, hFindAttribute_META(merged, "Inner", mergedSurvey)), "A1 bypass");

  META *out = hCreat_META(shared_);
  ASSERT_EQ(sGetObject_META(back, survey, innerAttribute, out), 0);
  EXPECT_EQ(NameIn(out), "A1 bypass");
  // Set over the live value: copied into the live store, whose handle stays.
  auto *backLive = static_cast<META *>(hAccessObject_META(back, survey, innerAttribute));
  META *other = MakeInner("B7");
  ASSERT_EQ(sSetObject_META(back, survey, innerAttribute, other), 0);
  EXPECT_EQ(hAccessObject_META(back, survey, innerAttribute), backLive);
  EXPECT_EQ(NameIn(backLive), "B7");
  Destr_META(other);

  for (META *m : {out, merged, copy, back, o.meta}) Destr_META(m);
}

// Every way a live value ends keeps the store's count of live objects equal
// to what its table holds: a count left too high only costs a walk, one too
// low would let a copy or merge skip writing back an edited object.
TEST_F(MetaObjectValueTest, TheLiveObjectCountFollowsEveryWayAValueEnds) {
  META *source = MakeInner("bytes");
  const std::string stored = Save(source);
  Destr_META(source);
  ASSERT_FALSE(stored.empty());
  using End = std::function<int16_t(META *, int32_t item, int32_t attribute, int32_t data)>;
  struct Case {
    const char *name;
    End end;
  } cases[] = {
      {"replaced by stored bytes",
       [&stored](META *m, int32_t item, int32_t attribute, int32_t) {
         return static_cast<int16_t>(
             hCreateData_META(m, item, attribute, stored.data(), static_cast<int32_t>(stored.size())) == -1);
       }},
      {"emptied", [](META *m, int32_t item, int32_t attribute, int32_t) { return sSetEmptyAttrib_META(m, item, attribute); }},
      {"value deleted", [](META *m, int32_t, int32_t, int32_t data) { return sDeleteData_META(m, data); }},
      {"item deleted", [](META *m, int32_t item, int32_t, int32_t) { return sDeleteItem_META(m, item); }},
      {"written back", [](META *m, int32_t, int32_t, int32_t data) { return sFlushObjectMETA(m, data); }},
      {"read as bytes",
       [](META *m, int32_t, int32_t, int32_t data) { return static_cast<int16_t>(pGetData_META(m, data) == nullptr); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Outer o = MakeOuter();
    ASSERT_NE(o.meta, nullptr);
    const int32_t first = hCreateItem_META(o.meta, "first", o.cls);
    const int32_t second = hCreateItem_META(o.meta, "second", o.cls);
    ASSERT_NE(first, -1);
    ASSERT_NE(second, -1);
    for (int32_t item : {first, second}) {
      META *inner = MakeInner("stored");
      ASSERT_EQ(sSetObject_META(o.meta, item, o.attribute, inner), 0);
      Destr_META(inner);
      auto *live = static_cast<META *>(hAccessObject_META(o.meta, item, o.attribute));
      ASSERT_NE(live, nullptr);
      int32_t roads = hFindClass_META(live, "Roads", live->tokens[kPdBase]);
      ASSERT_EQ(sSetString_META(live, roads, hFindAttribute_META(live, "Name", roads), "edited"), 0);
    }
    EXPECT_EQ(o.meta->liveObjects, 2);
    EXPECT_EQ(LiveNodes(o.meta), 2);

    ASSERT_EQ(c.end(o.meta, first, o.attribute, hFindData_META(o.meta, first, o.attribute)), 0);
    EXPECT_EQ(o.meta->liveObjects, 1);
    EXPECT_EQ(LiveNodes(o.meta), 1);

    // The one still live is written back by the merge and arrives edited.
    META *merged = hCreat_META(shared_);
    ASSERT_EQ(sMergeEx_META(merged, o.meta, 1), 0);
    EXPECT_EQ(o.meta->liveObjects, 0);
    EXPECT_EQ(LiveNodes(o.meta), 0);
    int32_t survey = hFindClass_META(merged, "Survey", merged->tokens[kPdBase]);
    ASSERT_NE(survey, -1);
    int32_t mergedSecond = hFindItem_META(merged, "second", survey);
    ASSERT_NE(mergedSecond, -1);
    EXPECT_EQ(NameAt(merged, mergedSecond, hFindAttribute_META(merged, "Inner", survey)), "edited");
    EXPECT_EQ(merged->liveObjects, 1);  // made live by the read just now
    Destr_META(merged);
    Destr_META(o.meta);
  }
}

// A store inside a store inside a store: each level is written back by the
// save of the level above it and made live again on demand after reading.
TEST_F(MetaObjectValueTest, StoresNestTwoLevelsDeep) {
  Outer top = MakeOuter();
  Outer middle = MakeOuter();
  ASSERT_NE(top.meta, nullptr);
  ASSERT_NE(middle.meta, nullptr);
  META *bottom = MakeInner("deep");
  ASSERT_EQ(sSetObject_META(middle.meta, middle.cls, middle.attribute, bottom), 0);
  ASSERT_EQ(sSetObject_META(top.meta, top.cls, top.attribute, middle.meta), 0);
  Destr_META(bottom);
  Destr_META(middle.meta);

  auto *liveMiddle = static_cast<META *>(hAccessObject_META(top.meta, top.cls, top.attribute));
  ASSERT_NE(liveMiddle, nullptr);
  auto *liveBottom = static_cast<META *>(hAccessObject_META(liveMiddle, middle.cls, middle.attribute));
  ASSERT_NE(liveBottom, nullptr);
  int32_t roads = hFindClass_META(liveBottom, "Roads", liveBottom->tokens[kPdBase]);
  ASSERT_EQ(sSetString_META(liveBottom, roads, hFindAttribute_META(liveBottom, "Name", roads), "deeper"), 0);

  META *back = Load(Save(top.meta));
  ASSERT_NE(back, nullptr);
  auto *backMiddle = static_cast<META *>(hAccessObject_META(back, top.cls, top.attribute));
  ASSERT_NE(backMiddle, nullptr);
  EXPECT_EQ(NameAt(backMiddle, middle.cls, middle.attribute), "deeper");
  Destr_META(back);
  Destr_META(top.meta);
}

// A nested store whose bytes do not read stays in stored form, with the
// reader's record, and the outer store still saves and reads back with the
// same bytes.
TEST_F(MetaObjectValueTest, ANestedStoreThatFailsToLoadStaysStoredAndIsReported) {
  std::string good;
  {
    META *inner = MakeInner("A1");
    good = Save(inner);
    Destr_META(inner);
  }
  ASSERT_GT(good.size(), 120u);
  auto patched = [&good](size_t at, char value) {
    std::string b = good;
    b[at] = value;
    return b;
  };
  struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"not a stream", std::string(40, '\x5A')},
      {"cut short", good.substr(0, good.size() / 2)},
      {"bad object header", patched(64, '\x01')},
      {"bad stream name", patched(16, 'X')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Outer o = MakeOuter();
    ASSERT_NE(o.meta, nullptr);
    int32_t data = hCreateData_META(o.meta, o.cls, o.attribute, c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    ASSERT_NE(data, -1);
    ClearErr_AP(shared_);
    EXPECT_EQ(hAccessObject_META(o.meta, o.cls, o.attribute), nullptr);
    EXPECT_NE(TopError(), 0);
    EXPECT_EQ(StoredBytes(o.meta, data), c.bytes);
    ClearErr_AP(shared_);
    META *out = hCreat_META(shared_);
    EXPECT_EQ(sGetObject_META(o.meta, o.cls, o.attribute, out), 1);
    EXPECT_NE(TopError(), 0);
    Destr_META(out);
    ClearErr_AP(shared_);

    META *back = Load(Save(o.meta));
    ASSERT_NE(back, nullptr);
    int32_t survey = hFindClass_META(back, "Survey", back->tokens[kPdBase]);
    int32_t backData = hFindData_META(back, survey, hFindAttribute_META(back, "Inner", survey));
    EXPECT_EQ(StoredBytes(back, backData), c.bytes);
    Destr_META(back);
    Destr_META(o.meta);
  }
}

// An identity kept as a value of the core schema's object type "ID": stored
// in its obfuscated form, read back with the store, shown by its display
// text, which names no secret.
TEST_F(MetaObjectValueTest, AnIdentityValueTravelsWithItsStore) {
  META *meta = hCreat_META(shared_);
  ASSERT_NE(meta, nullptr);
  QUARLEX_SCHEMA core;
  ASSERT_EQ(sQuarlex_SCHEMA(meta, &core), 0);
  const int32_t cls = hCreateClass_META(meta, "Survey", meta->tokens[kPdBase]);
  const int32_t attribute = hCreateAttribute_META(meta, "Surveyor", cls, core.ID);
  ID *id = hCreat_ID(shared_);
  ASSERT_NE(id, nullptr);
  ASSERT_EQ(sSetUserInfo_ID(id, kIdFullName, "Mary Jones"), 0);
  ASSERT_EQ(sSetUserInfo_ID(id, kIdCity, "Perth"), 0);
  ASSERT_EQ(sSetUserInfo_ID(id, kIdCountry, "Australia"), 0);
  ASSERT_EQ(sSetUserInfo_ID(id, kIdPassword, "s3cret-pass"), 0);
  ASSERT_EQ(sSetObject_META(meta, cls, attribute, id), 0);
  Destr_ID(id);
  const std::string bytes = Save(meta);
  EXPECT_EQ(bytes.find("s3cret-pass"), std::string::npos);
  Destr_META(meta);
  META *read = Load(bytes);
  ASSERT_NE(read, nullptr);
  const int32_t readCls = hFindClass_META(read, "Survey", read->tokens[kPdBase]);
  const int32_t readAttribute = hFindAttribute_META(read, "Surveyor", readCls);
  auto *live = static_cast<ID *>(hAccessObject_META(read, readCls, readAttribute));
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(fTestHandle_ID(live), 1);
  char text[1040];
  ASSERT_EQ(sGetUserInfo_ID(live, kIdPassword, text), 0);
  EXPECT_STREQ(text, "s3cret-pass");
  char shown[200];
  ASSERT_EQ(sProduceString_META(read, hFindData_META(read, readCls, readAttribute), shown, sizeof shown), 0);
  EXPECT_STREQ(shown, "Name: Mary Jones\nCity: Perth\nCountry: Australia");
  Destr_META(read);
}

}  // namespace
