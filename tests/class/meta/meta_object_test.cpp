// Objects kept as metadata values, typed attribute reads and the class-tree
// searches, with a small object class registered in the static module
// registry under the names of the store's object classes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "../hash/container_fixture.h"
#include "bf/bf.h"
#include "meta/meta.h"
#include "meta_memory_stream.h"
#include "sys/sys.h"

namespace {

// ---------------------------------------------------------------- a test object class
constexpr int32_t kTag = 0x4A424F54;    // the object's type tag
constexpr int32_t kMagic = 0x31424F54;  // first word of its stream

struct Thing {
  int32_t tag = kTag;
  int32_t value = 0;
  char text[32] = {};
  int16_t failWrite = 0;  // the write function fails while set
  int32_t activations = 0;
};

int g_alive = 0;    // things not yet destroyed
int g_created = 0;  // things made by any function
bool g_compact = false;  // while set, a thing's stream is its value alone (4 bytes)

Thing *NewThing() {
  ++g_alive;
  ++g_created;
  return new Thing;
}

void *CreateS(IBF *file) {
  if (g_compact) {
    int32_t value = 0;
    if (file->sRead(&value, sizeof value) != 0) return nullptr;
    Thing *made = NewThing();
    made->value = value;
    return made;
  }
  int32_t words[4];
  if (file->sRead(words, sizeof words) != 0 || words[0] != kMagic || words[3] < 0 || words[3] > 31) return nullptr;
  Thing t;
  t.value = words[2];
  if (words[3] > 0 && file->sRead(t.text, words[3]) != 0) return nullptr;
  Thing *made = NewThing();
  *made = t;
  return made;
}
int16_t Serial(void *object, IBF *file) {
  auto *t = static_cast<Thing *>(object);
  if (t->failWrite) return 1;
  if (g_compact) return file->sWrite(&t->value, sizeof t->value);
  int32_t length = static_cast<int32_t>(std::strlen(t->text));
  int32_t words[4] = {kMagic, 1, t->value, length};
  return file->sWrite(words, sizeof words) == 0 && (length == 0 || file->sWrite(t->text, length) == 0) ? 0 : 1;
}
void Destroy(void *object) {
  --g_alive;
  delete static_cast<Thing *>(object);
}
int16_t Copy(void *destination, void *source) {
  auto *d = static_cast<Thing *>(destination);
  auto *s = static_cast<Thing *>(source);
  d->value = s->value;
  std::memcpy(d->text, s->text, sizeof d->text);
  return 0;
}
void *Create(AP *) { return NewThing(); }
int16_t TestHandle(const void *handle) { return static_cast<const Thing *>(handle)->tag == kTag ? 1 : 0; }
int16_t Image(void *object, void *image) {
  *static_cast<int32_t *>(image) = static_cast<Thing *>(object)->value;
  return 0;
}
int16_t DisplayText(void *object, char *buffer, int32_t size) {
  std::snprintf(buffer, static_cast<size_t>(size), "thing %d", static_cast<Thing *>(object)->value);
  return 0;
}
// The context holds the status that the activation answers.
int16_t Activate(void *object, void *context) {
  ++static_cast<Thing *>(object)->activations;
  return *static_cast<int16_t *>(context);
}

template <class F>
void (*Fn(F f))() {
  return reinterpret_cast<void (*)()>(f);
}

// "IPJ" and "DOCU" get all nine functions, the polygon set ("PLY", whose
// functions carry the suffix PPLY) the six required ones, "DSEL" the six
// required ones and an activate function that its record does not list.
const StaticLinkEntry kThingTable[] = {
    {"@hCreatS_IPJ@4", Fn(&CreateS)},        {"@sSerial_IPJ@8", Fn(&Serial)},
    {"@Destr_IPJ@4", Fn(&Destroy)},          {"@sCopy_IPJ@8", Fn(&Copy)},
    {"@hCreat_IPJ@4", Fn(&Create)},          {"@fTestHandle_IPJ@4", Fn(&TestHandle)},
    {"@sGenImage_IPJ@8", Fn(&Image)},        {"@sActivate_IPJ@8", Fn(&Activate)},
    {"@sGenDisplayText_IPJ@12", Fn(&DisplayText)},
    {"@hCreatS_DOCU@4", Fn(&CreateS)},       {"@sSerial_DOCU@8", Fn(&Serial)},
    {"@Destr_DOCU@4", Fn(&Destroy)},         {"@sCopy_DOCU@8", Fn(&Copy)},
    {"@hCreat_DOCU@4", Fn(&Create)},         {"@fTestHandle_DOCU@4", Fn(&TestHandle)},
    {"@hCreatS_PPLY@4", Fn(&CreateS)},       {"@sSerial_PPLY@8", Fn(&Serial)},
    {"@Destr_PPLY@4", Fn(&Destroy)},         {"@sCopy_PPLY@8", Fn(&Copy)},
    {"@hCreat_PPLY@4", Fn(&Create)},         {"@fTestHandle_PPLY@4", Fn(&TestHandle)},
    {"@hCreatS_DSEL@4", Fn(&CreateS)},       {"@sSerial_DSEL@8", Fn(&Serial)},
    {"@Destr_DSEL@4", Fn(&Destroy)},         {"@sCopy_DSEL@8", Fn(&Copy)},
    {"@hCreat_DSEL@4", Fn(&Create)},         {"@fTestHandle_DSEL@4", Fn(&TestHandle)},
    {"@sActivate_DSEL@8", Fn(&Activate)},
    {nullptr, nullptr},
};

// Another kind of object: its first word is not the tag.
struct Other {
  int32_t tag = 0x12345678;
};

class MetaObjectTest : public ContainerTest {
protected:
  void SetUp() override {
    ContainerTest::SetUp();
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
    // Byte files work on the shared application object.
    shared_ = hCreatRef_AP(this, "MetaObjectTest", __FILE__, __LINE__);
    ASSERT_NE(shared_, nullptr);
    // The test's own application object gets the binding table that a full
    // one has, which refuses every library.
    ASSERT_EQ(sInitBinding_AP(ap_), 0);
    ASSERT_EQ(sRegisterStaticModule_SYS(nullptr, kThingTable), 0);
    g_alive = g_created = 0;
    g_compact = false;
    meta_ = hCreat_META(ap_);
    ASSERT_NE(meta_, nullptr);
    cls_ = hCreateClass_META(meta_, "Survey", T(kPdBase));
    thing_ = ObjectType("Thing", "IPJ");
    attr_ = hCreateAttribute_META(meta_, "Shape", cls_, thing_);
    ASSERT_NE(attr_, -1);
  }
  void TearDown() override {
    if (meta_) Destr_META(meta_);
    EXPECT_EQ(g_alive, 0) << "live objects leaked or destroyed twice";
    UnRegisterStaticModule_SYS(nullptr, kThingTable);
    TermBinding_AP(ap_);
    ClearErr_AP(shared_);
    DestroyRef_AP(shared_, this);
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, "");
    ContainerTest::TearDown();
  }
  int32_t T(int32_t slot) const { return meta_->tokens[slot]; }
  // An object type of the class under the survey class.
  int32_t ObjectType(const char *name, const char *objectClass) {
    int32_t type = hCreateType_META(meta_, name, cls_, T(kPdObject));
    EXPECT_NE(type, -1);
    if (objectClass) {
      EXPECT_EQ(sSetDataTextMETA(meta_, type, T(kPdObjectClass), objectClass), 0);
    }
    return type;
  }
  int32_t ErrorCount() {
    APTLS *block = pGetTLS_AP(ap_);
    return block ? block->errorCount : 0;
  }
  static Thing Make(int32_t value, const char *text) {
    Thing t;
    t.value = value;
    std::strncpy(t.text, text, sizeof t.text - 1);
    return t;
  }
  std::string Save(META *meta) { return SaveToBytesMETA(meta); }
  META *Load(const std::string &bytes) { return LoadFromBytesMETA(shared_, bytes); }
  AP *shared_ = nullptr;
  META *meta_ = nullptr;
  int32_t cls_ = -1, thing_ = -1, attr_ = -1;
};

// ---------------------------------------------------------------- binding

TEST_F(MetaObjectTest, ClassesBindThroughTheRegistryByNameWithoutRegardToCase) {
  struct Case {
    const char *objectClass;
    bool usable;
    bool activate;
  } cases[] = {
      {"IPJ", true, true},    // every slot registered
      {"docu", true, false},  // matched without regard to case; no activate registered
      {"PLY", true, false},   // functions of another suffix
      {"DSEL", true, false},  // its record lists no activate: the registered one is not bound
      {"TPAT", false, false}, // nothing registered under its names
      {"NOSUCH", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.objectClass);
    int32_t type = ObjectType((std::string("T_") + c.objectClass).c_str(), c.objectClass);
    int32_t before = ErrorCount();
    METACACHE *e = pGetLoadedTypeCacheMETA(meta_, type);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(ErrorCount(), before);  // binding failures record nothing
    EXPECT_EQ(e->resolved, 1);
    EXPECT_EQ(e->usable, c.usable ? 1 : 0);
    EXPECT_EQ(e->functions[kObjActivate] != nullptr, c.activate);
    for (intptr_t b : e->bindings) EXPECT_EQ(b, -1);  // nothing bound from a library
  }
}

TEST_F(MetaObjectTest, OldStyleTextsAreLookupKeysAndNeverLoadAnything) {
  ASSERT_EQ(sSupportOldObjectsMETA(meta_, thing_, "ipj"), 0);
  int32_t d = hFindData_META(meta_, thing_, T(kPdCreateSFunc));
  ASSERT_NE(d, -1);
  EXPECT_STREQ(static_cast<const char *>(pGetData_META(meta_, d)), "zovcore.dll:@hCreatS_IPJ@4");
  d = hFindData_META(meta_, thing_, T(kPdSerialFunc));
  ASSERT_NE(d, -1);
  EXPECT_STREQ(static_cast<const char *>(pGetData_META(meta_, d)), "zovcore.dll:@sSerial_IPJ@8");
  int32_t pl = ObjectType("Lines", nullptr);
  ASSERT_EQ(sSupportOldObjectsMETA(meta_, pl, "PLY"), 0);
  EXPECT_STREQ(static_cast<const char *>(pGetData_META(meta_, hFindData_META(meta_, pl, T(kPdCreateSFunc)))),
               "zovcore.dll:@hCreatS_PPLY@4");

  // A type known only by its old-style text: the class comes from the
  // function name, the library part is never used.
  struct Case {
    const char *text;
    bool usable;
  } cases[] = {
      {"/tmp/payload.so:@hCreatS_IPJ@4", true},
      {"evil.dll:@hCreatS_EVIL@4", false},
      {"evil.dll:hCreatS_NOAT", false},
      {"", false},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    int32_t type = ObjectType(("Old" + std::to_string(n++)).c_str(), nullptr);
    ASSERT_EQ(sSetDataTextMETA(meta_, type, T(kPdCreateSFunc), c.text), 0);
    int32_t attribute = hCreateAttribute_META(meta_, ("OldAttr" + std::to_string(n)).c_str(), cls_, type);
    int32_t before = ErrorCount();
    METACACHE *e = pGetLoadedTypeCacheMETA(meta_, attribute);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->usable, c.usable ? 1 : 0);
    EXPECT_EQ(ErrorCount(), before);
    Thing t = Make(1, "x");
    if (!c.usable) {
      // Used, the type is refused with its own error, never with a
      // library-loading one.
      EXPECT_EQ(sSetObject_META(meta_, cls_, attribute, &t), 1);
      EXPECT_EQ(LastError(), 29903);
      EXPECT_EQ(LastParm("%1"), "OldAttr" + std::to_string(n));
      EXPECT_EQ(LastMessage(), " The \"OldAttr" + std::to_string(n) + "\" attribute of type \"Old" +
                                   std::to_string(n - 1) + "\" is not an object.");
      EXPECT_EQ(ErrorCount(), before + 1);
      EXPECT_EQ(hAccessObject_META(meta_, cls_, attribute), nullptr);
      EXPECT_EQ(sGetObject_META(meta_, cls_, attribute, &t), 1);
      EXPECT_EQ(LastError(), 29903);
    } else {
      EXPECT_EQ(sSetObject_META(meta_, cls_, attribute, &t), 0);
    }
  }
}

// ---------------------------------------------------------------- values

TEST_F(MetaObjectTest, ObjectValuesAreStoredLoadedOnDemandAndCopiedOut) {
  // No value: access answers null quietly, a copy records 29919.
  int32_t before = ErrorCount();
  EXPECT_EQ(hAccessObject_META(meta_, cls_, attr_), nullptr);
  EXPECT_EQ(ErrorCount(), before);
  Thing out;
  EXPECT_EQ(sGetObject_META(meta_, cls_, attr_, &out), 1);
  EXPECT_EQ(LastError(), 29919);
  EXPECT_EQ(LastParm("%1"), "Shape");

  Thing mine = Make(42, "road network");
  ASSERT_EQ(sSetObject_META(meta_, cls_, attr_, &mine), 0);
  int32_t d = hFindData_META(meta_, cls_, attr_);
  ASSERT_NE(d, -1);
  EXPECT_EQ(meta_->nodes[d].flag, kMetaBucket);  // stored form, no object built yet
  EXPECT_EQ(g_created, 0);
  mine.value = 7;  // the caller keeps its own object

  auto *live = static_cast<Thing *>(hAccessObject_META(meta_, cls_, attr_));
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(meta_->nodes[d].flag, kMetaLiveObject);
  EXPECT_EQ(live->value, 42);
  EXPECT_STREQ(live->text, "road network");
  EXPECT_EQ(hAccessObject_META(meta_, cls_, attr_), live);  // built once
  EXPECT_EQ(g_created, 1);
  ASSERT_EQ(sGetObject_META(meta_, cls_, attr_, &out), 0);
  EXPECT_EQ(out.value, 42);
  EXPECT_EQ(meta_->nodes[d].flag, kMetaLiveObject);

  // Over a live value the caller's object is copied into the live one.
  ASSERT_EQ(sSetObject_META(meta_, cls_, attr_, &mine), 0);
  EXPECT_EQ(hAccessObject_META(meta_, cls_, attr_), live);
  EXPECT_EQ(live->value, 7);

  // Another kind of object is refused and changes nothing.
  Other other;
  EXPECT_EQ(sSetObject_META(meta_, cls_, attr_, &other), 1);
  EXPECT_EQ(LastError(), 29917);
  EXPECT_EQ(LastParm("%1"), "Shape");
  EXPECT_EQ(LastParm("%2"), "Thing");
  EXPECT_EQ(LastMessage(), " The object being set for attribute \"Shape\" is not a \"Thing\" object. ");
  EXPECT_EQ(live->value, 7);

  // Its size flushes it: stored again, the live object gone.
  EXPECT_EQ(lQueryDataSize_META(meta_, d), 16 + 12);
  EXPECT_EQ(meta_->nodes[d].flag, kMetaBucket);
  EXPECT_EQ(g_alive, 0);
  live = static_cast<Thing *>(hAccessObject_META(meta_, cls_, attr_));
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->value, 7);
  EXPECT_EQ(g_created, 2);

  // Over a stored value, bytes are stored: the next access builds anew.
  ASSERT_EQ(sFlushObjects_META(meta_), 0);
  mine.value = 9;
  ASSERT_EQ(sSetObject_META(meta_, cls_, attr_, &mine), 0);
  EXPECT_EQ(static_cast<Thing *>(hAccessObject_META(meta_, cls_, attr_))->value, 9);
  EXPECT_EQ(g_created, 3);

  // Overwriting or emptying a live value destroys its object.
  ASSERT_EQ(g_alive, 1);
  ASSERT_NE(hCreateEmptyData_META(meta_, cls_, attr_), -1);
  EXPECT_EQ(g_alive, 0);
}

// The text of an object value is its class's display text, from the live
// object built from the stored bytes when needed; a class without that
// function has no text.
TEST_F(MetaObjectTest, ObjectValueTextComesFromTheDisplayTextFunction) {
  Thing mine = Make(42, "road network");
  ASSERT_EQ(sSetObject_META(meta_, cls_, attr_, &mine), 0);
  int32_t d = hFindData_META(meta_, cls_, attr_);
  ASSERT_EQ(meta_->nodes[d].flag, kMetaBucket);
  char text[32];
  ASSERT_EQ(sProduceString_META(meta_, d, text, sizeof text), 0);
  EXPECT_STREQ(text, "thing 42");
  EXPECT_EQ(meta_->nodes[d].flag, kMetaLiveObject);

  int32_t polygons = ObjectType("Polygons", "PLY");
  int32_t outline = hCreateAttribute_META(meta_, "Outline", cls_, polygons);
  ASSERT_EQ(sSetObject_META(meta_, cls_, outline, &mine), 0);
  int32_t p = hFindData_META(meta_, cls_, outline);
  EXPECT_EQ(sProduceString_META(meta_, p, text, sizeof text), 1);
  EXPECT_STREQ(text, "");
}

// A whole-store copy and a merge write live objects back first and carry
// the object's current state.
TEST_F(MetaObjectTest, CopiesAndMergesCarryLiveObjectsInTheirCurrentState) {
  Thing mine = Make(5, "canal");
  ASSERT_EQ(sSetObject_META(meta_, cls_, attr_, &mine), 0);
  auto *live = static_cast<Thing *>(hAccessObject_META(meta_, cls_, attr_));
  ASSERT_NE(live, nullptr);
  live->value = 77;

  META *copy = hCreat_META(ap_);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(sCopy_META(copy, meta_), 0);
  auto *copied = static_cast<Thing *>(hAccessObject_META(copy, cls_, attr_));
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->value, 77);

  live = static_cast<Thing *>(hAccessObject_META(meta_, cls_, attr_));
  live->value = 78;
  META *merged = hCreat_META(ap_);
  ASSERT_NE(merged, nullptr);
  ASSERT_EQ(sMergeEx_META(merged, meta_, 1), 0);
  int32_t survey = hFindClass_META(merged, "Survey", merged->tokens[kPdBase]);
  ASSERT_NE(survey, -1);
  int32_t shape = hFindAttribute_META(merged, "Shape", survey);
  ASSERT_NE(shape, -1);
  auto *mergedThing = static_cast<Thing *>(hAccessObject_META(merged, survey, shape));
  ASSERT_NE(mergedThing, nullptr);
  EXPECT_EQ(mergedThing->value, 78);
  Destr_META(merged);
  Destr_META(copy);
}

TEST_F(MetaObjectTest, ObjectValuesSurviveASaveAndComeBackFromTheStream) {
  int32_t item = hCreateItem_META(meta_, "Plan", cls_);
  int32_t docType = ObjectType("Document", "docu");
  int32_t docAttr = hCreateAttribute_META(meta_, "Sheet", cls_, docType);
  Thing a = Make(1, "first"), b = Make(2, "second, a longer text");
  ASSERT_EQ(sSetObject_META(meta_, cls_, attr_, &a), 0);
  ASSERT_EQ(sSetObject_META(meta_, item, docAttr, &b), 0);
  auto *live = static_cast<Thing *>(hAccessObject_META(meta_, item, docAttr));
  ASSERT_NE(live, nullptr);
  live->value = 1234;  // a change made to the live object
  ASSERT_NE(hAccessObject_META(meta_, cls_, attr_), nullptr);
  EXPECT_EQ(g_alive, 2);

  std::string bytes = Save(meta_);
  ASSERT_FALSE(bytes.empty());
  // Saving flushed both: the store holds bytes and no live object.
  EXPECT_EQ(g_alive, 0);
  EXPECT_EQ(meta_->nodes[hFindData_META(meta_, item, docAttr)].flag, kMetaBucket);

  META *back = Load(bytes);
  ASSERT_NE(back, nullptr);
  int32_t cls = hFindClass_META(back, "survey", back->tokens[kPdBase]);
  int32_t attr = hFindAttribute_META(back, "Shape", cls);
  int32_t sheet = hFindAttribute_META(back, "Sheet", cls);
  int32_t plan = hFindItem_META(back, "Plan", cls);
  ASSERT_NE(plan, -1);
  auto *readBack = static_cast<Thing *>(hAccessObject_META(back, plan, sheet));
  ASSERT_NE(readBack, nullptr);
  EXPECT_EQ(readBack->value, 1234);
  EXPECT_STREQ(readBack->text, "second, a longer text");
  Thing out;
  ASSERT_EQ(sGetObject_META(back, cls, attr, &out), 0);
  EXPECT_STREQ(out.text, "first");
  // The same store written again from its live values reads the same.
  std::string again = Save(back);
  EXPECT_EQ(g_alive, 0);
  Destr_META(back);
  META *third = Load(again);
  ASSERT_NE(third, nullptr);
  cls = hFindClass_META(third, "Survey", third->tokens[kPdBase]);
  plan = hFindItem_META(third, "Plan", cls);
  readBack = static_cast<Thing *>(hAccessObject_META(third, plan, hFindAttribute_META(third, "Sheet", cls)));
  ASSERT_NE(readBack, nullptr);
  EXPECT_EQ(readBack->value, 1234);
  Destr_META(third);
}

// A class whose stream is only a few bytes has its values kept inline in
// the node; they load, flush, save and load again like longer ones.
TEST_F(MetaObjectTest, ObjectValuesShortEnoughToBeKeptInlineLoad) {
  g_compact = true;
  Thing mine = Make(-123456, "");
  ASSERT_EQ(sSetObject_META(meta_, cls_, attr_, &mine), 0);
  int32_t d = hFindData_META(meta_, cls_, attr_);
  ASSERT_NE(d, -1);
  EXPECT_EQ(meta_->nodes[d].flag, 4);  // kept inline: the flag is its length
  EXPECT_EQ(lQueryDataSize_META(meta_, d), 4);
  auto *live = static_cast<Thing *>(hAccessObject_META(meta_, cls_, attr_));
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->value, -123456);
  EXPECT_EQ(meta_->nodes[d].flag, kMetaLiveObject);
  live->value = 77;

  META *back = Load(Save(meta_));  // the save flushes it inline again
  EXPECT_EQ(g_alive, 0);
  ASSERT_NE(back, nullptr);
  int32_t cls = hFindClass_META(back, "Survey", back->tokens[kPdBase]);
  Thing out;
  ASSERT_EQ(sGetObject_META(back, cls, hFindAttribute_META(back, "Shape", cls), &out), 0);
  EXPECT_EQ(out.value, 77);
  Destr_META(back);
}

TEST_F(MetaObjectTest, FailedLoadsAndFlushesKeepTheValueAsItWas) {
  // Bytes that the class cannot read: the value stays stored.
  std::string junk(40, '\x11');
  int32_t d = hCreateData_META(meta_, cls_, attr_, junk.data(), static_cast<int32_t>(junk.size()));
  ASSERT_NE(d, -1);
  EXPECT_EQ(hAccessObject_META(meta_, cls_, attr_), nullptr);
  EXPECT_EQ(meta_->nodes[d].flag, kMetaBucket);
  EXPECT_EQ(lQueryDataSize_META(meta_, d), 40);

  // A value whose own bytes end before what it claims: the reader sees
  // only them, never the neighbouring value in the bucket.
  int32_t claim[4] = {kMagic, 1, 3, 31};
  std::string shortValue(reinterpret_cast<const char *>(claim), sizeof claim);
  shortValue += "abcde";
  int32_t neighbour = hCreateAttribute_META(meta_, "Neighbour", cls_, T(kPdBytes));
  ASSERT_NE(hCreateData_META(meta_, cls_, attr_, shortValue.data(), static_cast<int32_t>(shortValue.size())), -1);
  std::string next(64, 'n');
  ASSERT_NE(hCreateData_META(meta_, cls_, neighbour, next.data(), static_cast<int32_t>(next.size())), -1);
  EXPECT_EQ(hAccessObject_META(meta_, cls_, attr_), nullptr);
  EXPECT_EQ(meta_->nodes[d].flag, kMetaBucket);
  EXPECT_EQ(g_created, 0);

  // A value short enough to be kept inline that the class cannot read
  // stays as it was.
  ASSERT_NE(hCreateData_META(meta_, cls_, attr_, "short", 5), -1);
  EXPECT_EQ(hAccessObject_META(meta_, cls_, attr_), nullptr);
  EXPECT_EQ(lQueryDataSize_META(meta_, d), 5);
  EXPECT_EQ(std::memcmp(pGetData_META(meta_, d), "short", 5), 0);

  // A live object whose write fails stays live and the save fails.
  Thing t = Make(5, "kept");
  ASSERT_EQ(sSetObject_META(meta_, cls_, attr_, &t), 0);
  auto *live = static_cast<Thing *>(hAccessObject_META(meta_, cls_, attr_));
  ASSERT_NE(live, nullptr);
  live->failWrite = 1;
  IBF *file = IBF::ipCreateMP(nullptr, kWriteNew_BF);
  ASSERT_NE(file, nullptr);
  file->SetCloseMode(1);
  EXPECT_EQ(sSerial_META(meta_, file), 1);
  EXPECT_EQ(file->xTell(), 0);
  file->Destroy();
  EXPECT_EQ(lQueryDataSize_META(meta_, d), 0);
  EXPECT_EQ(pGetData_META(meta_, d), nullptr);
  EXPECT_EQ(meta_->nodes[d].flag, kMetaLiveObject);
  EXPECT_EQ(hAccessObject_META(meta_, cls_, attr_), live);
  live->failWrite = 0;
  EXPECT_FALSE(Save(meta_).empty());
}

TEST_F(MetaObjectTest, DrawingAndActivatingGoThroughTheObjectType) {
  Thing t = Make(77, "drawn");
  ASSERT_EQ(sSetObject_META(meta_, cls_, attr_, &t), 0);
  int32_t d = hFindData_META(meta_, cls_, attr_);
  int32_t image = 0;
  ASSERT_EQ(sLoadDataImage_META(meta_, d, &image), 0);
  EXPECT_EQ(image, 77);
  int16_t answer = 0;
  EXPECT_EQ(sActivateData_META(meta_, d, &answer), 0);
  EXPECT_EQ(static_cast<Thing *>(hAccessObject_META(meta_, cls_, attr_))->activations, 1);

  // A new value is made for an activation and kept when it succeeds; a
  // failed activation removes it again.
  int32_t other = hCreateAttribute_META(meta_, "Outline", cls_, thing_);
  int32_t item = hCreateItem_META(meta_, "Parcel", cls_);
  ASSERT_EQ(sActivateAttribute_META(meta_, item, other, &answer), 0);
  int32_t made = hFindData_META(meta_, item, other);
  ASSERT_NE(made, -1);
  EXPECT_EQ(static_cast<Thing *>(hAccessObject_META(meta_, item, other))->activations, 1);
  answer = 1;
  int32_t second = hCreateItem_META(meta_, "Parcel 2", cls_);
  EXPECT_EQ(sActivateAttribute_META(meta_, second, other, &answer), 1);
  EXPECT_EQ(hFindRawData_META(meta_, second, other), -1);

  // A type without an activate function: nothing happens, no value made.
  int32_t docAttr = hCreateAttribute_META(meta_, "Sheet", cls_, ObjectType("Document", "DOCU"));
  EXPECT_EQ(sActivateAttribute_META(meta_, item, docAttr, &answer), 0);
  EXPECT_EQ(hFindRawData_META(meta_, item, docAttr), -1);
  // An unusable type draws nothing and succeeds.
  int32_t rawAttr = hCreateAttribute_META(meta_, "Raw", cls_, ObjectType("Pattern", "TPAT"));
  int32_t raw = hCreateData_META(meta_, item, rawAttr, "0123456789abcdef", 16);
  image = -1;
  EXPECT_EQ(sLoadDataImage_META(meta_, raw, &image), 0);
  EXPECT_EQ(image, -1);
}

// ---------------------------------------------------------------- user values and class trees

TEST_F(MetaObjectTest, UserValuesAndTextOfClassTrees) {
  int32_t name = hCreateAttribute_META(meta_, "Name", cls_, T(kPdString));
  int32_t hidden = hCreateAttribute_META(meta_, "Hidden", cls_, T(kPdI4));
  int32_t zero = 0;
  ASSERT_EQ(sSetAttribValue_META(meta_, hidden, T(kPdVisible), T(kPdBool), &zero), 0);
  int32_t sub = hCreateClass_META(meta_, "Sub", cls_);
  EXPECT_EQ(bHasDataValuesMETA(meta_, cls_, 1), 0);
  // Predefined, invisible and empty values of the node do not count.
  ASSERT_EQ(sSetDataTextMETA(meta_, sub, T(kPdClassDescription), "about"), 0);
  int32_t seven = 7;
  ASSERT_NE(hCreateData_META(meta_, sub, hidden, &seven, 4), -1);
  ASSERT_NE(hCreateEmptyData_META(meta_, sub, name), -1);
  EXPECT_EQ(bHasDataValuesMETA(meta_, sub, 0), 0);
  EXPECT_EQ(bHasDataValuesMETA(meta_, cls_, 1), 0);
  // An empty value on an item does.
  int32_t item = hCreateItem_META(meta_, "i", sub);
  ASSERT_NE(hCreateEmptyData_META(meta_, item, name), -1);
  EXPECT_EQ(bHasDataValuesMETA(meta_, sub, 0), 0);
  EXPECT_EQ(bHasDataValuesMETA(meta_, cls_, 1), 1);

  // Text beyond the schema: an enumeration class is skipped, an item is not.
  int32_t outer = hCreateClass_META(meta_, "Outer", T(kPdBase));
  ASSERT_EQ(sSetDataTextMETA(meta_, outer, T(kPdClassDescription), "schema only"), 0);
  int32_t colour = hCreateEnum_META(meta_, "Colour", outer, T(kPdEnum));
  ASSERT_NE(colour, -1);
  ASSERT_EQ(sAddEnumValue_META(meta_, colour, "Red", 1), 0);
  EXPECT_EQ(bHasTextMETA(meta_, outer), 0);
  hCreateItem_META(meta_, "x", outer);
  EXPECT_EQ(bHasTextMETA(meta_, outer), 1);
}

TEST_F(MetaObjectTest, BestRootClassFollowsTheOnlyBranchThatHoldsValues) {
  // Base - A - B - C (value)
  //          |   ` D (value, added later)
  //          ` E (schema only)
  int32_t a = hCreateClass_META(meta_, "A", T(kPdBase));
  int32_t b = hCreateClass_META(meta_, "B", a);
  int32_t c = hCreateClass_META(meta_, "C", b);
  int32_t d = hCreateClass_META(meta_, "D", b);
  int32_t e = hCreateClass_META(meta_, "E", a);
  int32_t note = hCreateAttribute_META(meta_, "Note", a, T(kPdString));
  ASSERT_EQ(sSetDataTextMETA(meta_, e, T(kPdClassDescription), "described"), 0);
  EXPECT_EQ(hFindSubClassMETA(meta_, a), -1);
  EXPECT_EQ(hFindBestRootClass_META(meta_, a), a);  // nothing anywhere: stays

  ASSERT_EQ(sSetDataTextMETA(meta_, c, note, "in C"), 0);
  EXPECT_EQ(hFindSubClassMETA(meta_, a), b);
  EXPECT_EQ(hFindBestRootClass_META(meta_, a), c);

  ASSERT_EQ(sSetDataTextMETA(meta_, d, note, "in D"), 0);
  EXPECT_EQ(hFindSubClassMETA(meta_, b), -1);
  EXPECT_EQ(hFindBestRootClass_META(meta_, a), b);

  // A class with a value of its own is where the content starts.
  ASSERT_EQ(sSetDataTextMETA(meta_, a, note, "in A"), 0);
  EXPECT_EQ(hFindBestRootClass_META(meta_, a), a);
}

// ---------------------------------------------------------------- typed reads

TEST_F(MetaObjectTest, TypedReadsCheckTypeAndSize) {
  int32_t count = hCreateAttribute_META(meta_, "Count", cls_, T(kPdI4));
  int32_t title = hCreateAttribute_META(meta_, "Title", cls_, T(kPdString));
  int32_t five = 5;
  ASSERT_NE(hCreateData_META(meta_, cls_, count, &five, 4), -1);
  double r = -1;
  EXPECT_EQ(sGetAttribValue_META(meta_, cls_, count, T(kPdR8), &r), 1);
  EXPECT_EQ(LastError(), 29901);
  EXPECT_EQ(LastParm("%1"), "R8");
  EXPECT_EQ(LastParm("%2"), "Count");
  EXPECT_EQ(LastParm("%3"), "I4");
  EXPECT_EQ(r, -1);
  int32_t got = 0;
  ASSERT_EQ(sGetAttribValue_META(meta_, cls_, count, T(kPdI4), &got), 0);
  EXPECT_EQ(got, 5);

  // Empty, and a value of another size than the type's: no value of it.
  int32_t item = hCreateItem_META(meta_, "i", cls_);
  ASSERT_NE(hCreateEmptyData_META(meta_, item, count), -1);
  EXPECT_EQ(sGetAttribValue_META(meta_, item, count, T(kPdI4), &got), 1);
  EXPECT_EQ(LastError(), 29919);
  ASSERT_NE(hCreateData_META(meta_, item, count, "ab", 2), -1);
  got = -1;
  EXPECT_EQ(sGetAttribValue_META(meta_, item, count, T(kPdI4), &got), 1);
  EXPECT_EQ(LastError(), 29919);
  EXPECT_EQ(got, -1);
  // A stored fixed size that does not fit the numeric type is damage.
  int32_t wide = hCreateType_META(meta_, "Wide", cls_, T(kPdI4));
  int32_t sixtyFour = 64;
  ASSERT_NE(hCreateData_META(meta_, wide, T(kPdFixedSize), &sixtyFour, 4), -1);
  int32_t wideAttr = hCreateAttribute_META(meta_, "WideValue", cls_, wide);
  EXPECT_EQ(sGetAttribValue_META(meta_, cls_, wideAttr, wide, &got), 1);
  EXPECT_EQ(LastError(), 29918);

  // Texts: cut to the buffer and always terminated.
  ASSERT_EQ(sSetDataTextMETA(meta_, cls_, title, "abcdefghij"), 0);
  char small[4];
  ASSERT_EQ(sGetAttribString_META(meta_, cls_, title, small, sizeof small), 0);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(sGetAttribString_META(meta_, item, title, small, sizeof small), 1);
  EXPECT_EQ(LastError(), 29919);
  char *copy = pcGetDataString_META(meta_, hFindData_META(meta_, cls_, title));
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "abcdefghij");
  Free_MP(meta_->pool, copy);
  EXPECT_EQ(pcGetDataString_META(meta_, hFindData_META(meta_, cls_, count)), nullptr);
  EXPECT_EQ(LastError(), 29900);
  EXPECT_EQ(LastParm("%1"), "I4");
}

TEST_F(MetaObjectTest, TextCopyOfAnAnsiStoreHoldsTheWholeUtf8Text) {
  META *ansi = hCreatEx_META(ap_, 1);
  ASSERT_NE(ansi, nullptr);
  int32_t cls = hCreateClass_META(ansi, "C", ansi->tokens[kPdBase]);
  int32_t name = hCreateAttribute_META(ansi, "Name", cls, ansi->tokens[kPdString]);
  const char *text = "M\xc3\xbcller und S\xc3\xb6hne";  // longer in UTF-8 than stored
  ASSERT_EQ(sSetDataTextMETA(ansi, cls, name, text), 0);
  int32_t d = hFindData_META(ansi, cls, name);
  ASSERT_LT(lQueryDataSize_META(ansi, d), static_cast<int32_t>(std::strlen(text)) + 1);
  char *copy = pcGetDataString_META(ansi, d);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, text);
  Free_MP(ansi->pool, copy);
  Destr_META(ansi);
}

}  // namespace
