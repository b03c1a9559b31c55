/*
 * Tests the static module registry. Each table is an array of decorated names paired with
 * functions, ended by {nullptr, nullptr}, and registered under a module tag pointer.
 * pFindStaticFunc_SYS searches the registered tables in registry order for a whole name, ignoring
 * case. Registration is counted per table, and misuse exits with code 1.
 */
#include <gtest/gtest.h>

#include "platform_fixture.h"

namespace {

void First() {}
void Second() {}
void Third() {}

const StaticLinkEntry kTableA[] = {{"@hCreateS_Sample_TASK@4", First}, {"@Second@8", Second}, {nullptr, nullptr}};
// kTableB repeats "@Second@8" with a different function, to show which table's entry wins.
const StaticLinkEntry kTableB[] = {{"@Second@8", Third}, {"@Third@0", Third}, {nullptr, nullptr}};

using ModuleRegistryTest = PlatformTest;

TEST_F(ModuleRegistryTest, FindsWholeDecoratedNamesIgnoringCase) {
  sRegisterStaticModule_SYS(nullptr, kTableA);
  EXPECT_EQ(pFindStaticFunc_SYS(nullptr, "@hCreateS_Sample_TASK@4"), First);
  EXPECT_EQ(pFindStaticFunc_SYS(nullptr, "@HCREATES_SAMPLE_TASK@4"), First);
  // Without the decoration, the name matches nothing.
  EXPECT_EQ(pFindStaticFunc_SYS(nullptr, "hCreateS_Sample_TASK"), nullptr);
  // Entries of another module tag are not searched.
  static const int tag = 0;
  EXPECT_EQ(pFindStaticFunc_SYS(&tag, "@Second@8"), nullptr);
  UnRegisterStaticModule_SYS(nullptr, kTableA);
  EXPECT_EQ(pFindStaticFunc_SYS(nullptr, "@Second@8"), nullptr);
}

TEST_F(ModuleRegistryTest, CountsReferencesAndMovesTheLastEntryIntoAFreedPlace) {
  sRegisterStaticModule_SYS(nullptr, kTableA);
  sRegisterStaticModule_SYS(nullptr, kTableA);
  UnRegisterStaticModule_SYS(nullptr, kTableA);
  EXPECT_EQ(pFindStaticFunc_SYS(nullptr, "@Second@8"), Second);  // still registered once

  sRegisterStaticModule_SYS(nullptr, kTableB);
  EXPECT_EQ(pFindStaticFunc_SYS(nullptr, "@second@8"), Second);  // the earlier entry wins
  UnRegisterStaticModule_SYS(nullptr, kTableA);
  // Unregistering A frees its place, and the last entry, B, moves into it.
  EXPECT_EQ(pFindStaticFunc_SYS(nullptr, "@Second@8"), Third);
  sRegisterStaticModule_SYS(nullptr, kTableA);
  EXPECT_EQ(pFindStaticFunc_SYS(nullptr, "@Second@8"), Third);  // B now comes first
  UnRegisterStaticModule_SYS(nullptr, kTableA);
  UnRegisterStaticModule_SYS(nullptr, kTableB);
}

TEST_F(ModuleRegistryTest, MisuseIsFatal) {
  // Unregistering a table that was never registered is fatal.
  EXPECT_EXIT(UnRegisterStaticModule_SYS(nullptr, kTableA), testing::ExitedWithCode(1), "Invalid Module");
  EXPECT_EXIT(
      {
        static StaticLinkEntry tables[129][1] = {};
        for (auto &table : tables) sRegisterStaticModule_SYS(nullptr, table);
      },
      testing::ExitedWithCode(1), "Out of Static Modules");
}

}  // namespace
