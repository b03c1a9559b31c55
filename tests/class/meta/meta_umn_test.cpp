// Node names that hold across stores (UMN), their resolver and the
// backslash path.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "meta_fixture.h"

namespace {

class MetaUmnTest : public MetaStoreTest {
protected:
  std::string Umn(int32_t token, int32_t start = -1) {
    char text[2048];
    EXPECT_EQ(sGenTokenUMN_META(meta_, token, start, text, sizeof text), 0);
    return text;
  }
  std::string Path(int32_t start, int32_t token) {
    char text[1024];
    EXPECT_EQ(sNameFromRoot_META(meta_, start, token, text, sizeof text), 0);
    return text;
  }
  // The node a name resolves to with records on; each failure leaves
  // exactly one record.
  int32_t Resolve(const std::string &umn, int32_t kind = META_NONE, int32_t start = -1) {
    ClearErr_AP(ap_);
    return hResolveUMN_META(meta_, start, kind, umn.c_str(), 1);
  }
};

TEST_F(MetaUmnTest, NamesOfThePredefinedSchema) {
  const int32_t types = T(kPdTypes), predefined = T(kPdPredefined);
  const int32_t trueItem = hFindItem_META(meta_, "True", T(kPdEnumBool));
  ASSERT_NE(trueItem, -1);
  struct {
    int32_t token, start;
    const char *umn;
  } const rows[] = {
      {T(kPdBase), -1, "CLASS:/"},
      {T(kPdBase), T(kPdBase), "CLASS:/"},
      {types, types, "CLASS:"},
      {types, -1, "CLASS:/Predefined/Types"},
      {T(kPdI4), -1, "TYPE:/Predefined/Types/I4"},
      {T(kPdI4), predefined, "TYPE:Types/I4"},
      {T(kPdClassDescription), -1, "ATTRIB:/Predefined/Attributes/ClassAttributes/Description"},
      {trueItem, -1, "ITEM:/Predefined/Types/Enums/Enum_Bool/True"},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(Umn(row.token, row.start), row.umn);
    // A name relative to the node itself is empty and names nothing.
    EXPECT_EQ(Resolve(row.umn, META_NONE, row.start), row.umn == std::string("CLASS:") ? -1 : row.token) << row.umn;
  }
  EXPECT_STREQ(szMetaObjectName_META(meta_, T(kPdI4)), "I4");
  EXPECT_EQ(Path(T(kPdBase), T(kPdClassDescription)), "Predefined\\Attributes\\ClassAttributes\\Description");
  EXPECT_EQ(Path(T(kPdAttributes), T(kPdClassDescription)), "ClassAttributes\\Description");
  // The walk starts at the parent: a starting class names its ancestors.
  EXPECT_EQ(Path(types, types), "Predefined\\Types");
}

TEST_F(MetaUmnTest, ResolverCasesAndFailures) {
  const std::string long2047(2047, 'a'), long2048(2048, 'a');
  struct {
    std::string umn;
    int32_t kind, token;
    int16_t error;
    const char *p1 = nullptr, *p2 = nullptr, *p3 = nullptr, *p4 = nullptr;
  } const rows[] = {
      {"class:/predefined/TYPES", META_NONE, T(kPdTypes), 0},
      {"TYPE:/", META_NONE, T(kPdBase), 0},
      {"ITEM:/", META_NONE, T(kPdBase), 0},
      {"Predefined/Types/I4", META_TYPE, T(kPdI4), 0},
      {"Predefined/Types/I4", META_NONE, -1, 29912, "Predefined/Types/I4"},
      {"CLASS:/Predefined/", META_NONE, -1, 29915, "CLASS:/Predefined/", "Predefined", "CLASS", ""},
      {"CLASS://Predefined", META_NONE, -1, 29914, "CLASS://Predefined", "Base", ""},
      {"NODE:/Predefined", META_NONE, -1, 29913, "NODE:/Predefined", "NODE"},
      {"TYPE:/Predefined/Nothing/I4", META_NONE, -1, 29914, "TYPE:/Predefined/Nothing/I4", "Predefined", "Nothing"},
      {"ATTRIB:/Predefined/Types/I4", META_NONE, -1, 29915, "ATTRIB:/Predefined/Types/I4", "Types", "ATTRIB", "I4"},
      {long2047, META_CLASS, -1, 29915},
      {long2048, META_CLASS, -1, 29911, "2049", "2048"},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(Resolve(row.umn, row.kind), row.token) << row.umn.substr(0, 40);
    EXPECT_EQ(LastError(), row.error) << row.umn.substr(0, 40);
    const char *parms[] = {row.p1, row.p2, row.p3, row.p4};
    const char *names[] = {"%1", "%2", "%3", "%4"};
    for (int i = 0; i < 4; ++i) {
      if (parms[i]) {
        EXPECT_EQ(LastParm(names[i]), parms[i]) << row.umn << " " << names[i];
      }
    }
    // Without the report flag a failure only answers -1.
    ClearErr_AP(ap_);
    EXPECT_EQ(hResolveUMN_META(meta_, -1, row.kind, row.umn.c_str(), 0), row.token);
    EXPECT_EQ(LastError(), 0);
  }
}

TEST_F(MetaUmnTest, ItemsUnderItemsUnnamedItemsAndCopies) {
  const int32_t cls = hCreateClass_META(meta_, "Table", T(kPdBase));
  const int32_t outer = hCreateItem_META(meta_, "Outer", cls);
  const int32_t inner = hCreateItem_META(meta_, "Inner", outer);
  const int32_t unnamed = hCreateItem_META(meta_, nullptr, cls);
  const int32_t below = hCreateItem_META(meta_, "Below", unnamed);
  const int32_t attribute = hCreateAttribute_META(meta_, "Value", cls, T(kPdI4));
  ASSERT_NE(below, -1);
  ASSERT_NE(attribute, -1);
  // An item under an item is written with both names but never resolves.
  EXPECT_EQ(Umn(inner), "ITEM:/Table/Outer/Inner");
  EXPECT_EQ(Resolve(Umn(inner)), -1);
  EXPECT_EQ(LastError(), 29914);
  EXPECT_EQ(LastParm("%3"), "Outer");
  // An unnamed item is an empty name in names and paths.
  EXPECT_EQ(szMetaObjectName_META(meta_, unnamed), nullptr);
  EXPECT_EQ(Umn(unnamed), "ITEM:/Table/");
  EXPECT_EQ(Umn(below), "ITEM:/Table//Below");
  EXPECT_EQ(Path(T(kPdBase), below), "Table\\\\Below");
  EXPECT_EQ(Resolve("ITEM:/Table/"), -1);  // a name search never finds it
  // The name of an attribute resolves in a copy of the store to the copy's.
  const std::string name = Umn(attribute, cls);
  EXPECT_EQ(name, "ATTRIB:Value");
  EXPECT_EQ(Resolve(name, META_NONE, cls), attribute);
  META *copy = hCreat_META(ap_);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(sCopy_META(copy, meta_), 0);
  const int32_t copied = hResolveUMN_META(copy, -1, META_NONE, Umn(attribute).c_str(), 1);
  ASSERT_NE(copied, -1);
  EXPECT_STREQ(pGetNodeStringMETA(copy, copied), "Value");
  EXPECT_EQ(hResolveUMN_META(copy, hResolveUMN_META(copy, -1, META_CLASS, "/Table", 0), META_NONE, name.c_str(), 0),
            copied);
  Destr_META(copy);
}

TEST_F(MetaUmnTest, DeepPathsKeepTheInnermostNamesAndBuffersBound) {
  int32_t cls = T(kPdBase);
  for (int i = 0; i < 300; ++i) cls = hCreateClass_META(meta_, ("C" + std::to_string(i)).c_str(), cls);
  ASSERT_NE(cls, -1);
  const std::string umn = Umn(cls);
  EXPECT_EQ(umn.rfind("CLASS:/C44/C45/", 0), 0u) << umn.substr(0, 30);
  EXPECT_EQ(umn.substr(umn.size() - 5), "/C299");
  char small[10];
  sGenTokenUMN_META(meta_, cls, -1, small, sizeof small);
  EXPECT_STREQ(small, "CLASS:/C4");
  char path[8];
  sNameFromRoot_META(meta_, T(kPdBase), cls, path, sizeof path);
  EXPECT_STREQ(path, "C0\\C1\\C");
}

// A mark of a store's names changes with every change that can alter what a
// name resolves to, and a matching mark means every name resolves as
// before.  Changes of values only keep it, so that what callers keep of a
// resolution lasts while values are written.
TEST_F(MetaUmnTest, NamesMarkChangesWithEveryChangeOfNames) {
  const int32_t base = T(kPdBase), text = T(kPdString);
  const int32_t cls = hCreateClass_META(meta_, "Settings", base);
  ASSERT_NE(cls, -1);
  const int32_t port = hCreateAttribute_META(meta_, "Port", cls, text);
  const int32_t host = hCreateAttribute_META(meta_, "Host", cls, text);
  const int32_t entry = hCreateItem_META(meta_, "Entry", cls);
  const int32_t inner = hCreateClass_META(meta_, "Inner", cls);
  ASSERT_NE(port, -1);
  ASSERT_NE(host, -1);
  ASSERT_NE(entry, -1);
  ASSERT_NE(inner, -1);
  ASSERT_EQ(sSetDataTextMETA(meta_, cls, port, "3128"), 0);
  META *other = hCreat_META(ap_);
  ASSERT_NE(other, nullptr);
  const int32_t otherCls = hCreateClass_META(other, "Settings", other->tokens[kPdBase]);
  ASSERT_NE(hCreateAttribute_META(other, "Elsewhere", otherCls, other->tokens[kPdString]), -1);
  ASSERT_NE(hCreateAttribute_META(other, "Port", otherCls, other->tokens[kPdString]), -1);

  // What the names below resolve to, as the store stands.
  const char *const names[] = {"CLASS:/Settings",       "ATTRIB:/Settings/Port", "ATTRIB:/Settings/Host",
                               "ITEM:/Settings/Entry",  "CLASS:/Settings/Inner", "TYPE:/Settings/Kind",
                               "ATTRIB:/Settings/Made", "CLASS:/Renamed"};
  auto resolveAll = [&] {
    std::vector<int32_t> found;
    for (const char *name : names) found.push_back(hResolveUMN_META(meta_, -1, META_NONE, name, 0));
    return found;
  };
  const struct {
    const char *what;
    std::function<void()> change;
    bool changesNames;
  } cases[] = {
      {"a value set", [&] { ASSERT_EQ(sSetDataTextMETA(meta_, cls, port, "8080"), 0); }, false},
      {"a value deleted", [&] { ASSERT_EQ(sDeleteData_META(meta_, hFindData_META(meta_, cls, port)), 0); }, false},
      {"a value emptied", [&] { ASSERT_NE(hCreateEmptyData_META(meta_, cls, port), -1); }, false},
      {"a class found by its create call", [&] { ASSERT_EQ(hCreateClass_META(meta_, "settings", base), cls); }, false},
      {"a type made", [&] { ASSERT_NE(hCreateType_META(meta_, "Kind", cls, text), -1); }, true},
      {"an attribute made", [&] { ASSERT_NE(hCreateAttribute_META(meta_, "Made", cls, text), -1); }, true},
      {"an attribute deleted", [&] { ASSERT_EQ(sDeleteAttribute_META(meta_, host), 0); }, true},
      // The freed node is taken again, under another name.
      {"an attribute made in a freed node",
       [&] { ASSERT_EQ(hCreateAttribute_META(meta_, "Other", cls, text), host); }, true},
      {"an item deleted", [&] { ASSERT_EQ(sDeleteItem_META(meta_, entry), 0); }, true},
      {"a class renamed", [&] { ASSERT_EQ(sSetNodeStringDataMETA(meta_, inner, "Renamed"), 0); }, true},
      {"a class deleted", [&] { ASSERT_EQ(sDeleteClass_META(meta_, inner), 0); }, true},
      {"another store copied over it", [&] { ASSERT_EQ(sCopy_META(meta_, other), 0); }, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const METANAMES before = NamesMark_META(meta_);
    EXPECT_TRUE(bSameNames_META(before, NamesMark_META(meta_)));
    const std::vector<int32_t> resolved = resolveAll();
    c.change();
    const bool same = bSameNames_META(before, NamesMark_META(meta_));
    EXPECT_EQ(same, !c.changesNames);
    if (same) {
      EXPECT_EQ(resolveAll(), resolved);
    }
  }
  // The copy answers the other store's layout under its own mark.
  EXPECT_NE(hResolveUMN_META(meta_, -1, META_NONE, "ATTRIB:/Settings/Elsewhere", 0), -1);

  // Marks of two stores never match, even with equal histories, nor does a
  // mark of a store that is gone match the one made after it.
  META *twin = hCreat_META(ap_);
  ASSERT_NE(twin, nullptr);
  EXPECT_FALSE(bSameNames_META(NamesMark_META(other), NamesMark_META(twin)));
  const METANAMES gone = NamesMark_META(twin);
  Destr_META(twin);
  META *next = hCreat_META(ap_);
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(bSameNames_META(gone, NamesMark_META(next)));
  Destr_META(next);
  Destr_META(other);

  // A store that met damage in its values gives marks that match nothing,
  // not even each other.
  meta_->damaged = 1;
  EXPECT_FALSE(bSameNames_META(NamesMark_META(meta_), NamesMark_META(meta_)));
  meta_->damaged = 0;
}

}  // namespace
