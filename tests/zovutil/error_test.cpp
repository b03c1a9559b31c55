// The error display and the message entries: one box per error record with
// its caption and icon, white space normalised, questions answered.
#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "port/ui/ui_msgbox.h"
#include "zovutil.h"

namespace {

using guitest::Answerer;
using guitest::GuiTest;

using ProcessString = PlatformTest;

TEST_F(ProcessString, NormalisesWhiteSpaceInPlace) {
  struct Case {
    const char *in;
    int32_t size;
    const char *out;
  } cases[] = {
      {"  a\t\tb\n c ", 64, "a b c "},
      {"a\r\nb", 64, "a\r b"},  // a carriage return is no white space
      {"", 64, ""},
      {" \t\n ", 64, ""},
      {"x   ", 64, "x "},
      {"abcdef", 4, "abc"},  // cut at size - 1 bytes first
      {"ab  cd", 4, "ab "},
      {"abc", 1, ""},
  };
  for (const Case &c : cases) {
    char buffer[64] = {};
    std::snprintf(buffer, sizeof buffer, "%s", c.in);
    ProcessStringGUI(buffer, c.size);
    EXPECT_STREQ(buffer, c.out) << '"' << c.in << "\" size " << c.size;
  }
}

TEST_F(GuiTest, AnEmptyStackShowsNoBox) {
  Answerer answers({});
  ErrorTool_GUI(0);
  EXPECT_TRUE(answers.Boxes().empty());
}

TEST_F(GuiTest, EveryRecordGetsItsOwnBoxAndTheStackEndsEmpty) {
  RegistErr_AP(ap_, 30001, "First_GUI");
  RegistErr_AP(ap_, 30002, "Second_GUI");
  RegistErr_AP(ap_, 30003, "Third_GUI");
  Answerer answers({});
  ErrorTool_GUI(0);
  auto boxes = answers.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  // Oldest record first; a warning has the exclamation icon, an error the stop icon.
  EXPECT_EQ(boxes[0].text, "Careful: two lines");
  EXPECT_EQ(boxes[0].style, port::ui::kBoxIconWarning);
  EXPECT_EQ(boxes[1].text, "Plain error.");
  EXPECT_EQ(boxes[1].style, port::ui::kBoxIconError);
  EXPECT_EQ(boxes[2].text, "Third.");
  for (const auto &box : boxes) EXPECT_EQ(box.caption, "GuiTest");
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
}

// The level setting decides between the application's name and the
// reporting function with its error number.
const char *g_level = nullptr;
bool LevelReader(const char *key, char *value, int32_t size) {
  if (!g_level || std::string(key) != "DRAVIK.ERROR_LEVEL") return false;
  std::snprintf(value, static_cast<size_t>(size), "%s", g_level);
  return true;
}

TEST_F(GuiTest, TheErrorLevelChoosesTheCaption) {
  struct Case {
    const char *level;  // null: absent
    bool legacy;
    const char *caption;
  } cases[] = {
      {nullptr, false, "GuiTest"},
      {"9", false, "GuiTest"},
      {"10", false, "sDownloadHTTP_GUI(28700)"},
      {"12abc", false, "sDownloadHTTP_GUI(28700)"},
      {"abc", false, "GuiTest"},
      {"", false, "GuiTest"},
      {nullptr, true, "sDownloadHTTP_GUI(28700)"},
  };
  SetSettingReader_GUI(LevelReader);
  for (const Case &c : cases) {
    g_level = c.level;
    SetLegacyTestMode_SYS(c.legacy);
    // The record of a download URL that is not an http:// URL.
    RegistErr_AP(ap_, 28700, "sDownloadHTTP_GUI");
    Answerer answers({});
    ErrorTool_GUI(0);
    auto boxes = answers.Boxes();
    ASSERT_EQ(boxes.size(), 1u) << (c.level ? c.level : "absent");
    EXPECT_EQ(boxes[0].caption, c.caption) << (c.level ? c.level : "absent");
    EXPECT_FALSE(boxes[0].text.empty());
  }
  SetLegacyTestMode_SYS(0);
  SetSettingReader_GUI(nullptr);
  g_level = nullptr;
}

// Without a reader the level comes from the application's parameter store.
TEST_F(GuiTest, DetailedCaptionFollowsTheStoredLevel) {
  for (const char *level : {"10", "9"}) {
    ASSERT_EQ(sSetParm_AP(ap_, "dravik.error_level", level), 0);
    RegistErr_AP(ap_, 28700, "sDownloadHTTP_GUI");
    Answerer answers({});
    ErrorTool_GUI(0);
    auto boxes = answers.Boxes();
    ASSERT_EQ(boxes.size(), 1u) << level;
    EXPECT_EQ(boxes[0].caption, level[1] ? "sDownloadHTTP_GUI(28700)" : "GuiTest") << level;
  }
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.ERROR_LEVEL", "0"), 0);
}

TEST_F(GuiTest, LongTextsAreCutAtTheirBuffers) {
  SetSettingReader_GUI(LevelReader);
  g_level = "10";
  std::string function(80, 'f');
  RegistErr_AP(ap_, 30002, function.c_str());
  Answerer answers({});
  ErrorTool_GUI(0);
  auto boxes = answers.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The function's name comes in a 50-byte buffer; the caption holds it all.
  EXPECT_EQ(boxes[0].caption, std::string(49, 'f') + "(30002)");
  SetSettingReader_GUI(nullptr);
  g_level = nullptr;
}

TEST_F(IsolatedTest, WithoutASharedApplicationNothingIsShownAndTheRecordsStay) {
  AP *ap = nullptr;
  ASSERT_EQ(sCreatAP("Private", "1", &ap), 0);
  RegistErr_AP(ap, 30002, "Private_GUI");
  Answerer answers({});
  ErrorTool_GUI(0);
  EXPECT_TRUE(answers.Boxes().empty());
  EXPECT_EQ(sNumErrors_AP(ap), 1);
  ClearErr_AP(ap);
  DestrAP(ap);
}

TEST_F(GuiTest, QuestionsNeedAMainWindowAndGiveTheButton) {
  {
    Answerer answers({"box yes"});
    EXPECT_EQ(iDisplayMessage_GUI(ap_, "Proceed?", "Question", 0x24), 0);  // no main window: nothing
    DisplayMessage_GUI(ap_, "Note", "Caption");
    EXPECT_TRUE(answers.Boxes().empty());
  }
  guitest::MainWindowScope main;
  struct Case {
    const char *entry;
    int32_t result;
  } cases[] = {{"box yes", port::ui::kIdYes}, {"box no", port::ui::kIdNo}};
  for (const Case &c : cases) {
    Answerer answers({c.entry});
    EXPECT_EQ(iDisplayMessage_GUI(ap_, "Proceed?", "Question", 0x24), c.result) << c.entry;
    auto boxes = answers.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Question");
    EXPECT_EQ(boxes[0].text, "Proceed?");
    EXPECT_EQ(boxes[0].style, 0x24u);
  }
  Answerer answers({});
  DisplayMessage_GUI(ap_, "Done.", "Setup");
  auto boxes = answers.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].style, 0u);
  EXPECT_EQ(boxes[0].answer, port::ui::kIdOk);
}

}  // namespace
