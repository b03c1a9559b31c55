// The data-access schemas: built into new stores, built again over stores
// that hold them, and their enumerations' numbers.
#include <string>

#include "../task/task_fixture.h"
#include "dap/dap.h"
#include "meta/meta.h"

namespace {

class DapSchemaTest : public TaskTest {
protected:
  void TearDown() override {
    // meta_ stays null when a test never calls Store, so TearDown destroys only a store that was
    // made.
    if (meta_) Destr_META(meta_);
    TaskTest::TearDown();
  }
  META *Store() {
    // Kept in meta_ so that TearDown frees it even when a later assertion ends the test early.
    meta_ = hCreat_META(ap_);
    EXPECT_NE(meta_, nullptr);
    return meta_;
  }
  META *meta_ = nullptr;
};

TEST_F(DapSchemaTest, BuildingTwiceFindsEveryNodeAgain) {
  META *meta = Store();
  DAP_SCHEMA first, second;
  ASSERT_EQ(sDAP_SCHEMA(meta, &first), 0);
  // A second build over a store that already holds the schema must find every node rather than add
  // them: the node count stays the same and both structs hold the same tokens byte for byte.
  const int32_t nodes = meta->nodeCount;
  ASSERT_EQ(sDAP_SCHEMA(meta, &second), 0);
  EXPECT_EQ(meta->nodeCount, nodes);
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
  // A token of -1 would mean a node the build neither found nor made.
  for (int32_t token : {first.DAP, first.Data, first.CommandClass, first.Types, first.Objects, first.Command,
                        first.DataSetForm, first.DataType, first.ByteOrder, first.DSEL, first.ID, first.ServerStatus,
                        first.CommandAttribute, first.Identification, first.Password})
    EXPECT_NE(token, -1);
  QUARLEX_SCHEMA core;
  ASSERT_EQ(sQuarlex_SCHEMA(meta, &core), 0);
  // The protocol schema shares the core schema's ID node, and its DAP class is a child of Core.
  EXPECT_EQ(first.ID, core.ID);
  EXPECT_EQ(hGetClass_META(meta, first.DAP), core.Core);
  EXPECT_EQ(hGetClass_META(meta, first.Objects), first.Types);
  EXPECT_STREQ(szMetaObjectName_META(meta, first.DSEL), "DSEL");
  EXPECT_EQ(hQueryAttributeType_META(meta, first.Identification), first.ID);
  // Identification is typed by that shared ID class, Password by the platform's string type.
  EXPECT_EQ(hQueryAttributeType_META(meta, first.Password), meta->tokens[kPdString]);
}

TEST_F(DapSchemaTest, EnumerationsNumberTheirValues) {
  META *meta = Store();
  DAP_SCHEMA s;
  ASSERT_EQ(sDAP_SCHEMA(meta, &s), 0);
  const struct {
    int32_t DAP_SCHEMA::*type;
    const char *name;
    uint32_t number;
  } cases[] = {
      {&DAP_SCHEMA::Command, "ClerLogCompleted", 105},  {&DAP_SCHEMA::Command, "ClearLog", 5},
      {&DAP_SCHEMA::Command, "IdentifyServer", 0},      {&DAP_SCHEMA::Command, "XMLRequestCompleted", 127},
      {&DAP_SCHEMA::Command, "GetSPE", 123},            {&DAP_SCHEMA::DataType, "Bool", 12},
      {&DAP_SCHEMA::DataType, "Binary", 11},            {&DAP_SCHEMA::DataType, "Color", 13},
      {&DAP_SCHEMA::ByteOrder, "Motarola", 1},          {&DAP_SCHEMA::ByteOrder, "Intel", 0},
      {&DAP_SCHEMA::ServerStatus, "user disabled", 2},  {&DAP_SCHEMA::DataSetForm, "SPE", 8},
      {&DAP_SCHEMA::Command, "NoSuchCommand", 0xFFFFFFFFu},
  };
  // The member pointer picks which enumeration of the schema each case looks in; a name the
  // enumeration lacks gives 0xFFFFFFFF.
  for (const auto &c : cases) EXPECT_EQ(ulEnumValue_META(meta, s.*c.type, c.name), c.number) << c.name;
  // No command has the numbers 7 to 99.
  for (uint32_t n = 7; n < 100; ++n) EXPECT_EQ(pcEnumName_META(meta, s.Command, n), nullptr) << n;
  // The reverse lookup maps 105 back to its name as spelled in the schema.
  EXPECT_STREQ(pcEnumName_META(meta, s.Command, 105), "ClerLogCompleted");
}

TEST_F(DapSchemaTest, TheSelectionSchemaStandsOnTheProtocolSchema) {
  META *meta = Store();
  DAP_SELECTION_SCHEMA first, second;
  ASSERT_EQ(sDAP_Selection_SCHEMA(meta, &first), 0);
  const int32_t nodes = meta->nodeCount;
  ASSERT_EQ(sDAP_Selection_SCHEMA(meta, &second), 0);
  EXPECT_EQ(meta->nodeCount, nodes);
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
  // Every slot of the token table is filled.
  for (int32_t token : first.tokens) EXPECT_NE(token, -1);
  QUARLEX_SCHEMA core;
  DAP_SCHEMA dap;
  ASSERT_EQ(sQuarlex_SCHEMA(meta, &core), 0);
  ASSERT_EQ(sDAP_SCHEMA(meta, &dap), 0);
  // The selection schema's IPJ and PLY types are the core schema's own nodes, and its Selection
  // class hangs under DAP, which hangs under Core.
  EXPECT_EQ(first.tokens[kSelIPJType], core.IPJ);
  EXPECT_EQ(first.tokens[kSelPLYType], core.PLY);
  EXPECT_EQ(hGetClass_META(meta, first.tokens[kSelSelection]), dap.DAP);
  EXPECT_EQ(hGetClass_META(meta, dap.DAP), core.Core);
  const struct {
    DapSelectionEntry entry;
    const char *name;
    int32_t type;
  } attributes[] = {
      {kSelResolution, "Resolution", meta->tokens[kPdR8]},
      {kSelWidth, "Width", meta->tokens[kPdI4]},
      {kSelRequireProjection, "RequireProjection", meta->tokens[kPdBool]},
      {kSelMetaQuery, "MetaQuery", meta->tokens[kPdString]},
      {kSelArea, "Area", core.PLY},
      {kSelIPJ, "IPJ", core.IPJ},
      {kSelPictureQuality, "PictureQuality", first.tokens[kSelCompressionType]},
      {kSelVerticalMax, "VerticalMax", meta->tokens[kPdR8]},
  };
  // Each attribute is checked for its name and its type: built-in number, flag and string types,
  // core types, or the compression enumeration for PictureQuality.
  for (const auto &a : attributes) {
    EXPECT_STREQ(szMetaObjectName_META(meta, first.tokens[a.entry]), a.name);
    EXPECT_EQ(hQueryAttributeType_META(meta, first.tokens[a.entry]), a.type) << a.name;
  }
  // IMG is 11 and LossLess 0 in that enumeration.
  EXPECT_EQ(ulEnumValue_META(meta, first.tokens[kSelCompressionType], "IMG"), 11u);
  EXPECT_EQ(ulEnumValue_META(meta, first.tokens[kSelCompressionType], "LossLess"), 0u);
}

}  // namespace
