// The name tables of the coordinate-system XML: every row round-trips,
// names compare exactly, the schema's own lists hold the same names in the
// same order, and lookups outside a table are fatal.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ipj/ipj.h"
#include "ipj/ipj_3d_rotate_enum.h"
#include "ipj/ipj_cs_enum.h"
#include "ipj/ipj_order_enum.h"
#include "ipj/ipj_orient_type_enum.h"
#include "ipj/warp_type_enum.h"
#include "schemas/zov/zovmeta.h"
#include "warp/warp.h"

namespace {

namespace zov = zovmeta::zov;

struct Row {
  int32_t value;
  std::u16string name;
};

// One table through its three lookups, with the schema's list beside it.
struct Table {
  const char *label;
  std::vector<Row> rows;
  bool (*valid)(const std::u16string &);
  int32_t (*from)(const std::u16string &);
  std::u16string (*name)(int32_t);
  std::span<const std::u16string_view> schema;
};

template <class Rows>
std::vector<Row> Copy(const Rows &rows) {
  std::vector<Row> out;
  for (const auto &row : rows) out.push_back({row.value, row.name});
  return out;
}

std::vector<Table> Tables() {
  return {
      {"warp_type_enum", Copy(kTable_warp_type_enum), bWarpTypeNameIsValid, lWarpTypeFromName, strWarpTypeName,
       zov::CWarp_Enumeration::kNames},
      {"ipj_3d_rotate_enum", Copy(kTable_ipj_3d_rotate_enum), bIpj3dRotateNameIsValid, lIpj3dRotateFromName,
       strIpj3dRotateName, zov::CRotation_Enumeration::kNames},
      {"ipj_orient_type_enum", Copy(kTable_ipj_orient_type_enum), bIpjOrientTypeNameIsValid,
       lIpjOrientTypeFromName, strIpjOrientTypeName, zov::COrientation_Enumeration::kNames},
      {"ipj_order_enum", Copy(kTable_ipj_order_enum), bIpjOrderNameIsValid, lIpjOrderFromName, strIpjOrderName,
       zov::COrder_Enumeration::kNames},
      {"ipj_cs_enum", Copy(kTable_ipj_cs_enum), bIpjCsNameIsValid, lIpjCsFromName, strIpjCsName,
       zov::CProjection_Enumeration::kNames},
  };
}

TEST(IpjEnumsTest, EveryRowRoundTripsAndMatchesTheSchemaList) {
  for (const Table &t : Tables()) {
    SCOPED_TRACE(t.label);
    for (const Row &row : t.rows) {
      EXPECT_TRUE(t.valid(row.name));
      EXPECT_EQ(t.from(row.name), row.value);
      EXPECT_EQ(t.name(row.value), row.name);
      EXPECT_EQ(t.from(t.name(row.value)), row.value);
    }
    // The schema lists the table's names in order; only the method table's
    // count marker "MAX" is not a schema name.
    std::vector<std::u16string> names;
    for (const Row &row : t.rows)
      if (row.name != u"MAX") names.push_back(row.name);
    ASSERT_EQ(names.size(), t.schema.size());
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(std::u16string(t.schema[i]), names[i]);
  }
}

TEST(IpjEnumsTest, NamesCompareExactly) {
  for (const Table &t : Tables()) {
    SCOPED_TRACE(t.label);
    EXPECT_FALSE(t.valid(u""));
    for (const Row &row : t.rows) {
      std::u16string lower = row.name;
      for (char16_t &c : lower)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      if (lower != row.name) {
        EXPECT_FALSE(t.valid(lower)) << "other case";
      }
      EXPECT_FALSE(t.valid(row.name + u" ")) << "trailing blank";
      EXPECT_FALSE(t.valid(u" " + row.name)) << "leading blank";
      EXPECT_FALSE(t.valid(row.name.substr(0, row.name.size() - 1))) << "prefix";
      EXPECT_FALSE(t.valid(row.name + u"X")) << "longer";
    }
  }
  // A prefix that is itself no name: "TRANS" of "TRANS1".
  EXPECT_FALSE(bWarpTypeNameIsValid(u"TRANS"));
  EXPECT_FALSE(bIpjCsNameIsValid(u"MERCATOR_"));
}

TEST(IpjEnumsTest, TheRowsTheCoordinateSystemRelyOn) {
  // "DEFAULT" is a name of two tables, 0 in both.
  EXPECT_TRUE(bIpjOrientTypeNameIsValid(u"DEFAULT"));
  EXPECT_TRUE(bIpj3dRotateNameIsValid(u"DEFAULT"));
  EXPECT_EQ(lIpjOrientTypeFromName(u"DEFAULT"), 0);
  EXPECT_EQ(lIpj3dRotateFromName(u"DEFAULT"), 0);
  EXPECT_FALSE(bIpjCsNameIsValid(u"DEFAULT"));
  EXPECT_EQ(lWarpTypeFromName(u"MATRIX"), -1);
  EXPECT_EQ(strWarpTypeName(-1), u"MATRIX");
  EXPECT_EQ(strIpjCsName(25), u"MAX");
  EXPECT_EQ(lIpjCsFromName(u"MAX"), 25);
  EXPECT_EQ(kRows_ipj_cs_enum, kMethods_IPJ + 1);
  // The values are the codes the system and the warp hold.
  EXPECT_EQ(lWarpTypeFromName(u"MULTIPOINT_Y"), warp_type::MULTIPOINT_Y);
  EXPECT_EQ(lWarpTypeFromName(u"LOG"), warp_type::LOG);
  EXPECT_EQ(lIpjOrientTypeFromName(u"SECTION_NORMAL"), IPJ_ORIENT_SECTION_NORMAL);
  EXPECT_EQ(lIpj3dRotateFromName(u"ZYX"), IPJ_ORIENT_ORDER_ZYX);
  EXPECT_EQ(lIpjOrderFromName(u"YX"), IPJ_ORDER_YX);
  EXPECT_EQ(lIpjCsFromName(u"GEOGRAPHIC"), 1);
  EXPECT_EQ(lIpjCsFromName(u"OBLIQUE_STEREOGRAPHIC_EPSG"), 24);
}

TEST(IpjEnumsDeathTest, LookupsOutsideATableAreFatal) {
  EXPECT_EXIT(lIpjCsFromName(u"mercator"), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(strIpjCsName(26), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(strWarpTypeName(-2), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(lIpjOrderFromName(u""), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
