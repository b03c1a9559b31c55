// Look-ups by name against a plain walk of the child list: whatever changed
// the store (nodes made, deleted, renamed, items under items, merges, whole
// copies over it, a save and load, change sessions), every look-up answers
// the first node of its kind in list order whose name matches with ASCII
// letters folded, as the walk does.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "meta/meta.h"
#include "meta/meta_seam.h"
#include "meta/smeta.h"
#include "sys/sys.h"
#include "../hash/container_fixture.h"
#include "meta_memory_stream.h"

namespace {

// Names with case variants of each other, duplicates of one another once
// folded, bytes above ASCII (never folded), names on either side of the
// seven bytes an index entry holds whole, and names long enough to live in
// a bucket rather than in the node.
const char *const kNames[] = {"a",        "A",        "b",        "ab",       "aB",       "AB",
                              "x1",       "X1",       "\xC3\xA9", "\xC3\x89", "e\xC3\xA9", "E\xC3\xA9",
                              "parcel7",  "PARCEL7",  "parcel78", "Parcel78", "parcel789", "parcel7\xC3\xA9",
                              "a long name that lives in a bucket", "A LONG NAME THAT LIVES IN A BUCKET",
                              "another long name for a bucket"};
// Names never made, looked for all the same: some share a made name's first
// bytes, hash or length.
const char *const kAbsent[] = {"", "c", "a ", "x", "parcel", "parcel8", "parcel79", "parcel78 ", "parcel7\xC3",
                               "a long name that lives in a bucke"};

const uint8_t kKinds[] = {kMetaClass, kMetaType, kMetaAttrib, kMetaItem};

bool SameFolded(const char *a, const char *b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// The answer the node table gives by walking: the public iteration in list
// order and each node's stored name.
int32_t WalkFind(META *meta, const char *name, int32_t parent, uint8_t kind) {
  for (int32_t at = hIterateNodeMETA(meta, -1, parent, kind); at != -1; at = hIterateNodeMETA(meta, at, parent, kind)) {
    const char *text = szMetaObjectName_META(meta, at);
    if (text && SameFolded(text, name)) return at;
  }
  return -1;
}

class MetaNamesTest : public ContainerTest {
protected:
  void SetUp() override {
    ContainerTest::SetUp();
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
    // Byte files, and so stores read back, work on the shared application
    // object.
    shared_ = hCreatRef_AP(this, "MetaNamesTest", __FILE__, __LINE__);
    ASSERT_NE(shared_, nullptr);
    meta_ = hCreat_META(ap_);
    ASSERT_NE(meta_, nullptr);
  }
  void TearDown() override {
    SetNameIndexFromMETA(16);
    if (other_) Destr_META(other_);
    if (meta_) Destr_META(meta_);
    ClearErr_AP(shared_);
    DestroyRef_AP(shared_, this);
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, "");
    ContainerTest::TearDown();
  }
  int32_t T(int32_t slot) const { return meta_->tokens[slot]; }

  // Every class and item under the store's class "U", with "U" itself:
  // the parents the run works under.
  static void Collect(META *meta, int32_t parent, std::vector<int32_t> *parents, std::vector<int32_t> *nodes) {
    parents->push_back(parent);
    for (int32_t at = hIterateNodeMETA(meta, -1, parent, kMetaAnyKind); at != -1;
         at = hIterateNodeMETA(meta, at, parent, kMetaAnyKind)) {
      nodes->push_back(at);
      if (bIsClassMETA(meta, at) || bIsItemMETA(meta, at)) Collect(meta, at, parents, nodes);
    }
  }
  int32_t Root(META *meta) { return hCreateClass_META(meta, "U", meta->tokens[kPdBase]); }

  // Every name under every parent of every kind, through the store and by
  // walking.
  void ExpectSameAnswers(const std::string &step) {
    std::vector<int32_t> parents, nodes;
    Collect(meta_, Root(meta_), &parents, &nodes);
    for (int32_t parent : parents)
      for (uint8_t kind : kKinds) {
        for (const char *name : kNames)
          ASSERT_EQ(hFindNodeMETA(meta_, name, parent, kind), WalkFind(meta_, name, parent, kind))
              << step << ": \"" << name << "\" of kind " << int(kind) << " under " << parent;
        for (const char *name : kAbsent) ASSERT_EQ(hFindNodeMETA(meta_, name, parent, kind), -1) << step;
      }
  }

  // One random change of meta (or of the other store, later merged or
  // copied over it); its name for the failure message.
  std::string Change(std::mt19937 &random, META *meta) {
    std::vector<int32_t> parents, nodes;
    Collect(meta, Root(meta), &parents, &nodes);
    auto pick = [&](const std::vector<int32_t> &from) { return from[random() % from.size()]; };
    const char *name = kNames[random() % std::size(kNames)];
    const int32_t parent = pick(parents);
    const bool cls = bIsClassMETA(meta, parent) != 0;
    switch (random() % 12) {
      case 0:
      case 1:
      case 2:
        hCreateItem_META(meta, name, parent);
        return std::string("item ") + name;
      case 3:
        hCreateItem_META(meta, nullptr, parent);
        return "unnamed item";
      case 4:
        if (cls) hCreateClass_META(meta, name, parent);
        return std::string("class ") + name;
      case 5:
        if (cls) hCreateType_META(meta, name, parent, meta->tokens[kPdI4]);
        return std::string("type ") + name;
      case 6:
        if (cls) hCreateAttribute_META(meta, name, parent, meta->tokens[kPdI4]);
        return std::string("attribute ") + name;
      case 7:
      case 8: {
        if (nodes.empty()) return "nothing to delete";
        const int32_t node = pick(nodes);
        if (bIsItemMETA(meta, node)) sDeleteItem_META(meta, node);
        if (bIsAttribMETA(meta, node)) sDeleteAttribute_META(meta, node);
        if (bIsTypeMETA(meta, node)) sDeleteType_META(meta, node);
        if (bIsClassMETA(meta, node)) sDeleteClass_META(meta, node);
        return "delete " + std::to_string(node);
      }
      case 9: {
        if (nodes.empty()) return "nothing to rename";
        const int32_t node = pick(nodes);
        if (!bIsDataMETA(meta, node)) sSetNodeStringDataMETA(meta, node, name);
        return "rename " + std::to_string(node) + " to " + name;
      }
      case 10:
        sDeleteAllItems_META(meta, parent);
        return "delete all items of " + std::to_string(parent);
      default: {
        // A change session leaves every list as it is.
        SMETA *session = hCreat_SMETA(meta);
        if (!session) return "no session";
        sOpenChange_SMETA(session);
        const int32_t at = hCreateAttribute_META(meta, "Value", Root(meta), meta->tokens[kPdI4]);
        const int32_t value = static_cast<int32_t>(random());
        if (at != -1) hCreateValidData_META(meta, Root(meta), at, &value, 4);
        sAddChangeSMETA(session, Root(meta), at);
        sCloseChange_SMETA(session);
        Destr_SMETA(session);
        return "change session";
      }
    }
  }

  // Whole-store changes: merges, copies over the store and a save and
  // load, the other store changed in between.
  std::string ChangeStore(std::mt19937 &random) {
    switch (random() % 4) {
      case 0:
        sMergeEx_META(meta_, other_, static_cast<int16_t>(random() % 2));
        return "merge";
      case 1: {
        // The other store over this one, and this one's content over the
        // other store.
        META *kept = hCreat_META(ap_);
        if (!kept) return "no store";
        sCopy_META(kept, meta_);
        sCopy_META(meta_, other_);
        sCopy_META(other_, kept);
        Destr_META(kept);
        return "copy over";
      }
      case 2: {
        META *loaded = LoadFromBytesMETA(shared_, SaveToBytesMETA(meta_));
        if (!loaded) return "load refused";
        Destr_META(meta_);
        meta_ = loaded;
        return "save and load";
      }
      default:
        for (int i = 0; i < 8; ++i) Change(random, other_);
        return "other store changed";
    }
  }

  // A run over stores of the mode: mode 1 keeps texts in the ANSI code
  // page, and hands out those with bytes above ASCII converted.
  void Run(uint32_t seed, int32_t indexFrom, int steps, int32_t mode = 0) {
    SetNameIndexFromMETA(indexFrom);
    std::mt19937 random(seed);
    if (mode != 0) {
      Destr_META(meta_);
      meta_ = hCreatEx_META(ap_, mode);
      ASSERT_NE(meta_, nullptr);
    }
    other_ = hCreatEx_META(ap_, mode);
    ASSERT_NE(other_, nullptr);
    for (int i = 0; i < 40; ++i) Change(random, other_);
    for (int step = 0; step < steps; ++step) {
      const std::string what = random() % 16 == 0 ? ChangeStore(random) : Change(random, meta_);
      ClearErr_AP(ap_);
      ClearErr_AP(shared_);
      // Some changes pile up before the next look-up.
      if (random() % 3 != 0) {
        ASSERT_NO_FATAL_FAILURE(ExpectSameAnswers(std::to_string(step) + " " + what));
      }
    }
    ExpectSameAnswers("end");
  }

  AP *shared_ = nullptr;
  META *meta_ = nullptr;
  META *other_ = nullptr;
};

// Every list indexed from its first look-up, and lists indexed only once a
// look-up has walked a few nodes of them; stores that keep their texts as
// UTF-8 (mode 0) and in the ANSI code page (mode 1, whose names above ASCII
// are handed out converted).
class MetaNamesRunTest : public MetaNamesTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(MetaNamesRunTest, RandomChangesAnswerAsTheWalk) {
  const struct {
    uint32_t seed;
    int32_t indexFrom;
  } runs[] = {{1, 0}, {2, 0}, {3, 3}, {4, 0}};
  for (const auto &run : runs) {
    SCOPED_TRACE(::testing::Message() << "seed " << run.seed << " indexed from " << run.indexFrom);
    Run(run.seed + 10 * static_cast<uint32_t>(GetParam()), run.indexFrom, 400, GetParam());
    if (HasFatalFailure()) return;
    Destr_META(other_);
    other_ = nullptr;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, MetaNamesRunTest, ::testing::Values(0, 1));

// The first of several nodes of one name answers, whatever case it was
// written in; the next one answers once it is gone or renamed; bytes above
// ASCII are compared as they are.
TEST_F(MetaNamesTest, FirstOfEqualNamesAnswersAfterDeletesAndRenames) {
  SetNameIndexFromMETA(0);
  const int32_t cls = hCreateClass_META(meta_, "Parcels", T(kPdBase));
  for (int i = 0; i < 40; ++i) hCreateItem_META(meta_, ("p" + std::to_string(i)).c_str(), cls);
  const int32_t first = hCreateItem_META(meta_, "Alpha", cls);
  const int32_t second = hCreateItem_META(meta_, "ALPHA", cls);
  const int32_t upper = hCreateItem_META(meta_, "\xC3\x89t\xC3\xA9", cls);
  EXPECT_EQ(hFindItem_META(meta_, "alpha", cls), second);
  const int32_t third = hCreateItem_META(meta_, "alpha", cls);
  EXPECT_EQ(hFindItem_META(meta_, "aLPHA", cls), third);
  EXPECT_EQ(hFindItem_META(meta_, "\xC3\x89T\xC3\xA9", cls), upper);
  EXPECT_EQ(hFindItem_META(meta_, "\xC3\xA9t\xC3\xA9", cls), -1);
  ASSERT_EQ(sDeleteItem_META(meta_, third), 0);
  EXPECT_EQ(hFindItem_META(meta_, "Alpha", cls), second);
  ASSERT_EQ(sSetNodeStringDataMETA(meta_, second, "beta"), 0);
  EXPECT_EQ(hFindItem_META(meta_, "Alpha", cls), first);
  EXPECT_EQ(hFindItem_META(meta_, "BETA", cls), second);
  ASSERT_EQ(sSetNodeStringDataMETA(meta_, first, "Beta"), 0);
  // Both are named beta now; the newer stands first in the list.
  EXPECT_EQ(hFindItem_META(meta_, "beta", cls), second);
  EXPECT_EQ(hFindItem_META(meta_, "alpha", cls), -1);
  // A class and an item of one name under one class are found by kind.
  const int32_t sub = hCreateClass_META(meta_, "p7", cls);
  EXPECT_EQ(hFindClass_META(meta_, "P7", cls), sub);
  EXPECT_EQ(hFindItem_META(meta_, "P7", cls), WalkFind(meta_, "p7", cls, kMetaItem));
  EXPECT_NE(hFindItem_META(meta_, "P7", cls), -1);
}

}  // namespace
