// The image metadata schema: registration into a fresh store and again
// into the same store, the enumerations' values and numbers, the editable
// marks and the rotation's validation bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../dat/dat_fixture.h"
#include "ap/ap.h"
#include "img/img.h"
#include "img/img_schema.h"
#include "meta/meta.h"

namespace {

// Each test gets a fresh metadata store, which is destroyed before the base fixture's teardown.
class ImgSchemaTest : public DatTest {
protected:
  void SetUp() override {
    DatTest::SetUp();
    meta_ = hCreat_META(ap_);
    ASSERT_NE(meta_, nullptr);
  }
  void TearDown() override {
    Destr_META(meta_);
    DatTest::TearDown();
  }
  META *meta_ = nullptr;
};

// The subclasses of a class.
int32_t Subclasses(META *meta, int32_t cls) {
  int32_t n = 0;
  for (int32_t c = -1; (c = hIterateClass_META(meta, c, cls)) != -1;) ++n;
  return n;
}

// Registering into a store that already holds the schema must give back the same tokens and add no
// classes.
TEST_F(ImgSchemaTest, RegisteringTwiceGivesTheSameTokensAndOneGridClass) {
  int32_t first[kGridTokens_IMG], second[kGridTokens_IMG];
  ASSERT_EQ(sIMG_SCHEMA(meta_, first), 0);
  // A -1 token would mean an element was not registered.
  for (int32_t token : first) EXPECT_NE(token, -1);
  DATA_SCHEMA data;
  ASSERT_EQ(sData_SCHEMA(meta_, &data), 0);
  // Counted before the second registration, so that any duplicate class it added would raise these
  // counts.
  const int32_t dataClasses = Subclasses(meta_, data.tokens[0]), gridClasses = Subclasses(meta_, first[kImgGrid]);
  EXPECT_EQ(gridClasses, 4);
  ASSERT_EQ(sIMG_SCHEMA(meta_, second), 0);
  for (int i = 0; i < kGridTokens_IMG; ++i) EXPECT_EQ(second[i], first[i]) << i;
  EXPECT_EQ(Subclasses(meta_, data.tokens[0]), dataClasses);
  EXPECT_EQ(Subclasses(meta_, first[kImgGrid]), gridClasses);
  // The grid class is found by its name "Grid" under the data class.
  EXPECT_EQ(hFindNodeMETA(meta_, "Grid", data.tokens[0], kMetaClass), first[kImgGrid]);
  EXPECT_EQ(lCheckSanity_META(meta_), 0);
  QUARLEX_SCHEMA core;
  ASSERT_EQ(sQuarlex_SCHEMA(meta_, &core), 0);
  // The ITR and DOCU tokens are the core schema's own, not copies.
  EXPECT_EQ(first[kImgITR], core.ITR);
  EXPECT_EQ(first[kImgDOCU], core.DOCU);
}

// Each enumeration maps number n to the nth name and back, and has no name one past its last
// value.
TEST_F(ImgSchemaTest, EnumerationsHoldTheirValuesWithTheirNumbers) {
  int32_t k[kGridTokens_IMG];
  ASSERT_EQ(sIMG_SCHEMA(meta_, k), 0);
  const struct {
    int32_t type;
    std::vector<std::string> names;  // by number
  } cases[] = {
      {k[kImgElementTypeEnum],
       {"2-byte signed integer", "4-byte signed integer", "4-byte real", "8-byte real", "1-byte signed integer",
        "2-byte unsigned integer"}},
      {k[kImgStorageSenseEnum],
       {"rows from bottom left", "columns from bottom left", "rows from top left", "columns from top left"}},
      {k[kImgDisplayModeEnum], {"Interpolate", "Nearest", "Colors"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.names[0]);
    for (uint32_t n = 0; n < c.names.size(); ++n) {
      const char *name = pcEnumName_META(meta_, c.type, n);
      ASSERT_NE(name, nullptr) << n;
      EXPECT_EQ(std::string(name), c.names[n]);
      EXPECT_EQ(ulEnumValue_META(meta_, c.type, c.names[n].c_str()), n);
    }
    EXPECT_EQ(pcEnumName_META(meta_, c.type, uint32_t(c.names.size())), nullptr);
  }
}

TEST_F(ImgSchemaTest, EditableMarksAndRotationBounds) {
  int32_t k[kGridTokens_IMG];
  ASSERT_EQ(sIMG_SCHEMA(meta_, k), 0);
  EXPECT_EQ(bEditableAttribute_META(meta_, k[kImgDataUnit]), 1);
  for (int i : {kImgXDimension, kImgYDimension, kImgElementType, kImgStorage, kImgNativeType, kImgDummies,
                kImgMinimum, kImgMaximum, kImgMean, kImgDeviation, kImgCompression})
    EXPECT_EQ(bEditableAttribute_META(meta_, k[i]), 0) << i;
  for (int i : {kImgXOrigin, kImgRotation, kImgColourTransform, kImgDisplayAttribute})
    EXPECT_EQ(bEditableAttribute_META(meta_, k[i]), 1) << i;
  // Rotation bounds are checked by setting the attribute on a real grid item.
  const int32_t item = hCreateItem_META(meta_, "grid", k[kImgGrid]);
  ASSERT_NE(item, -1);
  const struct {
    double value;
    int16_t status;
  } cases[] = {{-360.0, 0}, {360.0, 0}, {0.0, 0}, {-360.5, 1}, {360.001, 1}, {720.0, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(sSetAttribValue_META(meta_, item, k[kImgRotation], meta_->tokens[kPdR8], &c.value), c.status);
    if (c.status == 0) {
      double back = 0;
      ASSERT_EQ(sGetAttribValue_META(meta_, item, k[kImgRotation], meta_->tokens[kPdR8], &back), 0);
      EXPECT_EQ(back, c.value);
    } else {
      ASSERT_FALSE(Errors().empty());
      const int16_t e = Errors().back();
      // A refused value leaves either record 29909 or 29910 on top.
      EXPECT_TRUE(e == 29909 || e == 29910) << e;
    }
    // Clearing the records after each case means Errors().back() belongs to the current value.
    sClearErrTo_AP(ap_, 0);
  }
}

}  // namespace
