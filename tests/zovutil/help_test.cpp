// Help topics: complete references as they are, pages inside the help file
// that the settings name, nothing without that setting.
#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "port/ui/ui_text.h"
#include "zovutil.h"

namespace {

std::vector<std::string> g_opened;
// Null makes HelpReader report no setting; an empty string still counts as a setting.
const char *g_helpFile = nullptr;

void Viewer(const std::u16string &reference) { g_opened.push_back(port::ui::ToUtf8(reference)); }

bool HelpReader(const char *key, char *value, int32_t size) {
  if (!g_helpFile || std::string(key) != "Help Settings/Help File") return false;
  std::snprintf(value, static_cast<size_t>(size), "%s", g_helpFile);
  return true;
}

// TearDown clears the opened list and the setting, so each test starts without a help file.
class HelpTopics : public guitest::GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    SetHelpViewer_GUI(Viewer);
    SetSettingReader_GUI(HelpReader);
  }
  void TearDown() override {
    SetSettingReader_GUI(nullptr);
    SetHelpViewer_GUI(nullptr);
    g_opened.clear();
    g_helpFile = nullptr;
    GuiTest::TearDown();
  }
};

// A topic that already names a file, as other.chm::/page.htm does, opens as it is, with or without
// a setting. No topic opens the help file's root. A page inside the help file opens only when the
// setting names a file that is not empty.
TEST_F(HelpTopics, TopicsBecomeReferences) {
  const std::string browse = "zovhelp/tuvon_dravik_maps_help_topics/context_help/browse_dialog.htm";
  struct Case {
    const char *helpFile;  // null: no setting
    std::string topic;
    const char *opened;  // null: nothing opened
  } cases[] = {
      {"/opt/q/help/quarlex.chm", "other.chm::/page.htm", "other.chm::/page.htm"},
      {nullptr, "other.chm::/page.htm", "other.chm::/page.htm"},
      {"/opt/q/help/quarlex.chm", "", "/opt/q/help/quarlex.chm::/"},
      {"/opt/q/help/quarlex.chm", browse, nullptr},
      {nullptr, browse, nullptr},
      {"", browse, nullptr},
  };
  cases[3].opened = "/opt/q/help/quarlex.chm::/zovhelp/tuvon_dravik_maps_help_topics/context_help/browse_dialog.htm";
  for (const Case &c : cases) {
    g_opened.clear();
    g_helpFile = c.helpFile;
    ShowHelpTopic_GUI(ap_, c.topic.empty() ? HelpTopic_Container::None() : HelpTopic_Container::Topic(c.topic.c_str()));
    if (c.opened) {
      ASSERT_EQ(g_opened.size(), 1u) << c.topic;
      EXPECT_EQ(g_opened[0], c.opened);
    } else {
      // The message is built only when the expectation fails, and g_opened is not empty then.
      EXPECT_TRUE(g_opened.empty()) << c.topic << " -> " << g_opened[0];
    }
  }
}

// The reference is 1039 h's, "::/" and 1037 t's, which makes 2079 characters plus the terminator
// in 2080 bytes.
TEST_F(HelpTopics, AReferenceIsCutAtItsBuffer) {
  std::string file(1500, 'h');
  g_helpFile = file.c_str();
  ShowHelpTopic_GUI(ap_, HelpTopic_Container::Topic(std::string(1500, 't').c_str()));
  ASSERT_EQ(g_opened.size(), 1u);
  // The setting is read into 1040 bytes, the reference into 2080.
  EXPECT_EQ(g_opened[0], std::string(1039, 'h') + "::/" + std::string(2079 - 1039 - 3, 't'));
}

// Without an application object: see the file prompt's death tests.
using HelpTopicArguments = PlatformTest;

// An empty topic text, a null topic text or a null application object ends the process with code
// 1.
TEST_F(HelpTopicArguments, AnEmptyOrMissingTopicTextIsFatal) {
  EXPECT_EXIT(HelpTopic_Container::Topic(""), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(HelpTopic_Container(nullptr), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(ShowHelpTopic_GUI(nullptr, HelpTopic_Container::None()), testing::ExitedWithCode(1), "");
}

}  // namespace
