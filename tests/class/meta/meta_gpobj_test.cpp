// The project object item runner, with a record of the test standing in for
// the host's.
#include <gtest/gtest.h>

#include <string>

#include "../hash/container_fixture.h"
#include "meta/gpobj.h"
#include "sys/sys.h"

namespace {

// The isolated folders of the platform tests, so that the fatal reports of
// the death cases stay in the test's own folder.
class ProjectObjectTest : public ContainerTest {
protected:
  void SetUp() override {
    ContainerTest::SetUp();
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
  }
  void TearDown() override {
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, "");
    ContainerTest::TearDown();
  }
};
using ProjectObjectDeathTest = ProjectObjectTest;

struct Seen {
  void *context;
  std::string name;
  int32_t mode;
  void *parameters;
  void *window;
  int32_t flags;
  void *result;
};
Seen g_seen;

int16_t RecordRun(void *context, const char *name, int32_t mode, void *parameters, void *window, int32_t flags,
                  void *result) {
  g_seen = {context, name, mode, parameters, window, flags, result};
  *static_cast<int32_t *>(result) = 77;
  return 3;  // the host's status, handed back unchanged
}

TEST_F(ProjectObjectTest, ArgumentsAndStatusPassUnchanged) {
  int context = 0, parameters = 0, window = 0;
  int32_t result = 0;
  GPOBJ host{&context, 1, RecordRun, kTag_GPOBJ};
  EXPECT_EQ(sRunItem_GPOBJ(&host, "script.gs", 0, &parameters, &window, 1, &result), 3);
  EXPECT_EQ(g_seen.context, &context);
  EXPECT_EQ(g_seen.name, "script.gs");
  EXPECT_EQ(g_seen.mode, 0);
  EXPECT_EQ(g_seen.parameters, &parameters);
  EXPECT_EQ(g_seen.window, &window);
  EXPECT_EQ(g_seen.flags, 1);
  EXPECT_EQ(g_seen.result, &result);
  EXPECT_EQ(result, 77);
}

TEST_F(ProjectObjectDeathTest, RecordsThatAreNotReadyAreFatal) {
  int32_t result = 0;
  GPOBJ wrongTag{nullptr, 1, RecordRun, 0x4A424F20};
  GPOBJ notReady{nullptr, 0, RecordRun, kTag_GPOBJ};
  EXPECT_EXIT(sRunItem_GPOBJ(&wrongTag, "s", 0, nullptr, nullptr, 1, &result), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sRunItem_GPOBJ(&notReady, "s", 0, nullptr, nullptr, 1, &result), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sRunItem_GPOBJ(nullptr, "s", 0, nullptr, nullptr, 1, &result), testing::ExitedWithCode(1), "");
}

}  // namespace
