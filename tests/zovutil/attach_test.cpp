// The attach entry of the GUI helper library: its object-type table enters
// the static module registry at process attach and leaves it at process
// detach, counted; thread attach and detach change nothing.
#include <gtest/gtest.h>

#include "platform_fixture.h"
#include "zovutil.h"

namespace {

using GuiAttach = PlatformTest;

TEST_F(GuiAttach, EveryReasonReturnsOne) {
  for (int32_t reason : {kAttachProcess_SYS, kAttachThread_SYS, kDetachThread_SYS, kDetachProcess_SYS, 77})
    EXPECT_EQ(sProcessAttach_GUI(nullptr, reason, 0), 1) << reason;
}

TEST_F(GuiAttach, TheTableEndsWithAnEmptyRow) {
  const StaticLinkEntry *table = pObjectTypeTable_GUI();
  ASSERT_NE(table, nullptr);
  size_t rows = 0;
  while (table[rows].name != nullptr) ++rows;
  EXPECT_EQ(table[rows].function, nullptr);
}

// A detach of a table that is not registered is fatal ("Invalid Module"),
// so the number of detaches that pass tells how often the table was
// registered.
TEST_F(GuiAttach, ProcessAttachAndDetachLeaveTheRegistryAsItWas) {
  sProcessAttach_GUI(nullptr, kAttachProcess_SYS, 0);
  sProcessAttach_GUI(nullptr, kDetachProcess_SYS, 0);
  EXPECT_EXIT(sProcessAttach_GUI(nullptr, kDetachProcess_SYS, 0), testing::ExitedWithCode(1), "Invalid Module");
}

TEST_F(GuiAttach, TwoProcessAttachesNeedTwoDetaches) {
  sProcessAttach_GUI(nullptr, kAttachProcess_SYS, 0);
  sProcessAttach_GUI(nullptr, kAttachProcess_SYS, 0);
  sProcessAttach_GUI(nullptr, kDetachProcess_SYS, 0);
  sProcessAttach_GUI(nullptr, kDetachProcess_SYS, 0);
  EXPECT_EXIT(sProcessAttach_GUI(nullptr, kDetachProcess_SYS, 0), testing::ExitedWithCode(1), "Invalid Module");
}

TEST_F(GuiAttach, ThreadAttachAndDetachChangeNothing) {
  sProcessAttach_GUI(nullptr, kAttachThread_SYS, 0);
  EXPECT_EXIT(sProcessAttach_GUI(nullptr, kDetachProcess_SYS, 0), testing::ExitedWithCode(1), "Invalid Module");
  sProcessAttach_GUI(nullptr, kAttachProcess_SYS, 0);
  sProcessAttach_GUI(nullptr, kDetachThread_SYS, 0);
  sProcessAttach_GUI(nullptr, kAttachThread_SYS, 0);
  sProcessAttach_GUI(nullptr, kDetachProcess_SYS, 0);
  EXPECT_EXIT(sProcessAttach_GUI(nullptr, kDetachProcess_SYS, 0), testing::ExitedWithCode(1), "Invalid Module");
}

}  // namespace
