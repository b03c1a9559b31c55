// The schema builders and the two shared schemas built with them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "meta_fixture.h"

namespace {

class SchemaBuilderTest : public MetaStoreTest {
protected:
  // Counts the nodes in use as table size minus free nodes, so a second schema build that only
  // finds existing nodes leaves this number unchanged.
  int32_t Live() const { return meta_->nodeCount - meta_->freeCount; }
  std::string Text(int32_t node, int32_t attribute) {
    const int32_t data = hFindData_META(meta_, node, attribute);
    if (data == -1) return "<none>";
    const char *text = static_cast<const char *>(pGetData_META(meta_, data));
    return text ? text : "<null>";
  }
  // Renders a token's UMN path, such as "CLASS:/Quarlex/Core", into a 2048-byte buffer.
  std::string Umn(int32_t token) {
    char text[2048];
    sGenTokenUMN_META(meta_, token, -1, text, sizeof text);
    return text;
  }
};

// A second build must find every node the first one made: same token record byte for byte and no
// new live nodes.
TEST_F(SchemaBuilderTest, CoreSchemaShapeAndSecondBuild) {
  QUARLEX_SCHEMA first;
  ASSERT_EQ(sQuarlex_SCHEMA(meta_, &first), 0);
  const int32_t nodes = Live();
  QUARLEX_SCHEMA second;
  ASSERT_EQ(sQuarlex_SCHEMA(meta_, &second), 0);
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
  EXPECT_EQ(Live(), nodes);
  const int32_t *t = meta_->tokens;
  struct {
    int32_t token;
    const char *umn, *description;
  } const rows[] = {
      {first.Quarlex, "CLASS:/Quarlex", "QUARLEX metadata objects"},
      {first.Core, "CLASS:/Quarlex/Core", "Quarlex core development objects"},
      {first.CS, "CLASS:/Quarlex/CS", "Quarlex Custom Services objects"},
      {first.Types, "CLASS:/Quarlex/Core/Types", "Quarlex Standard Types"},
      {first.Objects, "CLASS:/Quarlex/Core/Types/Objects", "Quarlex Standard Objects"},
      {first.IPJ, "TYPE:/Quarlex/Core/Types/Objects/IPJ", "IPJ Class"},
      {first.ID, "TYPE:/Quarlex/Core/Types/Objects/ID", "ID Class"},
      {first.Meta, "TYPE:/Quarlex/Core/Types/Objects/META", "META Class"},
      {first.TPAT, "TYPE:/Quarlex/Core/Types/Objects/TPAT", "TPAT Class"},
      {first.Angle, "TYPE:/Quarlex/Core/Types/Angle", "Angles in Degrees"},
      {first.Date, "TYPE:/Quarlex/Core/Types/Date", "Date Type"},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(Umn(row.token), row.umn);
    // Classes and types keep their descriptions under different attributes, so the row's kind
    // picks which one to read.
    const bool cls = bIsClassMETA(meta_, row.token) != 0;
    EXPECT_EQ(Text(row.token, cls ? t[kPdClassDescription] : t[kPdTypeDescription]), row.description) << row.umn;
    // None of these rows sets an application (classes) or a reference URL (types).
    EXPECT_EQ(Text(row.token, cls ? t[kPdClassApplication] : t[kPdTypeReferenceURL]), "<none>") << row.umn;
  }
  // Only the root class carries a reference URL, and it is a path with no scheme.
  const std::string url = Text(first.Quarlex, t[kPdClassReferenceURL]);
  EXPECT_NE(url.find("/schemas/quarlex.schema"), std::string::npos);
  EXPECT_EQ(url.find("://"), std::string::npos);
  EXPECT_EQ(Text(first.Core, t[kPdClassReferenceURL]), "<none>");
  // Object types carry their class name as text, derive from Object or R8 as built, and name their
  // create function in text.
  EXPECT_EQ(Text(first.PLY, t[kPdObjectClass]), "PLY");
  EXPECT_EQ(hQueryParentType_META(meta_, first.PIC), t[kPdObject]);
  EXPECT_EQ(hQueryParentType_META(meta_, first.Time), t[kPdR8]);
  EXPECT_NE(Text(first.DOCU, t[kPdCreateSFunc]).find("hCreatS_DOCU"), std::string::npos);
}

// A found node keeps its first values: "MINE" finds "Mine", and the new description, the missing
// application and the given URL are all ignored.
TEST_F(SchemaBuilderTest, FoundNodesKeepTheirValuesButObjectClassIsRewritten) {
  const int32_t *t = meta_->tokens;
  const int32_t base = t[kPdBase];
  const int32_t cls = hCreateClass_SCHEMA(meta_, base, "Mine", "old", "app", nullptr);
  ASSERT_NE(cls, -1);
  EXPECT_EQ(hCreateClass_SCHEMA(meta_, base, "MINE", "new", nullptr, "url"), cls);
  EXPECT_EQ(Text(cls, t[kPdClassDescription]), "old");
  EXPECT_EQ(Text(cls, t[kPdClassApplication]), "app");
  EXPECT_EQ(Text(cls, t[kPdClassReferenceURL]), "<none>");
  // A class found by the table builder keeps its class type.
  EXPECT_EQ(hCreateTable_SCHEMA(meta_, base, "Mine", nullptr, nullptr, nullptr), cls);
  // The table builder returns the existing class and adds no class type data to it.
  EXPECT_EQ(hFindData_META(meta_, cls, t[kPdClassType]), -1);
  const int32_t table = hCreateTable_SCHEMA(meta_, base, "Rows", "rows", nullptr, nullptr);
  uint32_t type = 0;
  // A table newly made by the table builder gets class type value 2.
  ASSERT_EQ(sGetAttribValue_META(meta_, table, t[kPdClassType], t[kPdClassTypeType], &type), 0);
  EXPECT_EQ(type, 2u);
  // A type found keeps its base type and description.
  const int32_t angle = hCreateType_SCHEMA(meta_, cls, t[kPdR8], "Angle", "degrees", nullptr);
  // Base type, case and description differ, yet the existing "Angle" node comes back unchanged.
  EXPECT_EQ(hCreateType_SCHEMA(meta_, cls, t[kPdI4], "angle", "other", "x"), angle);
  EXPECT_EQ(hQueryParentType_META(meta_, angle), t[kPdR8]);
  EXPECT_EQ(Text(angle, t[kPdTypeDescription]), "degrees");
  // An object type's class is written again on every build.
  const int32_t object = hCreateObjectType_SCHEMA(meta_, cls, "Thing", "thing", nullptr, "PLY");
  ASSERT_NE(object, -1);
  // The object class is overwritten here so the rebuild can be seen restoring "PLY".
  ASSERT_EQ(sSetDataTextMETA(meta_, object, t[kPdObjectClass], "stale"), 0);
  EXPECT_EQ(hCreateObjectType_SCHEMA(meta_, cls, "Thing", "thing", nullptr, "PLY"), object);
  EXPECT_EQ(Text(object, t[kPdObjectClass]), "PLY");
}

TEST_F(SchemaBuilderTest, DataSchemaHoldersMarksAndReuseOfTheCore) {
  QUARLEX_SCHEMA core;
  ASSERT_EQ(sQuarlex_SCHEMA(meta_, &core), 0);
  DATA_SCHEMA first;
  ASSERT_EQ(sData_SCHEMA(meta_, &first), 0);
  const int32_t nodes = Live();
  DATA_SCHEMA second;
  ASSERT_EQ(sData_SCHEMA(meta_, &second), 0);
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
  EXPECT_EQ(Live(), nodes);
  const int32_t *e = first.tokens, *t = meta_->tokens;
  // Entry 12 is the one token the data schema leaves at -1; every other entry must resolve.
  EXPECT_EQ(e[12], -1);
  for (int32_t i = 0; i < kDataSchemaCount; ++i)
    if (i != 12) {
      EXPECT_NE(e[i], -1) << i;
    }
  // Entries 2 to 5 are the tokens the core build already made.
  EXPECT_EQ(e[2], core.IPJ);
  EXPECT_EQ(e[3], core.DOCU);
  EXPECT_EQ(e[4], core.PLY);
  EXPECT_EQ(e[5], core.PIC);
  EXPECT_EQ(Umn(e[0]), "CLASS:/Quarlex/Data");
  EXPECT_EQ(Umn(e[1]), "CLASS:/Quarlex/Data/Document Links");
  EXPECT_EQ(Umn(e[14]), "ATTRIB:/Quarlex/Data/SurveyBoundary");
  EXPECT_EQ(hQueryAttributeType_META(meta_, e[26]), t[kPdI8]);
  EXPECT_EQ(hQueryAttributeType_META(meta_, e[13]), core.IPJ);
  // Holders: empty values on Data of exactly five attributes.
  for (int32_t i = 6; i < kDataSchemaCount; ++i) {
    if (i == 12) continue;
    // Exactly attributes 7, 8, 9, 10 and 13 get an empty holder value on the Data class.
    const bool holder = i == 7 || i == 8 || i == 9 || i == 10 || i == 13;
    const int32_t raw = hFindRawData_META(meta_, e[0], e[i]);
    EXPECT_EQ(raw != -1, holder) << i;
    if (raw != -1) {
      EXPECT_TRUE(bIsEmptyData_META(meta_, raw));
    }
    // Attributes 19 to 24 are not editable; all the others checked here are.
    EXPECT_EQ(bEditableAttribute_META(meta_, e[i]) != 0, i < 19 || i > 24) << i;
  }
  // The newest attribute heads the list of Data's children.
  EXPECT_EQ(hIterateNodeMETA(meta_, -1, e[0], kMetaAttrib), e[26]);
  // A holder filled by a caller is left as it is.
  ASSERT_EQ(sSetDataTextMETA(meta_, e[0], e[7], "kept"), 0);
  // The rebuild must not reset the holder the caller filled with "kept".
  ASSERT_EQ(sData_SCHEMA(meta_, &second), 0);
  EXPECT_EQ(Text(e[0], e[7]), "kept");
}

}  // namespace
