// A program whose link left the settings store out (the metadata library's
// archive linked plainly, without its registrar kept): setting a value and
// flushing the settings both refuse, each with a record that says which
// library to link, instead of losing the value without a word.
#include <gtest/gtest.h>

#include <string>

#include "port/tool_runner.h"

namespace {

TEST(SettingsUnlinkedTest, SetAndFlushRefuseWithARecordNamingTheLibrary) {
  const tooltest::fs::path folder = tooltest::MakeTempFolder("unlinked");
  std::string out;
  ASSERT_EQ(tooltest::RunCommand(folder, tooltest::Quote(ZOV_SETTINGS_UNLINKED_PROBE) + " </dev/null", &out), 0);
  const std::string library = "Link the metadata library (libzovmetadata.a) with its registrar kept "
                              "(-Wl,--undefined=ZovLinkMetadataLibrary).";
  const std::string expected =
      "hooks none\n"
      "set 1\n"
      "record 20095 sSetParm_AP setting DRAVIK.PROXY_PORT |  The settings were not kept (setting "
      "DRAVIK.PROXY_PORT): this program has no settings store. " + library + "\n" +
      "flush 1\n"
      "record 20095 sFlushSettingsMETA_AP writing the settings file |  The settings were not kept (writing the "
      "settings file): this program has no settings store. " + library + "\n";
  EXPECT_EQ(out, expected);
}

}  // namespace
