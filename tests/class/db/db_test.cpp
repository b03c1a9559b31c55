// The database schema built into metadata stores, and the destruction of
// line selections by the script runner's clean-up.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "ap/ap.h"
#include "db/db.h"
#include "gxp/gxp.h"
#include "gxp/gxp_local.h"
#include "ini/ini.h"
#include "isolated_fixture.h"
#include "meta/meta.h"
#include "mp/mp.h"

namespace {

// Fixture giving each test a fresh shared AP handle and a META store built from it. TearDown
// destroys the store first, then clears the AP's error state before releasing the handle, so
// errors a test leaves behind are dropped with it.
class DatabaseTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    ap_ = hCreateSharedAP("Database Test", "1");
    ASSERT_NE(ap_, nullptr);
    meta_ = hCreat_META(ap_);
    ASSERT_NE(meta_, nullptr);
  }
  void TearDown() override {
    if (meta_) Destr_META(meta_);
    ClearErr_AP(ap_);
    ReleaseSharedAP(ap_);
    IsolatedTest::TearDown();
  }
  AP *ap_ = nullptr;
  META *meta_ = nullptr;
};

TEST_F(DatabaseTest, TheSchemaHasItsClassesAndAttributesAndIsFoundAgain) {
  DATABASE_SCHEMA first, second;
  ASSERT_EQ(sDatabase_SCHEMA(meta_, &first), 0);
  const int32_t nodes = meta_->nodeCount;
  // A second build must add no nodes and yield byte-identical tokens. It finds the classes and
  // attributes the first build made rather than making new ones.
  ASSERT_EQ(sDatabase_SCHEMA(meta_, &second), 0);
  EXPECT_EQ(meta_->nodeCount, nodes);
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
  // The data schema is built only so that its first token can serve as the expected owner of the
  // Database class.
  DATA_SCHEMA data;
  ASSERT_EQ(sData_SCHEMA(meta_, &data), 0);
  const int32_t *t = meta_->tokens;
  // Each row ties a DATABASE_SCHEMA member, given as a pointer-to-member, to its expected name,
  // owning class, type token from meta_->tokens and editability. A type of -1 marks a class row,
  // so the attribute checks are skipped for it.
  const struct {
    int32_t DATABASE_SCHEMA::*token;
    const char *name;
    int32_t owner;   // the class it is in
    int32_t type;    // for attributes; -1 for classes
    bool editable;
  } table[] = {
      {&DATABASE_SCHEMA::Database, "Database", data.tokens[0], -1, true},
      {&DATABASE_SCHEMA::LinesClass, "Lines", first.Database, -1, true},
      {&DATABASE_SCHEMA::ChannelsClass, "Channels", first.Database, -1, true},
      {&DATABASE_SCHEMA::Render, "Render", first.Database, -1, true},
      {&DATABASE_SCHEMA::Lines, "Lines", first.Database, t[kPdI4], false},
      {&DATABASE_SCHEMA::Channels, "Channels", first.Database, t[kPdI4], false},
      {&DATABASE_SCHEMA::MaxLines, "MaxLines", first.Database, t[kPdI4], false},
      {&DATABASE_SCHEMA::MaxChannels, "MaxChannels", first.Database, t[kPdI4], false},
      {&DATABASE_SCHEMA::X_Channel, "X_Channel", first.Database, t[kPdString], false},
      {&DATABASE_SCHEMA::Y_Channel, "Y_Channel", first.Database, t[kPdString], false},
      {&DATABASE_SCHEMA::Z_Channel, "Z_Channel", first.Database, t[kPdString], false},
      {&DATABASE_SCHEMA::RenderAsLines, "RenderAsLines", first.Render, t[kPdBool], true},
      {&DATABASE_SCHEMA::Font, "Font", first.Render, t[kPdString], true},
      {&DATABASE_SCHEMA::Size, "Size", first.Render, t[kPdR4], true},
      {&DATABASE_SCHEMA::ColorAlpha, "ColorAlpha", first.Render, t[kPdU1], true},
      {&DATABASE_SCHEMA::ColorRed, "ColorRed", first.Render, t[kPdU1], true},
      {&DATABASE_SCHEMA::ColorGreen, "ColorGreen", first.Render, t[kPdU1], true},
      {&DATABASE_SCHEMA::ColorBlue, "ColorBlue", first.Render, t[kPdU1], true},
      {&DATABASE_SCHEMA::Symbol, "Symbol", first.Render, t[kPdU2], true},
  };
  // The count keeps the table in step with the 19 token members that the next test walks as a
  // plain array.
  static_assert(sizeof table / sizeof table[0] == 19);
  for (const auto &row : table) {
    const int32_t token = first.*row.token;
    ASSERT_NE(token, -1) << row.name;
    EXPECT_STREQ(szMetaObjectName_META(meta_, token), row.name);
    EXPECT_EQ(hGetClass_META(meta_, token), row.owner) << row.name;
    if (row.type != -1) {
      EXPECT_EQ(hQueryAttributeType_META(meta_, token), row.type) << row.name;
      EXPECT_EQ(bEditableAttribute_META(meta_, token), row.editable ? 1 : 0) << row.name;
      // The fixed attributes have their data holders in Database.
      if (!row.editable) {
        // The non-editable attributes also need a data holder in Database, which hFindRawData_META
        // reports as something other than -1.
        EXPECT_NE(hFindRawData_META(meta_, first.Database, token), -1) << row.name;
      }
    }
  }
}

TEST_F(DatabaseTest, AFailurePartWayLeavesTheLaterTokensUnset) {
  // A store whose 32-bit integer type cannot be had: the four classes are
  // made, the first attribute (Lines, I4) fails, the rest stay -1.
  const int32_t i4 = meta_->tokens[kPdI4];
  // Hiding the I4 type token makes the first attribute, Lines, fail while the four classes before
  // it succeed. The token is put back and the error cleared before the rebuild below.
  meta_->tokens[kPdI4] = -1;
  DATABASE_SCHEMA s;
  // The 0x55 fill ensures that any -1 seen afterwards was written by the failed call, not left
  // over in the struct.
  std::memset(&s, 0x55, sizeof s);
  EXPECT_EQ(sDatabase_SCHEMA(meta_, &s), 1);
  meta_->tokens[kPdI4] = i4;
  ClearErr_AP(ap_);
  // Reads the struct as 19 consecutive int32_t tokens starting at Database, with the four classes
  // first in declaration order.
  const int32_t *tokens = &s.Database;
  for (int i = 0; i < 19; ++i) {
    if (i < 4)
      EXPECT_NE(tokens[i], -1) << i;
    else
      EXPECT_EQ(tokens[i], -1) << i;
  }
  // Built again with the type back, the classes are the same ones.
  DATABASE_SCHEMA whole;
  // The rebuild finds the classes the failed call already made, so their tokens match rather than
  // duplicate.
  ASSERT_EQ(sDatabase_SCHEMA(meta_, &whole), 0);
  EXPECT_EQ(whole.Database, s.Database);
  EXPECT_EQ(whole.Render, s.Render);
}

TEST_F(DatabaseTest, TheRunnersCleanUpFreesItsSelectionsToTheirPool) {
  INI *ini = hCreat_INI(ap_);
  GXP *gxp = hCreat_GXP(ap_, ini);
  ASSERT_NE(gxp, nullptr);
  MP *pool = hCreat_MP(ap_);
  const std::string before = Path("before.txt"), after = Path("after.txt");
  Dump_MP(pool, before.c_str());
  // Selections sit in slots 0 and 3, not packed at the front, so the clean-up is checked on every
  // slot rather than only the first selectionCount.
  for (int slot : {0, 3}) {
    auto *s = static_cast<DB_SELECT *>(IAlloc_MP(pool, 64, "test", __FILE__, __LINE__, 0));
    // The tag marks the block as a selection, and pool names the pool it belongs to. A block
    // without the tag ends the process, as the last test shows.
    s->tag = kSelectTag_DB;
    s->pool = pool;
    gxp->selections[slot] = s;
  }
  gxp->selectionCount = 2;
  CleanScriptResources_GXP(gxp);
  for (void *slot : gxp->selections) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(gxp->selectionCount, 0);
  Dump_MP(pool, after.c_str());
  std::ifstream a(before), b(after);
  std::stringstream sa, sb;
  sa << a.rdbuf();
  sb << b.rdbuf();
  // Identical pool dumps before allocation and after clean-up show that both 64-byte blocks went
  // back to the pool.
  EXPECT_EQ(sa.str(), sb.str());  // no live block left behind
  Destr_MP(pool);
  Destr_GXP(gxp);
  Destr_INI(ini);
}

// A buffer without the selection tag, and a null pointer, each make DestrSelect_DB exit with code
// 1.
TEST_F(DatabaseTest, AForeignSelectionStopsWithAnAssertionReport) {
  uint32_t foreign[8] = {0x12345678u};
  EXPECT_EXIT(DestrSelect_DB(foreign), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(DestrSelect_DB(nullptr), testing::ExitedWithCode(1), "");
}

}  // namespace
